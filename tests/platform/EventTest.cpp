// Events and waits under virtual time.
#include "PlatformControl.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using velmora::test::JoinThread;
using velmora::test::StartThread;

namespace {

// Selects virtual time before each test, so time moves only when the test runs it forward or a
// wait on the driving thread advances it.
class EventTest : public ::testing::Test {
protected:
    void SetUp() override { velmora::platform::UseVirtualTime(); }
};

// --- One event, one thread: the signal's life --------------------------------

enum class Op { Set, Reset, Poll };
// One action on the event; expected is read only by Poll steps.
struct Step {
    Op op;
    DWORD expected = WAIT_OBJECT_0; // for Poll: WaitForSingleObject(event, 0)
};
// A named sequence of steps on a single event created with the given reset mode and initial state.
struct SignalCase {
    const char* name;
    BOOL manualReset;
    BOOL initialState;
    std::vector<Step> steps;
};

class EventSignalTest : public EventTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EventSignalTest, FollowsTheSteps)
{
    const SignalCase& c = GetParam();
    HANDLE event = CreateEventW(nullptr, c.manualReset, c.initialState, nullptr);
    ASSERT_NE(event, nullptr);
    // Steps run in order on the test thread. A Poll uses a zero time-out, so it never blocks, and
    // on an auto-reset event it takes any signal it finds.
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        if (step.op == Op::Set)
            EXPECT_TRUE(SetEvent(event));
        else if (step.op == Op::Reset)
            EXPECT_TRUE(ResetEvent(event));
        else
            EXPECT_EQ(WaitForSingleObject(event, 0), step.expected) << "step " << i;
    }
    EXPECT_TRUE(CloseHandle(event));
}

// kTaken and kNotSignalled are polls expecting WAIT_OBJECT_0 and WAIT_TIMEOUT respectively.
const Step kSet{Op::Set}, kReset{Op::Reset}, kTaken{Op::Poll, WAIT_OBJECT_0}, kNotSignalled{Op::Poll, WAIT_TIMEOUT};

// Case names become the test names, so each must be a distinct identifier. Setting an auto-reset
// event twice still releases just one poll, because signals do not accumulate.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventSignalTest,
    ::testing::Values(
        SignalCase{"AutoResetSetBeforeWaitStaysSignalledUntilTaken", FALSE, FALSE,
                   {kNotSignalled, kSet, kTaken, kNotSignalled}},
        SignalCase{"AutoResetSetTwiceReleasesOneWait", FALSE, FALSE, {kSet, kSet, kTaken, kNotSignalled}},
        SignalCase{"AutoResetCreatedSignalled", FALSE, TRUE, {kTaken, kNotSignalled}},
        SignalCase{"AutoResetReset", FALSE, FALSE, {kSet, kReset, kNotSignalled}},
        SignalCase{"ManualResetStaysSignalledUntilReset", TRUE, FALSE,
                   {kNotSignalled, kSet, kTaken, kTaken, kReset, kNotSignalled}},
        SignalCase{"ManualResetCreatedSignalled", TRUE, TRUE, {kTaken, kTaken}}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// --- Blocked waiters ---------------------------------------------------------

struct ReleaseCase {
    const char* name;
    BOOL manualReset;
    std::vector<int> released; // which of three waiters one SetEvent releases
};

class EventReleaseTest : public EventTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(EventReleaseTest, OneSetReleases)
{
    const ReleaseCase& c = GetParam();
    HANDLE event = CreateEventW(nullptr, c.manualReset, FALSE, nullptr);
    std::vector<int> released;
    std::vector<HANDLE> waiters;
    for (int i = 0; i < 3; ++i) {
        // Each waiter pushes its index once its wait returns, so the order in released is the
        // order of release.
        waiters.push_back(StartThread([&, i] {
            EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
            released.push_back(i);
        }));
        velmora::platform::RunUntilIdle(); // each begins to wait in turn
    }
    SetEvent(event);
    // Lets every waiter the single SetEvent released run to its push before the check.
    velmora::platform::RunUntilIdle();
    EXPECT_EQ(released, c.released);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT)
        << "an auto-reset event that released a waiter is not signalled";

    // Setting the event once before each join ensures no remaining waiter stays blocked, whichever
    // reset mode is in use.
    for (HANDLE waiter : waiters) {
        SetEvent(event);
        EXPECT_TRUE(JoinThread(waiter));
    }
    CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(Cases, EventReleaseTest,
                         ::testing::Values(ReleaseCase{"AutoResetTheFirstWaiter", FALSE, {0}},
                                           ReleaseCase{"ManualResetEveryWaiter", TRUE, {0, 1, 2}}),
                         [](const ::testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

// --- WaitForMultipleObjects ----------------------------------------------------

struct AnyCase {
    const char* name;
    std::vector<BOOL> manualReset;   // one event each
    std::vector<int> signalled;      // set before the wait
    DWORD expected;                  // WaitForMultipleObjects(any, 0)
    std::vector<bool> stillSignalled; // afterwards
};

class WaitForAnyTest : public EventTest, public ::testing::WithParamInterface<AnyCase> {};

TEST_P(WaitForAnyTest, ReportsTheLowestSignalledIndexAndTakesOnlyThatOne)
{
    const AnyCase& c = GetParam();
    std::vector<HANDLE> events;
    for (BOOL manual : c.manualReset)
        events.push_back(CreateEventW(nullptr, manual, FALSE, nullptr));
    for (int index : c.signalled)
        SetEvent(events[index]);

    // With wait-any and a zero time-out, the lowest signalled index wins, and only that event
    // loses its signal if it is auto-reset.
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, 0), c.expected);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(WaitForSingleObject(events[i], 0), c.stillSignalled[i] ? WAIT_OBJECT_0 : WAIT_TIMEOUT)
            << "event " << i;
        CloseHandle(events[i]);
    }
}

