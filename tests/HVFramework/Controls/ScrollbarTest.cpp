// The scroll bar: the thumb's size and place, the range, paging while the
// channel is held, dragging the thumb, step buttons, keys, and bars that
// lack parts.
#include "ScrollDocuments.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::test {
namespace {

using HV::LScrollbar;

// "bar": vertical, 12 x 120 at (20, 20), so its channel is 100 long from
// y 30 in the window, its thumb 12 thick. "hbar": horizontal, 120 x 12 at
// (50, 200).
const std::string kBars = ScrollBar("bar", true, "XPositionAbs=\"20\" YPositionAbs=\"20\" XSizeAbs=\"12\" YSizeAbs=\"120\"") +
                          ScrollBar("hbar", false, "XPositionAbs=\"50\" YPositionAbs=\"200\" XSizeAbs=\"120\" YSizeAbs=\"12\"");

// Sends a key to the bar as its parent's sibling key; returns the payload's
// unhandled field.
int SendKey(LScrollbar& which, std::uint32_t code)
{
    const auto sibling = HV::LSiblingKeyParam::Create(HV::KeyCode{code, 0, 0}, which.GetParent());
    HV::LControl::SendNotificationTo(HV::ConstRCPtr<HV::LNotificationReceiver>(&which), u"NID_SIBLING_KEY",
                                     HV::ConstRCPtr<HV::LRefCountedObject>(sibling));
    return sibling->GetUnhandled();
}

class ScrollbarTest : public ScrollFixture
{
protected:
    void SetUp() override
    {
        OpenControls(kBars);
        bar = Find<LScrollbar>(u"bar");
        hbar = Find<LScrollbar>(u"hbar");
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(hbar, nullptr);
    }

    // The thumb's position along the bar, in the channel's client area.
    double ThumbPosition(const LScrollbar& which)
    {
        const HV::RectT<double>& thumb = which.GetThumb()->GetPlacementRectangle();
        return which.IsVertical() ? thumb.y : thumb.x;
    }
    double ThumbLength(const LScrollbar& which)
    {
        const HV::RectT<double>& thumb = which.GetThumb()->GetPlacementRectangle();
        return which.IsVertical() ? thumb.height : thumb.width;
    }

    LScrollbar* bar = nullptr;
    LScrollbar* hbar = nullptr;
};

TEST_F(ScrollbarTest, TheStepButtonsSetTheOrientation)
{
    EXPECT_TRUE(bar->IsVertical());
    EXPECT_FALSE(hbar->IsVertical());
    EXPECT_EQ(bar->GetTrackEnd(), 100);
    EXPECT_EQ(hbar->GetTrackEnd(), 100);
    EXPECT_EQ(bar->GetKeyMask(), 0xFFu);
    // The bar and its parts never take the focus.
    for (const char16_t* path : {u"bar", u"bar/dec", u"bar/inc", u"bar/channel", u"bar/channel/thumb"})
        EXPECT_TRUE(Find(path)->IsNotFocusable(false)) << Narrow(path);
}

TEST_F(ScrollbarTest, TheThumbIsTheVisibleFractionOfTheTrackButNoShorterThanTheMinimum)
{
    struct Case
    {
        double fraction;
        double length;
    };
    // After creation the minimum is the thumb's thickness, 12.
    const Case cases[] = {{0.5, 50}, {0.125, 13}, {0.01, 12}, {1, 100}};
    for (LScrollbar* which : {bar, hbar}) {
        EXPECT_EQ(which->GetMinimumThumbLength(), 12);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << Narrow(which->GetName()) << " " << c.fraction);
            which->m_visibleFraction = c.fraction;
            which->SizeThumb();
            EXPECT_EQ(which->GetThumbLength(), c.length);
            EXPECT_EQ(ThumbLength(*which), c.length);
        }
    }

    // Before PostInitialize the minimum is 10 pixels.
    HV::RCPtr<LScrollbar> early(new LScrollbar(RootControl(), u"early"));
    early->ApplyDescriptor(bar->GetControlDescriptor());
    early->CreateChildren(bar->GetControlDescriptor());
    early->Initialize();
    early->m_visibleFraction = 0.01;
    early->SizeThumb();
    EXPECT_EQ(early->GetThumbLength(), 10);
    early->PostInitialize();
    early->SizeThumb();
    EXPECT_EQ(early->GetThumbLength(), 12);
    RootControl()->GetChildren().Remove(HV::RCPtr<HV::LControl>(early));
}

