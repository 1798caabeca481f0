// A skin shaped like the control panel's, created in its window, laid out,
// painted, and re-skinned to the large skin with its run-time state kept.
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/Look.h"
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::RectT;

// The main control with a device view filling it; in the view a version
// label at the bottom, a support button after it and a two-look panel at the
// top right. The large skin doubles every size.
std::string PanelLikeSkins()
{
    const auto skin = [](const char* name, int width, int height, int scale) {
        const auto n = [scale](int v) { return std::to_string(v * scale); };
        return std::string("<Skin Name=\"") + name + R"(" FontName="Segoe UI" FontSize="9">
          <SubControl Class="ControlPanel.MainControl" Name="mainControl" XSizeAbs=")" + std::to_string(width) +
               R"(" YSizeAbs=")" + std::to_string(height) + R"(">
            <Skin Name="Main" LookList="Framed">
              <SubControl Class="ControlPanel.View.Device" Name="deviceView" XSizeToControl="Parent" XSizeRel="1" XSizeAbs="0" YSizeAbs="0"
                          YSizeToControl="Parent" YSizeRel="1">
                <Skin Name="DeviceView" LookList="Green">
                  <SubControl Class="Framework.Label" Name="labelVersion" XPositionAbs=")" + n(16) +
               R"(" YPositionToControl="Parent" YPositionRel="1" YPositionAbs="-)" + n(20) + R"(" XSizeAbs=")" + n(60) +
               R"(" YSizeAbs=")" + n(14) + R"(" LayoutOrder="0">
                    <Skin Name="Label" LookList="Label"/>
                  </SubControl>
                  <SubControl Class="Framework.Button" Name="buttonSupport" XPositionToControl="labelVersion" XPositionRel="1"
                              XPositionAbs="4" YPositionToControl="labelVersion" XSizeAbs=")" + n(50) + R"(" YSizeAbs=")" +
               n(14) + R"(" LayoutOrder="1">
                    <Skin Name="Hyperlink" LookList="Blue"/>
                  </SubControl>
                  <SubControl Class="Test.Control" Name="sliderPanel" XPlacementAnchor="1" XPositionRel="1" XPositionAbs="-)" +
               n(8) + R"(" YPositionAbs=")" + n(8) + R"(" XSizeAbs=")" + n(100) + R"(" YSizeAbs=")" + n(20) + R"(" LayoutOrder="2">
                    <Skin Name="Slider" LookList="RedBlue"/>
                  </SubControl>
                </Skin>
              </SubControl>
            </Skin>
          </SubControl>
        </Skin>)";
    };
    return SkinDocument(skin("Default", 324, 219, 1) + skin("Large", 648, 437, 2));
}

// The main control as the panel has it: on a skin change it asks for the
// window size its new skin gives it.
class MainControl : public HV::LControl
{
public:
    using HV::LControl::LControl;
    int AdjustTopLevelRect(HV::RectT<double>& rect) override
    {
        rect.width = m_layoutDescriptor->Axis(0).size.abs;
        rect.height = m_layoutDescriptor->Axis(1).size.abs;
        return 1;
    }
};

class ReSkinTest : public WindowFixture
{
protected:
    HV::RCPtr<HV::LControl> View() { return RootControl()->FindChildControl(u"deviceView"); }
    HV::RCPtr<HV::LControl> InView(const char16_t* name) { return View()->FindChildControl(name); }
};