// In TwoOfThreeSet, events 2 and then 1 are set; the wait returns index 1 regardless of setting
// order, takes event 1, and leaves event 2 signalled. The polls afterwards also take signals, so
// stillSignalled lists what each poll in turn sees.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForAnyTest,
    ::testing::Values(
        AnyCase{"TwoOfThreeSet", {FALSE, FALSE, FALSE}, {2, 1}, WAIT_OBJECT_0 + 1, {false, false, true}},
        AnyCase{"AllSet", {FALSE, FALSE, FALSE}, {0, 1, 2}, WAIT_OBJECT_0, {false, true, true}},
        AnyCase{"OnlyTheLast", {FALSE, FALSE, FALSE}, {2}, WAIT_OBJECT_0 + 2, {false, false, false}},
        AnyCase{"ManualResetIsNotTaken", {TRUE, FALSE}, {0, 1}, WAIT_OBJECT_0, {true, true}},
        AnyCase{"NoneSet", {FALSE, TRUE}, {}, WAIT_TIMEOUT, {false, false}}),
    [](const ::testing::TestParamInfo<AnyCase>& info) { return std::string(info.param.name); });

TEST_F(EventTest, ABlockedWaitForAnyIsSatisfiedByTheEventThatIsSet)
{
    HANDLE events[] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    DWORD result = 0;
    // RunUntilIdle lets the waiter reach its blocking wait before any event is set.
    HANDLE waiter = StartThread([&] { result = WaitForMultipleObjects(2, events, FALSE, INFINITE); });
    velmora::platform::RunUntilIdle();
    SetEvent(events[1]);
    SetEvent(events[0]); // after the wait ended: stays signalled
    EXPECT_TRUE(JoinThread(waiter));
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(events[1], 0), WAIT_TIMEOUT);
    for (HANDLE event : events)
        CloseHandle(event);
}

TEST_F(EventTest, AWaitForAllTakesEveryEventOnlyOnceAllAreSignalled)
{
    HANDLE events[] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    SetEvent(events[0]);
    // One of two events is not enough for wait-all, and the failed zero-time attempt takes
    // nothing, so events[0] is still set for the blocked wait below.
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_TIMEOUT);

    // WAIT_FAILED marks that the waiter has not returned yet.
    DWORD result = WAIT_FAILED;
    HANDLE waiter = StartThread([&] { result = WaitForMultipleObjects(2, events, TRUE, INFINITE); });
    velmora::platform::RunUntilIdle();
    EXPECT_EQ(result, WAIT_FAILED) << "one of two is not enough";
    SetEvent(events[1]);
    // Setting the manual-reset event completes the set, so the blocked wait-all ends and takes the
    // auto-reset one.
    EXPECT_TRUE(JoinThread(waiter));
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_TIMEOUT) << "the auto-reset event was taken";
    EXPECT_EQ(WaitForSingleObject(events[1], 0), WAIT_OBJECT_0) << "the manual-reset event stays signalled";
    for (HANDLE event : events)
        CloseHandle(event);
}

