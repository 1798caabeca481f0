// The combo slider: its text is its mapped value without decimals, its
// value and its slider's stay one, each change reported once by each; the
// panel opens inside the top-level control and closes by the drop-down
// rules; without its panel it shows its value as text only.
#include "Controls/ComboSlider.h"
#include "Controls/Slider.h"

#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::LComboSlider;
using HV::LSlider;
using HV::RCPtr;

// A 10 x 10 reference part of the slider at (x, 10).
std::string Reference(const char* name, int x)
{
    return std::string("<SubControl Class=\"Framework.Button\" Name=\"") + name + "\" XPositionAbs=\"" +
           std::to_string(x) + "\" YPositionAbs=\"10\" XSizeAbs=\"10\" YSizeAbs=\"10\"><Skin Name=\"C\" "
                               "LookList=\"Fourteen\"/></SubControl>";
}

// A combo slider `name` at (x, 10), 100 x 20. Its panel (unless `panel` is
// false) lies at (150, 20) in it, 100 x 30, and holds a slider filling it
// whose thumb runs from x 0 to x 80, so that its value is the thumb's x
// over 80.
std::string ComboSlider(const char* name, int x, bool panel = true)
{
    const std::string dropDown =
        R"(<SubControl Class="Framework.ComboSlider.DropDownPanel" Name="dropDownPanel" XPositionAbs="150" YPositionAbs="20" XSizeAbs="100" YSizeAbs="30" ClipToParent="False"><Skin Name="P" LookList="Red">
             <SubControl Class="Framework.Slider" Name="slider" XSizeAbs="100" YSizeAbs="30"><Skin Name="S" LookList="Fourteen">)" +
        Reference("thumbStart", 0) + Reference("thumbEnd", 80) + "</Skin></SubControl></Skin></SubControl>";
    return std::string("<SubControl Class=\"Framework.ComboSlider\" Name=\"") + name + "\" XPositionAbs=\"" +
           std::to_string(x) +
           R"(" YPositionAbs="10" XSizeAbs="100" YSizeAbs="20" TabStop="1"><Skin Name="C" LookList="Fourteen">)" +
           (panel ? dropDown : std::string()) + "</Skin></SubControl>";
}

// "main" (500 x 100) holds "combo" at x 300, "left" at x 0 and "bare"
// without a panel at x 150; the top-level control "narrow" (80 x 100)
// holds "combo" at x 0.
std::string SliderComboSkins()
{
    return ControlsSkinDocument(
        ComboSlider("combo", 300) + ComboSlider("left", 0) + ComboSlider("bare", 150, false),
        R"(<SubControl Class="Test.Control" Name="narrow" XSizeAbs="80" YSizeAbs="100"><Skin Name="C" LookList="Red">)" +
            ComboSlider("combo", 0) + "</Skin></SubControl>",
        500, 100);
}

class ComboSliderTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        app.LoadDocuments(SliderComboSkins());
        HV::LControlFactory& factory = *app.GetControlFactory();
        RegisterTestControls(factory);
        HV::RegisterStandardControls(factory);
        Load(u"main", 500);
    }

    void Load(const char16_t* top, LONG width)
    {
        Close();
        MakeWindow(width, 100);
        ASSERT_EQ(root->LoadRootControl(top), 0);
        input.emplace(app, *window, *root);
        combo = Named(u"combo");
        ASSERT_TRUE(combo);
        slider = combo->GetSlider();
        ASSERT_TRUE(slider);
    }

    RCPtr<LComboSlider> Named(const char16_t* name) const
    {
        return RCPtr<LComboSlider>(dynamic_cast<LComboSlider*>(RootControl()->FindChildControl(name).Get()));
    }

    // Where the open panel lies, in the top-level control.
    double PanelX() const { return combo->GetDropDownPanel()->GetAbsolutePosition().x; }

    std::optional<SyntheticInput> input;
    RCPtr<LComboSlider> combo;
    RCPtr<LSlider> slider;
};

