// Spin locks: plain data in the caller's memory, as in the kernel. Acquiring
// raises to DISPATCH_LEVEL; releasing restores the level saved at acquisition.
// Releasing a lock the caller does not hold, or acquiring one it already holds
// (a deadlock on a real processor), ends the process with a message.
#pragma once

#include "kernel/Irql.h"

using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK*;

struct KSPIN_LOCK_QUEUE {
    KSPIN_LOCK_QUEUE* Next;
    PKSPIN_LOCK Lock;
};

// The caller's stack record of one in-stack queued acquisition.
struct KLOCK_QUEUE_HANDLE {
    KSPIN_LOCK_QUEUE LockQueue;
    KIRQL OldIrql;
};
using PKLOCK_QUEUE_HANDLE = KLOCK_QUEUE_HANDLE*;

NTKERNELAPI void KeInitializeSpinLock(PKSPIN_LOCK SpinLock);

// Raises to DISPATCH_LEVEL, takes the lock and stores the previous IRQL.
NTKERNELAPI void KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql);
// Releases the lock and lowers to NewIrql (the level KeAcquireSpinLock saved).
NTKERNELAPI void KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql);

// For callers already at DISPATCH_LEVEL: the IRQL is left as it is.
NTKERNELAPI void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock);
NTKERNELAPI void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock);

// In-stack queued acquisition: the handle records the lock and the saved IRQL.
NTKERNELAPI void KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle);
NTKERNELAPI void KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE LockHandle);
NTKERNELAPI void KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle);
NTKERNELAPI void KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE LockHandle);
