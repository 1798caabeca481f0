// Threads.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"
#include "win32/Synchronization.h"

using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID parameter);

constexpr DWORD CREATE_SUSPENDED = 0x4;
constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x10000;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

extern "C" {

// A thread that runs start(parameter); with CREATE_SUSPENDED it runs only
// after ResumeThread. Its handle is signalled when start returns. The stack
// size is ignored.
VELMORA_WIN32_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                                             LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                             LPDWORD threadId);
// The C runtime's thread start: as CreateThread (CREATE_SUSPENDED the only
// flag), the handle as a number; 0 with errno EINVAL for no function, EAGAIN
// when no thread could be made. The thread's exit code is start's result.
VELMORA_WIN32_API uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(WINAPI* start)(void*),
                                            void* parameter, unsigned flags, unsigned* threadId);
// Returns the suspend count before the call (1 for the first resume of a
// suspended thread, 0 for a running one), or 0xFFFFFFFF on failure.
VELMORA_WIN32_API DWORD WINAPI ResumeThread(HANDLE thread);
// A pseudo handle that means "the calling thread" to the thread functions.
VELMORA_WIN32_API HANDLE WINAPI GetCurrentThread();
VELMORA_WIN32_API DWORD WINAPI GetCurrentThreadId();
// Priorities and boosts have no effect here; every successful call is
// recorded (velmora::platform::PriorityCalls, PriorityBoostCalls).
VELMORA_WIN32_API BOOL WINAPI SetThreadPriority(HANDLE thread, int priority);
VELMORA_WIN32_API BOOL WINAPI SetThreadPriorityBoost(HANDLE thread, BOOL disablePriorityBoost);

} // extern "C"
