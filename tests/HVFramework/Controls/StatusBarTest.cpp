// The status bar on the user-interface thread: posted texts shown at the
// next idle pass (the latest only), a text shown at once after what was
// pending, the default text, the end of a status bar with texts pending;
// and the file dropper's drag from the first pixel to its removal.
#include "Controls/FileDropper.h"
#include "Controls/StatusBar.h"

#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace velmora::test {
namespace {

using HV::LStatusBar;
using HV::RCPtr;
using HV::String;

constexpr const char* kStatus = R"(
  <SubControl Class="Framework.StatusBar" Name="status" YPositionAbs="80" XSizeAbs="200" YSizeAbs="20"><Skin Name="C" LookList="Red">
    <SubControl Class="Framework.Label" Name="label1" XSizeAbs="200" YSizeAbs="20"><Skin Name="C" LookList="Plain"/></SubControl>
  </Skin></SubControl>)";

class StatusBarTest : public StandardControlsFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(OpenLayout(kStatus, StringTable("Framework.StatusBar|label1", {{"LABEL", "Ready"}})), 0);
        status = FindAs<LStatusBar>(u"status");
        ASSERT_TRUE(status);
    }
    std::string Shown() const { return Narrow(Find(u"status/label1")->GetText()); }

    RCPtr<LStatusBar> status;
};

TEST_F(StatusBarTest, TheDefaultTextIsTheLabelsEntryAndTheBarTakesNoFocus)
{
    EXPECT_EQ(Narrow(status->GetDefaultText()), "Ready");
    EXPECT_EQ(Shown(), "Ready");
    EXPECT_TRUE(status->IsNotFocusable(false));
    // No status bar is registered with the application.
    EXPECT_EQ(app.SetStatusText(u"Busy", true), E_FAIL);
    EXPECT_EQ(app.ResetStatusText(false), E_FAIL);
    EXPECT_EQ(Shown(), "Ready");
}

TEST_F(StatusBarTest, OfTheTextsPostedBetweenTwoIdlePassesOnlyTheLastIsShown)
{
    for (const char16_t* text : {u"one", u"two", u"three"})
        EXPECT_EQ(status->PostStatusText(text), 0);
    EXPECT_EQ(Shown(), "Ready");
    IdleAfter(0.01);
    EXPECT_EQ(Shown(), "three");

    // Another round, and a pass with nothing posted changes nothing.
    status->PostStatusText(u"four");
    IdleAfter(0.01);
    EXPECT_EQ(Shown(), "four");
    Find(u"status/label1")->SetControlText(u"set directly");
    IdleAfter(0.01);
    EXPECT_EQ(Shown(), "set directly");
}

TEST_F(StatusBarTest, ATextShownNowFollowsThePendingOnesAndRepaintsAtOnce)
{
    status->PostStatusText(u"older");
    window->calls.clear();
    EXPECT_EQ(status->SetStatusTextNow(u"now"), 0);
    EXPECT_EQ(Shown(), "now");
    EXPECT_EQ(std::count(window->calls.begin(), window->calls.end(), "RedrawNow"), 1);
    // The older text was delivered before, not after.
    IdleAfter(0.01);
    EXPECT_EQ(Shown(), "now");
}

TEST_F(StatusBarTest, ReleasingTheBarDiscardsPendingTextsUnshown)
{
    const RCPtr<HV::LControl> label = Find(u"status/label1");
    status->PostStatusText(u"never shown");
    status = nullptr;
    Close();
    EXPECT_FALSE(label->GetParent());
    EXPECT_EQ(Narrow(label->GetText()), "Ready");
}

TEST_F(StandardControlsFixture, AStatusBarWithoutItsLabelHasAnEmptyDefaultAndShowsNothing)
{
    ASSERT_EQ(OpenLayout(R"(<SubControl Class="Framework.StatusBar" Name="status" XSizeAbs="200" YSizeAbs="20"><Skin Name="C" LookList="Red"/></SubControl>)"),
              0);
    const RCPtr<LStatusBar> status = FindAs<LStatusBar>(u"status");
    ASSERT_TRUE(status);
    EXPECT_EQ(Narrow(status->GetDefaultText()), "");
    EXPECT_EQ(status->PostStatusText(u"posted"), 0);
    IdleAfter(0.01);
    EXPECT_EQ(status->SetStatusTextNow(u"now"), 0);
    EXPECT_EQ(Narrow(status->GetText()), "");
}

// -- File dropper -------------------------------------------------------------

// A token at (20, 20) in a panel beside a drop target.
constexpr const char* kDropper = R"(
  <SubControl Class="Test.Panel" Name="panel" XSizeAbs="100" YSizeAbs="100"><Skin Name="C" LookList="Red">
    <SubControl Class="Framework.FileDropper" Name="token" XPositionAbs="20" YPositionAbs="20" XSizeAbs="10" YSizeAbs="10" IsVisible="False"><Skin Name="C" LookList="Red"/></SubControl>
  </Skin></SubControl>)";

TEST_F(StandardControlsFixture, AFileDropperFollowsThePointerFromTheFirstPixelAndLeavesAfterTheDrop)
{
    ASSERT_EQ(OpenLayout(kDropper), 0);
    const RCPtr<HV::LControl> panel = Find(u"panel");
    const RCPtr<HV::LFileDropper> token = FindAs<HV::LFileDropper>(u"panel/token");
    ASSERT_TRUE(token);
    // Shown after creation, whatever the layout said, and never focused.
    EXPECT_TRUE(token->IsVisible(0));
    EXPECT_TRUE(token->IsNotFocusable(false));

    input->Press(25, 25);
    EXPECT_EQ(token->GetDragMode(), 1);
    input->Move(26, 25);
    EXPECT_EQ(token->GetPlacementRectangle().x, 21);
    input->Move(40, 33);
    EXPECT_EQ(token->GetPlacementRectangle().x, 35);
    EXPECT_EQ(token->GetPlacementRectangle().y, 28);
    ASSERT_EQ(panel->GetChildren().GetCount(), 1u);

    input->Release(40, 33);
    EXPECT_FALSE(token->IsVisible(0));
    EXPECT_EQ(panel->GetChildren().GetCount(), 1u);
    IdleAfter(0.01);
    EXPECT_EQ(panel->GetChildren().GetCount(), 0u);
    EXPECT_FALSE(token->GetParent());
}

} // namespace
} // namespace velmora::test