TEST_F(ReSkinTest, CreatedLaidOutPaintedAndReSkinned)
{
    app.LoadDocuments(PanelLikeSkins());
    app.GetControlFactory()->RegisterControlCreateFunction(u"ControlPanel.MainControl",
                                                           &HV::CreateControlOfClass<MainControl>);
    RegisterPlainControls(*app.GetControlFactory());
    ASSERT_EQ(Open("", u"mainControl", 324, 219), 0);
    // The main control fills the window; its frame leaves a client area of
    // (2, 2, 320, 215), and "Parent" measures from the frame's outer edge.
    EXPECT_EQ(RootControl()->GetPlacementRectangle(), (RectT<double>{0, 0, 324, 219}));
    EXPECT_EQ(View()->GetPlacementRectangle(), (RectT<double>{0, 0, 322, 217}));
    EXPECT_EQ(InView(u"labelVersion")->GetPlacementRectangle(), (RectT<double>{16, 197, 60, 14}));
    EXPECT_EQ(InView(u"buttonSupport")->GetPlacementRectangle(), (RectT<double>{80, 197, 50, 14}));
    EXPECT_EQ(InView(u"sliderPanel")->GetPlacementRectangle(), (RectT<double>{214, 8, 100, 20}));

    InView(u"labelVersion")->SetControlText(u"1.0");
    EXPECT_EQ(Draws(PaintNow()),
              (std::vector<std::string>{
                  // The frame: white client part, black top and bottom borders.
                  "FillRect(0 0 320 215 #FFFFFFFF 1) origin (2, 2) clip (2, 2, 320, 215) alpha 1",
                  "FillRect(0 0 324 2 #FF000000 1) origin (0, 0) clip (0, 0, 324, 2) alpha 1",
                  "FillRect(0 0 324 2 #FF000000 1) origin (0, 217) clip (0, 217, 324, 2) alpha 1",
                  // The view reaches past the client area and is clipped to it.
                  "FillRect(0 0 322 217 #FF00FF00 1) origin (2, 2) clip (2, 2, 320, 215) alpha 1",
                  // The label's client part is transparent: only its text.
                  "DrawString(\"1.0\" 0 0 #FF000000) origin (18, 199) clip (18, 199, 60, 14) alpha 1",
                  "FillRect(0 0 50 14 #FF0000FF 1) origin (82, 199) clip (82, 199, 50, 14) alpha 1",
                  "FillRect(0 0 100 20 #FFFF0000 1) origin (216, 10) clip (216, 10, 100, 20) alpha 1",
              }));

    // Run-time state that a skin change must keep.
    const HV::RCPtr<HV::LControl> view = View();
    const HV::RCPtr<HV::LControl> label = InView(u"labelVersion");
    const HV::RCPtr<HV::LControl> button = InView(u"buttonSupport");
    const HV::RCPtr<HV::LControl> slider = InView(u"sliderPanel");
    // Disabled at run time (as the enabled-state change leaves it).
    button->GetLayoutDescriptor()->SetEnabled(false);
    slider->SelectLook(1);
    PaintNow();

    // Looks of the tree: the old skin's are freed as the new skin's come.
    const auto treeLooks = [](const auto& self, const HV::RCPtr<HV::LControl>& control) -> std::int32_t {
        std::int32_t count = static_cast<std::int32_t>(control->GetLookCount());
        for (std::uint32_t i = 0; i < control->GetChildren().GetCount(); ++i)
            count += self(self, control->GetChildren().GetAt(i, 0));
        return count;
    };
    const std::int32_t outsideTree = HV::LLook::GetLiveCount() - treeLooks(treeLooks, RootControl());

    app.GetControlFactory()->SetCurrentSkinIndex(1);
    ASSERT_EQ(app.GetControlFactory()->ApplySkinToControl(RootControl()), 0);
    EXPECT_EQ(outsideTree, HV::LLook::GetLiveCount() - treeLooks(treeLooks, RootControl()));
    EXPECT_EQ(View(), view);
    EXPECT_EQ(InView(u"labelVersion"), label);
    EXPECT_EQ(InView(u"buttonSupport"), button);
    EXPECT_EQ(InView(u"sliderPanel"), slider);
    EXPECT_FALSE(button->IsEnabled(false));
    EXPECT_EQ(slider->GetLookWeight(0), 0.0f);
    EXPECT_EQ(slider->GetLookWeight(1), 1.0f);
    EXPECT_EQ(label->GetText(), HV::String(u"1.0"));

    // The window follows the main control's new size.
    EXPECT_EQ(window->GetClientRectOnScreen(), (RectT<LONG>{100, 50, 648, 437}));
    EXPECT_EQ(RootControl()->GetPlacementRectangle(), (RectT<double>{0, 0, 648, 437}));
    EXPECT_EQ(View()->GetPlacementRectangle(), (RectT<double>{0, 0, 646, 435}));
    EXPECT_EQ(label->GetPlacementRectangle(), (RectT<double>{32, 395, 120, 28}));
    EXPECT_EQ(button->GetPlacementRectangle(), (RectT<double>{156, 395, 100, 28}));
    EXPECT_EQ(slider->GetPlacementRectangle(), (RectT<double>{430, 16, 200, 40}));
    // What is pending covers the whole window.
    HV::LRectRegion pending;
    root->MergeInvalidRegion(pending);
    pending.Normalize();
    HV::RegionRect bounds;
    ASSERT_TRUE(pending.GetBoundingRect(bounds));
    EXPECT_EQ(bounds, (HV::RegionRect{0, 0, 648, 437}));
    EXPECT_EQ(pending.GetCount(), 1);
}

} // namespace
} // namespace velmora::test
