/*
 * Tests the driver's timer helpers against virtual time: PeriodicTimer, whose callbacks the tests
 * expect at passive level, and DpcTimer, whose callbacks they expect at dispatch level, plus the
 * tick conversion and sleep helpers. Each timer test starts the fixture's device and points the
 * timer at Calls::Record, which logs the interrupt time and IRQL of every callback. It then
 * advances the clock with platform::RunFor and reads the device's remove lock through Holders to
 * check what each timer still holds.
 */
#include "DeviceFixture.h"
#include "PeriodicTimer.h"
#include "PoolTags.h"

#include <chrono>
#include <vector>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

struct Calls {
    std::vector<ULONGLONG> times; // interrupt time (100 ns) of each callback
    std::vector<KIRQL> levels;

    static void Record(PVOID context)
    {
        auto* calls = static_cast<Calls*>(context);
        calls->times.push_back(KeQueryInterruptTime());
        calls->levels.push_back(KeGetCurrentIrql());
    }
};

// Acquisitions of the remove lock besides the bias it starts with.
LONG Holders(DeviceContext* context)
{
    // The lock's count starts at 1, so one timer holding one acquisition reads 1.
    return context->Link()->removeLock.Common.IoCount - 1;
}

using PeriodicTimerTest = DeviceTest;
using DpcTimerTest = DeviceTest;

TEST_F(PeriodicTimerTest, StartWithoutAPeriodFiresEveryConstructorPeriodAtPassiveLevel)
{
    AddAndStart();
    Calls calls;
    PeriodicTimer timer(context->Link(), 750, &Calls::Record, &calls);
    ASSERT_TRUE(NT_SUCCESS(timer.Start(0)));
    platform::RunFor(749ms);
    EXPECT_TRUE(calls.times.empty());
    // Time reaches 2250 ms with the constructor's 750 ms period, giving callbacks at 750, 1500 and
    // 2250 ms: 7500000, 15000000 and 22500000 units.
    platform::RunFor(1ms + 1500ms);
    EXPECT_EQ(calls.times, (std::vector<ULONGLONG>{7500000, 15000000, 22500000}));
    EXPECT_EQ(calls.levels, std::vector<KIRQL>(3, PASSIVE_LEVEL));
    timer.Stop();
    platform::RunFor(2s);
    EXPECT_EQ(calls.times.size(), 3u);
}

TEST_F(PeriodicTimerTest, RestartsHoldOneAcquisitionAndOneStopReleasesIt)
{
    AddAndStart();
    Calls calls;
    PeriodicTimer timer(context->Link(), 750, &Calls::Record, &calls);
    timer.Start(0);
    // Restarting while armed changes the period without a second acquisition, and the first
    // callback then lands at 100 ms, which is 1000000 units.
    timer.Start(100);
    EXPECT_EQ(Holders(context), 1);
    EXPECT_EQ(timer.PeriodMs(), 100u);
    platform::RunFor(100ms);
    EXPECT_EQ(calls.times, std::vector<ULONGLONG>{1000000}) << "re-armed with the new period";
    timer.Stop();
    // A second Stop releases nothing more, so the count drops to 0 and not below.
    timer.Stop();
    EXPECT_EQ(Holders(context), 0);
}

TEST_F(PeriodicTimerTest, CallbacksWaitForTheStartedStateAndSkipWhenNoWorkItemCanBeMade)
{
    AddAndStart();
    Calls calls;
    PeriodicTimer timer(context->Link(), 10, &Calls::Record, &calls);
    timer.Start(0);
    // After QueryStop three 10 ms periods pass with no callback, until CancelStop restores the
    // started state.
    host->QueryStop(device);
    platform::RunFor(30ms);
    EXPECT_TRUE(calls.times.empty());
    host->CancelStop(device);

    // With the driver's pool tag failing, the next period cannot allocate its work item, so no
    // callback runs for it.
    kernel::PoolFailTag(DRIVER_POOL_TAG, true);
    platform::RunFor(10ms);
    kernel::PoolFailTag(DRIVER_POOL_TAG, false);
    EXPECT_TRUE(calls.times.empty());
    EXPECT_EQ(Holders(context), 1) << "the skipped period released its acquisition";
    platform::RunFor(10ms);
    EXPECT_EQ(calls.times.size(), 1u);
}

TEST_F(PeriodicTimerTest, StartFailsOnceRemovalBegan)
{
    AddAndStart();
    Calls calls;
    PeriodicTimer timer(context->Link(), 750, &Calls::Record, &calls);
    // IoReleaseRemoveLockAndWait needs its caller to hold an acquisition. The thread releases this
    // one, marks the lock removed and, with no other holder, finishes.
    ASSERT_TRUE(NT_SUCCESS(IoAcquireRemoveLock(&context->Link()->removeLock, nullptr)));
    auto remover = StartKernelThread([&] { IoReleaseRemoveLockAndWait(&context->Link()->removeLock, nullptr); });
    platform::RunUntilIdle();
    EXPECT_EQ(timer.Start(0), STATUS_DELETE_PENDING);
    EXPECT_FALSE(timer.IsArmed());
    EXPECT_TRUE(remover->IsFinished());
    // The host's own removal finds the lock removed already.
    device->Started = FALSE;
}

