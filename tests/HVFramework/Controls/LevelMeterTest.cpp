// The level meter: the bar's extent from the level on either axis, the peak
// marker between its two parts, the clip light with and without latching,
// and a skin without the bar or the clip light.
#include "Controls/Button.h"
#include "Controls/LevelMeter.h"

#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace velmora::test {
namespace {

using HV::LLevelMeter;
using HV::RCPtr;

// A horizontal meter "h" (100 x 10, peak parts at x 0 and 90, the clip
// light at x 90) and a vertical meter "v" (10 x 200 at x 150, peak parts at
// y 190 and 0).
constexpr const char* kMeters = R"(
  <SubControl Class="Framework.LevelMeter" Name="h" XSizeAbs="100" YSizeAbs="10"><Skin Name="C" LookList="Red">
    <SubControl Class="Test.Control" Name="activeOverlay" XSizeAbs="100" YSizeAbs="10"><Skin Name="C" LookList="Red"/></SubControl>
    <SubControl Class="Test.Control" Name="peakLo" XSizeAbs="2" YSizeAbs="10"><Skin Name="C" LookList="Red"/></SubControl>
    <SubControl Class="Test.Control" Name="peakHi" XPositionAbs="90" XSizeAbs="2" YSizeAbs="10"><Skin Name="C" LookList="Red"/></SubControl>
    <SubControl Class="Framework.Button" Name="clipButton" XPositionAbs="90" XSizeAbs="10" YSizeAbs="10" Z_Order="5"><Skin Name="C" LookList="Fourteen"/></SubControl>
  </Skin></SubControl>
  <SubControl Class="Framework.LevelMeter" Name="v" XPositionAbs="150" XSizeAbs="10" YSizeAbs="200"><Skin Name="C" LookList="Red">
    <SubControl Class="Test.Control" Name="activeOverlay" XSizeAbs="10" YSizeAbs="200"><Skin Name="C" LookList="Red"/></SubControl>
    <SubControl Class="Test.Control" Name="peakLo" YPositionAbs="190" XSizeAbs="10" YSizeAbs="2"><Skin Name="C" LookList="Red"/></SubControl>
    <SubControl Class="Test.Control" Name="peakHi" XSizeAbs="10" YSizeAbs="2"><Skin Name="C" LookList="Red"/></SubControl>
    <SubControl Class="Framework.Button" Name="clipButton" YPositionAbs="200" XSizeAbs="10" YSizeAbs="10"><Skin Name="C" LookList="Fourteen"/></SubControl>
  </Skin></SubControl>)";

// Opens kMeters once per test and keeps both meters; an ASSERT that fails in SetUp ends the test
// before its body runs.
class LevelMeterTest : public StandardControlsFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(OpenLayout(kMeters), 0);
        horizontal = FindAs<LLevelMeter>(u"h");
        vertical = FindAs<LLevelMeter>(u"v");
        ASSERT_TRUE(horizontal);
        ASSERT_TRUE(vertical);
    }

    // The bar's extent on the meter's axis; -1 while hidden.
    double Bar(const RCPtr<LLevelMeter>& meter) const
    {
        // Both meters in kMeters have "activeOverlay", so the pointer is used without a check.
        const RCPtr<HV::LControl> bar = meter->FindChildControl(u"activeOverlay");
        // A bar that is not shown reads -1, so the tables can tell it apart from any extent.
        if (!bar->IsVisible(0))
            return -1;
        const HV::RectT<double>& rect = bar->GetPlacementRectangle();
        // The extent along the axis the level runs on: the height upright, the width across.
        return meter->IsVertical() ? rect.height : rect.width;
    }

    // The marker's position on the meter's axis; -1 while hidden.
    double Peak(const RCPtr<LLevelMeter>& meter) const
    {
        const RCPtr<HV::LControl> marker = meter->FindChildControl(u"peakLo");
        if (!marker->IsVisible(0))
            return -1;
        const HV::RectT<double>& rect = marker->GetPlacementRectangle();
        // The marker's leading edge: y upright, x across; upright it moves from 190 towards 0 as
        // the peak rises.
        return meter->IsVertical() ? rect.y : rect.x;
    }

    RCPtr<LLevelMeter> horizontal;
    RCPtr<LLevelMeter> vertical;
};

