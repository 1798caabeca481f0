// Dragging controls with the left button: moves along the axes inside the
// parent's range with automatic scrolling near its edges, and free moves that
// look for a control accepting the drop, driven by pointer input through the
// root window on virtual time.
#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlCreator.h"
#include "ControlBase/RootWindow.h"
#include "ControlTestSupport.h"
#include "SyntheticInput.h"
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace HV {
// Points as gtest shows them in a failure.
template <class T>
static void PrintTo(const PointT<T>& point, std::ostream* out)
{
    *out << "(" << point.x << ", " << point.y << ")";
}
} // namespace HV

namespace velmora::test {
namespace {

using HV::PointT;
using HV::RCPtr;
using HV::RectT;

std::vector<std::string>& DropLog()
{
    static std::vector<std::string> log;
    return log;
}

// A container that may accept drops, answer edge bits and a content
// extent, and shows how its automatic scrolling runs.
class DropPanel : public HV::LControl
{
public:
    using HV::LControl::LControl;

    bool accepts = false;
    std::uint32_t edges = 0;
    std::optional<RectT<double>> extent;

    bool AcceptsDrop(const RCPtr<HV::LControl>&) override { return accepts; }
    std::uint32_t GetAutoScrollEdges(const RCPtr<HV::LControl>&) override { return edges; }
    RectT<double> GetContentExtent(const RCPtr<HV::LControl>& child) override
    {
        return extent ? *extent : HV::LControl::GetContentExtent(child);
    }
    void OnDragEnter(const RCPtr<HV::LControl>& dragged) override { Log("OnDragEnter", dragged); }
    void OnDragOver(const RCPtr<HV::LControl>& dragged, const PointT<double>&) override { Log("OnDragOver", dragged); }
    HRESULT OnDrop(const RCPtr<HV::LControl>& dragged) override
    {
        Log("OnDrop", dragged);
        return E_FAIL;
    }
    void OnDropEnd(const RCPtr<HV::LControl>& dragged) override { Log("OnDropEnd", dragged); }

    // The scrolling speed of an axis in pixels per second; 0 when it does
    // not scroll.
    double Velocity(int axis) const { return m_kinetic[axis].active ? m_kinetic[axis].velocity : 0; }

private:
    void Log(const char* hook, const RCPtr<HV::LControl>& dragged)
    {
        DropLog().push_back(Narrow(GetName()) + "." + hook + "(" + (dragged ? Narrow(dragged->GetName()) : "-") + ")");
    }
};

// Hit wherever the point lies inside it, hidden or not: a hit test that
// keeps finding a control already searched.
class StickyPanel : public DropPanel
{
public:
    using DropPanel::DropPanel;

    RCPtr<HV::LControl> HitTest(const PointT<LONG>& point, bool insideAncestors, PointT<LONG>& out,
                                std::int32_t& bestZ) override
    {
        const RectT<double>& placement = GetPlacementRectangle();
        if (point.x >= 0 && point.y >= 0 && point.x < placement.width && point.y < placement.height) {
            out = point;
            bestZ = GetEffectiveZOrder();
            return RCPtr<HV::LControl>(this);
        }
        return HV::LControl::HitTest(point, insideAncestors, out, bestZ);
    }
};

// Chooses its drag mode as its left drag starts, and may narrow its range.
class DragItem : public HV::LControl
{
public:
    using HV::LControl::LControl;

    std::int32_t mode = 3;
    std::uint32_t flags = 1;
    std::optional<RectT<double>> range;

    void OnConditionsChanged(const RCPtr<HV::LConditionsParam>& record) override
    {
        if ((record->GetCurrent() & 0x80) && !(record->GetPrevious() & 0x80))
            SetDragMode(mode, flags);
        HV::LControl::OnConditionsChanged(record);
    }
    void GetDragRange(RectT<double>& out) override
    {
        if (range)
            out = *range;
    }

    // The points of the moves handed to the step hook.
    std::vector<PointT<LONG>> steps;
    void OnDragStep(const HV::ConstRCPtr<HV::LPointWithModifiersParam>& event) override
    {
        steps.push_back(event->GetPoint());
        HV::LControl::OnDragStep(event);
    }
};

class DragDropTest : public WindowFixture
{
protected:
    DragDropTest() { DropLog().clear(); }

