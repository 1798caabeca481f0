// The layout engine and placement: rules to rectangles, minimum and maximum
// rules with text fit, and how a change is carried through the tree and out
// to the window.
#include "ControlBase/Control.h"
#include "ControlBase/Look.h"
#include "ControlPaths.h"
#include "CountingClient.h"
#include "WindowFixture.h"

#include "Win32Records.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::test {
namespace {

using HV::PointT;
using HV::RectT;

class ControlLayoutTest : public WindowFixture
{
protected:
    // The control at a path of names below the root control.
    HV::RCPtr<HV::LControl> Find(std::u16string path)
    {
        return FindByPath(RootControl(), path);
    }

    // A main control of 200 x 100 holding `children`.
    void OpenMain(const std::string& children, LONG width = 200, LONG height = 100)
    {
        const std::string doc = OneSkin(R"(<SubControl Class="Test.Control" Name="main"><Skin Name="Main" LookList="Red">)" +
                                        children + "</Skin></SubControl>");
        ASSERT_EQ(Open(doc, u"main", width, height), 0);
        ASSERT_TRUE(RootControl());
    }
};

// A label whose text box is the whole control, sized by its text alone.
std::string Label(const char* name, const char* attributes)
{
    return std::string("<SubControl Class=\"Test.Label\" Name=\"") + name + "\" " + attributes +
           "><Skin Name=\"L\" LookList=\"Label\"/></SubControl>";
}

TEST_F(ControlLayoutTest, TextFitSizesLabelsByTheRecordingMetrics)
{
    OpenMain(Label("expand", R"(XSizeToControl="Self" XSizeAbs="0" YSizeToControl="Self" YSizeAbs="0"
                                TextOverflowXType="Expand" TextOverflowYType="Expand")") +
             Label("clip", R"(XSizeToControl="Self" XSizeAbs="0" YSizeToControl="Self" YSizeAbs="0")") +
             Label("wrap", R"(XSizeToControl="Self" XSizeAbs="0" YSizeToControl="Self" YSizeAbs="0" XMaxSizeAbs="50"
                              TextOverflowXType="Expand" TextOverflowYType="Expand")"));
    Find(u"expand")->SetControlText(u"ABCDEFGHIJ");
    Find(u"clip")->SetControlText(u"ABCDEFGHIJ");
    Find(u"wrap")->SetControlText(u"AAAA BBBB CCCC");
    EXPECT_EQ(Find(u"expand")->GetPlacementRectangle(), (RectT<double>{0, 0, 70, 14}));
    EXPECT_EQ(Find(u"clip")->GetPlacementRectangle(), (RectT<double>{0, 0, 0, 0}));
    // Capped at 50, the text wraps to three lines of 14.
    EXPECT_EQ(Find(u"wrap")->GetPlacementRectangle(), (RectT<double>{0, 0, 50, 42}));
    // Word wrap is on already: turning it on changes nothing.
    EXPECT_FALSE(Find(u"wrap")->GetLook(-1)->GetText()->SetWordWrap(true));
}

TEST_F(ControlLayoutTest, NaturalSizeComesFromTheMinimumRulesAndLeavesTheControlAsItWas)
{
    OpenMain(Label("label", R"(XSizeToControl="Self" XSizeAbs="20" YSizeToControl="Self" YSizeAbs="20"
                               TextOverflowXType="Expand" TextOverflowYType="Expand")"));
    const HV::RCPtr<HV::LControl> label = Find(u"label");
    label->SetControlText(u"AB");
    ASSERT_EQ(label->GetPlacementRectangle(), (RectT<double>{0, 0, 20, 20}));
    EXPECT_EQ(label->GetNaturalSize(), (PointT<double>{14, 14}));
    EXPECT_EQ(label->GetPlacementRectangle(), (RectT<double>{0, 0, 20, 20}));
    HV::PositionRule position;
    HV::PlacementRule size;
    label->GetLayoutDescriptor()->GetPlacement(0, position, size);
    EXPECT_EQ(size, (HV::PlacementRule{HV::SizeReferenceSelf, HV::String(), 0, 20}));
}

TEST_F(ControlLayoutTest, ReferencedLimitsFollowTheNamedChild)
{
    const char* kid = R"(<SubControl Class="Test.Control" Name="kid" XSizeAbs="31" YSizeAbs="10">
                           <Skin Name="K" LookList="Blue"/></SubControl>)";
    OpenMain(std::string(R"(<SubControl Class="Test.Control" Name="min" XPlacementAnchor="1" XPositionAbs="100"
                              XSizeAbs="10" YSizeAbs="10" XMinSizeToControl="kid" XMinSizeRel="1">
                              <Skin Name="M" LookList="Green">)") + kid + R"(</Skin></SubControl>
             <SubControl Class="Test.Control" Name="max" XPlacementAnchor="0.5" XPositionAbs="100" XSizeAbs="100"
                         YSizeAbs="10" XMaxSizeToControl="kid" XMaxSizeRel="0.5">
               <Skin Name="M" LookList="Green">)" + kid + R"(</Skin></SubControl>
             <SubControl Class="Test.Control" Name="docked" XSizeAbs="10" YSizeAbs="10">
               <Skin Name="D" LookList="Green">
                 <SubControl Class="Test.Control" Name="d" XIsDocked="True" XSizeAbs="5" YSizeAbs="5">
                   <Skin Name="K" LookList="Blue"/></SubControl>
               </Skin></SubControl>)");
    // Anchored at its far edge, the control cannot grow to the right to
    // reach the child's far edge: nothing changes.
    const HV::RCPtr<HV::LControl> min = Find(u"min");
    PointT<double> position{90, 0};
    PointT<double> size{10, 10};
    EXPECT_EQ(min->ApplyMinSize(position, size), E_FAIL);
    EXPECT_EQ(position, (PointT<double>{90, 0}));
    EXPECT_EQ(size, (PointT<double>{10, 10}));
    // A referenced maximum moves the far edge back to round(L) whatever the
    // anchor: L = 0.5 * 31 + the control's own left edge.
    EXPECT_EQ(Find(u"max")->GetPlacementRectangle(), (RectT<double>{50, 0, 16, 10}));
    // No child counts towards the bounds: an empty extent at the origin.
    EXPECT_EQ(Find(u"docked")->GetChildrenBounds(), (RectT<double>{0, 0, 0, 0}));
}

TEST_F(ControlLayoutTest, ChildrenLimitsCountAnUnclippedChildOnlyForTheMaximum)
{
    // The first child is 20 wide, a clipped one 40 and an unclipped one,
    // which may reach out of its parent, 100.
    const std::string kids =
        R"(<SubControl Class="Test.Control" Name="first" XSizeAbs="20" YSizeAbs="5"><Skin Name="K" LookList="Blue"/></SubControl>
           <SubControl Class="Test.Control" Name="clipped" XSizeAbs="40" YSizeAbs="5"><Skin Name="K" LookList="Blue"/></SubControl>
           <SubControl Class="Test.Control" Name="unclipped" XSizeAbs="100" YSizeAbs="5" ClipToParent="False">
             <Skin Name="K" LookList="Blue"/></SubControl>)";
    OpenMain(R"(<SubControl Class="Test.Control" Name="min" XSizeAbs="10" YSizeAbs="10" XMinSizeToControl="Children"
                            XMinSizeRel="1"><Skin Name="M" LookList="Green">)" + kids + R"(</Skin></SubControl>
             <SubControl Class="Test.Control" Name="max" YPositionAbs="20" XSizeAbs="150" YSizeAbs="10"
                         XMaxSizeToControl="Children" XMaxSizeRel="1"><Skin Name="M" LookList="Green">)" + kids +
             "</Skin></SubControl>");
    // A minimum grows the control around what it clips: up to the clipped
    // child's far edge, not the unclipped one's.
    EXPECT_EQ(Find(u"min")->GetPlacementRectangle(), (RectT<double>{0, 0, 40, 10}));
    // A maximum holds it at the furthest child, whether clipped or not.
    EXPECT_EQ(Find(u"max")->GetPlacementRectangle(), (RectT<double>{0, 20, 100, 10}));
}

TEST_F(ControlLayoutTest, ScrollingNotifiesOnceAndMovesOnlyDockedChildren)
{
    OpenMain(R"(<SubControl Class="Test.Control" Name="panel" XSizeAbs="100" YSizeAbs="50">
                  <Skin Name="P" LookList="Green">
                    <SubControl Class="Test.Control" Name="docked" XIsDocked="True" XPositionAbs="5" XSizeAbs="10" YSizeAbs="10">
                      <Skin Name="D" LookList="Blue"/></SubControl>
                    <SubControl Class="Test.Control" Name="free" XPositionAbs="5" XSizeAbs="10" YSizeAbs="10">
                      <Skin Name="F" LookList="Blue"/></SubControl>
                  </Skin></SubControl>)");
    const HV::RCPtr<HV::LControl> panel = Find(u"panel");
    HV::RCPtr<CountingClient> client(new CountingClient);
    client->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(panel.Get()), u"NID_SCROLL_OFFSET_CHANGE", 0);
    EXPECT_EQ(panel->SetScrollOffset({10.5, -2.5}), (PointT<double>{11, -3}));
    EXPECT_EQ(panel->SetScrollOffset({11, -3}), (PointT<double>{11, -3}));
    EXPECT_EQ(client->count, 1);
    EXPECT_EQ(Find(u"panel/docked")->GetPlacementRectangle(), (RectT<double>{16, 0, 10, 10}));
    EXPECT_EQ(Find(u"panel/free")->GetPlacementRectangle(), (RectT<double>{5, 0, 10, 10}));
    client->UnregisterAll();
}

