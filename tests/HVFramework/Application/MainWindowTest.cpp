// The application's windows: the main window made from the skin's main
// control at its saved place, and windows for existing controls, modal or
// beside the others. Headless, on virtual time, with the program's own
// version block (company "A/B&C").
#include "Application/ApplicationBaseWin.h"
#include "Application/OSWindow.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlCreator.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Dialog.h"
#include "Notification/NotificationCenter.h"
#include "ObjectBase/Exception.h"
#include "System/Keys/GlobalHotKeyManager.h"
#include "System/Keys/KeyCode.h"

#include "RectCompare.h"
#include "SkinDocuments.h"
#include "TestResources.h"
#include "UiControl.h"
#include "platform/Clock.h"
#include "platform/FailureInjection.h"
#include "platform/Records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using HV::String;
using namespace std::chrono_literals;

// The window class the main window is created with, and also the profile section its placement is
// saved under and read from.
constexpr const char16_t* kMainClass = u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}_ControlPanel";
// The style bits the window's kind decides (not the clipping bits every OS
// window adds).
constexpr DWORD kKindBits = 0x80FF0000;

// A main control at (40, 30), 324 x 219, with the extra attributes given.
std::string MainControl(const std::string& attributes = "")
{
    // The extra attributes are spliced into the opening tag, so they must be space-separated XML
    // attributes; the 324 x 219 size at (40, 30) gives the window rectangle {40, 30, 364, 249}.
    return R"(<SubControl Class="Test.Control" Name="main" XPositionAbs="40" YPositionAbs="30" XSizeAbs="324" )"
           R"(YSizeAbs="219" )" +
           attributes + R"(><Skin Name="M" LookList="Red"/></SubControl>)";
}

// The skin of the window tests: the main control, a dialog and two popups
// of 150 x 80 at (20, 30), one fixed, one that may grow.
std::string WindowSkin()
{
    // All three windowed controls share this place, so each opens at the same (20, 30) offset and
    // 150 x 80 client size.
    const std::string place = R"(XPositionAbs="20" YPositionAbs="30" XSizeAbs="150" YSizeAbs="80" )";
    return MainControl() + R"(<SubControl Class="Test.Dialog" Name="dialog" )" + place +
           R"(><Skin Name="D" LookList="Red"/></SubControl>)" + R"(<SubControl Class="Test.Control" Name="fixed" )" +
           place + R"(XMinSizeAbs="150" XMaxSizeAbs="150" YMinSizeAbs="80" YMaxSizeAbs="80">)" +
           R"(<Skin Name="F" LookList="Red"/></SubControl>)" + R"(<SubControl Class="Test.Control" Name="growing" )" +
           place + R"(><Skin Name="G" LookList="Red"/></SubControl>)";
}

// An application of the platform's services over a skin of the test's
// controls; "main" is its main control.
class WindowApp : public HV::LApplicationBase<WindowApp>
{
public:
    // The base starts with an empty factory; the constructor builds its own over the test
    // documents and sets it last.
    explicit WindowApp(const std::string& controls, const std::string& strings = "")
        : LApplicationBase(HV::RCPtr<HV::LControlFactory>(), String(u"\"test.exe\""))
    {
        m_documents.AddDocument(u"APP_SKINS", velmora::test::OneSkin(controls));
        // Strings are added only when given, so an empty argument leaves the application without a
        // string document of its own, which the hot-key test compares against.
        if (!strings.empty())
            m_documents.AddDocument(u"APP_STRINGS", strings);
        HV::RCPtr<HV::LControlFactory> factory(new HV::LControlFactory(u"Tandrel"));
        EXPECT_EQ(factory->Initialize(u"::", 0x0409), 0);
        velmora::test::RegisterPlainControls(*factory);
        // Test.Dialog controls are real LDialog objects, so the dialog tests can cast them and
        // close them with a result.
        factory->RegisterControlCreateFunction(u"Test.Dialog", &HV::CreateControlOfClass<HV::LDialog>);
        SetControlFactory(factory);
    }
    ~WindowApp() override
    {
        // Handles are collected first because closing a window removes its root window from the
        // list being walked, as CloseWindowAt below shows by the count dropping back to 1.
        std::vector<HWND> windows;
        for (const auto& root : GetRootWindows())
            windows.push_back(HV::GetRootWindowHandle(*root));
        for (HWND window : windows)
            if (auto* object = dynamic_cast<HV::OSWindow*>(CWnd::FromHandlePermanent(window))) {
                object->DestroyWindow();
                delete object;
            }
    }