    void OpenTree(const std::string& children)
    {
        app.LoadDocuments(OneSkin(R"(<SubControl Class="Drag.Panel" Name="main" XSizeAbs="300" YSizeAbs="200">
                                       <Skin Name="M" LookList="Red"/>)" +
                                  children + "</SubControl>"));
        HV::LControlFactory& factory = *app.GetControlFactory();
        factory.RegisterControlCreateFunction(u"Drag.Panel", &HV::CreateControlOfClass<DropPanel>);
        factory.RegisterControlCreateFunction(u"Drag.Sticky", &HV::CreateControlOfClass<StickyPanel>);
        factory.RegisterControlCreateFunction(u"Drag.Item", &HV::CreateControlOfClass<DragItem>);
        ASSERT_EQ(Open("", u"main", 300, 200), 0);
        window->SetActive(true);
    }

    RCPtr<HV::LControl> Find(const char16_t* name) const
    {
        RCPtr<HV::LControl> found;
        Search(RootControl(), name, found);
        return found;
    }
    template <class T>
    T& As(const char16_t* name) const
    {
        return dynamic_cast<T&>(*Find(name));
    }
    DropPanel& Panel(const char16_t* name) const { return As<DropPanel>(name); }
    DragItem& Item(const char16_t* name) const { return As<DragItem>(name); }

    PointT<double> Position(const char16_t* name) const
    {
        const RectT<double>& placement = Find(name)->GetPlacementRectangle();
        return {placement.x, placement.y};
    }
    HV::PositionRule Rule(const char16_t* name, int axis) const
    {
        HV::PositionRule position;
        HV::PlacementRule size;
        Find(name)->GetLayoutDescriptor()->GetPlacement(axis, position, size);
        return position;
    }

    // The left button, through the root window as the OS window drives it.
    void Press(LONG x, LONG y) { Input().Press(x, y); }
    void Move(LONG x, LONG y) { Input().Move(x, y); }
    void Release(LONG x, LONG y) { Input().Release(x, y); }
    SyntheticInput& Input()
    {
        if (!m_input)
            m_input.emplace(app, *window, *root);
        return *m_input;
    }

    // A control's position and size rules, to put it back between cases.
    struct Rules
    {
        HV::PositionRule position[2];
        HV::PlacementRule size[2];
    };
    Rules RulesOf(const char16_t* name) const
    {
        Rules rules;
        for (int axis = 0; axis < 2; ++axis)
            Find(name)->GetLayoutDescriptor()->GetPlacement(axis, rules.position[axis], rules.size[axis]);
        return rules;
    }
    void PlaceBack(const char16_t* name, const Rules& rules) const
    {
        Find(name)->SetPlacement(rules.position[0], rules.size[0], rules.position[1], rules.size[1]);
    }

    // How often the window's cursor was set to the named one since the
    // calls were last cleared.
    int CursorSets(const char16_t* name) const
    {
        const std::string call = "SetCursor " + std::to_string(static_cast<int>(app.GetCursorByName(name)));
        return static_cast<int>(std::count(window->calls.begin(), window->calls.end(), call));
    }

    int IdleClients() const
    {
        const RCPtr<HV::LNotificationDistributor::LNotificationClientPool> pool =
            root->FindClientPool(HV::LNotification::GetNotificationID(u"NID_IDLE"));
        return pool ? static_cast<int>(pool->GetClients().GetCount()) : 0;
    }

private:
    std::optional<SyntheticInput> m_input;

    static void Search(const RCPtr<HV::LControl>& control, const char16_t* name, RCPtr<HV::LControl>& found)
    {
        if (!control || found)
            return;
        if (control->GetName() == HV::String(name)) {
            found = control;
            return;
        }
        for (std::uint32_t i = 0; i < control->GetChildren().GetCount(); ++i)
            Search(control->GetChildren().GetAt(i, 0), name, found);
    }
};

// A scroll container 200 by 100 at the window's corner holding a 20 by 20
// item at (50, 40), pressed at its (10, 10): the press point is (60, 50).
constexpr const char* kScrollTree = R"(
    <SubControl Class="Drag.Panel" Name="scroller" XSizeAbs="200" YSizeAbs="100"><Skin Name="S" LookList="Green"/>
      <SubControl Class="Drag.Item" Name="item" XPositionAbs="50" YPositionAbs="40" XSizeAbs="20" YSizeAbs="20">
        <Skin Name="I" LookList="Blue"/></SubControl>
    </SubControl>)";