// Three siblings in a row, 20 x 10 each: "a" at x = 10, "b" 5 pixels after
// "a" and "c" 5 pixels after "b", with `cWidth` as the width rule of "c".
std::string SiblingChain(const std::string& cWidth)
{
    return R"(<SubControl Class="Test.Control" Name="a" XPositionAbs="10" XSizeAbs="20" YSizeAbs="10" LayoutOrder="0">)"
           R"(<Skin Name="A" LookList="Blue"/></SubControl>)"
           R"(<SubControl Class="Test.Control" Name="b" XPositionToControl="a" XPositionRel="1" XPositionAbs="5")"
           R"( XSizeAbs="20" YSizeAbs="10" LayoutOrder="1"><Skin Name="B" LookList="Blue"/></SubControl>)"
           R"(<SubControl Class="Test.Control" Name="c" XPositionToControl="b" XPositionRel="1" XPositionAbs="5" )" +
           cWidth + R"( YSizeAbs="10" LayoutOrder="2"><Skin Name="C" LookList="Blue"/></SubControl>)";
}

TEST_F(ControlLayoutTest, LaterSiblingsFollowAChangeThroughTheirReferences)
{
    OpenMain(SiblingChain(R"(XSizeAbs="20")"));
    EXPECT_EQ(Find(u"c")->GetPlacementRectangle().x, 60);
    HV::PositionRule x;
    HV::PlacementRule width;
    Find(u"a")->GetLayoutDescriptor()->GetPlacement(0, x, width);
    x.abs = 30;
    Find(u"a")->SetAxisPlacement(0, x, width);
    EXPECT_EQ(Find(u"b")->GetPlacementRectangle().x, 55);
    EXPECT_EQ(Find(u"c")->GetPlacementRectangle().x, 80);
}