    // CreateMainWindow builds the main window from the control of this name.
    String GetMainControlName() const override { return u"main"; }
    // Counts each exit request and answers with canExit, so the Alt+F4 test can see the request
    // arrive and choose whether it ends the loop.
    bool CanExit() override
    {
        ++exitAsked;
        return canExit;
    }

    // A control of the skin outside any window, as a caller opens one.
    HV::RCPtr<HV::LControl> Control(const char16_t* name)
    {
        // A null root window leaves the control in no window until OpenWindow or DoModal places
        // it.
        return GetControlFactory()->CreateRootControl(name, HV::RCPtr<HV::LRootWindow>());
    }

    bool canExit = true;
    int exitAsked = 0;

private:
    velmora::test::TestResources m_documents;
};

// Dispatches everything queued and returns once the queue is empty, never waiting for new
// messages.
void Pump()
{
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

RECT WindowRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

std::u16string Title(HWND window)
{
    // Titles longer than 63 characters would come back cut off; the ones compared here are short.
    char16_t text[64] = {};
    GetWindowTextW(window, text, 64);
    return text;
}

// A desktop of 1000 x 800 whose work area is all of it.
class MainWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A time mode chosen by an earlier test is kept; only an unchosen clock is switched to
        // virtual time.
        if (velmora::platform::CurrentTimeMode() == velmora::platform::TimeMode::Unchosen)
            velmora::platform::UseVirtualTime(10s);
        velmora::platform::SetScreenSize(1000, 800);
        velmora::platform::SetWorkArea(std::nullopt);
    }
    void TearDown() override
    {
        // TearDown undoes every platform setting these tests change, so later tests see the
        // default 1920 x 1080 screen, no caption height and no main window class name.
        velmora::platform::ClearInjectedFailures();
        velmora::platform::SetWorkArea(std::nullopt);
        velmora::platform::SetScreenSize(1920, 1080);
        velmora::platform::SetSystemMetric(SM_CYCAPTION, 0);
        HV::OSWindow::SetMainWindowClassName(String());
    }
};

TEST_F(MainWindowTest, TheMainWindowTakesItsStyleAndPlaceFromTheMainControl)
{
    struct Case {
        const char* what;
        std::string limits;
        DWORD style;
    };
    // A size fixed by equal minimum and maximum, or given by references to another control, yields
    // 0x00CA0000; only the unlimited control adds 0x00050000, giving 0x00CF0000.
    const Case cases[] = {
        {"equal minimum and maximum",
         R"(XMinSizeAbs="324" XMaxSizeAbs="324" YMinSizeAbs="219" YMaxSizeAbs="219")", 0x00CA0000},
        {"no limits", "", 0x00CF0000},
        {"all four referenced",
         R"(XMinSizeToControl="other" XMaxSizeToControl="other" YMinSizeToControl="other" )"
         R"(YMaxSizeToControl="other")",
         0x00CA0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowApp app(MainControl(c.limits));
        EXPECT_EQ(app.CreateMainWindow(1), 0);
        const HWND window = app.GetMainWindowHandle();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & kKindBits, c.style);
        EXPECT_EQ(FindWindowW(kMainClass, nullptr), window);
        // The title comes from the version block, not from the control's name.
        EXPECT_EQ(Title(window), u"A/B&C");
        // The window rectangle is the control's absolute place: 40 + 324 = 364 and 30 + 219 = 249.
        EXPECT_EQ(WindowRect(window), (RECT{40, 30, 364, 249}));
        ASSERT_EQ(app.GetRootWindows().size(), 1u);
        EXPECT_EQ(HV::GetRootWindowHandle(*app.GetRootWindows()[0]), window);
        // The main window's root window gets a renderer at creation.
        EXPECT_TRUE(app.GetRootWindows()[0]->GetRenderer());
    }
}

