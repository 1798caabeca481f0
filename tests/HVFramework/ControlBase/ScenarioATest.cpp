// The control panel's skin end to end: created from its documents in a
// window of the panel's size, laid out by its own rules, painted, and
// re-skinned to the large skin with its run-time state kept.
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlPaths.h"
#include "ScenarioSkin.h"
#include "SyntheticInput.h"
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::RectT;
using namespace scenario;

class ScenarioATest : public WindowFixture
{
protected:
    // The panel's documents read for a German user (the texts fall back to
    // English), the scenario classes registered, and the main control in a
    // window of the default skin's size.
    void OpenPanel()
    {
        ASSERT_EQ(app.LoadDocuments(ScenarioSkins(), ScenarioStrings(), 0x0407), 0);
        RegisterScenarioClasses(*app.GetControlFactory());
        MakeWindow(324, 219);
        ASSERT_EQ(root->LoadRootControl(u"mainControl"), 0);
        ASSERT_TRUE(RootControl());
    }

    // The control at a path of names below the main control.
    HV::RCPtr<HV::LControl> Find(std::u16string path)
    {
        const HV::RCPtr<HV::LControl> control = FindByPath(RootControl(), path);
        EXPECT_TRUE(control) << Narrow(HV::String(path.c_str()));
        return control;
    }
};

constexpr const char16_t* kView = u"viewDevice";
constexpr const char16_t* kProperties = u"viewDevice/panelDriverStandardProperties";
constexpr const char16_t* kSampleRate = u"viewDevice/panelDriverStandardProperties/panelSampleRate";
constexpr const char16_t* kBufferSize = u"viewDevice/panelDriverStandardProperties/panelBufferSize";

struct Placement
{
    std::u16string path;
    RectT<double> rect; // in the parent's client coordinates
};

// Worked out from the rules: labels sized "Self 0 0" are as wide as their
// text at 7 pixels a character and 14 high; the panel's own skin places the
// main control at the window's client area.
const std::vector<Placement>& DefaultPlacements()
{
    static const std::vector<Placement> table = {
        {u"", {0, 0, 324, 219}},
        {kView, {0, 0, 324, 219}},
        {kProperties, {172, 75, 150, 77}},
        // The placeholders: 64 x 64 at (16, 16) of their panel.
        {std::u16string(kProperties) + u"/comboBoxClockSource", {16, 16, 64, 64}},
        {std::u16string(kProperties) + u"/labelBufferInfo", {16, 16, 64, 64}},
        {std::u16string(kProperties) + u"/labelRoundTripLatencyLabel", {16, 16, 64, 64}},
        // Hangs from the box's bottom less 10: 54 - 80.
        {std::u16string(kProperties) + u"/comboBoxClockSource/listBox", {0, -26, 64, 80}},
        {kSampleRate, {0, 0, 100, 35}},
        {std::u16string(kSampleRate) + u"/labelSampleRate", {0, 0, 77, 14}},
        // Below the caption, as wide as the panel's client area.
        {std::u16string(kSampleRate) + u"/comboBoxSampleRate", {0, 14, 100, 20}},
        // "Parent" measures from the box's outer edge: its client area
        // starts 4 pixels in.
        {std::u16string(kSampleRate) + u"/comboBoxSampleRate/listBox", {-4, 20, 100, 80}},
        // 15 pixels below the sample-rate panel, down to the bottom of the
        // properties panel's client area: 77 - 50.
        {kBufferSize, {0, 50, 140, 27}},
        {std::u16string(kBufferSize) + u"/labelBufferSize", {0, 0, 77, 14}},
        {std::u16string(kBufferSize) + u"/buttonDec", {16, 16, 64, 64}},
        {std::u16string(kBufferSize) + u"/buttonInc", {16, 16, 64, 64}},
        {std::u16string(kBufferSize) + u"/slider", {0, 14, 77, 12}},
        {std::u16string(kBufferSize) + u"/comboBoxBuffer", {0, 15, 74, 20}},
        {std::u16string(kBufferSize) + u"/comboBoxBuffer/listBox", {-4, 20, 74, 80}},
        // 4 pixels right of the slider; its middle (13 + 7) on the
        // slider's (14 + 6).
        {std::u16string(kBufferSize) + u"/labelValue", {81, 13, 28, 14}},
        {std::u16string(kBufferSize) + u"/labelBufferSizePow2", {0, 0, 77, 14}},
        {std::u16string(kView) + u"/buttonSupport", {12, 9, 112, 32}},
        // Bottom edge 5 pixels above the view's.
        {std::u16string(kView) + u"/labelVersion", {10, 200, 49, 14}},
        {std::u16string(kView) + u"/labelVersionNumber", {61, 200, 21, 14}},
        // Right edge 15 pixels from the view's.
        {std::u16string(kView) + u"/labelProductName", {137, 17, 172, 14}},
        // Centred on x 260 and 15 pixels below the properties panel (75 +
        // 77 + 15 = 167).
        {std::u16string(kView) + u"/buttonHardwareAttachedState", {250, 157, 20, 20}},
        {std::u16string(kView) + u"/buttonStreamingStatus", {250, 182, 20, 20}},
        {std::u16string(kView) + u"/labelProductImage", {10, 90, 150, 61}},
        // Left-aligned with the properties panel, centred on their buttons.
        {std::u16string(kView) + u"/labelHardwareAttachedState", {172, 161, 64, 12}},
        {std::u16string(kView) + u"/labelStreaming", {172, 186, 64, 12}},
    };
    return table;
}

