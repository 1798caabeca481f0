// The framework's mutex, events and threads on virtual time, where every
// interleaving is decided by the test.
#include "System/Event.h"
#include "System/Mutex.h"
#include "System/Thread.h"

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"
#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;

class SystemTest : public ::testing::Test {
protected:
    // Switches to virtual time before each case builds any thread or event.
    void SetUp() override { velmora::platform::UseVirtualTime(); }
};

// Runs a std::function as a thread entry.
DWORD WINAPI RunFunction(LPVOID parameter)
{
    (*static_cast<std::function<void()>*>(parameter))();
    return 0;
}

TEST_F(SystemTest, ThreadRunsOnlyAfterResumeAndReportsItsEnd)
{
    bool ran = false;
    HV::Event release(true);
    std::function<void()> body = [&] {
        ran = true;
        release.Wait(INFINITE);
    };
    HV::Thread thread(&RunFunction, &body);

    // Ten milliseconds of virtual time pass without the body running, so the constructor leaves
    // the thread suspended.
    velmora::platform::RunFor(10ms);
    EXPECT_FALSE(ran);
    // Resume reports 1 here and 0 further down, once the thread has ended.
    EXPECT_EQ(thread.Resume(), 1u);
    velmora::platform::RunUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(thread.IsFinished());
    // The body is now blocked on release, so a zero wait finds the thread still running.
    EXPECT_FALSE(thread.Wait(0));

    release.Set();
    EXPECT_TRUE(thread.Wait(INFINITE));
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_EQ(thread.Resume(), 0u);
}

TEST_F(SystemTest, PriorityAndBoostReachTheSystem)
{
    std::function<void()> body = [] {};
    HV::Thread thread(&RunFunction, &body);
    EXPECT_TRUE(thread.SetPriority(THREAD_PRIORITY_NORMAL));
    // 12345 is refused, and only the accepted call appears in PriorityCalls below.
    EXPECT_FALSE(thread.SetPriority(12345));
    EXPECT_TRUE(thread.SetPriorityBoost(false));
    EXPECT_TRUE(thread.SetPriorityBoost(true));

    const auto priorities = velmora::platform::PriorityCalls();
    ASSERT_EQ(priorities.size(), 1u);
    EXPECT_EQ(priorities[0].priority, THREAD_PRIORITY_NORMAL);
    const auto boosts = velmora::platform::PriorityBoostCalls();
    ASSERT_EQ(boosts.size(), 2u);
    EXPECT_TRUE(boosts[0].disabled);
    EXPECT_FALSE(boosts[1].disabled);

    // Resumed and joined so that the thread ends before the Thread object goes out of scope.
    thread.Resume();
    EXPECT_TRUE(thread.Wait(INFINITE));
}

TEST_F(SystemTest, ThreadThatCannotBeCreatedFailsEveryOperation)
{
    velmora::platform::InjectFailure("CreateThread");
    std::function<void()> body = [] {};
    HV::Thread thread(&RunFunction, &body);
    // Thread creation failed, so Resume returns 0xFFFFFFFF and every other call reports failure.
    EXPECT_EQ(thread.Resume(), 0xFFFFFFFFu);
    EXPECT_FALSE(thread.SetPriority(THREAD_PRIORITY_NORMAL));
    EXPECT_FALSE(thread.SetPriorityBoost(false));
    EXPECT_FALSE(thread.Wait(0));
    EXPECT_FALSE(thread.IsFinished());
}

TEST_F(SystemTest, DestroyingAThreadLeavesItRunning)
{
    HV::Event release(true);
    bool finished = false;
    std::function<void()> body = [&] {
        release.Wait(INFINITE);
        finished = true;
    };
    {
        HV::Thread thread(&RunFunction, &body);
        thread.Resume();
        velmora::platform::RunUntilIdle();
    }
    // The Thread object is gone, but its thread still waits on release, so one live thread remains
    // until release is set.
    EXPECT_EQ(velmora::platform::LiveThreadCount(), 1u);
    release.Set();
    velmora::platform::RunUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(velmora::platform::LiveThreadCount(), 0u);
}

TEST_F(SystemTest, AutoResetEventReleasesOneWaitPerSet)
{
    HV::Event event(true);
    // Two sets before any wait release only one wait, because an auto-reset event does not count
    // sets.
    event.Set();
    event.Set();
    EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);

    const auto start = velmora::platform::Now();
    // A 250 ms timeout moves the virtual clock forward by exactly 250 ms.
    EXPECT_EQ(event.Wait(250), WAIT_TIMEOUT);
    EXPECT_EQ(velmora::platform::Now() - start, 250ms);
}

TEST_F(SystemTest, ManualResetEventStaysSignalled)
{
    // false makes a manual-reset event, which lets every later wait pass once it is set.
    HV::Event event(false);
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
    event.Set();
    EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(event.Wait(INFINITE), WAIT_OBJECT_0);
}

TEST_F(SystemTest, SharedEventWakesAWaitingThread)
{
    HV::RCPtr<HV::LEvent> event(new HV::LEvent);
    // Sentinel showing that the thread's wait has not returned yet.
    DWORD result = 0xDEAD;
    std::function<void()> body = [&] { result = event->Wait(INFINITE); };
    HV::Thread thread(&RunFunction, &body);
    thread.Resume();
    velmora::platform::RunFor(5ms);
    EXPECT_EQ(result, 0xDEADu);

    EXPECT_TRUE(event->Set());
    EXPECT_TRUE(thread.Wait(INFINITE));
    EXPECT_EQ(result, WAIT_OBJECT_0);
    // ToString of an LEvent gives its class name.
    EXPECT_EQ(event->ToString(), HV::String(u"class HV::LEvent"));
}

TEST_F(SystemTest, MutexIsRecursiveAndFreeAfterTheLastLeave)
{
    HV::Mutex mutex;
    bool entered = false;
    std::function<void()> body = [&] {
        HV::MutexLock lock(mutex);
        entered = true;
    };
    // The test thread enters twice, so two Leave calls are needed before the other thread can take
    // the mutex.
    mutex.Enter();
    mutex.Enter();
    HV::Thread thread(&RunFunction, &body);
    thread.Resume();
    velmora::platform::RunUntilIdle();
    EXPECT_FALSE(entered);

    mutex.Leave();
    velmora::platform::RunUntilIdle();
    // One Leave out of two still holds the mutex.
    EXPECT_FALSE(entered);

    mutex.Leave();
    EXPECT_TRUE(thread.Wait(INFINITE));
    EXPECT_TRUE(entered);
}

} // namespace
