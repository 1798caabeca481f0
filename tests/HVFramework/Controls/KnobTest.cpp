// The knob: create parameters and angles, the radial gesture with its dead
// zone, the linear gesture with fine adjustment, values held back during a
// drag, the overlays, keys and wheel, and skins or parameters that would
// leave the linear gesture without a scale.
#include "ControlBase/VisualPart.h"
#include "Controls/Knob.h"
#include "Utilities/Graphics/Bitmap.h"

#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::LKnob;
using HV::PointT;

// Modifier bits passed with pointer and key events, and the right-arrow virtual key code.
constexpr int kCtrl = 0x01;
constexpr int kShift = 0x08;
constexpr int kKeyRight = 0x27;

// "Frames": 64 frames, look 64 left out, then the focus and the disabled
// overlays (65, 66). "NoFrames": one look, missing. "Strip<n>": n frames.
std::string FrameLookLists()
{
    // Indices 0 to 63 are the film-strip frames, 64 is left empty, 65 and 66 are the focus and
    // disabled overlays. The test expects a frame count of 64, so the frames are counted only up
    // to that gap.
    std::string lists = R"(<LookList Name="Frames" NumLooks="67">)";
    for (int i = 0; i < 67; ++i)
        if (i != 64)
            lists += "<Look Name=\"Red\" Index=\"" + std::to_string(i) + "\"/>";
    // "NoFrames" declares one look but lists none, so the knob using it reports zero frames.
    lists += R"(</LookList><LookList Name="NoFrames" NumLooks="1"></LookList>)";
    // Each strip has more frames than 128, so round(128 / frames) comes to one pixel per frame or
    // less. The tests expect one pixel per frame in every case, giving a travel equal to the frame
    // count.
    for (int frames : {256, 257, 300}) {
        lists += "<LookList Name=\"Strip" + std::to_string(frames) + "\" NumLooks=\"" + std::to_string(frames) + "\">";
        for (int i = 0; i < frames; ++i)
            lists += "<Look Name=\"Red\" Index=\"" + std::to_string(i) + "\"/>";
        lists += "</LookList>";
    }
    return lists;
}

// A 20 x 20 knob at (x, y) with create parameters (ID, text).
std::string Knob(const char* name, int x, int y, std::initializer_list<std::pair<const char*, const char*>> parameters,
                 const char* looks = "Frames")
{
    // Every knob is 20 x 20 pixels, which puts its centre at (10, 10) in its own coordinates.
    std::string xml = std::string("<SubControl Class=\"Framework.Knob\" Name=\"") + name + "\" XPositionAbs=\"" +
                      std::to_string(x) + "\" YPositionAbs=\"" + std::to_string(y) +
                      "\" XSizeAbs=\"20\" YSizeAbs=\"20\"><Skin Name=\"C\" LookList=\"" + looks + "\"/>";
    // The parameter list is written only when there are parameters, so "linear", "frameless" and
    // the strips use every default.
    if (parameters.size() > 0) {
        xml += "<CreateParamList>";
        for (const auto& [id, text] : parameters)
            xml += std::string("<CreateParam ID=\"") + id + "\">" + text + "</CreateParam>";
        xml += "</CreateParamList>";
    }
    return xml + "</SubControl>";
}

// "linear" has no parameters; the others as their names say. Each knob's
// centre is (10, 10) in its own coordinates.
const std::string kKnobs =
    Knob("linear", 10, 10, {}) +
    Knob("dial", 40, 10, {{"RADIAL_GESTURE_START_ANGLE", "225"}, {"RADIAL_GESTURE_END_ANGLE", "135"}}) +
    Knob("fullTurn", 70, 10, {{"RADIAL_GESTURE_START_ANGLE", "360"}}) +
    Knob("wrapped", 100, 10, {{"RADIAL_GESTURE_START_ANGLE", "-90"}, {"RADIAL_GESTURE_END_ANGLE", "720.5"}}) +
    Knob("configured", 130, 10,
         {{"RADIAL_GESTURE_START_ANGLE", "abc"}, {"LINEAR_GESTURE_FULL_RANGE", "40"}, {"FINE_ADJUST_MULTIPLIER", "0.5"}}) +
    Knob("onePixel", 160, 10, {{"LINEAR_GESTURE_FULL_RANGE", "1"}}) +
    Knob("noFineSteps", 10, 60, {{"LINEAR_GESTURE_FULL_RANGE", "2"}, {"FINE_ADJUST_MULTIPLIER", "2"}}) +
    Knob("frameless", 40, 60, {}, "NoFrames") + Knob("strip256", 70, 60, {}, "Strip256") +
    Knob("strip257", 100, 60, {}, "Strip257") + Knob("strip300", 130, 60, {}, "Strip300") +
    "<SubControl Class=\"Framework.Button\" Name=\"other\" XPositionAbs=\"150\" YPositionAbs=\"70\" XSizeAbs=\"20\" "
    "YSizeAbs=\"20\"><Skin Name=\"C\" LookList=\"Fourteen\"/></SubControl>";

