// Calls the platform records so that tests can read what the code asked for,
// where the effect itself is not observable here (thread priorities, timer
// resolution).
#pragma once

#include "PlatformExport.h"

#include <cstdint>
#include <vector>

namespace velmora::platform {

struct PriorityCall {
    std::uint32_t threadId;
    int priority; // THREAD_PRIORITY_*
    friend bool operator==(const PriorityCall&, const PriorityCall&) = default;
};
struct PriorityBoostCall {
    std::uint32_t threadId;
    bool disabled; // SetThreadPriorityBoost's DisablePriorityBoost
    friend bool operator==(const PriorityBoostCall&, const PriorityBoostCall&) = default;
};
struct TimerPeriodCall {
    bool begin; // timeBeginPeriod, else timeEndPeriod
    std::uint32_t period;
    friend bool operator==(const TimerPeriodCall&, const TimerPeriodCall&) = default;
};

VELMORA_CORE_API void RecordPriorityCall(PriorityCall call);
VELMORA_CORE_API void RecordPriorityBoostCall(PriorityBoostCall call);
VELMORA_CORE_API void RecordTimerPeriodCall(TimerPeriodCall call);

// Every successful call, in order.
VELMORA_CORE_API std::vector<PriorityCall> PriorityCalls();
VELMORA_CORE_API std::vector<PriorityBoostCall> PriorityBoostCalls();
VELMORA_CORE_API std::vector<TimerPeriodCall> TimerPeriodCalls();
// timeBeginPeriod calls not yet matched by timeEndPeriod.
VELMORA_CORE_API int ActiveTimerPeriods();
// Forgets every record (each test starts with none).
VELMORA_CORE_API void ClearRecordedCalls();

// Whether starting a program by a web address (ShellExecuteW with an http or
// https address) also hands it to the desktop's browser. On by default; the
// tests' main turns it off so that no test ever opens a browser.
VELMORA_CORE_API void SetOpenAddressesInBrowser(bool open);
VELMORA_CORE_API bool OpensAddressesInBrowser();

} // namespace velmora::platform
