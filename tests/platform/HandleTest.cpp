// The process-wide handle table, as tests and leak reports see it.
#include "PlatformControl.h"
#include "platform/Event.h"
#include "ThreadTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

using velmora::test::JoinThread;
using velmora::test::StartThread;

namespace {

TEST(HandleTest, LiveHandlesNameTheirKindsAndState)
{
    // After the call the handle count is compared against before, so handles that earlier tests
    // left open do not affect this test.
    velmora::platform::UseVirtualTime();
    const std::size_t before = velmora::platform::LiveHandleCount();
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE thread = StartThread([] {}, CREATE_SUSPENDED);
    EXPECT_EQ(velmora::platform::LiveHandleCount(), before + 2);

    const std::vector<velmora::platform::HandleInfo> live = velmora::platform::LiveHandles();
    ASSERT_GE(live.size(), 2u);
    // Relies on LiveHandles listing handles in the order they were made, newest last: the event is
    // second to last and the thread is last.
    const auto& eventInfo = live[live.size() - 2];
    const auto& threadInfo = live.back();
    EXPECT_EQ(eventInfo.handle, event);
    EXPECT_EQ(eventInfo.kind, "Event");
    EXPECT_EQ(eventInfo.description, "manual-reset, signalled");
    EXPECT_EQ(threadInfo.handle, thread);
    EXPECT_EQ(threadInfo.kind, "Thread");
    // Only the end is matched, because the thread's description begins with details that vary from
    // run to run.
    EXPECT_THAT(threadInfo.description, ::testing::EndsWith("suspended (count 1)"));

    // The suspended thread has to be resumed, or it would never finish and JoinThread could not
    // return. The final count expects JoinThread to have released the thread's handle.
    ResumeThread(thread);
    EXPECT_TRUE(JoinThread(thread));
    CloseHandle(event);
    EXPECT_EQ(velmora::platform::LiveHandleCount(), before);
}

TEST(HandleTest, AClosedHandleStaysInvalidWhileNewHandlesAreMade)
{
    HANDLE closed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    std::set<HANDLE> values;
    // In 1000 create-and-close rounds, every new value is a multiple of 4 and differs from the
    // closed handle, and SetEvent on the closed handle keeps failing. The set then proves that no
    // value was given twice in those rounds.
    for (int i = 0; i < 1000; ++i) {
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        const auto value = reinterpret_cast<std::uintptr_t>(event);
        EXPECT_EQ(value % 4, 0u);
        EXPECT_NE(event, closed);
        EXPECT_NE(event, INVALID_HANDLE_VALUE);
        values.insert(event);
        CloseHandle(event);
        EXPECT_FALSE(SetEvent(closed));
    }
    EXPECT_EQ(values.size(), 1000u) << "values are not reused soon";
}

TEST(HandleTest, AnEventTakenFromItsHandleIsTheObjectWaitsSee)
{
    // What the kernel does with a user event handle: reference the object and
    // signal it directly.
    velmora::platform::UseVirtualTime();
    HANDLE events[] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    const auto kernelView = velmora::platform::HandleTable::Instance().ReferenceAs<velmora::platform::EventObject>(
        events[1]);
    ASSERT_TRUE(kernelView);
    DWORD result = WAIT_FAILED;
    HANDLE waiter = StartThread([&] { result = WaitForMultipleObjects(2, events, FALSE, INFINITE); });
    // Lets the waiter reach its wait and block before the event is set through the reference.
    velmora::platform::RunUntilIdle();
    EXPECT_FALSE(kernelView->Set());
    EXPECT_TRUE(JoinThread(waiter));
    // The second handle in the array was signalled, so the wait returns index 1.
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
    EXPECT_FALSE(kernelView->IsSignalled()) << "the wait took the auto-reset signal";
    for (HANDLE event : events)
        CloseHandle(event);
    EXPECT_EQ(kernelView->KindName(), std::string("Event")) << "the reference outlives the handle";
}

} // namespace
