// Input given headless: key messages with their lParam bits, characters from
// TranslateMessage, the key state, mouse routing to the window under the
// pointer, the capture and the focus, double clicks, the wheel, cursors.
#include "WindowTestSupport.h"
#include "win32/Errors.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using velmora::platform::InjectKey;
using velmora::platform::InjectKeyStroke;
using velmora::platform::InjectMouseButton;
using velmora::platform::InjectMouseMove;
using velmora::platform::InjectWheel;
using velmora::platform::MouseButton;
using velmora::test::Logged;
using velmora::test::RecordingWindows;

// Bit 29 of a key message's lParam, the context code, which is set while Alt is held.
constexpr LPARAM kContext = LPARAM{1} << 29;
// Bit 30, the previous key state, which is set when the key was already down before this message,
// as on a repeat or a release.
constexpr LPARAM kPrevious = LPARAM{1} << 30;

// Fixture that adds a focused window and a keyboard-only view of the message log kept by
// RecordingWindows.
class WindowInput : public RecordingWindows {
protected:
    // A shown (so active and focused) window with its client area at
    // (10, 20) on the screen, 100 x 60.
    HWND Focused()
    {
        const HWND window = Make(WS_VISIBLE);
        // Pumping lets the activation and focus messages from showing the window be handled, and
        // Clear then drops them, so each test's log starts with its own input only.
        Pump();
        Clear();
        return window;
    }

    static std::vector<Logged> Keys()
    {
        // The log filtered to the six keyboard messages, in the order they were handled.
        return Only({WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR});
    }
};

// Ctrl down, C down, WM_CHAR, C up and Ctrl up make five messages; Ctrl+C translates to character
// 3 ('C' minus 64).
TEST_F(WindowInput, CtrlCGivesKeyDownThenCharacterThree)
{
    const HWND window = Focused();
    InjectKey(VK_CONTROL, true);
    InjectKeyStroke('C');
    InjectKey(VK_CONTROL, false);
    Pump();
    const std::vector<Logged> keys = Keys();
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].message, WM_KEYDOWN);
    EXPECT_EQ(keys[0].wParam, VK_CONTROL);
    EXPECT_EQ(keys[1].message, WM_KEYDOWN);
    EXPECT_EQ(keys[1].wParam, WPARAM{'C'});
    // Bits 0-15 hold the repeat count 1 and bits 16-23 hold scan code 0x2E; bits 29 and 30 stay
    // clear for a first press without Alt.
    EXPECT_EQ(keys[1].lParam, 1 | (LPARAM{0x2E} << 16)) << "repeat 1, scan code, no context, not down before";
    // TranslateMessage gives the WM_CHAR the same lParam as the key-down it came from.
    EXPECT_EQ(keys[2], (Logged{window, WM_CHAR, 3, keys[1].lParam}));
    EXPECT_EQ(keys[3].message, WM_KEYUP);
    // 0xC02E0001 keeps the repeat count and scan code and adds bit 31 (transition) and bit 30
    // (previous state) for a release.
    EXPECT_EQ(static_cast<DWORD>(keys[3].lParam), 0xC02E0001u) << "previous state and transition set";
    EXPECT_EQ(keys[4].message, WM_KEYUP);
}

