// Window state on virtual time: activation, focus and capture sequences,
// the z-order, painting without BeginPaint, geometry with non-client
// metrics, placements, and the screen's work area.
#include "WindowTestSupport.h"
#include "win32/Errors.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace {

using velmora::test::Logged;
using velmora::test::RecordingWindows;

// Turns a RECT into an array, so a test compares all four edges at once and prints them on
// failure.
std::array<LONG, 4> Corners(const RECT& rect)
{
    return {rect.left, rect.top, rect.right, rect.bottom};
}

class WindowState : public RecordingWindows {
protected:
    // Puts back the metrics and work area these tests change: 0 for each metric and the default
    // work area, so later tests see frames with no non-client size.
    void TearDown() override
    {
        RecordingWindows::TearDown();
        for (int metric : {SM_CYCAPTION, SM_CXSIZEFRAME, SM_CYSIZEFRAME, SM_CXMINTRACK, SM_CYMINTRACK})
            velmora::platform::SetSystemMetric(metric, 0);
        velmora::platform::SetWorkArea(std::nullopt);
    }
};

TEST_F(WindowState, ShowingActivatesATopLevelWindowAndFocusesIt)
{
    const HWND first = Make();
    Clear();
    // SW_SHOW returns FALSE because the window was hidden before.
    EXPECT_EQ(ShowWindow(first, SW_SHOW), FALSE);
    EXPECT_EQ(Messages(first), (std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS, WM_SIZE, WM_MOVE}))
        << "the first showing of a hidden window sends its size and position";
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_EQ(GetForegroundWindow(), first);
    EXPECT_EQ(GetFocus(), first);
    EXPECT_TRUE(IsWindowVisible(first));

    const HWND quiet = Make();
    // Shown but not activated, so first stays active.
    EXPECT_EQ(ShowWindow(quiet, SW_SHOWNOACTIVATE), FALSE);
    EXPECT_EQ(GetActiveWindow(), first) << "SW_SHOWNOACTIVATE";

    const HWND second = Make(WS_VISIBLE);
    EXPECT_EQ(GetActiveWindow(), second);
    Clear();
    // Returns nonzero since second was visible. Hiding the active window hands activation to
    // quiet, which was made after first and so lies in front of it.
    EXPECT_NE(ShowWindow(second, SW_HIDE), FALSE);
    EXPECT_EQ(GetActiveWindow(), quiet) << "the frontmost other window takes over";
    // Each WM_ACTIVATE names the other window in lParam: the one taking over for the loser, the
    // one giving up for the winner.
    EXPECT_EQ(Only({WM_ACTIVATE}),
              (std::vector<Logged>{{second, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(quiet)},
                                   {quiet, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(second)}}));

    ASSERT_TRUE(SetForegroundWindow(first));
    EXPECT_EQ(GetForegroundWindow(), first);
    // Bringing a window to the top also activates it.
    EXPECT_TRUE(BringWindowToTop(second));
    EXPECT_EQ(GetActiveWindow(), second);
}

