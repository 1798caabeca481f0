/*
 * Derives the kernel clocks from the platform's Now(), read as nanoseconds: a performance counter
 * scaled by a configurable frequency and offset, the system time, the interrupt time in 100 ns
 * units and a tick count. It also sleeps for a due time and keeps a timer-resolution setting held
 * by counted requests.
 */
#include "kernel/Time.h"

#include "KernelControlState.h"
#include "KernelFatal.h"
#include "KernelObjects.h"
#include "ntstatus.h"
#include "platform/Dispatcher.h"

#include <algorithm>
#include <atomic>

using velmora::kernel::KernelFatal;

namespace {

std::atomic<int> g_resolutionRequests{0};

// Both resolutions are in 100 ns units.
constexpr ULONG kDefaultResolution = 156250; // 15.625 ms, the clock interrupt of an idle system
constexpr ULONG kFinestResolution = 5000;    // 0.5 ms

} // namespace

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency)
{
    const auto& counter = velmora::kernel::PerformanceCounterSettings();
    const ULONGLONG frequency = counter.frequency.load(std::memory_order_relaxed);
    const ULONGLONG offset = counter.offset.load(std::memory_order_relaxed);
    const auto ns = static_cast<ULONGLONG>(velmora::platform::Now().time_since_epoch().count());
    constexpr ULONGLONG kNsPerSecond = 1000000000ull;
    // In two halves, so that no product overflows for any frequency below 18 GHz.
    const ULONGLONG ticks = ns / kNsPerSecond * frequency + ns % kNsPerSecond * frequency / kNsPerSecond;
    if (PerformanceFrequency != nullptr)
        PerformanceFrequency->QuadPart = static_cast<LONGLONG>(frequency);
    LARGE_INTEGER result;
    result.QuadPart = static_cast<LONGLONG>(offset + ticks);
    return result;
}

void KeQuerySystemTime(PLARGE_INTEGER CurrentTime)
{
    CurrentTime->QuadPart = velmora::platform::SystemTimeAt(velmora::platform::Now());
}

ULONGLONG KeQueryInterruptTime()
{
    return static_cast<ULONGLONG>(velmora::platform::Now().time_since_epoch().count() / 100);
}

ULONG KeQueryTimeIncrement()
{
    // Stays fixed at the default interval whatever ExSetTimerResolution sets.
    return 156250;
}

void KeQueryTickCount(PLARGE_INTEGER CurrentCount)
{
    // One second of interrupt time (10,000,000 units) gives 64 ticks.
    CurrentCount->QuadPart = static_cast<LONGLONG>(KeQueryInterruptTime() / KeQueryTimeIncrement());
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Interval)
{
    const KIRQL irql = KeGetCurrentIrql();
    if (irql > APC_LEVEL)
        KernelFatal("KeDelayExecutionThread called at IRQL %u; it blocks", static_cast<unsigned>(irql));
    const auto delay = velmora::kernel::DueInstant(Interval->QuadPart) - velmora::platform::Now();
    // Waiting on no objects simply sleeps until the delay ends.
    velmora::platform::WaitForObjects({}, velmora::platform::WaitMode::Any, delay, "KeDelayExecutionThread");
    return STATUS_SUCCESS;
}

ULONG ExSetTimerResolution(ULONG DesiredTime, BOOLEAN SetResolution)
{
    if (SetResolution) {
        g_resolutionRequests.fetch_add(1);
        // The latest request wins after clamping: asking for 1000 gives 5000, and asking for
        // 200000 gives 156250.
        velmora::kernel::TimerResolutionSettings().store(std::clamp(DesiredTime, kFinestResolution, kDefaultResolution));
    } else if (g_resolutionRequests.load() > 0 && g_resolutionRequests.fetch_sub(1) == 1) {
        velmora::kernel::TimerResolutionSettings().store(kDefaultResolution);
    }
    return velmora::kernel::TimerResolutionSettings().load();
}
