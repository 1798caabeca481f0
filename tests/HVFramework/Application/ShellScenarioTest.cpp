// A control tree in a real window, made as the application makes it
// (CreateEx, CreateRenderer, LoadRootControl, ShowWindow), driven by the
// platform's input and the message loop on virtual time: what the screen
// shows, a click, hover, Tab, a window hot key and a repaint of one
// invalidated control. Through GDI+ (1) and headless OpenGL (0).
#include "Application/OSWindow.h"

#include "ControlBase/ControlCreator.h"
#include "ControlTestSupport.h"
#include "SkinDocuments.h"
#include "System/Keys/GlobalHotKeyManager.h"
#include "TestApplication.h"
#include "UiControl.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

// main (red) holds a (green) and b (blue) side by side; "float" sits in a
// and, not clipped to it, reaches over b, painted above both.
constexpr const char* kTree = R"(
  <SubControl Class="Test.Control" Name="main"><Skin Name="M" LookList="Red">
    <SubControl Class="Test.Control" Name="a" XPositionAbs="20" YPositionAbs="20" XSizeAbs="120" YSizeAbs="100" TabStop="0"><Skin Name="A" LookList="Green">
      <SubControl Class="Test.Control" Name="float" XPositionAbs="100" YPositionAbs="60" XSizeAbs="60" YSizeAbs="40"
                  ClipToParent="False" TabStop="-1"><Skin Name="F" LookList="Framed"/></SubControl>
    </Skin></SubControl>
    <SubControl Class="Test.Control" Name="b" XPositionAbs="150" YPositionAbs="20" XSizeAbs="120" YSizeAbs="100" TabStop="1"><Skin Name="B" LookList="Blue"/></SubControl>
  </Skin></SubControl>)";

constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kBlack = 0xFF000000;

class Counter : public HV::LNotificationReceiver
{
public:
    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                           const HV::RCPtr<HV::LNotification>&) override
    {
        ++count;
        return 0;
    }
    HRESULT Unregister(const HV::ConstRCPtr<HV::LNotificationDistributor>&, const char16_t*) override { return 0; }
    int count = 0;
};

class ShellScenarioTest : public ::testing::TestWithParam<int>
{
protected:
    ShellScenarioTest()
    {
        app.LoadDocuments(OneSkin(kTree));
        RegisterPlainControls(*app.GetControlFactory());
        window = new HV::OSWindow;
        EXPECT_TRUE(window->CreateEx(0, u"ScenarioWindow", u"Scenario", WS_POPUP, 100, 50, 300, 200, nullptr, nullptr));
        handle = window->m_hWnd;
        EXPECT_EQ(window->CreateRenderer(GetParam()), 0);
        root = window->GetRootWindow();
        EXPECT_EQ(root->LoadRootControl(u"main"), 0);
        window->ShowWindow(SW_SHOW);
        Pump();
    }
    ~ShellScenarioTest() override
    {
        root = nullptr;
        if (IsWindow(handle))
            delete window;
    }

    static void Pump()
    {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // The message loop until the wake-up timer's next message, then the
    // idle pass and what it leaves to paint.
    void RunToNextTick()
    {
        MSG msg{};
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (msg.message == WM_TIMER)
                break;
        }
        app.OnIdle(true);
        Pump();
    }

    std::uint32_t Pixel(int x, int y) const
    {
        const auto image = velmora::platform::WindowImage(handle);
        return image ? image->At(x, y) : 0;
    }

    POINT Screen(LONG x, LONG y) const
    {
        POINT p{x, y};
        ClientToScreen(handle, &p);
        return p;
    }

    HV::RCPtr<HV::LControl> Find(const char16_t* name) const
    {
        const HV::RCPtr<HV::LControl> main = root->GetRootControl();
        return name == std::u16string_view(u"float") ? main->FindChildControl(u"a")->FindChildControl(name)
                                                      : main->FindChildControl(name);
    }

    TestApplication app;
    HV::OSWindow* window = nullptr;
    HWND handle = nullptr;
    HV::RCPtr<HV::LRootWindow> root;
};