TEST_F(ControlLayoutTest, InPlaceMovesAndResizesPlaceAndAnswerAsTheWholeRuleSetters)
{
    OpenMain(SiblingChain(R"(XSizeToControl="a" XSizeRel="1")"));
    const auto rulesOf = [&](const char16_t* name, int axis) {
        HV::PositionRule position;
        HV::PlacementRule size;
        Find(name)->GetLayoutDescriptor()->GetPlacement(axis, position, size);
        return std::make_pair(position, size);
    };
    // A move of "a" carries on to the later siblings that refer to it.
    EXPECT_FALSE(Find(u"a")->SetAxisPositionOffset(0, 30));
    EXPECT_EQ(Find(u"b")->GetPlacementRectangle().x, 55);
    // Its far edge named after "a" lies before its near edge: no width.
    EXPECT_EQ(Find(u"c")->GetPlacementRectangle(), (RectT<double>{80, 0, 0, 10}));

    // "b" keeps its reference to "a" and takes both offsets.
    const auto bX = rulesOf(u"b", 0);
    EXPECT_FALSE(Find(u"b")->SetPositionOffsets({40, 3}));
    HV::PositionRule expectedX = bX.first;
    expectedX.abs = 40;
    EXPECT_EQ(rulesOf(u"b", 0), std::make_pair(expectedX, bX.second));
    EXPECT_EQ(rulesOf(u"b", 1).first.abs, 3);
    EXPECT_EQ(Find(u"b")->GetPlacementRectangle(), (RectT<double>{90, 3, 20, 10}));
    EXPECT_EQ(Find(u"c")->GetPlacementRectangle().x, 115);

    // A size named after "a" becomes pixels of "c" itself.
    EXPECT_FALSE(Find(u"c")->SetAxisAbsoluteSize(0, 12));
    EXPECT_EQ(rulesOf(u"c", 0).second, (HV::PlacementRule{HV::SizeReferenceSelf, HV::String(), 0, 12}));
    EXPECT_TRUE(rulesOf(u"c", 0).second.name.IsEmpty());
    EXPECT_EQ(Find(u"c")->GetPlacementRectangle(), (RectT<double>{115, 0, 12, 10}));

    // No axis beyond Y is stored: the answer compares with the default rules.
    const HV::RCPtr<HV::LControl> a = Find(u"a");
    EXPECT_FALSE(a->SetAxisPositionOffset(2, 0));
    EXPECT_TRUE(a->SetAxisPositionOffset(2, 5));
    EXPECT_FALSE(a->SetAxisAbsoluteSize(2, 0));
    EXPECT_TRUE(a->SetAxisAbsoluteSize(2, 5));
    EXPECT_EQ(a->GetPlacementRectangle(), (RectT<double>{30, 0, 20, 10}));
}

