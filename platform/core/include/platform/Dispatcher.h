// Objects threads can wait on, and the wait itself.
//
// One wait serves every waitable kind, Win32 and kernel alike: events,
// threads, critical sections, and later kernel timers and mutexes. Each
// object guards its state and its list of waiters with its own lock, so that
// unrelated objects never synchronise their users (ThreadSanitizer sees only
// the orderings Windows would give).
#pragma once

#include "platform/Clock.h"
#include "platform/Object.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace velmora::platform {

struct ThreadContext;
struct WaitRecord;
class WaitOperations;

enum class WaitMode { Any, All };

// WaitForObjects' result when the time-out passed.
inline constexpr std::size_t kWaitTimedOut = static_cast<std::size_t>(-1);
// The most objects one wait takes (MAXIMUM_WAIT_OBJECTS).
inline constexpr std::size_t kMaximumWaitObjects = 64;

class VELMORA_CORE_API DispatcherObject : public Object {
protected:
    using StateLock = std::unique_lock<std::mutex>;

    DispatcherObject() = default;
    ~DispatcherObject() override;

    // Guards the subclass's state and the waiters.
    StateLock LockState() const { return StateLock(mutex_); }

    // Whether a wait by `thread` would be satisfied now. State lock held.
    virtual bool IsSignalledFor(const ThreadContext& thread) const = 0;
    // Takes what satisfying the wait of `thread` takes: an auto-reset event's
    // signal, a mutex's ownership. State lock held.
    virtual void Satisfy(ThreadContext& thread) = 0;

    // Call after the state became signalled: satisfies the waiters it can, in
    // the order they began to wait, and wakes them. Releases the lock.
    void WakeWaiters(StateLock lock);

private:
    friend class WaitOperations;
    mutable std::mutex mutex_;
    std::vector<WaitRecord*> waiters_;
};

// Waits until one object (Any) or every object (All) is signalled for the
// calling thread, or until `timeout` passes (nullopt: no time-out), and takes
// what the satisfied wait takes. Returns, for Any, the lowest index among the
// signalled objects (only that object is taken), for All 0, and kWaitTimedOut
// when the time ran out. A zero time-out checks and then yields. `what` names
// the wait in dumps ("WaitForSingleObject"). Objects given to All must be
// distinct; at most kMaximumWaitObjects. With no objects it just sleeps.
VELMORA_CORE_API std::size_t WaitForObjects(std::span<DispatcherObject* const> objects, WaitMode mode,
                                            std::optional<Duration> timeout, const char* what);

} // namespace velmora::platform
