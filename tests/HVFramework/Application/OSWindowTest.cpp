// The OS window between the window layer and a root window: pointer, wheel
// and key messages as root-window input, capture on press and hover,
// painting, sizing, moving, the system close, the hand-over message, the
// idle kick, the modal loop, the saved placement and the clipboard's
// messages. Headless, on virtual
// time; input comes from the platform's injection or as sent messages.
#include "Application/OSWindow.h"

#include "ControlBase/ControlCreator.h"
#include "ControlTestSupport.h"
#include "Controls/Dialog.h"
#include "Notification/NotificationCenter.h"
#include "SkinDocuments.h"
#include "System/ClipBoard.h"
#include "TestApplication.h"
#include "UiControl.h"
#include "Utilities/Storage/LWrapperStringable.h"
#include "ui/Clipboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {
namespace {

std::vector<std::string>& ProbeLog()
{
    // One log shared by every probe control and test; Make, Hold, LetGo and the fixture's
    // destructor clear it, so each check sees only its own input.
    static std::vector<std::string> log;
    return log;
}

// Logs the input the root window hands it.
class ProbeControl : public HV::LControl
{
public:
    // The third argument is ignored; the base always gets false.
    ProbeControl(const HV::RCPtr<HV::LControl>& parent, const HV::String& name, bool)
        : HV::LControl(parent, name, false)
    {
    }

    HRESULT OnMouseDown(const HV::ConstRCPtr<HV::LMouseButtonParam>& e) override
    {
        // Logs the button, the double-click flag, the modifiers in hex and the client point, e.g.
        // "down 1 0 0 30,40".
        ProbeLog().push_back(Format("down %d %d %x %d,%d", e->GetButton(), e->GetDoubleClick(), e->GetModifiers(),
                                    e->GetPoint().x, e->GetPoint().y));
        // The press is passed on so the base control's own handling still runs.
        return HV::LControl::OnMouseDown(e);
    }
    HRESULT OnMouseUp(const HV::ConstRCPtr<HV::LMouseButtonParam>& e) override
    {
        ProbeLog().push_back(Format("up %d %x", e->GetButton(), e->GetModifiers()));
        return HV::LControl::OnMouseUp(e);
    }
    HRESULT OnMouseWheel(const HV::ConstRCPtr<HV::LMouseWheelParam>& e) override
    {
        // Both wheel axes log in the same format; the code alone tells direction and axis apart.
        ProbeLog().push_back(Format("wheel %d %d,%d", e->GetCode(), e->GetPoint().x, e->GetPoint().y));
        return 0;
    }
    HRESULT OnHorizontalMouseWheel(const HV::ConstRCPtr<HV::LMouseWheelParam>& e) override
    {
        ProbeLog().push_back(Format("wheel %d %d,%d", e->GetCode(), e->GetPoint().x, e->GetPoint().y));
        return 0;
    }
    void OnKey(const HV::ConstRCPtr<HV::LKeyParam>& key) override
    {
        // The code is logged as eight hex digits, followed by the side mask, the previous-state
        // flag and the keyboard origin.
        ProbeLog().push_back(Format("key %08x %02x %d %d", static_cast<unsigned>(key->GetCode()), key->GetSideMask(),
                                    key->GetPreviousState(), key->GetKeyboardOrigin()));
    }

    static std::string Format(const char* format, auto... values)
    {
        // snprintf cuts anything past 95 characters; every entry logged here is shorter.
        char text[96];
        std::snprintf(text, sizeof(text), format, values...);
        return text;
    }
};

// The application of these tests: the second instance's hand-over and the
// power events are recorded.
class ShellTestApplication : public TestApplication
{
public:
    HRESULT OnCopyData(const HV::String& text) override
    {
        // Recorded narrowed, so cases compare against plain strings.
        handedOver.push_back(Narrow(text));
        return 0;
    }
    // Refuses every power request, so that its answer tells from the
    // window's own.
    LRESULT OnPowerBroadcast(WPARAM event, LPARAM data) override
    {
        powerEvents.emplace_back(event, data);
        return 0;
    }
    std::vector<std::string> handedOver;
    std::vector<std::pair<WPARAM, LPARAM>> powerEvents;
};

// Records the application center's notifications.
class CenterListener : public HV::LNotificationClient
{
public:
    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                           const HV::RCPtr<HV::LNotification>& notification) override
    {
        // Each entry is the notification's name, marked when the notification carried a payload.
        heard.push_back(Narrow(HV::LNotification::GetNotificationName(notification->GetID())) +
                        (notification->GetPayload() ? " with payload" : ""));
        return 0;
    }
    std::vector<std::string> heard;
};

// Make's default window position; client points in the tests are offsets from it.
constexpr LONG kLeft = 100;
constexpr LONG kTop = 50;