TEST_F(DpcTimerTest, RelativeOneShotFiresOnceAtDispatchLevelAndKeepsItsAcquisition)
{
    AddAndStart();
    Calls calls;
    DpcTimer timer(context->Link(), &Calls::Record, &calls);
    // A negative interval with the relative flag means 2 ms from now, 20000 units, and Interval
    // reports its magnitude. Arm returns false because no timer was queued before.
    EXPECT_FALSE(timer.Arm(-20000, true, false));
    EXPECT_EQ(timer.ArmedAt(), 0u) << "armed at the counter's start";
    EXPECT_EQ(timer.Interval(), 20000u);
    platform::RunFor(10ms);
    EXPECT_EQ(calls.times, std::vector<ULONGLONG>{20000});
    EXPECT_EQ(calls.levels, std::vector<KIRQL>{DISPATCH_LEVEL});
    // The one-shot stays armed after firing and keeps its acquisition until Cancel.
    EXPECT_TRUE(timer.IsArmed());
    EXPECT_EQ(Holders(context), 1);
    EXPECT_FALSE(timer.Cancel()) << "the timer expired: nothing was queued";
    EXPECT_EQ(Holders(context), 0);
}

TEST_F(DpcTimerTest, PeriodicArmingRunsEveryIntervalAndReArmingReportsTheQueuedTimer)
{
    AddAndStart();
    Calls calls;
    DpcTimer timer(context->Link(), &Calls::Record, &calls);
    // A 1 ms period fires at 10000, 20000 and 30000 units within 3 ms.
    timer.Arm(10000, true, true);
    platform::RunFor(3ms);
    EXPECT_EQ(calls.times, (std::vector<ULONGLONG>{10000, 20000, 30000}));
    EXPECT_TRUE(timer.Arm(10000, true, true));
    EXPECT_EQ(Holders(context), 1);
    EXPECT_TRUE(timer.Cancel());
    EXPECT_FALSE(timer.Cancel());
}

TEST_F(DpcTimerTest, WithoutTheRelativeFlagTheIntervalIsASystemTime)
{
    AddAndStart();
    Calls calls;
    DpcTimer timer(context->Link(), &Calls::Record, &calls);
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    // An absolute time 5 ms ahead fires at 50000 units, since the virtual interrupt clock started
    // at zero.
    timer.Arm(now.QuadPart + 50000, false, false);
    platform::RunFor(10ms);
    EXPECT_EQ(calls.times, std::vector<ULONGLONG>{50000});
    timer.Cancel();
}

TEST(TimeHelpers, OneSecondOfTicksIsTenMillionUnitsAtAnyFrequency)
{
    const ULONGLONG frequencies[] = {1, 3579545, 10000000, 0xFFFFFFFFull, 2400000000ull};
    for (ULONGLONG frequency : frequencies) {
        EXPECT_EQ(TicksTo100ns(frequency, frequency), 10000000u) << frequency;
        EXPECT_EQ(TicksToNanoseconds(frequency, frequency), 1000000000u) << frequency;
        // 5000 seconds at 2.4 GHz is 1.2e13 ticks, and multiplied by 10000000 that would pass
        // 2^64, so this checks the result stays exact.
        EXPECT_EQ(TicksTo100ns(frequency, 5000 * frequency), 50000000000ull) << frequency;
    }
    // A counter above 2^32 whose low half carries a remainder into the result.
    EXPECT_EQ(TicksTo100ns(3, 0x1'0000'0001ull), (0x1'0000'0001ull * 10000000) / 3);
    EXPECT_EQ(TicksToNanoseconds(10000000, 0x7'0000'0003ull), 0x7'0000'0003ull * 100);
}

TEST(TimeHelpers, CurrentTimeAndSleepFollowVirtualTime)
{
    platform::UseVirtualTime();
    kernel::SetPerformanceCounter(3579545, 0);
    // The 25056 whole ticks convert back to 69997.7 units, truncated to 69997, just under 7 ms.
    SleepMilliseconds(7);
    // 7 ms is 25056.8 ticks; the counter holds whole ticks.
    EXPECT_EQ(CurrentTime100ns(), 69997u);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    SleepMilliseconds(7); // returns at once above passive level
    KeLowerIrql(old);
    EXPECT_EQ(CurrentTime100ns(), 69997u);
}

} // namespace
} // namespace velmora::test
