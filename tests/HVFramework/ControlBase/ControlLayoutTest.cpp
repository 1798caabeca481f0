// The layout engine and placement: rules to rectangles, minimum and maximum
// rules with text fit, and how a change is carried through the tree.
#include "ControlBase/Control.h"
#include "ControlBase/Look.h"
#include "WindowFixture.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using HV::RectT;

class ControlLayoutTest : public WindowFixture
{
protected:
    HV::RCPtr<HV::LControl> Find(const char16_t* path)
    {
        HV::RCPtr<HV::LControl> control = RootControl();
        std::u16string rest(path);
        while (control && !rest.empty()) {
            const std::size_t slash = rest.find(u'/');
            const std::u16string name = rest.substr(0, slash);
            control = control->FindChildControl(name.c_str());
            rest = slash == std::u16string::npos ? std::u16string() : rest.substr(slash + 1);
        }
        return control;
    }
};

TEST_F(ControlLayoutTest, SmokeOpensAndPaints)
{
    const std::string doc = OneSkin(R"(
      <SubControl Class="Test.Control" Name="main" XSizeAbs="200" YSizeAbs="100">
        <Skin Name="Main" LookList="Red">
          <SubControl Class="Test.Control" Name="a" XPositionAbs="10" YPositionAbs="20" XSizeAbs="30" YSizeAbs="40">
            <Skin Name="A" LookList="Blue"/>
          </SubControl>
        </Skin>
      </SubControl>)");
    ASSERT_EQ(Open(doc, u"main", 200, 100), 0);
    ASSERT_TRUE(RootControl());
    EXPECT_EQ(RootControl()->GetPlacementRectangle(), (RectT<double>{0, 0, 200, 100}));
    EXPECT_EQ(Find(u"a")->GetPlacementRectangle(), (RectT<double>{10, 20, 30, 40}));
    const auto& records = PaintNow();
    EXPECT_FALSE(records.empty());
}

} // namespace
} // namespace velmora::test