class OSWindowTest : public ::testing::Test
{
protected:
    OSWindowTest()
    {
        // The 200 x 100 minimum of "main" is what the sizing test runs into.
        app.LoadDocuments(OneSkin(R"(
            <SubControl Class="Test.Probe" Name="main" XMinSizeAbs="200" YMinSizeAbs="100"><Skin Name="M" LookList="Red"/></SubControl>
            <SubControl Class="Test.Dialog" Name="dialog"><Skin Name="D" LookList="Red"/></SubControl>
            <SubControl Class="Test.Control" Name="plain"><Skin Name="P" LookList="Red"/></SubControl>)"));
        RegisterPlainControls(*app.GetControlFactory());
        // Test.Probe controls are ProbeControl objects, so their input lands in the log;
        // Test.Dialog controls are real dialogs.
        app.GetControlFactory()->RegisterControlCreateFunction(u"Test.Probe", &HV::CreateControlOfClass<ProbeControl>);
        app.GetControlFactory()->RegisterControlCreateFunction(u"Test.Dialog", &HV::CreateControlOfClass<HV::LDialog>);
        // A 1920 x 1080 work area, which a maximised window fills in the size test.
        app.SetScreenWorkArea(0, 0, 1920, 1080);
    }

    ~OSWindowTest() override
    {
        // Let go while a window still takes the key messages: the keyboard
        // state follows the messages that are taken.
        LetGo();
        // Object yields null for windows already destroyed, such as one the modal loop deleted, so
        // no object is freed twice.
        for (HWND window : made)
            if (HV::OSWindow* object = Object(window))
                delete object;
        ProbeLog().clear();
        // Restores the caption height some tests set.
        velmora::platform::SetSystemMetric(SM_CYCAPTION, 0);
    }

    // An OS window of that style with the client area at (x, y), 300 x 200,
    // on the recording renderer, with `rootName` as its root control, shown.
    HV::OSWindow* Make(const char16_t* rootName, DWORD style = WS_OVERLAPPEDWINDOW, LONG x = kLeft, LONG y = kTop)
    {
        auto* window = new HV::OSWindow;
        EXPECT_TRUE(window->CreateEx(0, u"OSWindowTest", u"Probe", style, x, y, 300, 200, nullptr, nullptr));
        // Handles are kept so the destructor can free whatever windows are still alive.
        made.push_back(window->m_hWnd);
        window->AttachRootWindow(HV::RCPtr<HV::LRenderer>(&app.Renderer()));
        EXPECT_EQ(window->GetRootWindow()->LoadRootControl(rootName), 0);
        window->ShowWindow(SW_SHOW);
        Pump();
        // Clears what showing and the first paint logged, so tests see only their own input.
        ProbeLog().clear();
        return window;
    }

    // The window's object while it lives.
    static HV::OSWindow* Object(HWND window)
    {
        // IsWindow is tested first, so a handle of a destroyed window never reaches
        // FromHandlePermanent.
        return IsWindow(window) ? dynamic_cast<HV::OSWindow*>(CWnd::FromHandlePermanent(window)) : nullptr;
    }

    static void Pump()
    {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // Holds the keys down (the window sees their messages, which are then
    // forgotten).
    void Hold(std::initializer_list<BYTE> keys)
    {
        for (BYTE key : keys) {
            velmora::platform::InjectKey(key, true);
            // Each held key is remembered so LetGo releases exactly those.
            heldKeys.push_back(key);
        }
        Pump();
        ProbeLog().clear();
    }
    void LetGo()
    {
        for (BYTE key : heldKeys)
            velmora::platform::InjectKey(key, false);
        // Emptied so the next Hold starts with no keys down.
        heldKeys.clear();
        Pump();
        ProbeLog().clear();
    }

    ShellTestApplication app;
    std::vector<HWND> made;
    std::vector<BYTE> heldKeys;
};

TEST_F(OSWindowTest, OneWheelEventPerMessageWithTheRemainderKeptPerAxis)
{
    HV::OSWindow* window = Make(u"main");
    struct Step {
        UINT message;
        short delta;
        const char* event; // null: none
        int vertical;
        int horizontal;
    };
    // One notch is 120: 60 + 60 makes one event and empties the remainder, and 360 is three
    // notches but one event. -250 gives a down event and keeps -10. The horizontal axis keeps its
    // own remainder: -130 leaves -10, then -10 + 250 = 240 is exactly two notches. 119 on top of
    // the vertical -10 makes 109, still under a notch.
    const Step steps[] = {
        {WM_MOUSEWHEEL, 60, nullptr, 60, 0},
        {WM_MOUSEWHEEL, 60, "wheel 1 150,100", 0, 0},
        {WM_MOUSEWHEEL, 360, "wheel 1 150,100", 0, 0}, // three notches, one event
        {WM_MOUSEWHEEL, -250, "wheel 0 150,100", -10, 0},
        {WM_MOUSEHWHEEL, -130, "wheel 2 150,100", -10, -10},
        {WM_MOUSEHWHEEL, 250, "wheel 3 150,100", -10, 0},
        {WM_MOUSEWHEEL, 119, nullptr, 109, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.delta);
        ProbeLog().clear();
        // The delta sits in wParam's high word and the screen point in lParam; the log shows it in
        // client coordinates as (150, 100).
        SendMessageW(window->m_hWnd, step.message, MAKEWPARAM(0, static_cast<WORD>(step.delta)),
                     MAKELPARAM(kLeft + 150, kTop + 100));
        EXPECT_EQ(ProbeLog(), step.event ? std::vector<std::string>{step.event} : std::vector<std::string>{});
        EXPECT_EQ(window->GetWheelRemainder(0), step.vertical);
        EXPECT_EQ(window->GetWheelRemainder(1), step.horizontal);
    }
}

TEST_F(OSWindowTest, AReleaseOverAnotherWindowEndsThePressAndGivesUpTheCapture)
{
    HV::OSWindow* window = Make(u"main");
    // A window of another class to the right of the probe window, where the button is released.
    const HWND other = CreateWindowExW(0, u"STATIC", u"", WS_VISIBLE, 600, 50, 100, 100, nullptr, nullptr, nullptr,
                                       nullptr);
    velmora::platform::InjectMouseButton(velmora::platform::MouseButton::Left, true, {kLeft + 30, kTop + 40});
    Pump();
    // A press takes the capture and counts one press.
    EXPECT_EQ(GetCapture(), window->m_hWnd);
    EXPECT_EQ(window->GetPressCount(), 1);
    // Released over the other window; under the capture the probe still gets the release, which
    // ends the press.
    velmora::platform::InjectMouseButton(velmora::platform::MouseButton::Left, false, {650, 100});
    Pump();
    EXPECT_EQ(window->GetPressCount(), 0);
    EXPECT_FALSE(window->HasCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    // Both events reach the probe, the press at client (30, 40).
    EXPECT_EQ(ProbeLog(), (std::vector<std::string>{"down 1 0 0 30,40", "up 1 0"}));
    DestroyWindow(other);
}

TEST_F(OSWindowTest, HoverTakesTheCaptureInTheClientAreaAndGivesItUpOverTheCaption)
{
    // With a 20-pixel caption, a point 5 pixels below the window's top lies in the caption and not
    // the client area.
    velmora::platform::SetSystemMetric(SM_CYCAPTION, 20);
    HV::OSWindow* window = Make(u"main");
    RECT frame{};
    GetWindowRect(window->m_hWnd, &frame);
    POINT client{50, 50};
    ClientToScreen(window->m_hWnd, &client);
    const POINT caption{client.x, frame.top + 5};
    ASSERT_GT(client.y - 50, frame.top + 5) << "the caption lies above the client area";

    struct Move {
        POINT to;
        bool capture;
    };
    // Hovering over the client area takes the capture, the caption gives it up, and moving back
    // takes it again.
    const Move moves[] = {{client, true}, {caption, false}, {client, true}};
    for (const Move& move : moves) {
        velmora::platform::InjectMouseMove(move.to);
        Pump();
        EXPECT_EQ(window->HasCapture(), move.capture) << move.to.y;
        EXPECT_EQ(GetCapture() == window->m_hWnd, move.capture) << move.to.y;
    }
}

TEST_F(OSWindowTest, KeyMessagesCarryTheModifiersOfTheKeyboardState)
{
    HV::OSWindow* window = Make(u"main");
    // The root control needs the focus for key messages to reach the probe.
    window->GetRootWindow()->SetFocusControl(window->GetRootWindow()->GetRootControl());
    // The lParam bits of a key message: 0x20000000 is the context code, 0x40000000 the previous
    // key state.
    constexpr LPARAM kContext = 0x20000000;
    constexpr LPARAM kRepeat = 0x40000000;
    struct Case {
        std::vector<BYTE> held;
        UINT message;
        WPARAM key;
        LPARAM flags;
        const char* event; // null: none
    };
    // Comparing rows: a key down sets 0x20000000 in the code, the virtual key sits in the third
    // byte, and Ctrl, Shift, Alt and a Windows key add 0x01, 0x02, 0x04 and 0x08 to the top byte.
    // Alt+F4 down is therefore 0x24 then 0x73. The side mask tells which physical modifier keys
    // are held.
    const Case cases[] = {
        {{}, WM_KEYDOWN, 'A', 0, "key 20410000 00 0 1"},
        {{}, WM_KEYDOWN, 'A', kRepeat, "key 20410000 00 1 1"},
        {{}, WM_KEYUP, 'A', 0, "key 00410000 00 1 1"},
        {{VK_CONTROL}, WM_KEYDOWN, 'S', 0, "key 21530000 04 0 1"},
        {{VK_RCONTROL, VK_RSHIFT}, WM_KEYDOWN, 'S', 0, "key 23530000 0a 0 1"},
        {{VK_MENU}, WM_SYSKEYDOWN, VK_F4, kContext, "key 24730000 10 0 1"},
        {{VK_MENU}, WM_KEYDOWN, 'A', 0, "key 20410000 00 0 1"}, // Alt only with the context code
        {{VK_LWIN}, WM_KEYDOWN, 'A', 0, "key 28410000 40 0 1"},
        // Without virtual key: plain key messages only with Ctrl and Alt,
        // the system ones always; never the down bit.
        {{VK_CONTROL}, WM_KEYDOWN, 0, 0, nullptr},
        {{VK_CONTROL}, WM_KEYDOWN, 0, kContext, "key 05000000 04 0 1"},
        {{}, WM_SYSKEYDOWN, 0, 0, "key 00000000 00 0 1"},
        // Characters carry Shift and Ctrl only, and none while a Windows key
        // is down.
        {{VK_CONTROL}, WM_CHAR, 3, 0, "key 01000003 00 0 1"},
        {{VK_MENU}, WM_CHAR, 'a', kContext, "key 00000061 00 0 1"},
        {{VK_SHIFT}, WM_CHAR, 'A', 0, "key 02000041 00 0 1"},
        {{VK_RWIN}, WM_CHAR, 'a', 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event ? c.event : "none");
        // Each key gets its own Hold call, which pumps and clears the log each time.
        for (BYTE key : c.held)
            Hold({key});
        // The low bit gives the message a repeat count of 1.
        SendMessageW(window->m_hWnd, c.message, c.key, 1 | c.flags);
        EXPECT_EQ(ProbeLog(), c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{});
        // Releasing after each case keeps held keys from leaking into the next one.
        LetGo();
    }
}

TEST_F(OSWindowTest, PointerMessagesCarryCtrlShiftAndAltOnly)
{
    HV::OSWindow* window = Make(u"main");
    // The Windows key is held too, yet neither logged event changes because of it.
    Hold({VK_CONTROL, VK_SHIFT, VK_MENU, VK_LWIN});
    SendMessageW(window->m_hWnd, WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL | MK_SHIFT, MAKELPARAM(10, 20));
    SendMessageW(window->m_hWnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(11, 21));
    // The second message names neither Ctrl nor Shift in its wParam, and its modifiers read 0x40
    // against 0x49 for the first; Alt, held throughout, is named by neither wParam.
    EXPECT_EQ(ProbeLog(), (std::vector<std::string>{"down 4 0 49 10,20", "down 1 1 40 11,21"}));
}

TEST_F(OSWindowTest, APaintThatOnlyUncoversDrawsNothingOfTheTree)
{
    HV::OSWindow* window = Make(u"main");
    const auto paint = [&] {
        app.Renderer().ClearRecords();
        UpdateWindow(window->m_hWnd);
        return app.Renderer().records;
    };
    // The first paint draws the tree and leaves nothing pending.
    paint();
    const RECT uncovered{10, 10, 60, 60};
    InvalidateRect(window->m_hWnd, &uncovered, FALSE);
    EXPECT_TRUE(paint().empty()) << "another window uncovered part of this one: the image is presented again";

    InvalidateRect(window->m_hWnd, nullptr, FALSE);
    const std::vector<RenderRecord> whole = paint();
    ASSERT_FALSE(whole.empty());
    // An OS invalidation of the whole client area redraws it all, clipped to 300 x 200.
    EXPECT_EQ(whole.front().clip, (HV::RectT<double>{0, 0, 300, 200}));

    // With the program's own invalid rectangle pending, the OS rectangle is ignored and only the
    // program's rectangle is drawn.
    window->GetRootWindow()->InvalidateRect({20, 30, 40, 50});
    InvalidateRect(window->m_hWnd, &uncovered, FALSE);
    const std::vector<RenderRecord> own = paint();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.front().clip, (HV::RectT<double>{20, 30, 40, 50})) << "only what the program invalidated";
}

TEST_F(OSWindowTest, SizeMessagesResizeTheTreeOnlyWhenRestoredOrMaximised)
{
    HV::OSWindow* window = Make(u"main");
    HV::LRootWindow& root = *window->GetRootWindow();
    const HWND handle = window->m_hWnd;
    struct Step {
        const char* name;
        std::function<void()> act;
        bool resized;
    };
    const Step steps[] = {
        {"restored", [&] { MoveWindow(handle, kLeft, kTop, 250, 150, FALSE); }, true},
        {"minimised", [&] { ShowWindow(handle, SW_MINIMIZE); }, false},
        {"maximised", [&] { ShowWindow(handle, SW_MAXIMIZE); }, true},
    };
    // The tree's width carries over when a size message does not resize it; it starts at Make's
    // 300.
    double treeWidth = 300;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared first, so only this step's size message can set it.
        root.SetFullRepaint(false);
        step.act();
        RECT client{};
        ::GetClientRect(handle, &client);
        EXPECT_EQ(root.GetFullRepaint(), step.resized);
        if (step.resized)
            treeWidth = client.right;
        EXPECT_EQ(root.GetRootControl()->GetPlacementRectangle().width, treeWidth);
        // Every size type is the render target's new extent (a minimised
        // window has none).
        const HV::RectT<LONG> extent =
            step.resized ? HV::RectT<LONG>{0, 0, client.right, client.bottom} : HV::RectT<LONG>{0, 0, 0, 0};
        EXPECT_EQ(window->GetRenderContext()->GetPaintRect(), extent);
    }
    // The maximised window fills the 1920-wide work area set by the fixture.
    EXPECT_EQ(treeWidth, 1920);
}

TEST_F(OSWindowTest, SizingKeepsTheLeftAndTopEdgesWhateverEdgeIsDragged)
{
    HV::OSWindow* window = Make(u"main");
    RECT proposed{300, 40, 350, 60}; // smaller than the tree's 200 x 100 minimum
    SendMessageW(window->m_hWnd, WM_SIZING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&proposed));
    EXPECT_EQ(proposed.left, 300);
    EXPECT_EQ(proposed.top, 40);
    // The size grows to the 200 x 100 minimum from the kept left and top: 300 + 200 = 500 and 40 +
    // 100 = 140, even though the left edge was dragged.
    EXPECT_EQ(proposed.right, 500);
    EXPECT_EQ(proposed.bottom, 140);
}

