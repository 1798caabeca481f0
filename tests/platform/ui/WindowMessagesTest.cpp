// Classes, window procedures and the per-thread message queue on virtual
// time: creation and destruction sequences, the order the queue yields
// messages in, timers, sending and posting, exceptions through dispatching,
// and the default window procedure.
#include "PlatformControl.h"
#include "ThreadTestSupport.h"
#include "afxwin.h"
#include "WindowTestSupport.h"
#include "win32/Errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using velmora::test::Logged;
using velmora::test::RecordingWindows;

// Adds nothing to RecordingWindows; the name groups these tests.
class WindowMessages : public RecordingWindows {};

TEST_F(WindowMessages, ClassesAreRegisteredOnceAndDescribeTheirWindows)
{
    WNDCLASSW again{};
    again.lpfnWndProc = DefWindowProcW;
    again.lpszClassName = u"recording";
    EXPECT_EQ(RegisterClassW(&again), 0) << "letter case does not tell classes apart";
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    WNDCLASSW info{};
    // The lookup ignores case as well: the class registered as recording is found as Recording,
    // with RecordingWindows' procedure and the CS_DBLCLKS style.
    ASSERT_TRUE(GetClassInfoW(nullptr, u"Recording", &info));
    EXPECT_EQ(info.lpfnWndProc, &RecordingWindows::Procedure);
    EXPECT_EQ(info.style, UINT{CS_DBLCLKS});
    EXPECT_FALSE(GetClassInfoW(nullptr, u"Nobody", &info));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

    const HWND window = Make();
    // A class cannot be unregistered while a window of it exists.
    EXPECT_FALSE(UnregisterClassW(u"Recording", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    ASSERT_TRUE(DestroyWindow(window));

    // A class nobody registered still makes windows, with the default procedure.
    const HWND plain = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(plain, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    // Windows of STATIC are made, but the class is never entered, so its info lookup still fails.
    EXPECT_FALSE(GetClassInfoW(nullptr, u"STATIC", &info));
    DestroyWindow(plain);
}

TEST_F(WindowMessages, FrameworkClassesAreRegisteredOncePerDescription)
{
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    // The name is built from the description: it starts with Afx:, the same style and cursor give
    // back the same pointer without a second registration, and a different style gives a different
    // name.
    const LPCWSTR name = AfxRegisterWndClass(CS_DBLCLKS | CS_OWNDC, arrow);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name).rfind(u"Afx:", 0), 0u);
    EXPECT_EQ(AfxRegisterWndClass(CS_DBLCLKS | CS_OWNDC, arrow), name) << "the same name, registered once";
    EXPECT_NE(std::u16string(AfxRegisterWndClass(CS_DBLCLKS, arrow)), std::u16string(name));
    WNDCLASSW info{};
    // The class is registered under the module handle, with DefWindowProcW as its procedure.
    ASSERT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), name, &info));
    EXPECT_EQ(info.style, UINT{CS_DBLCLKS | CS_OWNDC});
    EXPECT_EQ(info.hCursor, arrow);
    EXPECT_EQ(info.lpfnWndProc, &DefWindowProcW);
}

