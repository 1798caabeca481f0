/*
 * Wraps one Win32 thread created suspended: nothing runs until Resume. Every other call checks the
 * handle first, so after a failed creation they return false or 0xFFFFFFFF without calling the
 * system.
 */
#include "System/Thread.h"

namespace HV {

Thread::Thread(Entry entry, LPVOID parameter) : record_(new Record)
{
    record_->handle = CreateThread(nullptr, 0, entry, parameter, CREATE_SUSPENDED, &record_->id);
}

Thread::~Thread()
{
    if (record_->handle != nullptr)
        CloseHandle(record_->handle);
    delete record_;
}

DWORD Thread::Resume()
{
    // 0xFFFFFFFF is also ResumeThread's own failure value, so callers test a single result.
    if (record_->handle == nullptr)
        return 0xFFFFFFFFu;
    return ResumeThread(record_->handle);
}

bool Thread::IsFinished()
{
    // A zero timeout only polls; the handle is signalled once the entry has returned.
    return record_->handle != nullptr && WaitForSingleObject(record_->handle, 0) == WAIT_OBJECT_0;
}

bool Thread::SetPriority(int priority)
{
    return record_->handle != nullptr && SetThreadPriority(record_->handle, priority) != FALSE;
}

bool Thread::SetPriorityBoost(bool enable)
{
    // The system call takes the opposite flag: "disable boost".
    return record_->handle != nullptr && SetThreadPriorityBoost(record_->handle, enable ? FALSE : TRUE) != FALSE;
}

bool Thread::Wait(DWORD milliseconds)
{
    return record_->handle != nullptr && WaitForSingleObject(record_->handle, milliseconds) == WAIT_OBJECT_0;
}

bool Thread::IsCurrent() const
{
    // The handle check keeps the id 0 left by a failed creation out of the comparison.
    return record_->handle != nullptr && record_->id == GetCurrentThreadId();
}

} // namespace HV