TEST_F(ScenarioATest, EveryControlIsPlacedByTheSkinsRules)
{
    OpenPanel();
    EXPECT_EQ(window->GetTitle(), HV::String(u"Corvane Velmora"));
    for (const Placement& p : DefaultPlacements())
        EXPECT_EQ(Find(p.path)->GetPlacementRectangle(), p.rect) << Narrow(HV::String(p.path.c_str()));
    EXPECT_FALSE(Find(std::u16string(kBufferSize) + u"/comboBoxBuffer")->IsVisible(0));
    EXPECT_FALSE(Find(std::u16string(kView) + u"/buttonSupport")->IsVisible(0));
    EXPECT_EQ(Find(std::u16string(kBufferSize) + u"/labelValue")->GetText(), HV::String(u"4096"));
    EXPECT_EQ(Find(std::u16string(kSampleRate) + u"/comboBoxSampleRate")->GetText(), HV::String(u"44100"));
}

TEST_F(ScenarioATest, AFullPaintDrawsLooksBeforeChildrenAndTheUnclippedLabelLast)
{
    OpenPanel();
    EXPECT_EQ(Draws(PaintNow()),
              (std::vector<std::string>{
                  // The main control's look is transparent; the view's
                  // background fills the window.
                  "FillRect(0 0 324 219 #FF1E2A38 1) origin (0, 0) clip (0, 0, 324, 219) alpha 1",
                  // The properties panel, its placeholders and the
                  // sample-rate panel are transparent: first the caption.
                  "DrawString(\"SAMPLE RATE\" 0 0 #FF767779) origin (172, 75) clip (172, 75, 77, 14) alpha 1",
                  // The combo box: middle part, then its two ends, then its
                  // text centred in the box from 7 to 16 pixels short of the
                  // right edge. Its list is hidden.
                  "FillRect(0 0 83 20 #FFE8EEF4 1) origin (176, 89) clip (176, 89, 83, 20) alpha 1",
                  "FillRect(0 0 4 20 #FF3A6EA5 1) origin (172, 89) clip (172, 89, 4, 20) alpha 1",
                  "FillRect(0 0 13 20 #FF3A6EA5 1) origin (259, 89) clip (259, 89, 13, 20) alpha 1",
                  "DrawString(\"44100\" 21 3 #FF767779) origin (179, 89) clip (179, 89, 77, 20) alpha 1",
                  // The buffer-size panel in layout order; the hidden combo
                  // box draws nothing.
                  "DrawString(\"BUFFER SIZE\" 0 0 #FF767779) origin (172, 125) clip (172, 125, 77, 14) alpha 1",
                  "FillRect(0 0 75 12 #FF8890A0 1) origin (173, 139) clip (173, 139, 75, 12) alpha 1",
                  "FillRect(0 0 1 12 #FF8890A0 1) origin (172, 139) clip (172, 139, 1, 12) alpha 1",
                  "FillRect(0 0 1 12 #FF8890A0 1) origin (248, 139) clip (248, 139, 1, 12) alpha 1",
                  "DrawString(\"4096\" 0 0 #FF767779) origin (253, 138) clip (253, 138, 28, 14) alpha 1",
                  "DrawString(\"BUFFER SIZE\" 0 0 #FF767779) origin (172, 125) clip (172, 125, 77, 14) alpha 1",
                  // The view's other children; the support button is hidden
                  // and the version label waits for the unclipped pass.
                  "DrawString(\"N/A\" 0 0 #FF767779) origin (61, 200) clip (61, 200, 21, 14) alpha 1",
                  "FillRect(0 0 172 14 #FFF2B134 1) origin (137, 17) clip (137, 17, 172, 14) alpha 1",
                  // Icons centred in their 20 x 20 buttons.
                  "FillRect(5 1 10 18 #FF9A9A9A 1) origin (250, 157) clip (250, 157, 20, 20) alpha 1",
                  "FillRect(3 4 14 12 #FF9A9A9A 1) origin (250, 182) clip (250, 182, 20, 20) alpha 1",
                  "FillRect(0 0 150 61 #FF6C7A89 1) origin (10, 90) clip (10, 90, 150, 61) alpha 1",
                  // Captions centred in 64 x 12: 56 and 63 pixels of text,
                  // 14 high.
                  "DrawString(\"HARDWARE\" 4 -1 #FF767779) origin (172, 161) clip (172, 161, 64, 12) alpha 1",
                  "DrawString(\"STREAMING\" 1 -1 #FF767779) origin (172, 186) clip (172, 186, 64, 12) alpha 1",
                  "DrawString(\"Version\" 0 0 #FF767779) origin (10, 200) clip (10, 200, 49, 14) alpha 1",
              }));
    EXPECT_TRUE(window->Context().GetSavedStates().empty());
}

