// Message queues, one per thread: sending (directly on the window's own
// thread, through the owner's queue from another), posting, taking messages
// in Windows' order, timers on the platform clock, painting without
// BeginPaint, and the default window procedure.
#include "WindowLayer.h"
#include "WindowState.h"
#include "X11Windows.h"
#include "platform/Dispatcher.h"
#include "platform/Thread.h"
#include "win32/Errors.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace velmora::platform {

namespace {

// SetTimer clamps the elapse into this range, so an elapse of 0 runs every 10 ms.
constexpr UINT kMinimumTimerElapse = 10;
constexpr UINT kMaximumTimerElapse = 0x7FFFFFFF;
// A filter with this value selects only messages posted to the thread with no window.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

bool IsEmpty(const RECT& rect)
{
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

// The result may be inverted when a and b do not overlap; callers test it with IsEmpty.
RECT Intersection(const RECT& a, const RECT& b)
{
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// Empty inputs are skipped so an empty update rect does not stretch the box toward the origin. For
// example, an empty rect joined with {10,10,20,20} gives {10,10,20,20}.
RECT Union(const RECT& a, const RECT& b)
{
    if (IsEmpty(a))
        return b;
    if (IsEmpty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// The bounding box of `box` without `taken`: only what stays a rectangle
// shrinks it, so the box may stay larger than the region really is.
RECT Subtract(const RECT& box, const RECT& taken)
{
    // With box {0,0,100,100}, taking {0,0,100,30} leaves {0,30,100,100}. Taking {40,40,60,60}
    // leaves the box unchanged, because the rest is not a rectangle.
    const RECT overlap = Intersection(box, taken);
    if (IsEmpty(overlap))
        return box;
    const bool fullWidth = overlap.left == box.left && overlap.right == box.right;
    const bool fullHeight = overlap.top == box.top && overlap.bottom == box.bottom;
    if (fullWidth && fullHeight)
        return RECT{};
    RECT rest = box;
    if (fullWidth && overlap.top == box.top)
        rest.top = overlap.bottom;
    else if (fullWidth && overlap.bottom == box.bottom)
        rest.bottom = overlap.top;
    else if (fullHeight && overlap.left == box.left)
        rest.left = overlap.right;
    else if (fullHeight && overlap.right == box.right)
        rest.right = overlap.left;
    return rest;
}

// A range of 0 to 0 means every message.
bool InRange(UINT message, UINT first, UINT last)
{
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

// A null filter takes every message, thread messages included. A window filter takes messages
// whose window IsWithinLocked reports inside it, and never thread messages.
bool ForWindowLocked(HWND messageWindow, HWND filter)
{
    if (filter == nullptr)
        return true;
    if (filter == kThreadMessagesOnly)
        return messageWindow == nullptr;
    return messageWindow != nullptr && IsWithinLocked(messageWindow, filter);
}

// Stamps the message with the message time and the cursor as they are when it is queued; the
// caller must hold the lock.
MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return MSG{window, message, wParam, lParam, MessageTime(), State().cursor};
}

void TimerDue(std::pair<HWND, UINT_PTR> key, std::uint64_t serial);

// The callback captures the key and serial rather than a reference. That way TimerDue can tell
// when the timer was killed or reset in the meantime.
void ScheduleTimerLocked(Timer& timer)
{
    const auto key = std::pair(timer.window, timer.id);
    const std::uint64_t serial = timer.serial;
    timer.dueItem = ScheduleAt(timer.due, [key, serial] { TimerDue(key, serial); });
}

// A timer came due: one WM_TIMER becomes pending (however many times it
// comes due before the thread takes it) and the next due time is set.
void TimerDue(std::pair<HWND, UINT_PTR> key, std::uint64_t serial)
{
    WindowState& state = State();
    StateGuard guard(state.lock);
    const auto found = state.timers.find(key);
    // A different serial means SetTimer replaced the timer after this callback was scheduled, so
    // the stale due time is dropped.
    if (found == state.timers.end() || found->second.serial != serial)
        return;
    Timer& timer = found->second;
    timer.pending = true;
    // The next due time is counted from the previous one, not from now, so a late callback does
    // not shift the timer's schedule.
    timer.due += timer.period;
    ScheduleTimerLocked(timer);
    if (Queue* queue = state.ExistingQueue(timer.thread))
        Wake(*queue);
}

// Handles the messages other threads sent to the thread's windows, in the
// order they came; each sender is released once its message was handled,
// even when the procedure throws.
void HandleSentMessages(DWORD thread)
{
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            StateGuard guard(State().lock);
            Queue* queue = State().ExistingQueue(thread);
            if (queue == nullptr || queue->sent.empty())
                return;
            sent = std::move(queue->sent.front());
            queue->sent.pop_front();
        }
        struct Release {
            SentMessage& sent;
            // Setting done in a destructor releases the waiting sender whether CallProcedure
            // returns or throws.
            ~Release() { sent.done->Set(); }
        } release{*sent};
        sent->result = CallProcedure(sent->window, sent->message, sent->wParam, sent->lParam);
    }
}

// The next message for the thread in Windows' order, taken out of the queue
// when `remove` says so; nullopt when there is none.
std::optional<MSG> NextMessage(DWORD thread, HWND filter, UINT first, UINT last, bool remove)
{
    HandleSentMessages(thread);
    WindowState& state = State();
    StateGuard guard(state.lock);
    Queue& queue = state.QueueOf(thread);
    for (auto message = queue.posted.begin(); message != queue.posted.end(); ++message) {
        if (ForWindowLocked(message->hwnd, filter) && InRange(message->message, first, last)) {
            const MSG taken = *message;
            if (remove)
                queue.posted.erase(message);
            return taken;
        }
    }
    // Quit comes only when no posted message is left at all, whatever the filter, and it ignores
    // the filter itself. A look without removal leaves the quit flag set.
    if (queue.quit && queue.posted.empty()) {
        if (remove)
            queue.quit = false;
        return MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0);
    }
    for (auto message = queue.input.begin(); message != queue.input.end(); ++message) {
        if (ForWindowLocked(message->hwnd, filter) && InRange(message->message, first, last)) {
            const MSG taken = *message;
            if (remove) {
                queue.input.erase(message);
                // The thread's own key table follows only the input it takes, which is what
                // GetKeyState and TranslateMessage read.
                ApplyInput(queue.keys, taken.message, taken.wParam, taken.lParam);
            }
            return taken;
        }
    }
    if (InRange(WM_PAINT, first, last)) {
        // When several windows need painting, the iteration order of byHandle decides which comes
        // first.
        for (const auto& [handle, window] : state.byHandle) {
            const auto hwnd = reinterpret_cast<HWND>(handle);
            if (window.thread == thread && !window.destroying && !IsEmpty(window.update) &&
                IsShownLocked(hwnd) && ForWindowLocked(hwnd, filter))
                return MakeMessage(hwnd, WM_PAINT, 0, 0);
        }
    }
    if (InRange(WM_TIMER, first, last)) {
        for (auto& [key, timer] : state.timers) {
            if (timer.thread == thread && timer.pending && ForWindowLocked(timer.window, filter)) {
                if (remove)
                    timer.pending = false;
                // lParam carries the timer procedure; DispatchMessageW checks it against the live
                // timer before calling it.
                return MakeMessage(timer.window, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.procedure));
            }
        }
    }
    return std::nullopt;
}

bool IsFilterValid(HWND filter)
{
    if (filter == nullptr || filter == kThreadMessagesOnly)
        return true;
    StateGuard guard(State().lock);
    return State().Find(filter) != nullptr;
}

// The message goes to the queue of the thread that owns the window; an unknown window gives false.
bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowState& state = State();
    StateGuard guard(state.lock);
    const Window* entry = state.Find(window);
    if (entry == nullptr)
        return false;
    Queue& queue = state.QueueOf(entry->thread);
    queue.posted.push_back(MakeMessage(window, message, wParam, lParam));
    Wake(queue);
    return true;
}

