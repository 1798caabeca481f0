// The end of a thread, for the window layer. As on Windows, a thread's
// message queue lives as long as the thread: when it ends, the windows it
// still owns are destroyed, and its queue goes with everything in it (posted
// and input messages, key state, focus and capture, its thread timers).
// Threads still sending to it get 0, and posting to its id fails from then
// on, as to any id without a queue.
//
// Emulated threads let go through the platform's thread-exit hook, before
// their handle is signalled, so that whoever waits for the thread sees the
// queue gone. Threads the platform did not create let go as their
// thread-local storage ends; by then the window framework's per-thread
// state may be gone too, so such a thread that still owns windows keeps its
// queue for them instead.
#include "WindowState.h"
#include "platform/Thread.h"
#include "platform/ThreadExit.h"

#include <mutex>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velmora::platform {

namespace {

// The windows `thread` owns that do not go with another of its windows
// (children go with their parents), or nothing when it has no queue.
std::vector<HWND> OwnWindowsLocked(DWORD thread)
{
    std::vector<HWND> windows;
    WindowState& state = State();
    for (const auto& [handle, window] : state.byHandle) {
        if (window.thread != thread || window.destroying)
            continue;
        const Window* parent = IsChild(window) ? state.Find(window.parent) : nullptr;
        if (parent == nullptr || parent->thread != thread)
            windows.push_back(reinterpret_cast<HWND>(handle));
    }
    return windows;
}

void ReleaseThread(DWORD thread, bool destroyWindows)
{
    std::vector<HWND> windows;
    {
        StateGuard guard(State().lock);
        if (State().ExistingQueue(thread) == nullptr)
            return;
        windows = OwnWindowsLocked(thread);
    }
    if (!windows.empty()) {
        if (!destroyWindows || CurrentThreadId() != thread)
            return;
        for (HWND window : windows)
            if (IsWindow(window)) // an owned window goes with its owner
                DestroyWindow(window);
    }
    // Destroyed outside the lock: the queue holds events and sent messages.
    std::optional<decltype(State().queues)::node_type> queue;
    {
        WindowState& state = State();
        StateGuard guard(state.lock);
        if (!OwnWindowsLocked(thread).empty())
            return; // a window made while the others were destroyed
        std::erase_if(state.timers, [&](auto& entry) {
            if (entry.second.thread != thread)
                return false;
            CancelDue(entry.second.dueItem);
            return true;
        });
        queue = state.queues.extract(thread);
        if (queue->empty())
            return;
        for (const std::shared_ptr<SentMessage>& sent : queue->mapped().sent)
            sent->done->Set();
    }
}

// The calling thread's id once it has a queue to let go of at its end (0:
// none yet).
struct ThreadEndWatch {
    DWORD thread = 0;
    ~ThreadEndWatch()
    {
        // The process's first thread ends with the process, which takes
        // everything with it.
        if (thread != 0 && ::getpid() != ::gettid())
            ReleaseThread(thread, false);
    }
};
thread_local ThreadEndWatch t_watch;

void ReleaseEndingThread()
{
    if (t_watch.thread == 0)
        return;
    ReleaseThread(std::exchange(t_watch.thread, 0), true);
}

} // namespace

std::size_t LiveMessageQueueCount()
{
    StateGuard guard(State().lock);
    return State().queues.size();
}

void WatchThreadEndLocked(DWORD thread)
{
    static std::once_flag hooked;
    std::call_once(hooked, [] { AddThreadExitHook(&ReleaseEndingThread); });
    t_watch.thread = thread;
}

} // namespace velmora::platform