TEST_F(OSWindowTest, AMoveOutsideTheWorkAreaRepaintsEverythingAtTheNextMove)
{
    HV::OSWindow* window = Make(u"main");
    HV::LRootWindow& root = *window->GetRootWindow();
    app.SetScreenWorkArea(0, 0, 800, 600);
    struct Move {
        LONG x;
        bool outside;
        bool fullRepaint;
    };
    // A move out of the 800 x 600 work area only sets the flag, and the next move after being
    // outside repaints everything, wherever it ends. With a width of 300, x = 600 reaches 900 and
    // is outside, while x = 100 reaches 400 and is inside.
    const Move moves[] = {
        {600, true, false}, // reaches past 800: only the flag
        {100, false, true}, // back inside: the full repaint
        {700, true, false},
        {650, true, true},  // outside again: repaint, and the flag again
        {10, false, true},
        {20, false, false},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.x);
        root.SetFullRepaint(false);
        MoveWindow(window->m_hWnd, move.x, kTop, 300, 200, FALSE);
        EXPECT_EQ(window->IsOutsideWorkArea(), move.outside);
        EXPECT_EQ(root.GetFullRepaint(), move.fullRepaint);
    }
}

TEST_F(OSWindowTest, SystemCloseOfTheMainWindowAsksTheApplicationToExit)
{
    HV::OSWindow* window = Make(u"main");
    const HV::RCPtr<CenterListener> listener(new CenterListener);
    listener->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(HV::GetApplicationNotificationCenter()),
                       u"NID_APP_EXIT_REQ", 0);
    SendMessageW(window->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(listener->heard.empty()) << "posted, not sent";
    app.OnIdle(true);
    EXPECT_EQ(listener->heard, std::vector<std::string>{"NID_APP_EXIT_REQ"});
    // The window stays; closing is left to the application's exit handling.
    EXPECT_TRUE(IsWindow(window->m_hWnd));
    listener->UnregisterAll();
}

