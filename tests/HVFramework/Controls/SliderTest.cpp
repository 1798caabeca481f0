// The slider: its thumb made from the start reference and placed by the
// value (linear and square law), dragging with values held back until the
// release or dropped by a cancel, stepping on the track by click and by hold, keys and wheel, the
// looks, slanted and vertical tracks, and skins whose references are
// missing or coincide.
#include "Controls/Button.h"
#include "Controls/Slider.h"
#include "Utilities/Storage/LHolder.h"

#include "ControlsTestSupport.h"
#include "Modifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include <windows.h>

namespace velmora::test {
namespace {

using HV::LSlider;
using HV::PointT;


// A 10 x 10 reference part (a button) at (x, y) in the slider.
std::string Reference(const char* name, int x, int y)
{
    return std::string("<SubControl Class=\"Framework.Button\" Name=\"") + name + "\" XPositionAbs=\"" +
           std::to_string(x) + "\" YPositionAbs=\"" + std::to_string(y) +
           "\" XSizeAbs=\"10\" YSizeAbs=\"10\"><Skin Name=\"C\" LookList=\"Fourteen\"/></SubControl>";
}

// A slider `name` at (20, y) in the window, `width` x `height`, with the
// given parts.
std::string SliderLayout(const std::string& parts, int width = 120, int height = 20, const char* name = "slider",
                         int y = 20)
{
    return std::string("<SubControl Class=\"Framework.Slider\" Name=\"") + name +
           "\" XPositionAbs=\"20\" YPositionAbs=\"" + std::to_string(y) + "\" XSizeAbs=\"" + std::to_string(width) +
           "\" YSizeAbs=\"" + std::to_string(height) + "\"><Skin Name=\"C\" LookList=\"Fourteen\">" + parts +
           "</Skin></SubControl>";
}

// A button "other" at (150, 70) to take the focus away.
const std::string kOther = "<SubControl Class=\"Framework.Button\" Name=\"other\" XPositionAbs=\"150\" "
                           "YPositionAbs=\"70\" XSizeAbs=\"20\" YSizeAbs=\"20\"><Skin Name=\"C\" "
                           "LookList=\"Fourteen\"/></SubControl>";

// A horizontal track: the thumb runs from (0, 5) to (100, 5), so its x is
// 100 times the value (under the linear law), and its middle is 25 + x in
// the window at y 30.
const std::string kHorizontal = SliderLayout(Reference("thumbStart", 0, 5) + Reference("thumbEnd", 100, 5)) + kOther;

// "<id> <fields>" of each record, the "NID_" left off.
std::vector<std::string> Lines(const std::vector<RecordedNotification>& records)
{
    std::vector<std::string> lines;
    for (const RecordedNotification& record : records)
        lines.push_back(record.id.substr(4) + (record.fields.empty() ? "" : " " + record.fields));
    return lines;
}

class SliderTest : public StandardControlsFixture
{
protected:
    // Opens the layout once per test (a document's first text stays).
    void Open(const std::string& layout = kHorizontal)
    {
        ASSERT_EQ(OpenLayout(layout), 0);
        Use(u"slider");
    }

    // The slider the helpers work on.
    void Use(const std::u16string& name)
    {
        slider = FindAs<LSlider>(name);
        ASSERT_TRUE(slider);
        recorder->Listen(HV::RCPtr<HV::LControl>(slider),
                         {u"NID_VALUE_CHANGE", u"NID_VALUE_CHANGE_CAPTURE", u"NID_VALUE_CHANGE_KEY_DOWN",
                          u"NID_VALUE_CHANGE_KEY_UP"});
    }

    PointT<double> Thumb() const
    {
        const HV::RectT<double>& thumb = slider->GetThumb()->GetPlacementRectangle();
        return {thumb.x, thumb.y};
    }