// Reduces recorded notifications to their IDs, in order, so a whole sequence can be compared at
// once.
std::vector<std::string> Ids(const std::vector<RecordedNotification>& records)
{
    std::vector<std::string> ids;
    for (const RecordedNotification& record : records)
        ids.push_back(record.id);
    return ids;
}

class KnobTest : public StandardControlsFixture
{
protected:
    // Does the same as `OpenLayout`, but first splices the frame look lists in before the closing
    // `</LookLists>` tag, since `ControlsSkinDocument` offers no place for extra lists. Input is
    // created before the root loads, so pointer and key events can be sent as soon as `SetUp`
    // returns.
    void SetUp() override
    {
        std::string skins = ControlsSkinDocument(kKnobs, {}, kWidth, kHeight);
        skins.insert(skins.find("</LookLists>"), FrameLookLists());
        app.LoadDocuments(skins);
        HV::RegisterStandardControls(*app.GetControlFactory());
        RegisterTestControls(*app.GetControlFactory());
        MakeWindow(kWidth, kHeight);
        input.emplace(app, *window, *root);
        ASSERT_EQ(root->LoadRootControl(u"main"), 0);
    }

    // Uses `EXPECT` rather than `ASSERT` because a helper that returns a value cannot use
    // `ASSERT`. Callers assert on the returned pointer themselves.
    HV::RCPtr<LKnob> Get(const char16_t* name)
    {
        HV::RCPtr<LKnob> knob = FindAs<LKnob>(name);
        EXPECT_TRUE(knob) << Narrow(name);
        return knob;
    }

    // Presses the knob at `from` (its coordinates), moves by each offset in
    // turn (with the modifiers) and releases; `during` runs before the
    // release.
    template <class During>
    void Drag(LKnob& knob, PointT<LONG> from, std::initializer_list<PointT<LONG>> offsets, int modifiers,
              During&& during)
    {
        // Offsets are cumulative: each move lands relative to where the previous one ended, in
        // window coordinates.
        const PointT<LONG> origin = knob.GetAbsolutePosition().ToLong();
        PointT<LONG> at{origin.x + from.x, origin.y + from.y};
        input->Press(at.x, at.y, 1, modifiers);
        for (const PointT<LONG>& offset : offsets) {
            at = {at.x + offset.x, at.y + offset.y};
            input->Move(at.x, at.y, modifiers);
        }
        // Runs while the button is still down, so it sees the control in the middle of a drag.
        during();
        input->Release(at.x, at.y, 1, modifiers);
    }
    // A drag with nothing done before the release.
    void Drag(LKnob& knob, PointT<LONG> from, std::initializer_list<PointT<LONG>> offsets, int modifiers = 0)
    {
        Drag(knob, from, offsets, modifiers, [] {});
    }
};

