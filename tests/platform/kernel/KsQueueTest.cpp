/*
 * Checks the kernel-streaming cancelable IRP queue using IRPs that look as if they were just sent
 * to a driver. Three IRPs are queued, one is cancelled while queued, and the others are taken from
 * each end. A second test cancels an IRP before it is queued.
 */
#include "PlatformControl.h"

#include <ks.h>

#include <gtest/gtest.h>

namespace {

// An IRP as a driver holds it after IoCallDriver: its location is current and
// the sender's completion routine records the final status.
struct HeldIrp {
    // One stack location is enough, because the IRP only ever reaches the queue under test.
    PIRP irp = IoAllocateIrp(1, FALSE);
    NTSTATUS completed = STATUS_PENDING;

    HeldIrp()
    {
        // Installs the routine in the location that becomes current once the two decrements below
        // run, so it fires however the IRP completes.
        IoSetCompletionRoutine(irp, &Done, this, TRUE, TRUE, TRUE);
        --irp->CurrentLocation;
        --irp->Tail.Overlay.CurrentStackLocation;
    }
    ~HeldIrp() { IoFreeIrp(irp); }

    static NTSTATUS Done(PDEVICE_OBJECT, PIRP irp, PVOID context)
    {
        static_cast<HeldIrp*>(context)->completed = irp->IoStatus.Status;
        // Stopping completion here keeps the IRP allocated so the destructor can free it.
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
};

TEST(KsCancelableQueue, IrpsLeaveInOrderAndACancelledOneCompletesWithStatusCancelled)
{
    velmora::platform::UseVirtualTime();
    LIST_ENTRY queue;
    InitializeListHead(&queue);
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    HeldIrp first;
    HeldIrp second;
    HeldIrp third;
    KsAddIrpToCancelableQueue(&queue, &lock, first.irp, KsListEntryTail, nullptr);
    KsAddIrpToCancelableQueue(&queue, &lock, second.irp, KsListEntryTail, nullptr);
    KsAddIrpToCancelableQueue(&queue, &lock, third.irp, KsListEntryTail, nullptr);

    EXPECT_TRUE(IoCancelIrp(second.irp));
    EXPECT_EQ(second.completed, STATUS_CANCELLED);
    // The cancelled middle IRP is already gone, so the tail now yields the third IRP and the head
    // yields the first.
    EXPECT_EQ(KsRemoveIrpFromCancelableQueue(&queue, &lock, KsListEntryTail, KsAcquireAndRemove), third.irp);
    EXPECT_EQ(KsRemoveIrpFromCancelableQueue(&queue, &lock, KsListEntryHead, KsAcquireAndRemove), first.irp);
    // An empty queue yields nullptr instead of failing.
    EXPECT_EQ(KsRemoveIrpFromCancelableQueue(&queue, &lock, KsListEntryHead, KsAcquireAndRemove), nullptr);
    // Taken off the queue, they are no longer cancelable.
    EXPECT_FALSE(IoCancelIrp(first.irp));
    EXPECT_EQ(first.completed, STATUS_PENDING);
    EXPECT_TRUE(IsListEmpty(&queue));
}

TEST(KsCancelableQueue, AnIrpCancelledBeforeItIsQueuedIsCancelledAtOnce)
{
    velmora::platform::UseVirtualTime();
    LIST_ENTRY queue;
    InitializeListHead(&queue);
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    HeldIrp held;
    // IoCancelIrp still sets the IRP's Cancel flag, so the add below completes it with
    // STATUS_CANCELLED rather than queuing it.
    EXPECT_FALSE(IoCancelIrp(held.irp)); // no cancel routine yet
    KsAddIrpToCancelableQueue(&queue, &lock, held.irp, KsListEntryTail, nullptr);
    EXPECT_EQ(held.completed, STATUS_CANCELLED);
    EXPECT_TRUE(IsListEmpty(&queue));
}

} // namespace
