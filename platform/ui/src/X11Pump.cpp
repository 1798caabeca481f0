// The X11 event pump: the window layer calls it before it looks at a
// thread's queue, and it turns every event waiting on the connection into
// what the event means for the window layer. Pointer and key input goes in
// as headless input does (UiControl.h), so both backends route it, keep the
// key state and the pointer, and build the messages' parameters alike; focus
// and configure events that another client caused become activation and
// moves; the close request becomes WM_SYSCOMMAND SC_CLOSE.
//
// Under real time a watcher thread waits on the connection's socket while
// the program waits for messages, and wakes the queues when something
// arrives; the pump reads it on the waking thread.
#include "WindowLayer.h"
#include "X11Gl.h"
#include "WindowState.h"
#include "X11Windows.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

namespace velmora::platform::x11 {

namespace {

// One thread reads the connection at a time; a procedure that peeks at its
// queue while the pump calls it does not pump again.
std::mutex pumping;
thread_local bool insidePump = false;

// Waits on the connection's socket for threads blocked in GetMessageW under
// real time. After waking the queues it waits until a pump has read what
// arrived, so that unread data does not keep it spinning.
class Watcher {
public:
    void StartOnce(int fd)
    {
        std::call_once(started_, [this, fd] { std::thread([this, fd] { Run(fd); }).detach(); });
    }

    void Drained()
    {
        {
            std::lock_guard guard(lock_);
            drained_ = true;
        }
        changed_.notify_one();
    }

private:
    [[noreturn]] void Run(int fd)
    {
        for (;;) {
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard, [this] { return drained_; });
                drained_ = false;
            }
            pollfd socket{fd, POLLIN, 0};
            while (::poll(&socket, 1, -1) < 0) {
            }
            WakeEveryQueue();
        }
    }

    static void WakeEveryQueue()
    {
        WindowState& state = State();
        StateGuard guard(state.lock);
        for (auto& [thread, queue] : state.queues)
            Wake(queue);
    }

    std::once_flag started_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool drained_ = true;
};

Watcher& TheWatcher()
{
    static auto* watcher = new Watcher;
    return *watcher;
}

// The keysym a key event gives at its first level; keypad keys with Num Lock
// on give their digits (the second level).
KeySym KeysymOf(XKeyEvent& key)
{
    const KeySym first = XLookupKeysym(&key, 0);
    if (IsKeypadKey(first) && (key.state & Mod2Mask) != 0) {
        const KeySym second = XLookupKeysym(&key, 1);
        if (IsKeypadKey(second))
            return second;
    }
    return first;
}

// Without detectable auto-repeat the server sends a held key as a release
// and a press at the same time; the release is not the user's.
bool IsRepeatRelease(Display* display, const XKeyEvent& key)
{
    if (key.type != KeyRelease || XEventsQueued(display, QueuedAfterReading) == 0)
        return false;
    XEvent next{};
    XPeekEvent(display, &next);
    return next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time;
}

// Activation, focus and moves are made on the window's own thread, as
// Windows makes them (the messages they send are sent there).
bool SameThread(HWND window)
{
    WindowState& state = State();
    StateGuard guard(state.lock);
    const Window* entry = state.Find(window);
    return entry != nullptr && entry->thread == CurrentThreadId();
}