TEST_F(WindowInput, AltGivesSystemKeysWithTheContextCode)
{
    Focused();
    InjectKey(VK_MENU, true);
    InjectKey(VK_F4, true);
    InjectKey(VK_F4, true); // held: the key repeats
    InjectKey(VK_F4, false);
    InjectKeyStroke('F');
    InjectKey(VK_MENU, false);
    InjectKeyStroke(VK_F10);
    Pump();
    const std::vector<Logged> keys = Keys();
    // Alt, F4, F4 repeat, F4 up, F, SYSCHAR, F up, Alt up, F10 down and F10 up make ten messages.
    ASSERT_EQ(keys.size(), 10u);
    EXPECT_EQ(keys[0].message, WM_SYSKEYDOWN);
    EXPECT_EQ(keys[0].wParam, VK_MENU);
    EXPECT_NE(keys[0].lParam & kContext, 0);
    EXPECT_EQ(keys[1].message, WM_SYSKEYDOWN);
    EXPECT_EQ(keys[1].wParam, VK_F4);
    // On the first F4 press Alt gives the context bit, but F4 was not down before.
    EXPECT_EQ(keys[1].lParam & (kContext | kPrevious), kContext);
    EXPECT_EQ(keys[2].lParam & (kContext | kPrevious), kContext | kPrevious) << "a repeat";
    EXPECT_EQ(keys[3].message, WM_SYSKEYUP);
    EXPECT_EQ(keys[4].message, WM_SYSKEYDOWN);
    // Alt+F without Shift translates to WM_SYSCHAR with a lowercase 'f'.
    EXPECT_EQ((std::pair{keys[5].message, keys[5].wParam}), (std::pair{WM_SYSCHAR, WPARAM{u'f'}}));
    EXPECT_EQ(keys[6].message, WM_SYSKEYUP);
    EXPECT_EQ(keys[7].message, WM_SYSKEYUP);
    EXPECT_EQ(keys[7].wParam, VK_MENU);
    EXPECT_EQ(keys[8].message, WM_SYSKEYDOWN) << "F10 is a system key without Alt";
    EXPECT_EQ(keys[8].wParam, VK_F10);
    EXPECT_EQ(keys[8].lParam & kContext, 0);
}

TEST_F(WindowInput, CharactersFollowTheUsLayout)
{
    struct Case {
        std::vector<BYTE> held;
        BYTE key;
        // With Ctrl, a letter gives its control code ('Z' gives 26, 'A' gives 1); Ctrl with a
        // digit, or Ctrl+Alt with a letter, gives no character.
        char16_t character; // 0: none
    };
    const Case cases[] = {
        {{}, 'A', u'a'},
        {{VK_SHIFT}, 'A', u'A'},
        {{VK_RSHIFT}, '1', u'!'},
        {{}, VK_OEM_2, u'/'},
        {{VK_SHIFT}, VK_OEM_7, u'"'},
        {{VK_CONTROL}, 'Z', 26},
        {{VK_RCONTROL}, 'A', 1},
        {{VK_CONTROL}, '1', 0},
        {{VK_CONTROL, VK_MENU}, 'Q', 0},
        {{}, VK_RETURN, u'\r'},
        {{}, VK_F4, 0},
        {{}, VK_LEFT, 0},
    };
    Focused();
    for (const Case& c : cases) {
        for (BYTE key : c.held)
            InjectKey(key, true);
        InjectKeyStroke(c.key);
        for (BYTE key : c.held)
            InjectKey(key, false);
        // Clear drops the previous case's messages; the new input is still queued, so the Pump
        // that follows logs only this case.
        Clear();
        Pump();
        const std::vector<Logged> chars = Only({WM_CHAR, WM_SYSCHAR});
        if (c.character == 0) {
            EXPECT_TRUE(chars.empty()) << "key " << int{c.key};
        } else {
            ASSERT_EQ(chars.size(), 1u) << "key " << int{c.key};
            EXPECT_EQ(chars[0].wParam, WPARAM{c.character}) << "key " << int{c.key};
        }
    }
}

TEST_F(WindowInput, KeyStateFollowsTheMessagesTheThreadTakes)
{
    Focused();
    InjectKey(VK_RSHIFT, true);
    // A negative value means the high bit is set, so the key is down; GetAsyncKeyState sees the
    // injection at once.
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0) << "at once";
    // GetKeyState changes only when the thread takes the key message from its queue, so it is
    // still up until Pump.
    EXPECT_GE(GetKeyState(VK_SHIFT), 0) << "not before the thread takes the message";
    Pump();
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
    EXPECT_GE(GetKeyState(VK_LSHIFT), 0);
    InjectKey(VK_RSHIFT, false);
    InjectKeyStroke(VK_CAPITAL);
    Pump();
    EXPECT_GE(GetKeyState(VK_SHIFT), 0) << "up again (its low bit toggles as every key's does)";
    // After one CapsLock stroke the low bit (toggled) is 1 and the high bit (down) is 0, so the
    // value is exactly 1.
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 1) << "toggled, up";
    InjectKeyStroke(VK_CAPITAL);
    Pump();
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);
}

