#include "platform/Mutex.h"

#include "ThreadContext.h"
#include "platform/Fatal.h"

#include <utility>

namespace velmora::platform {

void MutexObject::Enter()
{
    ThreadContext& self = CurrentThread();
    {
        StateLock lock = LockState();
        if (IsSignalledFor(self)) {
            Satisfy(self);
            return;
        }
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
