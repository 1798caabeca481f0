/*
 * Emulates the I/O manager's request packets: each IRP and its stack locations share one pool
 * block, IofCallDriver passes a request down one location at a time, IofCompleteRequest walks the
 * locations back up calling completion routines, and IoCancelIrp calls a driver's cancel routine
 * under one global cancel spin lock. CurrentLocation starts at StackCount + 1. Each IofCallDriver
 * lowers it and the current stack pointer together, and completion raises both together, so the
 * two always move in step. IRPs built by IoBuildDeviceIoControlRequest carry kThreadIrp, so their
 * completion writes the caller's status block, frees the IRP and sets the caller's event.
 */
#include "KernelFatal.h"
#include "kernel/BugCheck.h"
#include "kernel/Io.h"
#include "kernel/Pool.h"
#include "ntstatus.h"

#include <cstring>

using velmora::kernel::KernelFatal;

namespace {

constexpr ULONG kIrpTag = 0x20707249; // "Irp "
// Bug-check code IofCallDriver raises when a call would go below the first stack location.
constexpr ULONG NO_MORE_IRP_STACK_LOCATIONS = 0x35;
// Bug-check code IofCompleteRequest raises when an IRP's walk has already passed the top location.
constexpr ULONG MULTIPLE_IRP_COMPLETE_REQUESTS = 0x44;
// AllocationFlags: the IRP belongs to the caller's thread (IoBuildDeviceIoControlRequest);
// the I/O manager reports its result and frees it.
constexpr UCHAR kThreadIrp = 0x80;

// One lock for every IRP. IoCancelIrp holds it while it calls a cancel routine and leaves the
// release to that routine, which finds the old IRQL in CancelIrql.
KSPIN_LOCK g_cancelLock = 0;

PIO_STACK_LOCATION FirstLocation(PIRP irp)
{
    // The locations follow the IRP header in the same block, so irp + 1 is the first location.
    return reinterpret_cast<PIO_STACK_LOCATION>(irp + 1);
}

// Zeroes the header and every location, then parks both cursors one past the last location, so the
// first IofCallDriver moves them onto the last one. For stackSize 2, CurrentLocation becomes 3 and
// the pointer sits at index 2, just past the array.
void Initialize(PIRP irp, CCHAR stackSize, UCHAR allocationFlags)
{
    std::memset(irp, 0, sizeof(IRP) + static_cast<SIZE_T>(stackSize) * sizeof(IO_STACK_LOCATION));
    irp->Type = 6;
    irp->Size = static_cast<USHORT>(sizeof(IRP) + static_cast<SIZE_T>(stackSize) * sizeof(IO_STACK_LOCATION));
    irp->StackCount = stackSize;
    irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
    irp->AllocationFlags = allocationFlags;
    InitializeListHead(&irp->ThreadListEntry);
    irp->Tail.Overlay.CurrentStackLocation = FirstLocation(irp) + stackSize;
}

} // namespace

// Fewer than one location ends the process. A failed pool allocation returns null without
// initialising anything, and the BOOLEAN argument is ignored.
PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN)
{
    if (StackSize < 1)
        KernelFatal("IoAllocateIrp: %d stack locations", static_cast<int>(StackSize));
    const SIZE_T size = sizeof(IRP) + static_cast<SIZE_T>(StackSize) * sizeof(IO_STACK_LOCATION);
    auto* irp = static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPool, size, kIrpTag));
    if (irp != nullptr)
        Initialize(irp, StackSize, 0);
    return irp;
}

void IoFreeIrp(PIRP Irp)
{
    // A cancel routine still set at free time ends the process, because a later IoCancelIrp would
    // otherwise run it on released memory.
    if (__atomic_load_n(&Irp->CancelRoutine, __ATOMIC_ACQUIRE) != nullptr)
        KernelFatal("IoFreeIrp: the IRP %p still has a cancel routine", static_cast<void*>(Irp));
    ExFreePoolWithTag(Irp, kIrpTag);
}

void IoReuseIrp(PIRP Irp, NTSTATUS Iostatus)
{
    // StackCount and AllocationFlags are read before Initialize zeroes the block, so the reused
    // IRP keeps its size and its kThreadIrp bit. Cancel, PendingReturned and every location start
    // over from zero.
    Initialize(Irp, Irp->StackCount, Irp->AllocationFlags);
    Irp->IoStatus.Status = Iostatus;
}

