// Threads created, resumed, closed and ended from several threads at once,
// on real time.
#include "PlatformControl.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

using namespace std::chrono_literals;
using velmora::test::JoinThread;
using velmora::test::StartThread;

namespace {

// Every test here runs the platform on real time, so threads run by themselves rather than only
// when the test lets them.
class ThreadConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override { velmora::platform::UseRealTime(); }
};

TEST_F(ThreadConcurrencyTest, ThreadsMadeResumedAndClosedOnSeveralThreadsAllRunOnce)
{
    // With 4 creators making 40 threads each, all 160 threads must bump ran once, so ran should
    // end at 160.
    constexpr int kCreators = 4;
    constexpr int kEach = 40;
    std::atomic<int> ran{0};
    std::vector<HANDLE> creators;
    for (int c = 0; c < kCreators; ++c) {
        creators.push_back(StartThread([&] {
            std::vector<HANDLE> made;
            // Odd-numbered threads start suspended and are the only ones resumed below;
            // ResumeThread returns the suspend count before the call, which is 1 for a thread
            // suspended once.
            for (int i = 0; i < kEach; ++i)
                made.push_back(StartThread([&] { ++ran; }, i % 2 ? CREATE_SUSPENDED : 0));
            for (int i = 0; i < kEach; ++i) {
                if (i % 2) {
                    EXPECT_EQ(ResumeThread(made[i]), 1u);
                }
                // Every third thread (i = 0, 3, 6, ...) has its handle closed instead of joined,
                // so its end is seen only through the live thread count; i = 3 is both resumed and
                // closed.
                if (i % 3 == 0)
                    CloseHandle(made[i]); // the thread goes on without its handle
                else
                    EXPECT_TRUE(JoinThread(made[i], 10000));
            }
        }));
    }
    for (HANDLE creator : creators)
        EXPECT_TRUE(JoinThread(creator));
    // Threads whose handles were closed may still be running once the creators have joined, so the
    // test waits up to 10 s for none to be alive before counting runs.
    EXPECT_TRUE(velmora::platform::RunUntil([] { return velmora::platform::LiveThreadCount() == 0; }, 10s));
    EXPECT_EQ(ran, kCreators * kEach);
}

TEST_F(ThreadConcurrencyTest, AThreadsEndWakesEveryThreadWaitingForIt)
{
    HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE target = StartThread([&] { WaitForSingleObject(go, 10000); });
    std::atomic<int> woken{0};
    std::vector<HANDLE> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.push_back(StartThread([&] {
            if (WaitForSingleObject(target, 10000) == WAIT_OBJECT_0)
                ++woken;
        }));
    }
    SetEvent(go);
    for (HANDLE waiter : waiters)
        EXPECT_TRUE(JoinThread(waiter));
    EXPECT_TRUE(JoinThread(target));
    EXPECT_EQ(woken, 4);
    CloseHandle(go);
}

} // namespace
