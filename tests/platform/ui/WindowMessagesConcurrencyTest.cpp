// Messages between threads on real time: a message sent to another thread's
// window waits until the owner takes it inside its message wait, hands memory
// over both ways, and a sender keeps handling what is sent to it meanwhile.
#include "PlatformControl.h"
#include "ThreadTestSupport.h"
#include "ui/Windows.h"
#include "win32/Errors.h"

#include <gtest/gtest.h>

#include <atomic>

using velmora::test::JoinThread;
using velmora::test::StartThread;

namespace {

// Plain variables on purpose: ThreadSanitizer checks that a sent message
// orders memory as a handled call would.
int handledOnOwner = 0;
int handledOnSender = 0;
HWND senderWindow = nullptr;
std::atomic<DWORD> ownerThread{0};

LRESULT OwnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP) {
        ++handledOnOwner;
        // Sent back while the sender waits: it handles this inside its wait.
        if (wParam % 100 == 0)
            SendMessageW(senderWindow, WM_APP + 1, 0, 0);
        return static_cast<LRESULT>(wParam * 2);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT SenderProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP + 1) {
        ++handledOnSender;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class WindowMessagesConcurrency : public ::testing::Test {
protected:
    void SetUp() override
    {
        velmora::platform::UseRealTime();
        WNDCLASSW owner{};
        owner.lpfnWndProc = OwnerProcedure;
        owner.lpszClassName = u"Owner";
        ASSERT_NE(RegisterClassW(&owner), 0);
        WNDCLASSW sender{};
        sender.lpfnWndProc = SenderProcedure;
        sender.lpszClassName = u"Sender";
        ASSERT_NE(RegisterClassW(&sender), 0);
    }

    // Starts the owner thread: it makes a window of the class, tells
    // `ready` (and sets `ownerWindow` and `ownerThread`), then handles
    // messages until WM_QUIT and destroys the window. A visible window is
    // validated before `ready`, so it starts clean.
    static HANDLE StartOwner(const char16_t* windowClass, DWORD style, int size, std::atomic<HWND>& ownerWindow,
                             HANDLE ready)
    {
        return StartThread([=, &ownerWindow] {
            ownerWindow =
                CreateWindowExW(0, windowClass, u"", style, 0, 0, size, size, nullptr, nullptr, nullptr, nullptr);
            ownerThread = GetCurrentThreadId();
            if (style & WS_VISIBLE)
                ValidateRect(ownerWindow, nullptr);
            SetEvent(ready);
            MSG message{};
            while (GetMessageW(&message, nullptr, 0, 0) > 0)
                DispatchMessageW(&message);
            DestroyWindow(ownerWindow);
        });
    }
};

TEST_F(WindowMessagesConcurrency, SendingToAnotherThreadWaitsForItsOwnerToHandleIt)
{
    constexpr int kSends = 1000;
    senderWindow = CreateWindowExW(0, u"Sender", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(senderWindow, nullptr);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HWND> ownerWindow{nullptr};
    HANDLE owner = StartOwner(u"Owner", 0, 1, ownerWindow, ready);
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);

    EXPECT_FALSE(DestroyWindow(ownerWindow)) << "only its own thread destroys a window";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    for (int i = 1; i <= kSends; ++i) {
        ASSERT_EQ(SendMessageW(ownerWindow, WM_APP, static_cast<WPARAM>(i), 0), 2 * i);
        ASSERT_EQ(handledOnOwner, i) << "handled before the send returned";
    }
    EXPECT_EQ(handledOnSender, kSends / 100);

    ASSERT_TRUE(PostThreadMessageW(ownerThread, WM_QUIT, 0, 0));
    ASSERT_TRUE(JoinThread(owner, 10000));
    EXPECT_FALSE(IsWindow(ownerWindow));
    DestroyWindow(senderWindow);
    CloseHandle(ready);
}

// Invalidations from another thread: the first one of a clean window wakes
// its owner waiting for messages; more of them before it paints add to the
// same paint.
TEST_F(WindowMessagesConcurrency, AnInvalidationFromAnotherThreadWakesTheOwnerToPaint)
{
    constexpr int kRounds = 200;
    static HANDLE painted = nullptr;
    static std::atomic<int> paints{0};
    painted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    paints = 0;
    WNDCLASSW painter{};
    painter.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_PAINT) {
            ValidateRect(window, nullptr);
            ++paints;
            SetEvent(painted);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    };
    painter.lpszClassName = u"Painter";
    ASSERT_NE(RegisterClassW(&painter), 0);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HWND> ownerWindow{nullptr};
    HANDLE owner = StartOwner(u"Painter", WS_VISIBLE, 20, ownerWindow, ready);
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);

    for (int i = 0; i < kRounds; ++i) {
        const RECT first{0, 0, 5, 5};
        const RECT second{10, 10, 15, 15};
        ASSERT_TRUE(InvalidateRect(ownerWindow, &first, FALSE));
        if (i % 2 == 1) {
            ASSERT_TRUE(InvalidateRect(ownerWindow, &second, FALSE));
        }
        ASSERT_EQ(WaitForSingleObject(painted, 10000), WAIT_OBJECT_0) << "round " << i;
    }
    EXPECT_GE(paints.load(), kRounds);

    ASSERT_TRUE(PostThreadMessageW(ownerThread, WM_QUIT, 0, 0));
    ASSERT_TRUE(JoinThread(owner, 10000));
    CloseHandle(ready);
    CloseHandle(painted);
}

} // namespace
