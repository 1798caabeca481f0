// The performance counter and the multimedia timer functions, all on the
// platform's one clock (virtual or real time).
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"

using MMRESULT = UINT;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

extern "C" {

// Ticks of 100 ns (a frequency of 10 MHz).
VELMORA_WIN32_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
VELMORA_WIN32_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// Milliseconds of the clock, wrapping at 32 bits.
VELMORA_WIN32_API DWORD WINAPI timeGetTime();
// The timer resolution has no effect here; calls are recorded
// (velmora::platform::TimerPeriodCalls). A period of 0 fails with TIMERR_NOCANDO.
VELMORA_WIN32_API MMRESULT WINAPI timeBeginPeriod(UINT period);
VELMORA_WIN32_API MMRESULT WINAPI timeEndPeriod(UINT period);

} // extern "C"
