// The progress bar: the overlay's width and the percentage from the value,
// the time remaining in words from the framework's texts, and the estimate
// from the average rate since timing began, on the virtual clock.
#include "Controls/ProgressBar.h"

#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velmora::test {
namespace {

using HV::LProgressBar;
using HV::RCPtr;

constexpr const char* kBar = R"(
  <SubControl Class="Framework.ProgressBar" Name="bar" XSizeAbs="200" YSizeAbs="20"><Skin Name="C" LookList="Red">
    <SubControl Class="Test.Control" Name="activeOverlay" XSizeAbs="200" YSizeAbs="20"><Skin Name="C" LookList="Red"/></SubControl>
    <SubControl Class="Framework.Label" Name="percentCompleteLabel" XSizeAbs="40" YSizeAbs="20"><Skin Name="C" LookList="Plain"/></SubControl>
    <SubControl Class="Framework.Label" Name="timeRemainingLabel" XPositionAbs="40" XSizeAbs="160" YSizeAbs="20"><Skin Name="C" LookList="Plain"/></SubControl>
  </Skin></SubControl>)";

const std::string& EnglishWords()
{
    static const std::string table = StringTable(
        "Framework", {{"HOURS_SINGULAR", "Hour"}, {"HOURS_PLURAL", "Hours"}, {"MINUTES_SINGULAR", "Minute"},
                      {"MINUTES_PLURAL", "Minutes"}, {"SECONDS_SINGULAR", "Second"}, {"SECONDS_PLURAL", "Seconds"},
                      {"REMAINING", "Remaining"}});
    return table;
}

class ProgressBarTest : public StandardControlsFixture
{
protected:
    void Open(std::string_view strings = EnglishWords())
    {
        ASSERT_EQ(OpenLayout(kBar, strings), 0);
        bar = FindAs<LProgressBar>(u"bar");
        ASSERT_TRUE(bar);
    }

    // The overlay's width; -1 while hidden.
    double Overlay() const
    {
        const RCPtr<HV::LControl> overlay = Find(u"bar/activeOverlay");
        return overlay->IsVisible(0) ? overlay->GetPlacementRectangle().width : -1;
    }
    std::string Percent() const { return Narrow(Find(u"bar/percentCompleteLabel")->GetText()); }
    // The time remaining text; "hidden" while the label is hidden.
    std::string Remaining() const
    {
        const RCPtr<HV::LControl> label = Find(u"bar/timeRemainingLabel");
        return label->IsVisible(0) ? Narrow(label->GetText()) : "hidden";
    }
    void Wait(double seconds) { Idle(1, seconds); }

    RCPtr<LProgressBar> bar;
};

TEST_F(ProgressBarTest, AfterCreationTheBarIsEmptyUnfocusableAndMapsToPercent)
{
    Open();
    EXPECT_EQ(bar->GetValue(), 0);
    EXPECT_EQ(bar->NormalizedToValue(0.25), 25);
    EXPECT_EQ(Overlay(), -1);
    EXPECT_EQ(Percent(), "0");
    EXPECT_EQ(Remaining(), "hidden");
    EXPECT_TRUE(bar->IsNotFocusable(false));
    EXPECT_FALSE(bar->IsTimingActive());
}

TEST_F(ProgressBarTest, TheOverlayShowsFromItsFirstRoundedPixelAndThePercentHasNoDecimals)
{
    Open();
    struct Case
    {
        double value;
        double overlay;  // -1: hidden
        const char* percent;
    };
    // 200 pixels: 0.0025 is half a pixel, the first that rounds to one.
    const Case cases[] = {{0.0024, -1, "0"}, {0.0025, 1, "0"}, {0.5, 100, "50"}, {0.333, 67, "33"},
                          {1.0, 200, "100"}, {0.0, -1, "0"},   {0.126, 25, "13"}};
    for (const Case& c : cases) {
        bar->SetValue(c.value);
        EXPECT_EQ(Overlay(), c.overlay) << c.value;
        EXPECT_EQ(Percent(), c.percent) << c.value;
    }
    // Without timing the time remaining never shows.
    EXPECT_EQ(Remaining(), "hidden");
}

