/*
 * Checks the emulated kernel's events, mutexes and delays on virtual time, with the test thread
 * driving the clock through platform::RunFor and platform::RunUntilIdle while helper kernel
 * threads block. Each test calls platform::UseVirtualTime first, so intervals pass only when the
 * test advances them and the expected times are exact. The death test checks that the emulation
 * ends the process on blocking at DISPATCH_LEVEL, on releasing an unowned mutex and on using
 * memory that holds no kernel object.
 */
#include "PlatformControl.h"
#include "support/KernelThreads.h"

#include <wdm.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
namespace platform = velmora::platform;

// Builds a relative kernel interval: a negative value means "from now", in 100 ns units, so 15 ms
// becomes -150000.
LARGE_INTEGER Milliseconds(LONGLONG ms)
{
    LARGE_INTEGER interval;
    interval.QuadPart = -ms * 10000;
    return interval;
}

TEST(KernelEvent, NotificationStaysSetAndSynchronizationReleasesOneWaiter)
{
    platform::UseVirtualTime();
    KEVENT notification;
    KEVENT synchronization;
    KeInitializeEvent(&notification, NotificationEvent, FALSE);
    KeInitializeEvent(&synchronization, SynchronizationEvent, FALSE);
    // KeSetEvent returns the state before the call, so the first set of an unsignalled event
    // reports 0 and the repeat reports 1.
    EXPECT_EQ(KeSetEvent(&notification, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_EQ(KeSetEvent(&notification, IO_NO_INCREMENT, FALSE), 1) << "returns the previous state";
    LARGE_INTEGER zero{};
    // A notification event stays signalled through a satisfied wait; the zero time-out makes the
    // wait a test that never blocks.
    EXPECT_EQ(KeWaitForSingleObject(&notification, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&notification), 1);

    KeSetEvent(&synchronization, IO_NO_INCREMENT, FALSE);
    EXPECT_EQ(KeWaitForSingleObject(&synchronization, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
    // A synchronization event clears when a wait is satisfied, so this second wait finds it
    // unsignalled and times out.
    EXPECT_EQ(KeWaitForSingleObject(&synchronization, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
}

TEST(KernelEvent, TimedWaitEndsAfterItsIntervalOfVirtualTime)
{
    platform::UseVirtualTime();
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    NTSTATUS status = STATUS_PENDING;
    // status starts as STATUS_PENDING so the test can tell that the waiter has not returned yet.
    auto thread = velmora::test::StartKernelThread([&] {
        LARGE_INTEGER timeout = Milliseconds(15);
        status = KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
    });
    // At 14 of the 15 ms the wait is still running; the last millisecond expires it and lets the
    // thread finish.
    platform::RunFor(14ms);
    EXPECT_EQ(status, STATUS_PENDING);
    platform::RunFor(1ms);
    EXPECT_EQ(status, STATUS_TIMEOUT);
    EXPECT_TRUE(thread->IsFinished());
}

TEST(KernelMutex, OwnerReentersOthersWaitUntilTheLastRelease)
{
    platform::UseVirtualTime();
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    // The owner acquires twice; the mutex counts recursive acquisitions, so two releases are
    // needed.
    KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
    KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
    bool entered = false;
    auto other = velmora::test::StartKernelThread([&] {
        KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
        entered = true;
        KeReleaseMutex(&mutex, FALSE);
    });
    platform::RunUntilIdle();
    // This release brings the count from 2 to 1, so the other thread stays blocked.
    KeReleaseMutex(&mutex, FALSE);
    platform::RunUntilIdle();
    EXPECT_FALSE(entered) << "the owner still holds one acquisition";
    KeReleaseMutex(&mutex, FALSE);
    platform::RunUntilIdle();
    EXPECT_TRUE(entered);
    EXPECT_TRUE(other->IsFinished());
}

TEST(KernelDelay, SleepsInVirtualTime)
{
    platform::UseVirtualTime();
    const ULONGLONG before = KeQueryInterruptTime();
    LARGE_INTEGER interval = Milliseconds(3);
    KeDelayExecutionThread(KernelMode, TRUE, &interval);
    // 3 ms is 30000 units of 100 ns, and virtual time moves only by the sleep.
    EXPECT_EQ(KeQueryInterruptTime() - before, 30000u);
}

TEST(KernelSyncDeathTest, BlockingAtDispatchLevelAndForeignReleasesEndTheProcess)
{
    platform::UseVirtualTime();
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    // Each body runs in a child process, so the raised IRQL never reaches this process; a null
    // time-out is an unbounded wait, refused at IRQL 2.
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        },
        "may block at IRQL 2");
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            LARGE_INTEGER interval = Milliseconds(1);
            KeDelayExecutionThread(KernelMode, FALSE, &interval);
        },
        "IRQL 2");
    // This thread never acquired the mutex, so the release is by a non-owner.
    EXPECT_DEATH(KeReleaseMutex(&mutex, FALSE), "not owned");
    // Points one KEVENT past the start of the mutex, where no object was initialised.
    EXPECT_DEATH(KeSetEvent(reinterpret_cast<PKEVENT>(&mutex) + 1, 0, FALSE), "no initialised kernel object");

    // A zero time-out only tests, which is allowed at DISPATCH_LEVEL.
    KIRQL old;
    // Raised in this process, so it is lowered again before the test ends.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    LARGE_INTEGER zero{};
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
    KeLowerIrql(old);
}

} // namespace
