// The virtual-time scheduler: one turn, handed from thread to thread.
//
// Emulated threads are real threads; the turn says which one may run. A
// thread gives the turn up when it blocks, yields or ends, and the next
// runnable thread (by scheduling class, then in the order they became
// runnable) gets it; when none is runnable the turn returns to the driving
// thread, the test's own, which runs the scheduler from RunUntilIdle and
// advances time. Everything here is guarded by one lock, so handing over the
// turn also orders the memory of the threads that take it.
#pragma once

#include "platform/Clock.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velmora::platform {

struct ThreadContext;
struct WaitRecord;

class Scheduler {
public:
    static Scheduler& Instance();

    // Any thread: a suspended or blocked emulated thread becomes runnable
    // (the waker's accounting; it runs when its turn comes).
    void MakeRunnable(ThreadContext& thread);

    // The calling emulated thread:
    void AwaitFirstTurn(ThreadContext& self);
    void Block(ThreadContext& self, std::shared_ptr<WaitRecord> wait);
    void Yield(ThreadContext& self);
    void Exit(ThreadContext& self);

    // The driving thread:
    // Runs the runnable threads and the items due by now; never moves time.
    void RunUntilIdle();
    // Runs until idle, fires what is due, advances time to the next due item,
    // and repeats until `done` holds (checked at each idle point) or `end`
    // passes. Returns true when `done` holds (or is empty). When `done` does
    // not hold and nothing is runnable or due, ends the process with
    // `stuck()` and a dump of every thread, or returns false without `stuck`.
    bool Drive(const std::function<bool()>& done, std::optional<Instant> end, const char* what,
               const std::function<std::string()>& stuck);
    // True while a thread drives time (inside Drive or RunUntilIdle).
    bool IsDriving();

    std::string DescribeThreads();

private:
    Scheduler() = default;
    class DriverScope;
    void RunToIdle();
    // Runs until idle and fires what is due at the current instant, until neither is left.
    void SettleNow();
    void PassTurnLocked();
    void CheckHoldsTurnLocked(const ThreadContext& self, const char* what);

    std::mutex lock_;
    ThreadContext* running_ = nullptr; // null: the driving thread holds the turn
    std::map<int, std::deque<ThreadContext*>, std::greater<>> runnable_;
    std::size_t runnableCount_ = 0;
    std::condition_variable idle_;
    std::thread::id driver_;
    bool driving_ = false;
    std::size_t turnsThisRun_ = 0;
    bool livelock_ = false;
};

} // namespace velmora::platform