TEST_F(ProgressBarTest, TheTimeRemainingIsWrittenInHoursMinutesAndSeconds)
{
    Open();
    const std::pair<int, const char*> cases[] = {
        {3725, "1 Hour 2 Minutes 5 Seconds Remaining"},
        {7200, "2 Hours 0 Minutes 0 Seconds Remaining"},
        {3600, "1 Hour 0 Minutes 0 Seconds Remaining"},
        {3661, "1 Hour 1 Minute 1 Second Remaining"},
        {61, "1 Minute 1 Second Remaining"},
        {60, "1 Minute 0 Seconds Remaining"},
        {45, "45 Seconds Remaining"},
        {1, "1 Second Remaining"},
        {0, "0 Seconds Remaining"},
        {-5, "0 Seconds Remaining"},
        {-7300, "0 Seconds Remaining"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_GE(bar->SetTimeRemaining(seconds), 0);
        EXPECT_EQ(Remaining(), text) << seconds;
    }
}

TEST_F(ProgressBarTest, MissingFrameworkTextsLeaveEmptyWordsBetweenTheSpaces)
{
    // A second window's bar, made after the framework's texts were cut
    // down to one word.
    ASSERT_EQ(OpenLayout({}, {}, std::string(R"(<SubControl Class="Test.Control" Name="second" XSizeAbs="200" YSizeAbs="20"><Skin Name="S" LookList="Red">)") +
                                     kBar + "</Skin></SubControl>"),
              0);
    *app.GetFrameworkStringTable() =
        HV::LStringTable(std::map<HV::String, HV::String>{{HV::String(u"REMAINING"), HV::String(u"left")}});
    ASSERT_EQ(root->LoadRootControl(u"second"), 0);
    bar = FindAs<LProgressBar>(u"bar");
    ASSERT_TRUE(bar);
    const std::pair<int, const char*> cases[] = {
        {45, "45  left"}, {3725, "1  2  5  left"}, {0, "0  left"}};
    for (const auto& [seconds, text] : cases) {
        bar->SetTimeRemaining(seconds);
        EXPECT_EQ(Remaining(), text) << seconds;
    }
}

TEST_F(ProgressBarTest, TheEstimateDividesByTheAverageRateSinceTimingBegan)
{
    Open();
    bar->SetTimingActive(true);
    ASSERT_TRUE(bar->IsTimingActive());

    // Time passes but the value stays: no estimate.
    Wait(10);
    bar->SetValue(0);
    EXPECT_EQ(Remaining(), "hidden");

    // 0.1 in 10 s: 90 s for the rest.
    bar->SetValue(0.1);
    EXPECT_EQ(Remaining(), "1 Minute 30 Seconds Remaining");

    // 0.4 in 12 s on average (0.15 per second since the last estimate
    // would give 4 s).
    Wait(2);
    bar->SetValue(0.4);
    EXPECT_EQ(Remaining(), "18 Seconds Remaining");

    // No time since the anchor, or a value that does not grow: no estimate.
    bar->SetValue(0.5);
    EXPECT_EQ(Remaining(), "18 Seconds Remaining");
    Wait(1);
    bar->SetValue(0.3);
    EXPECT_EQ(Remaining(), "18 Seconds Remaining");
    EXPECT_TRUE(bar->IsTimingActive());

    // Done: a last estimate of 0, and timing ends.
    Wait(5);
    bar->SetValue(1.0);
    EXPECT_EQ(Remaining(), "0 Seconds Remaining");
    EXPECT_FALSE(bar->IsTimingActive());
}

TEST_F(ProgressBarTest, TheAnchorMovesOnlyAfterASecondSoValuesCloserTogetherEachGiveAnEstimate)
{
    Open();
    bar->SetTimingActive(true);
    Wait(0.5);
    bar->SetValue(0.04);
    EXPECT_EQ(Remaining(), "12 Seconds Remaining");
    // Half a second after the anchor it stays where timing began, so a
    // value that grows at the same instant still gives an estimate.
    bar->SetValue(0.2);
    EXPECT_EQ(Remaining(), "2 Seconds Remaining");

    // More than a second after it, the anchor moves to the value: one that
    // grows at the same instant then gives none.
    Wait(0.75);
    bar->SetValue(0.25);
    EXPECT_EQ(Remaining(), "4 Seconds Remaining");
    bar->SetValue(0.5);
    EXPECT_EQ(Remaining(), "4 Seconds Remaining");
}

TEST_F(ProgressBarTest, SwitchingTimingOnTwiceKeepsTheFirstStartAndOffAndOnStartsAgain)
{
    Open();
    bar->SetTimingActive(true);
    Wait(5);
    bar->SetTimingActive(true);
    Wait(5);
    bar->SetValue(0.1);
    EXPECT_EQ(Remaining(), "1 Minute 30 Seconds Remaining");

    bar->SetTimingActive(false);
    Wait(5);
    bar->SetValue(0.2);
    EXPECT_EQ(Remaining(), "1 Minute 30 Seconds Remaining");

    // From 0.2 now: 0.1 in 20 s leaves 0.7 for 140 s.
    bar->SetTimingActive(true);
    Wait(20);
    bar->SetValue(0.3);
    EXPECT_EQ(Remaining(), "2 Minutes 20 Seconds Remaining");
}

TEST_F(ProgressBarTest, ReachingTheEndWithoutGrowthSinceTheAnchorEndsTimingWithoutAnEstimate)
{
    Open();
    bar->SetValue(0.5);
    Wait(3);
    bar->SetTimingActive(true);
    bar->SetValue(1.0);
    EXPECT_FALSE(bar->IsTimingActive());
    EXPECT_EQ(Remaining(), "hidden");
}

TEST_F(ProgressBarTest, AnEstimateBeyondTheSecondsRangeIsHeldAtItsTop)
{
    Open();
    bar->SetTimingActive(true);
    Wait(1000000);
    bar->SetValue(1e-9);
    // About 10^15 s: the most the count of seconds holds, in words.
    EXPECT_EQ(Remaining(), "596523 Hours 14 Minutes 7 Seconds Remaining");
}

TEST_F(StandardControlsFixture, AProgressBarWithoutItsPartsKeepsItsValueAndShowsNothing)
{
    ASSERT_EQ(OpenLayout(R"(<SubControl Class="Framework.ProgressBar" Name="bar" XSizeAbs="200" YSizeAbs="20"><Skin Name="C" LookList="Red"/></SubControl>)"),
              0);
    const RCPtr<LProgressBar> bar = FindAs<LProgressBar>(u"bar");
    ASSERT_TRUE(bar);
    bar->SetTimingActive(true);
    Idle(1, 10);
    bar->SetValue(0.5);
    EXPECT_EQ(bar->GetValue(), 0.5);
    EXPECT_EQ(bar->SetTimeRemaining(30), E_FAIL);
}

} // namespace
} // namespace velmora::test