TEST_F(ScenarioATest, ANewValueRepaintsOnlyItsLabel)
{
    OpenPanel();
    PaintNow();
    Find(std::u16string(kBufferSize) + u"/labelValue")->SetControlText(u"2048");
    EXPECT_EQ(Draws(PaintNow()),
              (std::vector<std::string>{
                  "FillRect(0 0 324 219 #FF1E2A38 1) origin (0, 0) clip (253, 138, 28, 14) alpha 1",
                  "DrawString(\"2048\" 0 0 #FF767779) origin (253, 138) clip (253, 138, 28, 14) alpha 1",
              }));
}

TEST_F(ScenarioATest, TheLargeSkinKeepsTheTreeAndItsStateAndRepaintsEverything)
{
    OpenPanel();
    PaintNow();
    const HV::RCPtr<HV::LControl> view = Find(kView);
    const HV::RCPtr<HV::LControl> combo = Find(std::u16string(kSampleRate) + u"/comboBoxSampleRate");
    const HV::RCPtr<HV::LControl> value = Find(std::u16string(kBufferSize) + u"/labelValue");
    combo->SetEnabled(false);
    value->SetControlText(u"2048");

    app.GetControlFactory()->SetCurrentSkinIndex(1);
    ASSERT_EQ(app.GetControlFactory()->ApplySkinToControl(RootControl()), 0);
    EXPECT_EQ(Find(kView), view);
    EXPECT_EQ(Find(std::u16string(kSampleRate) + u"/comboBoxSampleRate"), combo);
    EXPECT_EQ(Find(std::u16string(kBufferSize) + u"/labelValue"), value);
    EXPECT_FALSE(combo->IsEnabled(false));
    EXPECT_EQ(value->GetText(), HV::String(u"2048"));

    // The window follows the main control's new size, and the large rules
    // place the tree.
    EXPECT_EQ(window->GetClientRectOnScreen(), (RectT<LONG>{100, 50, 648, 437}));
    const Placement large[] = {
        {u"", {0, 0, 648, 437}},
        {kView, {0, 0, 648, 437}},
        {kProperties, {344, 150, 300, 154}},
        // Sized 20 x 20 by its rule in this skin, not by its text.
        {std::u16string(kSampleRate) + u"/labelSampleRate", {0, 0, 20, 20}},
        {std::u16string(kSampleRate) + u"/comboBoxSampleRate", {0, 20, 200, 40}},
        {kBufferSize, {0, 100, 280, 70}},
        {std::u16string(kBufferSize) + u"/slider", {0, 14, 154, 24}},
        {std::u16string(kBufferSize) + u"/labelValue", {158, 19, 28, 14}},
        {std::u16string(kView) + u"/labelVersion", {20, 413, 49, 14}},
        {std::u16string(kView) + u"/labelVersionNumber", {71, 413, 21, 14}},
        {std::u16string(kView) + u"/labelProductName", {274, 34, 344, 28}},
        {std::u16string(kView) + u"/buttonHardwareAttachedState", {500, 314, 40, 40}},
        // Centred under the hardware button, 30 pixels below it.
        {std::u16string(kView) + u"/buttonStreamingStatus", {500, 364, 40, 40}},
        {std::u16string(kView) + u"/labelStreaming", {344, 378, 64, 12}},
        {std::u16string(kView) + u"/labelHardwareAttachedState", {344, 328, 64, 12}},
    };
    for (const Placement& p : large)
        EXPECT_EQ(Find(p.path)->GetPlacementRectangle(), p.rect) << Narrow(HV::String(p.path.c_str()));

    // All of the window is repainted, from the large background on.
    const std::vector<RenderRecord>& drawn = PaintNow();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(ToString(drawn.front()),
              "FillRect(0 0 648 437 #FF1E2A38 1) origin (0, 0) clip (0, 0, 648, 437) alpha 1");
    EXPECT_EQ(ToString(drawn.back()),
              "DrawString(\"Version\" 0 0 #FF767779) origin (20, 413) clip (20, 413, 49, 14) alpha 1");
}