TEST_F(ScrollbarTest, TheThumbStandsWhereTheValueIs)
{
    bar->m_visibleFraction = 0.1;
    bar->SizeThumb();
    struct Case
    {
        double value;
        double position;
    };
    // The thumb is 12 long (its thickness): 88 pixels of travel, rounded
    // half away from zero.
    const Case cases[] = {{0, 0}, {0.5, 44}, {0.25, 22}, {0.75, 66}, {1, 88}, {1.0 / 176, 1}};
    for (const Case& c : cases) {
        bar->SetValue(c.value);
        EXPECT_EQ(ThumbPosition(*bar), c.position) << c.value;
    }
}

TEST_F(ScrollbarTest, ARangeChangeKeepsTheValueInRangeUnits)
{
    bar->SetValue(0.5);
    EXPECT_EQ(bar->NormalizedToValue(bar->GetValue()), 50);
    EXPECT_EQ(bar->SetValueRange(0, 200, 0), 0);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.25);
    // Refused ranges leave the range as it was.
    EXPECT_EQ(bar->SetValueRange(0, 10, 1), E_INVALIDARG);
    EXPECT_EQ(bar->SetValueRange(1, 10, 2), E_INVALIDARG);
    EXPECT_EQ(bar->GetRangeMaximum(), 200);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.25);
    // A range that no longer holds the value clamps it.
    EXPECT_EQ(bar->SetValueRange(0, 40, 0), 0);
    EXPECT_EQ(bar->GetValue(), 1);
}

TEST_F(ScrollbarTest, AChannelPressIsBeforeOrAfterTheThumbButNeverOnIt)
{
    bar->m_visibleFraction = 0.1;
    bar->SizeThumb();
    bar->SetValue(0.5);  // the thumb covers 44..56 of the track
    struct Case
    {
        LONG along;
        LScrollbar::ChannelPart part;
    };
    const Case cases[] = {{0, LScrollbar::PartBefore},  {44, LScrollbar::PartBefore}, {45, LScrollbar::PartNone},
                          {55, LScrollbar::PartNone},   {56, LScrollbar::PartAfter},  {100, LScrollbar::PartAfter},
                          {101, LScrollbar::PartNone},  {-1, LScrollbar::PartNone}};
    for (const Case& c : cases)
        EXPECT_EQ(bar->HitTestChannel({6, c.along}), c.part) << c.along;

    // A click on the thumb pages nowhere; one beside it pages once.
    input->Click(26, 30 + 50);
    EXPECT_EQ(bar->GetValue(), 0.5);
    input->Click(26, 30 + 20);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.3);
    Idle(3, 0.5);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.3);
}

TEST_F(ScrollbarTest, HoldingTheChannelPagesAtOnceAfterTheDelayAndThenAtTheInterval)
{
    bar->m_pageStep = 0.05;
    const LONG x = 26;
    const LONG below = 30 + 80;
    input->Press(x, below);
    struct Step
    {
        const char* what;
        double seconds;
        double value;
    };
    const auto check = [&](std::initializer_list<Step> steps) {
        for (const Step& step : steps) {
            Idle(1, step.seconds);
            EXPECT_NEAR(bar->GetValue(), step.value, 1e-9) << step.what;
        }
    };
    EXPECT_NEAR(bar->GetValue(), 0.05, 1e-9);
    // The held part shows the channel's second look.
    const HV::LControl* channel = bar->GetChannel().Get();
    EXPECT_EQ(channel->GetLookWeight(1), 1);
    // Idle passes come when they come: the repeats fall on the first pass
    // at or after their time.
    check({{"before the delay", 0.39, 0.05}, {"past the delay", 0.02, 0.10}, {"before the interval", 0.18, 0.10},
           {"past the interval", 0.03, 0.15}});
    // Outside the channel the time stands still.
    input->Move(100, below);
    check({{"outside", 0.5, 0.15}, {"still outside", 0.5, 0.15}});
    input->Move(x, below);
    check({{"back, most of the interval", 0.15, 0.15}, {"back, past the interval", 0.06, 0.20}});
    input->Release(x, below);
    check({{"released", 1.0, 0.20}});
    EXPECT_EQ(bar->GetHeldPart(), LScrollbar::PartNone);
}