// Right after SetUp both meters are at level 0, with no peak and no part that can take the focus.
TEST_F(LevelMeterTest, AfterCreationTheMetersShowLevelZeroAndNothingTakesTheFocus)
{
    // Level 0: no bar across, the whole height covered upright.
    EXPECT_EQ(Bar(horizontal), -1);
    // Upright the overlay covers the part above the level, so at level 0 it spans the full 200
    // pixels.
    EXPECT_EQ(Bar(vertical), 200);
    for (const RCPtr<LLevelMeter>& meter : {horizontal, vertical}) {
        EXPECT_EQ(Peak(meter), -1);
        EXPECT_FALSE(meter->FindChildControl(u"peakHi")->IsVisible(0));
        EXPECT_TRUE(meter->IsNotFocusable(false));
        EXPECT_TRUE(meter->FindChildControl(u"clipButton")->IsNotFocusable(false));
        // The overlay and the marker show the meter's own tool tip.
        EXPECT_TRUE(meter->FindChildControl(u"activeOverlay")->GetUseParentToolTip());
        EXPECT_TRUE(meter->FindChildControl(u"peakLo")->GetUseParentToolTip());
    }
    EXPECT_FALSE(horizontal->IsVertical());
    EXPECT_TRUE(vertical->IsVertical());
}

TEST_F(LevelMeterTest, TheBarGrowsWithTheLevelAcrossAndCoversWhatLiesAboveItUpright)
{
    struct Case
    {
        bool upright;
        double level;
        double bar;  // -1: hidden
    };
    // Across, the width is level × 100 rounded: 0.004 gives 0.4 and is hidden, 0.005 gives 0.5 and
    // so 1, 0.335 gives 33.5 and so 34. Upright the height is (1 − level) × 200: 0.25 gives 150,
    // and 1.0 gives 0 and is hidden.
    const Case cases[] = {
        {false, 0.5, 50},   {false, 0.0, -1},  {false, 1.0, 100}, {false, 0.004, -1},
        {false, 0.005, 1},  {false, 0.333, 33}, {false, 0.335, 34},
        {true, 0.25, 150},  {true, 0.0, 200},  {true, 1.0, -1},   {true, 0.5, 100},
        // Outside 0 to 1, or not a number: as the nearest level, or 0.
        {false, 1.5, 100},  {false, -0.5, -1}, {false, std::nan(""), -1}, {true, 2.0, -1},
    };
    for (const Case& c : cases) {
        const RCPtr<LLevelMeter>& meter = c.upright ? vertical : horizontal;
        // SetLevel answers 0 in every case, with the peak and clip state left at 0.
        EXPECT_EQ(meter->SetLevel(c.level, 0, 0), 0);
        // The stored value is the clamped level, and NaN is stored as 0.
        EXPECT_EQ(meter->GetValue(), std::isnan(c.level) ? 0.0 : std::clamp(c.level, 0.0, 1.0));
        EXPECT_EQ(Bar(meter), c.bar) << (c.upright ? "vertical " : "horizontal ") << c.level;
    }
}

TEST_F(LevelMeterTest, AValueSetFromOutsideShowsTheLevelWithoutAPeak)
{
    // Gives the marker a position first, so that its removal below can be seen.
    horizontal->SetLevelAndPeak(0.2, 0.5);
    // Peak 0.5 across puts the marker at 0.5 × 90 = 45.
    ASSERT_EQ(Peak(horizontal), 45);
    // SetValue draws the bar at 70 but hides the marker.
    horizontal->SetValue(0.7);
    EXPECT_EQ(Bar(horizontal), 70);
    EXPECT_EQ(Peak(horizontal), -1);
}