TEST_F(DragDropTest, AlongTheAxesInsideTheRangeScrollingNearTheEdges)
{
    OpenTree(kScrollTree);
    struct Case
    {
        std::uint32_t flags;
        std::optional<RectT<double>> range;
        PointT<LONG> to;
        PointT<double> item;
        PointT<double> velocity;
    };
    const RectT<double> narrow{20, 0, 150, 100};  // deltas -40 .. 110
    const Case cases[] = {
        {1, {}, {100, 50}, {90, 40}, {0, 0}},
        // The zone is the last 30 pixels: 15 px/s at its inner border, 15
        // more per pixel of depth.
        {1, {}, {170, 50}, {160, 40}, {15, 0}},
        {1, {}, {175, 50}, {165, 40}, {90, 0}},
        {1, {}, {30, 50}, {20, 40}, {-15, 0}},
        {1, {}, {20, 50}, {10, 40}, {-165, 0}},
        // Only the axes of the flags move and scroll.
        {1, {}, {100, 95}, {90, 40}, {0, 0}},
        {2, {}, {60, 90}, {50, 80}, {0, 315}},
        // Held at the end of its range the item stops there and does not
        // scroll; at the very end, not beyond, it still does.
        {1, {}, {205, 50}, {190, 40}, {0, 0}},
        {1, narrow, {185, 50}, {160, 40}, {0, 0}},
        {1, narrow, {10, 50}, {10, 40}, {0, 0}},
        {1, narrow, {170, 50}, {160, 40}, {15, 0}},
    };
    DragItem& item = Item(u"item");
    DropPanel& scroller = Panel(u"scroller");
    const Rules home = RulesOf(u"item");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " to (" << c.to.x << ", " << c.to.y << ")"
                                        << (c.range ? " narrow" : ""));
        item.flags = c.flags;
        item.range = c.range;
        Press(60, 50);
        Move(c.to.x, c.to.y);
        EXPECT_EQ(Position(u"item"), c.item);
        EXPECT_EQ(scroller.Velocity(0), c.velocity.x);
        EXPECT_EQ(scroller.Velocity(1), c.velocity.y);
        Release(c.to.x, c.to.y);
        EXPECT_EQ(scroller.Velocity(0), 0);
        EXPECT_EQ(scroller.Velocity(1), 0);
        PlaceBack(u"item", home);
    }
}

TEST_F(DragDropTest, EveryDragMoveEndsInTheStepHookAndOnlyModesOneAndThreeMove)
{
    OpenTree(kScrollTree);
    DragItem& item = Item(u"item");
    const Rules home = RulesOf(u"item");
    struct Case
    {
        std::int32_t mode;
        PointT<double> item;
        double velocity;
    };
    for (const Case& c : {Case{2, {50, 40}, 0}, Case{3, {165, 40}, 90}}) {
        SCOPED_TRACE(c.mode);
        item.mode = c.mode;
        item.steps.clear();
        Press(60, 50);
        Move(175, 50);
        EXPECT_EQ(Position(u"item"), c.item);
        EXPECT_EQ(Panel(u"scroller").Velocity(0), c.velocity);
        // The event in the item's own coordinates, as the move brought it.
        EXPECT_EQ(item.steps, (std::vector<PointT<LONG>>{{125, 10}}));
        Release(175, 50);
        PlaceBack(u"item", home);
    }

    // A step taken: later moves count from where the press point moved.
    item.mode = 3;
    Press(60, 50);
    Move(100, 50);
    item.AccumulateDragStep();
    EXPECT_EQ(item.GetPressPoint(), (PointT<double>{100, 50}));
    Move(110, 50);
    EXPECT_EQ(Position(u"item"), (PointT<double>{100, 40}));
    Release(110, 50);
}

TEST_F(DragDropTest, ScrollingContainerCarriesTheDraggedItemToTheEndOfItsRange)
{
    OpenTree(kScrollTree);
    DropPanel& scroller = Panel(u"scroller");
    scroller.extent = RectT<double>{0, 0, 400, 0};
    const int idleClients = IdleClients();

    // One move past the threshold puts the pointer 5 pixels into the right
    // edge zone (170 .. 200): (5 + 1) * 15 = 90 px/s.
    Press(60, 50);
    Move(175, 50);
    EXPECT_EQ(Position(u"item"), (PointT<double>{165, 40}));
    EXPECT_EQ(scroller.Velocity(0), 90);
    EXPECT_EQ(IdleClients(), idleClients + 1);

    // Each 0.2 s pass moves round(90 * 0.2) = 18 pixels; the item stays
    // under the still pointer, 165 pixels into the visible part.
    for (int pass = 1; pass <= 25; ++pass) {
        Idle(1, 0.2);
        const double offset = std::min(18.0 * pass, 400.0);
        ASSERT_EQ(scroller.GetClientOffset(), (PointT<double>{offset, 0})) << "pass " << pass;
        ASSERT_EQ(Position(u"item"), (PointT<double>{165 + offset, 40})) << "pass " << pass;
    }

    Release(175, 50);
    EXPECT_EQ(scroller.Velocity(0), 0);
    EXPECT_EQ(IdleClients(), idleClients);
    Idle(3, 0.2);
    EXPECT_EQ(scroller.GetClientOffset(), (PointT<double>{400, 0}));
}

