#include "kernel/SpinLock.h"

#include "KernelFatal.h"

#include <atomic>
#include <ctime>
#include <sched.h>

using velmora::kernel::KernelFatal;

namespace {

// A held lock stores its owner's token: the address of a thread-local byte,
// unique among live threads and never 0 (the free value).
thread_local char t_ownerTag;

// How long a spinner sleeps now and then to let a preempted holder run.
constexpr timespec kHolderTurn{0, 20'000};

ULONG_PTR OwnerToken()
{
    return reinterpret_cast<ULONG_PTR>(&t_ownerTag);
}

std::atomic_ref<KSPIN_LOCK> LockWord(PKSPIN_LOCK lock)
{
    return std::atomic_ref<KSPIN_LOCK>(*lock);
}

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void Take(PKSPIN_LOCK lock, const char* caller)
{
    const ULONG_PTR self = OwnerToken();
    auto word = LockWord(lock);
    KSPIN_LOCK expected = 0;
    if (word.compare_exchange_strong(expected, self, std::memory_order_acquire))
        return;
    if (expected == self)
        KernelFatal("%s: spin lock %p is already held by this thread (it would spin forever)", caller,
                    static_cast<void*>(lock));
    for (unsigned spins = 0;; ++spins) {
        while (word.load(std::memory_order_relaxed) != 0) {
            // Test machines run more threads than processors: give the holder
            // a chance to run instead of burning its time slice. A yield does
            // not let a holder of lower priority run on this processor, and
            // the holder may be a normal thread preempted by a real-time one
            // (on Windows taking the lock raises IRQL, so its holder is never
            // preempted): now and then the spinner sleeps instead.
            if (++spins % 1024 == 0)
                ::nanosleep(&kHolderTurn, nullptr);
            else if (spins % 64 == 0)
                ::sched_yield();
            else
                CpuRelax();
        }
        expected = 0;
        if (word.compare_exchange_weak(expected, self, std::memory_order_acquire))
            return;
    }
}

void Give(PKSPIN_LOCK lock, const char* caller)
{
    auto word = LockWord(lock);
    const KSPIN_LOCK owner = word.load(std::memory_order_relaxed);
    if (owner != OwnerToken())
        KernelFatal("%s: spin lock %p is not held by this thread (%s)", caller, static_cast<void*>(lock),
                    owner == 0 ? "it is free" : "another thread holds it");
    word.store(0, std::memory_order_release);
}

void RequireDispatchLevel(const char* caller)
{
    const KIRQL irql = KeGetCurrentIrql();
    if (irql < DISPATCH_LEVEL)
        KernelFatal("%s called at IRQL %u, below DISPATCH_LEVEL", caller, static_cast<unsigned>(irql));
}

} // namespace

void KeInitializeSpinLock(PKSPIN_LOCK SpinLock)
{
    *SpinLock = 0;
}

void KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql)
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    Take(SpinLock, "KeAcquireSpinLock");
    *OldIrql = old;
}

void KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql)
{
    Give(SpinLock, "KeReleaseSpinLock");
    KeLowerIrql(NewIrql);
}

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock)
{
    RequireDispatchLevel("KeAcquireSpinLockAtDpcLevel");
    Take(SpinLock, "KeAcquireSpinLockAtDpcLevel");
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock)
{
    RequireDispatchLevel("KeReleaseSpinLockFromDpcLevel");
    Give(SpinLock, "KeReleaseSpinLockFromDpcLevel");
}

void KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle)
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    Take(SpinLock, "KeAcquireInStackQueuedSpinLock");
    LockHandle->LockQueue.Next = nullptr;
    LockHandle->LockQueue.Lock = SpinLock;
    LockHandle->OldIrql = old;
}

void KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE LockHandle)
{
    PKSPIN_LOCK lock = LockHandle->LockQueue.Lock;
    if (lock == nullptr)
        KernelFatal("KeReleaseInStackQueuedSpinLock: the lock handle %p holds no lock", static_cast<void*>(LockHandle));
    Give(lock, "KeReleaseInStackQueuedSpinLock");
    LockHandle->LockQueue.Lock = nullptr;
    KeLowerIrql(LockHandle->OldIrql);
}

void KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle)
{
    RequireDispatchLevel("KeAcquireInStackQueuedSpinLockAtDpcLevel");
    Take(SpinLock, "KeAcquireInStackQueuedSpinLockAtDpcLevel");
    LockHandle->LockQueue.Next = nullptr;
    LockHandle->LockQueue.Lock = SpinLock;
    LockHandle->OldIrql = DISPATCH_LEVEL;
}

void KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE LockHandle)
{
    RequireDispatchLevel("KeReleaseInStackQueuedSpinLockFromDpcLevel");
    PKSPIN_LOCK lock = LockHandle->LockQueue.Lock;
    if (lock == nullptr)
        KernelFatal("KeReleaseInStackQueuedSpinLockFromDpcLevel: the lock handle %p holds no lock",
                    static_cast<void*>(LockHandle));
    Give(lock, "KeReleaseInStackQueuedSpinLockFromDpcLevel");
    LockHandle->LockQueue.Lock = nullptr;
}
