// A combo box's list painted by the GDI+ renderer into a 300 x 400 window:
// opened above its combo box near the window's bottom and grown while open
// far past the window's top, every row band of the part that shows carries
// its item's text. The window's image is left in the build folder as
// combo-grown-upward.png, for people to look at.
#include "Controls/ComboBox.h"
#include "Controls/ListBox.h"

#include "Controls/StandardControls.h"
#include "ControlsTestSupport.h"
#include "PaintedWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::test {
namespace {

constexpr LONG kWidth = 300;
constexpr LONG kHeight = 400;
constexpr DWORD kRed = 0xFFFF0000;

// A combo box "low" at (20, 300), 100 x 20, in a red window 300 x 400; its
// list (hidden, unclipped) has red rows of black text, 14 pixels high.
std::string PaintSkins()
{
    return ControlsSkinDocument(
        R"(<SubControl Class="Framework.ComboBox" Name="low" XPositionAbs="20" YPositionAbs="300" XSizeAbs="100" YSizeAbs="20" TabStop="1">
             <Skin Name="C" LookList="Red">
               <SubControl Class="Framework.ListBox" Name="listBox" XSizeAbs="100" YSizeAbs="70" IsVisible="False" ClipToParent="False" TabStop="1">
                 <Skin Name="L" LookList="Red">
                   <SubControl Class="Framework.ListBoxItem" Name="templateItem" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="14"><Skin Name="R" LookList="Fourteen"/></SubControl>
                 </Skin>
               </SubControl>
             </Skin>
           </SubControl>)",
        {}, kWidth, kHeight);
}

class ComboBoxPaintTest : public PaintedWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(app.LoadDocuments(PaintSkins()), 0);
        HV::RegisterStandardControls(*app.GetControlFactory());
        RegisterTestControls(*app.GetControlFactory());
        OpenPainted(kWidth, kHeight, u"main");
    }
};

TEST_F(ComboBoxPaintTest, AListGrownPastTheWindowsTopShowsTextOnEveryRow)
{
    auto* combo = dynamic_cast<HV::LComboBox*>(root->GetRootControl()->FindChildControl(u"low").Get());
    ASSERT_NE(combo, nullptr);
    for (int i = 0; i < 10; ++i)
        combo->AddItem(HV::String::Format(u"item %d", i));
    ASSERT_EQ(combo->ShowDropDown(true), 0);
    const HV::RCPtr<HV::LListBox> list = combo->GetListBox();
    // Above the combo box: 10 rows, 140 pixels.
    ASSERT_EQ(list->GetAbsolutePosition().y, 160);
    for (int i = 10; i < 300; ++i)
        combo->AddItem(HV::String::Format(u"item %d", i));
    // 300 rows from 300 - 4200 up to the combo box: window rows 0 to 299
    // show the items 278 to 299, the first in part.
    ASSERT_EQ(list->GetAbsolutePosition().y, 300 - 300 * 14);
    const platform::PixelImage image =
        PaintAll(std::string(VELMORA_CONTROLS_OUTPUT_DIR) + "/combo-grown-upward.png");
    // Every whole row band in the window holds text: pixels other than the
    // red of the rows, at the row's left where the text is.
    for (LONG top = 4; top + 14 <= 300; top += 14) {
        int ink = 0;
        for (LONG y = top; y < top + 14; ++y)
            for (LONG x = 20; x < 80; ++x)
                ink += image.At(x, y) != kRed;
        EXPECT_GT(ink, 10) << "the row at y " << top;
    }
}

} // namespace
} // namespace velmora::test
