// What the platform keeps for every thread that uses it: emulated threads
// (created by the platform) and the others (the test's thread, threads of
// libraries the platform did not create).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace velmora::platform {

class ThreadObject;
struct WaitRecord;

// An emulated thread's place in the virtual-time scheduler.
enum class RunState {
    Suspended, // not started yet
    Runnable,  // waiting for its turn
    Running,   // holds the turn
    Blocked,   // in a wait
    Finished,
};

struct ThreadContext {
    explicit ThreadContext(ThreadObject* object);

    const std::uint32_t id;
    // The emulated thread's object; null for a thread the platform did not create.
    ThreadObject* const object;

    // Virtual time; guarded by the scheduler's lock.
    RunState state = RunState::Suspended;
    bool wokenWhileRunning = false;
    int schedulingClass = 0;
    std::shared_ptr<WaitRecord> waiting; // for dumps
    std::condition_variable turn;

    // Real time: where the thread sleeps while blocked in a wait.
    std::mutex parkLock;
    std::condition_variable parked;
};

// The calling thread's context (made on first use for other threads).
ThreadContext& CurrentThread();
// Binds an emulated thread's context to the calling system thread (null to unbind).
void BindCurrentThread(ThreadContext* context);

} // namespace velmora::platform