// The test classes' hooks other than their conditions.
std::vector<std::string> Hooks()
{
    std::vector<std::string> hooks;
    for (const std::string& line : HookLog())
        if (line.find(".OnConditionsChanged") == std::string::npos)
            hooks.push_back(line);
    return hooks;
}

std::vector<std::string> SourcesAndIds(const std::vector<RecordedNotification>& records)
{
    std::vector<std::string> ids;
    for (const RecordedNotification& record : records)
        ids.push_back(record.source + " " + record.id);
    return ids;
}

TEST_F(ScenarioATest, ThePointerHoversClicksAndScrollsTheSkinsControls)
{
    OpenPanel();
    SyntheticInput input(app, *window, *root);
    const HV::RCPtr<HV::LControl> hardware = Find(std::u16string(kView) + u"/buttonHardwareAttachedState");
    const HV::RCPtr<HV::LControl> streaming = Find(std::u16string(kView) + u"/buttonStreamingStatus");
    const HV::RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    for (const HV::RCPtr<HV::LControl>& button : {hardware, streaming})
        recorder->Listen(button, {u"NID_HOVER_CONDITION_CHANGE", u"NID_MOUSE_DOWN", u"NID_MOUSE_UP",
                                  u"NID_LEFT_CLICK"});
    HookLog().clear();

    // Over the hardware button (250, 157, 20 x 20), then off it onto the
    // view's background.
    input.Move(260, 167);
    EXPECT_EQ(root->GetHoverControl(), hardware);
    input.Move(240, 167);
    EXPECT_EQ(root->GetHoverControl(), Find(kView));
    EXPECT_EQ(SourcesAndIds(recorder->Take()),
              (std::vector<std::string>{"buttonHardwareAttachedState NID_HOVER_CONDITION_CHANGE",
                                        "buttonHardwareAttachedState NID_HOVER_CONDITION_CHANGE"}));

    // A press and a release in place click it.
    input.Click(255, 160);
    EXPECT_EQ(SourcesAndIds(recorder->Take()),
              (std::vector<std::string>{"buttonHardwareAttachedState NID_HOVER_CONDITION_CHANGE",
                                        "buttonHardwareAttachedState NID_MOUSE_DOWN",
                                        "buttonHardwareAttachedState NID_MOUSE_UP",
                                        "buttonHardwareAttachedState NID_LEFT_CLICK"}));
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"Framework.Button buttonHardwareAttachedState.OnLeftClicked"}));
    // The click gave the button, a tab stop, the focus.
    EXPECT_EQ(root->GetFocusControl(), hardware);

    // Pressed on the streaming button, moved out and released: no click.
    HookLog().clear();
    input.Press(260, 192);
    input.Move(100, 100);
    input.Release(100, 100);
    EXPECT_FALSE(root->GetCaptureControl());
    EXPECT_EQ(SourcesAndIds(recorder->Take()),
              (std::vector<std::string>{"buttonHardwareAttachedState NID_HOVER_CONDITION_CHANGE",
                                        "buttonStreamingStatus NID_HOVER_CONDITION_CHANGE",
                                        "buttonStreamingStatus NID_MOUSE_DOWN",
                                        "buttonStreamingStatus NID_HOVER_CONDITION_CHANGE",
                                        "buttonStreamingStatus NID_MOUSE_UP"}));
    EXPECT_TRUE(Hooks().empty());

    // A wheel step over the slider climbs to the buffer-size panel, which
    // takes it.
    HookLog().clear();
    input.Wheel(200, 145, 0);
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"ControlPanel.Panel.BufferSize panelBufferSize.Wheel 200,145"}));
    recorder->UnregisterAll();
}