TEST_F(WindowInput, DoubleClicksNeedTheClassStyleTimeAndPlace)
{
    struct Case {
        std::chrono::milliseconds after;
        int dx;
        bool dblclks; // the class asks for double clicks
        UINT second;
    };
    // The cases bound a double click to at most 500 ms and at most 2 px apart: 501 ms or 3 px
    // gives a plain press, and so does a class without double clicks.
    const Case cases[] = {
        {100ms, 0, true, WM_LBUTTONDBLCLK},  {500ms, 2, true, WM_LBUTTONDBLCLK}, {501ms, 0, true, WM_LBUTTONDOWN},
        {100ms, 3, true, WM_LBUTTONDOWN},    {100ms, -2, true, WM_LBUTTONDBLCLK}, {100ms, 0, false, WM_LBUTTONDOWN},
    };
    // A class registered with no style, so its windows do not ask for double clicks.
    WNDCLASSW plain{};
    plain.lpfnWndProc = &RecordingWindows::Procedure;
    plain.lpszClassName = u"Plain";
    ASSERT_NE(RegisterClassW(&plain), 0);
    // Each case presses 10 px further right, so its first press is never paired with the press of
    // the case before.
    int x = 20;
    for (const Case& c : cases) {
        const HWND window = Make(WS_VISIBLE, nullptr, RECT{0, 0, 200, 100}, c.dblclks ? u"Recording" : u"Plain");
        Pump();
        Clear();
        InjectMouseButton(MouseButton::Left, true, POINT{x, 50});
        InjectMouseButton(MouseButton::Left, false, POINT{x, 50});
        velmora::platform::RunFor(c.after);
        InjectMouseButton(MouseButton::Left, true, POINT{x + c.dx, 50});
        InjectMouseButton(MouseButton::Left, false, POINT{x + c.dx, 50});
        Pump();
        const std::vector<Logged> presses = Only({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
        ASSERT_EQ(presses.size(), 2u);
        EXPECT_EQ(presses[0].message, WM_LBUTTONDOWN);
        EXPECT_EQ(presses[1].message, c.second) << c.after.count() << " ms, " << c.dx << " px";
        DestroyWindow(window);
        // Waiting a second, longer than the double-click time, keeps the next case's first press
        // from completing a double click.
        velmora::platform::RunFor(1s);
        x += 10;
    }
    // A third press starts over.
    Make(WS_VISIBLE, nullptr, RECT{0, 0, 200, 100});
    Pump();
    Clear();
    // Down, double click, down: the third press does not extend the double click.
    for (int i = 0; i < 3; ++i) {
        InjectMouseButton(MouseButton::Left, true, POINT{5, 5});
        InjectMouseButton(MouseButton::Left, false, POINT{5, 5});
    }
    Pump();
    const std::vector<Logged> presses = Only({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_EQ(presses[2].message, WM_LBUTTONDOWN);
    UnregisterClassW(u"Plain", nullptr);
}

TEST_F(WindowInput, MouseInputGoesToTheWindowUnderThePointerOrTheCapture)
{
    // Gives the back window a 20 px caption, so its client area starts 20 px below its top.
    velmora::platform::SetSystemMetric(SM_CYCAPTION, 20);
    const HWND back = Make(WS_VISIBLE | WS_CAPTION, nullptr, RECT{0, 0, 300, 200});
    const HWND front = Make(WS_VISIBLE, nullptr, RECT{100, 100, 200, 150});
    const HWND child = Make(WS_VISIBLE | WS_CHILD, front, RECT{10, 10, 30, 30});
    Pump();
    Clear();

    InjectMouseButton(MouseButton::Left, true, POINT{115, 115});
    Pump();
    // The child's client origin is at front (100,100) plus (10,10), so screen (115,115) is client
    // (5,5).
    EXPECT_EQ(Only({WM_LBUTTONDOWN}), (std::vector<Logged>{{child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)}}));
    InjectMouseButton(MouseButton::Left, false, POINT{115, 115});

    // A press in the back window's client area activates it first.
    Clear();
    // Ctrl held during the press adds MK_CONTROL to the wParam.
    InjectKey(VK_CONTROL, true);
    InjectMouseButton(MouseButton::Right, true, POINT{50, 60});
    InjectKey(VK_CONTROL, false);
    EXPECT_EQ(GetActiveWindow(), back);
    Pump();
    // Screen (50,60) is client (50,40) below the 20 px caption.
    EXPECT_EQ(Only({WM_RBUTTONDOWN}),
              (std::vector<Logged>{{back, WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, MAKELPARAM(50, 40)}}));
    InjectMouseButton(MouseButton::Right, false, POINT{50, 60});

    // The caption gives the non-client messages in screen coordinates.
    Clear();
    InjectMouseButton(MouseButton::Left, true, POINT{40, 10});
    InjectMouseButton(MouseButton::Left, false, POINT{40, 10});
    Pump();
    // Non-client button messages carry the hit-test code in wParam and screen coordinates in
    // lParam.
    EXPECT_EQ(Only({WM_NCLBUTTONDOWN}), (std::vector<Logged>{{back, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(40, 10)}}));

    // Under capture every move goes to the capture, in its client coordinates.
    SetCapture(child);
    Clear();
    InjectMouseMove(POINT{5, 6});
    Pump();
    // Screen (5,6) less the child's origin (110,110) gives (-105,-104), which lies outside the
    // child's client area yet still goes to it.
    EXPECT_EQ(Only({WM_MOUSEMOVE}), (std::vector<Logged>{{child, WM_MOUSEMOVE, 0, MAKELPARAM(-105, -104)}}));
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ((std::pair{cursor.x, cursor.y}), (std::pair{5, 6}));
    ReleaseCapture();

    // Disabled windows take none.
    EnableWindow(back, FALSE);
    Clear();
    InjectMouseButton(MouseButton::Left, true, POINT{50, 60});
    InjectMouseButton(MouseButton::Left, false, POINT{50, 60});
    Pump();
    EXPECT_TRUE(Only({WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());
    // Puts the caption height back to 0 for the other tests.
    velmora::platform::SetSystemMetric(SM_CYCAPTION, 0);
}

TEST_F(WindowInput, TheWheelReachesTheFocusWithScreenCoordinatesAndASignedDelta)
{
    const HWND window = Focused();
    InjectMouseMove(POINT{30, 40});
    InjectKey(VK_SHIFT, true);
    InjectWheel(-120);
    // The second argument makes this a horizontal wheel turn, which arrives as WM_MOUSEHWHEEL.
    InjectWheel(240, true);
    InjectKey(VK_SHIFT, false);
    Pump();
    const std::vector<Logged> wheel = Only({WM_MOUSEWHEEL, WM_MOUSEHWHEEL});
    ASSERT_EQ(wheel.size(), 2u);
    // WM_MOUSEWHEEL's high wParam word holds the signed delta and its low word holds the key
    // flags; lParam holds the pointer in screen coordinates.
    EXPECT_EQ(wheel[0], (Logged{window, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, -120), MAKELPARAM(30, 40)}));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wParam), -120);
    EXPECT_EQ(wheel[1].message, WM_MOUSEHWHEEL);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[1].wParam), 240);
}

