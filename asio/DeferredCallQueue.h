// A small worker that runs calls posted from time-critical threads (a host's
// audio thread) away from them, so that they never wait for the client
// library. Posting is lock-free: entries move between two interlocked lists,
// a free list and a pending list.
#pragma once

#include <windows.h>

#include <atomic>

class DeferredCallQueue
{
public:
    // A posted call: (driver object, value, 0, 0).
    using Function = LONG (*)(ULONG_PTR driver, ULONG_PTR value, ULONG_PTR, ULONG_PTR);

    // Post's answer when no worker runs.
    static constexpr LONG kNotRunning = 22;

    explicit DeferredCallQueue(ULONG capacity = 16);
    ~DeferredCallQueue();
    DeferredCallQueue(const DeferredCallQueue&) = delete;
    DeferredCallQueue& operator=(const DeferredCallQueue&) = delete;

    // Makes the lists, the entries and the worker. False (and nothing kept)
    // when the lists, the event or the worker cannot be made; an entry that
    // cannot be made is simply missing.
    bool Start();
    // Ends the worker (waiting for it at most 500 ms) and drops the calls
    // still pending. A queue that never started is left as it is.
    void Stop();
    // Queues the call: 0. kNotRunning (the call does not happen) before Start
    // and after Stop. With every entry in use, the call runs at once on the
    // caller's thread and its result is returned.
    //
    // Calls queued before the worker wakes run in the reverse order of
    // posting: the pending list is a stack.
    LONG Post(Function function, void* driver, ULONG_PTR value);

private:
    struct Entry;
    struct Shared;

    static DWORD WINAPI WorkerEntry(LPVOID shared);
    static void Work(Shared& shared);
    static void Release(Shared* shared);

    const ULONG m_capacity;
    // What the worker uses lives apart from the queue, counted by the queue
    // and the worker: a worker that outlives its 500 ms at Stop frees it
    // when it ends, and never touches freed lists.
    Shared* m_shared = nullptr;
    HANDLE m_worker = nullptr;
    // Posters are counted in and out, so that Stop frees nothing a poster
    // still holds.
    std::atomic<bool> m_accepting{false};
    std::atomic<LONG> m_posters{0};
};
