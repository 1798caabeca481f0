/*
 * Implements Windows-style waits on dispatcher objects. A wait locks its distinct objects in
 * address order and takes them at once if their state allows. Otherwise it registers a shared
 * WaitRecord with each object and parks the thread. A signalled object's WakeWaiters claims
 * records of any-waits directly and passes all-waits to TrySatisfyAll, which relocks the whole
 * set. Under virtual time, parking and time-outs go through the Scheduler and DueQueue; under real
 * time they go through the thread's condition variable.
 */
#include "platform/Dispatcher.h"

#include "ClockState.h"
#include "DueQueue.h"
#include "Scheduler.h"
#include "ThreadContext.h"
#include "WaitRecord.h"
#include "platform/Fatal.h"
#include "platform/HandleTable.h"

#include <algorithm>
#include <array>
#include <functional>
#include <thread>

namespace velmora::platform {

// The wait's access to the objects' locks, waiter lists and state.
class WaitOperations {
public:
    // The distinct objects of a wait, locked in address order so that waits
    // on overlapping sets never deadlock.
    class LockSet {
    public:
        // Copies, sorts and drops duplicate pointers; the copy holds at most kMaximumWaitObjects,
        // a limit WaitForObjects enforces first. Example: [b, a, b] leaves distinct [a, b] with
        // count 2.
        explicit LockSet(std::span<DispatcherObject* const> objects)
        {
            std::copy(objects.begin(), objects.end(), distinct_.begin());
            auto end = distinct_.begin() + static_cast<std::ptrdiff_t>(objects.size());
            std::sort(distinct_.begin(), end, std::less<>());
            count_ = static_cast<std::size_t>(std::unique(distinct_.begin(), end) - distinct_.begin());
        }
        void Lock() const
        {
            for (std::size_t i = 0; i < count_; ++i)
                distinct_[i]->mutex_.lock();
        }
        // Releases in the reverse of the order Lock took.
        void Unlock() const
        {
            for (std::size_t i = count_; i-- > 0;)
                distinct_[i]->mutex_.unlock();
        }
        std::span<DispatcherObject* const> Distinct() const { return {distinct_.data(), count_}; }

    private:
        std::array<DispatcherObject*, kMaximumWaitObjects> distinct_{};
        std::size_t count_ = 0;
    };

    // Satisfies the wait at once if it can. Locks held.
    static std::optional<std::size_t> TrySatisfy(std::span<DispatcherObject* const> objects, const LockSet& locks,
                                                 WaitMode mode, ThreadContext& thread)
    {
        // An empty list is never satisfied here, so a wait on no objects ends only by its
        // time-out.
        if (objects.empty())
            return std::nullopt;
        if (mode == WaitMode::Any) {
            // Any-wait: the lowest signalled index wins and only that object is satisfied; with
            // objects 1 and 2 both signalled, the result is 1.
            for (std::size_t i = 0; i < objects.size(); ++i) {
                if (objects[i]->IsSignalledFor(thread)) {
                    objects[i]->Satisfy(thread);
                    return i;
                }
            }
            return std::nullopt;
        }
        // All-wait: every object is checked before any is satisfied, so an auto-reset object is
        // not consumed by a wait that cannot finish; success reports index 0.
        for (DispatcherObject* object : locks.Distinct()) {
            if (!object->IsSignalledFor(thread))
                return std::nullopt;
        }
        for (DispatcherObject* object : locks.Distinct())
            object->Satisfy(thread);
        return 0;
    }

    static void Register(const LockSet& locks, WaitRecord* record)
    {
        // The lists hold raw pointers, so WaitForObjects unregisters the record after Park, before
        // its last reference can go.
        for (DispatcherObject* object : locks.Distinct())
            object->waiters_.push_back(record);
    }

    static void Unregister(const LockSet& locks, WaitRecord* record)
    {
        for (DispatcherObject* object : locks.Distinct())
            std::erase(object->waiters_, record);
    }