TEST_F(DragDropTest, AutomaticScrollingDropsTheFractionOfAPixelEachPass)
{
    OpenTree(kScrollTree);
    DropPanel& scroller = Panel(u"scroller");
    Press(60, 50);
    Move(170, 50);  // 15 px/s
    ASSERT_EQ(scroller.Velocity(0), 15);
    // 15 * 0.033 = 0.495 rounds to nothing, and the next pass starts over.
    Idle(10, 0.033);
    EXPECT_EQ(scroller.GetClientOffset(), (PointT<double>{0, 0}));
    Idle(2, 0.06);  // 0.9 a pass makes a whole pixel
    EXPECT_EQ(scroller.GetClientOffset(), (PointT<double>{2, 0}));
    Release(170, 50);
}

// A source panel 100 by 100 holding a 20 by 20 item placed as `position`
// says.
std::string SourceHolding(const std::string& position)
{
    return R"(
    <SubControl Class="Drag.Panel" Name="source" XSizeAbs="100" YSizeAbs="100"><Skin Name="S" LookList="Green"/>
      <SubControl Class="Drag.Item" Name="item" )" +
           position + R"( XSizeAbs="20" YSizeAbs="20"><Skin Name="I" LookList="Blue"/></SubControl>
    </SubControl>)";
}
const std::string kSource = SourceHolding(R"(XPositionAbs="10" YPositionAbs="10")");

// The source, a bin that may accept drops holding a slot that does not, and
// room beneath them that accepts nothing.
const std::string kDropTree = kSource + R"(
    <SubControl Class="Drag.Panel" Name="bin" XPositionAbs="150" XSizeAbs="150" YSizeAbs="150"><Skin Name="B" LookList="Red"/>
      <SubControl Class="Drag.Panel" Name="slot" XPositionAbs="10" YPositionAbs="10" XSizeAbs="100" YSizeAbs="100">
        <Skin Name="T" LookList="Green"/></SubControl>
    </SubControl>)";

TEST_F(DragDropTest, AnAncestorThatAcceptsTakesTheDrop)
{
    OpenTree(kDropTree);
    Panel(u"bin").accepts = true;
    Item(u"item").mode = 1;
    Item(u"item").flags = 3;

    Press(15, 15);
    window->calls.clear();
    Move(170, 30);
    Move(175, 35);
    EXPECT_EQ(DropLog(), (std::vector<std::string>{"bin.OnDragEnter(item)", "bin.OnDragOver(item)",
                                                   "bin.OnDragOver(item)"}));
    EXPECT_EQ(CursorSets(u"UI_CURSOR_DROP_MOVE"), 1);
    EXPECT_EQ(CursorSets(u"UI_CURSOR_NO_DROP"), 0);
    // Unclipped while it moves, it is drawn and hit over the bin.
    EXPECT_FALSE(Find(u"item")->GetLayoutDescriptor()->GetClipToParent());
    EXPECT_EQ(Position(u"item"), (PointT<double>{170, 30}));

    DropLog().clear();
    Release(175, 35);
    // The bin's refusal leaves the item where it was dropped.
    EXPECT_EQ(DropLog(), (std::vector<std::string>{"bin.OnDrop(item)", "bin.OnDropEnd(item)"}));
    EXPECT_EQ(window->GetCurrentCursor(), app.GetCursorByName(u"UI_CURSOR_ARROW"));
    EXPECT_TRUE(Find(u"item")->GetLayoutDescriptor()->GetClipToParent());
    EXPECT_EQ(Position(u"item"), (PointT<double>{170, 30}));
}

