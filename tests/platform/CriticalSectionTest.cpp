// Critical sections under virtual time.
#include "PlatformControl.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using velmora::platform::RunUntilIdle;
using velmora::test::JoinThread;
using velmora::test::StartThread;

namespace {

class CriticalSectionTest : public ::testing::Test {
protected:
    // Virtual time is switched on before the section exists, so every wait in a test runs under
    // it.
    void SetUp() override
    {
        velmora::platform::UseVirtualTime();
        InitializeCriticalSection(&section_);
    }
    void TearDown() override { DeleteCriticalSection(&section_); }

    CRITICAL_SECTION section_{};
};

TEST_F(CriticalSectionTest, TheOwnerReentersAndReleasesWithTheLastLeave)
{
    EnterCriticalSection(&section_);
    EnterCriticalSection(&section_);
    bool entered = false;
    HANDLE other = StartThread([&] {
        EnterCriticalSection(&section_);
        entered = true;
        LeaveCriticalSection(&section_);
    });
    // RunUntilIdle lets the other thread run until it blocks on the owned section.
    RunUntilIdle();
    EXPECT_FALSE(entered);
    LeaveCriticalSection(&section_);
    RunUntilIdle();
    // Two enters by the owner need two leaves before another thread gets in.
    EXPECT_FALSE(entered) << "one leave of two does not release it";
    LeaveCriticalSection(&section_);
    RunUntilIdle();
    EXPECT_TRUE(entered);
    // JoinThread answers true once the thread has finished.
    EXPECT_TRUE(JoinThread(other));
}

TEST_F(CriticalSectionTest, WaitingThreadsEnterInTheOrderTheyCame)
{
    EnterCriticalSection(&section_);
    std::string order;
    HANDLE threads[3];
    for (int i = 0; i < 3; ++i) {
        threads[i] = StartThread([&, i] {
            EnterCriticalSection(&section_);
            order += static_cast<char>('0' + i);
            LeaveCriticalSection(&section_);
        });
        // Running until idle after each start makes thread i block on the section before thread
        // i+1 exists, so they queue as 0, 1, 2.
        RunUntilIdle();
    }
    LeaveCriticalSection(&section_);
    for (HANDLE thread : threads)
        EXPECT_TRUE(JoinThread(thread));
    EXPECT_EQ(order, "012");
}

using CriticalSectionDeathTest = CriticalSectionTest;

TEST_F(CriticalSectionDeathTest, LeavingWithoutEnteringEnds)
{
    // The leave without an enter ends the process with this message.
    EXPECT_DEATH(LeaveCriticalSection(&section_), "leaves a critical section it has not entered");
}

} // namespace