    // Presses the thumb's middle, moves through `path` (window points) and
    // releases at the last; `during` runs before the release.
    template <class During>
    void Drag(std::initializer_list<PointT<LONG>> path, During&& during)
    {
        const PointT<double> thumb = Thumb();
        const PointT<double> origin = slider->GetAbsolutePosition();
        input->Press(static_cast<LONG>(origin.x + thumb.x + 5), static_cast<LONG>(origin.y + thumb.y + 5));
        PointT<LONG> last{};
        for (const PointT<LONG>& point : path) {
            input->Move(point.x, point.y);
            last = point;
        }
        during();
        input->Release(last.x, last.y);
    }

    HV::RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    HV::RCPtr<LSlider> slider;
};

TEST_F(SliderTest, CreationMakesTheThumbFromTheStartAndHidesBothReferences)
{
    Open();
    const HV::RCPtr<HV::LControl>& thumb = slider->GetThumb();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(Find(u"slider/thumb"), thumb);
    auto* button = dynamic_cast<HV::LButton*>(thumb.Get());
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->GetKeepPressedLook());
    EXPECT_TRUE(thumb->IsVisible(0));
    EXPECT_EQ(thumb->GetLayoutDescriptor()->GetTabStop(), 0);
    EXPECT_EQ(thumb->GetPlacementRectangle(), (HV::RectT<double>{0, 5, 10, 10}));
    EXPECT_FALSE(slider->GetThumbStart()->IsVisible(0));
    EXPECT_FALSE(slider->GetThumbEnd()->IsVisible(0));
    EXPECT_EQ(slider->GetHotSpot(), (PointT<LONG>{5, 5}));
    // The range an owner replaces.
    EXPECT_EQ(slider->GetRangeMinimum(), 0);
    EXPECT_EQ(slider->GetRangeMaximum(), 127);
    EXPECT_EQ(slider->GetMapping(), 0);
    EXPECT_TRUE(recorder->Records().empty());
}

TEST_F(SliderTest, TheThumbStandsWhereTheValueIsUnderEitherLaw)
{
    Open();
    struct Case
    {
        bool squareLaw;
        double value;
        double x;
    };
    // Halfway along the track is 0.25 under the square law; pixels round
    // half away from zero.
    const Case cases[] = {{false, 0, 0},    {false, 0.5, 50},      {false, 0.125, 13}, {false, 1, 100},
                          {true, 0.25, 50}, {true, 1.0 / 16, 25}, {true, 0.81, 90},   {true, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.squareLaw << " " << c.value);
        slider->SetSquareLaw(c.squareLaw);
        slider->SetValue(c.value);
        EXPECT_EQ(Thumb(), (PointT<double>{c.x, 5}));
        const PointT<double> at = Thumb();
        EXPECT_DOUBLE_EQ(slider->ValueAtPoint(static_cast<LONG>(at.x), 5), c.x / 100 * (c.squareLaw ? c.x / 100 : 1));
    }
    // Switching the law moves the thumb for the same value.
    slider->SetValue(0.25);
    EXPECT_EQ(slider->SetSquareLaw(true), 1);
    EXPECT_EQ(Thumb().x, 50);
    EXPECT_EQ(slider->SetSquareLaw(false), 0);
    EXPECT_EQ(Thumb().x, 25);
}

TEST_F(SliderTest, ADragIsFramedByCaptureNotificationsAndSendsNothingMoreAtItsEnd)
{
    Open();
    const HV::RCPtr<PayloadCatcher> capture =
        PayloadCatcher::Create(HV::RCPtr<HV::LControl>(slider), u"NID_VALUE_CHANGE_CAPTURE");
    bool capturedDuring = false;
    // Past the end, then back with the pointer off the track: a horizontal
    // track keeps the thumb's row.
    Drag({{75, 30}, {300, 30}, {55, 90}}, [&] {
        capturedDuring = capture->LastAs<HV::LHolder<bool>>() && capture->LastAs<HV::LHolder<bool>>()->Get();
        EXPECT_TRUE(slider->IsDragging());
    });
    EXPECT_TRUE(capturedDuring);
    ASSERT_TRUE(capture->LastAs<HV::LHolder<bool>>());
    EXPECT_FALSE(capture->LastAs<HV::LHolder<bool>>()->Get());
    EXPECT_FALSE(slider->IsDragging());
    const std::vector<std::string> expected = {"VALUE_CHANGE_CAPTURE", "VALUE_CHANGE 0.5 63.5", "VALUE_CHANGE 1 127",
                                               "VALUE_CHANGE 0.3 38.1", "VALUE_CHANGE_CAPTURE"};
    EXPECT_EQ(Lines(recorder->Records()), expected);
    EXPECT_EQ(Thumb(), (PointT<double>{30, 5}));
}

TEST_F(SliderTest, AValueSetDuringADragWaitsForTheRelease)
{
    struct Case
    {
        const char* what;
        bool applyPending;
        bool notifyOnRelease;
        std::vector<double> setDuring;
        std::vector<std::string> atRelease;
        double value;
    };
    // The drag leaves the thumb at 0.5 (50 pixels).
    const Case cases[] = {
        {"equal, notified", true, true, {0.5}, {"VALUE_CHANGE 0.5 63.5"}, 0.5},
        {"different, notified once", true, true, {0.8}, {"VALUE_CHANGE 0.8 101.6"}, 0.8},
        {"equal, not notified", true, false, {0.5}, {}, 0.5},
        {"different, not notified", true, false, {0.2}, {"VALUE_CHANGE 0.2 25.4"}, 0.2},
        {"not applied", false, true, {0.8}, {}, 0.5},
        {"the last in range wins", true, false, {0.8, 1.5, -1}, {"VALUE_CHANGE 0.8 101.6"}, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Close();
        recorder = NotificationRecorder::Create();
        Open();
        slider->SetApplyPendingOnRelease(c.applyPending);
        slider->SetNotifyOnRelease(c.notifyOnRelease);
        std::vector<std::string> beforeRelease;
        Drag({{75, 30}}, [&] {
            for (double value : c.setDuring)
                EXPECT_EQ(slider->SetValue(value), 0.5);
            // Neither the value nor the thumb follow the owner yet.
            EXPECT_EQ(slider->GetValue(), 0.5);
            EXPECT_EQ(Thumb().x, 50);
            beforeRelease = Lines(recorder->Take());
        });
        std::vector<std::string> atRelease = Lines(recorder->Take());
        ASSERT_FALSE(atRelease.empty());
        EXPECT_EQ(atRelease.back(), "VALUE_CHANGE_CAPTURE");
        atRelease.pop_back();
        EXPECT_EQ(atRelease, c.atRelease);
        EXPECT_DOUBLE_EQ(slider->GetValue(), c.value);
        EXPECT_EQ(Thumb().x, std::round(c.value * 100));
    }
}

// The owner ends the drag before the release: the value waiting for the
// release is dropped, the capture ends at once, the held pointer moves
// nothing and the release sends nothing.
TEST_F(SliderTest, ADragCancelledBeforeItsReleaseEndsAtOnceAndTheReleaseSendsNothing)
{
    Open();
    slider->SetNotifyOnRelease(true);
    EXPECT_FALSE(slider->CancelDrag());
    input->Press(25, 30);
    input->Move(75, 30);
    ASSERT_TRUE(slider->IsDragging());
    slider->SetValue(0.8);
    recorder->Clear();
    EXPECT_TRUE(slider->CancelDrag());
    EXPECT_FALSE(slider->IsDragging());
    EXPECT_EQ(Lines(recorder->Take()), std::vector<std::string>{"VALUE_CHANGE_CAPTURE"});
    EXPECT_FALSE(slider->CancelDrag());
    input->Move(95, 30);
    input->Release(95, 30);
    EXPECT_TRUE(recorder->Take().empty());
    EXPECT_EQ(slider->GetValue(), 0.5);
    EXPECT_EQ(Thumb().x, 50);
    // The next press drags again.
    input->Press(75, 30);
    input->Move(85, 30);
    EXPECT_TRUE(slider->IsDragging());
    input->Release(85, 30);
    EXPECT_EQ(slider->GetValue(), 0.6);
}

TEST_F(SliderTest, ATrackClickStepsTowardThePointButNeverPastIt)
{
    Open();
    struct Case
    {
        double from;
        LONG x;  // in the slider, on the track's row
        double to;
    };
    // The thumb's middle follows the click: a click at x aims at x - 5.
    const Case cases[] = {{0, 95, 0.1},  {0.5, 63, 0.58}, {0.5, 10, 0.4},
                          {0.5, 47, 0.42}, {0.95, 115, 1}, {0, 12, 0.07}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.x);
        slider->SetValue(c.from);
        input->Click(20 + c.x, 30);
        EXPECT_NEAR(slider->GetValue(), c.to, 1e-12);
        EXPECT_EQ(Thumb().x, std::round(c.to * 100));
    }
}

TEST_F(SliderTest, AHeldTrackPressStepsAfterTheDelayThenAtTheIntervalWhileThePointerStaysOver)
{
    Open();
    input->Press(20 + 95, 30);  // aims at 0.9
    EXPECT_TRUE(slider->IsRepeating());
    struct Step
    {
        const char* what;
        double seconds;
        double value;
    };
    const auto check = [&](std::initializer_list<Step> steps) {
        for (const Step& step : steps) {
            IdleAfter(step.seconds);
            EXPECT_NEAR(slider->GetValue(), step.value, 1e-9) << step.what;
        }
    };
    check({{"before the delay", 0.29, 0}, {"past the delay", 0.02, 0.1}, {"before the interval", 0.08, 0.1},
           {"past the interval", 0.03, 0.2}});
    // Outside the slider nothing steps; back over it, the time spent
    // outside counts at once.
    input->Move(170, 30);
    check({{"outside", 0.5, 0.2}, {"still outside", 0.5, 0.2}});
    input->Move(20 + 95, 30);
    check({{"back", 0.01, 0.3}, {"back, before the interval", 0.05, 0.3}});
    IdleFor(2.0);
    EXPECT_NEAR(slider->GetValue(), 0.9, 1e-12) << "stops at the pointer";
    input->Release(20 + 95, 30);
    EXPECT_FALSE(slider->IsRepeating());
    EXPECT_EQ(slider->GetIdleRequestCount(), 0);
    EXPECT_NEAR(slider->GetValue(), 0.9, 1e-12);
    IdleFor(0.5);
    EXPECT_NEAR(slider->GetValue(), 0.9, 1e-12);
}

TEST_F(SliderTest, ArrowKeysStepOneMappedUnitAndFrameAHeldKey)
{
    Open();
    ASSERT_GE(slider->GetThumb()->SetFocus(true), 0);
    recorder->Clear();
    // A held Right: the key repeats, then comes up.
    for (int i = 0; i < 3; ++i)
        input->Key(VK_RIGHT, true);
    input->Key(VK_RIGHT, false);
    const std::vector<std::string> held = {"VALUE_CHANGE_KEY_DOWN", "VALUE_CHANGE 0.00787402 1",
                                           "VALUE_CHANGE 0.015748 2", "VALUE_CHANGE 0.023622 3",
                                           "VALUE_CHANGE_KEY_UP"};
    EXPECT_EQ(Lines(recorder->Take()), held);
    EXPECT_FALSE(slider->IsKeyHeld());

    struct Case
    {
        int key;
        int modifiers;
        double mapped;  // after the press, from 3
    };
    // Keys with modifiers are other keys: they step nothing.
    const Case cases[] = {{VK_UP, 0, 4}, {VK_LEFT, 0, 2}, {VK_DOWN, 0, 2}, {VK_RIGHT, kShift, 3},
                          {VK_UP, kCtrl, 3}, {VK_LEFT, kShift | kCtrl, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.key << " " << c.modifiers);
        slider->SetValue(slider->ValueToNormalized(3));
        input->Key(c.key, true, c.modifiers);
        EXPECT_NEAR(slider->NormalizedToValue(slider->GetValue()), c.mapped, 1e-9);
        input->Key(c.key, false, c.modifiers);
        EXPECT_FALSE(slider->IsKeyHeld());
    }

    // The focus leaving while a key is held ends the hold without a key.
    input->Key(VK_RIGHT, true);
    EXPECT_TRUE(slider->IsKeyHeld());
    const HV::RCPtr<PayloadCatcher> keyUp = PayloadCatcher::Create(HV::RCPtr<HV::LControl>(slider), u"NID_VALUE_CHANGE_KEY_UP");
    ASSERT_GE(Find(u"other")->SetFocus(true), 0);
    EXPECT_FALSE(slider->IsKeyHeld());
    EXPECT_EQ(keyUp->count, 1);
    EXPECT_FALSE(keyUp->last);
}

TEST_F(SliderTest, EveryWheelStepIsOneMappedUnitWithoutKeyNotifications)
{
    Open();
    struct Case
    {
        int code;
        double mapped;  // from 10
    };
    const Case cases[] = {{1, 11}, {0, 9}, {3, 11}, {2, 9}};
    for (const Case& c : cases) {
        slider->SetValue(slider->ValueToNormalized(10));
        recorder->Clear();
        input->Wheel(20 + 60, 30, c.code);
        EXPECT_NEAR(slider->NormalizedToValue(slider->GetValue()), c.mapped, 1e-9) << c.code;
        ASSERT_EQ(recorder->Records().size(), 1u) << c.code;
        EXPECT_EQ(recorder->Records()[0].id, "NID_VALUE_CHANGE");
    }
}

TEST_F(SliderTest, TheLookFollowsFocusAndEnabling)
{
    Open();
    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::int32_t look;
    };
    const Step steps[] = {
        {"created", [] {}, 0},
        {"focused", [&] { slider->GetThumb()->SetFocus(true); }, 1},
        {"focus gone", [&] { Find(u"other")->SetFocus(true); }, 0},
        {"disabled", [&] { slider->SetEnabled(false); }, 2},
        {"enabled", [&] { slider->SetEnabled(true); }, 0},
        {"focused again", [&] { slider->GetThumb()->SetFocus(true); }, 1},
        {"disabled with the focus", [&] { slider->SetEnabled(false); }, 2},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(LookOf(HV::RCPtr<HV::LControl>(slider)), step.look) << step.what;
    }
}

