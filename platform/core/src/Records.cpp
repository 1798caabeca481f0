/*
 * Keeps process-wide lists of priority, priority-boost and timer-period calls, all under one
 * mutex. The Record functions append to these lists, and the readers return copies.
 * ActiveTimerPeriods counts begins minus ends over the recorded timer-period calls. A separate
 * relaxed atomic flag, starting true, says whether addresses are opened in a browser.
 */
#include "platform/Records.h"

#include <atomic>
#include <mutex>

namespace velmora::platform {

namespace {

struct Recorded {
    std::mutex lock;
    std::vector<PriorityCall> priorities;
    std::vector<PriorityBoostCall> boosts;
    std::vector<TimerPeriodCall> timerPeriods;
};

constinit std::atomic<bool> openAddresses{true};

Recorded& State()
{
    // Allocated once and never deleted, so recording keeps working from code that runs during
    // static destruction.
    static auto* state = new Recorded;
    return *state;
}

template <class T>
void Append(std::vector<T>& list, const T& call)
{
    std::lock_guard guard(State().lock);
    list.push_back(call);
}

template <class T>
std::vector<T> Copy(const std::vector<T>& list)
{
    std::lock_guard guard(State().lock);
    // The copy is made while the lock is held, so a reader never sees a vector that is half
    // pushed.
    return list;
}

} // namespace

void RecordPriorityCall(PriorityCall call)
{
    Append(State().priorities, call);
}

void RecordPriorityBoostCall(PriorityBoostCall call)
{
    Append(State().boosts, call);
}

void RecordTimerPeriodCall(TimerPeriodCall call)
{
    Append(State().timerPeriods, call);
}

std::vector<PriorityCall> PriorityCalls()
{
    return Copy(State().priorities);
}

std::vector<PriorityBoostCall> PriorityBoostCalls()
{
    return Copy(State().boosts);
}

std::vector<TimerPeriodCall> TimerPeriodCalls()
{
    return Copy(State().timerPeriods);
}

int ActiveTimerPeriods()
{
    int active = 0;
    // For example, begin, begin, end gives 1; the result goes negative when ends outnumber begins.
    for (const TimerPeriodCall& call : TimerPeriodCalls())
        active += call.begin ? 1 : -1;
    return active;
}

void ClearRecordedCalls()
{
    Recorded& state = State();
    std::lock_guard guard(state.lock);
    // Clearing leaves the browser flag as it is.
    state.priorities.clear();
    state.boosts.clear();
    state.timerPeriods.clear();
}

void SetOpenAddressesInBrowser(bool open)
{
    openAddresses.store(open, std::memory_order_relaxed);
}

bool OpensAddressesInBrowser()
{
    return openAddresses.load(std::memory_order_relaxed);
}

} // namespace velmora::platform
