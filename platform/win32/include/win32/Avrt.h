// The multimedia class scheduler's thread registration ("avrt.dll"). The
// functions are exported by the platform's win32 module, which the module
// table also enters as "avrt.dll", so code that loads avrt.dll at run time
// and resolves them by name finds them there. Every registration and priority
// is recorded (velmora::platform::MmThreadCalls). Under real time, where the
// process may have it, a registered thread runs SCHED_FIFO at the "Pro Audio"
// priority and its relative priority moves it within a small band; a revert
// gives it its old scheduling back (platform/RealTime.h). These act on the
// calling thread, the registered one.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"

enum AVRT_PRIORITY {
    AVRT_PRIORITY_VERYLOW = -2,
    AVRT_PRIORITY_LOW = -1,
    AVRT_PRIORITY_NORMAL = 0,
    AVRT_PRIORITY_HIGH = 1,
    AVRT_PRIORITY_CRITICAL = 2,
};

extern "C" {

// Registers the calling thread with a task ("Pro Audio", "Audio", ...);
// `taskIndex` receives the task's index. Returns a registration handle that
// is not in the handle table and needs no CloseHandle (the registration ends
// with the thread), or null with ERROR_INVALID_PARAMETER for a null or empty
// task name.
VELMORA_WIN32_API HANDLE WINAPI AvSetMmThreadCharacteristicsA(LPCSTR taskName, LPDWORD taskIndex);
// Sets the registered thread's priority within its task; FALSE with
// ERROR_INVALID_HANDLE for a handle no registration gave.
VELMORA_WIN32_API BOOL WINAPI AvSetMmThreadPriority(HANDLE registration, AVRT_PRIORITY priority);
// Ends a registration.
VELMORA_WIN32_API BOOL WINAPI AvRevertMmThreadCharacteristics(HANDLE registration);

} // extern "C"