TEST_F(SliderTest, ResetOnDoubleClickOrCtrlClickSetsTheDefault)
{
    Open();
    slider->SetResetOnDoubleClick(true, 0.25);
    struct Case
    {
        const char* what;
        std::function<void()> click;
        double value;
    };
    // From 0.5: the thumb's middle is at window x 75.
    const Case cases[] = {
        {"plain click on the thumb", [&] { input->Click(75, 30); }, 0.5},
        {"Ctrl+click on the thumb", [&] { input->Click(75, 30, 1, kCtrl); }, 0.25},
        {"double click on the thumb", [&] { input->DoubleClick(75, 30); input->Release(75, 30); }, 0.25},
        {"Ctrl+click on the track", [&] { input->Click(20 + 110, 30, 1, kCtrl); }, 0.25},
    };
    for (const Case& c : cases) {
        slider->SetValue(0.5);
        c.click();
        EXPECT_DOUBLE_EQ(slider->GetValue(), c.value) << c.what;
    }
}

TEST_F(SliderTest, AVerticalTrackKeepsTheThumbsColumn)
{
    Open(SliderLayout(Reference("thumbStart", 5, 0) + Reference("thumbEnd", 5, 60), 20, 80));
    slider->SetValue(0.5);
    EXPECT_EQ(Thumb(), (PointT<double>{5, 30}));
    // The thumb's middle is at window (30, 55); the pointer wanders off the
    // column.
    Drag({{60, 45}, {0, 31}}, [] {});
    EXPECT_EQ(Thumb(), (PointT<double>{5, 6}));
    EXPECT_DOUBLE_EQ(slider->GetValue(), 0.1);
}

