// The virtual-time scheduler: one thread at a time, time moved only by the
// driving thread, due items, and the deadlock dump.
#include "PlatformControl.h"
#include "platform/Dispatcher.h"
#include "platform/Thread.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using velmora::platform::Now;
using velmora::platform::RunFor;
using velmora::platform::RunUntilIdle;
using velmora::test::JoinThread;
using velmora::test::StartThread;

namespace {

class SchedulerTest : public ::testing::Test {
protected:
    // Each test chooses virtual time first, since any use of the clock before a choice ends the
    // process (see ClockDeathTest); the tests that read Elapsed() expect this choice to start the
    // clock at 0 ms.
    void SetUp() override { velmora::platform::UseVirtualTime(); }

    static std::chrono::milliseconds Elapsed()
    {
        // Whole milliseconds since the clock's epoch, so results compare exactly with literals
        // such as 3ms.
        return std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch());
    }
};

TEST_F(SchedulerTest, RunUntilIdleRunsEveryRunnableThreadButNeverMovesTime)
{
    int steps = 0;
    // Trace: ++steps makes 1, Sleep(0) yields but stays runnable, so ++steps makes 2; Sleep(1)
    // then blocks until 1 ms, which RunUntilIdle never reaches, so steps stays 2 until
    // RunFor(1ms).
    HANDLE thread = StartThread([&] {
        ++steps;
        Sleep(0);
        ++steps;
        Sleep(1);
        ++steps;
    });
    bool dueNowFired = false;
    // Due at the current instant, so RunUntilIdle fires it without moving time.
    velmora::platform::ScheduleAt(Now(), [&] { dueNowFired = true; });
    RunUntilIdle();
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(dueNowFired) << "what is due at this instant belongs to it";
    EXPECT_EQ(Elapsed(), 0ms);
    RunFor(1ms);
    EXPECT_EQ(steps, 3);
    EXPECT_TRUE(JoinThread(thread));
}

TEST_F(SchedulerTest, OnlyOneThreadRunsAtATime)
{
    // If two threads ever ran together, one would find `inside` nonzero on fetch_add; the spin
    // widens that window.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<HANDLE> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(StartThread([&] {
            for (int i = 0; i < 50; ++i) {
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                for (int spin = 0; spin < 2000; ++spin)
                    std::atomic_signal_fence(std::memory_order_seq_cst); // work the compiler keeps
                inside.fetch_sub(1);
                Sleep(0);
            }
        }));
    }
    // No RunUntilIdle here: the threads finish while the driving thread joins them.
    for (HANDLE thread : threads)
        EXPECT_TRUE(JoinThread(thread));
    EXPECT_FALSE(overlapped);
}

TEST_F(SchedulerTest, SleepZeroHandsTheTurnToTheNextRunnableThread)
{
    std::string trace;
    // Built in a factory so each thread captures its own letter by value and the shared trace by
    // reference.
    const auto writer = [&](char letter) {
        return [&trace, letter] {
            for (int i = 0; i < 3; ++i) {
                trace += letter;
                Sleep(0);
            }
        };
    };
    HANDLE a = StartThread(writer('A'));
    HANDLE b = StartThread(writer('B'));
    RunUntilIdle();
    // A starts first and writes A; each Sleep(0) puts the yielding thread behind the other
    // runnable one, so the letters alternate.
    EXPECT_EQ(trace, "ABABAB");
    JoinThread(a);
    JoinThread(b);
}

TEST_F(SchedulerTest, RunForWakesEachSleeperExactlyWhenItIsDue)
{
    std::vector<std::pair<int, std::chrono::milliseconds>> woken;
    std::vector<HANDLE> threads;
    // Sleepers of 3 and 7 ms are due within the first 10 ms; the two 7 ms ones wake at the same
    // instant, and the 12 ms one is not yet due.
    for (int sleep : {12, 3, 7, 7}) {
        threads.push_back(StartThread([&, sleep] {
            Sleep(static_cast<DWORD>(sleep));
            woken.emplace_back(sleep, Elapsed());
        }));
    }
    RunFor(10ms);
    EXPECT_EQ(woken, (std::vector<std::pair<int, std::chrono::milliseconds>>{{3, 3ms}, {7, 7ms}, {7, 7ms}}));
    // RunFor stops at exactly its end, not at the next due sleeper (12 ms); the following
    // RunFor(2ms) lands on it.
    EXPECT_EQ(Elapsed(), 10ms);
    RunFor(2ms);
    ASSERT_EQ(woken.size(), 4u);
    EXPECT_EQ(woken.back(), std::make_pair(12, 12ms));
    for (HANDLE thread : threads)
        EXPECT_TRUE(JoinThread(thread));
}

