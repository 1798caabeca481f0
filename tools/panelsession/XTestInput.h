// The pointer as a person moves it on an X display, through the X server's
// test extension: the server delivers the events to the panel's X window
// like any other.
#pragma once

#include <memory>

namespace panelsession {

class XTestInput
{
public:
    // A connection of its own to the display DISPLAY names, or null when it
    // cannot be opened or the server lacks the extension.
    static std::unique_ptr<XTestInput> Open();
    ~XTestInput();
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    // Screen coordinates; each call returns once the server has taken it.
    void Move(int x, int y);
    void LeftButton(bool down);

private:
    explicit XTestInput(void* display) : m_display(display) {}
    void* m_display;
};

// Whether the display DISPLAY names can be opened.
bool DisplayOpens();

} // namespace panelsession