TEST_F(SliderTest, ASlantedTrackProjectsThePointerOntoItsLine)
{
    Open(SliderLayout(Reference("thumbStart", 0, 0) + Reference("thumbEnd", 100, 50), 120, 70));
    struct Case
    {
        PointT<LONG> point;
        PointT<LONG> projected;
    };
    // The track y = x / 2 from (0, 0) to (100, 50).
    const Case cases[] = {{{40, 40}, {48, 24}}, {{-10, 0}, {0, 0}}, {{200, 0}, {100, 50}}, {{60, 30}, {60, 30}}};
    for (const Case& c : cases)
        EXPECT_EQ(slider->ProjectOntoTrack(c.point.x, c.point.y), c.projected) << c.point.x << "," << c.point.y;
    slider->SetValue(0.5);
    EXPECT_EQ(Thumb(), (PointT<double>{50, 25}));
}

TEST_F(SliderTest, ReferencesAtOnePlaceGiveValueZeroForEveryPointAndNeverANumberThatIsNot)
{
    Open(SliderLayout(Reference("thumbStart", 40, 5) + Reference("thumbEnd", 40, 5)));
    for (const PointT<LONG>& point : {PointT<LONG>{40, 5}, PointT<LONG>{0, 0}, PointT<LONG>{90, 5}})
        EXPECT_EQ(slider->ValueAtPoint(point.x, point.y), 0);
    slider->SetValue(0.7);
    EXPECT_EQ(slider->GetValue(), 0.7);
    EXPECT_EQ(Thumb(), (PointT<double>{40, 5}));
    // A drag and a track click cannot move the thumb off its place.
    Drag({{100, 30}}, [] {});
    EXPECT_EQ(Thumb(), (PointT<double>{40, 5}));
    input->Click(20 + 100, 30);
    EXPECT_FALSE(std::isnan(slider->GetValue()));
    EXPECT_GE(slider->GetValue(), 0);
    EXPECT_LE(slider->GetValue(), 1);
}