TEST_F(OSWindowTest, SystemCloseOfAnotherWindowClosesItAtTheNextIdlePass)
{
    Make(u"main");
    struct Case {
        const char16_t* root;
        int result;
    };
    // A dialog closed this way gets 2 as its result before it closes; "plain" is no dialog, so its
    // 0 is never read.
    for (const Case c : {Case{u"dialog", 2}, Case{u"plain", 0}}) {
        HV::OSWindow* second = Make(c.root, WS_OVERLAPPEDWINDOW, 500, 50);
        const HWND handle = second->m_hWnd;
        const HV::RCPtr<HV::LControl> control = second->GetRootWindow()->GetRootControl();
        SendMessageW(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
        // The close is only requested; the window lives until the next idle pass.
        EXPECT_TRUE(IsWindow(handle));
        if (auto* dialog = dynamic_cast<HV::LDialog*>(control.Get())) {
            EXPECT_EQ(dialog->GetResult(), c.result);
        }
        app.OnIdle(true);
        EXPECT_FALSE(IsWindow(handle));
        // Only the first window made by Make remains in the application's list.
        EXPECT_EQ(app.GetRootWindows().size(), 1u);
    }
}

TEST_F(OSWindowTest, PowerEventsReachTheApplicationThroughTheMainWindowAndRepaintEachWindowWhole)
{
    HV::OSWindow* main = Make(u"main");
    HV::OSWindow* second = Make(u"plain", WS_OVERLAPPEDWINDOW, 500, 50);
    // What each window has pending after the message: all of its client area.
    const auto pendingAfter = [](HV::OSWindow* window, WPARAM event, LPARAM data) {
        HV::LRootWindow& root = *window->GetRootWindow();
        HV::LRectRegion drained;
        // Draining into a throwaway region first means only what the power message adds is
        // measured.
        root.MergeInvalidRegion(drained);
        root.SetFullRepaint(false);
        const LRESULT result = SendMessageW(window->m_hWnd, WM_POWERBROADCAST, event, data);
        HV::LRectRegion pending;
        root.MergeInvalidRegion(pending);
        HV::RegionRect bounds{};
        pending.GetBoundingRect(bounds);
        RECT client{};
        GetClientRect(window->m_hWnd, &client);
        EXPECT_EQ((std::vector<LONG>{bounds.left, bounds.top, bounds.right, bounds.bottom}),
                  (std::vector<LONG>{0, 0, client.right, client.bottom}));
        return result;
    };
    // Resuming from sleep (PBT_APMRESUMEAUTOMATIC) with its data: the
    // application's answer.
    EXPECT_EQ(pendingAfter(main, 0x12, 0x34), 0);
    EXPECT_EQ(app.powerEvents, (std::vector<std::pair<WPARAM, LPARAM>>{{0x12, 0x34}}));
    // Another window grants it without asking.
    EXPECT_EQ(pendingAfter(second, 0x12, 0x56), 1);
    // The second window answered without passing the event on, so still only one event is
    // recorded.
    EXPECT_EQ(app.powerEvents.size(), 1u);
}

TEST_F(OSWindowTest, AHandedOverCommandLineIsReadOnlyWithinItsBytesAndOnlyAsUtf8)
{
    HV::OSWindow* window = Make(u"main");
    struct Case {
        ULONG_PTR code;
        const char* bytes;
        DWORD size;
        bool enabled;
        const char* text; // null: nothing handed on
    };
    // Only code 1125 on an enabled window with data is read. The text ends at a zero byte or at
    // the size, whichever comes first, and a size of 0 hands on an empty string. Bytes that are
    // not valid UTF-8 hand on nothing.
    const Case cases[] = {
        {1125, "--open a\0", 9, true, "--open a"},
        {1125, "gr\xc3\xbc\xc3\x9f", 6, true, "gr\xc3\xbc\xc3\x9f"}, // no zero: the size ends it
        {1125, "ab\0cd", 5, true, "ab"},
        {1125, "abcdef", 3, true, "abc"},
        {1125, "", 0, true, ""},
        {1124, "--open a\0", 9, true, nullptr},
        {1125, "--open a\0", 9, false, nullptr},
        {1125, nullptr, 4, true, nullptr},
        {1125, "\xff\xfe\0", 3, true, nullptr},
        {1125, "\xed\xa0\x80", 3, true, nullptr}, // a surrogate
        {1125, "a\xc3", 2, true, nullptr},        // cut inside a character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "nothing");
        app.handedOver.clear();
        EnableWindow(window->m_hWnd, c.enabled);
        // The size comes from the case and not from the string, so cases can cut the text short.
        COPYDATASTRUCT data{c.code, c.size, const_cast<char*>(c.bytes)};
        SendMessageW(window->m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        EXPECT_EQ(app.handedOver, c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{});
    }
    EnableWindow(window->m_hWnd, TRUE);
}

TEST_F(OSWindowTest, UnderTheCaptureThePointerStateIsWhatTheLastMessageSaid)
{
    HV::OSWindow* window = Make(u"main");
    velmora::platform::InjectMouseButton(velmora::platform::MouseButton::Left, true, {kLeft + 30, kTop + 40});
    Pump();
    ASSERT_TRUE(window->HasCapture());
    // The system cursor moves, but under the capture GetCursorPos keeps the client point of the
    // last message.
    SetCursorPos(kLeft + 200, kTop + 150);
    HV::PointT<LONG> point{};
    window->GetCursorPos(point);
    EXPECT_EQ(point, (HV::PointT<LONG>{30, 40}));
    // The buttons also come from the last message: the left button, 1.
    EXPECT_EQ(window->GetMouseButtons(), 1);

    ReleaseCapture();
    EXPECT_FALSE(window->HasCapture());
    window->GetCursorPos(point);
    // Without the capture the window reads the real cursor in client coordinates: (300, 200) -
    // (100, 50) = (200, 150).
    EXPECT_EQ(point, (HV::PointT<LONG>{200, 150}));
    velmora::platform::InjectMouseButton(velmora::platform::MouseButton::Left, false, {kLeft + 200, kTop + 150});
    Pump();
    EXPECT_EQ(window->GetMouseButtons(), 0);
}

TEST_F(OSWindowTest, ANewCursorBecomesTheWindowClassesCursorAndTheCurrentOne)
{
    HV::OSWindow* window = Make(u"main");
    const auto cross = reinterpret_cast<std::uintptr_t>(LoadCursorW(nullptr, IDC_CROSS));
    const auto wait = reinterpret_cast<std::uintptr_t>(LoadCursorW(nullptr, IDC_WAIT));
    ASSERT_NE(cross, wait);
    // The last cursor is shared by every window of the process: start from
    // one this test set.
    window->SetCursor(cross);
    // SetCursor returns the previous cursor and makes the new one both the class cursor and the
    // current cursor.
    EXPECT_EQ(window->SetCursor(wait), cross);
    EXPECT_EQ(GetClassLongPtrW(window->m_hWnd, GCL_HCURSOR), wait);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(GetCursor()), wait);

    // The same cursor again changes nothing, even where the class's cursor
    // was changed behind the window's back.
    SetClassLongPtrW(window->m_hWnd, GCL_HCURSOR, static_cast<LONG_PTR>(cross));
    // The last cursor set is returned, and since it equals the new one, the class cursor is left
    // as changed.
    EXPECT_EQ(window->SetCursor(wait), wait);
    EXPECT_EQ(GetClassLongPtrW(window->m_hWnd, GCL_HCURSOR), cross);
}

// Posts to the application center again each time it hears from it, so
// that work remains after every idle pass.
class Reposter : public HV::LNotificationClient
{
public:
    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                           const HV::RCPtr<HV::LNotification>&) override
    {
        ++heard;
        // Reposting keeps one notification pending after each delivery, so every idle pass finds
        // work left.
        if (again)
            HV::GetApplicationNotificationCenter()->PostNotification(u"NID_TEST_AGAIN", nullptr);
        return 0;
    }
    int heard = 0;
    bool again = true;
};