NTSTATUS IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    // The decrement comes first. A one-location IRP arrives with CurrentLocation 2 and drops to 1,
    // which passes; sending it again would reach 0 and bug-check.
    if (--Irp->CurrentLocation <= 0)
        KeBugCheckEx(NO_MORE_IRP_STACK_LOCATIONS, reinterpret_cast<ULONG_PTR>(Irp), 0, 0, 0);
    // Moving the pointer makes the location the caller filled through IoGetNextIrpStackLocation
    // the current one that the dispatch routine reads.
    PIO_STACK_LOCATION location = --Irp->Tail.Overlay.CurrentStackLocation;
    location->DeviceObject = DeviceObject;
    // The major function code the caller stored in that location indexes the driver's dispatch
    // table directly.
    PDRIVER_DISPATCH dispatch = DeviceObject->DriverObject->MajorFunction[location->MajorFunction];
    if (dispatch == nullptr) {
        // What the I/O manager installs for every function a driver leaves out.
        Irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
        Irp->IoStatus.Information = 0;
        // Completion starts at the location just entered, so completion routines set by drivers
        // above still run.
        IoCompleteRequest(Irp, 0);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    return dispatch(DeviceObject, Irp);
}

// At each location it may call a completion routine, chosen by comparing the location's Control
// bits with the status and the Cancel flag. A routine that returns STATUS_MORE_PROCESSING_REQUIRED
// stops the walk and leaves the IRP with its driver. The priority boost argument is ignored.
void IofCompleteRequest(PIRP Irp, CCHAR)
{
    // A full walk leaves CurrentLocation at StackCount + 2, so a second completion of the same IRP
    // stops here. For example, with StackCount 2 and completion from location 1, the walk ends at
    // 4.
    if (Irp->CurrentLocation > Irp->StackCount + 1)
        KeBugCheckEx(MULTIPLE_IRP_COMPLETE_REQUESTS, reinterpret_cast<ULONG_PTR>(Irp), 0, 0, 0);
    if (Irp->IoStatus.Status == STATUS_PENDING)
        KernelFatal("IoCompleteRequest: the IRP %p is completed with STATUS_PENDING", static_cast<void*>(Irp));
    if (__atomic_load_n(&Irp->CancelRoutine, __ATOMIC_ACQUIRE) != nullptr)
        KernelFatal("IoCompleteRequest: the IRP %p still has a cancel routine", static_cast<void*>(Irp));

    // From the completing driver's location up: each location holds the
    // routine the driver above it set.
    PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(Irp);
    // Both cursors rise before the first test. The first pass therefore handles the completing
    // driver's own location while the current location is already the caller's, and the walk ends
    // after the top location, at StackCount + 1.
    for (++Irp->CurrentLocation, ++Irp->Tail.Overlay.CurrentStackLocation; Irp->CurrentLocation <= Irp->StackCount + 1;
         ++location, ++Irp->CurrentLocation, ++Irp->Tail.Overlay.CurrentStackLocation) {
        // PendingReturned is taken from the location being left, before it is zeroed, so the
        // routine sees whether the driver below it returned STATUS_PENDING.
        Irp->PendingReturned = (location->Control & SL_PENDING_RETURNED) != 0;
        const NTSTATUS status = Irp->IoStatus.Status;
        // Cancel is read again on every pass, since IoCancelIrp can set it on another thread
        // during the walk.
        const bool cancelled = __atomic_load_n(&Irp->Cancel, __ATOMIC_ACQUIRE) != FALSE;
        const bool invoke = (NT_SUCCESS(status) && (location->Control & SL_INVOKE_ON_SUCCESS) != 0) ||
                            (!NT_SUCCESS(status) && (location->Control & SL_INVOKE_ON_ERROR) != 0) ||
                            (cancelled && (location->Control & SL_INVOKE_ON_CANCEL) != 0);
        PIO_COMPLETION_ROUTINE routine = location->CompletionRoutine;
        PVOID context = location->Context;
        // Routine and context are saved first. The zeroed location can then be reused by a driver
        // that takes the IRP back.
        std::memset(location, 0, sizeof *location);
        if (invoke && routine != nullptr) {
            // The routine gets the device of the driver that set it, the one whose location is now
            // current. At the top there is no such driver, so it gets null.
            PDEVICE_OBJECT device = Irp->CurrentLocation == Irp->StackCount + 1
                                        ? nullptr
                                        : IoGetCurrentIrpStackLocation(Irp)->DeviceObject;
            if (routine(device, Irp, context) == STATUS_MORE_PROCESSING_REQUIRED)
                return; // the routine's driver owns the IRP again
        } else if (Irp->PendingReturned && Irp->CurrentLocation <= Irp->StackCount) {
            // Without a routine to do it, the pending mark moves up into the next driver's
            // location, but only while one exists (CurrentLocation <= StackCount).
            IoMarkIrpPending(Irp);
        }
    }

    // Only thread IRPs are freed here; any other IRP stays with whoever allocated it.
    if ((Irp->AllocationFlags & kThreadIrp) != 0) {
        if (Irp->UserIosb != nullptr)
            *Irp->UserIosb = Irp->IoStatus;
        // The event pointer is read before IoFreeIrp releases the block. The waiter is woken last,
        // after its status block is written and the IRP is gone.
        PKEVENT event = Irp->UserEvent;
        IoFreeIrp(Irp);
        if (event != nullptr)
            KeSetEvent(event, IO_NO_INCREMENT, FALSE);
    }
}