TEST_F(LevelMeterTest, ThePeakMarkerLiesAtItsShareOfTheDistanceBetweenThePeakParts)
{
    struct Case
    {
        bool upright;
        double peak;
        double at;  // -1: hidden
    };
    // The vertical meter's marker rises from 190 towards 0.
    const Case cases[] = {
        {false, 0.0, -1}, {false, 1.0, 90}, {false, 0.5, 45}, {false, 0.005, -1}, {false, 0.006, 1},
        {true, 0.0, -1},  {true, 1.0, 0},    {true, 0.5, 95},
        // Outside 0 to 1, or not a number: as the nearest peak, or 0.
        {false, 3.0, 90}, {false, -1.0, -1}, {false, std::nan(""), -1},
    };
    // Across, the marker lies at peak × 90, the distance from "peakLo" at 0 to "peakHi" at 90: 0.5
    // gives 45, 0.006 gives 0.54 and so 1, while 0.005 gives 0.45 and is hidden like 0. Upright it
    // lies at 190 − peak × 190, so 0.5 gives 95.
    for (const Case& c : cases) {
        const RCPtr<LLevelMeter>& meter = c.upright ? vertical : horizontal;
        // The level stays at 0.5 so that only the peak varies.
        meter->SetLevelAndPeak(0.5, c.peak);
        EXPECT_EQ(Peak(meter), c.at) << (c.upright ? "vertical " : "horizontal ") << c.peak;
    }
}

TEST_F(LevelMeterTest, WithoutLatchingTheClipLightShowsOnlyAChangeOfTheClipState)
{
    ASSERT_FALSE(horizontal->IsClipLit());
    struct Step
    {
        int clipState;
        bool lit;
    };
    // The light is lit exactly when the state differs from the one before: 0 after the initial 0
    // is no change, 1 after 0 lights it, the repeated 1s do not, 0 and then 2 light it again, and
    // the second 2 does not.
    const Step steps[] = {{0, false}, {1, true}, {1, false}, {1, false}, {0, true}, {2, true}, {2, false}};
    for (const Step& step : steps) {
        horizontal->SetLevel(0.5, 0.5, step.clipState);
        // GetClipState reports the state just passed.
        EXPECT_EQ(horizontal->GetClipState(), step.clipState);
        EXPECT_EQ(horizontal->IsClipLit(), step.lit) << "state " << step.clipState;
    }
    // Storing the state directly changes nothing else; the next level with
    // that state then counts as no change.
    horizontal->SetClipState(7);
    // Storing 7 directly does not light the light.
    EXPECT_FALSE(horizontal->IsClipLit());
    horizontal->SetLevelAndPeak(0.5, 0.5);
    EXPECT_FALSE(horizontal->IsClipLit());
}

TEST_F(LevelMeterTest, ALatchedClipLightStaysLitUntilClickedAndTheClickUnlatchesOnce)
{
    // Records only the unlatch notice, so any other notices from the clip button are ignored.
    const RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(horizontal, {u"NID_CLIPLIGHT_UNLATCHED"});
    // This succeeds because "h" has a Framework.Button named "clipButton"; the meters without one
    // answer E_FAIL.
    ASSERT_EQ(horizontal->SetClipLatch(true), 0);
    EXPECT_TRUE(horizontal->IsClipLatching());

    // The change from 0 to 1 lights the light; without the latch, the repeated 1s below would
    // darken it.
    horizontal->SetLevel(0, 0, 1);
    ASSERT_TRUE(horizontal->IsClipLit());
    horizontal->SetLevel(0, 0, 1);
    horizontal->SetLevel(0, 0, 1);
    EXPECT_TRUE(horizontal->IsClipLit());

    // The point 95, 5 lies on "clipButton", which covers x 90 to 100 over the meter's full
    // 10-pixel height.
    input->Click(95, 5);
    EXPECT_FALSE(horizontal->IsClipLit());
    // A single unlatch notice from "h", with an empty payload.
    EXPECT_EQ(recorder->Take(), (std::vector<RecordedNotification>{{"h", "NID_CLIPLIGHT_UNLATCHED", ""}}));

    // A click on the dark light unlatches nothing.
    input->Click(95, 5);
    // Nothing has been recorded since the click on the dark light.
    EXPECT_TRUE(recorder->Records().empty());

    // Latching off: clicks are the button's own again.
    horizontal->SetLevel(0, 0, 2);
    ASSERT_TRUE(horizontal->IsClipLit());
    // Turning the latch off also darkens the lit light.
    ASSERT_EQ(horizontal->SetClipLatch(false), 0);
    EXPECT_FALSE(horizontal->IsClipLit());
    // State 3 relights the light while unlatched, so the click below reaches a lit button yet
    // unlatches nothing.
    horizontal->SetLevel(0, 0, 3);
    input->Click(95, 5);
    EXPECT_TRUE(recorder->Records().empty());
}