TEST_F(OSWindowTest, TheIdleKickIdlesLikeTheMainLoop)
{
    HV::OSWindow* window = Make(u"main");
    const HV::RCPtr<Reposter> reposter(new Reposter);
    reposter->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(HV::GetApplicationNotificationCenter()),
                       u"NID_TEST_AGAIN", 0);
    HV::GetApplicationNotificationCenter()->PostNotification(u"NID_TEST_AGAIN", nullptr);
    struct Kick {
        LPARAM count;
        LRESULT result;
    };
    // Counts 0 and 1 answer 1 while work remains, but count 2 answers 0 even though the reposted
    // notification is still pending. Each kick delivers one notification, hence 3 heard.
    for (const Kick kick : {Kick{0, 1}, Kick{1, 1}, Kick{2, 0}})
        EXPECT_EQ(SendMessageW(window->m_hWnd, WM_KICKIDLE, MSGF_DIALOGBOX, kick.count), kick.result) << kick.count;
    EXPECT_EQ(reposter->heard, 3);
    reposter->again = false;
    // The pending notification is delivered without a repost, leaving nothing, so the answer is 0.
    EXPECT_EQ(SendMessageW(window->m_hWnd, WM_KICKIDLE, MSGF_DIALOGBOX, 0), 0);
    reposter->UnregisterAll();
}