// Returns a copy, so broadcasts can post or send to each window without holding the lock.
std::vector<HWND> TopLevelWindows()
{
    StateGuard guard(State().lock);
    return State().zOrder;
}

} // namespace

// The procedure is looked up under the lock and called without it; a window that is gone gives 0.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC procedure = nullptr;
    {
        StateGuard guard(State().lock);
        const Window* entry = State().Find(window);
        if (entry == nullptr)
            return 0;
        procedure = entry->procedure;
    }
    return procedure(window, message, wParam, lParam);
}

void Wake(Queue& queue)
{
    // The wakes count lets GetMessageW see that something arrived between its look and its wait.
    // Clearing waiting marks the thread as no longer settled.
    ++queue.wakes;
    queue.waiting = false;
    queue.wake->Set();
}

void QueueInputLocked(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowState& state = State();
    const Window* entry = state.Find(window);
    if (entry == nullptr)
        return;
    Queue& queue = state.QueueOf(entry->thread);
    // Consecutive moves to the same window at the tail of the queue merge, so three moves give one
    // message with the last point. Any other input in between stops the merge.
    if (message == WM_MOUSEMOVE && !queue.input.empty() && queue.input.back().message == WM_MOUSEMOVE &&
        queue.input.back().hwnd == window) {
        queue.input.back() = MakeMessage(window, message, wParam, lParam);
    } else {
        queue.input.push_back(MakeMessage(window, message, wParam, lParam));
    }
    Wake(queue);
}

