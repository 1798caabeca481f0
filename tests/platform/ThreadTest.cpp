// Threads under virtual time.
#include "PlatformControl.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

using namespace std::chrono_literals;
using velmora::test::JoinThread;
using velmora::test::StartThread;

namespace {

// Under virtual time, created threads run only when the test calls RunFor or RunUntilIdle, which
// makes the order of events in each test fixed.
class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override { velmora::platform::UseVirtualTime(); }
};

TEST_F(ThreadTest, ASuspendedThreadRunsOnlyAfterResume)
{
    bool ran = false;
    HANDLE thread = StartThread([&] { ran = true; }, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    // Moving virtual time on by 100 ms does not run a suspended thread, and it still counts as
    // alive.
    velmora::platform::RunFor(100ms);
    EXPECT_FALSE(ran);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    EXPECT_EQ(velmora::platform::LiveThreadCount(), 1u) << "a suspended thread is alive";

    // The first resume returns the old count of 1 and lets the thread start. A second resume finds
    // it already running and returns 0.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_FALSE(ran) << "resumed, it runs when the test lets the threads run";
    velmora::platform::RunUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_EQ(velmora::platform::LiveThreadCount(), 0u);
    CloseHandle(thread);
}

TEST_F(ThreadTest, TheHandleIsSignalledWhenTheEntryReturnsAndStaysSignalled)
{
    HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = StartThread([&] { WaitForSingleObject(go, INFINITE); });
    // The thread blocks on the auto-reset event. RunUntilIdle returns while it waits, so its
    // handle is not yet signalled.
    velmora::platform::RunUntilIdle();
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT) << "blocked, not finished";
    SetEvent(go);
    velmora::platform::RunUntilIdle();
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    // Unlike the auto-reset event, a finished thread's handle is not reset by a successful wait,
    // so the second zero-timeout wait succeeds too.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(go);
}

TEST_F(ThreadTest, ClosingTheHandleOfARunningThreadLeavesItRunning)
{
    HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    bool finished = false;
    HANDLE thread = StartThread([&] {
        WaitForSingleObject(go, INFINITE);
        finished = true;
    });
    velmora::platform::RunUntilIdle();
    // Closing the handle drops only the handle. The blocked thread still counts as alive until the
    // event lets it return.
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(velmora::platform::LiveThreadCount(), 1u);
    SetEvent(go);
    velmora::platform::RunUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(velmora::platform::LiveThreadCount(), 0u);
    CloseHandle(go);
}

TEST_F(ThreadTest, EachThreadHasItsOwnIdentifier)
{
    DWORD reported = 0;
    DWORD seen = 0;
    // The third argument receives the id reported at creation, which must match what the thread
    // sees from inside.
    HANDLE thread = StartThread([&] { seen = GetCurrentThreadId(); }, 0, &reported);
    EXPECT_TRUE(JoinThread(thread));
    EXPECT_EQ(seen, reported);
    EXPECT_NE(seen, GetCurrentThreadId());
    // The test expects thread ids to be multiples of four.
    EXPECT_EQ(seen % 4, 0u);
}

TEST_F(ThreadTest, PriorityAndBoostCallsAreRecorded)
{
    DWORD id = 0;
    // The thread's own request for normal priority runs only after the resume below, so it is
    // recorded after the calls the test makes first.
    HANDLE thread = StartThread([] { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL); },
                                CREATE_SUSPENDED, &id);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_TRUE(SetThreadPriorityBoost(thread, TRUE));
    // Value 7 is rejected with ERROR_INVALID_PARAMETER and is left out of the recorded calls, as
    // is the boost call on a null handle.
    EXPECT_FALSE(SetThreadPriority(thread, 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetThreadPriorityBoost(nullptr, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
    ResumeThread(thread);
    EXPECT_TRUE(JoinThread(thread));

    using velmora::platform::PriorityCall;
    // The recorded order is the creator's call on the suspended thread, then the main thread's own
    // call, then the thread's call after resume.
    const std::vector<PriorityCall> priorities{
        {id, THREAD_PRIORITY_TIME_CRITICAL}, {GetCurrentThreadId(), THREAD_PRIORITY_HIGHEST}, {id, THREAD_PRIORITY_NORMAL}};
    EXPECT_EQ(velmora::platform::PriorityCalls(), priorities);
    EXPECT_EQ(velmora::platform::PriorityBoostCalls(),
              (std::vector<velmora::platform::PriorityBoostCall>{{id, true}}));
}

TEST_F(ThreadTest, TheRuntimesThreadStartIsCreateThreadsWithItsOwnErrors)
{
    // The lambda captures nothing, so it converts to the function pointer _beginthreadex takes. It
    // therefore reports through a static instead.
    static unsigned seen = 0;
    const auto start = [](void* parameter) -> unsigned {
        seen = *static_cast<unsigned*>(parameter);
        return 0;
    };
    unsigned parameter = 42, id = 0;
    const auto thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, start, &parameter, CREATE_SUSPENDED, &id));
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    velmora::platform::RunUntilIdle();
    // Before the resume the start routine has not run, so seen stays at its initial 0.
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(ResumeThread(thread), 1u);
    velmora::platform::RunUntilIdle();
    EXPECT_EQ(seen, 42u);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    CloseHandle(thread);

    // errno is cleared first, so the check below sees only what this call sets.
    errno = 0;
    EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(errno, EINVAL);
    // The next CreateThread is made to fail. _beginthreadex reports that as 0 with errno EAGAIN,
    // while a null start routine gives EINVAL.
    velmora::platform::InjectFailure("CreateThread");
    EXPECT_EQ(_beginthreadex(nullptr, 0, start, &parameter, 0, nullptr), 0u);
    EXPECT_EQ(errno, EAGAIN);
}

TEST_F(ThreadTest, FailuresReportWindowsResults)
{
    // ResumeThread signals failure with 0xFFFFFFFF, the DWORD form of -1, and sets the last error.
    EXPECT_EQ(ResumeThread(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    velmora::platform::InjectFailure("CreateThread");
    bool ran = false;
    // After the injected failure no thread is created. The entry never runs, even after
    // RunUntilIdle, and nothing is left alive.
    EXPECT_EQ(StartThread([&] { ran = true; }), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    velmora::platform::RunUntilIdle();
    EXPECT_FALSE(ran);
    EXPECT_EQ(velmora::platform::LiveThreadCount(), 0u);
    EXPECT_TRUE(JoinThread(StartThread([&] { ran = true; }))) << "only the next creation fails";
    EXPECT_TRUE(ran);
}

} // namespace
