/*
 * Test-control entry points that read or write the shared atomic settings of KernelControlState.h,
 * plus the count of work items still outstanding.
 */
#include "KernelControlState.h"
#include "KernelTestControl.h"
#include "WorkQueue.h"

namespace velmora::kernel {

void SetPerformanceCounter(ULONGLONG frequency, ULONGLONG offset)
{
    PerformanceCounterSettings().frequency.store(frequency);
    PerformanceCounterSettings().offset.store(offset);
}

void SetOsVersion(ULONG ntddiVersion)
{
    OsVersionSetting().store(ntddiVersion);
}

std::size_t PendingWorkItems()
{
    return OutstandingWorkItems();
}

ULONG CurrentTimerResolution()
{
    return TimerResolutionSettings().load();
}

} // namespace velmora::kernel
