// The X11 side of the window table: one connection per process, one X window
// per top-level window. Screen images go out with XPutImage and come back
// with XGetImage; X windows keep a backing store so that what another window
// covers is still read back.
#include "X11Windows.h"

#include "platform/Text.h"
#include "platform/WindowBackend.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace velmora::platform::x11 {

namespace {

// The input a window's X window reports: what the pump translates.
constexpr long kEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | LeaveWindowMask | FocusChangeMask | StructureNotifyMask |
                            ExposureMask;

struct XWindowState {
    std::string className; // UTF-8
    std::string title;     // UTF-8
    bool sizable = true;
    Window id = 0;
    Colormap colormap = 0; // ours to free; 0 for the default visual's
    GC gc = nullptr;       // made for the window's depth
    Visual* visual = nullptr;
    int depth = 0;
    int x = 0;
    int y = 0;
    int width = 1;
    int height = 1;
    bool visible = false;
    // The serial of our last request that moved or sized the X window:
    // configure events from before it are stale.
    unsigned long configureSerial = 0;
};

struct XState {
    std::mutex lock;
    bool opened = false;
    Display* display = nullptr;
    // The connection once it broke: never used again, nor closed (a thread
    // may still be inside GLX with it), only kept.
    Display* broken = nullptr;
    Atom protocols = 0;
    Atom deleteWindow = 0;
    Atom netWmName = 0;
    Atom utf8String = 0;
    // The serial of our last request for the input focus: focus events from
    // before it are stale.
    unsigned long focusSerial = 0;
    std::map<HWND, XWindowState> windows;

    XWindowState* FindLocked(HWND window)
    {
        const auto found = windows.find(window);
        return found != windows.end() ? &found->second : nullptr;
    }
};

XState& State()
{
    static auto* state = new XState;
    return *state;
}

// X reports a failed request (a window gone, a read of a window not on
// screen) to this handler; Xlib's own would end the process. The caller sees
// the failure in the request's result.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The connection, for Xlib's handlers of a broken one, which must not lock.
constinit std::atomic<Display*> connection{nullptr};
constinit std::atomic<bool> connectionBroken{false};
// Xlib's own handler, for connections that are not the window layer's.
constinit std::atomic<XIOErrorHandler> otherConnections{nullptr};

// Xlib calls these on whichever thread found the connection broken (the
// server went away), perhaps inside the connection's lock: they only note it.
// Xlib's own would end the process there and then, in the middle of whatever
// the program was doing; the event pump ends the windows in order instead.
int NoteBrokenConnection(Display* display)
{
    if (display != connection.load()) {
        if (const XIOErrorHandler other = otherConnections.load())
            return other(display);
        return 0;
    }
    connectionBroken.store(true);
    return 0;
}

void KeepRunningAfterBrokenConnection(Display*, void*)
{
    connectionBroken.store(true);
}

// A request written after the server went away (a paint, an OpenGL frame,
// a title) must fail, so that the connection is found broken as a read finds
// it. With SIGPIPE as it is by default, the write would end the program in
// the middle of it, as a broken pipe never does on Windows. A handler the
// program set itself stays.
void LetWritesToABrokenConnectionFail()
{
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != SIG_DFL)
        return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

Display* OpenLocked(XState& state)
{
    if (!state.opened) {
        state.opened = true;
        if (FixWindowBackend() == WindowBackend::X11) {
            // OpenGL and the window table may call Xlib from several threads.
            XInitThreads();
            state.display = XOpenDisplay(nullptr);
            if (state.display != nullptr) {
                LetWritesToABrokenConnectionFail();
                XSetErrorHandler(IgnoreXError);
                connection.store(state.display);
                otherConnections.store(XSetIOErrorHandler(NoteBrokenConnection));
                XSetIOErrorExitHandler(state.display, KeepRunningAfterBrokenConnection, nullptr);
                state.protocols = XInternAtom(state.display, "WM_PROTOCOLS", False);
                state.deleteWindow = XInternAtom(state.display, "WM_DELETE_WINDOW", False);
                state.netWmName = XInternAtom(state.display, "_NET_WM_NAME", False);
                state.utf8String = XInternAtom(state.display, "UTF8_STRING", False);
                // A held key repeats as presses alone, not as a release and a
                // press each time, so the pump tells a repeat from a new press
                // by whether the key is down.
                XkbSetDetectableAutoRepeat(state.display, True, nullptr);
            }
        }
    }
    return state.display;
}

// One colour channel: its mask in a pixel, where it starts and how many bits
// it has.
struct Channel {
    unsigned long mask;
    int shift;
    unsigned long max;