TEST_F(WindowState, FocusAndCaptureChangesAreSentBeforeTheCallsReturn)
{
    const HWND window = Make(WS_VISIBLE);
    const HWND left = Make(WS_CHILD | WS_VISIBLE, window, RECT{0, 0, 10, 10});
    const HWND right = Make(WS_CHILD | WS_VISIBLE, window, RECT{10, 0, 20, 10});
    Clear();

    // SetFocus returns the window that had focus; the visible top-level window held it.
    EXPECT_EQ(SetFocus(left), window);
    EXPECT_EQ(SetFocus(left), left) << "no messages for the focus it already has";
    EXPECT_EQ(SetFocus(right), left);
    EXPECT_EQ(SetFocus(nullptr), right);
    // WM_KILLFOCUS carries the window getting focus and WM_SETFOCUS the one losing it; clearing
    // focus sends a kill with 0.
    EXPECT_EQ(Log(), (std::vector<Logged>{
                         {window, WM_KILLFOCUS, reinterpret_cast<WPARAM>(left), 0},
                         {left, WM_SETFOCUS, reinterpret_cast<WPARAM>(window), 0},
                         {left, WM_KILLFOCUS, reinterpret_cast<WPARAM>(right), 0},
                         {right, WM_SETFOCUS, reinterpret_cast<WPARAM>(left), 0},
                         {right, WM_KILLFOCUS, 0, 0},
                     }));
    EXPECT_EQ(GetFocus(), nullptr);

    Clear();
    // SetCapture returns the previous capture, null at first.
    EXPECT_EQ(SetCapture(left), nullptr);
    EXPECT_EQ(SetCapture(right), left);
    EXPECT_EQ(GetCapture(), right);
    EXPECT_TRUE(ReleaseCapture());
    // A second release with no capture still succeeds but sends nothing, so the log holds two
    // entries.
    EXPECT_TRUE(ReleaseCapture());
    // WM_CAPTURECHANGED goes to the window losing capture, with the new capture window in lParam.
    EXPECT_EQ(Log(), (std::vector<Logged>{
                         {left, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(right)},
                         {right, WM_CAPTURECHANGED, 0, 0},
                     }));

    // Focusing a child of an inactive window activates that window first.
    const HWND other = Make(WS_VISIBLE);
    ASSERT_EQ(GetActiveWindow(), other);
    // The top-level window of left is activated before left gets focus.
    SetFocus(left);
    EXPECT_EQ(GetActiveWindow(), window);
    EXPECT_EQ(GetFocus(), left);

    EXPECT_EQ(EnableWindow(left, FALSE), FALSE) << "was enabled";
    EXPECT_EQ(GetFocus(), nullptr) << "a disabled window gives up the focus";
    EXPECT_FALSE(IsWindowEnabled(left));
    EXPECT_EQ(EnableWindow(left, TRUE), TRUE) << "was disabled";
    // SetFocus on this handle gives null and sets the invalid handle error.
    EXPECT_EQ(SetFocus(reinterpret_cast<HWND>(0x7FF0)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowState, TopmostWindowsStayInFrontUnderThePointer)
{
    const HWND low = Make(WS_VISIBLE, nullptr, RECT{0, 0, 100, 100});
    const HWND high = Make(WS_VISIBLE, nullptr, RECT{50, 50, 150, 150});
    // The two overlap from (50, 50) to (100, 100), so (60, 60) hits whichever is in front.
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), high);
    // HWND_TOPMOST moves low above high without changing activation, since SWP_NOACTIVATE is
    // given.
    ASSERT_TRUE(SetWindowPos(low, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), low);
    EXPECT_EQ(GetActiveWindow(), high) << "SWP_NOACTIVATE";
    BringWindowToTop(high);
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), low) << "a topmost window stays above the others";
    // HWND_NOTOPMOST puts low back among the ordinary windows at their front, and without
    // SWP_NOACTIVATE it is activated too.
    SetWindowPos(low, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetActiveWindow(), low) << "activated without SWP_NOACTIVATE";
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), low);
    BringWindowToTop(high);
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), high);
    RECT rect{};
    GetWindowRect(low, &rect);
    EXPECT_EQ(Corners(rect), (std::array<LONG, 4>{0, 0, 100, 100})) << "no move or size";

    const HWND child = Make(WS_CHILD | WS_VISIBLE, high, RECT{10, 10, 20, 20});
    // The child's client rect (10, 10)-(20, 20) sits at (60, 60)-(70, 70) on the screen, which
    // holds (65, 65).
    EXPECT_EQ(WindowFromPoint(POINT{65, 65}), child);
    EnableWindow(child, FALSE);
    EXPECT_EQ(WindowFromPoint(POINT{65, 65}), high) << "a disabled child gives its parent";
    // A point over no window gives null.
    EXPECT_EQ(WindowFromPoint(POINT{500, 500}), nullptr);
}

