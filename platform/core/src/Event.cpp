/*
 * Implements a Windows-style event as a dispatcher object. Set marks it signalled and wakes
 * waiters, and Reset clears it. An auto-reset event clears itself again whenever it satisfies a
 * wait, so later waiters see it unsignalled.
 */
#include "platform/Event.h"

#include <utility>

namespace velmora::platform {

EventObject::EventObject(ResetMode mode, bool signalled) : mode_(mode), signalled_(signalled) {}

bool EventObject::Set()
{
    StateLock lock = LockState();
    const bool previous = signalled_;
    signalled_ = true;
    WakeWaiters(std::move(lock));
    return previous;
}

bool EventObject::Reset()
{
    StateLock lock = LockState();
    // Returns whether the event was signalled before the reset; no waiter is woken.
    return std::exchange(signalled_, false);
}

bool EventObject::IsSignalled() const
{
    StateLock lock = LockState();
    return signalled_;
}

std::string EventObject::Describe() const
{
    StateLock lock = LockState();
    return std::string(mode_ == ResetMode::Auto ? "auto-reset, " : "manual-reset, ") +
           (signalled_ ? "signalled" : "not signalled");
}

bool EventObject::IsSignalledFor(const ThreadContext&) const
{
    return signalled_;
}

void EventObject::Satisfy(ThreadContext&)
{
    if (mode_ == ResetMode::Auto)
        signalled_ = false;
}

} // namespace velmora::platform
