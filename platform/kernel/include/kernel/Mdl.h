// Memory descriptor lists: how a driver reaches a user-mode buffer outside the
// request that brought it. The caller's process is this process, so mapping is
// the identity; probing checks the range (not null, no wrap-around, no kernel
// pool block, nothing a test marked inaccessible) and every lock is recorded
// until it is undone, so a buffer left locked shows in the test that leaked it.
#pragma once

#include "kernel/Io.h"
#include "kernel/Pool.h"

using CSHORT = SHORT;

constexpr CSHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
constexpr CSHORT MDL_PAGES_LOCKED = 0x0002;
constexpr CSHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;

struct MDL {
    MDL* Next;
    CSHORT Size;
    CSHORT MdlFlags;
    PVOID Process;
    PVOID MappedSystemVa;
    PVOID StartVa; // the page the buffer starts in
    ULONG ByteCount;
    ULONG ByteOffset; // of the buffer in its first page
};

enum LOCK_OPERATION { IoReadAccess, IoWriteAccess, IoModifyAccess };
enum MEMORY_CACHING_TYPE { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 };
enum MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };

// What MmProbeAndLockPages raises for a range the caller may not use
// (STATUS_ACCESS_VIOLATION); drivers catch it where Windows code has its
// structured exception handler.
struct KERNEL_RAISED_STATUS {
    NTSTATUS Status;
};
// Raises `Status` as a KERNEL_RAISED_STATUS.
NTKERNELAPI DECLSPEC_NORETURN void ExRaiseStatus(NTSTATUS Status);

// An MDL for the buffer, not yet locked; null for a length of 0 or above
// 2 GB, or when pool is exhausted. The Irp argument must be null here.
NTKERNELAPI PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota,
                               PIRP Irp);
// Frees an MDL; its pages must be unlocked.
NTKERNELAPI void IoFreeMdl(PMDL Mdl);
// Checks and locks the MDL's pages, raising STATUS_ACCESS_VIOLATION for a
// range user mode cannot hand over. PASSIVE_LEVEL for user-mode buffers
// (at most DISPATCH_LEVEL for kernel ones).
NTKERNELAPI void MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation);
// Unlocks the pages (and drops the system mapping).
NTKERNELAPI void MmUnlockPages(PMDL MemoryDescriptorList);
// The system address of locked pages (here the buffer's own address); null
// for pages that are not locked.
NTKERNELAPI PVOID MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                               MEMORY_CACHING_TYPE CacheType, PVOID RequestedAddress,
                                               ULONG BugCheckOnFailure, ULONG Priority);
// Undoes a mapping of MmMapLockedPagesSpecifyCache.
NTKERNELAPI void MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList);

inline PVOID MmGetMdlVirtualAddress(PMDL Mdl)
{
    // As an address, not pointer arithmetic: a caller's buffer can start in
    // the first page, whose StartVa is null.
    return reinterpret_cast<PVOID>(reinterpret_cast<ULONG_PTR>(Mdl->StartVa) + Mdl->ByteOffset);
}
inline ULONG MmGetMdlByteCount(PMDL Mdl)
{
    return Mdl->ByteCount;
}
inline PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG Priority)
{
    if ((Mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) != 0)
        return Mdl->MappedSystemVa;
    return MmMapLockedPagesSpecifyCache(Mdl, 0, MmCached, nullptr, FALSE, Priority);
}
