// Showing and hiding, minimising and maximising, the z-order, activation,
// the focus and the capture. Each thread has its own active, focus and
// capture window, as Windows keeps them per queue; the foreground window is
// the process's. The messages these changes bring are sent before the calls
// return.
#include "WindowLayer.h"
#include "WindowState.h"
#include "X11Windows.h"
#include "platform/Thread.h"
#include "win32/Errors.h"

#include <algorithm>

namespace velmora::platform {

namespace {

// The caller holds the state lock; a handle the state does not know counts as not top-level.
bool IsTopLevelLocked(HWND window)
{
    const Window* entry = State().Find(window);
    return entry != nullptr && !IsChild(*entry);
}

// The caller holds the lock; an unknown handle counts as disabled, so IsWindowEnabled answers
// FALSE for it.
bool IsEnabledLocked(HWND window)
{
    const Window* entry = State().Find(window);
    return entry != nullptr && (entry->style & WS_DISABLED) == 0;
}

// The window of the thread to activate when `leaving` stops being active:
// the frontmost other visible, enabled, not minimised top-level window.
HWND NextToActivateLocked(HWND leaving, DWORD thread)
{
    // zOrder lists top-level windows front first, as BringToFrontLocked inserts at its start, so
    // the first match is the frontmost.
    for (HWND candidate : State().zOrder) {
        const Window& entry = *State().Find(candidate);
        // Masking three bits and comparing with WS_VISIBLE alone asks for visible, not disabled
        // and not minimised in one test: WS_VISIBLE|WS_MINIMIZE masks to a value unequal to
        // WS_VISIBLE and is skipped.
        if (candidate != leaving && entry.thread == thread && !entry.destroying &&
            (entry.style & (WS_VISIBLE | WS_DISABLED | WS_MINIMIZE)) == WS_VISIBLE)
            return candidate;
    }
    // With no candidate, Deactivate clears the queue's active window instead.
    return nullptr;
}

// Moves the top-level window to the front of its group (topmost or not).
void BringToFrontLocked(HWND window)
{
    WindowState& state = State();
    // Removed first, so the search below cannot stop at the window itself and the window never
    // appears twice.
    std::erase(state.zOrder, window);
    const bool topmost = (state.Find(window)->exStyle & WS_EX_TOPMOST) != 0;
    // Topmost windows form a prefix of zOrder; firstPlain is its end, or zOrder.end() when every
    // window is topmost.
    const auto firstPlain = std::find_if(state.zOrder.begin(), state.zOrder.end(), [&](HWND other) {
        return (state.Find(other)->exStyle & WS_EX_TOPMOST) == 0;
    });
    // A topmost window goes to the very front; a plain one goes just behind the last topmost, e.g.
    // T1, P1, P2 with P2 raised gives T1, P2, P1.
    state.zOrder.insert(topmost ? state.zOrder.begin() : firstPlain, window);
}

// Takes the focus from the thread's focus window when it lies within
// `window` (WM_KILLFOCUS).
void DropFocusWithin(HWND window, DWORD thread)
{
    HWND lost = nullptr;
    {
        StateGuard guard(State().lock);
        Queue* queue = State().ExistingQueue(thread);
        // ExistingQueue may answer null, unlike QueueOf; nothing happens when there is no queue,
        // no focus, or a focus outside window.
        if (queue == nullptr || queue->focus == nullptr || !IsWithinLocked(queue->focus, window))
            return;
        // The focus is cleared under the lock, and WM_KILLFOCUS is sent only after the guard's
        // scope ends, so the procedure runs without the state lock held.
        lost = std::exchange(queue->focus, nullptr);
    }
    SendMessageW(lost, WM_KILLFOCUS, 0, 0);
}

// The window stops being active: another of its thread's windows becomes
// active, or none.
void Deactivate(HWND window)
{
    HWND next = nullptr;
    DWORD thread = 0;
    {
        WindowState& state = State();
        StateGuard guard(state.lock);
        const Window* entry = state.Find(window);
        if (entry == nullptr)
            return;
        thread = entry->thread;
        Queue& queue = state.QueueOf(thread);
        // Only the thread's active window is deactivated; for any other window nothing changes.
        if (queue.active != window)
            return;
        next = NextToActivateLocked(window, thread);
        // With no successor the thread has no active window, and the foreground is cleared only if
        // this window held it.
        if (next == nullptr) {
            queue.active = nullptr;
            if (state.foreground == window)
                state.foreground = nullptr;
        }
    }
    // With a successor, ActivateWindow updates the queue and foreground and sends WA_INACTIVE to
    // this window as the previous one.
    if (next != nullptr) {
        ActivateWindow(next);
        return;
    }
    // lParam 0: no window becomes active in its place.
    SendMessageW(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    // The focus goes too when it is on this window or inside it.
    DropFocusWithin(window, thread);
}

WPARAM SizeTypeOf(HWND window)
{
    StateGuard guard(State().lock);
    const Window* entry = State().Find(window);
    if (entry == nullptr)
        return SIZE_RESTORED;
    // Minimised wins over maximised if both bits are set; an unknown window reads as restored.
    return (entry->style & WS_MINIMIZE) != 0   ? SIZE_MINIMIZED
           : (entry->style & WS_MAXIMIZE) != 0 ? SIZE_MAXIMIZED
                                                : SIZE_RESTORED;
}

void Minimize(HWND window)
{
    {
        StateGuard guard(State().lock);
        Window* entry = State().Find(window);
        // Already minimised: returns without WM_SIZE or deactivation, so repeated calls send
        // nothing.
        if (entry == nullptr || (entry->style & WS_MINIMIZE) != 0)
            return;
        // The maximise bit is cleared so the two states stay exclusive.
        entry->style = (entry->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
    }
    CallProcedure(window, WM_SIZE, SIZE_MINIMIZED, 0);
    // A minimised window gives up activation, just as NextToActivateLocked never picks one.
    Deactivate(window);
}

void Maximize(HWND window)
{
    {
        StateGuard guard(State().lock);
        Window* entry = State().Find(window);
        // Child windows are not maximised here.
        if (entry == nullptr || (entry->style & WS_MAXIMIZE) != 0 || IsChild(*entry))
            return;
        entry->style = (entry->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
    }
    // Position and size come from MinMaxInfo's maximum values; MoveAndSize runs with the lock
    // released.
    const MINMAXINFO limits = MinMaxInfo(window);
    MoveAndSize(window, limits.ptMaxPosition, SIZE{limits.ptMaxSize.x, limits.ptMaxSize.y}, true);
}

void Restore(HWND window)
{
    RECT normal{};
    {
        StateGuard guard(State().lock);
        Window* entry = State().Find(window);
        // Neither bit set: the window is already normal and keeps its place.
        if (entry == nullptr || (entry->style & (WS_MINIMIZE | WS_MAXIMIZE)) == 0)
            return;
        entry->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        // The normal rectangle is copied under the lock; e.g. {10,20,410,320} gives position
        // (10,20) and size 400x300.
        normal = entry->normal;
    }
    MoveAndSize(window, POINT{normal.left, normal.top}, SIZE{normal.right - normal.left, normal.bottom - normal.top},
                true);
}

// Commands that show or hide without activating; any other command, unknown values included,
// activates.
bool Activates(int command)
{
    switch (command) {
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
    case SW_SHOWMINNOACTIVE:
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_HIDE:
        return false;
    default:
        return true;
    }
}

} // namespace

// Returns -1 for an unknown handle, otherwise 1 or 0 for whether the window was visible before the
// call; SW_HIDE on a window already hidden returns 0 and sends nothing.
int ShowWindowCommand(HWND window, int command)
{
    bool wasVisible = false;
    bool topLevel = false;
    {
        StateGuard guard(State().lock);
        const Window* entry = State().Find(window);
        if (entry == nullptr)
            return -1;
        wasVisible = (entry->style & WS_VISIBLE) != 0;
        topLevel = !IsChild(*entry);
    }
    if (command == SW_HIDE) {
        if (!wasVisible)
            return 0;
        // WM_SHOWWINDOW reaches the procedure before the style changes, so it still sees the
        // window visible.
        CallProcedure(window, WM_SHOWWINDOW, FALSE, 0);
        {
            StateGuard guard(State().lock);
            // Looked up again, since the procedure may have destroyed the window meanwhile.
            if (Window* entry = State().Find(window)) {
                entry->style &= ~WS_VISIBLE;
                if (topLevel)
                    x11::Show(window, false);
            }
        }
        // A top-level window passes activation on; a child only gives up focus that lies within
        // it.
        if (topLevel)
            Deactivate(window);
        else {
            StateGuard guard(State().lock);
            const Window* entry = State().Find(window);
            const DWORD thread = entry != nullptr ? entry->thread : 0;
            // Unlocked before DropFocusWithin, which takes the lock itself.
            guard.unlock();
            DropFocusWithin(window, thread);
        }
        return 1;
    }
    // Showing sends WM_SHOWWINDOW, sets the visible bit, invalidates all of the window and, for a
    // top-level window, maps the X window and puts its image.
    if (!wasVisible) {
        CallProcedure(window, WM_SHOWWINDOW, TRUE, 0);
        StateGuard guard(State().lock);
        if (Window* entry = State().Find(window)) {
            entry->style |= WS_VISIBLE;
            InvalidateLocked(window, nullptr, true);
            if (topLevel) {
                x11::Show(window, true);
                x11::Put(window, entry->image);
            }
        }
    }
    // The size state changes after showing; SW_SHOWMINNOACTIVE minimises like SW_MINIMIZE, and
    // Activates keeps it from activating.
    switch (command) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        Minimize(window);
        break;
    case SW_MAXIMIZE:
        Maximize(window);
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
        Restore(window);
        break;
    default:
        break;
    }
    // A minimised window is not activated, since Minimize has just deactivated it.
    if (topLevel && Activates(command) && !IsIconic(window)) {
        // A window activated while hidden (given the focus, say) could not
        // take the X input focus then; shown, it takes it now.
        bool activeAlready = false;
        if (!wasVisible) {
            StateGuard guard(State().lock);
            const Window* entry = State().Find(window);
            const Queue* queue = entry != nullptr ? State().ExistingQueue(entry->thread) : nullptr;
            activeAlready = queue != nullptr && queue->active == window;
        }
        ActivateWindow(window);
        if (activeAlready)
            x11::Activate(window);
    }
    bool sendSize = false;
    {
        StateGuard guard(State().lock);
        // sizeNotSent is read and cleared in one step, so this WM_SIZE and WM_MOVE pair goes out
        // at most once per window however often it is shown.
        if (Window* entry = State().Find(window))
            sendSize = std::exchange(entry->sizeNotSent, false);
    }
    if (sendSize) {
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        {
            StateGuard guard(State().lock);
            if (const Window* entry = State().Find(window)) {
                // A child's WM_MOVE origin is relative to its parent's client area: a client at
                // screen (150,80) in a parent whose client starts at (100,50) reports (50,30).
                origin = ClientOriginLocked(window);
                if (IsChild(*entry)) {
                    const POINT parent = ClientOriginLocked(entry->parent);
                    origin = {origin.x - parent.x, origin.y - parent.y};
                }
            }
        }
        // client.right and client.bottom are used as the client width and height.
        CallProcedure(window, WM_SIZE, SizeTypeOf(window), MAKELPARAM(client.right, client.bottom));
        CallProcedure(window, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    }
    return wasVisible ? 1 : 0;
}

void ActivateWindow(HWND window)
{
    HWND previous = nullptr;
    BOOL minimized = FALSE;
    {
        WindowState& state = State();
        StateGuard guard(state.lock);
        // window is replaced by RootLocked's answer, and every later step acts on that window.
        window = RootLocked(window);
        Window* entry = state.Find(window);
        if (entry == nullptr || entry->destroying)
            return;
        // The z-order and the foreground change even when the window is already active.
        BringToFrontLocked(window);
        state.foreground = window;
        Queue& queue = state.QueueOf(entry->thread);
        previous = queue.active;
        if (previous != window) {
            queue.active = window;
            // minimized goes into WM_ACTIVATE's high word below.
            minimized = (entry->style & WS_MINIMIZE) != 0 ? TRUE : FALSE;
            // The owner remembers its popup for GetLastActivePopup.
            for (HWND owner = entry->owner; owner != nullptr;) {
                Window* ownerEntry = state.Find(owner);
                if (ownerEntry == nullptr)
                    break;
                // Each owner up the chain records window: if A owns B and B owns popup C, both B
                // and A get C.
                ownerEntry->lastActivePopup = window;
                owner = ownerEntry->owner;
            }
        }
    }
    // No window manager gives an X window the keyboard: the active one takes
    // it. An active window that another program covered comes to the top
    // again too.
    x11::Activate(window);
    // Already active: X activation is redone, but no WM_ACTIVATE is sent.
    if (previous == window)
        return;
    // The old active window hears first, with lParam the new one; then the new one, with lParam
    // the old one.
    if (previous != nullptr)
        SendMessageW(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(window));
    SendMessageW(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, minimized), reinterpret_cast<LPARAM>(previous));
}

void PlaceInZOrder(HWND window, HWND insertAfter)
{
    WindowState& state = State();
    StateGuard guard(state.lock);
    Window* entry = state.Find(window);
    if (entry == nullptr)
        return;
    // A child only moves among its parent's children: to the end for HWND_BOTTOM, otherwise to the
    // front; a given insertAfter window is not looked for.
    if (IsChild(*entry)) {
        Window* parent = state.Find(entry->parent);
        if (parent == nullptr)
            return;
        std::erase(parent->children, window);
        if (insertAfter == HWND_BOTTOM)
            parent->children.push_back(window);
        else
            parent->children.insert(parent->children.begin(), window);
        return;
    }
    // The topmost flag changes before moving, so BringToFrontLocked places the window in its new
    // group.
    if (insertAfter == HWND_TOPMOST)
        entry->exStyle |= WS_EX_TOPMOST;
    else if (insertAfter == HWND_NOTOPMOST)
        entry->exStyle &= ~WS_EX_TOPMOST;
    if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST || insertAfter == HWND_TOP) {
        BringToFrontLocked(window);
        return;
    }
    std::erase(state.zOrder, window);
    auto place = state.zOrder.end();
    // HWND_BOTTOM leaves place at end(); for a window handle the window goes right after it, and a
    // handle not found in zOrder also sends it to the end.
    if (insertAfter != HWND_BOTTOM) {
        place = std::find(state.zOrder.begin(), state.zOrder.end(), insertAfter);
        if (place != state.zOrder.end())
            ++place;
    }
    state.zOrder.insert(place, window);
}

void GiveUpForDestruction(HWND window)
{
    DWORD thread = 0;
    bool topLevel = false;
    {
        StateGuard guard(State().lock);
        Window* entry = State().Find(window);
        if (entry == nullptr)
            return;
        thread = entry->thread;
        topLevel = !IsChild(*entry);
        // Hidden without WM_SHOWWINDOW; activation, focus and capture held by the window or its
        // descendants are then given up in that order.
        entry->style &= ~WS_VISIBLE;
        if (topLevel)
            x11::Show(window, false);
    }
    if (topLevel)
        Deactivate(window);
    DropFocusWithin(window, thread);
    HWND lostCapture = nullptr;
    {
        StateGuard guard(State().lock);
        Queue* queue = State().ExistingQueue(thread);
        // Capture is taken back only when it lies within window; capture held elsewhere stays.
        if (queue != nullptr && queue->capture != nullptr && IsWithinLocked(queue->capture, window))
            lostCapture = std::exchange(queue->capture, nullptr);
    }
    if (lostCapture != nullptr)
        SendMessageW(lostCapture, WM_CAPTURECHANGED, 0, 0);
}

HWND WindowFromPointLocked(POINT point)
{
    WindowState& state = State();
    const auto contains = [](const RECT& rect, POINT at) {
        // Half-open test: a rect with left 0 and right 100 contains x 99 but not x 100.
        return at.x >= rect.left && at.x < rect.right && at.y >= rect.top && at.y < rect.bottom;
    };
    // The frontmost visible, not destroying top-level window under the point wins, disabled or
    // not.
    for (HWND top : state.zOrder) {
        const Window& entry = *state.Find(top);
        if ((entry.style & WS_VISIBLE) == 0 || entry.destroying || !contains(ScreenRectLocked(top), point))
            continue;
        HWND found = top;
        // Descends level by level; at each level the first matching child in children order is the
        // candidate.
        for (bool deeper = true; deeper;) {
            deeper = false;
            for (HWND child : state.Find(found)->children) {
                const Window& childEntry = *state.Find(child);
                if ((childEntry.style & WS_VISIBLE) == 0 || childEntry.destroying ||
                    !contains(ScreenRectLocked(child), point))
                    continue;
                // A disabled child ends the descent, answering its parent, and later siblings are
                // not tried.
                if ((childEntry.style & WS_DISABLED) == 0) {
                    found = child;
                    deeper = true;
                }
                break;
            }
        }
        // Returns on the first top-level hit; windows behind it are never examined.
        return found;
    }
    return nullptr;
}

} // namespace velmora::platform

using namespace velmora::platform;

extern "C" {

BOOL WINAPI IsWindowVisible(HWND window)
{
    StateGuard guard(State().lock);
    // The desktop counts as visible whatever its style.
    return window == State().desktop || IsShownLocked(window) ? TRUE : FALSE;
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable)
{
    bool wasDisabled = false;
    DWORD thread = 0;
    {
        StateGuard guard(State().lock);
        Window* entry = State().Find(window);
        if (entry == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = (entry->style & WS_DISABLED) != 0;
        // No change requested: returns the current state at once without WM_ENABLE.
        if (wasDisabled == (enable == FALSE))
            return wasDisabled ? TRUE : FALSE;
        entry->style = enable ? entry->style & ~WS_DISABLED : entry->style | WS_DISABLED;
        thread = entry->thread;
    }
    // Disabling takes the focus from the window and its descendants before WM_ENABLE is sent.
    if (!enable)
        DropFocusWithin(window, thread);
    SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    // TRUE means the window was disabled before the call.
    return wasDisabled ? TRUE : FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND window)
{
    StateGuard guard(State().lock);
    return IsEnabledLocked(window) ? TRUE : FALSE;
}

HWND WINAPI GetActiveWindow()
{
    StateGuard guard(State().lock);
    const Queue* queue = State().ExistingQueue(CurrentThreadId());
    // Null when no queue exists for the calling thread.
    return queue != nullptr ? queue->active : nullptr;
}

HWND WINAPI SetActiveWindow(HWND window)
{
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Read before activation, which may make a root other than window active.
    const HWND previous = GetActiveWindow();
    ActivateWindow(window);
    return previous;
}

HWND WINAPI GetForegroundWindow()
{
    StateGuard guard(State().lock);
    return State().foreground;
}

HWND WINAPI GetFocus()
{
    StateGuard guard(State().lock);
    const Queue* queue = State().ExistingQueue(CurrentThreadId());
    return queue != nullptr ? queue->focus : nullptr;
}

HWND WINAPI SetFocus(HWND window)
{
    const DWORD self = CurrentThreadId();
    HWND before = nullptr;
    bool activate = false;
    {
        WindowState& state = State();
        StateGuard guard(state.lock);
        Queue& queue = state.QueueOf(self);
        before = queue.focus;
        if (window != nullptr) {
            const Window* entry = state.Find(window);
            if (entry == nullptr) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            // The focus can only go to a window of the calling thread; otherwise
            // ERROR_ACCESS_DENIED and null.
            if (entry->thread != self) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            // Activation is needed only when the root of the new focus is not the thread's active
            // window.
            activate = queue.active != RootLocked(window);
        }
    }
    // Activation runs between the two locked sections, and its messages can move the focus, so
    // queue.focus is read again afterwards.
    if (activate)
        ActivateWindow(window);
    HWND lost = nullptr;
    {
        StateGuard guard(State().lock);
        Queue& queue = State().QueueOf(self);
        // Already focused: no messages, and the focus from before the call is returned.
        if (queue.focus == window)
            return before;
        lost = std::exchange(queue.focus, window);
    }
    if (lost != nullptr)
        SendMessageW(lost, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    // WM_SETFOCUS goes out only if the focus is still window after WM_KILLFOCUS, whose handler may
    // have moved it.
    if (window != nullptr && GetFocus() == window)
        SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(lost), 0);
    return before;
}

HWND WINAPI GetCapture()
{
    StateGuard guard(State().lock);
    const Queue* queue = State().ExistingQueue(CurrentThreadId());
    return queue != nullptr ? queue->capture : nullptr;
}

HWND WINAPI SetCapture(HWND window)
{
    HWND previous = nullptr;
    {
        StateGuard guard(State().lock);
        if (State().Find(window) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // Capture is recorded in the calling thread's queue.
        previous = std::exchange(State().QueueOf(CurrentThreadId()).capture, window);
    }
    // Setting the same window again sends nothing.
    if (previous != nullptr && previous != window)
        SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return previous;
}

BOOL WINAPI ReleaseCapture()
{
    HWND previous = nullptr;
    {
        StateGuard guard(State().lock);
        // Returns TRUE even when no capture was held; WM_CAPTURECHANGED goes out only when one
        // was.
        previous = std::exchange(State().QueueOf(CurrentThreadId()).capture, nullptr);
    }
    if (previous != nullptr)
        SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND WINAPI WindowFromPoint(POINT point)
{
    StateGuard guard(State().lock);
    return WindowFromPointLocked(point);
}

BOOL WINAPI BringWindowToTop(HWND window)
{
    // A window that ForeignWindowsOf recognises is answered by its bringToTop entry.
    if (const ForeignWindows* foreign = ForeignWindowsOf(window))
        return foreign->bringToTop(window);
    bool topLevel = false;
    {
        StateGuard guard(State().lock);
        if (State().Find(window) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        topLevel = IsTopLevelLocked(window);
    }
    // A top-level window is fully activated; a child only moves to the front of its siblings.
    if (topLevel)
        ActivateWindow(window);
    else
        PlaceInZOrder(window, HWND_TOP);
    return TRUE;
}

HWND WINAPI GetLastActivePopup(HWND window)
{
    if (const ForeignWindows* foreign = ForeignWindowsOf(window))
        return foreign->lastActivePopup(window);
    StateGuard guard(State().lock);
    const Window* entry = State().Find(window);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const HWND popup = entry->lastActivePopup;
    const Window* popupEntry = State().Find(popup);
    // The recorded popup is answered only while it exists, is not destroying, and is visible and
    // enabled; otherwise window itself, also when no popup was ever recorded.
    if (popupEntry != nullptr && !popupEntry->destroying && (popupEntry->style & WS_VISIBLE) != 0 &&
        (popupEntry->style & WS_DISABLED) == 0)
        return popup;
    return window;
}

BOOL WINAPI EndDialog(HWND window, INT_PTR result)
{
    {
        StateGuard guard(State().lock);
        Window* entry = State().Find(window);
        if (entry == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // The result is stored before hiding.
        entry->dialogResult = result;
    }
    ShowWindowCommand(window, SW_HIDE);
    // Posting WM_NULL puts a message in the window's queue, so a wait for the next message on its
    // thread returns.
    PostMessageW(window, WM_NULL, 0, 0);
    return TRUE;
}

} // extern "C"
