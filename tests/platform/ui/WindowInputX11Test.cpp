// Windows on an X server (run under Xvfb) as other X clients see them and as
// input reaches them: WM_CLASS, WM_NAME and size hints read back from the
// server; a click and keys injected through XTest, a close request, focus
// changes and an outside move arriving as window messages; the place of a
// window a window manager framed; the screen DPI from the server unless set;
// message boxes on stderr.
#include "ShellControl.h"
#include "UiControl.h"
#include "WindowTestSupport.h"
#include "X11Server.h"
#include "ui/Shell.h"
#include "ui/Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using velmora::platform::WindowBackend;
using velmora::test::Logged;
using velmora::test::Server;

class WindowInputX11 : public velmora::test::RecordingWindows {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(velmora::platform::ForceWindowBackend(WindowBackend::X11));
        ASSERT_NE(server_.get(), nullptr) << "no X display: run under xvfb-run";
        RecordingWindows::SetUp();
        // The close request is the test's to look at, not to act on.
        Handle([](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_SYSCOMMAND)
                return 0;
            return std::nullopt;
        });
    }

    void TearDown() override
    {
        RecordingWindows::TearDown();
        for (HWND window : titled_)
            if (IsWindow(window))
                DestroyWindow(window);
    }

    HWND Titled(const char16_t* title, DWORD style, RECT at)
    {
        const HWND window = CreateWindowExW(0, u"Recording", title, style, at.left, at.top, at.right - at.left,
                                            at.bottom - at.top, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        titled_.push_back(window);
        return window;
    }

    // Handles the thread's messages as a message loop does until `done`
    // holds (see WaitUntil).
    static bool PumpUntil(const std::function<bool()>& done)
    {
        return velmora::test::WaitUntil([&] {
            Pump();
            return done();
        });
    }

    static bool Received(UINT message) { return !Only({message}).empty(); }

    Server server_;

private:
    std::vector<HWND> titled_;
};

TEST_F(WindowInputX11, TheServerKnowsClassTitleSizeLimitsAndTheCloseProtocol)
{
    const HWND fixed = Titled(u"Velmora \u00e9t\u00e9 \u266b", WS_POPUP | WS_VISIBLE, {10, 10, 130, 90});
    const HWND sizable = Titled(u"Sizable", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {200, 10, 300, 70});
    const Window fixedId = velmora::platform::X11WindowOf(fixed);
    const Window sizableId = velmora::platform::X11WindowOf(sizable);
    ASSERT_NE(fixedId, 0u);

    EXPECT_EQ(server_.ClassOf(fixedId), "Recording/Recording");
    EXPECT_EQ(server_.NameOf(fixedId), "Velmora \u00e9t\u00e9 \u266b");
    EXPECT_EQ(server_.NetNameOf(fixedId), "Velmora \u00e9t\u00e9 \u266b");
    EXPECT_EQ(server_.NameOf(sizableId), "Sizable");
    EXPECT_EQ(server_.SizeLimitsOf(fixedId), (Server::SizeLimits{true, 120, 80, 120, 80}));
    EXPECT_EQ(server_.SizeLimitsOf(sizableId), (Server::SizeLimits{false, 0, 0, 0, 0}));
    EXPECT_TRUE(server_.OffersDeleteWindow(fixedId));
    EXPECT_TRUE(server_.OffersDeleteWindow(sizableId));

    // A window of fixed size is held to its new size.
    ASSERT_TRUE(MoveWindow(fixed, 10, 10, 90, 70, TRUE));
    EXPECT_EQ(server_.SizeLimitsOf(fixedId), (Server::SizeLimits{true, 90, 70, 90, 70}));
    ASSERT_TRUE(SetWindowTextW(fixed, u"Renamed"));
    EXPECT_EQ(server_.NameOf(fixedId), "Renamed");
}