TEST_F(SchedulerTest, TimeNeverMovesBetweenAWakeUpAndTheRunItCauses)
{
    // Auto-reset (second argument FALSE): each SetEvent releases one wait, so the waiter's second
    // wait blocks until the next set.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::vector<std::chrono::milliseconds> wokenAt;
    HANDLE waiter = StartThread([&] {
        for (int i = 0; i < 2; ++i) {
            WaitForSingleObject(event, INFINITE);
            wokenAt.push_back(Elapsed());
        }
    });
    // Woken once by a thread that sleeps first, once by a due item; the
    // setter goes on sleeping, so time would move if the waiter waited for it.
    HANDLE setter = StartThread([&] {
        Sleep(10);
        SetEvent(event);
        Sleep(5);
    });
    velmora::platform::ScheduleAt(Now() + 20ms, [&] { SetEvent(event); });
    RunFor(100ms);
    // Had time moved on to the setter's Sleep(5) before the waiter ran, the first entry would read
    // 15ms, not 10ms.
    EXPECT_EQ(wokenAt, (std::vector<std::chrono::milliseconds>{10ms, 20ms}));
    JoinThread(waiter);
    JoinThread(setter);
    CloseHandle(event);
}

TEST_F(SchedulerTest, DueItemsFireInTimeOrderAndCanBeCancelled)
{
    using velmora::platform::ScheduleAt;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> fired;
    const auto record = [&](std::string name) { return [&, name] { fired.emplace_back(name, Elapsed()); }; };
    // 5a and 5b share a due time and fire in the order they were scheduled.
    ScheduleAt(Now() + 5ms, record("5a"));
    ScheduleAt(Now() + 3ms, record("3"));
    ScheduleAt(Now() + 5ms, record("5b"));
    const velmora::platform::DueId cancelled = ScheduleAt(Now() + 8ms, record("8"));
    ScheduleAt(Now() + 10ms, record("10"));
    EXPECT_TRUE(velmora::platform::CancelDue(cancelled));
    // The second cancel answers false because the item is already gone.
    EXPECT_FALSE(velmora::platform::CancelDue(cancelled));
    RunFor(10ms);
    EXPECT_EQ(fired, (std::vector<std::pair<std::string, std::chrono::milliseconds>>{
                         {"3", 3ms}, {"5a", 5ms}, {"5b", 5ms}, {"10", 10ms}}));
    EXPECT_EQ(velmora::platform::PendingDueCount(), 0u);
}

TEST_F(SchedulerTest, RunUntilStopsWhenTheConditionHoldsOrAtItsLimit)
{
    bool done = false;
    HANDLE thread = StartThread([&] {
        Sleep(30);
        done = true;
        Sleep(100);
    });
    // Returns true at 30 ms, the instant the thread sets done, without running on to the 1 s
    // limit.
    EXPECT_TRUE(velmora::platform::RunUntil([&] { return done; }, 1s));
    EXPECT_EQ(Elapsed(), 30ms);
    // A condition that never holds runs the whole 50 ms limit: 30 + 50 = 80 ms.
    EXPECT_FALSE(velmora::platform::RunUntil([] { return false; }, 50ms));
    EXPECT_EQ(Elapsed(), 80ms);
    EXPECT_TRUE(JoinThread(thread));
    // The join runs the thread's Sleep(100), begun at 30 ms, to its end at 130 ms.
    EXPECT_EQ(Elapsed(), 130ms);
}

TEST_F(SchedulerTest, AHigherSchedulingClassGetsTheTurnFirst)
{
    using velmora::platform::ThreadObject;
    std::string order;
    velmora::platform::ThreadOptions passive;
    velmora::platform::ThreadOptions dispatch;
    // The default options run at a lower class; D runs first although created second.
    dispatch.schedulingClass = 2;
    auto first = ThreadObject::Create([&] { order += 'P'; return 0u; }, passive);
    auto second = ThreadObject::Create([&] { order += 'D'; return 0u; }, dispatch);
    RunUntilIdle();
    EXPECT_EQ(order, "DP");
}