TEST_P(ShellScenarioTest, TheScreenShowsTheSkinWithTheUnclippedControlOnTop)
{
    RedrawWindow(handle, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    struct Point {
        int x;
        int y;
        std::uint32_t colour;
    };
    const Point points[] = {
        {5, 5, kRed},       {60, 60, kGreen},  {220, 60, kBlue},  {290, 190, kRed},
        {130, 100, kWhite}, // float over its own parent
        {165, 100, kWhite}, // float over b, which comes later in the tree
        {145, 100, kWhite}, // float between them, outside its parent
        {230, 100, kBlue},
    };
    for (const Point& p : points)
        EXPECT_EQ(Pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_P(ShellScenarioTest, ClickHoverTabAndAWindowHotKeyReachTheTree)
{
    const HV::RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(Find(u"b"), {u"NID_MOUSE_DOWN", u"NID_MOUSE_UP", u"NID_LEFT_CLICK"});
    using velmora::platform::InjectMouseButton;
    using velmora::platform::MouseButton;
    InjectMouseButton(MouseButton::Left, true, Screen(220, 60));
    InjectMouseButton(MouseButton::Left, false, Screen(220, 60));
    Pump();
    std::vector<std::string> ids;
    for (const RecordedNotification& record : recorder->Take())
        ids.push_back(record.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"NID_MOUSE_DOWN", "NID_MOUSE_UP", "NID_LEFT_CLICK"}));
    recorder->UnregisterAll();

    struct Move {
        POINT to;
        const char16_t* hover; // null: none
    };
    const Move moves[] = {{Screen(60, 60), u"a"}, {Screen(220, 60), u"b"}, {{1500, 900}, nullptr}};
    for (const Move& move : moves) {
        velmora::platform::InjectMouseMove(move.to);
        Pump();
        EXPECT_EQ(root->GetHoverControl(), move.hover ? Find(move.hover) : nullptr) << move.to.x;
    }

    ASSERT_GE(Find(u"a")->SetFocus(true), 0);
    velmora::platform::InjectKeyStroke(VK_TAB);
    Pump();
    ASSERT_TRUE(root->GetFocusControl());
    EXPECT_EQ(Narrow(root->GetFocusControl()->GetName()), "b");

    const HV::RCPtr<Counter> counter(new Counter);
    root->RegisterClient(HV::ConstRCPtr<HV::LNotificationReceiver>(counter), u"NID_SCENARIO_KEY", 0);
    root->GetHotKeys()->GetBindings().AddBinding(HV::KeyCode::FromString(u"Ctrl+VKEY_G"), u"NID_SCENARIO_KEY");
    velmora::platform::InjectKey(VK_CONTROL, true);
    velmora::platform::InjectKeyStroke('G');
    velmora::platform::InjectKey(VK_CONTROL, false);
    Pump();
    EXPECT_EQ(counter->count, 0) << "hot keys are delivered at the next idle pass";
    RunToNextTick();
    EXPECT_EQ(counter->count, 1);
    root->UnregisterClient(HV::ConstRCPtr<HV::LNotificationReceiver>(counter), u"NID_SCENARIO_KEY");
}

TEST_P(ShellScenarioTest, AnInvalidatedControlIsAllThatIsPaintedAtTheNextTick)
{
    RedrawWindow(handle, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    velmora::platform::PixelImage black{300, 200, std::vector<std::uint32_t>(300 * 200, kBlack)};
    ASSERT_TRUE(velmora::platform::SetWindowImage(handle, black));
    const HV::RCPtr<HV::LControl> b = Find(u"b");
    b->Invalidate({0, 0, 120, 100}, true);
    EXPECT_EQ(Pixel(220, 60), kBlack) << "nothing is painted before the loop runs";
    const auto before = velmora::platform::Now();
    RunToNextTick();
    EXPECT_LE(velmora::platform::Now() - before, std::chrono::milliseconds(33));
    EXPECT_EQ(Pixel(220, 60), kBlue);
    EXPECT_EQ(Pixel(165, 100), kWhite) << "the unclipped control above it is painted with it";
    // Outside it the tree is not painted again: GDI+ presents only the
    // update region, OpenGL its whole back buffer, which holds the last
    // frame there.
    const bool wholeBuffer = GetParam() == 0;
    EXPECT_EQ(Pixel(60, 60), wholeBuffer ? kGreen : kBlack);
    EXPECT_EQ(Pixel(5, 5), wholeBuffer ? kRed : kBlack);
}

INSTANTIATE_TEST_SUITE_P(Renderers, ShellScenarioTest, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("Gdiplus") : std::string("OpenGL");
                         });

} // namespace
} // namespace velmora::test