TEST_F(EventTest, BadArgumentsFailWithTheWindowsErrors)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE closed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    CloseHandle(closed);
    // A finished thread's handle, used to show SetEvent refuses handles that are not events; it is
    // joined only after the cases.
    HANDLE thread = StartThread([] {});
    // MAXIMUM_WAIT_OBJECTS plus one copies of the same handle, used as the 65-handle case.
    std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, event);
    HANDLE twice[] = {event, event};
    HANDLE withClosed[] = {event, closed};

    struct Case {
        const char* call;
        std::function<DWORD()> run;
        DWORD expected;
        DWORD error;
    };
    // Each case runs with the last error cleared, so an expected error of 0 means the call left it
    // untouched. A handle repeated for wait-all is refused, but for wait-any it is simply found
    // unsignalled.
    const Case cases[] = {
        {"no handles", [&] { return WaitForMultipleObjects(0, &event, FALSE, 0); }, WAIT_FAILED,
         ERROR_INVALID_PARAMETER},
        {"65 handles", [&] { return WaitForMultipleObjects(65, tooMany.data(), FALSE, 0); }, WAIT_FAILED,
         ERROR_INVALID_PARAMETER},
        {"one event twice, for all", [&] { return WaitForMultipleObjects(2, twice, TRUE, 0); }, WAIT_FAILED,
         ERROR_INVALID_PARAMETER},
        {"one event twice, for any", [&] { return WaitForMultipleObjects(2, twice, FALSE, 0); }, WAIT_TIMEOUT, 0},
        {"a closed handle", [&] { return WaitForMultipleObjects(2, withClosed, FALSE, 0); }, WAIT_FAILED,
         ERROR_INVALID_HANDLE},
        {"a null handle", [&] { return WaitForSingleObject(nullptr, 0); }, WAIT_FAILED, ERROR_INVALID_HANDLE},
        {"SetEvent on a thread", [&] { return DWORD(SetEvent(thread)); }, FALSE, ERROR_INVALID_HANDLE},
        {"SetEvent on a closed handle", [&] { return DWORD(SetEvent(closed)); }, FALSE, ERROR_INVALID_HANDLE},
        {"CloseHandle twice", [&] { return DWORD(CloseHandle(closed)); }, FALSE, ERROR_INVALID_HANDLE},
        {"a named event", [&] { return DWORD(CreateEventW(nullptr, FALSE, FALSE, u"Name") != nullptr); }, FALSE,
         ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.run(), c.expected) << c.call;
        EXPECT_EQ(GetLastError(), c.error) << c.call;
    }
    EXPECT_TRUE(JoinThread(thread));
    CloseHandle(event);
}

TEST_F(EventTest, CreationFailsWhenInjected)
{
    // As configured here, the first CreateEvent succeeds, the second fails with
    // ERROR_NOT_ENOUGH_MEMORY, and the third succeeds again. The narrow and wide variants share
    // the same failure point.
    velmora::platform::InjectFailure("CreateEvent", 1, 1);
    HANDLE first = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    HANDLE third = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_NE(third, nullptr);
    CloseHandle(first);
    CloseHandle(third);
}

// --- Time-outs on virtual time ---------------------------------------------------

class EventTimeoutTest : public EventTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(EventTimeoutTest, AWaitTimesOutAtTheExactMillisecond)
{
    // The time-out in milliseconds, from 1 up to 60000.
    const DWORD timeout = GetParam();
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD result = WAIT_FAILED;
    DWORD endedAt = 0;
    HANDLE waiter = StartThread([&] {
        result = WaitForSingleObject(event, timeout);
        endedAt = timeGetTime();
    });
    // Advances virtual time to one millisecond short of the time-out, at which point the thread
    // must still be waiting; one more millisecond then ends the wait. For a 1 ms time-out, the
    // first step runs for 0 ms.
    velmora::platform::RunFor(std::chrono::milliseconds(timeout - 1));
    EXPECT_EQ(WaitForSingleObject(waiter, 0), WAIT_TIMEOUT) << "still waiting 1 ms before the time-out";
    velmora::platform::RunFor(1ms);
    EXPECT_EQ(WaitForSingleObject(waiter, 0), WAIT_OBJECT_0);
    EXPECT_EQ(result, WAIT_TIMEOUT);
    // endedAt equals the time-out because the clock stood at 0 when the wait began.
    EXPECT_EQ(endedAt, timeout);
    // No due item remains, so the expired wait left no time-out behind.
    EXPECT_EQ(velmora::platform::PendingDueCount(), 0u);
    CloseHandle(waiter);
    CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(Milliseconds, EventTimeoutTest, ::testing::Values(1u, 10u, 250u, 60000u));

TEST_F(EventTest, ADrivingThreadsWaitRunsTheThreadsAndMovesTimeToItsEnd)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // On the driving thread with nothing else to run, the wait moves virtual time through its full
    // 25 ms and then times out.
    EXPECT_EQ(WaitForSingleObject(event, 25), WAIT_TIMEOUT);
    EXPECT_EQ(timeGetTime(), 25u);

    HANDLE setter = StartThread([&] {
        Sleep(5);
        SetEvent(event);
    });
    // The setter sleeps 5 ms and then sets the event, so the wait returns at 30, which is 25 plus
    // 5.
    EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_OBJECT_0);
    EXPECT_EQ(timeGetTime(), 30u) << "the wait returns when the event is set, not at its time-out";
    EXPECT_EQ(velmora::platform::PendingDueCount(), 0u) << "the satisfied wait's time-out is gone";
    EXPECT_TRUE(JoinThread(setter));
    CloseHandle(event);
}

} // namespace