// A waitable of another module, made the way a kernel timer would be: plain
// state, signalled by a due item of the clock.
class TestTimer final : public velmora::platform::DispatcherObject {
public:
    // The lock is moved into WakeWaiters, so the flag is set and the waiters are woken within one
    // hold of the state lock.
    void Expire()
    {
        StateLock lock = LockState();
        expired_ = true;
        WakeWaiters(std::move(lock));
    }
    const char* KindName() const noexcept override { return "TestTimer"; }

protected:
    // Signalled for every thread once expired, and nothing ever clears it.
    bool IsSignalledFor(const velmora::platform::ThreadContext&) const override { return expired_; }
    // Waking consumes nothing, so both waiters in the test below wake at the same 40 ms.
    void Satisfy(velmora::platform::ThreadContext&) override {}

private:
    bool expired_ = false;
};

TEST_F(SchedulerTest, AWaitableOfAnotherModuleWakesItsWaitersWhenADueItemSignalsIt)
{
    const auto timer = velmora::platform::MakeRef<TestTimer>();
    velmora::platform::ScheduleAt(Now() + 40ms, [timer] { timer->Expire(); });
    std::vector<std::chrono::milliseconds> wokenAt;
    std::vector<HANDLE> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.push_back(StartThread([&] {
            velmora::platform::DispatcherObject* const objects[] = {timer.get()};
            // No time-out (nullopt): only the timer's expiry ends this wait.
            velmora::platform::WaitForObjects(objects, velmora::platform::WaitMode::Any, std::nullopt, "KeWait");
            wokenAt.push_back(Elapsed());
        }));
    }
    RunFor(100ms);
    EXPECT_EQ(wokenAt, (std::vector<std::chrono::milliseconds>{40ms, 40ms}));
    for (HANDLE waiter : waiters)
        EXPECT_TRUE(JoinThread(waiter));
}

// One clock check: virtual start, time run, then the expected performance counter and
// timeGetTime() value.
struct ClockCase {
    const char* name;
    std::chrono::nanoseconds start;
    std::chrono::milliseconds run;
    LONGLONG counter;
    DWORD milliseconds;
};

class ClockTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockTest, CounterAndMillisecondsFollowVirtualTime)
{
    const ClockCase& c = GetParam();
    velmora::platform::UseVirtualTime(c.start);
    RunFor(c.run);
    LARGE_INTEGER frequency{};
    LARGE_INTEGER counter{};
    EXPECT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_TRUE(QueryPerformanceCounter(&counter));
    // 10,000,000 ticks per second, i.e. 10,000 per millisecond.
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    EXPECT_EQ(counter.QuadPart, c.counter);
    EXPECT_EQ(timeGetTime(), c.milliseconds);
}

// Case two: 500.001 s × 10,000,000 = 5,000,010,000 ticks, above 2^32. Case three: (2^32 + 5) ms
// gives 2^32 × 10,000 + 50,000 ticks, while the 32-bit DWORD of timeGetTime() wraps to 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockTest,
    ::testing::Values(ClockCase{"FromZero", 0ns, 1500ms, 15'000'000, 1500},
                      ClockCase{"Counter above 32 bits", 500s, 1ms, 5'000'010'000LL, 500'001},
                      ClockCase{"Milliseconds wrap at 32 bits", std::chrono::milliseconds(0x1'0000'0000LL), 5ms,
                                0x1'0000'0000LL * 10'000 + 50'000, 5}),
    [](const ::testing::TestParamInfo<ClockCase>& info) {
        std::string name = info.param.name;
        // Google Test parameter names may hold only letters, digits and underscores, so spaces are
        // removed.
        std::erase(name, ' ');
        return name;
    });

TEST_F(SchedulerTest, TimerPeriodCallsAreRecorded)
{
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    // Period 0 is refused with TIMERR_NOCANDO and is not among the recorded calls.
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(2), TIMERR_NOERROR);
    EXPECT_EQ(velmora::platform::TimerPeriodCalls(),
              (std::vector<velmora::platform::TimerPeriodCall>{{true, 1}, {false, 1}, {true, 2}}));
    // Begin 1, end 1, begin 2 leave one period active.
    EXPECT_EQ(velmora::platform::ActiveTimerPeriods(), 1);
}