// Another client took the input focus from the window: it is no longer
// active, and the focus inside it goes.
void Deactivate(HWND window)
{
    {
        WindowState& state = State();
        StateGuard guard(state.lock);
        const Window* entry = state.Find(window);
        if (entry == nullptr)
            return;
        Queue& queue = state.QueueOf(entry->thread);
        if (queue.active != window)
            return;
        queue.active = nullptr;
        if (state.foreground == window)
            state.foreground = nullptr;
    }
    SendMessageW(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    SetFocus(nullptr);
}

// The window got the X input focus from another client: it becomes active,
// and takes the keyboard focus unless it holds it inside already.
void Activate(HWND window)
{
    ActivateWindow(window);
    bool focusInside = false;
    {
        WindowState& state = State();
        StateGuard guard(state.lock);
        const Queue* queue = state.ExistingQueue(CurrentThreadId());
        focusInside = queue != nullptr && queue->focus != nullptr && IsWithinLocked(queue->focus, window);
    }
    if (!focusInside)
        SetFocus(window);
}

// The window's client area now lies at (x, y) and is width x height, as
// another client made it: the window follows, keeping its frame.
void Follow(HWND window, const InputAction& geometry)
{
    RECT frame{};
    RECT client{};
    POINT origin{0, 0};
    if (!GetWindowRect(window, &frame) || !GetClientRect(window, &client) || !ClientToScreen(window, &origin))
        return;
    const LONG left = origin.x - frame.left;
    const LONG top = origin.y - frame.top;
    const LONG right = frame.right - origin.x - client.right;
    const LONG bottom = frame.bottom - origin.y - client.bottom;
    MoveWindow(window, geometry.x - left, geometry.y - top, geometry.width + left + right,
               geometry.height + top + bottom, TRUE);
}

MouseButton ButtonOf(int xButton)
{
    return xButton == 1 ? MouseButton::Left : xButton == 2 ? MouseButton::Middle : MouseButton::Right;
}

void MoveThere(const InputAction& action)
{
    POINT cursor{};
    GetCursorPos(&cursor);
    if (cursor.x != action.x || cursor.y != action.y)
        InjectMouseMove({action.x, action.y});
}

// A configure event the server made (not one another client sent) gives the
// place in the parent: once a window manager has framed the window, that is
// the frame, not the screen. The window layer keeps screen coordinates.
void PlaceOnRoot(Display* display, XConfigureEvent& configure)
{
    if (configure.send_event)
        return; // sent by the window manager, in root coordinates as the protocol asks
    int x = 0;
    int y = 0;
    ::Window child = 0;
    if (XTranslateCoordinates(display, configure.window, DefaultRootWindow(display), 0, 0, &x, &y, &child) == 0)
        return;
    // The event's place is the outer corner, outside the border.
    configure.x = x - configure.border_width;
    configure.y = y - configure.border_width;
}

// The server went away: the windows it showed get WM_CLOSE and then their
// threads' message loops end (exit code 0), as at an exit the program asks
// for itself, so that it ends in order and saves what it saves then. Windows
// made from then on are headless.
void EndBrokenConnection()
{
    const std::vector<HWND> shown = ForgetBrokenConnection();
    for (HWND window : shown)
        PostMessageW(window, WM_CLOSE, 0, 0);
    WindowState& state = State();
    StateGuard guard(state.lock);
    for (HWND window : shown) {
        if (const Window* entry = state.Find(window)) {
            Queue& queue = state.QueueOf(entry->thread);
            queue.quit = true;
            queue.quitCode = 0;
            Wake(queue);
        }
    }
}

void Handle(Display* display, XEvent& event)
{
    if (event.type == ConfigureNotify)
        PlaceOnRoot(display, event.xconfigure);
    const HWND window = WindowOfXWindow(event.xany.window);
    if (window == nullptr || !IsCurrent(window, event))
        return;
    KeySym keysym = NoSymbol;
    if (event.type == KeyPress || event.type == KeyRelease) {
        if (IsRepeatRelease(display, event.xkey))
            return;
        keysym = KeysymOf(event.xkey);
    }
    const InputAction action = TranslateEvent(event, Atoms(), keysym);
    switch (action.kind) {
    case InputKind::MouseMove:
        InjectMouseMove({action.x, action.y});
        break;
    case InputKind::MouseButton:
        InjectMouseButton(ButtonOf(action.button), action.down, {action.x, action.y});
        break;
    case InputKind::Wheel:
        MoveThere(action);
        InjectWheel(action.delta, action.horizontal);
        break;
    case InputKind::Leave:
        // X reports no motion once the pointer is out (unless a button holds
        // it), where a window holding the capture would still see it move:
        // the move to where it left lets the window see it go.
        InjectMouseMove({action.x, action.y});
        PostMessageW(window, WM_MOUSELEAVE, 0, 0);
        break;
    case InputKind::Key:
        InjectKey(static_cast<BYTE>(action.virtualKey), action.down);
        break;
    case InputKind::Close:
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case InputKind::Activate:
        if (SameThread(window))
            Activate(window);
        break;
    case InputKind::Deactivate:
        if (SameThread(window))
            Deactivate(window);
        break;
    case InputKind::Geometry:
        if (SameThread(window))
            Follow(window, action);
        break;
    case InputKind::Exposed:
        // A GL frame reaches only the X window, never the window's image, so
        // a window GL draws into is painted again (WM_PAINT), as Windows asks
        // of a window whose pixels it lost. Putting the image there instead
        // would black out a frame drawn after the server sent the event: the
        // exposure of a window just mapped often arrives after its first
        // frame.
        if (glx::Draws(event.xany.window))
            InvalidateRect(window, nullptr, FALSE);
        else if (const std::optional<PixelImage> image = WindowImage(window))
            Put(window, *image);
        break;
    case InputKind::Nothing:
        break;
    }
}

} // namespace

void PumpEvents()
{
    if (insidePump)
        return;
    Display* display = Connection();
    if (display == nullptr)
        return;
    std::unique_lock guard(pumping, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    // A window procedure may throw through the pump (from a message it
    // sends); the pump is still usable afterwards.
    struct Inside {
        Inside() { insidePump = true; }
        ~Inside() { insidePump = false; }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;
    } inside;
    // On a broken connection XPending answers 0 at once; XNextEvent would
    // never come back.
    while (!ConnectionBroken() && XPending(display) > 0) {
        XEvent event{};
        XNextEvent(display, &event);
        Handle(display, event);
    }
    if (ConnectionBroken()) {
        // The watcher stays asleep: the socket will not be read again.
        EndBrokenConnection();
        return;
    }
    if (CurrentTimeMode() == TimeMode::Real) {
        Watcher& watcher = TheWatcher();
        watcher.StartOnce(ConnectionNumber(display));
        watcher.Drained();
    }
}

} // namespace velmora::platform::x11