TEST_F(ControlLayoutTest, ATopLevelControlsNewSizeResizesTheWindowWhereItStands)
{
    OpenMain("");
    const HV::RCPtr<HV::LControl> main = RootControl();
    HV::PositionRule x;
    HV::PlacementRule width;
    HV::PositionRule y;
    HV::PlacementRule height;
    main->GetLayoutDescriptor()->GetPlacement(0, x, width);
    main->GetLayoutDescriptor()->GetPlacement(1, y, height);
    x.abs = 7;  // the position is not applied to the window
    window->calls.clear();
    main->SetPlacement(x, {HV::SizeReferenceSelf, {}, 0, 300}, y, {HV::SizeReferenceSelf, {}, 0, 200});
    std::vector<std::string> moves;
    for (const std::string& call : window->calls)
        if (call.rfind("SetClientRect", 0) == 0)
            moves.push_back(call);
    EXPECT_EQ(moves, std::vector<std::string>{"SetClientRect 100 50 300 200"});
    EXPECT_EQ(window->GetClientRectOnScreen(), (RectT<LONG>{100, 50, 300, 200}));
}

TEST(ShellOpen, FailsForShellAnswersFromZeroTo32)
{
    const struct
    {
        std::intptr_t answer;
        HRESULT result;
    } cases[] = {{0, E_FAIL}, {32, E_FAIL}, {33, 0}, {-1, 0}};
    for (const auto& c : cases) {
        velmora::platform::SetProgramStartAnswer(c.answer);
        EXPECT_EQ(HV::ShellOpen(u"https://example.org/support"), c.result) << c.answer;
    }
    const auto starts = velmora::platform::ProgramStarts();
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.back(), (velmora::platform::ProgramStart{"open", "https://example.org/support", "", SW_SHOWNORMAL}));
    velmora::platform::ClearWin32Records();
}

// One axis of rules; Y is a plain "Self" 10 so that only X is under test.
struct AxisCase
{
    const char* what;
    HV::PositionRule position;
    HV::PlacementRule size;
    bool dockedScroll;  // the parent scrolled by 30 on X
    double x;
    double width;
};

