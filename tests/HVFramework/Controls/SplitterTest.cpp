// The splitters: dragging resizes the neighbour named by the bar's position
// rule within its natural and maximum size and within what later siblings
// laid out from the bar allow; a bar that names no control resizes
// nothing; a shrinking parent moves the bar back inside; cursors and looks.
#include "Controls/ControlKit.h"
#include "Controls/Splitter.h"

#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::test {
namespace {

using HV::LSplitterBase;
using HV::RCPtr;

// Across "main" (200 x 100): "left" (60 wide, 40 to 120), the vertical bar
// "split" (4 wide) at its right edge, and "right" after the bar filling the
// rest of the width (at least 80 wide).
constexpr const char* kColumns = R"(
  <SubControl Class="Test.Panel" Name="left" XSizeAbs="60" XMinSizeAbs="40" XMaxSizeAbs="120" YSizeAbs="100" LayoutOrder="0"><Skin Name="C" LookList="Red"/></SubControl>
  <SubControl Class="Framework.SplitterV" Name="split" XPositionToControl="left" XPositionRel="1" XSizeAbs="4" YSizeAbs="100" LayoutOrder="1"><Skin Name="C" LookList="Fourteen"/></SubControl>
  <SubControl Class="Test.Panel" Name="right" XPositionToControl="split" XPositionRel="1" XSizeToControl="Parent" XSizeRel="1" XSizeAbs="0" XMinSizeAbs="30" YSizeAbs="100" LayoutOrder="2"><Skin Name="C" LookList="Red"/></SubControl>)";

class SplitterTest : public StandardControlsFixture
{
protected:
    void Open(std::string_view layout = kColumns)
    {
        ASSERT_EQ(OpenLayout(layout), 0);
        split = FindAs<LSplitterBase>(u"split");
        ASSERT_TRUE(split);
    }
    double X(const char16_t* name) const { return Find(name)->GetPlacementRectangle().x; }
    double Width(const char16_t* name) const { return Find(name)->GetPlacementRectangle().width; }

    RCPtr<LSplitterBase> split;
};

TEST_F(SplitterTest, DraggingTheBarResizesItsNeighbourWithinItsNaturalAndMaximumWidth)
{
    Open();
    ASSERT_EQ(X(u"split"), 60);
    ASSERT_EQ(Width(u"right"), 136);

    input->Press(61, 50);
    struct Step
    {
        LONG pointer;
        double left;
    };
    // 40 to 120 wide; the bar and the right-hand panel follow.
    const Step steps[] = {{91, 90}, {31, 40}, {0, 40}, {71, 70}, {181, 120}, {199, 120}, {111, 110}};
    for (const Step& step : steps) {
        input->Move(step.pointer, 50);
        EXPECT_EQ(Width(u"left"), step.left) << step.pointer;
        EXPECT_EQ(X(u"split"), step.left) << step.pointer;
        EXPECT_EQ(X(u"right"), step.left + 4) << step.pointer;
        EXPECT_EQ(split->GetNeighbour(), Find(u"left"));
    }
    input->Release(111, 50);
    EXPECT_FALSE(split->GetNeighbour());

    // The bar is measured from its neighbour again.
    const HV::AxisRules rules = HV::GetAxisRules(*split, 0);
    EXPECT_EQ(rules.position.kind, HV::PositionReferenceNamed);
    EXPECT_EQ(Narrow(rules.position.name), "left");
    EXPECT_EQ(rules.position.rel, 1.0f);
    EXPECT_EQ(rules.position.abs, 0);
    HV::SetAbsoluteSize(*Find(u"left"), 0, 50);
    EXPECT_EQ(X(u"split"), 50);
}

TEST_F(SplitterTest, ALaterSiblingLaidOutFromTheBarLimitsTheDragAtItsNaturalWidth)
{
    // "right" cannot be narrower than 80: the bar stops 84 short of the
    // parent's edge, so the left panel grows to 116 at most.
    std::string layout = kColumns;
    layout.replace(layout.find(R"(XMinSizeAbs="30")"), 16, R"(XMinSizeAbs="80")");
    layout.replace(layout.find(R"(XMaxSizeAbs="120")"), 17, R"(XMaxSizeAbs="190")");
    Open(layout);
    input->Press(61, 50);
    input->Move(150, 50);
    EXPECT_EQ(Width(u"left"), 116);
    EXPECT_EQ(Width(u"right"), 80);
    input->Release(150, 50);
}

TEST_F(SplitterTest, ALaterSiblingThatEndsAtTheBarLimitsTheDragTowardsItsOwnNaturalWidth)
{
    // "under" reaches from 30 to the bar's near edge (relative factor 0)
    // and needs 20: the bar stops at 50, short of the left panel's 40, and
    // may still go right as far as the left panel's maximum.
    Open(std::string(kColumns) + R"(
      <SubControl Class="Test.Panel" Name="under" XPositionAbs="30" XSizeToControl="split" XSizeRel="0" XSizeAbs="0" XMinSizeAbs="20" YPositionAbs="90" YSizeAbs="10" LayoutOrder="3"><Skin Name="C" LookList="Red"/></SubControl>)");
    ASSERT_EQ(Width(u"under"), 30);
    input->Press(61, 50);
    input->Move(0, 50);
    EXPECT_EQ(Width(u"left"), 50);
    EXPECT_EQ(Width(u"under"), 20);
    input->Move(101, 50);
    EXPECT_EQ(Width(u"left"), 100);
    EXPECT_EQ(Width(u"under"), 70);
    input->Release(101, 50);
}