TEST_F(ScrollbarTest, PagingStopsOnceTheThumbIsUnderThePointer)
{
    bar->m_pageStep = 0.05;
    input->Press(26, 30 + 24);  // thumb at 0..12, the pointer at 24
    Idle(1, 0.41);
    Idle(1, 0.21);
    EXPECT_NEAR(bar->GetValue(), 0.15, 1e-9);  // the thumb now covers 13..25
    Idle(4, 0.2);
    EXPECT_NEAR(bar->GetValue(), 0.15, 1e-9);
    // With the pointer off the held part the channel shows its first look
    // alone.
    const HV::LControl* channel = bar->GetChannel().Get();
    EXPECT_EQ(channel->GetLookWeight(0), 1);
    EXPECT_EQ(channel->GetLookWeight(1), 0);
    input->Release(26, 30 + 24);
}

TEST_F(ScrollbarTest, ValuesSetDuringAThumbDragWaitForItsEnd)
{
    // The thumb at 0..12 of the track, grabbed 5 pixels in.
    const LONG x = 26;
    input->Press(x, 35);
    input->Move(x, 36);
    ASSERT_TRUE(bar->IsThumbDragging());
    input->Move(x, 30 + 44 + 5);
    EXPECT_EQ(ThumbPosition(*bar), 44);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.5);

    // Outside values wait; the last one wins.
    EXPECT_DOUBLE_EQ(bar->SetValue(0.9), 0.5);
    bar->SetValue(0.2);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.5);
    EXPECT_EQ(ThumbPosition(*bar), 44);
    // The thumb stops at the ends of the track.
    input->Move(x, 300);
    EXPECT_EQ(ThumbPosition(*bar), 88);
    EXPECT_EQ(bar->GetValue(), 1);
    input->Release(x, 300);
    EXPECT_FALSE(bar->IsThumbDragging());
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.2);
    EXPECT_EQ(ThumbPosition(*bar), 18);

    // A waiting value outside 0..1 is dropped.
    const LONG grab = 30 + 18 + 5;
    input->Press(x, grab);
    input->Move(x, grab + 10);
    bar->SetValue(1.5);
    input->Release(x, grab + 10);
    EXPECT_NEAR(bar->GetValue(), 28.0 / 88, 1e-12);
    EXPECT_EQ(bar->GetDeferredValue(), -1);
}

TEST_F(ScrollbarTest, HomeOrEndPressedDuringAThumbDragTakesTheBarToItsEndOnRelease)
{
    struct Case
    {
        const char* key;
        std::uint32_t code;
        double value;
        double thumb;
    };
    // The very ends of the range are values like any other.
    const Case cases[] = {{"End", 0x20230000, 1, 88}, {"Home", 0x20240000, 0, 0}};
    const LONG x = 26;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        bar->SetValue(0);
        input->Press(x, 35);
        input->Move(x, 36);
        input->Move(x, 30 + 44 + 5);
        ASSERT_TRUE(bar->IsThumbDragging());
        EXPECT_EQ(SendKey(*bar, c.code), 0);
        EXPECT_DOUBLE_EQ(bar->GetValue(), 0.5);
        input->Release(x, 30 + 44 + 5);
        EXPECT_EQ(bar->GetValue(), c.value);
        EXPECT_EQ(ThumbPosition(*bar), c.thumb);
    }
}

TEST_F(ScrollbarTest, StepButtonRepeatsMoveByTheLineStep)
{
    bar->SetValue(0.5);
    const auto repeat = [](HV::LControl* button) {
        button->Distribute(HV::LNotification::Create(u"NID_BUTTON_AUTOREPEAT", nullptr));
    };
    repeat(Find(u"bar/inc"));
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.52);
    repeat(Find(u"bar/dec"));
    repeat(Find(u"bar/dec"));
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.48);
    bar->SetValue(0.01);
    repeat(Find(u"bar/dec"));
    EXPECT_EQ(bar->GetValue(), 0);
}