TEST_F(WindowState, PaintingKeepsTheUpdateRegionUntilValidated)
{
    const HWND window = Make(WS_VISIBLE); // 100 x 60
    ValidateRect(window, nullptr);
    RECT update{};
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));

    const RECT a{10, 10, 20, 20};
    const RECT b{30, 5, 40, 15};
    // Only b asks for erasing, and that flag is kept with the region.
    InvalidateRect(window, &a, FALSE);
    InvalidateRect(window, &b, TRUE);
    // The box of a (10, 10)-(20, 20) and b (30, 5)-(40, 15) takes the least left and top and the
    // greatest right and bottom.
    ASSERT_TRUE(GetUpdateRect(window, &update, FALSE));
    EXPECT_EQ(Corners(update), (std::array<LONG, 4>{10, 5, 40, 20})) << "the bounding box";
    Clear();
    // Asking with erase TRUE sends WM_ERASEBKGND and leaves the region as it was.
    GetUpdateRect(window, &update, TRUE);
    EXPECT_EQ(Messages(), std::vector<UINT>{WM_ERASEBKGND}) << "the erase flag was kept";

    const RECT outside{500, 500, 600, 600};
    InvalidateRect(window, &outside, FALSE);
    GetUpdateRect(window, &update, FALSE);
    EXPECT_EQ(Corners(update), (std::array<LONG, 4>{10, 5, 40, 20})) << "clipped to the client area";
    const RECT top{0, 0, 100, 10};
    // Removing the band above y = 10 leaves all of a and the part of b from y = 10 to 15, whose
    // box is (10, 10)-(40, 20).
    ValidateRect(window, &top);
    GetUpdateRect(window, &update, FALSE);
    EXPECT_EQ(Corners(update), (std::array<LONG, 4>{10, 10, 40, 20}));
    ValidateRect(window, nullptr);
    // With nothing left, GetUpdateRect reports FALSE even without a rect to fill.
    EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));

    // Paints before it returns, without a message in the queue.
    Clear();
    Handle([](HWND w, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_PAINT)
            return std::nullopt;
        RECT painted{};
        GetUpdateRect(w, &painted, FALSE);
        EXPECT_EQ(Corners(painted), (std::array<LONG, 4>{0, 0, 100, 60}));
        ValidateRect(w, nullptr);
        return 0;
    });
    // RDW_INVALIDATE with no rect marks the whole 100 x 60 client area, and RDW_UPDATENOW has the
    // paint handled before the call returns.
    ASSERT_TRUE(RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE));
    EXPECT_EQ(Messages(), std::vector<UINT>{WM_PAINT});
    MSG message{};
    // The handler validated the window, so no WM_PAINT is left to queue.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));

    // A hidden window is not painted until shown.
    ShowWindow(window, SW_HIDE);
    InvalidateRect(window, nullptr, FALSE);
    // Hidden, the window has an update region but is offered no WM_PAINT.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
}

TEST_F(WindowState, FramesFollowTheNonClientMetrics)
{
    velmora::platform::SetSystemMetric(SM_CYCAPTION, 20);
    velmora::platform::SetSystemMetric(SM_CXSIZEFRAME, 4);
    velmora::platform::SetSystemMetric(SM_CYSIZEFRAME, 4);
    // Made 200 x 150, the client is 200 - 2 x 4 = 192 wide and 150 - 20 - 2 x 4 = 122 high.
    const HWND window = Make(WS_OVERLAPPEDWINDOW, nullptr, RECT{100, 50, 300, 200});
    RECT rect{};
    GetClientRect(window, &rect);
    EXPECT_EQ(Corners(rect), (std::array<LONG, 4>{0, 0, 192, 122}));
    POINT point{0, 0};
    // The client origin sits one frame in and below the caption: (100 + 4, 50 + 4 + 20) = (104,
    // 74).
    ClientToScreen(window, &point);
    EXPECT_EQ((std::pair{point.x, point.y}), (std::pair{104, 74}));
    ScreenToClient(window, &point);
    EXPECT_EQ((std::pair{point.x, point.y}), (std::pair{0, 0}));
    RECT adjusted{0, 0, 192, 122};
    // The inverse: the client rect grows by 4 on each side and by 20 more above, giving (-4, -24,
    // 196, 126).
    AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, FALSE, 0);
    EXPECT_EQ(Corners(adjusted), (std::array<LONG, 4>{-4, -24, 196, 126}));

    const HWND child = Make(WS_CHILD, window, RECT{5, 6, 15, 16});
    GetWindowRect(child, &rect);
    // A child's coordinates are in the parent's client area: (104 + 5, 74 + 6) = (109, 80), 10 x
    // 10.
    EXPECT_EQ(Corners(rect), (std::array<LONG, 4>{109, 80, 119, 90}));

    Clear();
    // The new window is 208 x 150, so WM_SIZE carries the 200 x 122 client and WM_MOVE the client
    // origin (110 + 4, 50 + 24).
    ASSERT_TRUE(MoveWindow(window, 110, 50, 208, 150, TRUE));
    EXPECT_EQ(Only({WM_SIZE, WM_MOVE}), (std::vector<Logged>{{window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(200, 122)},
                                                               {window, WM_MOVE, 0, MAKELPARAM(114, 74)}}));
    EXPECT_EQ(velmora::platform::WindowImage(window)->width, 200) << "the image is the client area";
    Clear();
    // The same rectangle again sends neither WM_SIZE nor WM_MOVE.
    MoveWindow(window, 110, 50, 208, 150, TRUE);
    EXPECT_TRUE(Only({WM_SIZE, WM_MOVE}).empty()) << "nothing changed";

    // WM_GETMINMAXINFO bounds sizing.
    Handle([](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_GETMINMAXINFO)
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{150, 100};
        return std::nullopt;
    });
    // Asked for 10 x 10, the window is held to the 150 x 100 minimum the handler sets in
    // WM_GETMINMAXINFO.
    MoveWindow(window, 0, 0, 10, 10, TRUE);
    GetWindowRect(window, &rect);
    EXPECT_EQ(Corners(rect), (std::array<LONG, 4>{0, 0, 150, 100}));

    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 20);
    EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 0) << "unless set";
    // The screen is 1920 wide here, the width the sizing cases below build on.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
}