TEST_F(WindowMessages, CreationSendsNcCreateAndCreateAndCanBeRefused)
{
    struct Case {
        LRESULT ncCreate;
        LRESULT create;
        bool made;
        std::vector<UINT> messages;
    };
    // WM_GETMINMAXINFO comes first in each case. Refusing in WM_NCCREATE (FALSE) skips WM_CREATE
    // and WM_DESTROY and leaves only WM_NCDESTROY; refusing in WM_CREATE (-1) sends both
    // WM_DESTROY and WM_NCDESTROY. Either refusal makes creation return null.
    const Case cases[] = {
        {TRUE, 0, true, {WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE}},
        {FALSE, 0, false, {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCDESTROY}},
        {TRUE, -1, false, {WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
    };
    for (const Case& c : cases) {
        Clear();
        // Its address goes in as the last creation argument and must come back as lpCreateParams.
        int tag = 7;
        Handle([&](HWND window, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            if (message == WM_NCCREATE) {
                EXPECT_EQ(create->lpCreateParams, &tag);
                EXPECT_EQ(create->cx, 100);
                // Set here and read back in WM_CREATE, so window data already exists during
                // WM_NCCREATE.
                SetWindowLongPtrW(window, GWLP_USERDATA, 42);
                return c.ncCreate;
            }
            if (message == WM_CREATE) {
                EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 42) << "kept from WM_NCCREATE";
                return c.create;
            }
            // Returning nullopt leaves other messages unhandled by this callback.
            return std::nullopt;
        });
        const HWND window = CreateWindowExW(0, u"Recording", u"", 0, 10, 20, 100, 60, nullptr, nullptr, nullptr, &tag);
        EXPECT_EQ(window != nullptr, c.made);
        EXPECT_EQ(Messages(), c.messages);
        if (window != nullptr)
            DestroyWindow(window);
    }
}

TEST_F(WindowMessages, TheQueueYieldsSentPostedQuitInputPaintThenTimers)
{
    // Pumping after making a visible window settles its activation and focus, so the injected key
    // goes to it.
    const HWND window = Make(WS_VISIBLE);
    Pump();
    ASSERT_EQ(GetFocus(), window);
    Clear();

    ASSERT_TRUE(SetTimer(window, 5, 10, nullptr));
    // The 10 ms timer comes due now but, like the paint and the key below, waits behind the posted
    // messages.
    velmora::platform::RunFor(10ms);
    InvalidateRect(window, nullptr, FALSE);
    velmora::platform::InjectKey('A', true);
    PostMessageW(window, WM_APP + 1, 0, 0);
    // WM_APP + 2 is posted after the quit and is still returned before it: the quit is reported
    // only once no posted message remains.
    PostQuitMessage(3);
    PostMessageW(window, WM_APP + 2, 0, 0);

    MSG message{};
    std::vector<UINT> order;
    // GetMessageW returns 0 for WM_QUIT, which ends the loop without adding it to the order.
    while (GetMessageW(&message, nullptr, 0, 0))
        order.push_back(message.message);
    EXPECT_EQ(message.wParam, 3u);
    EXPECT_EQ(order, (std::vector<UINT>{WM_APP + 1, WM_APP + 2}));
    // After the quit, input comes before paint and paint before timers.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_KEYDOWN);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_PAINT);
    // Taking a WM_PAINT out does not clear the update region, so it is offered again; only after
    // the dispatch below does the timer come through.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_PAINT) << "until the window is validated";
    DispatchMessageW(&message);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_EQ(message.wParam, 5u);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    // Releases the key so its down state does not carry into later tests.
    velmora::platform::InjectKey('A', false);
}

TEST_F(WindowMessages, QuitStaysWhilePeekedWithoutRemoving)
{
    PostQuitMessage(9);
    MSG message{};
    // PM_NOREMOVE leaves the quit in place, so the next peek still finds it.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_REMOVE)) << "WM_QUIT passes every filter";
    EXPECT_EQ(message.wParam, 9u);
    // Removed once, the quit is gone.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowMessages, PostingAndSendingCheckTheirTargets)
{
    const HWND window = Make();
    EXPECT_EQ(SendMessageW(window, WM_APP, 1, 2), 0);
    EXPECT_EQ(Messages().back(), WM_APP) << "sent on the window's own thread: a direct call";

    const HWND gone = Make();
    DestroyWindow(gone);
    EXPECT_FALSE(PostMessageW(gone, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // Sending to a destroyed window returns 0 and sets the same error as posting to it.
    EXPECT_EQ(SendMessageW(gone, WM_APP, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostThreadMessageW(0xFFFF'FFF0u, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    MSG message{};
    // A destroyed window as the filter makes GetMessageW fail with -1 rather than block.
    EXPECT_EQ(GetMessageW(&message, gone, 0, 0), -1);

    // A null window turns the post into a thread message, which the -1 filter below selects.
    ASSERT_TRUE(PostMessageW(nullptr, WM_APP + 3, 4, 5));
    ASSERT_TRUE(PeekMessageW(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, nullptr);
    EXPECT_EQ(message.message, WM_APP + 3);
    EXPECT_EQ(DispatchMessageW(&message), 0) << "a thread message reaches no procedure";
}

TEST_F(WindowMessages, AThreadsQueueEndsWithTheThreadWhileOthersKeepTheirs)
{
    const HWND here = Make();
    // Taken while this thread's queue is live, so the later counts compare against it.
    const std::size_t queues = velmora::platform::LiveMessageQueueCount();

    // A thread that made its queue, posted to itself, started a thread timer
    // and made a window, then ended with all of it still there.
    DWORD ended = 0;
    HWND left = nullptr;
    bool posted = false;
    ASSERT_TRUE(velmora::test::JoinThread(velmora::test::StartThread([&] {
        ended = GetCurrentThreadId();
        MSG message{};
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); // makes its queue
        // Both forms of thread posting; posted stays false if either fails.
        posted = PostThreadMessageW(ended, WM_APP, 1, 2) && PostMessageW(nullptr, WM_APP + 1, 3, 4);
        SetTimer(nullptr, 0, 50, nullptr);
        left = CreateWindowExW(0, u"Recording", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        PostMessageW(left, WM_APP + 2, 0, 0);
    })));
    ASSERT_TRUE(posted);
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(IsWindow(left)) << "its windows are destroyed as it ends";
    const std::vector<UINT> toLeft = Messages(left);
    ASSERT_GE(toLeft.size(), 2u);
    // The last two messages it got are its destruction, so the WM_APP + 2 posted to it was never
    // handled.
    EXPECT_EQ(std::vector<UINT>(toLeft.end() - 2, toLeft.end()), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}))
        << "posted messages are not delivered after its end";
    // The ended thread's queue is gone, so the count is back where it was.
    EXPECT_EQ(velmora::platform::LiveMessageQueueCount(), queues);
    // Its thread id no longer has a queue to post to.
    EXPECT_FALSE(PostThreadMessageW(ended, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    velmora::platform::RunFor(100ms); // its timer would have come due

    // A thread that still runs keeps its queue and gets what is posted to it.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD running = 0;
    std::vector<UINT> received;
    HANDLE thread = velmora::test::StartThread([&] {
        MSG message{};
        // The queue is made before the id is published, so the posts below find it.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        running = GetCurrentThreadId();
        SetEvent(ready);
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            received.push_back(message.message);
    });
    // Waits until the thread's id and queue exist.
    ASSERT_EQ(WaitForSingleObject(ready, INFINITE), WAIT_OBJECT_0);
    CloseHandle(ready);
    EXPECT_EQ(velmora::platform::LiveMessageQueueCount(), queues + 1);
    EXPECT_TRUE(PostThreadMessageW(running, WM_APP + 5, 0, 0));
    // The quit makes GetMessageW return 0 and end the loop; it is not recorded.
    EXPECT_TRUE(PostThreadMessageW(running, WM_QUIT, 0, 0));
    ASSERT_TRUE(velmora::test::JoinThread(thread));
    EXPECT_EQ(received, std::vector<UINT>{WM_APP + 5});
    // After the join its queue is gone too.
    EXPECT_FALSE(PostThreadMessageW(running, WM_APP, 0, 0));

    // This thread's window and queue are untouched.
    EXPECT_TRUE(PostMessageW(here, WM_APP + 6, 0, 0));
    Pump();
    EXPECT_EQ(Messages(here).back(), WM_APP + 6);
    EXPECT_EQ(velmora::platform::LiveMessageQueueCount(), queues);
}

TEST_F(WindowMessages, ExceptionsLeaveThroughDispatchAndSend)
{
    const HWND window = Make();
    Handle([](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_APP)
            throw std::runtime_error("handler failed");
        return std::nullopt;
    });
    PostMessageW(window, WM_APP, 0, 0);
    MSG message{};
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    // The exception leaves both through DispatchMessageW for a queued message and through
    // SendMessageW for a direct call, and the window survives it.
    EXPECT_THROW(DispatchMessageW(&message), std::runtime_error);
    EXPECT_THROW(SendMessageW(window, WM_APP, 0, 0), std::runtime_error);
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(WindowMessages, ATimerComesDueOnTimeWithOnePendingMessage)
{
    const HWND window = Make();
    const auto start = velmora::platform::Now();
    // For a window timer, SetTimer returns the id it was given.
    ASSERT_EQ(SetTimer(window, 1, 33, nullptr), 1u);
    MSG message{};
    velmora::platform::RunFor(32ms);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    // At 33 ms the first due time is reached.
    velmora::platform::RunFor(1ms);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) << "due at exactly 33 ms";
    EXPECT_EQ(message.message, WM_TIMER);

    // From 33 to 133 ms it comes due at 66, 99 and 132 ms, but the one left by PM_NOREMOVE stays
    // the only one pending.
    velmora::platform::RunFor(100ms); // comes due three more times
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "one pending per timer";

    // A blocking GetMessageW lets virtual time run to the next due time: 165 ms.
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(message.message, WM_TIMER);
    // Due times stay on the 33 ms grid from the start: 5 x 33 = 165, not 133 + 33.
    EXPECT_EQ(velmora::platform::Now() - start, 165ms);

    // Reaches 198 ms, the next due time, so one is pending when the timer is killed.
    velmora::platform::RunFor(33ms);
    ASSERT_TRUE(KillTimer(window, 1));
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "KillTimer drops the pending one";
    // A second kill finds no timer.
    EXPECT_FALSE(KillTimer(window, 1));
    EXPECT_EQ(GetLastError(), ERROR_TIMER_NOT_FOUND);
}

TEST_F(WindowMessages, ATimerProcedureIsCalledByDispatch)
{
    // Static, since the lambda must not capture in order to convert to a timer procedure.
    static int calls = 0;
    // A null window makes a thread timer; the id SetTimer picks is the one the message carries.
    const UINT_PTR id = SetTimer(nullptr, 0, 20, [](HWND, UINT message, UINT_PTR, DWORD) {
        EXPECT_EQ(message, WM_TIMER);
        ++calls;
    });
    ASSERT_NE(id, 0u);
    MSG message{};
    // Blocks while virtual time runs to the 20 ms due time.
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(message.wParam, id);
    // Dispatch calls the timer procedure for this message rather than a window procedure.
    DispatchMessageW(&message);
    EXPECT_EQ(calls, 1);
    KillTimer(nullptr, id);
}

TEST_F(WindowMessages, DestroyWindowGivesUpEverythingThenDestroysParentBeforeChildren)
{
    const HWND parent = Make(WS_VISIBLE);
    const HWND child = Make(WS_CHILD | WS_VISIBLE, parent, RECT{0, 0, 10, 10});
    SetFocus(child);
    SetCapture(parent);
    // Focus on the child, capture and a timer on the parent give destruction one of each to give
    // up.
    SetTimer(parent, 1, 50, nullptr);
    Pump();
    Clear();

    ASSERT_TRUE(DestroyWindow(parent));
    // The window first gives up activation, then the child loses focus, then capture is released;
    // WM_DESTROY goes parent before child and WM_NCDESTROY child before parent.
    EXPECT_EQ(Log(), (std::vector<Logged>{
                         {parent, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0},
                         {child, WM_KILLFOCUS, 0, 0},
                         {parent, WM_CAPTURECHANGED, 0, 0},
                         {parent, WM_DESTROY, 0, 0},
                         {child, WM_DESTROY, 0, 0},
                         {child, WM_NCDESTROY, 0, 0},
                         {parent, WM_NCDESTROY, 0, 0},
                     }));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(KillTimer(parent, 1)) << "its timers went with it";
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowMessages, OwnedWindowsGoFirstAndTheOwnerIsActivatedAgain)
{
    const HWND owner = Make(WS_VISIBLE);
    // A popup made with a parent handle is owned by it, and GetParent returns that owner.
    const HWND popup = Make(WS_POPUP | WS_VISIBLE, owner);
    EXPECT_EQ(GetParent(popup), owner);
    // Showing the popup made it active and the owner's last active popup.
    EXPECT_EQ(GetActiveWindow(), popup);
    EXPECT_EQ(GetLastActivePopup(owner), popup);
    ASSERT_TRUE(DestroyWindow(popup));
    EXPECT_EQ(GetActiveWindow(), owner) << "the next window is activated";
    // With the popup gone, the owner is its own last active popup again.
    EXPECT_EQ(GetLastActivePopup(owner), owner);

    const HWND second = Make(WS_POPUP, owner);
    Clear();
    // Destroying the owner destroys the hidden second popup with it; after the Clear, that popup
    // gets only its two destruction messages.
    DestroyWindow(owner);
    EXPECT_EQ(Messages(second), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(second));
}

TEST_F(WindowMessages, DefaultHandlingClosesThroughTheSystemCommand)
{
    const HWND window = Make();
    // The default handling turns SC_CLOSE into WM_CLOSE and WM_CLOSE into destruction, all before
    // SendMessageW returns.
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE, WM_SYSCOMMAND, WM_CLOSE,
                                             WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(DefWindowProcW(window, WM_CLOSE, 0, 0), 0) << "nothing for a window already gone";

    // A handler may keep its window open by not passing WM_CLOSE on.
    const HWND kept = Make();
    Handle([](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // Answering WM_CLOSE with 0 stops it short of the default handling, so no destruction
        // follows.
        return message == WM_CLOSE ? std::optional<LRESULT>(0) : std::nullopt;
    });
    SendMessageW(kept, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(kept));
}

TEST_F(WindowMessages, WindowLongsKeepUserDataAndReplaceTheProcedure)
{
    const HWND window = Make();
    // Returns the previous value, 0 for a new window.
    EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 1234);

    // Static, so the captureless lambda can record into it once converted to a WNDPROC.
    static std::vector<UINT> seen;
    const WNDPROC replacement = [](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        seen.push_back(message);
        return DefWindowProcW(w, message, wParam, lParam);
    };
    // Returns the old procedure, RecordingWindows::Procedure.
    const auto previous = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(replacement));
    EXPECT_EQ(previous, reinterpret_cast<LONG_PTR>(&RecordingWindows::Procedure));
    SendMessageW(window, WM_APP, 0, 0);
    // Only the replacement sees WM_APP; it passes the message to DefWindowProcW, not to the
    // recording procedure.
    EXPECT_EQ(seen, std::vector<UINT>{WM_APP});
    // An index no window long uses returns 0 and sets ERROR_INVALID_INDEX.
    EXPECT_EQ(SetWindowLongPtrW(window, 12345, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
}

} // namespace