    explicit Channel(unsigned long m)
        : mask(m), shift(m != 0 ? std::countr_zero(m) : 0), max(m != 0 ? m >> std::countr_zero(m) : 0)
    {
    }
    unsigned long Encode(std::uint32_t value8) const { return ((value8 * max + 127) / 255) << shift & mask; }
    std::uint32_t Decode(unsigned long pixel) const
    {
        return max != 0 ? static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / max) : 0;
    }
};

bool IsPlainBgrx(const XImage& image, const Visual& visual)
{
    return image.bits_per_pixel == 32 && image.byte_order == LSBFirst && visual.red_mask == 0xFF0000 &&
           visual.green_mask == 0xFF00 && visual.blue_mask == 0xFF;
}

void PutLocked(Display* display, const XWindowState& state, const PixelImage& image)
{
    const int width = std::min(image.width, state.width);
    const int height = std::min(image.height, state.height);
    if (width <= 0 || height <= 0)
        return;
    XImage* ximage = XCreateImage(display, state.visual, static_cast<unsigned>(state.depth), ZPixmap, 0, nullptr,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (ximage == nullptr)
        return;
    if (IsPlainBgrx(*ximage, *state.visual) && width == image.width) {
        // Our pixels are already what the server takes: lend them.
        ximage->data = reinterpret_cast<char*>(const_cast<std::uint32_t*>(image.pixels.data()));
        XPutImage(display, state.id, state.gc, ximage, 0, 0, 0, 0,
                  static_cast<unsigned>(width), static_cast<unsigned>(height));
        ximage->data = nullptr;
    } else {
        ximage->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(ximage->bytes_per_line) * height));
        if (ximage->data == nullptr) {
            XDestroyImage(ximage);
            return;
        }
        const Channel red(state.visual->red_mask), green(state.visual->green_mask), blue(state.visual->blue_mask);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t argb = image.At(x, y);
                XPutPixel(ximage, x, y,
                          red.Encode(argb >> 16 & 0xFF) | green.Encode(argb >> 8 & 0xFF) | blue.Encode(argb & 0xFF));
            }
        }
        XPutImage(display, state.id, state.gc, ximage, 0, 0, 0, 0,
                  static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    XDestroyImage(ximage);
    // Another connection (a screenshot tool, a test) sees the image once the
    // server has it.
    XSync(display, False);
}

void PutSizeHintsLocked(Display* display, const XWindowState& state)
{
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    // The position is the program's: without it a window manager may place
    // the window elsewhere.
    hints->flags = PPosition | PSize;
    hints->x = state.x;
    hints->y = state.y;
    hints->width = state.width;
    hints->height = state.height;
    if (!state.sizable) {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = state.width;
        hints->min_height = hints->max_height = state.height;
    }
    XSetWMNormalHints(display, state.id, hints);
    XFree(hints);
}

void PutTitleLocked(const XState& x, const XWindowState& state)
{
    // WM_NAME as Xlib encodes text for it (STRING where Latin-1 holds the
    // title), _NET_WM_NAME as UTF-8 for window managers that read it.
    XTextProperty name{};
    char* text = const_cast<char*>(state.title.c_str());
    if (Xutf8TextListToTextProperty(x.display, &text, 1, XStdICCTextStyle, &name) >= Success) {
        XSetWMName(x.display, state.id, &name);
        XFree(name.value);
    }
    XChangeProperty(x.display, state.id, x.netWmName, x.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state.title.data()), static_cast<int>(state.title.size()));
}

void PutPropertiesLocked(const XState& x, const XWindowState& state)
{
    XClassHint classHint{};
    classHint.res_name = const_cast<char*>(state.className.c_str());
    classHint.res_class = const_cast<char*>(state.className.c_str());
    XSetClassHint(x.display, state.id, &classHint);
    PutTitleLocked(x, state);
    PutSizeHintsLocked(x.display, state);
    Atom deleteWindow = x.deleteWindow;
    XSetWMProtocols(x.display, state.id, &deleteWindow, 1);
}