TEST_F(WindowState, UserSizingSendsSizingAndTakesWhatTheWindowLeaves)
{
    // No frame metrics are set, so the client area matches the window rect.
    const HWND window = Make(WS_VISIBLE, nullptr, RECT{10, 10, 110, 110});
    Handle([](HWND, UINT message, WPARAM edge, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_SIZING)
            return std::nullopt;
        EXPECT_EQ(edge, WMSZ_BOTTOMRIGHT);
        reinterpret_cast<RECT*>(lParam)->right = 180; // keeps a width of its own
        return TRUE;
    });
    // Drags the bottom-right corner toward (200, 150); the edit the handler makes to the proposed
    // rect in WM_SIZING is what the window takes.
    velmora::platform::DragWindowEdge(window, WMSZ_BOTTOMRIGHT, RECT{10, 10, 200, 150});
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(Corners(rect), (std::array<LONG, 4>{10, 10, 180, 150}));
    // The client is 180 - 10 = 170 by 150 - 10 = 140.
    EXPECT_EQ(Only({WM_SIZE}).back().lParam, MAKELPARAM(170, 140));
}

TEST_F(WindowState, PlacementsAreFortyFourBytesInWorkspaceCoordinates)
{
    static_assert(sizeof(WINDOWPLACEMENT) == 44);
    // The work area starts 30 below the top of the screen, which shifts placements by 30 in y.
    velmora::platform::SetWorkArea(RECT{0, 30, 1920, 1080});
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(Corners(work), (std::array<LONG, 4>{0, 30, 1920, 1080}));

    const HWND window = Make(WS_VISIBLE, nullptr, RECT{100, 130, 400, 330});
    WINDOWPLACEMENT placement{};
    ASSERT_TRUE(GetWindowPlacement(window, &placement));
    EXPECT_EQ(placement.length, 44u);
    EXPECT_EQ(placement.showCmd, UINT{SW_SHOWNORMAL});
    // rcNormalPosition is relative to the work area: the screen rect (100, 130, 400, 330) less 30
    // in y.
    EXPECT_EQ(Corners(placement.rcNormalPosition), (std::array<LONG, 4>{100, 100, 400, 300}));

    ShowWindow(window, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(window));
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(Corners(rect), (std::array<LONG, 4>{0, 30, 1920, 1080})) << "the work area";
    EXPECT_EQ(Only({WM_SIZE}).back().wParam, SIZE_MAXIMIZED);
    GetWindowPlacement(window, &placement);
    EXPECT_EQ(placement.showCmd, UINT{SW_SHOWMAXIMIZED});
    EXPECT_EQ(Corners(placement.rcNormalPosition), (std::array<LONG, 4>{100, 100, 400, 300})) << "kept";

    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition = RECT{10, 20, 110, 70};
    ASSERT_TRUE(SetWindowPlacement(window, &placement));
    EXPECT_FALSE(IsZoomed(window));
    GetWindowRect(window, &rect);
    // The placement (10, 20, 110, 70) goes back to the screen with 30 added in y.
    EXPECT_EQ(Corners(rect), (std::array<LONG, 4>{10, 50, 110, 100}));

    ShowWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(window));
    EXPECT_EQ(GetActiveWindow(), nullptr) << "a minimised window is not active";
    ShowWindow(window, SW_RESTORE);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(GetActiveWindow(), window);

    // A length other than the structure's 44 bytes is refused.
    placement.length = 40;
    EXPECT_FALSE(SetWindowPlacement(window, &placement));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    EXPECT_TRUE(GetClientRect(GetDesktopWindow(), &rect));
    // The desktop covers the whole 1920 x 1080 screen, not the work area.
    EXPECT_EQ(Corners(rect), (std::array<LONG, 4>{0, 0, 1920, 1080}));
}

