/*
 * Drives the pointer through the XTest extension over its own X connection: Open checks for the
 * extension, Move and LeftButton send fake events, the destructor closes the connection.
 */
#include "XTestInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace panelsession {

namespace {

Display* Of(void* display)
{
    return static_cast<Display*>(display);
}

} // namespace

std::unique_ptr<XTestInput> XTestInput::Open()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // Without the extension no object takes the display, so it is closed here.
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<XTestInput>(new XTestInput(display));
}

XTestInput::~XTestInput()
{
    XCloseDisplay(Of(m_display));
}

void XTestInput::Move(int x, int y)
{
    // Screen -1 means the pointer's current screen; XSync waits until the server has handled the
    // event.
    XTestFakeMotionEvent(Of(m_display), -1, x, y, CurrentTime);
    XSync(Of(m_display), False);
}

void XTestInput::LeftButton(bool down)
{
    // Button 1 is the left button.
    XTestFakeButtonEvent(Of(m_display), 1, down ? True : False, CurrentTime);
    XSync(Of(m_display), False);
}

bool DisplayOpens()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

} // namespace panelsession
