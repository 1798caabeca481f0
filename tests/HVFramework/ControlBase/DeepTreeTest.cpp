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
std::string DeepestChain(const char* skinName, const char* className = "Test.Control")
{
    std::string open;
    std::string close;
    for (std::uint32_t level = 0; level < HV::LControlFactory::kMaxControlDepth; ++level) {
        open += std::string("<SubControl Class=\"") + className + "\" Name=\"n" + std::to_string(level) + "\"";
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

// Counts how often its focus query is asked. Past a budget it answers at
// once, so that a walk that asks again and again ends soon and the count,
// not the time, tells.
class CountingFocusControl : public HV::LControl
{
public:
    CountingFocusControl(const HV::RCPtr<HV::LControl>& parent, const HV::String& name, bool)
        : HV::LControl(parent, name, false)
    {
    }

    bool HasFocusableDescendant() override
    {
        if (++asked > kBudget)
            return false;
        return HV::LControl::HasFocusableDescendant();
    }

    static constexpr std::uint32_t kBudget = 8 * HV::LControlFactory::kMaxControlDepth;
    static inline std::uint32_t asked = 0;
};

// Asking each child both whether it takes the focus and whether it holds a
// control that does would ask 2^256 times down the deepest chain; asked from
// its top, the focus queries stay within a few asks per level.
TEST_F(DeepTreeTest, FocusQueriesFromTheTopOfTheDeepestChainTakeWorkInProportionToItsDepth)
{
    constexpr std::uint32_t kDepth = HV::LControlFactory::kMaxControlDepth;
    app.LoadDocuments(SkinDocument(DeepestChain("Default", "Test.CountingFocus")));
    RegisterPlainControls(*app.GetControlFactory());
    app.GetControlFactory()->RegisterControlCreateFunction(u"Test.CountingFocus",
                                                           &HV::CreateControlOfClass<CountingFocusControl>);
    ASSERT_EQ(Open({}, u"n0", 100, 80), 0);
    const HV::RCPtr<HV::LControl> top = RootControl();

    CountingFocusControl::asked = 0;
    EXPECT_TRUE(top->HasFocusableDescendant());
    EXPECT_LE(CountingFocusControl::asked, kDepth);
    CountingFocusControl::asked = 0;
    EXPECT_TRUE(top->IsFocusStop());
    EXPECT_FALSE(top->CanTakeFocus());
    EXPECT_LE(CountingFocusControl::asked, 2 * kDepth);

    // Focusing the top hands the focus down level by level to the deepest.
    ASSERT_FALSE(root->GetFocusControl());
    CountingFocusControl::asked = 0;
    top->SetFocus(true);
    EXPECT_EQ(root->GetFocusControl()->GetName(), HV::String(u"n255"));
    EXPECT_LE(CountingFocusControl::asked, 2 * kDepth);
    Close();
}

} // namespace
} // namespace velmora::test
