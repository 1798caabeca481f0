/*
 * Tests spin lock IRQL handling and ownership checks. Plain acquisition raises to DISPATCH_LEVEL
 * and release restores the saved level. The DPC-level forms leave the level alone. Nested in-stack
 * queued locks restore their levels in reverse order. Releasing a free lock or another thread's
 * lock, re-acquiring a held lock, and using DPC-level forms below DISPATCH_LEVEL each end the
 * process.
 */
#include <wdm.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(SpinLock, AcquireRaisesToDispatchAndReleaseRestores)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    // Tests start at PASSIVE_LEVEL, so that is the level saved.
    EXPECT_EQ(old, PASSIVE_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    // Free again: a second acquisition does not spin.
    KeAcquireSpinLock(&lock, &old);
    KeReleaseSpinLock(&lock, old);
}

TEST(SpinLock, AtDpcLevelFormsLeaveTheLevelAlone)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    // Only valid because the level was raised to DISPATCH_LEVEL just above.
    KeAcquireSpinLockAtDpcLevel(&lock);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeReleaseSpinLockFromDpcLevel(&lock);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeLowerIrql(old);
}

TEST(SpinLock, NestedInStackQueuedLocksRestoreLevelsInTurn)
{
    KSPIN_LOCK outer;
    KSPIN_LOCK inner;
    KeInitializeSpinLock(&outer);
    KeInitializeSpinLock(&inner);
    KLOCK_QUEUE_HANDLE outerHandle;
    KLOCK_QUEUE_HANDLE innerHandle;
    KeAcquireInStackQueuedSpinLock(&outer, &outerHandle);
    KeAcquireInStackQueuedSpinLock(&inner, &innerHandle);
    // The outer acquisition already raised to DISPATCH_LEVEL, so that is what the inner handle
    // saved.
    EXPECT_EQ(innerHandle.OldIrql, DISPATCH_LEVEL);
    KeReleaseInStackQueuedSpinLock(&innerHandle);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    // Releasing the outer handle restores the PASSIVE_LEVEL it saved.
    KeReleaseInStackQueuedSpinLock(&outerHandle);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    // The DPC-level queued form also needs DISPATCH_LEVEL and records no level to restore.
    KeAcquireInStackQueuedSpinLockAtDpcLevel(&outer, &outerHandle);
    KeReleaseInStackQueuedSpinLockFromDpcLevel(&outerHandle);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeLowerIrql(old);
}

TEST(SpinLockDeathTest, ReleasingAFreeLockEndsTheProcess)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    EXPECT_DEATH(KeReleaseSpinLock(&lock, PASSIVE_LEVEL),
                 "KeReleaseSpinLock: spin lock .* is not held by this thread \\(it is free\\)");
    // A zeroed handle names no lock at all.
    KLOCK_QUEUE_HANDLE handle{};
    EXPECT_DEATH(KeReleaseInStackQueuedSpinLock(&handle), "holds no lock");
}

TEST(SpinLockDeathTest, ReleasingAnotherThreadsLockEndsTheProcess)
{
    EXPECT_DEATH(
        {
            KSPIN_LOCK lock;
            KeInitializeSpinLock(&lock);
            std::thread([&lock] {
                // The thread exits without releasing, so the lock stays held by a thread other
                // than the one releasing below.
                KIRQL ignored;
                KeAcquireSpinLock(&lock, &ignored);
            }).join();
            KLOCK_QUEUE_HANDLE handle{};
            handle.LockQueue.Lock = &lock;
            KeReleaseInStackQueuedSpinLock(&handle);
        },
        "is not held by this thread \\(another thread holds it\\)");
}

TEST(SpinLockDeathTest, AcquiringAHeldLockAgainEndsTheProcess)
{
    // The second acquisition on the same thread is caught instead of spinning forever.
    EXPECT_DEATH(
        {
            KSPIN_LOCK lock;
            KeInitializeSpinLock(&lock);
            KLOCK_QUEUE_HANDLE first;
            KLOCK_QUEUE_HANDLE second;
            KeAcquireInStackQueuedSpinLock(&lock, &first);
            KeAcquireInStackQueuedSpinLock(&lock, &second);
        },
        "is already held by this thread");
}

TEST(SpinLockDeathTest, DpcLevelFormsBelowDispatchEndTheProcess)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    // The level is still PASSIVE_LEVEL, reported as IRQL 0.
    EXPECT_DEATH(KeAcquireSpinLockAtDpcLevel(&lock), "called at IRQL 0, below DISPATCH_LEVEL");
}

} // namespace
