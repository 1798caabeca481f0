/*
 * Runs emulated threads: Create builds a ThreadObject, has the registry start a system thread that
 * calls Run, and opens it through Start unless it was created suspended. Start and Run meet in one
 * of two ways, chosen by the time mode. In virtual time the scheduler makes the context runnable
 * and Run waits for its first turn. Otherwise Start sets started_ and notifies startGate_, on
 * which Run waits under the state lock. Once the entry returns, Run runs the shared exit hooks,
 * leaves the registry, then records the exit code and wakes waiters.
 */
#include "platform/Thread.h"
#include "platform/ThreadExit.h"

#include "ClockState.h"
#include "Scheduler.h"
#include "ThreadContext.h"
#include "ThreadRegistry.h"

#include <mutex>
#include <utility>
#include <vector>

namespace velmora::platform {

namespace {

struct ExitHooks {
    std::mutex lock;
    std::vector<void (*)()> hooks;
};

ExitHooks& TheExitHooks()
{
    // Allocated once and never deleted, so no static destructor can tear it down while a thread is
    // still exiting.
    static auto* hooks = new ExitHooks;
    return *hooks;
}

void RunExitHooks()
{
    // The hooks are copied under the lock and run outside it, so a hook may itself call
    // AddThreadExitHook without deadlocking; a hook added meanwhile runs from the next exit on.
    std::vector<void (*)()> hooks;
    {
        std::lock_guard guard(TheExitHooks().lock);
        hooks = TheExitHooks().hooks;
    }
    for (void (*hook)() : hooks)
        hook();
}

} // namespace

// Hooks are kept in the order added, duplicates included, and each one runs at the end of every
// Run.
void AddThreadExitHook(void (*hook)())
{
    std::lock_guard guard(TheExitHooks().lock);
    TheExitHooks().hooks.push_back(hook);
}

Ref<ThreadObject> ThreadObject::Create(std::function<std::uint32_t()> entry, ThreadOptions options)
{
    RequireTimeMode("creating a thread");
    // Read before `options` is moved into the constructor.
    const bool suspended = options.suspended;
    Ref<ThreadObject> thread(new ThreadObject(std::move(entry), std::move(options)));
    // The registry could not start a system thread; dropping `thread` releases the object.
    if (!ThreadRegistry::Instance().Start(thread))
        return nullptr;
    if (!suspended) {
        // Start expects the caller to hold the state lock.
        StateLock lock = thread->LockState();
        thread->Start(lock);
    }
    return thread;
}

ThreadObject::ThreadObject(std::function<std::uint32_t()> entry, ThreadOptions options)
    : entry_(std::move(entry)),
      name_(std::move(options.name)),
      context_(std::make_unique<ThreadContext>(this)),
      serial_(ThreadRegistry::Instance().NewSerial()),
      suspendCount_(options.suspended ? 1 : 0),
      started_(false)
{
    context_->schedulingClass = options.schedulingClass;
}

ThreadObject::~ThreadObject() = default;

std::uint32_t ThreadObject::Id() const noexcept
{
    return context_->id;
}

ThreadContext& ThreadObject::Context() const noexcept
{
    return *context_;
}

// Returns the count before the call and starts the thread only on the step from 1 to 0; for
// example, count 2 returns 2 and leaves 1, the next call returns 1 and starts it, and any later
// call returns 0 and does nothing.
std::uint32_t ThreadObject::Resume()
{
    StateLock lock = LockState();
    const std::uint32_t previous = suspendCount_;
    if (previous > 0 && --suspendCount_ == 0)
        Start(lock);
    return previous;
}

// The suspend count reached zero: the entry may run.
void ThreadObject::Start(StateLock&)
{
    if (CurrentTimeMode() == TimeMode::Virtual) {
        Scheduler::Instance().MakeRunnable(*context_);
    } else {
        started_ = true;
        startGate_.notify_all();
    }
}

void ThreadObject::Run()
{
    BindCurrentThread(context_.get());
    const TimeMode mode = RequireTimeMode("an emulated thread");
    if (mode == TimeMode::Virtual) {
        Scheduler::Instance().AwaitFirstTurn(*context_);
    } else {
        StateLock lock = LockState();
        // The predicate covers a Start that ran before this wait began, and spurious wakeups.
        startGate_.wait(lock, [&] { return started_; });
    }

    const std::uint32_t exitCode = entry_();
    // Destroying the function releases whatever its captures own.
    entry_ = nullptr;
    // Still this thread, and not yet seen to have ended: whoever waits for
    // the handle finds what the thread kept already let go of.
    RunExitHooks();

    // No longer alive before anyone can see the handle signalled, so that a
    // thread that waited for this one finds it gone from the live threads.
    ThreadRegistry::Instance().Finished(*this);
    {
        StateLock lock = LockState();
        finished_ = true;
        exitCode_ = exitCode;
        WakeWaiters(std::move(lock));
    }
    if (mode == TimeMode::Virtual)
        Scheduler::Instance().Exit(*context_);
    BindCurrentThread(nullptr);
}

bool ThreadObject::IsFinished() const
{
    StateLock lock = LockState();
    return finished_;
}

std::uint32_t ThreadObject::ExitCode() const
{
    StateLock lock = LockState();
    return exitCode_;
}

std::string ThreadObject::Describe() const
{
    StateLock lock = LockState();
    std::string text = "id " + std::to_string(context_->id);
    if (!name_.empty())
        text += " \"" + name_ + "\"";
    // A finished thread reports its exit code even if its suspend count is not zero.
    if (finished_)
        return text + ", exited with " + std::to_string(exitCode_);
    if (suspendCount_ > 0)
        return text + ", suspended (count " + std::to_string(suspendCount_) + ")";
    return text + ", running";
}

bool ThreadObject::IsSignalledFor(const ThreadContext&) const
{
    return finished_;
}

// Satisfying a wait changes nothing, so a finished thread stays signalled for every waiter.
void ThreadObject::Satisfy(ThreadContext&) {}

std::uint32_t CurrentThreadId()
{
    return CurrentThread().id;
}

ThreadObject* CurrentThreadObject()
{
    return CurrentThread().object;
}

} // namespace velmora::platform