TEST_F(MainWindowTest, AMissingMainControlOrWindowLeavesNoMainWindow)
{
    {
        WindowApp app(R"(<SubControl Class="Test.Control" Name="other"><Skin Name="O" LookList="Red"/></SubControl>)");
        // A missing main control throws rather than returning an error code, and the exact message
        // text is checked.
        try {
            app.CreateMainWindow(1);
            ADD_FAILURE() << "nothing raised";
        } catch (const HV::Exception<std::runtime_error>& error) {
            EXPECT_STREQ(error.what(), "Runtime Error : Null Pointer : Invalid Control Name : "
                                       "HV::LApplicationBase<class LApplication>::CreateMainWindow : "
                                       "Application\\ApplicationBaseWin : Line 1234");
        }
        // After the throw nothing of the window remains: no handle and no root window.
        EXPECT_EQ(app.GetMainWindowHandle(), nullptr);
        EXPECT_TRUE(app.GetRootWindows().empty());
    }
    WindowApp app(MainControl());
    // With window creation made to fail, CreateMainWindow returns E_FAIL and likewise leaves
    // nothing behind.
    velmora::platform::InjectFailure("CreateWindowEx");
    EXPECT_EQ(app.CreateMainWindow(1), E_FAIL);
    EXPECT_EQ(app.GetMainWindowHandle(), nullptr);
    EXPECT_TRUE(app.GetRootWindows().empty());
}

// The host object keeps the profile the placement is saved in.
class PlacementTest : public MainWindowTest
{
protected:
    // The host's profile calls read and write under this key, where both the test and the main
    // window find the saved placement.
    PlacementTest() { m_host.SetRegistryKey(u"Velmora Tests"); }

    void Save(const void* bytes, UINT size)
    {
        // WriteProfileBinary takes a non-const byte pointer, hence the cast; the size may differ
        // from the record's real size, which one case below uses.
        ASSERT_TRUE(m_host.WriteProfileBinary(kMainClass, u"WP", static_cast<LPBYTE>(const_cast<void*>(bytes)), size));
    }

    // Creating the main window makes it this host's m_pMainWnd, and closing it clears that pointer
    // again; both are checked below.
    CWinApp m_host{u"MainWindowTest"};
};

