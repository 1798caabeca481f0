// A request as the I/O manager hands it to the streaming class, and the
// Win32 error a user-mode caller sees for a status.
#pragma once

#include "KernelFatal.h"

#include <wdm.h>
#include <ks.h>

namespace velmora::kernel::ks {

constexpr ULONG kKsTag = 0x2B73734B; // "Kss+"

struct Completion {
    KEVENT done;
};

inline NTSTATUS OnRequestDone(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(&static_cast<Completion*>(context)->done, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// A request as the I/O manager hands it to the class: one stack location,
// current, and the I/O manager's completion routine above it, so that the
// class can wait for a request a handler left pending.
class ClassRequest {
public:
    ClassRequest(UCHAR major, PFILE_OBJECT file) : irp_(IoAllocateIrp(1, FALSE))
    {
        if (irp_ == nullptr)
            return;
        completion_ = static_cast<Completion*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Completion), kKsTag));
        if (completion_ == nullptr) {
            IoFreeIrp(irp_);
            irp_ = nullptr;
            return;
        }
        KeInitializeEvent(&completion_->done, NotificationEvent, FALSE);
        IoSetCompletionRoutine(irp_, &OnRequestDone, completion_, TRUE, TRUE, TRUE);
        --irp_->CurrentLocation;
        PIO_STACK_LOCATION location = --irp_->Tail.Overlay.CurrentStackLocation;
        location->MajorFunction = major;
        location->FileObject = file;
        location->DeviceObject = file->DeviceObject;
        irp_->RequestorMode = UserMode;
        irp_->Tail.Overlay.OriginalFileObject = file;
        irp_->IoStatus.Status = STATUS_SUCCESS;
    }
    ~ClassRequest()
    {
        if (irp_ != nullptr)
            IoFreeIrp(irp_);
        if (completion_ != nullptr)
            ExFreePoolWithTag(completion_, kKsTag);
    }
    ClassRequest(const ClassRequest&) = delete;
    ClassRequest& operator=(const ClassRequest&) = delete;

    PIRP get() const { return irp_; }
    PIO_STACK_LOCATION Location() const { return IoGetCurrentIrpStackLocation(irp_); }

    // Completes the request with the status the dispatch returned, or, when
    // a handler left it pending, waits until the handler's side completes it.
    NTSTATUS Finish(NTSTATUS status)
    {
        if (status == STATUS_PENDING) {
            KeWaitForSingleObject(&completion_->done, Executive, KernelMode, FALSE, nullptr);
        } else {
            irp_->IoStatus.Status = status;
            IoCompleteRequest(irp_, IO_NO_INCREMENT);
        }
        return irp_->IoStatus.Status;
    }

private:
    PIRP irp_;
    Completion* completion_ = nullptr;
};

inline DWORD Win32Error(NTSTATUS status)
{
    struct Entry {
        NTSTATUS status;
        DWORD error;
    };
    static constexpr Entry kErrors[] = {
        {STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA},
        {STATUS_UNSUCCESSFUL, 31}, // ERROR_GEN_FAILURE
        {STATUS_NOT_IMPLEMENTED, ERROR_INVALID_FUNCTION},
        {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
        {STATUS_ACCESS_VIOLATION, ERROR_NOACCESS},
        {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
        {STATUS_OBJECT_TYPE_MISMATCH, ERROR_INVALID_HANDLE},
        {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {STATUS_INVALID_PARAMETER_1, ERROR_INVALID_PARAMETER},
        {STATUS_INVALID_PARAMETER_2, ERROR_INVALID_PARAMETER},
        {STATUS_NO_SUCH_DEVICE, 433},        // ERROR_DEV_NOT_EXIST
        {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
        {STATUS_INSUFFICIENT_RESOURCES, 1450}, // ERROR_NO_SYSTEM_RESOURCES
        {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
        {STATUS_DEVICE_NOT_CONNECTED, 1167}, // ERROR_DEVICE_NOT_CONNECTED
        {STATUS_DEVICE_NOT_READY, 21},       // ERROR_NOT_READY
        {STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
        {STATUS_CANCELLED, 995},             // ERROR_OPERATION_ABORTED
        {STATUS_INVALID_DEVICE_STATE, 22},   // ERROR_BAD_COMMAND
        {STATUS_NOT_FOUND, 1168},            // ERROR_NOT_FOUND
        {STATUS_NO_MATCH, 1169},             // ERROR_NO_MATCH
        {STATUS_PROPSET_NOT_FOUND, 1170},    // ERROR_SET_NOT_FOUND
        {STATUS_INVALID_BUFFER_SIZE, 1784},  // ERROR_INVALID_USER_BUFFER
        {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {STATUS_IO_TIMEOUT, 1460},           // ERROR_TIMEOUT
    };
    if (NT_SUCCESS(status))
        return ERROR_SUCCESS;
    for (const Entry& entry : kErrors)
        if (entry.status == status)
            return entry.error;
    return 317; // ERROR_MR_MID_NOT_FOUND: what Windows gives a status it has no error for
}


} // namespace velmora::kernel::ks