void ForgetWindowMessagesLocked(HWND window)
{
    WindowState& state = State();
    // Timers of the window are cancelled and removed even when the window entry is already gone.
    for (auto timer = state.timers.begin(); timer != state.timers.end();) {
        if (timer->first.first == window) {
            CancelDue(timer->second.dueItem);
            timer = state.timers.erase(timer);
        } else {
            ++timer;
        }
    }
    const Window* entry = state.Find(window);
    if (entry == nullptr)
        return;
    Queue& queue = state.QueueOf(entry->thread);
    std::erase_if(queue.posted, [&](const MSG& message) { return message.hwnd == window; });
    std::erase_if(queue.input, [&](const MSG& message) { return message.hwnd == window; });
    // Senders still waiting on this window are released and get the result they were created with,
    // which SendMessageW sets to 0.
    std::erase_if(queue.sent, [&](const std::shared_ptr<SentMessage>& sent) {
        if (sent->window != window)
            return false;
        sent->done->Set();
        return true;
    });
}

void InvalidateLocked(HWND window, const RECT* rect, bool erase)
{
    Window* entry = State().Find(window);
    if (entry == nullptr)
        return;
    const SIZE client = ClientSizeLocked(*entry);
    const RECT whole{0, 0, client.cx, client.cy};
    // A null rect means the whole client area, and any given rect is clipped to it. The erase
    // request, once set, stays set until ValidateRect empties the update rect.
    const RECT added = rect != nullptr ? Intersection(*rect, whole) : whole;
    if (IsEmpty(added))
        return;
    // Only a window that had nothing to paint has news for its thread: one
    // with an update region already made the queue's paint pending and woke
    // it then.
    const bool news = IsEmpty(entry->update);
    entry->update = Union(entry->update, added);
    entry->erase = entry->erase || erase;
    if (news)
        Wake(State().QueueOf(entry->thread));
}

// Calls the procedure's WM_PAINT directly on the caller's thread, bypassing the queue. Nothing
// happens when there is nothing to paint or the window is hidden.
void PaintNow(HWND window)
{
    {
        StateGuard guard(State().lock);
        const Window* entry = State().Find(window);
        if (entry == nullptr || IsEmpty(entry->update) || !IsShownLocked(window))
            return;
    }
    CallProcedure(window, WM_PAINT, 0, 0);
}