TEST_F(PlacementTest, TheSavedPlacementIsRestoredOntoTheDesktop)
{
    struct Case {
        const char* what;
        RECT saved;
        UINT showCommand;
        UINT size;
        RECT restored;
    };
    // Only a record of exactly this size is used; one 4 bytes shorter is ignored and the skin's
    // place applies.
    const UINT record = sizeof(WINDOWPLACEMENT);
    // A saved rectangle too large for the desktop is cut to 1000 x 800, and one at negative left
    // and top is shifted to 0 with its size kept. One past the right and bottom is shifted back:
    // 1000 - 324 = 676 and 800 - 219 = 581.
    const Case cases[] = {
        {"another size than the skin's", {100, 80, 500, 380}, SW_SHOWNORMAL, record, {100, 80, 500, 380}},
        {"a record of another size", {100, 80, 500, 380}, SW_SHOWNORMAL, record - 4, {40, 30, 364, 249}},
        {"larger than the desktop", {-50, 100, 1450, 1100}, SW_SHOWNORMAL, record, {0, 0, 1000, 800}},
        {"negative left and top", {-30, -20, 294, 199}, SW_SHOWNORMAL, record, {0, 0, 324, 219}},
        {"past the right and bottom", {900, 700, 1224, 919}, SW_SHOWNORMAL, record, {676, 581, 1000, 800}},
        {"minimised", {100, 80, 424, 299}, SW_SHOWMINIMIZED, record, {100, 80, 424, 299}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        placement.showCmd = c.showCommand;
        placement.rcNormalPosition = c.saved;
        Save(&placement, c.size);
        // Even with the size fixed at 324 x 219, the first case restores its saved 400 x 300.
        WindowApp app(MainControl(R"(XMinSizeAbs="324" XMaxSizeAbs="324" YMinSizeAbs="219" YMaxSizeAbs="219")"));
        EXPECT_EQ(app.CreateMainWindow(1), 0);
        const HWND window = app.GetMainWindowHandle();
        EXPECT_EQ(m_host.m_pMainWnd, CWnd::FromHandlePermanent(window));
        // A placement saved minimised is restored as a normal window at its saved rectangle.
        EXPECT_FALSE(IsIconic(window));
        EXPECT_EQ(WindowRect(window), c.restored);
    }
}

TEST_F(PlacementTest, TheNextRunFindsTheWindowWhereTheLastOneClosedIt)
{
    // Three bytes cannot form a placement record, so the first run falls back to the skin's place,
    // and its close still saves a whole record.
    const std::vector<BYTE> unreadable(3, 0);
    Save(unreadable.data(), 3);
    {
        WindowApp app(MainControl());
        EXPECT_EQ(app.CreateMainWindow(1), 0);
        const HWND window = app.GetMainWindowHandle();
        // Moving to (200, 150) at 500 x 400 gives the rectangle {200, 150, 700, 550} that the
        // second run must restore.
        MoveWindow(window, 200, 150, 500, 400, TRUE);
        // Closing destroys the window, which writes its placement and clears the host's main
        // window pointer.
        SendMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(m_host.m_pMainWnd, nullptr);
    }
    LPBYTE bytes = nullptr;
    UINT size = 0;
    ASSERT_TRUE(m_host.GetProfileBinary(kMainClass, u"WP", &bytes, &size));
    // The profile buffer belongs to the caller and is freed with delete[].
    delete[] bytes;
    // 44 bytes is one whole WINDOWPLACEMENT record, replacing the three unreadable bytes.
    EXPECT_EQ(size, 44u);

    WindowApp app(MainControl());
    EXPECT_EQ(app.CreateMainWindow(1), 0);
    EXPECT_EQ(WindowRect(app.GetMainWindowHandle()), (RECT{200, 150, 700, 550}));
}

// The application's own hot keys with Alt+F4 bound elsewhere.
constexpr const char* kHotKeyStrings = R"(<?xml version="1.0" encoding="utf-8"?>
<Halvard_StringTable_Definitions>
  <Application Name="Tandrel"/>
  <StringTable ID="|Tandrel">
    <String ID="GHK.NID_TEST_OTHER"><Locale LCID="0x0009">Alt+VKEY_F4</Locale></String>
    <String ID="GHK.NID_TEST_QUIT"><Locale LCID="0x0009">Ctrl+VKEY_Q</Locale></String>
  </StringTable>
</Halvard_StringTable_Definitions>
)";

TEST_F(MainWindowTest, StartUpLoadsTheApplicationsHotKeysAndBindsAltF4WhereTheyLeaveItFree)
{
    struct Case {
        const char* strings;
        const char16_t* altF4;
        const char16_t* ctrlQ;
    };
    // Without an application string table, Alt+F4 is bound to the exit request and Ctrl+Q to
    // nothing. With the table, its own Alt+F4 binding wins and Ctrl+Q gets its notification.
    for (const Case& c : {Case{"", u"NID_APP_EXIT_REQ", u""},
                          Case{kHotKeyStrings, u"NID_TEST_OTHER", u"NID_TEST_QUIT"}}) {
        WindowApp app(MainControl(), c.strings);
        ASSERT_EQ(app.RunApplicationStartup(), 0);
        const HV::KeyBindingTable& bindings = app.GetHotKeys()->GetBindings();
        // FindNotification yields an empty string for an unbound key, matching String(u"").
        EXPECT_EQ(bindings.FindNotification(HV::KeyCode::FromString(u"Alt+VKEY_F4")), String(c.altF4));
        EXPECT_EQ(bindings.FindNotification(HV::KeyCode::FromString(u"Ctrl+VKEY_Q")), String(c.ctrlQ));
        // Each case shuts its application down before the next one starts up.
        app.Shutdown();
    }
}