// Each pass raises the clip state by one so that the light is lit, then calls SetClipLatch; the
// sequence false, true, true, false covers keeping the setting and changing it both ways.
TEST_F(LevelMeterTest, AnyLatchCallTurnsTheClipLightOff)
{
    for (const bool latch : {false, true, true, false}) {
        horizontal->SetLevel(0.5, 0, horizontal->GetClipState() + 1);
        ASSERT_TRUE(horizontal->IsClipLit());
        EXPECT_EQ(horizontal->SetClipLatch(latch), 0);
        EXPECT_FALSE(horizontal->IsClipLit()) << latch;
        EXPECT_EQ(horizontal->IsClipLatching(), latch);
    }
}

// Neither "bare", which has only "peakLo", nor "labelLight", whose "clipButton" is a
// Framework.Label, has a clip light that is a button.
TEST_F(StandardControlsFixture, AMeterWithoutBarClipLightOrFarPeakPartStoresTheLevelAndLeavesThoseOut)
{
    ASSERT_EQ(OpenLayout(R"(
      <SubControl Class="Framework.LevelMeter" Name="bare" XSizeAbs="100" YSizeAbs="10"><Skin Name="C" LookList="Red">
        <SubControl Class="Test.Control" Name="peakLo" XSizeAbs="2" YSizeAbs="10"><Skin Name="C" LookList="Red"/></SubControl>
      </Skin></SubControl>
      <SubControl Class="Framework.LevelMeter" Name="labelLight" YPositionAbs="20" XSizeAbs="100" YSizeAbs="10"><Skin Name="C" LookList="Red">
        <SubControl Class="Framework.Label" Name="clipButton" XSizeAbs="10" YSizeAbs="10"><Skin Name="C" LookList="Plain"/></SubControl>
      </Skin></SubControl>)"),
              0);
    for (const char16_t* name : {u"bare", u"labelLight"}) {
        const RCPtr<LLevelMeter> meter = FindAs<LLevelMeter>(name);
        ASSERT_TRUE(meter);
        // Latching fails with E_FAIL when there is no clip button.
        EXPECT_EQ(meter->SetClipLatch(true), E_FAIL);
        EXPECT_FALSE(meter->IsClipLatching());
        // The level, peak and clip state are still taken, and SetLevel answers 0.
        EXPECT_EQ(meter->SetLevel(0.5, 1.0, 1), 0);
        EXPECT_EQ(meter->GetValue(), 0.5);
        EXPECT_EQ(meter->GetClipState(), 1);
        // The state went from 0 to 1, yet no light comes on.
        EXPECT_FALSE(meter->IsClipLit());
    }
    // The light that is no button is left alone.
    EXPECT_EQ(Find(u"labelLight/clipButton")->GetValue(), 0);
    // Without "peakHi" the marker stays hidden.
    EXPECT_FALSE(Find(u"bare/peakLo")->IsVisible(0));
}

} // namespace
} // namespace velmora::test