TEST_F(ComboSliderTest, TheTextIsTheMappedValueWithoutDecimals)
{
    struct Case
    {
        double minimum, maximum;
        int mapping;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {20, 20000, 1, 0.5, "632"},  // 20 * 1000^0.5 = 632.46
        {20, 20000, 1, 1.0, "20000"},
        {0, 100, 0, 0.255, "26"},     // 25.5 rounds up
        {-10, 10, 0, 0.0, "-10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(combo->SetValueRange(c.minimum, c.maximum, c.mapping), 0);
        combo->SetValue(0.75);
        EXPECT_EQ(combo->SetValue(c.value), c.value);
        EXPECT_EQ(Narrow(combo->GetText()), c.text);
        EXPECT_EQ(slider->GetValue(), c.value);
    }
}

TEST_F(ComboSliderTest, EveryChangeIsReportedOnceByTheSliderAndOnceByTheComboSlider)
{
    const RCPtr<NotificationRecorder> fromSlider = NotificationRecorder::Create();
    fromSlider->Listen(RCPtr<HV::LControl>(slider), {u"NID_VALUE_CHANGE"});
    const RCPtr<NotificationRecorder> fromCombo = NotificationRecorder::Create();
    fromCombo->Listen(RCPtr<HV::LControl>(combo), {u"NID_VALUE_CHANGE"});
    ASSERT_EQ(combo->SetValueRange(0, 80, 0), 0);

    // The program's value moves the slider and its thumb.
    combo->SetValue(0.5);
    EXPECT_EQ(slider->GetValue(), 0.5);
    EXPECT_EQ(slider->GetThumb()->GetPlacementRectangle().x, 40);
    EXPECT_EQ(fromSlider->Take().size(), 1u);
    EXPECT_EQ(fromCombo->Take().size(), 1u);
    // The same value again is no change.
    combo->SetValue(0.5);
    EXPECT_TRUE(fromSlider->Take().empty());
    EXPECT_TRUE(fromCombo->Take().empty());

    // The user drags the thumb in the open panel: two moves, two changes.
    combo->ShowDropDown(true);
    ASSERT_TRUE(combo->IsDropDownOpen());
    const HV::PointT<double> thumb = slider->GetThumb()->GetAbsolutePosition();
    const auto x = static_cast<LONG>(thumb.x + 5);
    const auto y = static_cast<LONG>(thumb.y + 5);
    input->Press(x, y);
    input->Move(x + 20, y);
    input->Move(x - 20, y);
    input->Release(x - 20, y);
    EXPECT_TRUE(combo->IsDropDownOpen());
    EXPECT_EQ(fromSlider->Take().size(), 2u);
    EXPECT_EQ(fromCombo->Take().size(), 2u);
    EXPECT_DOUBLE_EQ(combo->GetValue(), 0.25);
    EXPECT_EQ(slider->GetValue(), combo->GetValue());
    EXPECT_EQ(Narrow(combo->GetText()), "20");
}

TEST_F(ComboSliderTest, ThePanelOpensInsideTheTopLevelControl)
{
    struct Case
    {
        const char16_t* top;
        LONG width;
        const char16_t* name;
        double x;  // of the open panel in the top-level control
    };
    // "combo" at 300 of 500: the panel's right edge on the right edge.
    // "left" at 0 has room at its own offset. In an 80-pixel top-level
    // control the panel starts at its left edge.
    const Case cases[] = {
        {u"main", 500, u"combo", 400},
        {u"main", 500, u"left", 150},
        {u"narrow", 80, u"combo", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name) + " in " + Narrow(c.top));
        Load(c.top, c.width);
        const RCPtr<LComboSlider> box = Named(c.name);
        ASSERT_TRUE(box);
        const RCPtr<HV::LControl> panel = box->GetDropDownPanel();
        EXPECT_FALSE(box->IsDropDownOpen());
        // Each opening starts from the skin's offset and lands on the same
        // place.
        for (int opening = 0; opening < 2; ++opening) {
            ASSERT_EQ(box->ShowDropDown(true), 0);
            EXPECT_TRUE(box->IsDropDownOpen());
            EXPECT_EQ(panel->GetAbsolutePosition().x, c.x);
            EXPECT_EQ(panel->GetPlacementRectangle().width, 100);
            ASSERT_EQ(box->ShowDropDown(false), 0);
            EXPECT_FALSE(box->IsDropDownOpen());
        }
    }
}

TEST_F(ComboSliderTest, APressOpensThePanelAndAPressWhileOpenClosesItForGood)
{
    constexpr LONG kX = 350;
    constexpr LONG kY = 20;
    EXPECT_EQ(combo->GetFirstWeightedLook(), LComboSlider::LookNormal);
    input->Press(kX, kY);
    EXPECT_TRUE(combo->IsDropDownOpen());
    EXPECT_EQ(combo->GetFirstWeightedLook(), LComboSlider::LookOpenHovered);
    input->Release(kX, kY);
    EXPECT_TRUE(combo->IsDropDownOpen());

    input->Press(kX, kY);
    EXPECT_FALSE(combo->IsDropDownOpen());
    input->Release(kX, kY);
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(combo->GetFirstWeightedLook(), LComboSlider::LookHoveredFocused);
    input->Move(10, 90);
    EXPECT_EQ(combo->GetFirstWeightedLook(), LComboSlider::LookFocused);

    // The next press opens it again; the window's loss of the focus closes it.
    input->Click(kX, kY);
    EXPECT_TRUE(combo->IsDropDownOpen());
    root->OnWindowFocusLost();
    EXPECT_FALSE(combo->IsDropDownOpen());
    combo->SetEnabled(false);
    EXPECT_EQ(combo->GetFirstWeightedLook(), LComboSlider::LookDisabled);
}

TEST_F(ComboSliderTest, WithoutItsPanelTheComboSliderShowsItsValueAsTextOnly)
{
    const RCPtr<LComboSlider> bare = Named(u"bare");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->GetDropDownPanel());
    EXPECT_FALSE(bare->GetSlider());
    EXPECT_EQ(bare->ShowDropDown(true), E_FAIL);
    EXPECT_FALSE(bare->IsDropDownOpen());
    ASSERT_EQ(bare->SetValueRange(0, 10, 0), 0);
    const RCPtr<PayloadCatcher> changes = PayloadCatcher::Create(RCPtr<HV::LControl>(bare), u"NID_VALUE_CHANGE");
    EXPECT_EQ(bare->SetValue(0.3), 0.3);
    EXPECT_EQ(Narrow(bare->GetText()), "3");
    EXPECT_EQ(changes->count, 1);
    // A press reaches it and opens nothing.
    input->Click(200, 20);
    EXPECT_TRUE(bare->HasFocus());
    EXPECT_FALSE(bare->IsDropDownOpen());
}

} // namespace
} // namespace velmora::test
