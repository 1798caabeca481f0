// The deferred-call worker on virtual time: its worker runs only when the
// test lets the platform's threads run, so what is queued before it wakes is
// exact.
#include "DeferredCallQueue.h"

#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

// What the posted calls did, in order: the value and the thread.
struct Log {
    std::vector<ULONG_PTR> values;
    std::vector<DWORD> threads;
};

LONG Record(ULONG_PTR driver, ULONG_PTR value, ULONG_PTR third, ULONG_PTR fourth)
{
    auto* log = reinterpret_cast<Log*>(driver);
    log->values.push_back(value);
    log->threads.push_back(GetCurrentThreadId());
    EXPECT_EQ(third, 0u);
    EXPECT_EQ(fourth, 0u);
    return static_cast<LONG>(100 + value);
}

class DeferredCallQueueTest : public ::testing::Test {
protected:
    void SetUp() override { velmora::platform::UseVirtualTime(); }
    Log log;
};

TEST_F(DeferredCallQueueTest, PostsBeforeStartAndAfterStopDoNotRun)
{
    DeferredCallQueue queue;
    EXPECT_EQ(queue.Post(&Record, &log, 1), 22);
    ASSERT_TRUE(queue.Start());
    EXPECT_EQ(queue.Post(&Record, &log, 2), 0);
    queue.Stop();  // before the worker woke: the pending call is dropped
    EXPECT_EQ(queue.Post(&Record, &log, 3), 22);
    velmora::platform::RunUntilIdle();
    EXPECT_TRUE(log.values.empty());
}

TEST_F(DeferredCallQueueTest, CallsQueuedBeforeTheWorkerWakesRunLastPostedFirst)
{
    DeferredCallQueue queue;
    ASSERT_TRUE(queue.Start());
    for (ULONG_PTR value = 1; value <= 16; ++value)
        EXPECT_EQ(queue.Post(&Record, &log, value), 0);
    EXPECT_EQ(queue.Post(&Record, &log, 17), 117) << "no free entry: runs at once, with its own result";
    ASSERT_EQ(log.values, std::vector<ULONG_PTR>{17});
    EXPECT_EQ(log.threads[0], GetCurrentThreadId());

    velmora::platform::RunUntilIdle();
    std::vector<ULONG_PTR> expected{17};
    for (ULONG_PTR value = 16; value >= 1; --value)
        expected.push_back(value);
    EXPECT_EQ(log.values, expected);
    EXPECT_NE(log.threads.back(), GetCurrentThreadId());

    EXPECT_EQ(queue.Post(&Record, &log, 18), 0) << "the entries came back to the free list";
    velmora::platform::RunUntilIdle();
    EXPECT_EQ(log.values.back(), 18u);
}

HANDLE g_release = nullptr;

LONG Block(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
{
    WaitForSingleObject(g_release, INFINITE);
    return 0;
}

TEST_F(DeferredCallQueueTest, StopWaitsAtMostHalfASecondForARunningCall)
{
    g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        DeferredCallQueue queue;
        ASSERT_TRUE(queue.Start());
        queue.Post(&Record, &log, 1);
        queue.Post(&Block, nullptr, 0);     // posted last, runs first
        velmora::platform::RunUntilIdle();  // the worker is inside Block
        const auto before = velmora::platform::Now();
        queue.Stop();
        EXPECT_EQ(velmora::platform::Now() - before, std::chrono::milliseconds(500));
        EXPECT_EQ(queue.Post(&Record, &log, 2), 22);
    }
    // The queue is gone; the worker still holds what it uses until it ends.
    SetEvent(g_release);
    velmora::platform::RunUntilIdle();
    EXPECT_TRUE(log.values.empty()) << "the stop flag ends the worker before the next call";
    EXPECT_EQ(velmora::platform::LiveThreadCount(), 0u);
    CloseHandle(g_release);
}

TEST_F(DeferredCallQueueTest, AStartThatCannotMakeItsWorkerFails)
{
    for (const char* operation : {"CreateEvent", "CreateThread"}) {
        velmora::platform::InjectFailure(operation);
        DeferredCallQueue queue;
        EXPECT_FALSE(queue.Start()) << operation;
        EXPECT_EQ(queue.Post(&Record, &log, 1), 22) << operation;
    }
    EXPECT_TRUE(log.values.empty());
}

} // namespace