TEST_F(KnobTest, CreateParametersChooseTheGestureAndAnglesComeIntoOneTurn)
{
    struct Case
    {
        const char16_t* name;
        bool radial;
        double start;
        double end;
        std::int32_t fullRange;
        double fine;
    };
    // 64 frames and no configured travel: round(128 / 64) * 64 pixels.
    const Case cases[] = {
        {u"linear", false, 0, 0, 128, 0.25},        {u"dial", true, 225, 135, 0, 0.25},
        {u"fullTurn", true, 0, 0, 0, 0.25},         {u"wrapped", true, 270, 0.5, 0, 0.25},
        {u"configured", false, 0, 0, 40, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        const HV::RCPtr<LKnob> knob = Get(c.name);
        ASSERT_TRUE(knob);
        // "configured" has a start angle that does not parse ("abc"), so it stays linear.
        // "fullTurn" becomes radial with only a start angle.
        EXPECT_EQ(knob->IsRadial(), c.radial);
        // Angles are brought into a single turn. For example, -90 becomes 270, 360 becomes 0, and
        // 720.5 becomes 0.5.
        EXPECT_DOUBLE_EQ(knob->GetStartAngle(), c.start);
        EXPECT_DOUBLE_EQ(knob->GetEndAngle(), c.end);
        // Only the linear knobs get a travel (128 by default, or the configured 40). The radial
        // knobs report 0. The default fine multiplier is 0.25.
        EXPECT_EQ(knob->GetLinearFullRange(), c.fullRange);
        EXPECT_EQ(knob->GetFineAdjustMultiplier(), c.fine);
        EXPECT_EQ(knob->GetFrameCount(), 64u);
        EXPECT_EQ(knob->GetFocusOverlayLook(), 65);
        EXPECT_EQ(knob->GetDisabledOverlayLook(), 66);
        EXPECT_EQ(knob->GetCentre(), (PointT<LONG>{10, 10}));
        EXPECT_EQ(knob->GetRangeMaximum(), 127);
    }
}

TEST_F(KnobTest, TheRadialGestureReadsTheAngleAroundTheCentreAndSnapsInTheDeadZone)
{
    const HV::RCPtr<LKnob> knob = Get(u"dial");
    ASSERT_TRUE(knob);
    struct Case
    {
        const char* what;
        PointT<LONG> point;  // from the centre
        double value;
    };
    // From 225 degrees clockwise to 135 (a 270-degree knob); the dead zone
    // from 135 to 225 is split at 180, which belongs to the end.
    const Case cases[] = {
        {"straight up", {0, -8}, 0.5},        {"right", {8, 0}, 225.0 / 270},   {"left", {-8, 0}, 45.0 / 270},
        {"150 degrees", {4, 7}, 1},           {"210 degrees", {-4, 7}, 0},      {"straight down", {0, 8}, 1},
        {"the start", {-8, 8}, 0},            {"the end", {8, 8}, 1},
    };
    for (const Case& c : cases) {
        knob->SetValue(0.3);
        // Angles run clockwise from straight up. For example, (4, 7) is about 150 degrees, in the
        // dead zone but short of 180, so it snaps to the end (value 1). (-4, 7) is about 210
        // degrees, so it snaps to the start (value 0). "Right" lies 225 degrees past the start of
        // 225, giving 225/270.
        knob->FollowAngle({10 + c.point.x, 10 + c.point.y});
        EXPECT_NEAR(knob->GetValue(), c.value, 1e-12) << c.what;
        // With 64 frames, the look shown is frame round(63 x value).
        EXPECT_EQ(LookOf(HV::RCPtr<HV::LControl>(knob)), std::lround(63 * c.value)) << c.what;
    }
    knob->SetValue(0.3);
    // A point at the centre has no angle, so the value is left as it was.
    knob->FollowAngle({10, 10});
    EXPECT_EQ(knob->GetValue(), 0.3) << "the centre has no angle";

    // Through the pointer: the press itself sets the value.
    const HV::RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(HV::RCPtr<HV::LControl>(knob), {u"NID_VALUE_CHANGE", u"NID_VALUE_CHANGE_CAPTURE"});
    // The press at (10, 2) is straight up and sets 0.5. The move to (10, 3) is still straight up
    // and sends nothing. The move to (3, 10) points left, giving 45/270. So three pointer
    // positions produce only two change-and-capture pairs.
    Drag(*knob, {10, 2}, {{0, 1}, {-7, 7}});
    EXPECT_DOUBLE_EQ(knob->GetValue(), 45.0 / 270);
    const std::vector<std::string> expected = {"NID_VALUE_CHANGE", "NID_VALUE_CHANGE_CAPTURE", "NID_VALUE_CHANGE",
                                               "NID_VALUE_CHANGE_CAPTURE"};
    EXPECT_EQ(Ids(recorder->Records()), expected);
}

TEST_F(KnobTest, TheLinearGestureCoversTheRangeInItsTravelAndCtrlMakesItFourTimesFiner)
{
    const HV::RCPtr<LKnob> knob = Get(u"linear");
    ASSERT_TRUE(knob);
    struct Case
    {
        const char* what;
        std::initializer_list<PointT<LONG>> moves;
        int modifiers;
        double value;
    };
    // The travel is 127 pixels (128 - 1), so 127 pixels right or up reach 1, and 64 left clamps at
    // 0. The expected 128/511 puts the travel under Ctrl at four times 128, less one.
    const Case cases[] = {
        {"127 right", {{127, 0}}, 0, 1},
        {"127 up", {{0, -127}}, 0, 1},
        {"in small moves", {{40, 0}, {40, 0}, {47, 0}}, 0, 1},
        {"127 right with Ctrl", {{127, 0}}, kCtrl, 128.0 / 511},
        {"64 left", {{-64, 0}}, 0, 0},
        // The second step's downward part is dropped: it runs along the drag.
        {"a diagonal step after a move right", {{10, 0}, {5, 6}}, 0, 15.0 / 127},
    };
    for (const Case& c : cases) {
        knob->SetValue(0);
        // The diagonal case gives 10 + 5 = 15 pixels along the drag, so 15/127.
        Drag(*knob, {10, 10}, c.moves, c.modifiers);
        EXPECT_DOUBLE_EQ(knob->GetValue(), c.value) << c.what;
        EXPECT_EQ(LookOf(HV::RCPtr<HV::LControl>(knob)), std::lround(63 * c.value)) << c.what;
    }
}

TEST_F(KnobTest, AFilmStripOfAnyLengthDragsTheRightWayWithAtLeastOnePixelPerFrame)
{
    struct Case
    {
        const char16_t* name;
        std::uint32_t frames;
        std::int32_t fullRange;
    };
    // round(128 / frames) pixels per frame, and never fewer than one.
    const Case cases[] = {
        {u"linear", 64, 128},
        {u"strip256", 256, 256},
        {u"strip257", 257, 257},
        {u"strip300", 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        const HV::RCPtr<LKnob> knob = Get(c.name);
        ASSERT_TRUE(knob);
        ASSERT_EQ(knob->GetFrameCount(), c.frames);
        EXPECT_EQ(knob->GetLinearFullRange(), c.fullRange);
        // One frame's pixels to the right show the next frame, and as many
        // to the left go back.
        const LONG perFrame = c.fullRange / static_cast<std::int32_t>(c.frames);
        const double travel = c.fullRange - 1;
        const double middle = std::floor(travel / 2);
        knob->SetValue(middle / travel);
        const std::int32_t startLook = LookOf(HV::RCPtr<HV::LControl>(knob));
        Drag(*knob, {10, 10}, {{perFrame, 0}});
        EXPECT_DOUBLE_EQ(knob->GetValue(), (middle + perFrame) / travel);
        EXPECT_EQ(LookOf(HV::RCPtr<HV::LControl>(knob)), startLook + 1);
        Drag(*knob, {10, 10}, {{-perFrame, 0}});
        EXPECT_DOUBLE_EQ(knob->GetValue(), middle / travel);
    }
}

TEST_F(KnobTest, AValueSetDuringADragIsAppliedAtItsEnd)
{
    const HV::RCPtr<LKnob> knob = Get(u"linear");
    ASSERT_TRUE(knob);
    Drag(*knob, {10, 10}, {{20, 0}}, 0, [&] {
        // During a drag, `SetValue` returns and keeps the dragged value of 20/127, and holds 0.9
        // back until the release.
        EXPECT_DOUBLE_EQ(knob->SetValue(0.9), 20.0 / 127);
        EXPECT_DOUBLE_EQ(knob->GetValue(), 20.0 / 127);
    });
    EXPECT_DOUBLE_EQ(knob->GetValue(), 0.9);
    // With pending values no longer applied on release, the 0.5 set during the next drag is
    // dropped, and the drag's -127 pixels leave 0.
    knob->SetApplyPendingOnRelease(false);
    Drag(*knob, {10, 10}, {{-127, 0}}, 0, [&] { knob->SetValue(0.5); });
    EXPECT_EQ(knob->GetValue(), 0);
}

TEST_F(KnobTest, OverlayLooksCoverEveryFrameWhileFocusedOrDisabled)
{
    const HV::RCPtr<LKnob> knob = Get(u"linear");
    ASSERT_TRUE(knob);
    const HV::ConstRCPtr<HV::LBitmap> focusImage = HV::LBitmap::CreateFilledBitmap(4, 4, HV::ColorT(1, 0, 0, 1));
    const HV::ConstRCPtr<HV::LBitmap> disabledImage = HV::LBitmap::CreateFilledBitmap(4, 4, HV::ColorT(0, 0, 1, 1));
    // Looks 65 and 66 are the focus and disabled overlays. The test expects their images to be
    // layered onto every frame while the matching state holds.
    knob->SetLookImage(focusImage, HV::ResizeTypeStretch, 65, false);
    knob->SetLookImage(disabledImage, HV::ResizeTypeStretch, 66, false);
    const auto framesShow = [&](const HV::ConstRCPtr<HV::LBitmap>& image) {
        for (std::int32_t frame = 0; frame < 64; ++frame) {
            const HV::RCPtr<HV::LVisualPart>& part = knob->GetLook(frame)->GetImagePart();
            // With an image expected, each frame must show exactly that image. With none expected,
            // no frame may have an image part at all.
            if (image ? !part || part->GetImage() != image : static_cast<bool>(part))
                return false;
        }
        return true;
    };
    struct Step
    {
        const char* what;
        std::function<void()> act;
        HV::ConstRCPtr<HV::LBitmap> shown;
    };
    // Moving the focus to "other" must take the focus overlay off again, and re-enabling must take
    // the disabled overlay off.
    const Step steps[] = {
        {"created", [] {}, nullptr},
        {"focused", [&] { ASSERT_GE(knob->SetFocus(true), 0); }, focusImage},
        {"focus gone", [&] { ASSERT_GE(Find(u"other")->SetFocus(true), 0); }, nullptr},
        {"disabled", [&] { knob->SetEnabled(false); }, disabledImage},
        {"enabled", [&] { knob->SetEnabled(true); }, nullptr},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_TRUE(framesShow(step.shown)) << step.what;
    }
}

TEST_F(KnobTest, KeysAndWheelStepLikeTheSlider)
{
    const HV::RCPtr<LKnob> knob = Get(u"linear");
    ASSERT_TRUE(knob);
    ASSERT_GE(knob->SetFocus(true), 0);
    const HV::RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(HV::RCPtr<HV::LControl>(knob),
                     {u"NID_VALUE_CHANGE", u"NID_VALUE_CHANGE_KEY_DOWN", u"NID_VALUE_CHANGE_KEY_UP"});
    // Three right-arrow presses, the last with Shift, then one release. The test expects the value
    // two steps up, and one key-down and one key-up around two changes.
    input->Key(kKeyRight, true);
    input->Key(kKeyRight, true);
    input->Key(kKeyRight, true, kShift);
    input->Key(kKeyRight, false);
    EXPECT_NEAR(knob->NormalizedToValue(knob->GetValue()), 2, 1e-9);
    const std::vector<std::string> keys = {"NID_VALUE_CHANGE_KEY_DOWN", "NID_VALUE_CHANGE", "NID_VALUE_CHANGE",
                                           "NID_VALUE_CHANGE_KEY_UP"};
    EXPECT_EQ(Ids(recorder->Take()), keys);
    // Each wheel event, whatever its code, is expected to move one step, so 2 + 3 = 3 steps in
    // total, with one change notification each.
    input->Wheel(20, 20, 1);
    input->Wheel(20, 20, 2);
    input->Wheel(20, 20, 3);
    EXPECT_NEAR(knob->NormalizedToValue(knob->GetValue()), 3, 1e-9);
    EXPECT_EQ(recorder->Take().size(), 3u);

    // The focus leaving during a held key ends the hold without a key.
    input->Key(kKeyRight, true);
    recorder->Clear();
    ASSERT_GE(Find(u"other")->SetFocus(true), 0);
    EXPECT_FALSE(knob->IsKeyHeld());
    EXPECT_EQ(Ids(recorder->Records()), std::vector<std::string>{"NID_VALUE_CHANGE_KEY_UP"});
}

TEST_F(KnobTest, ALinearGestureWithoutAScaleLeavesTheValueAndNeverMakesANumberThatIsNot)
{
    struct Case
    {
        const char16_t* name;
        int modifiers;
        bool changes;
    };
    // One pixel of travel divides by zero; fine steps of 2 / 2 - 1 come to
    // none.
    const Case cases[] = {
        {u"onePixel", 0, false},
        {u"noFineSteps", kCtrl, false},
        {u"noFineSteps", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Narrow(c.name) << " " << c.modifiers);
        const HV::RCPtr<LKnob> knob = Get(c.name);
        ASSERT_TRUE(knob);
        // "onePixel" has a travel of 1, so its scale (1 - 1) is zero and it must keep 0.5.
        // "noFineSteps" with Ctrl has 2 / 2 - 1 = 0 steps and must also keep 0.5. Without Ctrl it
        // moves. In every case the value must stay a number within 0 to 1.
        knob->SetValue(0.5);
        Drag(*knob, {10, 10}, {{3, 0}, {3, -1}}, c.modifiers);
        const double value = knob->GetValue();
        EXPECT_FALSE(std::isnan(value));
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 1);
        EXPECT_EQ(value != 0.5, c.changes);
    }
    // Without frames no travel is derived (no 128 / 0): it stays unset.
    const HV::RCPtr<LKnob> frameless = Get(u"frameless");
    ASSERT_TRUE(frameless);
    EXPECT_EQ(frameless->GetFrameCount(), 0u);
    EXPECT_EQ(frameless->GetLinearFullRange(), 0);
    // `SetValue` is not held back here, since no drag is in progress.
    EXPECT_EQ(frameless->SetValue(0.75), 0.75);
}

} // namespace
} // namespace velmora::test
