// MDLs over the process's own memory: the system address of a locked user
// buffer is the buffer itself. What makes them worth emulating is the
// checking: a probe refuses what Windows would fault on, and every lock is
// recorded so that a buffer left locked, or freed while locked, is caught.
#include "KernelFatal.h"
#include "PoolTracker.h"
#include "UserMemoryControl.h"
#include "UserRanges.h"
#include <wdm.h>

#include <cstdint>
#include <map>
#include <mutex>

using velmora::kernel::KernelFatal;

namespace velmora::kernel {

namespace {

// Tag for MDL headers in the tracked pool; IoFreeMdl frees with the same tag, and live MDLs show
// up in per-tag pool counts under it.
constexpr ULONG kMdlTag = 0x206C644D; // "Mdl "

// Shared by every MDL routine and the test queries, all under one mutex. The locked and lockOrder
// maps share keys: MmProbeAndLockPages adds to both and MmUnlockPages erases from both.
struct MdlRecords {
    std::mutex lock;
    // Half-open [start, end) ranges keyed by start, so marking the same start twice keeps only the
    // later end.
    std::map<std::uintptr_t, std::uintptr_t> inaccessible; // start -> end
    std::map<const MDL*, LockedRange> locked;              // in locking order by number below
    // nextLock only grows, so these numbers let LockedRanges report locks oldest first even though
    // the locked map is ordered by pointer.
    std::map<const MDL*, unsigned long long> lockOrder;
    unsigned long long nextLock = 0;
    std::size_t liveMdls = 0;
};

MdlRecords& Records()
{
    // Created on first use and never deleted, so calls made during static destruction still find
    // it.
    static auto* records = new MdlRecords;
    return *records;
}

bool Overlaps(std::uintptr_t start, std::uintptr_t end, std::uintptr_t otherStart, std::uintptr_t otherEnd)
{
    // Half-open test: [0x1000, 0x2000) and [0x2000, 0x3000) do not overlap, because 0x2000 <
    // 0x2000 fails.
    return start < otherEnd && otherStart < end;
}

} // namespace

bool IsUserRange(const void* address, std::size_t length)
{
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    // Rejects null and any length that wraps past the top of the address space, such as start
    // 0xFFFFF000 with length 0x2000 on 32-bit.
    if (start == 0 || start + length < start)
        return false;
    const std::uintptr_t end = start + length;
    {
        auto& records = Records();
        std::lock_guard guard(records.lock);
        // An empty range is tested as its first byte, so a zero-length buffer inside a marked
        // range is still refused.
        for (const auto& [from, to] : records.inaccessible)
            if (Overlaps(start, end == start ? start + 1 : end, from, to))
                return false;
    }
    // A range touching any live pool block is kernel memory, not user memory. The pool lock is
    // taken only after the records lock has been released.
    auto& pool = Pool();
    std::lock_guard guard(pool.lock);
    for (const auto& [block, info] : pool.blocks) {
        const auto from = reinterpret_cast<std::uintptr_t>(block);
        if (Overlaps(start, end == start ? start + 1 : end, from, from + info.size))
            return false;
    }
    return true;
}

// Overlapping marks are not merged; only an identical start replaces an earlier mark.
void MarkInaccessible(const void* address, std::size_t length)
{
    auto& records = Records();
    std::lock_guard guard(records.lock);
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    records.inaccessible[start] = start + length;
}

void ClearInaccessibleRanges()
{
    auto& records = Records();
    std::lock_guard guard(records.lock);
    records.inaccessible.clear();
}

// Reorders by lockOrder so the result lists the live locks in the order they were taken.
std::vector<LockedRange> LockedRanges()
{
    auto& records = Records();
    std::lock_guard guard(records.lock);
    std::map<unsigned long long, LockedRange> ordered;
    for (const auto& [mdl, range] : records.locked)
        ordered.emplace(records.lockOrder[mdl], range);
    std::vector<LockedRange> ranges;
    for (const auto& [order, range] : ordered)
        ranges.push_back(range);
    return ranges;
}

std::size_t LiveMdlCount()
{
    auto& records = Records();
    std::lock_guard guard(records.lock);
    return records.liveMdls;
}

} // namespace velmora::kernel

namespace kernel = velmora::kernel;

void ExRaiseStatus(NTSTATUS Status)
{
    // The raise becomes a C++ exception carrying the status; MmProbeAndLockPages uses it to refuse
    // a bad user buffer.
    throw KERNEL_RAISED_STATUS{Status};
}

PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN, BOOLEAN, PIRP Irp)
{
    if (Irp != nullptr)
        KernelFatal("IoAllocateMdl: chaining an MDL to an IRP is not supported here");
    // A zero length or one above 2 GiB gets no MDL; for example, 0x80000001 returns nullptr.
    if (Length == 0 || Length > 0x80000000u)
        return nullptr;
    // The header comes from the tracked pool, so each MDL is a live block under kMdlTag until
    // IoFreeMdl.
    auto* mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MDL), kernel::kMdlTag));
    if (mdl == nullptr)
        return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(VirtualAddress);
    *mdl = MDL{};
    mdl->Size = static_cast<CSHORT>(sizeof(MDL));
    // Splits the address into a page base and an offset. With 4 KiB pages, 0x12345678 gives
    // StartVa 0x12345000 and ByteOffset 0x678, which MmGetMdlVirtualAddress adds back together.
    mdl->StartVa = reinterpret_cast<PVOID>(address & ~static_cast<std::uintptr_t>(PAGE_SIZE - 1));
    mdl->ByteOffset = static_cast<ULONG>(address & (PAGE_SIZE - 1));
    mdl->ByteCount = Length;
    auto& records = kernel::Records();
    std::lock_guard guard(records.lock);
    ++records.liveMdls;
    return mdl;
}

void IoFreeMdl(PMDL Mdl)
{
    // Freeing a locked MDL is fatal, so MmUnlockPages must come before IoFreeMdl.
    if ((Mdl->MdlFlags & MDL_PAGES_LOCKED) != 0)
        KernelFatal("IoFreeMdl: the MDL %p still has its pages locked", static_cast<void*>(Mdl));
    {
        auto& records = kernel::Records();
        std::lock_guard guard(records.lock);
        --records.liveMdls;
    }
    ExFreePoolWithTag(Mdl, kernel::kMdlTag);
}

void MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation)
{
    PMDL mdl = MemoryDescriptorList;
    // User buffers may be probed only at PASSIVE_LEVEL; kernel buffers may be probed up to
    // DISPATCH_LEVEL.
    if (AccessMode == UserMode && KeGetCurrentIrql() != PASSIVE_LEVEL)
        KernelFatal("MmProbeAndLockPages of a user buffer called above PASSIVE_LEVEL");
    if (KeGetCurrentIrql() > DISPATCH_LEVEL)
        KernelFatal("MmProbeAndLockPages called above DISPATCH_LEVEL");
    if ((mdl->MdlFlags & MDL_PAGES_LOCKED) != 0)
        KernelFatal("MmProbeAndLockPages: the MDL %p is locked already", static_cast<void*>(mdl));
    // Only user-mode probes are checked. A refused range raises before the flag is set, so the MDL
    // stays unlocked and unrecorded.
    if (AccessMode == UserMode && !kernel::IsUserRange(MmGetMdlVirtualAddress(mdl), mdl->ByteCount))
        ExRaiseStatus(STATUS_ACCESS_VIOLATION);
    mdl->MdlFlags |= MDL_PAGES_LOCKED;
    auto& records = kernel::Records();
    std::lock_guard guard(records.lock);
    // The range stays listed by LockedRanges until MmUnlockPages erases it.
    records.locked[mdl] = kernel::LockedRange{MmGetMdlVirtualAddress(mdl), mdl->ByteCount, Operation};
    records.lockOrder[mdl] = records.nextLock++;
}

void MmUnlockPages(PMDL MemoryDescriptorList)
{
    PMDL mdl = MemoryDescriptorList;
    if ((mdl->MdlFlags & MDL_PAGES_LOCKED) == 0)
        KernelFatal("MmUnlockPages: the MDL %p is not locked", static_cast<void*>(mdl));
    // Unlocking also drops any system mapping, so mapping again needs a fresh lock.
    mdl->MdlFlags &= static_cast<CSHORT>(~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA));
    mdl->MappedSystemVa = nullptr;
    auto& records = kernel::Records();
    std::lock_guard guard(records.lock);
    records.locked.erase(mdl);
    records.lockOrder.erase(mdl);
}

PVOID MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, MEMORY_CACHING_TYPE, PVOID,
                                   ULONG, ULONG)
{
    PMDL mdl = MemoryDescriptorList;
    if (AccessMode != KernelMode)
        KernelFatal("MmMapLockedPagesSpecifyCache: only mappings into system space are supported here");
    if ((mdl->MdlFlags & MDL_PAGES_LOCKED) == 0)
        KernelFatal("MmMapLockedPagesSpecifyCache: the MDL %p is not locked", static_cast<void*>(mdl));
    // The system address is the buffer's own address, so nothing is copied; unmapping or unlocking
    // sets it back to null.
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
    mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    return mdl->MappedSystemVa;
}

void MmUnmapLockedPages(PVOID, PMDL MemoryDescriptorList)
{
    // Only the mapping is dropped; the pages stay locked and recorded.
    MemoryDescriptorList->MdlFlags &= static_cast<CSHORT>(~MDL_MAPPED_TO_SYSTEM_VA);
    MemoryDescriptorList->MappedSystemVa = nullptr;
}