// Returns true once the window's thread is blocked in an unfiltered GetMessageW with nothing
// queued and no quit pending. It returns false if the window is gone or the timeout runs out.
bool WaitUntilSettled(HWND window, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            StateGuard guard(State().lock);
            const Window* entry = State().Find(window);
            if (entry == nullptr)
                return false;
            const Queue* queue = State().ExistingQueue(entry->thread);
            if (queue != nullptr && queue->waiting && queue->sent.empty() && queue->posted.empty() &&
                queue->input.empty() && !queue->quit)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Polled on the wall clock: the caller is a thread of its own that
        // waits for another, never part of a test's virtual time.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::optional<INT_PTR> DialogResult(HWND window)
{
    StateGuard guard(State().lock);
    const Window* entry = State().Find(window);
    return entry != nullptr ? entry->dialogResult : std::nullopt;
}

void ClearDialogResult(HWND window)
{
    StateGuard guard(State().lock);
    if (Window* entry = State().Find(window))
        entry->dialogResult.reset();
}

} // namespace velmora::platform

using namespace velmora::platform;

extern "C" {

// Returns -1 for a null output or an unknown filter window, FALSE for WM_QUIT and TRUE otherwise.
// Each round records the wake count, pumps X11 events, looks for a message, and only then waits
// without a timeout.
BOOL WINAPI GetMessageW(LPMSG message, HWND window, UINT first, UINT last)
{
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!IsFilterValid(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    const DWORD thread = CurrentThreadId();
    for (;;) {
        std::uint64_t wakesBefore = 0;
        {
            StateGuard guard(State().lock);
            wakesBefore = State().QueueOf(thread).wakes;
        }
        x11::PumpEvents();
        if (const std::optional<MSG> next = NextMessage(thread, window, first, last, true)) {
            *message = *next;
            return next->message == WM_QUIT ? FALSE : TRUE;
        }
        Ref<EventObject> wake;
        {
            StateGuard guard(State().lock);
            Queue& queue = State().QueueOf(thread);
            wake = queue.wake;
            // Settled only when nothing arrived since the look above (a
            // filtered wait is no settled thread either).
            queue.waiting = queue.wakes == wakesBefore && window == nullptr && first == 0 && last == 0;
        }
        DispatcherObject* const objects[] = {wake.get()};
        WaitForObjects(objects, WaitMode::Any, std::nullopt, "GetMessageW");
        StateGuard guard(State().lock);
        // Whatever woke the thread, it is no longer settled while it looks again.
        State().QueueOf(thread).waiting = false;
    }
}

BOOL WINAPI PeekMessageW(LPMSG message, HWND window, UINT first, UINT last, UINT remove)
{
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsFilterValid(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    x11::PumpEvents();
    // Never waits. Only the PM_REMOVE bit of `remove` is read.
    const std::optional<MSG> next = NextMessage(CurrentThreadId(), window, first, last, (remove & PM_REMOVE) != 0);
    if (!next)
        return FALSE;
    *message = *next;
    return TRUE;
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null window posts to the calling thread. A broadcast posts to each top-level window and
    // always returns TRUE.
    if (window == nullptr)
        return PostThreadMessageW(CurrentThreadId(), message, wParam, lParam);
    if (window == HWND_BROADCAST) {
        for (HWND each : TopLevelWindows())
            Post(each, message, wParam, lParam);
        return TRUE;
    }
    if (!Post(window, message, wParam, lParam)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowState& state = State();
    StateGuard guard(state.lock);
    Queue* queue = state.ExistingQueue(threadId);
    if (queue == nullptr) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    queue->posted.push_back(MakeMessage(nullptr, message, wParam, lParam));
    Wake(*queue);
    return TRUE;
}

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A broadcast sends to each top-level window in turn and returns 0.
    if (window == HWND_BROADCAST) {
        for (HWND each : TopLevelWindows())
            SendMessageW(each, message, wParam, lParam);
        return 0;
    }
    const DWORD self = CurrentThreadId();
    std::shared_ptr<SentMessage> sent;
    Ref<EventObject> ownWake;
    {
        WindowState& state = State();
        StateGuard guard(state.lock);
        const Window* entry = state.Find(window);
        if (entry == nullptr) {
            guard.unlock();
            // A window this layer does not know may belong to ForeignWindowsOf, which then
            // delivers the message.
            if (const ForeignWindows* foreign = ForeignWindowsOf(window))
                return foreign->send(window, message, wParam, lParam);
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A window on the caller's own thread gets the call directly, skipping the queue and the
        // sent-message handling.
        if (entry->thread == self) {
            const WNDPROC procedure = entry->procedure;
            guard.unlock();
            return procedure(window, message, wParam, lParam);
        }
        sent = std::make_shared<SentMessage>(SentMessage{window, message, wParam, lParam, 0,
                                                         Ref<EventObject>(new EventObject(
                                                             EventObject::ResetMode::Manual, false))});
        Queue& target = state.QueueOf(entry->thread);
        target.sent.push_back(sent);
        Wake(target);
        ownWake = state.QueueOf(self).wake;
    }
    // While it waits, the sender handles what other threads send to it, so
    // that two threads sending to each other do not wait for ever.
    for (;;) {
        DispatcherObject* const objects[] = {sent->done.get(), ownWake.get()};
        // Index 0 is the message's own done event, so that wait's result means it was handled. A
        // wake of the caller's own queue leads to handling its sent messages, then waiting again.
        if (WaitForObjects(objects, WaitMode::Any, std::nullopt, "SendMessageW") == 0)
            return sent->result;
        HandleSentMessages(self);
    }
}

void WINAPI PostQuitMessage(int exitCode)
{
    WindowState& state = State();
    StateGuard guard(state.lock);
    Queue& queue = state.QueueOf(CurrentThreadId());
    // Quit is a flag, not a posted message, so a second call only overwrites the exit code.
    queue.quit = true;
    queue.quitCode = exitCode;
    Wake(queue);
}

LRESULT WINAPI DispatchMessageW(const MSG* message)
{
    if (message == nullptr)
        return 0;
    // A timer with a procedure calls that procedure, not the window's, and only if the timer still
    // exists with the same procedure. Thread messages with no window are not dispatched.
    if (message->message == WM_TIMER && message->lParam != 0) {
        TIMERPROC procedure = nullptr;
        {
            StateGuard guard(State().lock);
            const auto found = State().timers.find(std::pair(message->hwnd, static_cast<UINT_PTR>(message->wParam)));
            if (found != State().timers.end() &&
                reinterpret_cast<LPARAM>(found->second.procedure) == message->lParam)
                procedure = found->second.procedure;
        }
        if (procedure != nullptr)
            procedure(message->hwnd, WM_TIMER, message->wParam, MessageTime());
        return 0;
    }
    if (message->hwnd == nullptr)
        return 0;
    return CallProcedure(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT WINAPI CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

// Returns 0 for an unknown window. SC_CLOSE goes through WM_CLOSE so the procedure can refuse it.
// WM_ERASEBKGND returns 1 only when the class has a background.
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool hasBackground = false;
    {
        StateGuard guard(State().lock);
        const Window* entry = State().Find(window);
        if (entry == nullptr)
            return 0;
        hasBackground = entry->windowClass->background != nullptr;
    }
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0u) {
        case SC_CLOSE:
            SendMessageW(window, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindowCommand(window, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindowCommand(window, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShowWindowCommand(window, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_PAINT:
        ValidateRect(window, nullptr);
        return 0;
    case WM_ERASEBKGND:
        return hasBackground ? 1 : 0;
    case WM_ACTIVATE:
        // On activation that is not minimized (HIWORD of 0), focus moves to the window unless the
        // focus is already inside it.
        if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) {
            bool focusInside = false;
            {
                StateGuard guard(State().lock);
                const Queue* queue = State().ExistingQueue(CurrentThreadId());
                focusInside = queue != nullptr && queue->focus != nullptr && IsWithinLocked(queue->focus, window);
            }
            if (!focusInside)
                SetFocus(window);
        }
        return 0;
    case WM_SETTEXT: {
        StateGuard guard(State().lock);
        if (Window* entry = State().Find(window)) {
            // A null text gives an empty title, which is also passed to the X11 side.
            entry->title = lParam != 0 ? reinterpret_cast<LPCWSTR>(lParam) : u"";
            x11::SetTitle(window, entry->title);
        }
        return TRUE;
    }
    default:
        return 0;
    }
}

// A window timer runs on the window's thread. A timer with no window gets a fresh id unless `id`
// names one of this thread's timers. Setting a timer again cancels its schedule, bumps its serial
// so stale callbacks are ignored, and clears any pending WM_TIMER. A window timer with id 0
// returns 1.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    WindowState& state = State();
    StateGuard guard(state.lock);
    DWORD thread = CurrentThreadId();
    if (window != nullptr) {
        const Window* entry = state.Find(window);
        if (entry == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        thread = entry->thread;
    } else {
        const auto found = state.timers.find(std::pair(window, id));
        if (found == state.timers.end() || found->second.thread != thread)
            id = ++state.nextThreadTimerId;
    }
    Timer& timer = state.timers[std::pair(window, id)];
    if (timer.dueItem != 0)
        CancelDue(timer.dueItem);
    timer.window = window;
    timer.id = id;
    timer.thread = thread;
    timer.period = std::chrono::milliseconds(std::clamp(elapse, kMinimumTimerElapse, kMaximumTimerElapse));
    timer.due = Now() + timer.period;
    timer.procedure = procedure;
    timer.serial = ++state.timerSerial;
    timer.pending = false;
    ScheduleTimerLocked(timer);
    return window != nullptr && id == 0 ? 1 : id;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id)
{
    WindowState& state = State();
    StateGuard guard(state.lock);
    const auto found = state.timers.find(std::pair(window, id));
    if (found == state.timers.end()) {
        SetLastError(ERROR_TIMER_NOT_FOUND);
        return FALSE;
    }
    CancelDue(found->second.dueItem);
    // Any pending WM_TIMER goes with the timer, because NextMessage reads the timers map.
    state.timers.erase(found);
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase)
{
    StateGuard guard(State().lock);
    // A null window invalidates the whole client area of every top-level window.
    if (window == nullptr) {
        for (HWND each : State().zOrder)
            InvalidateLocked(each, nullptr, erase != FALSE);
        return TRUE;
    }
    if (State().Find(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    InvalidateLocked(window, rect, erase != FALSE);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND window, const RECT* rect)
{
    StateGuard guard(State().lock);
    Window* entry = State().Find(window);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Subtract may leave a larger box than really remains. Once the box is empty, the erase
    // request is dropped as well.
    entry->update = rect != nullptr ? Subtract(entry->update, *rect) : RECT{};
    if (IsEmpty(entry->update)) {
        entry->update = RECT{};
        entry->erase = false;
    }
    return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND window, LPRECT rect, BOOL erase)
{
    RECT update{};
    bool pendingErase = false;
    {
        StateGuard guard(State().lock);
        const Window* entry = State().Find(window);
        if (entry == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        update = entry->update;
        pendingErase = entry->erase;
    }
    // The erase request is cleared only when the procedure reports that it erased, by returning
    // nonzero. The rect returned is the update rect read before the erase.
    if (erase && pendingErase && !IsEmpty(update) &&
        CallProcedure(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(GetDC(window)), 0) != 0) {
        StateGuard guard(State().lock);
        if (Window* entry = State().Find(window))
            entry->erase = false;
    }
    if (rect != nullptr)
        *rect = update;
    return IsEmpty(update) ? FALSE : TRUE;
}

BOOL WINAPI RedrawWindow(HWND window, const RECT* rect, HRGN, UINT flags)
{
    std::vector<HWND> windows;
    if (window == nullptr)
        windows = TopLevelWindows();
    else if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    } else
        windows.push_back(window);
    // RDW_INVALIDATE wins over RDW_VALIDATE. With a null window, `rect` is ignored. RDW_UPDATENOW
    // paints at once through PaintNow.
    for (HWND each : windows) {
        if ((flags & RDW_INVALIDATE) != 0)
            InvalidateRect(each, window != nullptr ? rect : nullptr, (flags & RDW_ERASE) != 0);
        else if ((flags & RDW_VALIDATE) != 0)
            ValidateRect(each, window != nullptr ? rect : nullptr);
        if ((flags & RDW_UPDATENOW) != 0)
            PaintNow(each);
    }
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND window)
{
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Paints at once only if the window is shown and has something to paint.
    PaintNow(window);
    return TRUE;
}

} // extern "C"