// The device object is ignored. This sets the completion routine in the next location and always
// returns success.
NTSTATUS IoSetCompletionRoutineEx(PDEVICE_OBJECT, PIRP Irp, PIO_COMPLETION_ROUTINE CompletionRoutine, PVOID Context,
                                  BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError, BOOLEAN InvokeOnCancel)
{
    IoSetCompletionRoutine(Irp, CompletionRoutine, Context, InvokeOnSuccess, InvokeOnError, InvokeOnCancel);
    return STATUS_SUCCESS;
}

PDRIVER_CANCEL IoSetCancelRoutine(PIRP Irp, PDRIVER_CANCEL CancelRoutine)
{
    // The exchange returns the previous routine, so when IoCancelIrp races a driver clearing the
    // routine, only one of them gets it back non-null.
    return __atomic_exchange_n(&Irp->CancelRoutine, CancelRoutine, __ATOMIC_ACQ_REL);
}

void IoAcquireCancelSpinLock(PKIRQL Irql)
{
    KeAcquireSpinLock(&g_cancelLock, Irql);
}

void IoReleaseCancelSpinLock(KIRQL Irql)
{
    KeReleaseSpinLock(&g_cancelLock, Irql);
}

// Sets Cancel under the cancel spin lock, then takes the routine out. With no routine it releases
// the lock and returns FALSE. With one, it calls the routine with the lock still held and returns
// TRUE.
BOOLEAN IoCancelIrp(PIRP Irp)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // A driver completing the IRP reads the flag without the cancel spin lock.
    __atomic_store_n(&Irp->Cancel, TRUE, __ATOMIC_RELEASE);
    PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
    if (routine == nullptr) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // CurrentLocation above StackCount means no driver holds the IRP: it was never sent, or its
    // completion already passed the top.
    if (Irp->CurrentLocation > Irp->StackCount)
        KernelFatal("IoCancelIrp: the IRP %p has a cancel routine but no driver holds it", static_cast<void*>(Irp));
    Irp->CancelIrql = irql;
    // The routine receives the device of the driver whose location is current, the one that set
    // the cancel routine.
    routine(IoGetCurrentIrpStackLocation(Irp)->DeviceObject, Irp);
    return TRUE;
}

// Allowed only at PASSIVE_LEVEL. It returns null when the pool is exhausted. The parameters go
// into the next location, so IofCallDriver on DeviceObject makes that location current for the
// target driver.
PIRP IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject, PVOID InputBuffer,
                                   ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength,
                                   BOOLEAN InternalDeviceIoControl, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        KernelFatal("IoBuildDeviceIoControlRequest called above PASSIVE_LEVEL");
    PIRP irp = IoAllocateIrp(DeviceObject->StackSize, FALSE);
    if (irp == nullptr)
        return nullptr;
    // With this flag, IofCompleteRequest copies IoStatus to IoStatusBlock, frees the IRP and sets
    // Event.
    irp->AllocationFlags |= kThreadIrp;
    irp->RequestorMode = KernelMode;
    irp->UserEvent = Event;
    irp->UserIosb = IoStatusBlock;
    // Kernel callers' buffers are passed as they are: internal requests carry
    // pointers in Type3InputBuffer, the others the input in the system buffer.
    irp->AssociatedIrp.SystemBuffer = InputBuffer;
    irp->UserBuffer = OutputBuffer;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    // The flag chooses the major function code, and so which dispatch entry IofCallDriver calls.
    next->MajorFunction = InternalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IoControlCode;
    next->Parameters.DeviceIoControl.InputBufferLength = InputBufferLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = OutputBufferLength;
    next->Parameters.DeviceIoControl.Type3InputBuffer = InputBuffer;
    return irp;
}