TEST_F(WindowInputX11, AClickAndKeysThroughXTestArriveAsMessages)
{
    const HWND window = Make(WS_POPUP | WS_VISIBLE, nullptr, {40, 30, 140, 110});
    // Shown, the window is active and has the X input focus.
    ASSERT_TRUE(PumpUntil([&] { return server_.FocusedWindow() == velmora::platform::X11WindowOf(window); }));
    Clear();

    server_.Click(40 + 12, 30 + 34, 1);
    ASSERT_TRUE(PumpUntil([] { return Received(WM_LBUTTONUP); }));
    const std::vector<Logged> mouse = Only({WM_LBUTTONDOWN, WM_LBUTTONUP});
    EXPECT_EQ(mouse, (std::vector<Logged>{{window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, 34)},
                                              {window, WM_LBUTTONUP, 0, MAKELPARAM(12, 34)}}));
    POINT cursor{};
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ((std::vector<LONG>{cursor.x, cursor.y}), (std::vector<LONG>{52, 64}));

    // A key, then Alt+F4 as a person types them.
    Clear();
    server_.Key(XK_a, true);
    server_.Key(XK_a, false);
    server_.Key(XK_Alt_L, true);
    server_.Key(XK_F4, true);
    ASSERT_TRUE(PumpUntil([] { return Received(WM_SYSKEYDOWN) && Only({WM_SYSKEYDOWN}).size() == 2; }));
    EXPECT_LT(GetKeyState(VK_MENU), 0) << "Alt is down while its message is handled";
    server_.Key(XK_F4, false);
    server_.Key(XK_Alt_L, false);
    ASSERT_TRUE(PumpUntil([] { return Only({WM_SYSKEYUP}).size() == 2; }));

    const auto keys = Only({WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP});
    ASSERT_EQ(keys.size(), 7u);
    // The scan code (bits 16-23) is the keyboard's own; the rest is fixed.
    const auto flags = [](LPARAM lParam) { return static_cast<std::uint32_t>(lParam) & 0xFF00FFFFu; };
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_KEYDOWN, 'A'},       {WM_CHAR, 'a'},          {WM_KEYUP, 'A'},        {WM_SYSKEYDOWN, VK_MENU},
        {WM_SYSKEYDOWN, VK_F4},  {WM_SYSKEYUP, VK_F4},    {WM_SYSKEYUP, VK_MENU},
    };
    const std::vector<std::uint32_t> expectedFlags = {0x00000001u, 0x00000001u, 0xC0000001u, 0x20000001u,
                                                      0x20000001u, 0xE0000001u, 0xC0000001u};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].window, window) << i;
        EXPECT_EQ(std::make_pair(keys[i].message, keys[i].wParam), expected[i]) << i;
        EXPECT_EQ(flags(keys[i].lParam), expectedFlags[i]) << i;
    }
    EXPECT_GE(GetKeyState(VK_MENU), 0);
}

TEST_F(WindowInputX11, ACloseRequestArrivesAsSystemClose)
{
    const HWND window = Make(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 50, 50});
    server_.RequestClose(velmora::platform::X11WindowOf(window));
    ASSERT_TRUE(PumpUntil([] { return Received(WM_SYSCOMMAND); }));
    EXPECT_EQ(Only({WM_SYSCOMMAND}), (std::vector<Logged>{{window, WM_SYSCOMMAND, SC_CLOSE, 0}}));
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(WindowInputX11, FocusTakenAndGivenBackByAnotherClient)
{
    const HWND window = Make(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 50, 50});
    const Window id = velmora::platform::X11WindowOf(window);
    ASSERT_TRUE(PumpUntil([&] { return server_.FocusedWindow() == id && GetFocus() == window; }));
    Clear();

    // Another program's window takes the focus, then the user comes back.
    const Window other = XCreateSimpleWindow(server_.get(), DefaultRootWindow(server_.get()), 300, 300, 20, 20, 0,
                                             0, 0);
    XMapWindow(server_.get(), other);
    XSync(server_.get(), False);
    XSetInputFocus(server_.get(), other, RevertToParent, CurrentTime);
    XSync(server_.get(), False);
    ASSERT_TRUE(PumpUntil([] { return Received(WM_KILLFOCUS); }));
    EXPECT_EQ(GetFocus(), nullptr);
    XSetInputFocus(server_.get(), id, RevertToParent, CurrentTime);
    XSync(server_.get(), False);
    ASSERT_TRUE(PumpUntil([] { return Received(WM_SETFOCUS); }));
    EXPECT_EQ(GetFocus(), window);
    XDestroyWindow(server_.get(), other);
    XSync(server_.get(), False);
}

TEST_F(WindowInputX11, AWindowActivatedWhileHiddenTakesTheFocusOnceShown)
{
    const HWND window = Make(WS_POPUP, nullptr, {0, 0, 50, 50});
    SetFocus(window);
    ASSERT_EQ(GetActiveWindow(), window);
    ShowWindow(window, SW_SHOW);
    EXPECT_TRUE(PumpUntil([&] { return server_.FocusedWindow() == velmora::platform::X11WindowOf(window); }));
}

TEST_F(WindowInputX11, AMoveFromOutsideMovesAndSizesTheWindow)
{
    const HWND window = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, {10, 20, 110, 80});
    Clear();
    XMoveResizeWindow(server_.get(), velmora::platform::X11WindowOf(window), 30, 40, 150, 90);
    XSync(server_.get(), False);
    ASSERT_TRUE(PumpUntil([] { return Received(WM_SIZE) && Received(WM_MOVE); }));
    EXPECT_EQ(Only({WM_MOVE}), (std::vector<Logged>{{window, WM_MOVE, 0, MAKELPARAM(30, 40)}}));
    EXPECT_EQ(Only({WM_SIZE}), (std::vector<Logged>{{window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(150, 90)}}));
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ((std::vector<LONG>{client.right, client.bottom}), (std::vector<LONG>{150, 90}));
    RECT frame{};
    ASSERT_TRUE(GetWindowRect(window, &frame));
    EXPECT_EQ((std::vector<LONG>{frame.left, frame.top}), (std::vector<LONG>{30, 40}));
}

// What a reparenting window manager does with a client's window: it puts it
// into a frame of its own, below a title bar and inside a border, takes the
// client's requests to move or size itself, and when the user drags the
// frame it tells the client where it now lies on the screen.
class FramingWindowManager {
public:
    static constexpr int kBorder = 12;
    static constexpr int kTitle = 32;

