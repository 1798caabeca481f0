/*
 * Answers the Win32 timing calls from the platform clock's time since its start: the performance
 * counter in 100 ns ticks, timeGetTime in milliseconds. Timer-period requests are only checked for
 * zero and recorded.
 */
#include "win32/Time.h"

#include "platform/Clock.h"
#include "platform/Records.h"

#include <chrono>

namespace {

// The counter ticks every 100 ns, as Windows' does on most machines.
constexpr LONGLONG kCounterFrequency = 10'000'000;

std::chrono::nanoseconds SinceClockStart()
{
    return velmora::platform::Now().time_since_epoch();
}

} // namespace

extern "C" {

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count)
{
    // Divides nanoseconds by 100; for example 1.5 s gives 15,000,000 ticks.
    count->QuadPart = SinceClockStart().count() / (1'000'000'000 / kCounterFrequency);
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    frequency->QuadPart = kCounterFrequency;
    return TRUE;
}

DWORD WINAPI timeGetTime()
{
    // The cast keeps only what fits in a DWORD, so the value wraps around.
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(SinceClockStart()).count());
}

MMRESULT WINAPI timeBeginPeriod(UINT period)
{
    if (period == 0)
        return TIMERR_NOCANDO;
    velmora::platform::RecordTimerPeriodCall({true, period});
    return TIMERR_NOERROR;
}

MMRESULT WINAPI timeEndPeriod(UINT period)
{
    if (period == 0)
        return TIMERR_NOCANDO;
    velmora::platform::RecordTimerPeriodCall({false, period});
    return TIMERR_NOERROR;
}

} // extern "C"
