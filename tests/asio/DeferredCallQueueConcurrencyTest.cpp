// Posting from threads that truly race the worker and the stop, on real time.
#include "DeferredCallQueue.h"

#include "PlatformControl.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

namespace {

using velmora::test::RunTogether;

// Counts every call of Count, whether the worker ran it or the poster ran it at once; it is atomic
// because several threads add to it together, and SetUp zeroes it for each test.
std::atomic<int> g_ran{0};

// Returns 0, so a post that runs at once on a full queue answers with the same 0 as a queued one.
LONG Count(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
{
    g_ran.fetch_add(1);
    return 0;
}

class DeferredCallQueueConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The worker has to run truly alongside the posters here, not only when the test lets the
        // platform's threads run.
        velmora::platform::UseRealTime();
        g_ran = 0;
    }
};

TEST_F(DeferredCallQueueConcurrencyTest, EveryPostRunsOnceQueuedOrAtOnce)
{
    DeferredCallQueue queue;
    ASSERT_TRUE(queue.Start());
    constexpr int kPosters = 4;
    constexpr int kPosts = 2000;
    std::atomic<int> refused{0};
    // Four posters of 2000 posts each, 8000 in all, every one of which must run exactly once.
    std::vector<std::function<void()>> posters(kPosters, [&] {
        for (int i = 0; i < kPosts; ++i)
            if (queue.Post(&Count, nullptr, 0) == DeferredCallQueue::kNotRunning)
                refused.fetch_add(1);
    });
    RunTogether(posters);
    // The worker drains what is queued.
    for (int spins = 0; g_ran.load() < kPosters * kPosts && spins < 5000; ++spins)
        Sleep(1);
    EXPECT_EQ(g_ran.load(), kPosters * kPosts);
    // Start came before any post and nothing stops the queue, so no post may be refused.
    EXPECT_EQ(refused.load(), 0);
}

TEST_F(DeferredCallQueueConcurrencyTest, AStopRacingThePostersLeavesThemNothingFreed)
{
    // The stop's delay, round % 3, is 0, 1 or 2 ms, so over 20 rounds it lands at different points
    // among the posts.
    for (int round = 0; round < 20; ++round) {
        DeferredCallQueue queue;
        ASSERT_TRUE(queue.Start());
        std::atomic<int> answered{0};
        std::vector<std::function<void()>> bodies(3, [&] {
            for (int i = 0; i < 300; ++i) {
                const LONG result = queue.Post(&Count, nullptr, 0);
                // A post before the stop answers 0, whether queued or run at once; a post after it
                // answers kNotRunning.
                EXPECT_TRUE(result == 0 || result == DeferredCallQueue::kNotRunning);
                answered.fetch_add(1);
            }
        });
        bodies.push_back([&] {
            Sleep(round % 3);
            queue.Stop();
        });
        RunTogether(bodies);
        // 3 bodies of 300 posts make 900: each post returned, and none hung on the stop.
        EXPECT_EQ(answered.load(), 900);
    }
}

} // namespace