TEST_F(OSWindowTest, TheModalLoopEndsWithTheDialogsResultAndDeletesTheWindow)
{
    HV::OSWindow* main = Make(u"main");
    HV::OSWindow* dialog = Make(u"dialog", WS_OVERLAPPEDWINDOW, 500, 50);
    const HWND handle = dialog->m_hWnd;
    // The close request is carried out by the loop's first idle pass.
    dialog->GetRootWindow()->RequestClose(5);
    // The loop returns the result given to RequestClose and deletes the window, so the fixture's
    // destructor finds no object for it.
    EXPECT_EQ(dialog->RunModalLoop(), 5);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_TRUE(IsWindow(main->m_hWnd));

    HV::OSWindow* quitting = Make(u"plain", WS_OVERLAPPEDWINDOW, 500, 50);
    PostQuitMessage(3);
    // A quit posted before the loop ends it with -1.
    EXPECT_EQ(quitting->RunModalLoop(), -1);
    EXPECT_TRUE(IsWindow(quitting->m_hWnd)) << "the window stays for the main loop to end";
    EXPECT_FALSE(quitting->IsModal());
    MSG msg{};
    // The loop puts WM_QUIT back with its code 3 for the main loop to end on.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(OSWindowTest, DestroyingTheMainWindowSavesItsPlacementUnderItsClass)
{
    CWinApp mfc(u"OSWindowTest");
    mfc.SetRegistryKey(u"Velmora Tests");
    // Both window creation and the profile read below go by this class name.
    HV::OSWindow::SetMainWindowClassName(u"{0f0e0d0c-0000-4000-8000-000000000001}_ControlPanel");
    auto* window = new HV::OSWindow;
    ASSERT_TRUE(window->CreateEx(0, HV::OSWindow::GetMainWindowClassName().GetData(), u"Main", WS_OVERLAPPEDWINDOW,
                                 kLeft, kTop, 300, 200, nullptr, nullptr));
    WNDCLASSW registered{};
    ASSERT_TRUE(GetClassInfoW(nullptr, HV::OSWindow::GetMainWindowClassName().GetData(), &registered));
    // The registered class gets its own device context, double clicks, and a redraw on any resize.
    EXPECT_EQ(registered.style, CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
    window->AttachRootWindow(HV::RCPtr<HV::LRenderer>(&app.Renderer()));
    // Destroying the window writes its placement; the test deletes the object afterwards.
    ASSERT_TRUE(window->DestroyWindow());
    delete window;

    LPBYTE bytes = nullptr;
    UINT size = 0;
    ASSERT_TRUE(mfc.GetProfileBinary(HV::OSWindow::GetMainWindowClassName().GetData(), u"WP", &bytes, &size));
    std::unique_ptr<BYTE[]> owned(bytes);
    // One whole WINDOWPLACEMENT record of 44 bytes.
    ASSERT_EQ(size, 44u);
    WINDOWPLACEMENT placement{};
    std::memcpy(&placement, bytes, sizeof(placement));
    EXPECT_EQ(placement.rcNormalPosition.left, kLeft);
    EXPECT_EQ(placement.rcNormalPosition.right - placement.rcNormalPosition.left, 300);
    // Cleared so no later test creates or saves a main window under this class.
    HV::OSWindow::SetMainWindowClassName(HV::String());
}

// The clipboard's text as the program reads it.
std::string ClipboardText(HV::LClipboard& clipboard)
{
    const HV::ConstRCPtr<HV::LRefCountedObject> value = clipboard.GetContents();
    if (!value)
        return "<nothing>";
    const auto* text = dynamic_cast<const HV::LStringWrapper*>(value.Get());
    return text != nullptr ? Narrow(text->GetValue()) : "<not text>";
}

HV::ConstRCPtr<HV::LRefCountedObject> ClipboardValue(const char16_t* text)
{
    return HV::ConstRCPtr<HV::LRefCountedObject>(new HV::LStringWrapper(HV::String(text)));
}

// The program's clipboard opens for its main window, which a window of the
// test, playing another program, takes the clipboard from.
class OSWindowClipboardTest : public OSWindowTest
{
protected:
    void SetUp() override
    {
        main = Make(u"main");
        // A hidden window of another class, standing for another program that owns the clipboard.
        other = CreateWindowExW(0, u"STATIC", u"other", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override { DestroyWindow(other); }

    HV::LClipboard& Clipboard() { return *app.GetClipboard(); }

    HV::OSWindow* main = nullptr;
    HWND other = nullptr;
};

TEST_F(OSWindowClipboardTest, AnotherOwnersEmptyingClearsTheCacheAndTheProgramsOwnDoesNot)
{
    ASSERT_EQ(Clipboard().SetContents(ClipboardValue(u"first")), 0);
    // Writing empties the clipboard the main window owns; the window hears
    // of it while the write runs, and the new value stays.
    ASSERT_EQ(Clipboard().SetContents(ClipboardValue(u"second")), 0);
    // The main window remains the owner after writing.
    EXPECT_EQ(GetClipboardOwner(), main->m_hWnd);
    EXPECT_EQ(ClipboardText(Clipboard()), "second");

    // The message alone, as another owner's emptying sends it: the clipboard
    // is as the program last saw it, but its cache is gone.
    SendMessageW(main->m_hWnd, WM_DESTROYCLIPBOARD, 0, 0);
    EXPECT_EQ(ClipboardText(Clipboard()), "<nothing>");

    // Another program takes over a value only the program can use.
    const HV::ConstRCPtr<HV::LRefCountedObject> value(new HV::LTaggableObject);
    ASSERT_EQ(Clipboard().SetContents(value), 0);
    // A value that is not text comes back as the same object, from the cache.
    EXPECT_EQ(Clipboard().GetContents(), value);
    ASSERT_TRUE(OpenClipboard(other));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    // Another owner emptying the clipboard reaches the main window, which drops the cache.
    EXPECT_EQ(ClipboardText(Clipboard()), "<nothing>");

    // A later write works as ever.
    ASSERT_EQ(Clipboard().SetContents(ClipboardValue(u"later")), 0);
    EXPECT_EQ(ClipboardText(Clipboard()), "later");
    ASSERT_TRUE(OpenClipboard(other));
    const HANDLE block = GetClipboardData(CF_UNICODETEXT);
    // The text block holds "later" and its terminator: 6 UTF-16 units of 2 bytes each, 12 bytes.
    EXPECT_EQ(block != nullptr ? GlobalSize(block) : 0, 12u);
    CloseClipboard();
}

TEST_F(OSWindowClipboardTest, ThePrivateFormatIsNeverRenderedForOtherPrograms)
{
    const HV::ConstRCPtr<HV::LRefCountedObject> value(new HV::LTaggableObject);
    ASSERT_EQ(Clipboard().SetContents(value), 0);
    // Asking for the data makes the system ask the owner to render it.
    ASSERT_TRUE(OpenClipboard(other));
    EXPECT_TRUE(IsClipboardFormatAvailable(HV::LClipboard::kPrivateFormat));
    // The format is listed, but the owner renders no data for it, so other programs get null.
    EXPECT_EQ(GetClipboardData(HV::LClipboard::kPrivateFormat), nullptr);
    CloseClipboard();
    // Explicit render requests are answered with 0 and still render nothing.
    EXPECT_EQ(SendMessageW(main->m_hWnd, WM_RENDERFORMAT, HV::LClipboard::kPrivateFormat, 0), 0);
    EXPECT_EQ(SendMessageW(main->m_hWnd, WM_RENDERALLFORMATS, 0, 0), 0);
    // Inside the program the value still comes from the cache.
    EXPECT_EQ(Clipboard().GetContents(), value);
}

} // namespace
} // namespace velmora::test
