// Object references: what a driver takes from a handle a user-mode caller
// passed in. A user event handle and the kernel event behind it are one
// object, so KeSetEvent on the referenced event signals what user mode waits on.
#pragma once

#include "kernel/Sync.h"

struct OBJECT_TYPE;
using POBJECT_TYPE = OBJECT_TYPE*;

struct OBJECT_HANDLE_INFORMATION {
    ULONG HandleAttributes;
    ULONG GrantedAccess;
};
using POBJECT_HANDLE_INFORMATION = OBJECT_HANDLE_INFORMATION*;

constexpr ULONG EVENT_QUERY_STATE = 0x0001;
constexpr ULONG EVENT_MODIFY_STATE = 0x0002;

// The type of event objects, for ObReferenceObjectByHandle.
extern "C" VELMORA_KERNEL_API POBJECT_TYPE* ExEventObjectType;

// Takes a reference to the object behind the handle: STATUS_INVALID_HANDLE
// for a handle that is not open, STATUS_OBJECT_TYPE_MISMATCH for an object of
// another type. An event comes back as a PKEVENT. PASSIVE_LEVEL only.
NTKERNELAPI NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ULONG DesiredAccess, POBJECT_TYPE ObjectType,
                                              KPROCESSOR_MODE AccessMode, PVOID* Object,
                                              POBJECT_HANDLE_INFORMATION HandleInformation);
// Drops a reference ObReferenceObjectByHandle took.
NTKERNELAPI void ObDereferenceObject(PVOID Object);
#define ObfDereferenceObject ObDereferenceObject