TEST_F(DragDropTest, WithoutAnAcceptingControlTheItemFollowsFreelyAndNothingIsDropped)
{
    OpenTree(kDropTree);
    Item(u"item").mode = 1;
    Item(u"item").flags = 3;
    Press(15, 15);
    window->calls.clear();
    // Past the source's edges and into the bin's right and bottom edge
    // zones: no limits, and nothing scrolls without a target.
    const PointT<LONG> moves[] = {{60, 60}, {140, 120}, {295, 145}, {280, 190}};
    for (const PointT<LONG>& to : moves)
        Move(to.x, to.y);
    EXPECT_EQ(CursorSets(u"UI_CURSOR_NO_DROP"), 4);
    EXPECT_EQ(CursorSets(u"UI_CURSOR_DROP_MOVE"), 0);
    EXPECT_EQ(Position(u"item"), (PointT<double>{275, 185}));
    for (const char16_t* name : {u"main", u"source", u"bin"}) {
        EXPECT_EQ(Panel(name).Velocity(0), 0);
        EXPECT_EQ(Panel(name).Velocity(1), 0);
    }
    Release(280, 190);
    EXPECT_TRUE(DropLog().empty());
    EXPECT_EQ(window->GetCurrentCursor(), app.GetCursorByName(u"UI_CURSOR_ARROW"));
}

TEST_F(DragDropTest, LeavingATargetEndsItsPartAndItsScrolling)
{
    OpenTree(kDropTree);
    DropPanel& bin = Panel(u"bin");
    bin.accepts = true;
    bin.edges = 0x4;
    Item(u"item").mode = 1;
    Item(u"item").flags = 3;
    Press(15, 15);
    Move(290, 60);
    EXPECT_EQ(bin.Velocity(0), 315);
    Move(60, 60);
    EXPECT_EQ(bin.Velocity(0), 0);
    EXPECT_EQ(DropLog(), (std::vector<std::string>{"bin.OnDragEnter(item)", "bin.OnDragOver(item)",
                                                   "bin.OnDropEnd(item)"}));
    DropLog().clear();
    Release(60, 60);
    EXPECT_TRUE(DropLog().empty());
}

TEST_F(DragDropTest, TargetScrollsNearTheEdgesItAnswers)
{
    OpenTree(kDropTree);
    DropPanel& bin = Panel(u"bin");
    bin.accepts = true;
    DragItem& item = Item(u"item");
    item.mode = 1;
    item.flags = 3;
    const Rules home = RulesOf(u"item");
    struct Case
    {
        std::uint32_t edges;
        PointT<LONG> to;  // the bin's client area is (150, 0) to (300, 150)
        PointT<double> velocity;
    };
    const Case cases[] = {
        {0x4 | 0x20, {290, 60}, {315, 0}},
        {0x4 | 0x20, {160, 140}, {0, 315}},  // near the left edge, which it does not answer
        {0x8 | 0x10, {160, 5}, {-315, -390}},
        {0x8 | 0x10, {290, 140}, {0, 0}},
        {0, {160, 5}, {0, 0}},
        // Over the slot the pointer counts in the bin's coordinates: 25
        // pixels from its left edge, not the slot's 15.
        {0x8, {175, 60}, {-90, 0}},
        {0x3C, {225, 75}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "edges " << c.edges << " to (" << c.to.x << ", " << c.to.y << ")");
        bin.edges = c.edges;
        Press(15, 15);
        Move(c.to.x, c.to.y);
        EXPECT_EQ(bin.Velocity(0), c.velocity.x);
        EXPECT_EQ(bin.Velocity(1), c.velocity.y);
        Release(c.to.x, c.to.y);
        EXPECT_EQ(bin.Velocity(0), 0);
        EXPECT_EQ(bin.Velocity(1), 0);
        // The item, dropped in the bin's part of the window, goes home.
        PlaceBack(u"item", home);
    }

    // One pass of a target scrolling right: round(315 * 0.2) = 63.
    bin.edges = 0x4;
    Press(15, 15);
    Move(290, 60);
    Idle(1, 0.2);
    EXPECT_EQ(bin.GetClientOffset(), (PointT<double>{63, 0}));
    Release(290, 60);
}

// Above the bin floats a list holding a floating row.
const std::string kFloatingTree = kSource + R"(
    <SubControl Class="Drag.Panel" Name="bin" XPositionAbs="150" XSizeAbs="150" YSizeAbs="150"><Skin Name="B" LookList="Red"/></SubControl>
    <SubControl Class="Drag.Panel" Name="list" XPositionAbs="100" YPositionAbs="20" XSizeAbs="120" YSizeAbs="80"
                ClipToParent="False" Z_Order="5"><Skin Name="L" LookList="Green"/>
      <SubControl Class="Drag.Panel" Name="row" XPositionAbs="60" XSizeAbs="60" YSizeAbs="20"
                  ClipToParent="False" Z_Order="6"><Skin Name="R" LookList="Blue"/></SubControl>
    </SubControl>
    <SubControl Class="Drag.Sticky" Name="sticky" XPositionAbs="150" YPositionAbs="160" XSizeAbs="100" YSizeAbs="30"
                ClipToParent="False" Z_Order="5"><Skin Name="K" LookList="Blue"/></SubControl>)";