TEST_F(PlacementTest, AltF4EndsTheLoopThroughTheExitRequestAndSavesThePlacement)
{
    using velmora::platform::InjectKey;
    for (const bool canExit : {false, true}) {
        SCOPED_TRACE(canExit);
        WindowApp app(MainControl());
        ASSERT_EQ(app.RunApplicationStartup(), 0);
        ASSERT_EQ(app.CreateMainWindow(1), 0);
        const HWND main = app.GetMainWindowHandle();
        ASSERT_EQ(app.GetRootWindows()[0]->LoadRootControl(u"main"), 0);
        ShowWindow(main, SW_SHOW);
        Pump();
        // The move keeps the 324 x 219 size, so the placement saved later must be {120, 90, 444,
        // 309}.
        MoveWindow(main, 120, 90, 324, 219, TRUE);
        app.canExit = canExit;

        // Alt goes down before F4 and up after it, so F4's messages carry Alt.
        InjectKey(VK_MENU, true);
        InjectKey(VK_F4, true);
        InjectKey(VK_F4, false);
        InjectKey(VK_MENU, false);
        Pump();
        EXPECT_EQ(app.exitAsked, 0) << "the request waits for the next idle pass";
        app.OnIdle(true);
        // Checked before the loop below, which only a posted quit ends.
        ASSERT_EQ(app.exitAsked, 1);
        // IsExiting follows CanExit's answer: a refusal leaves the application running.
        ASSERT_EQ(app.IsExiting(), canExit);
        if (!canExit) {
            MSG message{};
            // A refused exit posts no WM_QUIT, and the main window survives.
            EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
            EXPECT_TRUE(IsWindow(main));
            app.Shutdown();
            continue;
        }

        // The main loop: the posted WM_CLOSE reaches the main window before
        // WM_QUIT ends it.
        MSG message{};
        // GetMessageW returns 0 only for WM_QUIT, ending the loop with the quit code left in
        // wParam.
        while (GetMessageW(&message, nullptr, 0, 0)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        EXPECT_FALSE(IsWindow(main));
        EXPECT_EQ(message.wParam, 0u);
        LPBYTE bytes = nullptr;
        UINT size = 0;
        ASSERT_TRUE(m_host.GetProfileBinary(kMainClass, u"WP", &bytes, &size));
        // The unique_ptr frees the profile buffer with delete[] even when an assertion below
        // fails.
        const std::unique_ptr<BYTE[]> owned(bytes);
        ASSERT_EQ(size, 44u);
        WINDOWPLACEMENT placement{};
        std::memcpy(&placement, bytes, sizeof placement);
        EXPECT_EQ(placement.rcNormalPosition, (RECT{120, 90, 444, 309}));

        EXPECT_EQ(app.Shutdown(), 0);
        EXPECT_EQ(velmora::platform::ActiveTimerPeriods(), 0);
    }
}

// A shown main window to open further windows from.
class ChildWindowTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Each test gets a fresh application with a shown main window, which is always root window
        // 0.
        app = std::make_unique<WindowApp>(WindowSkin());
        ASSERT_EQ(app->CreateMainWindow(1), 0);
        main = app->GetMainWindowHandle();
        ShowWindow(main, SW_SHOW);
    }
    void TearDown() override
    {
        app.reset();
        MainWindowTest::TearDown();
    }

    // The window of root window `index`.
    HWND WindowAt(std::int32_t index) const
    {
        // at() throws on an index past the end instead of reading beyond the list.
        return HV::GetRootWindowHandle(*app->GetRootWindows().at(static_cast<std::size_t>(index)));
    }
    void CloseWindowAt(std::int32_t index)
    {
        // EndDialog on the OS window closes it and drops its root window, bringing the count back
        // to 1.
        app->GetRootWindows().at(static_cast<std::size_t>(index))->GetOSWindow()->EndDialog(0);
    }
    POINT MainClientOrigin() const
    {
        POINT origin{0, 0};
        // The screen point of the main window's client origin, against which the child placement
        // cases are reckoned.
        ClientToScreen(main, &origin);
        return origin;
    }

    std::unique_ptr<WindowApp> app;
    HWND main = nullptr;
};

