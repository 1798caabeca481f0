/*
 * Backs each CRITICAL_SECTION with a heap MutexObject whose pointer lives in the caller's struct.
 * Initialization makes it and takes a reference, Enter and Leave forward to it, and Delete
 * releases that reference.
 */
#include "win32/Synchronization.h"

#include "platform/Mutex.h"

using velmora::platform::MutexObject;

namespace {

MutexObject& LockOf(LPCRITICAL_SECTION section)
{
    return *static_cast<MutexObject*>(section->Lock);
}

} // namespace

extern "C" {

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    auto* lock = new MutexObject;
    lock->AddRef();
    section->Lock = lock;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section)
{
    LockOf(section).Enter();
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    LockOf(section).Leave();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    LockOf(section).Release();
    // With Lock null, the section needs InitializeCriticalSection again before its next Enter.
    section->Lock = nullptr;
}

} // extern "C"