TEST_F(DragDropTest, BeneathAFloatingControlTheSearchGoesOn)
{
    OpenTree(kFloatingTree);
    Panel(u"bin").accepts = true;
    const RCPtr<HV::LControl> item = Find(u"item");
    struct Case
    {
        const char16_t* from;
        PointT<double> pointer;
        const char16_t* target;  // null for none
    };
    const Case cases[] = {
        // The row, then the list around it, then what lies beneath: the bin.
        {u"row", {200, 25}, u"bin"},
        {u"list", {170, 50}, u"bin"},
        // Beneath the list's left part is the main control, which does not
        // accept.
        {u"list", {120, 50}, nullptr},
        // Found again however hidden, the sticky control ends the search.
        {u"sticky", {200, 170}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.from));
        const RCPtr<HV::LControl> target = Find(c.from)->FindDropTarget(item, c.pointer);
        EXPECT_EQ(target, c.target ? Find(c.target) : RCPtr<HV::LControl>());
    }

    // Dragged over the list, the item is dropped on the bin beneath.
    Item(u"item").mode = 1;
    Item(u"item").flags = 3;
    Press(15, 15);
    Move(205, 30);
    Move(200, 175);
    Release(200, 175);
    EXPECT_EQ(DropLog(), (std::vector<std::string>{"bin.OnDragEnter(item)", "bin.OnDragOver(item)",
                                                   "bin.OnDropEnd(item)"}));
}

TEST_F(DragDropTest, DockedAxesStayDockedAndTheOthersMoveWithTheDrop)
{
    OpenTree(SourceHolding(R"(XIsDocked="True" XPositionAbs="10" YPositionAbs="30")"));
    Find(u"source")->SetScrollOffset({0, 10});
    Item(u"item").mode = 1;
    Item(u"item").flags = 3;
    Press(15, 25);
    Move(30, 35);
    // While it moves both axes count from the visible part.
    EXPECT_TRUE(Rule(u"item", 1).docked);
    EXPECT_EQ(Rule(u"item", 1).abs, 30);
    Release(30, 35);
    const HV::PositionRule x = Rule(u"item", 0), y = Rule(u"item", 1);
    EXPECT_TRUE(x.docked);
    EXPECT_EQ(x.abs, 25);
    EXPECT_FALSE(y.docked);
    EXPECT_EQ(y.abs, 40);
    EXPECT_EQ(Position(u"item"), (PointT<double>{25, 40}));
}

TEST_F(DragDropTest, AFreeMoveKeepsTheRelativePartOfThePositionRule)
{
    OpenTree(SourceHolding(R"(XPositionRel="0.5" XPositionAbs="-10" YPositionAbs="10")"));
    ASSERT_EQ(Position(u"item"), (PointT<double>{40, 10}));
    Item(u"item").mode = 1;
    Item(u"item").flags = 3;
    Press(45, 15);
    Move(46, 15);
    Move(47, 15);
    Release(47, 15);
    // The absolute part took the item's position, and half the source's
    // width comes on top of it: the item lies 50 pixels right of where the
    // pointer took it.
    const HV::PositionRule x = Rule(u"item", 0);
    EXPECT_EQ(x.rel, 0.5f);
    EXPECT_EQ(x.abs, 42);
    EXPECT_FALSE(x.docked);
    EXPECT_EQ(Position(u"item"), (PointT<double>{92, 10}));
}

TEST_F(DragDropTest, ATopLevelControlIsNeverDragged)
{
    OpenTree("");
    const RCPtr<HV::LControl> main = RootControl();
    main->SetDragMode(3, 3);
    main->BeginDrag();
    main->OnDragMove(HV::LPointWithModifiersParam::Create({290, 190}, 0, 0));
    main->EndDrag();
    EXPECT_EQ(main->GetPlacementRectangle(), (RectT<double>{0, 0, 300, 200}));
    EXPECT_EQ(Panel(u"main").Velocity(0), 0);
    // A move without an event does nothing either.
    Find(u"main")->OnDragMove(nullptr);
}

} // namespace
} // namespace velmora::test
