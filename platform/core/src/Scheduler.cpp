/*
 * Implements the virtual-time scheduler. One turn passes among emulated threads, each waiting on
 * its own condition variable until its state becomes Running, while the driving thread waits on
 * idle_ until no thread holds the turn. Drive alternates between settling the current instant
 * (running the runnable threads and firing due items, repeatedly) and moving virtual time to the
 * next due item or to the end. It ends the process on livelock or deadlock. The free functions
 * choose real-time equivalents (yield, sleep, polling) or the scheduler according to the current
 * time mode.
 */
#include "Scheduler.h"

#include "ClockState.h"
#include "DueQueue.h"
#include "ThreadContext.h"
#include "ThreadRegistry.h"
#include "WaitRecord.h"
#include "platform/Fatal.h"

#include <vector>

namespace velmora::platform {

namespace {

// More turns than this at one instant means threads yield to each other
// forever (a polling loop waiting for something only time would bring).
constexpr std::size_t kLivelockTurns = 1'000'000;

// A wait without time-out on the driving thread that virtual time carries
// this far is a deadlock: recurring due items (a bus's frames, a periodic
// timer, a worker's polling time-out) keep time moving while every emulated
// thread stays blocked, which would otherwise last until the test's real
// time-out. No scenario waits this long for a single event.
constexpr Duration kLongestUnboundedWait = std::chrono::minutes(2);

// Text for thread dumps; "?" is returned only for a value outside the enum.
const char* StateName(RunState state)
{
    switch (state) {
    case RunState::Suspended:
        return "suspended";
    case RunState::Runnable:
        return "runnable";
    case RunState::Running:
        return "running";
    case RunState::Blocked:
        return "blocked";
    case RunState::Finished:
        return "finished";
    }
    return "?";
}

} // namespace

// Marks the calling thread as the one driving time for the scope. Only a
// thread the platform did not create may drive, one at a time, and not from
// inside its own drive (a due action or a RunUntil condition).
class Scheduler::DriverScope {
public:
    DriverScope(Scheduler& scheduler, const char* what) : scheduler_(scheduler)
    {
        if (CurrentThread().object != nullptr)
            Fatal(std::string(what) + " on an emulated thread: only the driving thread (the test's own) drives time");
        std::lock_guard guard(scheduler_.lock_);
        // driving_ set with this same thread's id means re-entry from a due action or a RunUntil
        // condition, both of which run on the driving thread itself.
        if (scheduler_.driving_) {
            if (scheduler_.driver_ == std::this_thread::get_id())
                Fatal(std::string(what) + " inside a due action or a RunUntil condition, which must not wait");
            Fatal(std::string(what) + " on a second thread while another drives virtual time");
        }
        scheduler_.driving_ = true;
        scheduler_.driver_ = std::this_thread::get_id();
    }
    // Only driving_ is cleared; driver_ is read only while driving_ is true.
    ~DriverScope()
    {
        std::lock_guard guard(scheduler_.lock_);
        scheduler_.driving_ = false;
    }

private:
    Scheduler& scheduler_;
};

Scheduler& Scheduler::Instance()
{
    // Never deleted, so emulated threads that outlive static destruction can still reach it.
    static auto* scheduler = new Scheduler;
    return *scheduler;
}

void Scheduler::MakeRunnable(ThreadContext& thread)
{
    std::lock_guard guard(lock_);
    // Only suspended or blocked threads enter a queue, so no thread is queued twice; waking a
    // runnable or finished thread does nothing.
    if (thread.state == RunState::Suspended || thread.state == RunState::Blocked) {
        thread.state = RunState::Runnable;
        runnable_[thread.schedulingClass].push_back(&thread);
        ++runnableCount_;
    } else if (thread.state == RunState::Running) {
        // Block consumes this flag and returns at once, so a wake that lands between deciding to
        // wait and blocking is not lost.
        thread.wokenWhileRunning = true; // woken before it got to block
    }
}

void Scheduler::AwaitFirstTurn(ThreadContext& self)
{
    std::unique_lock lock(lock_);
    // A new thread waits here until PassTurnLocked takes it from the queue MakeRunnable put it in.
    self.turn.wait(lock, [&] { return self.state == RunState::Running; });
}

void Scheduler::Block(ThreadContext& self, std::shared_ptr<WaitRecord> wait)
{
    std::unique_lock lock(lock_);
    if (self.wokenWhileRunning) {
        self.wokenWhileRunning = false;
        return;
    }
    CheckHoldsTurnLocked(self, "blocks");
    self.state = RunState::Blocked;
    self.waiting = std::move(wait);
    // The turn is handed on before waiting; the wait releases lock_, so the chosen thread can run.
    PassTurnLocked();
    self.turn.wait(lock, [&] { return self.state == RunState::Running; });
    // waiting is set only while the thread is blocked; DescribeThreads reads it to say what the
    // thread waits on.
    self.waiting.reset();
}

void Scheduler::Yield(ThreadContext& self)
{
    std::unique_lock lock(lock_);
    CheckHoldsTurnLocked(self, "yields");
    // The thread goes to the back of its class's queue. If it is the only runnable thread,
    // PassTurnLocked picks it again at once.
    self.state = RunState::Runnable;
    runnable_[self.schedulingClass].push_back(&self);
    ++runnableCount_;
    PassTurnLocked();
    self.turn.wait(lock, [&] { return self.state == RunState::Running; });
}

void Scheduler::Exit(ThreadContext& self)
{
    std::lock_guard guard(lock_);
    CheckHoldsTurnLocked(self, "ends");
    self.state = RunState::Finished;
    // Exit does not wait: the thread keeps running to its end without the turn.
    PassTurnLocked();
}

void Scheduler::CheckHoldsTurnLocked(const ThreadContext& self, const char* what)
{
    if (running_ != &self)
        Fatal("thread " + std::to_string(self.id) + " " + what + " without holding the turn");
}

void Scheduler::PassTurnLocked()
{
    // runnable_ is ordered by std::greater, so the highest scheduling class goes first and each
    // class is served first in, first out.
    for (auto& [schedulingClass, queue] : runnable_) {
        if (queue.empty())
            continue;
        // Every hand-off counts toward the limit. Past it, no thread gets the turn; it falls
        // through to the driving thread, which reports the livelock.
        if (++turnsThisRun_ > kLivelockTurns) {
            livelock_ = true; // the driving thread reports it
            break;
        }
        ThreadContext* next = queue.front();
        queue.pop_front();
        --runnableCount_;
        next->state = RunState::Running;
        running_ = next;
        next->turn.notify_one();
        return;
    }
    // With no runnable thread left, the turn returns to the driving thread.
    running_ = nullptr;
    idle_.notify_all();
}

void Scheduler::RunToIdle()
{
    std::unique_lock lock(lock_);
    // The counter restarts at each call, so the limit applies to one pass to idle.
    turnsThisRun_ = 0;
    while (runnableCount_ != 0 && !livelock_) {
        // The driving thread hands the turn out, then sleeps until it comes back. MakeRunnable may
        // be called from any thread, so the count is checked again each time.
        PassTurnLocked();
        idle_.wait(lock, [&] { return running_ == nullptr; });
    }
    if (livelock_) {
        // The lock is released first, because DescribeThreads takes lock_.
        lock.unlock();
        Fatal("threads keep yielding to each other at " + FormatInstant(Now()) + " (" +
              std::to_string(kLivelockTurns) + " turns) without time moving:\n" + DescribeThreads());
    }
}

void Scheduler::RunUntilIdle()
{
    DriverScope scope(*this, "RunUntilIdle");
    SettleNow();
}

void Scheduler::SettleNow()
{
    // Firing due items may make threads runnable, so the threads run again; the loop ends once
    // FireDue finds nothing more due at this instant.
    do {
        RunToIdle();
    } while (DueQueue::Instance().FireDue(Now()));
}

bool Scheduler::Drive(const std::function<bool()>& done, std::optional<Instant> end, const char* what,
                      const std::function<std::string()>& stuck)
{
    DriverScope scope(*this, what);
    DueQueue& due = DueQueue::Instance();
    const Instant start = Now();
    for (;;) {
        SettleNow();
        // done is checked only at an idle point, after settling.
        if (done && done())
            return true;
        const Instant now = Now();
        const std::optional<Instant> next = due.Next();
        // With nothing runnable and nothing due, the condition can never change; given a stuck
        // message, this is a deadlock and the process ends.
        if (!next && stuck)
            Fatal(stuck() + ": nothing is runnable or due at " + FormatInstant(now) + "\n" + DescribeThreads());
        // Applies only without an end: recurring due items could keep time moving forever while
        // every thread stays blocked.
        if (!end && stuck && now - start > kLongestUnboundedWait)
            Fatal(stuck() + ": still not satisfied at " + FormatInstant(now) + ", " +
                  std::to_string(std::chrono::duration_cast<std::chrono::minutes>(kLongestUnboundedWait).count()) +
                  " minutes of virtual time after " + FormatInstant(start) + "\n" + DescribeThreads());
        // When nothing more is due by end, time jumps to end once and settles there, so items due
        // exactly at end still run. Example: RunFor(10ms) at 0 with an item due at 15ms sets time
        // to 10ms, settles, then returns true because done is empty. RunUntil returns false here.
        if (end && (!next || *next > *end)) {
            if (now < *end) {
                SetVirtualNow(*end);
                continue;
            }
            return !done;
        }
        // With no end and nothing due, Drive returns false; without a stuck message, no deadlock
        // is reported.
        if (!next)
            return false;
        // Otherwise, time advances to the next due item, which is at or before end.
        SetVirtualNow(*next);
    }
}

bool Scheduler::IsDriving()
{
    // Locked because DriverScope writes driving_ under lock_ from the driving thread.
    std::lock_guard guard(lock_);
    return driving_;
}

std::string Scheduler::DescribeThreads()
{
    struct Line {
        Ref<ThreadObject> thread;
        RunState state;
        std::shared_ptr<WaitRecord> wait;
    };
    std::vector<Line> lines;
    // The threads are collected before lock_ is taken, so the registry call is made without the
    // scheduler's lock.
    for (Ref<ThreadObject>& thread : ThreadRegistry::Instance().Live())
        lines.push_back({std::move(thread), RunState::Suspended, nullptr});
    {
        std::lock_guard guard(lock_);
        for (Line& line : lines) {
            // State and wait record are copied under lock_, because the scheduler writes them
            // under it.
            line.state = line.thread->Context().state;
            line.wait = line.thread->Context().waiting;
        }
    }
    std::string text;
    if (lines.empty())
        text = "  no emulated thread is alive\n";
    for (const Line& line : lines) {
        text += "  thread " + std::to_string(line.thread->Id());
        if (!line.thread->Name().empty())
            text += " \"" + line.thread->Name() + "\"";
        text += ": ";
        // Under virtual time the dump shows the wait record, or else the run state; under real
        // time it shows the thread's own description.
        if (CurrentTimeMode() == TimeMode::Virtual && line.wait)
            text += "blocked in " + line.wait->Describe();
        else if (CurrentTimeMode() == TimeMode::Virtual)
            text += StateName(line.state);
        else
            text += line.thread->Describe();
        text += "\n";
    }
    return text;
}

void RunUntilIdle()
{
    // Under real time there is no scheduler to settle, so this only yields.
    if (RequireTimeMode("RunUntilIdle") == TimeMode::Real) {
        std::this_thread::yield();
        return;
    }
    Scheduler::Instance().RunUntilIdle();
}

void RunFor(Duration duration)
{
    if (RequireTimeMode("RunFor") == TimeMode::Real) {
        std::this_thread::sleep_for(duration);
        return;
    }
    // With no condition and no stuck message, Drive simply returns once end is reached.
    Scheduler::Instance().Drive(nullptr, Now() + duration, "RunFor", nullptr);
}

bool RunUntil(const std::function<bool()>& done, Duration limit)
{
    if (RequireTimeMode("RunUntil") == TimeMode::Real) {
        const Instant end = Now() + limit;
        // Polls every millisecond. done is tested before the deadline, so a condition that holds
        // at the limit still returns true.
        while (!done()) {
            if (Now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Reaching the limit returns false, but a deadlock or an unbounded stall ends the process with
    // this message.
    return Scheduler::Instance().Drive(done, Now() + limit, "RunUntil",
                                       [] { return std::string("RunUntil: the condition does not hold"); });
}

void YieldThread()
{
    if (RequireTimeMode("Sleep(0)") == TimeMode::Real) {
        std::this_thread::yield();
        return;
    }
    ThreadContext& self = CurrentThread();
    // An emulated thread gives up its turn. The driving thread, outside a drive, settles the
    // current instant. Inside a drive (a due action or a condition), the call does nothing.
    if (self.object != nullptr)
        Scheduler::Instance().Yield(self);
    else if (!Scheduler::Instance().IsDriving())
        Scheduler::Instance().RunUntilIdle();
}

std::string DescribeThreads()
{
    return Scheduler::Instance().DescribeThreads();
}

} // namespace velmora::platform
