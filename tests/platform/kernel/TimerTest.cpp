/*
 * Checks kernel timers, DPCs and the performance counter on virtual time. The fixture's DPC
 * appends the interrupt time and IRQL of each run to a DpcLog, so expectations compare exact 100
 * ns timestamps; they assume interrupt time starts at 0 when SetUp calls UseVirtualTime. Time
 * passes, and queued DPCs run, only inside platform::RunFor and platform::RunUntilIdle.
 */
#include "KernelTestControl.h"
#include "PlatformControl.h"
#include "support/KernelThreads.h"

#include <wdm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace platform = velmora::platform;

struct DpcLog {
    std::vector<ULONGLONG> times; // interrupt time (100 ns) of each run
    std::vector<KIRQL> levels;

    static void Routine(PKDPC, PVOID context, PVOID, PVOID)
    {
        auto* log = static_cast<DpcLog*>(context);
        log->times.push_back(KeQueryInterruptTime());
        log->levels.push_back(KeGetCurrentIrql());
    }
};

class TimerTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::UseVirtualTime();
        KeInitializeTimer(&timer);
        KeInitializeDpc(&dpc, &DpcLog::Routine, &log);
    }

    // A negative due time is relative, in 100 ns units.
    static LARGE_INTEGER Relative(LONGLONG units)
    {
        LARGE_INTEGER due;
        due.QuadPart = -units;
        return due;
    }

    KTIMER timer;
    KDPC dpc;
    DpcLog log;
};

TEST_F(TimerTest, PeriodicTimerFiresExactlyWhenDueWithoutDrift)
{
    // 750 * 10000 units is a first expiry at 750 ms, then every 750 ms; FALSE because the timer
    // was not queued before. 749 + 1 + 2250 ms reaches 3000 ms, giving runs at 750, 1500, 2250 and
    // 3000 ms, that is 7500000 to 30000000 units.
    EXPECT_FALSE(KeSetTimerEx(&timer, Relative(750 * 10000), 750, &dpc));
    platform::RunFor(749ms);
    EXPECT_TRUE(log.times.empty());
    platform::RunFor(1ms + 3 * 750ms);
    EXPECT_EQ(log.times, (std::vector<ULONGLONG>{7500000, 15000000, 22500000, 30000000}));
    EXPECT_EQ(log.levels, std::vector<KIRQL>(4, DISPATCH_LEVEL));
    // Cancelling dequeues the periodic timer, so the 2 s after it add no run.
    EXPECT_TRUE(KeCancelTimer(&timer));
    EXPECT_FALSE(KeCancelTimer(&timer)) << "a cancelled timer is not queued";
    platform::RunFor(2s);
    EXPECT_EQ(log.times.size(), 4u);
}

TEST_F(TimerTest, SettingAnArmedTimerReportsItAndMovesItsDueTime)
{
    EXPECT_FALSE(KeSetTimer(&timer, Relative(10000), &dpc));
    // Replaces the 1 ms due time with 5 ms and returns TRUE because the timer was still queued;
    // only the later time fires.
    EXPECT_TRUE(KeSetTimer(&timer, Relative(50000), &dpc));
    platform::RunFor(10ms);
    EXPECT_EQ(log.times, std::vector<ULONGLONG>{50000}) << "one expiry, at the later time";
    EXPECT_TRUE(KeReadStateTimer(&timer));
    EXPECT_FALSE(KeCancelTimer(&timer)) << "a one-shot timer leaves the queue when it expires";
}

TEST_F(TimerTest, AbsoluteDueTimeIsASystemTime)
{
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    LARGE_INTEGER due;
    // A positive due time is an absolute system time; the run at interrupt time 30000 shows both
    // clocks advance together.
    due.QuadPart = now.QuadPart + 30000; // 3 ms from now
    KeSetTimer(&timer, due, &dpc);
    platform::RunFor(5ms);
    EXPECT_EQ(log.times, std::vector<ULONGLONG>{30000});
}

TEST_F(TimerTest, ADpcQueuedTwiceRunsOnceAndCanBeTakenOffTheQueue)
{
    EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
    // The DPC is already queued, so the second insert returns FALSE and the routine runs once.
    EXPECT_FALSE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
    platform::RunUntilIdle();
    EXPECT_EQ(log.times.size(), 1u);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

    EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
    // Removing dequeues it before it can run; the second remove finds nothing queued.
    EXPECT_TRUE(KeRemoveQueueDpc(&dpc));
    EXPECT_FALSE(KeRemoveQueueDpc(&dpc));
    platform::RunUntilIdle();
    EXPECT_EQ(log.times.size(), 1u);
}

TEST_F(TimerTest, PerformanceCounterSplitsAtItsFrequency)
{
    // Sets frequency and start count; after 2 s the counter has advanced by two seconds of ticks.
    velmora::kernel::SetPerformanceCounter(3579545, 0x1'0000'0000ull);
    platform::RunFor(2s);
    LARGE_INTEGER frequency;
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    EXPECT_EQ(frequency.QuadPart, 3579545);
    EXPECT_EQ(counter.QuadPart, static_cast<LONGLONG>(0x1'0000'0000ull + 2 * 3579545));
}

TEST(TimerDeathTest, FreeingPoolThatHoldsAnArmedTimerIsCaught)
{
    platform::UseVirtualTime();
    auto* timer = static_cast<PKTIMER>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KTIMER), 0x74736554));
    KeInitializeTimer(timer);
    LARGE_INTEGER due;
    due.QuadPart = -10000;
    KeSetTimer(timer, due, nullptr);
    // Only the child dies; this process then cancels and frees, so the pool leak listener finds no
    // block left.
    EXPECT_DEATH(ExFreePool(timer), "armed timer");
    KeCancelTimer(timer);
    ExFreePool(timer);
}

} // namespace
