/*
 * Implements the Win32 thread calls on top of the platform's ThreadObject. CreateThread and
 * _beginthreadex both go through StartThread, which honours failure injection, creates the thread
 * (suspended if asked) and puts it in the handle table. ResumeThread and the priority calls accept
 * either a table handle or the pseudo handle for the calling thread. The priority calls only
 * validate their input and pass it to the platform's records; no priority is applied here.
 */
#include "win32/Errors.h"
#include "win32/Threads.h"

#include "platform/FailureInjection.h"
#include "platform/HandleTable.h"
#include "platform/Records.h"
#include "platform/Thread.h"

#include <cerrno>
#include <functional>

using velmora::platform::HandleTable;
using velmora::platform::Ref;
using velmora::platform::ThreadObject;

namespace {

// The value GetCurrentThread returns. It is never put in the handle table, so each function here
// checks for it before looking a handle up.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

// The identifier of the thread a handle names; the pseudo handle names the
// calling thread, whether the platform created it or not.
bool ThreadIdOf(HANDLE handle, DWORD& id)
{
    if (handle == kCurrentThread) {
        id = velmora::platform::CurrentThreadId();
        return true;
    }
    const auto thread = HandleTable::Instance().ReferenceAs<ThreadObject>(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    id = thread->Id();
    return true;
}

// Only the seven named levels are accepted; any other integer makes SetThreadPriority fail with
// ERROR_INVALID_PARAMETER.
bool IsThreadPriority(int priority)
{
    switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
        return true;
    default:
        return false;
    }
}

// A thread of the platform running `run`, its handle, or null with the error set.
HANDLE StartThread(std::function<DWORD()> run, DWORD flags, LPDWORD threadId)
{
    // Lets tests force creation to fail; the failure is reported as out of memory, the same as a
    // real one.
    if (velmora::platform::ShouldFail("CreateThread")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    velmora::platform::ThreadOptions options;
    options.suspended = (flags & CREATE_SUSPENDED) != 0;
    const Ref<ThreadObject> thread = ThreadObject::Create(std::move(run), std::move(options));
    // A failed Insert is reported as out of memory too, and the new thread's handle is never
    // returned.
    HANDLE handle = thread ? HandleTable::Instance().Insert(thread) : nullptr;
    if (handle == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId != nullptr)
        *threadId = thread->Id();
    return handle;
}

} // namespace

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                           LPDWORD threadId)
{
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The lambda adapts the C start routine and its parameter to the std::function<DWORD()> that
    // StartThread takes.
    return StartThread([start, parameter] { return start(parameter); }, flags, threadId);
}

// Unlike CreateThread, failures are reported through errno with a 0 result, not through the last
// error.
uintptr_t _beginthreadex(void*, unsigned, unsigned(WINAPI* start)(void*), void* parameter, unsigned flags,
                                 unsigned* threadId)
{
    if (start == nullptr) {
        errno = EINVAL;
        return 0;
    }
    DWORD id = 0;
    const HANDLE handle = StartThread([start, parameter] { return start(parameter); }, flags, &id);
    if (handle == nullptr) {
        errno = EAGAIN;
        return 0;
    }
    if (threadId != nullptr)
        *threadId = id;
    return reinterpret_cast<uintptr_t>(handle);
}

DWORD WINAPI ResumeThread(HANDLE handle)
{
    // The pseudo handle resolves to the calling thread's own object instead of a table entry.
    Ref<ThreadObject> thread = handle == kCurrentThread
                                   ? Ref<ThreadObject>(velmora::platform::CurrentThreadObject())
                                   : HandleTable::Instance().ReferenceAs<ThreadObject>(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    return thread->Resume();
}

HANDLE WINAPI GetCurrentThread()
{
    return kCurrentThread;
}

DWORD WINAPI GetCurrentThreadId()
{
    return velmora::platform::CurrentThreadId();
}

BOOL WINAPI SetThreadPriority(HANDLE thread, int priority)
{
    DWORD id = 0;
    // The handle is checked before the priority, so a bad handle reports ERROR_INVALID_HANDLE even
    // when the priority is bad as well.
    if (!ThreadIdOf(thread, id))
        return FALSE;
    if (!IsThreadPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    velmora::platform::RecordPriorityCall({id, priority});
    return TRUE;
}

BOOL WINAPI SetThreadPriorityBoost(HANDLE thread, BOOL disablePriorityBoost)
{
    DWORD id = 0;
    if (!ThreadIdOf(thread, id))
        return FALSE;
    // Any nonzero BOOL counts as true.
    velmora::platform::RecordPriorityBoostCall({id, disablePriorityBoost != FALSE});
    return TRUE;
}

} // extern "C"