TEST_F(ScrollbarTest, KeysMoveByOrientationAndMask)
{
    struct Case
    {
        const char* key;
        std::uint32_t code;
        double vertical;    // the vertical bar's new value; -1 when not taken
        double horizontal;  // the horizontal bar's
    };
    // From 0.5 with the line step 0.02 and the page step 0.2.
    const Case cases[] = {
        {"Up", 0x20260000, 0.48, -1},      {"Down", 0x20280000, 0.52, -1},   {"Left", 0x20250000, -1, 0.48},
        {"Right", 0x20270000, -1, 0.52},   {"Page Up", 0x20210000, 0.3, -1}, {"Page Down", 0x20220000, 0.7, -1},
        {"Home", 0x20240000, 0, 0},        {"End", 0x20230000, 1, 1},        {"Shift+Down", 0x22280000, -1, -1},
        {"Down released", 0x00280000, -1, -1},
    };
    for (const Case& c : cases) {
        for (LScrollbar* which : {bar, hbar}) {
            SCOPED_TRACE(testing::Message() << c.key << " on " << Narrow(which->GetName()));
            which->SetValue(0.5);
            const double expected = which->IsVertical() ? c.vertical : c.horizontal;
            EXPECT_EQ(SendKey(*which, c.code), expected < 0 ? -1 : 0);
            EXPECT_DOUBLE_EQ(which->GetValue(), expected < 0 ? 0.5 : expected);
        }
    }

    // The mask leaves keys out; bits above the eight keys are refused but
    // the low ones kept.
    EXPECT_EQ(bar->SetKeyMask(0xFF & ~LScrollbar::KeyDown), 0);
    bar->SetValue(0.5);
    EXPECT_EQ(SendKey(*bar, 0x20280000), -1);
    EXPECT_EQ(SendKey(*bar, 0x20260000), 0);
    EXPECT_EQ(bar->SetKeyMask(0x1FF), E_INVALIDARG);
    EXPECT_EQ(bar->GetKeyMask(), 0xFFu);

    // A hidden bar takes no key.
    bar->SetVisible(false);
    EXPECT_EQ(SendKey(*bar, 0x20240000), -1);
}

// Bars whose skin lacks parts, or names them with other classes, lose the
// features that need them and nothing else.
using ScrollbarPartsTest = ScrollFixture;

TEST_F(ScrollbarPartsTest, BarsWithoutPartsKeepWhatTheyCan)
{
    OpenControls(
        "<SubControl Class=\"Framework.ScrollBar\" Name=\"bare\" XPositionAbs=\"60\" XSizeAbs=\"12\" YSizeAbs=\"50\">"
        "<Skin Name=\"C\" LookList=\"White\"/></SubControl>"
        "<SubControl Class=\"Framework.ScrollBar\" Name=\"nothumb\" XPositionAbs=\"20\" YPositionAbs=\"20\" "
        "XSizeAbs=\"12\" YSizeAbs=\"120\"><Skin Name=\"C\" LookList=\"White\">"
        "<SubControl Class=\"Framework.ScrollChannel\" Name=\"channel\" YPositionAbs=\"10\" XSizeToControl=\"Parent\" "
        "XSizeRel=\"1\" XSizeAbs=\"0\" YSizeAbs=\"100\"><Skin Name=\"C\" LookList=\"Channel\"/></SubControl>"
        "<SubControl Class=\"Framework.Button\" Name=\"dec\" XSizeAbs=\"12\" YSizeAbs=\"10\"><Skin Name=\"C\" LookList=\"Red\"/></SubControl>"
        "</Skin></SubControl>");

    // Without any part: values, ranges, keys and thumb calls still work.
    LScrollbar* bare = Find<LScrollbar>(u"bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetChannel(), nullptr);
    bare->SizeThumb();
    bare->PositionThumb();
    EXPECT_EQ(bare->SetValueRange(0, 10, 0), 0);
    EXPECT_EQ(SendKey(*bare, 0x20230000), 0);
    EXPECT_EQ(bare->GetValue(), 1);
    EXPECT_TRUE(bare->IsVertical());

    // A channel without a thumb: paging and keys work, the thumb's size
    // and place are nobody's; the value's place divides the channel.
    LScrollbar* nothumb = Find<LScrollbar>(u"nothumb");
    ASSERT_NE(nothumb, nullptr);
    EXPECT_EQ(nothumb->GetThumb(), nullptr);
    nothumb->m_visibleFraction = 0.5;
    nothumb->SizeThumb();
    EXPECT_EQ(nothumb->GetThumbLength(), 0);
    nothumb->SetValue(0.5);
    EXPECT_EQ(nothumb->HitTestChannel({6, 49}), LScrollbar::PartBefore);
    EXPECT_EQ(nothumb->HitTestChannel({6, 51}), LScrollbar::PartAfter);
    input->Click(26, 30 + 90);
    EXPECT_DOUBLE_EQ(nothumb->GetValue(), 0.7);
    input->Click(26, 30 + 10);
    EXPECT_DOUBLE_EQ(nothumb->GetValue(), 0.5);
    EXPECT_EQ(SendKey(*nothumb, 0x20280000), 0);
    EXPECT_DOUBLE_EQ(nothumb->GetValue(), 0.52);
}

} // namespace
} // namespace velmora::test