// Makes the X window of `state` with its visual, size and position, its
// properties and the input it reports; maps it when visible.
void MakeXWindowLocked(XState& x, XWindowState& state)
{
    Display* display = x.display;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    XSetWindowAttributes attributes{};
    unsigned long mask = CWBackPixel | CWBorderPixel | CWBackingStore | CWEventMask;
    attributes.background_pixel = 0; // black in every true-colour visual
    attributes.border_pixel = 0;
    attributes.backing_store = Always;
    attributes.event_mask = kEventMask;
    if (state.visual != DefaultVisual(display, screen)) {
        state.colormap = XCreateColormap(display, root, state.visual, AllocNone);
        attributes.colormap = state.colormap;
        mask |= CWColormap;
    }
    state.id = XCreateWindow(display, root, state.x, state.y, static_cast<unsigned>(state.width),
                             static_cast<unsigned>(state.height), 0, state.depth, InputOutput, state.visual, mask,
                             &attributes);
    state.gc = XCreateGC(display, state.id, 0, nullptr);
    PutPropertiesLocked(x, state);
    if (state.visible)
        XMapWindow(display, state.id);
    XSync(display, False);
}

void DestroyXWindowLocked(Display* display, XWindowState& state)
{
    XFreeGC(display, state.gc);
    XDestroyWindow(display, state.id);
    if (state.colormap != 0)
        XFreeColormap(display, state.colormap);
    XSync(display, False);
    state.id = 0;
    state.gc = nullptr;
    state.colormap = 0;
}

} // namespace

_XDisplay* Connection()
{
    XState& state = State();
    std::lock_guard guard(state.lock);
    return OpenLocked(state);
}

bool ConnectionBroken()
{
    return connectionBroken.load();
}

std::vector<HWND> ForgetBrokenConnection()
{
    XState& state = State();
    std::lock_guard guard(state.lock);
    std::vector<HWND> shown;
    if (state.display == nullptr)
        return shown;
    for (auto& [window, xwindow] : state.windows) {
        // The GC's memory is Xlib's own, in this process; the server's side
        // went with the server.
        XFreeGC(state.display, xwindow.gc);
        shown.push_back(window);
    }
    state.windows.clear();
    state.broken = std::exchange(state.display, nullptr);
    return shown;
}

void Create(HWND window, int x, int y, int width, int height, bool visible, const Description& description)
{
    XState& state = State();
    std::lock_guard guard(state.lock);
    Display* display = OpenLocked(state);
    if (display == nullptr)
        return;
    const int screen = DefaultScreen(display);
    XWindowState created;
    created.visual = DefaultVisual(display, screen);
    created.depth = DefaultDepth(display, screen);
    created.x = x;
    created.y = y;
    created.width = std::max(width, 1);
    created.height = std::max(height, 1);
    created.visible = visible;
    created.className = Utf16ToUtf8(description.className);
    created.title = Utf16ToUtf8(description.title);
    created.sizable = description.sizable;
    MakeXWindowLocked(state, created);
    state.windows[window] = created;
}

void Destroy(HWND window)
{
    XState& state = State();
    std::lock_guard guard(state.lock);
    if (XWindowState* found = state.FindLocked(window)) {
        DestroyXWindowLocked(state.display, *found);
        state.windows.erase(window);
    }
}

void MoveResize(HWND window, int x, int y, int width, int height)
{
    XState& state = State();
    std::lock_guard guard(state.lock);
    XWindowState* found = state.FindLocked(window);
    if (found == nullptr)
        return;
    width = std::max(width, 1);
    height = std::max(height, 1);
    // The window following what another client did (a window manager moving
    // its frame) asks for nothing: a request would go to the window manager
    // again, or, under one that does not take such requests, move the window
    // inside its frame by the frame's place.
    if (x == found->x && y == found->y && width == found->width && height == found->height)
        return;
    found->x = x;
    found->y = y;
    found->width = width;
    found->height = height;
    // A window of fixed size keeps hints of its size: a window manager would
    // hold it to the old one.
    if (!found->sizable)
        PutSizeHintsLocked(state.display, *found);
    found->configureSerial = NextRequest(state.display);
    XMoveResizeWindow(state.display, found->id, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(state.display, False);
}

void Show(HWND window, bool visible)
{
    XState& state = State();
    std::lock_guard guard(state.lock);
    XWindowState* found = state.FindLocked(window);
    if (found == nullptr || found->visible == visible)
        return;
    found->visible = visible;
    if (visible)
        XMapWindow(state.display, found->id);
    else
        XUnmapWindow(state.display, found->id);
    XSync(state.display, False);
}

void Put(HWND window, const PixelImage& image)
{
    XState& state = State();
    std::lock_guard guard(state.lock);
    if (const XWindowState* found = state.FindLocked(window))
        PutLocked(state.display, *found, image);
}

std::optional<PixelImage> Get(HWND window)
{
    XState& state = State();
    std::lock_guard guard(state.lock);
    const XWindowState* found = state.FindLocked(window);
    if (found == nullptr)
        return std::nullopt;
    Display* display = state.display;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, found->id, &attributes) == 0 || attributes.map_state != IsViewable)
        return std::nullopt;
    XImage* ximage = XGetImage(display, found->id, 0, 0, static_cast<unsigned>(found->width),
                               static_cast<unsigned>(found->height), AllPlanes, ZPixmap);
    if (ximage == nullptr)
        return std::nullopt;
    PixelImage image;
    image.width = found->width;
    image.height = found->height;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    const Channel red(found->visual->red_mask), green(found->visual->green_mask), blue(found->visual->blue_mask);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned long pixel = XGetPixel(ximage, x, y);
            image.pixels[static_cast<std::size_t>(y) * image.width + x] =
                0xFF000000u | red.Decode(pixel) << 16 | green.Decode(pixel) << 8 | blue.Decode(pixel);
        }
    }
    XDestroyImage(ximage);
    return image;
}