TEST_F(WindowInput, CursorsAreStableHandles)
{
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), arrow);
    const LPCWSTR others[] = {IDC_IBEAM, IDC_WAIT, IDC_HAND, IDC_SIZEALL, IDC_SIZENWSE, IDC_SIZENESW,
                              IDC_SIZEWE, IDC_SIZENS, IDC_NO, IDC_APPSTARTING, IDC_HELP, IDC_CROSS, IDC_UPARROW};
    for (LPCWSTR id : others) {
        const HCURSOR cursor = LoadCursorW(nullptr, id);
        EXPECT_NE(cursor, nullptr);
        EXPECT_NE(cursor, arrow);
    }
    // An id outside the system cursors loads nothing and sets ERROR_RESOURCE_NAME_NOT_FOUND.
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

    const HWND window = Make();
    const HCURSOR beam = LoadCursorW(nullptr, IDC_IBEAM);
    // SetClassLongW returns the previous class cursor, which is 0 for the class Make uses.
    EXPECT_EQ(SetClassLongW(window, GCL_HCURSOR, static_cast<LONG>(reinterpret_cast<LONG_PTR>(beam))), 0u);
    EXPECT_EQ(reinterpret_cast<HCURSOR>(static_cast<ULONG_PTR>(GetClassLongW(window, GCL_HCURSOR))), beam);
    // SetCursor returns the cursor it replaces; none was set before this call.
    EXPECT_EQ(SetCursor(arrow), nullptr);
    EXPECT_EQ(SetCursor(beam), arrow);
    EXPECT_EQ(GetCursor(), beam);
}

} // namespace