TEST_F(SplitterTest, ABarThatNamesNoControlResizesNothing)
{
    Open(R"(
      <SubControl Class="Test.Panel" Name="left" XSizeAbs="60" YSizeAbs="100"><Skin Name="C" LookList="Red"/></SubControl>
      <SubControl Class="Framework.SplitterV" Name="split" XPositionAbs="100" XSizeAbs="4" YSizeAbs="100"><Skin Name="C" LookList="Fourteen"/></SubControl>)");
    input->Press(101, 50);
    input->Move(131, 50);
    EXPECT_FALSE(split->GetNeighbour());
    input->Release(131, 50);
    EXPECT_EQ(Width(u"left"), 60);
}

TEST_F(SplitterTest, AHorizontalBarResizesTheAreaAboveIt)
{
    Open(R"(
      <SubControl Class="Test.Panel" Name="top" XSizeAbs="200" YSizeAbs="40" YMinSizeAbs="20" YMaxSizeAbs="70"><Skin Name="C" LookList="Red"/></SubControl>
      <SubControl Class="Framework.SplitterH" Name="split" YPositionToControl="top" YPositionRel="1" XSizeAbs="200" YSizeAbs="4"><Skin Name="C" LookList="Fourteen"/></SubControl>)");
    EXPECT_EQ(split->GetOrientation(), 0);
    input->Press(100, 41);
    input->Move(150, 61);
    EXPECT_EQ(Find(u"top")->GetPlacementRectangle().height, 60);
    EXPECT_EQ(Find(u"split")->GetPlacementRectangle().x, 0);
    input->Move(100, 99);
    EXPECT_EQ(Find(u"top")->GetPlacementRectangle().height, 70);
    input->Move(100, 0);
    EXPECT_EQ(Find(u"top")->GetPlacementRectangle().height, 20);
    input->Release(100, 0);
    EXPECT_EQ(Find(u"split")->GetPlacementRectangle().y, 20);
}

TEST_F(SplitterTest, AShrinkingParentMovesTheBarBackInsideItsLimits)
{
    std::string layout = kColumns;
    layout.replace(layout.find(R"(XMinSizeAbs="30")"), 16, R"(XMinSizeAbs="80")");
    Open(layout);
    // "right" fills the width after the bar and needs 80: at 130 it would
    // have 66, so the bar moves 14 to the left; at 100 the left panel's
    // natural 40 is as far as it goes. Growing again moves nothing.
    struct Case
    {
        double parent;
        double left;
    };
    const Case cases[] = {{200, 60}, {150, 60}, {130, 46}, {100, 40}, {200, 40}};
    for (const Case& c : cases) {
        HV::SetAbsoluteSize(*RootControl(), 0, c.parent);
        EXPECT_EQ(Width(u"left"), c.left) << c.parent;
        EXPECT_EQ(X(u"split"), c.left) << c.parent;
    }
}

TEST_F(StandardControlsFixture, TheCursorOverASplitterShowsTheDirectionOfItsDrag)
{
    ASSERT_EQ(OpenLayout(R"(
      <SubControl Class="Framework.SplitterH" Name="h" XSizeAbs="200" YSizeAbs="4"><Skin Name="C" LookList="Fourteen"/></SubControl>
      <SubControl Class="Framework.SplitterV" Name="v" YPositionAbs="10" XSizeAbs="4" YSizeAbs="90"><Skin Name="C" LookList="Fourteen"/></SubControl>)"),
              0);
    EXPECT_EQ(Find(u"h")->GetCursor(), app.GetCursorByName(u"UI_CURSOR_SIZE_NS"));
    EXPECT_EQ(Find(u"v")->GetCursor(), app.GetCursorByName(u"UI_CURSOR_SIZE_WE"));
    EXPECT_NE(Find(u"h")->GetCursor(), Find(u"v")->GetCursor());
}

TEST_F(SplitterTest, TheLookFollowsHoverDragFocusAndTheEnabledState)
{
    Open();
    EXPECT_EQ(LookOf(split), 0);
    input->Move(61, 50);
    EXPECT_EQ(LookOf(split), 1);
    // The press gives the bar the focus: three looks further on.
    input->Press(61, 50);
    ASSERT_TRUE(split->HasFocus());
    // The hover test runs before the bar follows the pointer: the second
    // move finds the bar under it again.
    input->Move(70, 50);
    input->Move(70, 50);
    EXPECT_EQ(LookOf(split), 5);
    // Held with the pointer off the bar: the hover look.
    input->Move(150, 50);
    EXPECT_EQ(LookOf(split), 4);
    input->Release(150, 50);
    EXPECT_EQ(LookOf(split), 3);
    Find(u"left")->SetFocus(true);
    EXPECT_EQ(LookOf(split), 0);
    split->SetEnabled(false);
    EXPECT_EQ(LookOf(split), 6);
}

} // namespace
} // namespace velmora::test