TEST(ComputePlacement, RulesOfOneAxisAgainstAParent)
{
    using namespace HV;
    // A parent 200 wide at (0, 0) whose child "sib" spans 40..70.
    RCPtr<LControl> parent(new LControl(nullptr, u"parent", true));
    parent->SetPlacementRect({0, 0}, {200, 100});
    RCPtr<LControl> sibling(new LControl(parent, u"sib", true));
    sibling->SetPlacementRect({40, 0}, {30, 10});
    const PlacementRule self12{SizeReferenceSelf, {}, 0, 12};
    const AxisCase cases[] = {
        {"client far edge, anchor 1", {1, PositionReferenceClient, {}, 1, 0, false}, self12, false, 188, 12},
        {"parent and client agree", {1, PositionReferenceParent, {}, 1, 0, false}, self12, false, 188, 12},
        {"self below 0 is 0, rel ignored", {0, PositionReferenceClient, {}, 0, 5, false},
         {SizeReferenceSelf, {}, 3, -5}, false, 5, 0},
        {"missing sibling: Abs", {0, PositionReferenceNamed, u"nobody", 0.5f, 7, false}, self12, false, 7, 12},
        {"size to a sibling's near edge, anchor 1", {1, PositionReferenceClient, {}, 0, 100, false},
         {SizeReferenceNamed, u"sib", 0, 0}, false, 40, 60},
        {"far point behind, anchor 0", {0, PositionReferenceClient, {}, 0, 100, false},
         {SizeReferenceNamed, u"sib", 0, 0}, false, 100, 0},
        {"far point ahead, anchor 1", {1, PositionReferenceClient, {}, 0, 10, false},
         {SizeReferenceClient, {}, 1, 0}, false, 10, 0},
        {"centred, edges rounded", {0.5f, PositionReferenceClient, {}, 0, 3, false}, {SizeReferenceSelf, {}, 0, 1},
         false, 3, 1},
        {"half a pixel rounds away from zero", {0, PositionReferenceClient, {}, 0, -2.5, false},
         {SizeReferenceSelf, {}, 0, 5}, false, -3, 6},
        {"docked follows the scroll", {0, PositionReferenceClient, {}, 0, 5, true}, self12, true, 35, 12},
        {"undocked ignores it", {0, PositionReferenceClient, {}, 0, 5, false}, self12, true, 5, 12},
    };
    for (const AxisCase& c : cases) {
        parent->SetScrollOffset({c.dockedScroll ? 30.0 : 0.0, 0});
        RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor);
        layout->SetAxisRules(0, c.position, c.size);
        layout->SetAxisRules(1, {}, {SizeReferenceSelf, {}, 0, 10});
        RectT<double> out;
        ASSERT_EQ(ComputePlacement(ConstRCPtr<LLayoutDescriptor>(layout.Get()), parent, {}, {}, {}, out), S_OK);
        EXPECT_EQ(out.x, c.x) << c.what;
        EXPECT_EQ(out.width, c.width) << c.what;
    }
    parent->GetChildren().RemoveAll();
}

TEST(ComputePlacement, ATopLevelControlMeasuresAgainstWhatTheCallerPasses)
{
    using namespace HV;
    RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor);
    // Placed at the pointer plus Abs; sized to the client extent.
    layout->SetAxisRules(0, {0, PositionReferenceNamed, u"anything", 0, 4, false}, {SizeReferenceClient, {}, 0.5f, 0});
    layout->SetAxisRules(1, {0, PositionReferenceParent, {}, 1, -10, false}, {SizeReferenceSelf, {}, 0, 10});
    RectT<double> out{1, 2, 3, 4};
    ASSERT_EQ(ComputePlacement(ConstRCPtr<LLayoutDescriptor>(layout.Get()), nullptr, {-100, -50, 1920, 1040},
                               {300, 200}, {17, 23}, out),
              S_OK);
    // x: pointer 17 + 4; far point 0.5 * 300 from 0. y: 1040 - 10 from -50.
    EXPECT_EQ(out, (RectT<double>{21, 980, 129, 10}));
    RectT<double> untouched{1, 2, 3, 4};
    EXPECT_EQ(ComputePlacement(nullptr, nullptr, {}, {}, {}, untouched), E_INVALIDARG);
    EXPECT_EQ(untouched, (RectT<double>{1, 2, 3, 4}));
}

} // namespace
} // namespace velmora::test
