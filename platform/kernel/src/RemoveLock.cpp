#include "KernelFatal.h"
#include "kernel/Io.h"
#include "WinInterlocked.h"
#include "ntstatus.h"
#include "platform/FailureInjection.h"

#include <atomic>
#include <map>
#include <mutex>

using velmora::kernel::KernelFatal;

namespace {

// Acquisitions per tag of each remove lock, so that a release under a tag
// nobody acquired with shows at once, as the checked kernel reports it.
struct TagTable {
    std::mutex lock;
    std::map<const void*, std::map<PVOID, LONG>> locks;
};

TagTable& Tags()
{
    static auto* table = new TagTable;
    return *table;
}

void CountTag(PIO_REMOVE_LOCK lock, PVOID tag, LONG delta, const char* caller)
{
    auto& tags = Tags();
    std::lock_guard guard(tags.lock);
    auto& perTag = tags.locks[lock];
    LONG& count = perTag[tag];
    if (count + delta < 0)
        KernelFatal("%s: the remove lock %p is released under tag %p more often than it was acquired", caller,
                    static_cast<void*>(lock), tag);
    count += delta;
    if (count == 0)
        perTag.erase(tag);
}

// The removed flag is read by acquirers on any processor while the removal sets it.
std::atomic_ref<BOOLEAN> RemovedFlag(PIO_REMOVE_LOCK lock)
{
    return std::atomic_ref<BOOLEAN>(lock->Common.Removed);
}

void Release(PIO_REMOVE_LOCK lock, const char* caller)
{
    const LONG count = InterlockedDecrement(&lock->Common.IoCount);
    if (count < 0)
        KernelFatal("%s: the remove lock %p is released more often than it was acquired", caller,
                    static_cast<void*>(lock));
    if (count == 0)
        KeSetEvent(&lock->Common.RemoveEvent, IO_NO_INCREMENT, FALSE);
}

} // namespace

void IoInitializeRemoveLockEx(PIO_REMOVE_LOCK Lock, ULONG AllocateTag, ULONG MaxLockedMinutes, ULONG HighWatermark,
                              ULONG)
{
    RemovedFlag(Lock).store(FALSE);
    Lock->Common.IoCount = 1;
    KeInitializeEvent(&Lock->Common.RemoveEvent, SynchronizationEvent, FALSE);
    Lock->Dbg.Signature = 0x4C6D6552; // "ReML"
    Lock->Dbg.HighWatermark = HighWatermark;
    Lock->Dbg.MaxLockedTicks = static_cast<LONGLONG>(MaxLockedMinutes) * 60 * 10000000;
    Lock->Dbg.AllocateTag = static_cast<LONG>(AllocateTag);
    auto& tags = Tags();
    std::lock_guard guard(tags.lock);
    tags.locks.erase(Lock);
}

NTSTATUS IoAcquireRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, PCSTR, ULONG, ULONG)
{
    // An injected refusal is the one a removal in progress gives.
    if (velmora::platform::ShouldFail("IoAcquireRemoveLock"))
        return STATUS_DELETE_PENDING;
    const LONG count = InterlockedIncrement(&RemoveLock->Common.IoCount);
    if (RemovedFlag(RemoveLock).load(std::memory_order_acquire)) {
        Release(RemoveLock, "IoAcquireRemoveLock");
        return STATUS_DELETE_PENDING;
    }
    // The count includes the bias of one that the removal takes away.
    if (RemoveLock->Dbg.HighWatermark != 0 && static_cast<ULONG>(count - 1) > RemoveLock->Dbg.HighWatermark)
        KernelFatal("IoAcquireRemoveLock: the remove lock %p has %d acquisitions, above its high-water mark of %u",
                    static_cast<void*>(RemoveLock), static_cast<int>(count - 1),
                    static_cast<unsigned>(RemoveLock->Dbg.HighWatermark));
    CountTag(RemoveLock, Tag, 1, "IoAcquireRemoveLock");
    return STATUS_SUCCESS;
}

void IoReleaseRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG)
{
    CountTag(RemoveLock, Tag, -1, "IoReleaseRemoveLock");
    Release(RemoveLock, "IoReleaseRemoveLock");
}

void IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG)
{
    const KIRQL irql = KeGetCurrentIrql();
    if (irql != PASSIVE_LEVEL)
        KernelFatal("IoReleaseRemoveLockAndWait called at IRQL %u; it waits", static_cast<unsigned>(irql));
    RemovedFlag(RemoveLock).store(TRUE, std::memory_order_release);
    // The bias first: the caller's own acquisition keeps the count above zero.
    if (InterlockedDecrement(&RemoveLock->Common.IoCount) <= 0)
        KernelFatal("IoReleaseRemoveLockAndWait: the caller of remove lock %p holds no acquisition",
                    static_cast<void*>(RemoveLock));
    IoReleaseRemoveLockEx(RemoveLock, Tag, sizeof(IO_REMOVE_LOCK));
    KeWaitForSingleObject(&RemoveLock->Common.RemoveEvent, Executive, KernelMode, FALSE, nullptr);
}