TEST_F(ChildWindowTest, WithoutARootWindowNothingOpens)
{
    // One application at a time: the fixture's goes first.
    app.reset();
    WindowApp alone(WindowSkin());
    // With no main window there is no root window to open beside or under, so both calls fail with
    // E_FAIL and create nothing.
    EXPECT_EQ(alone.OpenWindow(alone.Control(u"fixed"), true, false, false), E_FAIL);
    EXPECT_EQ(alone.DoModal(alone.Control(u"dialog"), true), E_FAIL);
    EXPECT_TRUE(alone.GetRootWindows().empty());
}

TEST_F(ChildWindowTest, OpenWindowStylesFollowTheFlagsAndTheSizeLimits)
{
    struct Case {
        const char16_t* control;
        bool systemMenu, minimizeBox, maximizeBox;
        DWORD style;
    };
    // Fixed with no flags gives 0x80C00000. The system menu adds 0x00080000, the minimize box
    // 0x00020000 and the maximize box 0x00010000, and a control free to grow adds 0x00040000.
    const Case cases[] = {
        {u"fixed", false, false, false, 0x80C00000},
        {u"fixed", true, false, false, 0x80C80000},
        {u"fixed", false, true, false, 0x80CA0000},
        {u"fixed", false, false, true, 0x80C90000},
        {u"fixed", true, true, true, 0x80CB0000},
        {u"growing", false, false, false, 0x80C40000},
        {u"growing", true, false, true, 0x80CD0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.systemMenu << c.minimizeBox << c.maximizeBox << " " << c.style);
        const HV::RCPtr<HV::LControl> control = app->Control(c.control);
        ASSERT_TRUE(control);
        const std::int32_t index = app->OpenWindow(control, c.systemMenu, c.minimizeBox, c.maximizeBox);
        // Always index 1: the main window is 0, and each case closes its window before the next.
        ASSERT_EQ(index, 1);
        const HWND window = WindowAt(index);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & kKindBits, c.style);
        // Windows opened this way are not modal: no modal frame and no owner, unlike those of
        // DoModal.
        EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);
        EXPECT_EQ(GetParent(window), nullptr) << "owned by nobody";
        EXPECT_EQ(app->GetRootWindows()[1]->GetRootControl(), control);
        // A new root window shares the main one's renderer.
        EXPECT_EQ(app->GetRootWindows()[1]->GetRenderer(), app->GetRootWindows()[0]->GetRenderer());
        CloseWindowAt(index);
        EXPECT_EQ(app->GetRootWindows().size(), 1u);
    }
}