unsigned long WindowId(HWND window)
{
    XState& state = State();
    std::lock_guard guard(state.lock);
    const XWindowState* found = state.FindLocked(window);
    return found != nullptr ? found->id : 0;
}

bool UseVisual(HWND window, unsigned long visualId, int depth, const PixelImage& image)
{
    XState& state = State();
    std::lock_guard guard(state.lock);
    XWindowState* found = state.FindLocked(window);
    if (found == nullptr)
        return false;
    if (XVisualIDFromVisual(found->visual) == visualId && found->depth == depth)
        return true;
    XVisualInfo wanted{};
    wanted.visualid = visualId;
    int count = 0;
    XVisualInfo* infos = XGetVisualInfo(state.display, VisualIDMask, &wanted, &count);
    if (infos == nullptr)
        return false;
    Visual* visual = infos[0].visual;
    XFree(infos);
    DestroyXWindowLocked(state.display, *found);
    found->visual = visual;
    found->depth = depth;
    MakeXWindowLocked(state, *found);
    PutLocked(state.display, *found, image);
    return true;
}

void SetTitle(HWND window, std::u16string_view title)
{
    XState& state = State();
    std::lock_guard guard(state.lock);
    XWindowState* found = state.FindLocked(window);
    if (found == nullptr)
        return;
    found->title = Utf16ToUtf8(title);
    PutTitleLocked(state, *found);
    // Other clients (a window manager, a program looking for the window by
    // its title) read the new title once the call returns.
    XSync(state.display, False);
}

void Activate(HWND window)
{
    XState& state = State();
    std::lock_guard guard(state.lock);
    const XWindowState* found = state.FindLocked(window);
    if (found == nullptr || !found->visible)
        return;
    XRaiseWindow(state.display, found->id);
    // A window just mapped may not be viewable yet; the server refuses the
    // focus then, and the error handler drops the refusal.
    state.focusSerial = NextRequest(state.display);
    XSetInputFocus(state.display, found->id, RevertToParent, CurrentTime);
    XSync(state.display, False);
}

std::optional<int> ScreenDpi()
{
    Display* display = Connection();
    if (display == nullptr)
        return std::nullopt;
    const int screen = DefaultScreen(display);
    return DpiFromScreenSize(DisplayWidth(display, screen), DisplayWidthMM(display, screen));
}

HWND WindowOfXWindow(unsigned long id)
{
    XState& state = State();
    std::lock_guard guard(state.lock);
    for (const auto& [window, xwindow] : state.windows)
        if (xwindow.id == id)
            return window;
    return nullptr;
}

bool IsCurrent(HWND window, const _XEvent& event)
{
    XState& state = State();
    std::lock_guard guard(state.lock);
    XWindowState* found = state.FindLocked(window);
    if (found == nullptr)
        return false;
    switch (event.type) {
    case FocusIn:
    case FocusOut:
        return event.xany.serial >= state.focusSerial;
    case ConfigureNotify: {
        const XConfigureEvent& configure = event.xconfigure;
        if (configure.serial < found->configureSerial)
            return false;
        if (configure.x == found->x && configure.y == found->y && configure.width == found->width &&
            configure.height == found->height)
            return false;
        found->x = configure.x;
        found->y = configure.y;
        found->width = configure.width;
        found->height = configure.height;
        return true;
    }
    default:
        return true;
    }
}

ProtocolAtoms Atoms()
{
    XState& state = State();
    std::lock_guard guard(state.lock);
    return {state.protocols, state.deleteWindow};
}

} // namespace velmora::platform::x11

namespace velmora::platform {

unsigned long X11WindowOf(HWND window)
{
    return x11::WindowId(window);
}

} // namespace velmora::platform
