#include "kernel/Irql.h"

#include "kernel/BugCheck.h"
#include "platform/RealTime.h"

#include <optional>

namespace {

namespace platform = velmora::platform;

// Each thread is one execution context; emulated threads, DPC and completion
// runners set their level through the same calls a driver makes.
thread_local KIRQL t_currentIrql = PASSIVE_LEVEL;
// The thread's scheduling before it rose to DISPATCH_LEVEL, while it is there
// at real-time priority (under real time, where the process may have it).
thread_local std::optional<platform::SchedulingPolicy> t_belowDispatch;

} // namespace

KIRQL KeGetCurrentIrql()
{
    return t_currentIrql;
}

void KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql)
{
    const KIRQL current = t_currentIrql;
    if (NewIrql < current)
        KeBugCheckEx(IRQL_NOT_GREATER_OR_EQUAL, current, NewIrql, 0, 0);
    *OldIrql = current;
    t_currentIrql = NewIrql;
    if (current < DISPATCH_LEVEL && NewIrql >= DISPATCH_LEVEL)
        t_belowDispatch = platform::RaiseCallingThread(platform::realtime::kDispatchLevelPriority);
}

void KeLowerIrql(KIRQL NewIrql)
{
    const KIRQL current = t_currentIrql;
    if (NewIrql > current)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, current, NewIrql, 0, 0);
    t_currentIrql = NewIrql;
    if (NewIrql < DISPATCH_LEVEL && t_belowDispatch) {
        platform::RestoreCallingThread(*t_belowDispatch);
        t_belowDispatch.reset();
    }
}
