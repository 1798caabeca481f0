/*
 * Ties kernel timers to the owner's remove lock: while armed, each timer holds one acquisition,
 * and armed_ records that, so Stop and Cancel release only what Start and Arm took. On expiry,
 * PeriodicTimer's DPC takes a second acquisition and passes it, with a pool-allocated WorkContext,
 * to a work item that runs the callback at PASSIVE_LEVEL and then releases it. DpcTimer's DPC runs
 * the callback itself and holds its extra acquisition only for the call. Both skip the callback
 * unless the owner's PnP state is Started.
 */
#include "PeriodicTimer.h"

#include "DeviceContext.h"

namespace {

bool OwnerStarted(DeviceLink* owner)
{
    // A device without a context counts as not started.
    const auto* context = static_cast<const DeviceContext*>(owner->ksDevice->Context);
    return context != nullptr && context->State() == PnpState::Started;
}

LARGE_INTEGER DueTime(LONGLONG value)
{
    LARGE_INTEGER due;
    due.QuadPart = value;
    return due;
}

} // namespace

PeriodicTimer::PeriodicTimer(DeviceLink* owner, ULONG periodMs, TimerCallback callback, PVOID callbackContext)
    : owner_(owner), armed_(0), periodMs_(periodMs), callback_(callback), callbackContext_(callbackContext)
{
    KeInitializeDpc(&dpc_, &PeriodicTimer::OnDpc, this);
    KeInitializeTimer(&timer_);
}

PeriodicTimer::~PeriodicTimer()
{
    Stop();
}

void PeriodicTimer::SetCallbackContext(TimerCallback callback, PVOID callbackContext)
{
    callback_ = callback;
    callbackContext_ = callbackContext;
}

NTSTATUS PeriodicTimer::Start(ULONG periodMs)
{
    if (periodMs != 0)
        periodMs_ = periodMs;
    // Re-arming an armed timer keeps the acquisition it already holds instead of taking another.
    if (!armed_) {
        if (!RemoveLockAcquire(owner_))
            return STATUS_DELETE_PENDING;
        armed_ = 1;
    }
    // The due time is relative and in 100 ns units while the period is in milliseconds: a 10 ms
    // period gives due -100000 and period 10.
    return KeSetTimerEx(&timer_, DueTime(-static_cast<LONGLONG>(periodMs_) * 10000), static_cast<LONG>(periodMs_),
                        &dpc_);
}

NTSTATUS PeriodicTimer::Stop()
{
    if (armed_) {
        // armed_ is cleared before cancelling, so a work item already queued sees it and skips the
        // callback.
        armed_ = 0;
        KeCancelTimer(&timer_);
        RemoveLockRelease(owner_);
    }
    return STATUS_SUCCESS;
}

void PeriodicTimer::OnDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* self = static_cast<PeriodicTimer*>(context);
    // This acquisition belongs to the work item and is released at its end, or below when setup
    // fails.
    if (!OwnerStarted(self->owner_) || !RemoveLockAcquire(self->owner_))
        return;
    auto* work = static_cast<WorkContext*>(PoolAllocZeroed(sizeof(WorkContext)));
    PIO_WORKITEM item = IoAllocateWorkItem(self->owner_->ksDevice->FunctionalDeviceObject);
    if (work == nullptr || item == nullptr) {
        // This period's callback is skipped.
        if (item != nullptr)
            IoFreeWorkItem(item);
        PoolFree(work);
        RemoveLockRelease(self->owner_);
        return;
    }
    *work = WorkContext{item, self};
    IoQueueWorkItem(item, &PeriodicTimer::OnWorkItem, DelayedWorkQueue, work);
}

void PeriodicTimer::OnWorkItem(PDEVICE_OBJECT, PVOID context)
{
    auto* work = static_cast<WorkContext*>(context);
    PeriodicTimer* self = work->timer;
    DeviceLink* owner = self->owner_;
    if (self->armed_ && OwnerStarted(owner))
        self->callback_(self->callbackContext_);
    IoFreeWorkItem(work->item);
    PoolFree(work);
    // The lock is released only after the work item and its context are freed.
    RemoveLockRelease(owner);
}

DpcTimer::DpcTimer(DeviceLink* owner, TimerCallback callback, PVOID callbackContext)
    : owner_(owner), armed_(0), armedAt_(0), interval_(0), callback_(callback), callbackContext_(callbackContext)
{
    KeInitializeDpc(&dpc_, &DpcTimer::OnDpc, this);
    KeInitializeTimer(&timer_);
}

DpcTimer::~DpcTimer()
{
    // An armed timer must not outlive its memory, nor keep the remove lock.
    Cancel();
}

bool DpcTimer::Arm(LONGLONG interval, bool relative, bool periodic)
{
    armedAt_ = CurrentTime100ns();
    // An interval of -500000 gives magnitude 500000; relative arming makes the due time -500000
    // (50 ms from now), absolute makes it +500000.
    const LONGLONG magnitude = interval < 0 ? -interval : interval;
    interval_ = static_cast<ULONGLONG>(magnitude);
    const LONGLONG due = relative ? -magnitude : magnitude;
    if (!armed_) {
        if (!RemoveLockAcquire(owner_))
            return false;
        armed_ = 1;
    }
    if (periodic)
        return KeSetTimerEx(&timer_, DueTime(due), static_cast<LONG>(magnitude / 10000), &dpc_) != FALSE;
    return KeSetTimer(&timer_, DueTime(due), &dpc_) != FALSE;
}

bool DpcTimer::Cancel()
{
    if (!armed_)
        return false;
    armed_ = 0;
    armedAt_ = 0;
    // KeCancelTimer reports whether the timer was still in the timer queue.
    const bool wasQueued = KeCancelTimer(&timer_) != FALSE;
    RemoveLockRelease(owner_);
    return wasQueued;
}

void DpcTimer::OnDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* self = static_cast<DpcTimer*>(context);
    // armedAt_ is zeroed on every expiry, periodic ones included.
    self->armedAt_ = 0;
    if (!OwnerStarted(self->owner_) || !RemoveLockAcquire(self->owner_))
        return;
    self->callback_(self->callbackContext_);
    RemoveLockRelease(self->owner_);
}
