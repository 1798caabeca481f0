/*
 * Provides kernel events, mutexes, thread identity and single-object waits on top of the
 * platform's dispatcher objects. Initialising an event or mutex zeroes the caller's structure and
 * binds a new EventObject or MutexObject to its address. Later calls find that object again
 * through ObjectAs, or through FindObject for waits. Setting, clearing and resetting events are
 * allowed only up to DISPATCH_LEVEL, and a wait that may block is allowed only up to APC_LEVEL.
 */
#include "kernel/Sync.h"

#include "KernelFatal.h"
#include "KernelObjects.h"
#include "ntstatus.h"
#include "platform/Event.h"
#include "platform/Mutex.h"

#include <optional>

using velmora::kernel::BindObject;
using velmora::kernel::KernelFatal;
using velmora::kernel::ObjectAs;
using velmora::platform::EventObject;
using velmora::platform::MutexObject;

namespace {

void RequireAtMostDispatch(const char* caller)
{
    const KIRQL irql = KeGetCurrentIrql();
    if (irql > DISPATCH_LEVEL)
        KernelFatal("%s called at IRQL %u, above DISPATCH_LEVEL", caller, static_cast<unsigned>(irql));
}

// Each thread's identity: the address of a byte of its own.
thread_local char t_threadIdentity;

} // namespace

PKTHREAD KeGetCurrentThread()
{
    // The pointer only identifies the thread and is never dereferenced here.
    return reinterpret_cast<PKTHREAD>(&t_threadIdentity);
}

void KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State)
{
    *Event = {};
    // NotificationEvent gives a manual-reset event, and every other type gives an auto-reset one.
    const auto mode = Type == NotificationEvent ? EventObject::ResetMode::Manual : EventObject::ResetMode::Auto;
    BindObject(Event, velmora::platform::MakeRef<EventObject>(mode, State != FALSE));
}

LONG KeSetEvent(PRKEVENT Event, KPRIORITY, BOOLEAN)
{
    RequireAtMostDispatch("KeSetEvent");
    return ObjectAs<EventObject>(Event, "KeSetEvent")->Set() ? 1 : 0;
}

void KeClearEvent(PRKEVENT Event)
{
    RequireAtMostDispatch("KeClearEvent");
    ObjectAs<EventObject>(Event, "KeClearEvent")->Reset();
}

LONG KeResetEvent(PRKEVENT Event)
{
    RequireAtMostDispatch("KeResetEvent");
    return ObjectAs<EventObject>(Event, "KeResetEvent")->Reset() ? 1 : 0;
}

LONG KeReadStateEvent(PRKEVENT Event)
{
    return ObjectAs<EventObject>(Event, "KeReadStateEvent")->IsSignalled() ? 1 : 0;
}

void KeInitializeMutex(PRKMUTEX Mutex, ULONG)
{
    *Mutex = {};
    BindObject(Mutex, velmora::platform::MakeRef<MutexObject>());
}

LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN)
{
    auto mutex = ObjectAs<MutexObject>(Mutex, "KeReleaseMutex");
    // Releasing a mutex the thread does not own is fatal, not an error status.
    if (!mutex->IsOwnedByCurrentThread())
        KernelFatal("KeReleaseMutex: the mutex %p is not owned by this thread", static_cast<void*>(Mutex));
    mutex->Leave();
    // Returns 0 while this thread still owns the mutex after Leave, which is the case when it was
    // entered more than once; otherwise returns 1.
    return mutex->IsOwnedByCurrentThread() ? 0 : 1;
}

LONG KeReadStateMutex(PRKMUTEX Mutex)
{
    // Ownership is judged only for the calling thread: this returns 1 even while another thread
    // holds the mutex.
    return ObjectAs<MutexObject>(Mutex, "KeReadStateMutex")->IsOwnedByCurrentThread() ? 0 : 1;
}

NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout)
{
    std::optional<velmora::platform::Duration> timeout;
    if (Timeout != nullptr)
        timeout = velmora::kernel::DueInstant(Timeout->QuadPart) - velmora::platform::Now();
    // A timeout of exactly zero is a poll and is allowed at any IRQL. A missing Timeout waits
    // without limit, and a due time already past gives a negative duration that still counts as
    // possibly blocking.
    const bool mayBlock = !timeout || timeout->count() != 0;
    const KIRQL irql = KeGetCurrentIrql();
    if (mayBlock && irql > APC_LEVEL)
        KernelFatal("KeWaitForSingleObject: a wait that may block at IRQL %u (object %p)", static_cast<unsigned>(irql),
                    Object);
    auto object = velmora::kernel::FindObject(Object);
    if (!object)
        velmora::kernel::FatalUnknownObject(Object, "KeWaitForSingleObject", "event or mutex");
    velmora::platform::DispatcherObject* objects[] = {object.get()};
    const std::size_t result = velmora::platform::WaitForObjects(objects, velmora::platform::WaitMode::Any, timeout,
                                                                 "KeWaitForSingleObject");
    // Every result other than a timeout becomes STATUS_SUCCESS.
    return result == velmora::platform::kWaitTimedOut ? STATUS_TIMEOUT : STATUS_SUCCESS;
}
