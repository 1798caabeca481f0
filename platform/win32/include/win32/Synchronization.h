// Handles, events, waits, critical sections and Sleep.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The most handles one WaitForMultipleObjects takes.
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// A critical section: plain data in the caller's memory, made usable by
// InitializeCriticalSection and given back by DeleteCriticalSection.
struct CRITICAL_SECTION {
    void* Lock; // the platform's lock object
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

extern "C" {

// Closes a handle of any kind. Closing a thread's handle neither waits for
// nor stops the thread.
VELMORA_WIN32_API BOOL WINAPI CloseHandle(HANDLE object);

// An unnamed event (a name fails with ERROR_NOT_SUPPORTED); the security
// attributes are ignored. Null with the last error set on failure.
VELMORA_WIN32_API HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                             LPCWSTR name);
VELMORA_WIN32_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                             LPCSTR name);
VELMORA_WIN32_API BOOL WINAPI SetEvent(HANDLE event);
VELMORA_WIN32_API BOOL WINAPI ResetEvent(HANDLE event);

// A named mutex, visible to every process of the same data root (an unnamed
// one fails with ERROR_NOT_SUPPORTED). The first creator of a name holds it
// until its handle is closed or its process ends, owning the mutex when it
// asked to; later creators get a handle with the last error
// ERROR_ALREADY_EXISTS. Mutex handles are not waitable here.
VELMORA_WIN32_API HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// Gives up one ownership; ERROR_NOT_OWNER when the calling thread owns none.
VELMORA_WIN32_API BOOL WINAPI ReleaseMutex(HANDLE mutex);

// Returns WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
VELMORA_WIN32_API DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);
// Waiting for any returns WAIT_OBJECT_0 plus the lowest index among the
// signalled objects, and takes only that one (an auto-reset event among
// several stays signalled unless it is the one reported).
VELMORA_WIN32_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                                      DWORD milliseconds);

// Sleep(0) yields to the other threads.
VELMORA_WIN32_API void WINAPI Sleep(DWORD milliseconds);

// Recursive: the owner may enter again, and leaves as often as it entered.
VELMORA_WIN32_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
VELMORA_WIN32_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
VELMORA_WIN32_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
VELMORA_WIN32_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);

} // extern "C"

// The wide form, as a Unicode build names it.
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    return CreateEventW(attributes, manualReset, initialState, name);
}
