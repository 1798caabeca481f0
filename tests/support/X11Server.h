// A test's own connection to the X server (tests run under Xvfb): it reads
// what the server holds of a window as a window manager or another client
// would, and gives input through XTest as a person would.
#pragma once

#include "ChildProcess.h"
#include "UiControl.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace velmora::test {

// What a window manager sends when the user closes `window`: the
// WM_DELETE_WINDOW request of WM_PROTOCOLS.
inline void RequestWindowClose(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

// An X server of the test's own (Xvfb), on a display number it picks
// itself and tells on its standard output once it takes connections.
class OwnXServer : public ChildProcess
{
public:
    OwnXServer()
        : ChildProcess({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                       Options{{}, {}, std::string(std::getenv("VELMORA_ROOT")) + "/xvfb.log", true})
    {
        if (const std::optional<std::string> number = ReadLine(); number && !number->empty())
            display = ":" + *number;
    }

    // The server goes away, as when its session ends.
    void GoAway()
    {
        Signal(SIGTERM);
        Wait();
    }

    std::optional<std::string> display;
};

class Server {
public:
    // A key the test holds stays down without the server repeating it, for
    // however long the test takes to look at what it did: the server's
    // auto-repeat is off while the connection lasts.
    Server() : display_(XOpenDisplay(nullptr))
    {
        if (display_ == nullptr)
            return;
        XKeyboardState keyboard{};
        XGetKeyboardControl(display_, &keyboard);
        repeated_ = keyboard.global_auto_repeat == AutoRepeatModeOn;
        XAutoRepeatOff(display_);
        XSync(display_, False);
    }
    ~Server()
    {
        if (display_ == nullptr)
            return;
        if (repeated_)
            XAutoRepeatOn(display_);
        XCloseDisplay(display_);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    Display* operator->() const { return display_; }
    Display* get() const { return display_; }

    std::string ClassOf(Window window) const
    {
        XClassHint hint{};
        if (XGetClassHint(display_, window, &hint) == 0)
            return "(none)";
        std::string both = std::string(hint.res_name) + "/" + hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
        return both;
    }

    // WM_NAME decoded to UTF-8, as a window manager shows it.
    std::string NameOf(Window window) const
    {
        XTextProperty property{};
        if (XGetWMName(display_, window, &property) == 0)
            return "(none)";
        char** list = nullptr;
        int count = 0;
        std::string name = "(undecodable)";
        if (Xutf8TextPropertyToTextList(display_, &property, &list, &count) >= Success && count > 0) {
            name = list[0];
            XFreeStringList(list);
        }
        XFree(property.value);
        return name;
    }

    std::string NetNameOf(Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(display_, "UTF8_STRING", False), &type, &format, &count, &after,
                               &data) != Success ||
            data == nullptr)
            return "(none)";
        std::string name(reinterpret_cast<char*>(data), count);
        XFree(data);
        return name;
    }

    struct SizeLimits {
        bool fixed;
        int minWidth, minHeight, maxWidth, maxHeight;
        friend bool operator==(const SizeLimits&, const SizeLimits&) = default;
        friend void PrintTo(const SizeLimits& s, std::ostream* out)
        {
            *out << (s.fixed ? "fixed " : "sizable ") << s.minWidth << "x" << s.minHeight << ".." << s.maxWidth
                 << "x" << s.maxHeight;
        }
    };
    SizeLimits SizeLimitsOf(Window window) const
    {
        XSizeHints hints{};
        long supplied = 0;
        XGetWMNormalHints(display_, window, &hints, &supplied);
        const bool fixed = (hints.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize);
        if (!fixed)
            return {false, 0, 0, 0, 0};
        return {true, hints.min_width, hints.min_height, hints.max_width, hints.max_height};
    }

    bool OffersDeleteWindow(Window window) const
    {
        Atom* protocols = nullptr;
        int count = 0;
        if (XGetWMProtocols(display_, window, &protocols, &count) == 0)
            return false;
        const Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        bool found = false;
        for (int i = 0; i < count; ++i)
            found = found || protocols[i] == deleteWindow;
        XFree(protocols);
        return found;
    }

    void Click(int x, int y, unsigned button)
    {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        XSync(display_, False);
    }

    void MoveTo(int x, int y)
    {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
        XSync(display_, False);
    }

    void Key(KeySym keysym, bool down)
    {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, CurrentTime);
        XSync(display_, False);
    }

    // What a window manager sends when the user closes the window.
    void RequestClose(Window window) { RequestWindowClose(display_, window); }

    struct Geometry {
        int x, y, width, height;
        bool viewable;
        friend bool operator==(const Geometry&, const Geometry&) = default;
    };
    Geometry GeometryOf(Window window) const
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        return {attributes.x, attributes.y, attributes.width, attributes.height,
                attributes.map_state == IsViewable};
    }

    // The pixel at (x, y) of the window as 0xFFRRGGBB (24-bit true colour).
    std::uint32_t PixelAt(Window window, int x, int y) const
    {
        XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return 0xFF000000u | static_cast<std::uint32_t>(pixel & 0xFFFFFF);
    }

    // What the server shows of the whole window, each pixel 0xFFRRGGBB
    // (24-bit true colour), read as any other client reads it.
    velmora::platform::PixelImage ImageOf(Window window) const
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window, &attributes) == 0)
            return {};
        XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};
        velmora::platform::PixelImage read{attributes.width, attributes.height, {}};
        read.pixels.reserve(static_cast<std::size_t>(read.width) * read.height);
        for (int y = 0; y < read.height; ++y)
            for (int x = 0; x < read.width; ++x)
                read.pixels.push_back(0xFF000000u | static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
        XDestroyImage(image);
        return read;
    }

    Window FocusedWindow() const
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus;
    }

private:
    Display* display_;
    bool repeated_ = false;
};

// Runs `step` (which handles the thread's messages and tells whether what
// the test waits for has happened) until it answers true; false when it
// still does not after a minute. The server delivers in its own time, and
// on a busy machine late, so the limit is generous and never reached when
// things work.
inline bool WaitUntil(const std::function<bool()>& step)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        if (step())
            return true;
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace velmora::test