    // A wait for all objects, after one of them was signalled: satisfied when
    // every object is signalled at once.
    static void TrySatisfyAll(WaitRecord& record)
    {
        std::array<DispatcherObject*, kMaximumWaitObjects> objects{};
        for (std::size_t i = 0; i < record.objects.size(); ++i)
            objects[i] = record.objects[i].get();
        const std::span<DispatcherObject* const> all(objects.data(), record.objects.size());
        // WakeWaiters has released its own object's lock before calling this, so all locks can be
        // taken here in address order.
        LockSet locks(all);
        locks.Lock();
        if (record.IsPending()) {
            const bool signalled = std::all_of(all.begin(), all.end(), [&](DispatcherObject* object) {
                return object->IsSignalledFor(*record.thread);
            });
            // Claim(0) fails when the time-out got there first, and then nothing is satisfied.
            if (signalled && record.Claim(0)) {
                for (DispatcherObject* object : all)
                    object->Satisfy(*record.thread);
                WakeThread(*record.thread);
            }
        }
        locks.Unlock();
    }
};

namespace {

using LockSet = WaitOperations::LockSet;

// A zero time-out wait is a yield point, so that polling loops let the
// others run under virtual time.
void YieldAfterZeroWait(ThreadContext& self)
{
    // Under real time there is nothing to yield to.
    if (CurrentTimeMode() != TimeMode::Virtual)
        return;
    // A scheduled thread gives way. The driving thread instead runs the others until idle, unless
    // it is already driving.
    if (self.object != nullptr)
        Scheduler::Instance().Yield(self);
    else if (!Scheduler::Instance().IsDriving())
        Scheduler::Instance().RunUntilIdle();
}

// Blocks the calling thread until its wait is claimed. Returns the outcome.
std::size_t Park(ThreadContext& self, const std::shared_ptr<WaitRecord>& record, std::optional<Duration> timeout,
                 TimeMode mode)
{
    if (mode == TimeMode::Virtual) {
        // Under virtual time, the time-out is a DueQueue item that marks the record timed out; it
        // captures the shared record, so the record stays valid if it fires late.
        DueId timer = 0;
        if (timeout) {
            timer = DueQueue::Instance().Schedule(*record->deadline, [record] {
                if (record->Claim(kWaitTimedOut))
                    WakeThread(*record->thread);
            });
        }
        if (self.object != nullptr) {
            Scheduler::Instance().Block(self, record);
        } else {
            // The driving thread cannot block, so it advances the schedule until its own record is
            // claimed.
            Scheduler::Instance().Drive([&] { return !record->IsPending(); }, std::nullopt, record->what,
                                        [&] { return record->Describe() + " on the driving thread"; });
        }
        const std::size_t outcome = record->outcome.load(std::memory_order_acquire);
        // The item is cancelled only when a signal won, because a fired item is already gone from
        // the queue.
        if (timer != 0 && outcome != kWaitTimedOut)
            DueQueue::Instance().Cancel(timer);
        return outcome;
    }

    // Under real time, the thread waits on its own condition variable, which WakeThread notifies
    // under parkLock.
    std::unique_lock lock(self.parkLock);
    const auto claimed = [&] { return !record->IsPending(); };
    if (!timeout) {
        self.parked.wait(lock, claimed);
    } else if (!self.parked.wait_until(lock, std::chrono::steady_clock::now() + *timeout, claimed)) {
        lock.unlock();
        record->Claim(kWaitTimedOut); // fails when a signal came first; its outcome stands
    }
    return record->outcome.load(std::memory_order_acquire);
}

} // namespace

DispatcherObject::~DispatcherObject() = default;

void DispatcherObject::WakeWaiters(StateLock lock)
{
    // All-waits are kept as shared pointers so they stay alive after this object's lock is
    // released.
    std::vector<std::shared_ptr<WaitRecord>> waitsForAll;
    for (WaitRecord* record : waiters_) {
        if (!record->IsPending())
            continue;
        if (record->mode == WaitMode::All) {
            waitsForAll.push_back(record->shared_from_this());
            continue;
        }
        if (!IsSignalledFor(*record->thread))
            continue;
        std::size_t index = 0;
        // The record is on this object's waiter list, so the loop finds it; with a duplicate in an
        // any-wait, the first index is reported.
        while (record->objects[index].get() != this)
            ++index;
        // Claim fails if a time-out or another object took the record first, and then this object
        // stays signalled for later waiters.
        if (record->Claim(index)) {
            Satisfy(*record->thread);
            WakeThread(*record->thread);
        }
    }
    // Released before TrySatisfyAll, which locks every object of the wait, this one included, in
    // address order.
    lock.unlock();
    for (const auto& record : waitsForAll)
        WaitOperations::TrySatisfyAll(*record);
}

void WakeThread(ThreadContext& thread)
{
    if (CurrentTimeMode() == TimeMode::Virtual) {
        // The driving thread notices its own wait ended as it drives.
        if (thread.object != nullptr)
            Scheduler::Instance().MakeRunnable(thread);
        return;
    }
    // Notifying under parkLock keeps the wake from falling between the parked thread's predicate
    // check and its wait.
    std::lock_guard guard(thread.parkLock);
    thread.parked.notify_all();
}

std::string WaitRecord::Describe() const
{
    std::string text = what;
    if (!objects.empty()) {
        text += mode == WaitMode::All ? " for all of [" : " for any of [";
        for (std::size_t i = 0; i < objects.size(); ++i)
            text += (i == 0 ? "" : ", ") + DescribeObject(*objects[i]);
        text += "]";
    }
    // Example: "X for any of [A, B], time-out at 12.500 ms".
    text += deadline ? ", time-out at " + FormatInstant(*deadline) : ", no time-out";
    return text;
}

std::size_t WaitForObjects(std::span<DispatcherObject* const> objects, WaitMode mode, std::optional<Duration> timeout,
                           const char* what)
{
    if (objects.size() > kMaximumWaitObjects)
        Fatal(std::string(what) + " waits for more than " + std::to_string(kMaximumWaitObjects) + " objects");
    ThreadContext& self = CurrentThread();
    const LockSet locks(objects);
    // Duplicates are allowed in an any-wait but fatal in an all-wait.
    if (mode == WaitMode::All && locks.Distinct().size() != objects.size())
        Fatal(std::string(what) + " waits for all of a list that names one object twice");
    // A negative time-out counts as zero: the wait polls once.
    const bool zero = timeout && *timeout <= Duration::zero();

    locks.Lock();
    const std::optional<std::size_t> satisfied = WaitOperations::TrySatisfy(objects, locks, mode, self);
    if (satisfied || zero) {
        locks.Unlock();
        if (zero)
            YieldAfterZeroWait(self);
        // A zero wait that found nothing returns kWaitTimedOut after yielding.
        return satisfied.value_or(kWaitTimedOut);
    }
    const TimeMode timeMode = CurrentTimeMode();
    if (timeMode == TimeMode::Unchosen) {
        // The locks are released first, because RequireTimeMode ends the process when no clock was
        // chosen.
        locks.Unlock();
        RequireTimeMode(what);
    }
    auto record = std::make_shared<WaitRecord>();
    record->thread = &self;
    record->objects.reserve(objects.size());
    for (DispatcherObject* object : objects)
        record->objects.emplace_back(object);
    record->mode = mode;
    record->what = what;
    if (timeout)
        record->deadline = Now() + *timeout;
    // Registering while the locks from the check are still held means a signal after that check
    // cannot be missed.
    WaitOperations::Register(locks, record.get());
    locks.Unlock();

    const std::size_t outcome = Park(self, record, timeout, timeMode);

    // Relocked only to take the record off every waiter list; the outcome is already fixed.
    locks.Lock();
    WaitOperations::Unregister(locks, record.get());
    locks.Unlock();
    return outcome;
}

} // namespace velmora::platform
