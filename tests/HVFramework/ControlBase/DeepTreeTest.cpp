// The deepest tree a skin may hold, in a window: every walk of it, down and
// up, from creating it to releasing it, runs within the stack.
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "SyntheticInput.h"
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::test {
namespace {

// "n0" and below it a chain as deep as a skin may nest, each control filling
// its parent.
std::string DeepestChain(const char* skinName)
{
    std::string open;
    std::string close;
    for (std::uint32_t level = 0; level < HV::LControlFactory::kMaxControlDepth; ++level) {
        open += "<SubControl Class=\"Test.Control\" Name=\"n" + std::to_string(level) + "\"";
        if (level > 0)
            open += " XSizeToControl=\"Parent\" XSizeRel=\"1\" XSizeAbs=\"0\" YSizeToControl=\"Parent\" YSizeRel=\"1\""
                    " YSizeAbs=\"0\"";
        open += "><Skin Name=\"S\" LookList=\"" + std::string(level % 2 ? "Red" : "Green") + "\">";
        close += "</Skin></SubControl>";
    }
    return std::string("<Skin Name=\"") + skinName + "\" FontName=\"Segoe UI\" FontSize=\"9\">" + open + close +
           "</Skin>";
}

class DeepTreeTest : public WindowFixture
{
};

TEST_F(DeepTreeTest, TheDeepestTreeASkinMayHoldIsBuiltUsedAndReleased)
{
    ASSERT_EQ(Open(SkinDocument(DeepestChain("Default") + DeepestChain("Again")), u"n0", 100, 80), 0);
    HV::RCPtr<HV::LControl> deepest = RootControl();
    while (deepest->GetChildren().GetCount() > 0)
        deepest = deepest->GetChildren().GetAt(0, 0);
    EXPECT_EQ(deepest->GetName(), HV::String(u"n255"));
    EXPECT_EQ(deepest->GetPlacementRectangle(), (HV::RectT<double>{0, 0, 100, 80}));
    EXPECT_EQ(PaintNow().size(), HV::LControlFactory::kMaxControlDepth);

    SyntheticInput input(app, *window, *root);
    input.Click(50, 40);
    EXPECT_EQ(root->GetFocusControl(), deepest);
    input.Stroke(0x09);
    EXPECT_EQ(root->GetFocusControl(), deepest);

    app.GetControlFactory()->SetCurrentSkinIndex(1);
    EXPECT_EQ(app.GetControlFactory()->ApplySkinToControl(RootControl()), 0);
    // Disabling the top tells every level below.
    RootControl()->SetEnabled(false);
    EXPECT_EQ(deepest->GetConditionsRecord()->GetCurrent() & 0x400, 0);
    Close();
}

} // namespace
} // namespace velmora::test
