// Settings of the kernel emulation that tests change through the test control.
#pragma once

#include "WinTypes.h"

#include <atomic>

namespace velmora::kernel {

struct PerformanceCounter {
    std::atomic<ULONGLONG> frequency{10000000};
    std::atomic<ULONGLONG> offset{0};
};
PerformanceCounter& PerformanceCounterSettings();

// The resolution ExSetTimerResolution reports, in 100 ns units.
std::atomic<ULONG>& TimerResolutionSettings();

// The NTDDI version of the emulated system.
std::atomic<ULONG>& OsVersionSetting();

} // namespace velmora::kernel
