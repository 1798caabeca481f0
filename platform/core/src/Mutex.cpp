#include "platform/Mutex.h"

#include "ThreadContext.h"
#include "platform/Clock.h"
#include "platform/Fatal.h"

#include <utility>

namespace velmora::platform {

namespace {

// Under real time a contended entry spins a little before it parks, as a
// Windows critical section does with its spin count: most sections are held
// for a few instructions, and parking at once hands the lock from one
// sleeping thread to the next (a convoy). Virtual time never spins: a spin
// could not see another thread run.
constexpr int kRealTimeSpinCount = 4000;

void CpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

void MutexObject::Enter()
{
    ThreadContext& self = CurrentThread();
    const int spins = CurrentTimeMode() == TimeMode::Real ? kRealTimeSpinCount : 0;
    for (int attempt = 0;; ++attempt) {
        {
            StateLock lock = LockState();
            if (IsSignalledFor(self)) {
                Satisfy(self);
                return;
            }
        }
        if (attempt >= spins)
            break;
        CpuRelax();
    }
    DispatcherObject* const objects[] = {this};
    WaitForObjects(objects, WaitMode::Any, std::nullopt, "EnterCriticalSection");
}

void MutexObject::Leave()
{
    const ThreadContext& self = CurrentThread();
    StateLock lock = LockState();
    if (owner_ != &self) {
        lock.unlock();
        Fatal("thread " + std::to_string(self.id) + " leaves a critical section it has not entered");
    }
    if (--entries_ == 0) {
        owner_ = nullptr;
        WakeWaiters(std::move(lock));
    }
}

bool MutexObject::IsOwnedByCurrentThread() const
{
    StateLock lock = LockState();
    return owner_ == &CurrentThread();
}

std::string MutexObject::Describe() const
{
    StateLock lock = LockState();
    if (owner_ == nullptr)
        return "free";
    return "entered " + std::to_string(entries_) + " time(s) by thread " + std::to_string(owner_->id);
}

bool MutexObject::IsSignalledFor(const ThreadContext& thread) const
{
    return owner_ == nullptr || owner_ == &thread;
}

void MutexObject::Satisfy(ThreadContext& thread)
{
    owner_ = &thread;
    ++entries_;
}

} // namespace velmora::platform
