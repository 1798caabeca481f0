/*
 * Tests the emulated I/O request path through a two-device stack: IRP allocation, dispatch through
 * the lower driver's MajorFunction table, completion routines, reuse, cancellation, and requests
 * built for the caller. Stack stores a pointer to itself in each device's extension, so its static
 * dispatch and cancel routines can append to one trace string that the tests compare. KeepIrp
 * returns STATUS_MORE_PROCESSING_REQUIRED, so the test keeps ownership of IRPs it allocated, then
 * reuses and frees them itself. Each test switches to virtual time before it builds the stack.
 */
#include "PlatformControl.h"

#include <wdm.h>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace platform = velmora::platform;

// A two-device stack: an upper driver above a lower one whose dispatch either
// completes at once or keeps the IRP pending with a cancel routine.
struct Stack {
    DRIVER_OBJECT lowerDriver{};
    PDEVICE_OBJECT lower = nullptr;
    PDEVICE_OBJECT upper = nullptr;
    std::string trace;
    PIRP pending = nullptr;
    bool completeAtOnce = true;

    // Both extensions are sized for one Stack* and set in the constructor, so this works for
    // either device.
    static Stack* Of(PDEVICE_OBJECT device) { return *static_cast<Stack**>(device->DeviceExtension); }

    static NTSTATUS LowerDispatch(PDEVICE_OBJECT device, PIRP irp)
    {
        Stack* self = Of(device);
        self->trace += "dispatch;";
        // On the pending path the IRP is kept in `pending`, marked pending and given Cancel as its
        // cancel routine before STATUS_PENDING is returned.
        if (!self->completeAtOnce) {
            self->pending = irp;
            IoMarkIrpPending(irp);
            IoSetCancelRoutine(irp, &Cancel);
            return STATUS_PENDING;
        }
        irp->IoStatus.Status = STATUS_SUCCESS;
        // The value 7 is what the tests look for to tell that this path completed the IRP.
        irp->IoStatus.Information = 7;
        IoCompleteRequest(irp, 0);
        return STATUS_SUCCESS;
    }

    static void Cancel(PDEVICE_OBJECT device, PIRP irp)
    {
        // Cancel is entered holding the cancel spin lock and releases it first, at the IRQL saved
        // in the IRP. The test then sees PASSIVE_LEVEL again.
        IoReleaseCancelSpinLock(irp->CancelIrql);
        Stack* self = Of(device);
        self->trace += "cancel;";
        self->pending = nullptr;
        irp->IoStatus.Status = STATUS_CANCELLED;
        IoCompleteRequest(irp, 0);
    }

    Stack()
    {
        lowerDriver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = &LowerDispatch;
        // Only the lower device has a driver, and its table has only the internal device control
        // entry. Attaching the upper device makes its StackSize 2.
        IoCreateDevice(&lowerDriver, sizeof(Stack*), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &lower);
        IoCreateDevice(nullptr, sizeof(Stack*), nullptr, FILE_DEVICE_KS, 0, FALSE, &upper);
        *static_cast<Stack**>(lower->DeviceExtension) = this;
        *static_cast<Stack**>(upper->DeviceExtension) = this;
        EXPECT_EQ(IoAttachDeviceToDeviceStack(upper, lower), lower);
        EXPECT_EQ(upper->StackSize, 2);
    }
    ~Stack()
    {
        // Deletes the devices in the reverse order of their creation.
        IoDeleteDevice(upper);
        IoDeleteDevice(lower);
    }
};

// Records 0 for any status except STATUS_CANCELLED, which it records as -1. Returning
// STATUS_MORE_PROCESSING_REQUIRED stops completion there, so the IRP stays with the caller.
NTSTATUS KeepIrp(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* stack = static_cast<Stack*>(context);
    stack->trace += "completion " + std::to_string(irp->IoStatus.Status == STATUS_CANCELLED ? -1 : 0) + ";";
    return STATUS_MORE_PROCESSING_REQUIRED;
}

TEST(Irp, CompletionRoutineGetsTheIrpBackAndMayReuseIt)
{
    platform::UseVirtualTime();
    Stack stack;
    // Sized for the lower device alone, StackSize 1, because the IRP is sent straight to it.
    PIRP irp = IoAllocateIrp(stack.lower->StackSize, FALSE);
    ASSERT_NE(irp, nullptr);
    for (int round = 0; round < 2; ++round) {
        // The stack location and the completion routine are set again each round because
        // IoReuseIrp reinitialises the IRP.
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        IoSetCompletionRoutine(irp, &KeepIrp, &stack, TRUE, TRUE, TRUE);
        EXPECT_EQ(IoCallDriver(stack.lower, irp), STATUS_SUCCESS);
        EXPECT_EQ(irp->IoStatus.Information, 7u);
        IoReuseIrp(irp, STATUS_SUCCESS);
    }
    EXPECT_EQ(stack.trace, "dispatch;completion 0;dispatch;completion 0;");
    IoFreeIrp(irp);
}

TEST(Irp, CancelCompletesOnTheCallersThread)
{
    platform::UseVirtualTime();
    Stack stack;
    stack.completeAtOnce = false;
    PIRP irp = IoAllocateIrp(stack.lower->StackSize, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    IoSetCompletionRoutine(irp, &KeepIrp, &stack, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(stack.lower, irp), STATUS_PENDING);
    // Returns TRUE because a cancel routine was set. Cancel completes the IRP on this thread, so
    // the trace is already whole when IoCancelIrp returns.
    EXPECT_TRUE(IoCancelIrp(irp));
    EXPECT_EQ(stack.trace, "dispatch;cancel;completion -1;");
    EXPECT_TRUE(irp->Cancel);
    EXPECT_FALSE(IoCancelIrp(irp)) << "no cancel routine is left";
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    IoFreeIrp(irp);
}

TEST(Irp, ThreadRequestReportsItsStatusSignalsAndIsFreed)
{
    platform::UseVirtualTime();
    Stack stack;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    // A buffer-less request with no IoFreeIrp afterwards. Completion copies the IRP's status into
    // `status` and sets `done`.
    PIRP irp = IoBuildDeviceIoControlRequest(0x220003, stack.lower, nullptr, 0, nullptr, 0, TRUE, &done, &status);
    ASSERT_NE(irp, nullptr);
    EXPECT_EQ(IoCallDriver(stack.lower, irp), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&done), 1);
    EXPECT_EQ(status.Status, STATUS_SUCCESS);
    EXPECT_EQ(status.Information, 7u);
    // The pool leak check confirms the IRP was freed.
}

TEST(Irp, DeviceWithoutAHandlerRefusesTheRequest)
{
    platform::UseVirtualTime();
    Stack stack;
    PIRP irp = IoAllocateIrp(stack.lower->StackSize, FALSE);
    // The lower driver has no IRP_MJ_PNP entry, so the call fails with
    // STATUS_INVALID_DEVICE_REQUEST and no dispatch appears in the trace.
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_PNP;
    // Set to run on error only. It still runs here because the refusal is an error status, and it
    // records 0 because that status is not a cancel.
    IoSetCompletionRoutine(irp, &KeepIrp, &stack, FALSE, TRUE, FALSE);
    EXPECT_EQ(IoCallDriver(stack.lower, irp), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(stack.trace, "completion 0;");
    IoFreeIrp(irp);
}

} // namespace