// --- Misuse ends the process with a message -------------------------------------

using SchedulerDeathTest = SchedulerTest;

TEST_F(SchedulerDeathTest, RunUntilDumpsEveryThreadsWaitWhenNothingCanHappen)
{
    // The expected text is a regular expression, hence the escaped brackets and the [0-9]+ thread
    // ids; after 3 ms one thread waits on an unset event and the other stays suspended, so nothing
    // can become runnable.
    EXPECT_DEATH(
        {
            HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            StartThread([&] { WaitForSingleObject(event, INFINITE); });
            StartThread([] { Sleep(INFINITE); }, CREATE_SUSPENDED);
            RunFor(3ms);
            velmora::platform::RunUntil([] { return false; }, 1s);
        },
        "RunUntil: the condition does not hold: nothing is runnable or due at 3.000 ms\n"
        "  thread [0-9]+: blocked in WaitForSingleObject for any of \\[Event handle 0x[0-9a-f]+ "
        "\\(auto-reset, not signalled\\)\\], no time-out\n"
        "  thread [0-9]+: suspended\n");
}

TEST_F(SchedulerDeathTest, AWaitOnTheDrivingThreadThatCanNeverEndDumps)
{
    // On the driving thread with no emulated thread and no due item, the wait ends the process at
    // once, at 0.000 ms.
    EXPECT_DEATH(
        {
            HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            WaitForSingleObject(event, INFINITE);
        },
        "WaitForSingleObject for any of \\[Event handle 0x[0-9a-f]+ \\(manual-reset, not signalled\\)\\], "
        "no time-out on the driving thread: nothing is runnable or due at 0.000 ms\n"
        "  no emulated thread is alive");
}

// Recurring due items (here a poller's time-outs) keep time moving but
// cannot end a deadlock: a wait without time-out on the driving thread ends
// the process once virtual time has carried it two minutes.
TEST_F(SchedulerDeathTest, AnEndlessWaitOnTheDrivingThreadDumpsThoughTimeStillMoves)
{
    // The Sleep(1000) loop keeps a due wake every second, so time goes on; the expected 121000.000
    // ms is one such 1000 ms step past the two minutes.
    EXPECT_DEATH(
        {
            HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            HANDLE stuck = StartThread([&] { WaitForSingleObject(event, INFINITE); });
            StartThread([] {
                for (;;)
                    Sleep(1000);
            });
            JoinThread(stuck);
        },
        "WaitForSingleObject for any of \\[Thread handle 0x[0-9a-f]+ .*\\], no time-out on the driving thread: "
        "still not satisfied at 121000.000 ms, 2 minutes of virtual time after 0.000 ms\n"
        "  thread [0-9]+: blocked in WaitForSingleObject for any of \\[Event handle 0x[0-9a-f]+ "
        "\\(manual-reset, not signalled\\)\\], no time-out\n"
        "  thread [0-9]+: blocked in Sleep");
}

TEST_F(SchedulerDeathTest, OnlyTheDrivingThreadDrivesTime)
{
    // RunFor is called from inside an emulated thread, which the join runs.
    EXPECT_DEATH(JoinThread(StartThread([] { RunFor(1ms); })), "RunFor on an emulated thread");
}

// A plain TEST has no SchedulerTest::SetUp, so no clock has been chosen here.
TEST(ClockDeathTest, UsingTheClockBeforeChoosingItEnds)
{
    EXPECT_DEATH(timeGetTime(), "uses the clock before UseVirtualTime\\(\\) or UseRealTime\\(\\) chose it");
    EXPECT_DEATH(StartThread([] {}), "uses the clock before");
}

// A suspended thread stays alive, so switching to real time afterwards ends the process.
TEST(ClockDeathTest, TheClockCannotChangeUnderLiveThreads)
{
    EXPECT_DEATH(
        {
            velmora::platform::UseVirtualTime();
            StartThread([] {}, CREATE_SUSPENDED);
            velmora::platform::UseRealTime();
        },
        "the clock can be chosen only while no emulated thread is alive");
}

} // namespace