TEST_F(WindowState, SizesAreHeldToTheTrackSizeAndPlacesToWhatWindowMessagesCarry)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    // Unless set, the largest window is the screen with a sizing border on
    // each side: 1928 x 1088.
    velmora::platform::SetSystemMetric(SM_CXSIZEFRAME, 4);
    velmora::platform::SetSystemMetric(SM_CYSIZEFRAME, 4);
    struct Case {
        const char* what;
        int x, y, width, height;
        std::array<LONG, 4> made;
    };
    // Each case is made and then moved to the same values, and both must give the same rect: sizes
    // are held to 1928 x 1088, positions to -32768 through 32767, and a negative size becomes 0.
    const Case cases[] = {
        {"huge", 0, 0, 2000000000, 2000000000, {0, 0, 1928, 1088}},
        // (kMin itself is CW_USEDEFAULT.)
        {"far to the top left and huge", kMin + 1, kMin + 1, kMax, kMax, {-32768, -32768, -30840, -31680}},
        {"at the far bottom right", kMax, kMax, 100, 50, {32767, 32767, 32867, 32817}},
        {"negative size", 10, 20, -5, -5, {10, 20, 10, 20}},
    };
    for (const Case& c : cases) {
        // Names the case in any failure message.
        SCOPED_TRACE(c.what);
        const HWND window = CreateWindowExW(0, u"Recording", u"", WS_POPUP, c.x, c.y, c.width, c.height, nullptr,
                                            nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        RECT rect{};
        GetWindowRect(window, &rect);
        // Second case worked through: x and y are held to -32768, so right is -32768 + 1928 =
        // -30840 and bottom -32768 + 1088 = -31680.
        EXPECT_EQ(Corners(rect), c.made) << "made";
        // Moving elsewhere first makes the second move a real change, so it goes through the same
        // holding as creation.
        ASSERT_TRUE(MoveWindow(window, 1, 2, 3, 4, TRUE));
        ASSERT_TRUE(MoveWindow(window, c.x, c.y, c.width, c.height, TRUE));
        GetWindowRect(window, &rect);
        EXPECT_EQ(Corners(rect), c.made) << "moved";
        DestroyWindow(window);
    }

    // A placement record, as a damaged file may hold one.
    const HWND window = Make(WS_POPUP, nullptr, RECT{10, 10, 110, 110});
    const struct {
        RECT asked;
        std::array<LONG, 4> placed;
    } placements[] = {
        {{0, 0, 2000000000, 2000000000}, {0, 0, 1928, 1088}},
        {{kMin, kMin, kMax, kMax}, {-32768, -32768, -30840, -31680}},
        {{500, 400, 100, 50}, {500, 400, 500, 400}},
    };
    for (const auto& p : placements) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        placement.showCmd = SW_SHOWNORMAL;
        placement.rcNormalPosition = p.asked;
        // Placements are held the same way, and GetWindowPlacement returns the held rect, not the
        // one asked for.
        ASSERT_TRUE(SetWindowPlacement(window, &placement));
        RECT rect{};
        GetWindowRect(window, &rect);
        // The third placement has right and bottom before left and top, so it becomes an empty
        // rect at (500, 400).
        EXPECT_EQ(Corners(rect), p.placed);
        ASSERT_TRUE(GetWindowPlacement(window, &placement));
        EXPECT_EQ(Corners(placement.rcNormalPosition), p.placed);
    }
}

TEST_F(WindowState, EndDialogHidesTheWindowAndWakesItsLoop)
{
    const HWND dialog = Make(WS_VISIBLE);
    // Returns TRUE, hides the dialog and posts WM_NULL to it, so a loop waiting for messages
    // wakes.
    ASSERT_TRUE(EndDialog(dialog, 2));
    EXPECT_FALSE(IsWindowVisible(dialog));
    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ((std::pair{message.hwnd, message.message}), (std::pair{dialog, WM_NULL}));
    // EndDialog fails for this handle, which is not a window.
    EXPECT_FALSE(EndDialog(reinterpret_cast<HWND>(0x7FF0), 1));
}

} // namespace