TEST_F(SliderTest, WithoutAReferencePartTheValueStillWorksButNothingMovesTheThumb)
{
    struct Case
    {
        const char16_t* name;
        std::string parts;
        bool hasThumb;
    };
    const std::string skinThumb = "<SubControl Class=\"Framework.Button\" Name=\"thumb\" XPositionAbs=\"7\" "
                                  "YPositionAbs=\"5\" XSizeAbs=\"10\" YSizeAbs=\"10\"><Skin Name=\"C\" LookList=\"Fourteen\"/></SubControl>";
    const Case cases[] = {
        {u"none", "", false},
        {u"startOnly", Reference("thumbStart", 7, 5), true},
        {u"endOnly", Reference("thumbEnd", 7, 5), false},
        {u"ownThumb", skinThumb, true},
    };
    std::string layout;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        layout += SliderLayout(cases[i].parts, 120, 20, Narrow(cases[i].name).c_str(), static_cast<int>(i) * 22);
    ASSERT_EQ(OpenLayout(layout), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(Narrow(c.name));
        Use(c.name);
        ASSERT_EQ(static_cast<bool>(slider->GetThumb()), c.hasThumb);
        EXPECT_EQ(slider->ValueAtPoint(50, 5), 0);
        const LONG y = static_cast<LONG>(i) * 22 + 10;
        slider->SetValue(0.5);
        input->Click(20 + 90, y);
        input->Wheel(20 + 90, y, 1);
        EXPECT_NEAR(slider->NormalizedToValue(slider->GetValue()), 64.5, 1e-9) << "the click steps nothing";
        if (c.hasThumb) {
            EXPECT_EQ(Thumb(), (PointT<double>{7, 5}));
            Drag({{100, y}}, [] {});
            EXPECT_EQ(Thumb(), (PointT<double>{7, 5}));
        }
    }
}

TEST_F(SliderTest, OnlyTheThumbIsTakenWithoutADescriptorOfItsOwn)
{
    Open();
    const HV::RCPtr<HV::LControl> thumb = slider->GetThumb();
    slider->SetValue(0.5);
    EXPECT_GE(slider->AddChild(thumb, nullptr), 0);
    EXPECT_EQ(slider->GetThumb(), thumb);
    EXPECT_EQ(thumb->GetControlDescriptor()->GetControlName(), u"thumb");
    EXPECT_TRUE(thumb->IsVisible(0));
    EXPECT_EQ(slider->AddChild(slider->GetThumbEnd(), nullptr), E_FAIL);
}

} // namespace
} // namespace velmora::test