TEST_F(ScenarioATest, TabAndShiftTabFollowTheTabStopsPastLabelsAndADisabledButton)
{
    OpenPanel();
    SyntheticInput input(app, *window, *root);
    // Between the buffer-size panel's "Dec" (stop 0) and its slider (stop
    // 2) lie its caption and value labels and the disabled "Inc"; its
    // combo box (stop 3) is hidden.
    Find(std::u16string(kBufferSize) + u"/buttonInc")->SetEnabled(false);
    struct Case
    {
        const char* from;
        int modifiers;
        const char* to;
    };
    const Case cases[] = {
        {"buttonDec", 0, "slider"},
        {"slider", 0, "buttonDec"},
        {"buttonDec", 0x08, "slider"},
        {"slider", 0x08, "buttonDec"},
        // The view's own stops: the properties panel (0), the hidden
        // support button (1), the two indicator buttons (2, 3).
        {"buttonHardwareAttachedState", 0, "buttonStreamingStatus"},
        // Round to the properties panel, entered at its first stop, the
        // sample-rate panel, whose only stop is its combo box.
        {"buttonStreamingStatus", 0, "comboBoxSampleRate"},
        // Backwards past the hidden support button into the properties
        // panel at its last stop, the buffer-size panel's slider.
        {"buttonHardwareAttachedState", 0x08, "slider"},
    };
    const auto find = [this](const char* name) {
        const HV::String wanted(name);
        std::vector<HV::RCPtr<HV::LControl>> stack{RootControl()};
        while (!stack.empty()) {
            HV::RCPtr<HV::LControl> control = stack.back();
            stack.pop_back();
            if (control->GetName() == wanted)
                return control;
            for (std::uint32_t i = 0; i < control->GetChildren().GetCount(); ++i)
                stack.push_back(control->GetChildren().GetAt(i, 0));
        }
        return HV::RCPtr<HV::LControl>();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " modifiers " + std::to_string(c.modifiers));
        ASSERT_GE(find(c.from)->SetFocus(true), 0);
        ASSERT_EQ(root->GetFocusControl(), find(c.from));
        input.Stroke(0x09, c.modifiers);
        EXPECT_EQ(root->GetFocusControl(), find(c.to)) << Narrow(root->GetFocusControl()->GetName());
    }
}

} // namespace
} // namespace velmora::test