TEST_F(ChildWindowTest, ThePlacementBecomesTheClientAreaWithinTheWorkArea)
{
    // A caption 20 pixels high, so the frame is seen going around the
    // client area.
    velmora::platform::SetSystemMetric(SM_CYCAPTION, 20);
    struct Case {
        const char* what;
        POINT mainAt;
        RECT workArea;
        POINT clientAt; // expected, in screen coordinates
    };
    // The child's client area starts at the main client origin plus the control's (20, 30), then
    // moves into the work area caption included. Inside: (100, 120) + (20, 30) = (120, 150). Past
    // the edges: 1000 - 150 = 850 and 800 - 80 = 720. Above: y = -10 would put the caption at -30,
    // so it moves to 0 + 20. Left: x = -80 becomes 50.
    const Case cases[] = {
        {"inside", {100, 100}, {0, 0, 1000, 800}, {120, 150}},
        {"past the right and bottom", {900, 740}, {0, 0, 1000, 800}, {850, 720}},
        {"above the work area", {100, -60}, {0, 0, 1000, 800}, {120, 20}},
        {"left of a shifted work area", {-100, 100}, {50, 0, 1000, 800}, {50, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velmora::platform::SetWorkArea(c.workArea);
        // The main window keeps its size; only its position changes per case.
        RECT mainRect = WindowRect(main);
        MoveWindow(main, c.mainAt.x, c.mainAt.y, mainRect.right - mainRect.left, mainRect.bottom - mainRect.top,
                   TRUE);
        RECT mainClient{};
        GetClientRect(main, &mainClient);
        const POINT origin = MainClientOrigin();
        // With no side frame the main client's x equals the window's, which the x sums in the
        // cases rely on.
        ASSERT_EQ(origin.x, c.mainAt.x) << "the main window has no side frame";

        const std::int32_t index = app->OpenWindow(app->Control(u"fixed"), true, false, false);
        ASSERT_EQ(index, 1);
        const HWND window = WindowAt(index);
        RECT client{};
        GetClientRect(window, &client);
        // The client area, not the whole window, takes the control's 150 x 80 size.
        EXPECT_EQ(client, (RECT{0, 0, 150, 80}));
        POINT at{0, 0};
        ClientToScreen(window, &at);
        EXPECT_EQ(at.x, c.clientAt.x);
        EXPECT_EQ(at.y, c.clientAt.y);
        // The window's top lies 20 above the client area, the caption height set above.
        EXPECT_EQ(WindowRect(window).top, at.y - 20);
        CloseWindowAt(index);
    }
}

// Ends the modal dialog at the first idle pass of its loop, noting how its
// window looked.
class DialogCloser : public HV::LNotificationClient
{
public:
    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                           const HV::RCPtr<HV::LNotification>&) override
    {
        // The action runs inside the modal loop, so what it checks is the window while DoModal is
        // still running.
        action();
        return 0;
    }
    // Set anew for each case, capturing that case's expected style and result.
    std::function<void()> action;
};

TEST_F(ChildWindowTest, DoModalOwnsItsWindowAndReturnsTheDialogsResult)
{
    struct Case {
        bool systemMenu;
        DWORD style;
        std::int32_t result;
    };
    const HV::RCPtr<DialogCloser> closer(new DialogCloser);
    // Registered once for all cases and unregistered at the end, so the closer is not left in the
    // application center.
    closer->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(HV::GetApplicationNotificationCenter()),
                     u"NID_TEST_CLOSE_DIALOG", 0);
    // A modal window's style here follows only the system-menu flag: 0x80C80000 with it,
    // 0x80C00000 without.
    for (const Case c : {Case{true, 0x80C80000, 7}, Case{false, 0x80C00000, 3}}) {
        SCOPED_TRACE(c.result);
        const HV::RCPtr<HV::LControl> control = app->Control(u"dialog");
        auto* dialog = dynamic_cast<HV::LDialog*>(control.Get());
        ASSERT_NE(dialog, nullptr);
        HWND seen = nullptr;
        closer->action = [&] {
            ASSERT_EQ(app->GetRootWindows().size(), 2u);
            seen = WindowAt(1);
            EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(seen, GWL_STYLE)) & kKindBits, c.style);
            // The modal window has the modal frame, is owned by the main window, and keeps the
            // main window disabled while it is open.
            EXPECT_NE(GetWindowLongW(seen, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);
            EXPECT_EQ(GetParent(seen), main);
            EXPECT_FALSE(IsWindowEnabled(main));
            EXPECT_EQ(dialog->Close(c.result), 0);
        };
        // Posted before DoModal, so an idle pass of the modal loop delivers it and the action
        // closes the dialog.
        HV::GetApplicationNotificationCenter()->PostNotification(u"NID_TEST_CLOSE_DIALOG", nullptr);
        // DoModal returns the value that was passed to Close.
        EXPECT_EQ(app->DoModal(control, c.systemMenu), c.result);
        EXPECT_NE(seen, nullptr);
        EXPECT_FALSE(IsWindow(seen));
        // Once the dialog closes, its window is gone, the main window is enabled again and only
        // the main root window is left.
        EXPECT_TRUE(IsWindowEnabled(main));
        EXPECT_EQ(app->GetRootWindows().size(), 1u);
    }
    closer->UnregisterAll();
}

} // namespace
