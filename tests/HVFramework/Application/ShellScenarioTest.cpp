// A control tree in a real window, made as the application makes it
// (CreateEx, CreateRenderer, LoadRootControl, ShowWindow), driven by the
// platform's input and the message loop on virtual time: what the screen
// shows, a click, hover, Tab, a window hot key and a repaint of one
// invalidated control. Through GDI+ (1) and headless OpenGL (0).
#include "ScenarioWindow.h"

#include "System/Keys/GlobalHotKeyManager.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

class ShellScenarioTest : public ::testing::TestWithParam<int>, protected ScenarioWindow
{
protected:
    ShellScenarioTest() : ScenarioWindow(GetParam()) {}
};

TEST_P(ShellScenarioTest, TheScreenShowsTheSkinWithTheUnclippedControlOnTop)
{
    RedrawWindow(handle, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    for (const ScenarioPoint& p : kScenarioPoints)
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

    const HV::RCPtr<CountingClient> counter(new CountingClient);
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
