// Cancelable IRP queues of the streaming class. The queue's spin lock rides
// in the IRP (DriverContext[3]) so that the default cancel routine finds it.
#include "KernelFatal.h"

#include <ks.h>

namespace {

// Returns a reference to the IRP's DriverContext[3] slot, so callers can both store the queue's
// lock there and read it back.
PKSPIN_LOCK& QueueLockOf(PIRP irp)
{
    return reinterpret_cast<PKSPIN_LOCK&>(irp->Tail.Overlay.DriverContext[3]);
}

} // namespace

void KsAddIrpToCancelableQueue(PLIST_ENTRY QueueHead, PKSPIN_LOCK SpinLock, PIRP Irp,
                               KSLIST_ENTRY_LOCATION ListLocation, PDRIVER_CANCEL DriverCancel)
{
    // A null DriverCancel selects KsCancelRoutine, which finds the queue lock through the value
    // stored next.
    PDRIVER_CANCEL cancel = DriverCancel != nullptr ? DriverCancel : &KsCancelRoutine;
    // Stored before the IRP is queued, so any cancel routine that runs later can find the lock.
    QueueLockOf(Irp) = SpinLock;
    KIRQL irql;
    KeAcquireSpinLock(SpinLock, &irql);
    if (ListLocation == KsListEntryHead)
        InsertHeadList(QueueHead, &Irp->Tail.Overlay.ListEntry);
    else
        InsertTailList(QueueHead, &Irp->Tail.Overlay.ListEntry);
    // The cancel routine is set only after the IRP is on the list, so a cancel that runs it always
    // finds an entry to remove.
    IoSetCancelRoutine(Irp, cancel);
    // Cancelled before it became cancelable: nobody else will run the routine.
    if (Irp->Cancel && IoSetCancelRoutine(Irp, nullptr) != nullptr) {
        // The queue lock is dropped before the cancel spin lock is taken. The routine is then
        // called with the cancel spin lock held and its IRQL saved in CancelIrql, which is how
        // KsCancelRoutine expects to be entered.
        KeReleaseSpinLock(SpinLock, irql);
        IoAcquireCancelSpinLock(&Irp->CancelIrql);
        cancel(IoGetCurrentIrpStackLocation(Irp)->DeviceObject, Irp);
        return;
    }
    KeReleaseSpinLock(SpinLock, irql);
}

PIRP KsRemoveIrpFromCancelableQueue(PLIST_ENTRY QueueHead, PKSPIN_LOCK SpinLock, KSLIST_ENTRY_LOCATION ListLocation,
                                    KSIRP_REMOVAL_OPERATION RemovalOperation)
{
    // Any other removal operation is a fatal error.
    if (RemovalOperation != KsAcquireAndRemove && RemovalOperation != KsAcquireOnly)
        velmora::kernel::KernelFatal("KsRemoveIrpFromCancelableQueue: only KsAcquireOnly and KsAcquireAndRemove are supported here");
    KIRQL irql;
    KeAcquireSpinLock(SpinLock, &irql);
    PIRP found = nullptr;
    // Walks forward from the head or backward from the tail, depending on ListLocation, and stops
    // at the first IRP it can claim.
    for (PLIST_ENTRY entry = ListLocation == KsListEntryHead ? QueueHead->Flink : QueueHead->Blink;
         entry != QueueHead; entry = ListLocation == KsListEntryHead ? entry->Flink : entry->Blink) {
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        // An IRP whose cancel routine is gone is being cancelled; leave it to that.
        if (IoSetCancelRoutine(irp, nullptr) == nullptr)
            continue;
        // With KsAcquireOnly the IRP stays linked but has no cancel routine. After removal, the
        // entry is made self-linked, so a later RemoveEntryList on it leaves the queue untouched.
        if (RemovalOperation == KsAcquireAndRemove) {
            RemoveEntryList(entry);
            InitializeListHead(entry);
        }
        found = irp;
        break;
    }
    KeReleaseSpinLock(SpinLock, irql);
    // Null when the list is empty or every queued IRP is already being cancelled.
    return found;
}

void KsCancelRoutine(PDEVICE_OBJECT, PIRP Irp)
{
    PKSPIN_LOCK lock = QueueLockOf(Irp);
    KIRQL irql;
    // Entered at dispatch level with the cancel spin lock held, so the queue lock is taken with
    // the DPC-level variant.
    KeAcquireSpinLockAtDpcLevel(lock);
    RemoveEntryList(&Irp->Tail.Overlay.ListEntry);
    InitializeListHead(&Irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLockFromDpcLevel(lock);
    // The cancel spin lock is released only after the IRP is off the list, restoring the IRQL
    // saved when it was acquired.
    irql = Irp->CancelIrql;
    IoReleaseCancelSpinLock(irql);
    // Completed as cancelled, with no bytes transferred.
    Irp->IoStatus.Status = STATUS_CANCELLED;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
}