    FramingWindowManager(Display* display, Window client, int x, int y, int width, int height)
        : display_(display), client_(client), width_(width), height_(height)
    {
        frame_ = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y,
                                     static_cast<unsigned>(width + 2 * kBorder),
                                     static_cast<unsigned>(height + kTitle + kBorder), 0, 0, 0);
        XSelectInput(display, frame_, SubstructureRedirectMask);
        XReparentWindow(display, client, frame_, 0, 0);
        XMapWindow(display, frame_);
        // The server tells the client this place, in its parent's
        // coordinates.
        XMoveWindow(display, client, kBorder, kTitle);
        XSync(display, False);
    }
    ~FramingWindowManager()
    {
        XReparentWindow(display_, client_, DefaultRootWindow(display_), 0, 0);
        XDestroyWindow(display_, frame_);
        XSync(display_, False);
    }
    FramingWindowManager(const FramingWindowManager&) = delete;
    FramingWindowManager& operator=(const FramingWindowManager&) = delete;

    // The frame goes to (x, y); the client is told its new place on the
    // screen by a configure event the manager sends, as the protocol asks.
    void MoveFrame(int x, int y)
    {
        XMoveWindow(display_, frame_, x, y);
        XEvent told{};
        told.xconfigure.type = ConfigureNotify;
        told.xconfigure.event = client_;
        told.xconfigure.window = client_;
        told.xconfigure.x = x + kBorder;
        told.xconfigure.y = y + kTitle;
        told.xconfigure.width = width_;
        told.xconfigure.height = height_;
        XSendEvent(display_, client_, False, StructureNotifyMask, &told);
        XSync(display_, False);
    }

private:
    Display* display_;
    Window client_;
    Window frame_ = 0;
    int width_;
    int height_;
};

TEST_F(WindowInputX11, AWindowAWindowManagerFramedAndMovedKnowsWhereItLiesOnTheScreen)
{
    const HWND window = Make(WS_POPUP | WS_VISIBLE, nullptr, {100, 80, 200, 160});
    const Window id = velmora::platform::X11WindowOf(window);
    RECT rect{};
    const auto placedAt = [&](LONG left, LONG top) {
        return PumpUntil([&] {
            GetWindowRect(window, &rect);
            return rect.left == left && rect.top == top;
        });
    };
    FramingWindowManager manager(server_.get(), id, 500, 400, 100, 80);
    // The server put the window at (12, 32) in the frame: on the screen that
    // is the frame's place plus that.
    EXPECT_TRUE(placedAt(512, 432)) << rect.left << "," << rect.top;

    // A click lands on the client point under the pointer.
    Clear();
    server_.Click(512 + 7, 432 + 9, 1);
    ASSERT_TRUE(PumpUntil([] { return Received(WM_LBUTTONUP); }));
    EXPECT_EQ(Only({WM_LBUTTONDOWN}), (std::vector<Logged>{{window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 9)}}));

    // The user drags the frame; the place kept for the next start is where
    // the window is now.
    manager.MoveFrame(40, 60);
    EXPECT_TRUE(placedAt(52, 92)) << rect.left << "," << rect.top;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ASSERT_TRUE(GetWindowPlacement(window, &placement));
    EXPECT_EQ((std::vector<LONG>{placement.rcNormalPosition.left, placement.rcNormalPosition.top,
                                 placement.rcNormalPosition.right, placement.rcNormalPosition.bottom}),
              (std::vector<LONG>{52, 92, 152, 172}));
    // Following the frame asked for no move: the window stays where the
    // manager put it inside the frame.
    const Server::Geometry inFrame = server_.GeometryOf(id);
    EXPECT_EQ((std::vector<int>{inFrame.x, inFrame.y}), (std::vector<int>{12, 32}));
}

TEST_F(WindowInputX11, TheScreenDpiIsTheServersUnlessSet)
{
    const HWND window = Make(WS_POPUP, nullptr, {0, 0, 10, 10});
    const int screen = DefaultScreen(server_.get());
    const int serverDpi = static_cast<int>(std::lround(DisplayWidth(server_.get(), screen) * 25.4 /
                                                       DisplayWidthMM(server_.get(), screen)));
    // ./test.sh runs the server at 120 dpi, headless windows have 96.
    EXPECT_EQ(GetDeviceCaps(GetDC(window), LOGPIXELSX), serverDpi);
    velmora::platform::SetScreenDpi(144);
    EXPECT_EQ(GetDeviceCaps(GetDC(window), LOGPIXELSY), 144);
    EXPECT_EQ(GetDeviceCaps(GetDC(nullptr), LOGPIXELSX), 144);
}

TEST_F(WindowInputX11, MessageBoxesGoToStderrAndNeverWait)
{
    Make(WS_POPUP, nullptr, {0, 0, 10, 10});
    velmora::platform::ClearMessageBoxCalls();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, u"Device \u00e9 lost", u"Velmora", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Velmora: Device \u00e9 lost\n");
    EXPECT_EQ(velmora::platform::MessageBoxCalls().size(), 1u);
}

} // namespace
