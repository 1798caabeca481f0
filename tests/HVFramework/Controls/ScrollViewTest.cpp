// The scroll view: which bars the content needs, the bars and the offset
// following each other, the client extent and its notification, rows, and
// the wheel.
#include "ScrollDocuments.h"

#include "ControlBase/RootWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velmora::test {
namespace {

using HV::LScrollbar;
using HV::LScrollView;

// "view": 100 x 80 at (10, 10) with 10-pixel bars, so 90 x 70 are left for
// the content when both show.
std::string ViewSkin(std::string_view children = {}, std::string_view parameters = {})
{
    // The view is a CountingPanel so tests can count the calls to SetScrollOffset. The bars are
    // docked, so they stay out of the automatic client extent. Any parameters sit after the skin,
    // inside the view's SubControl.
    return "<SubControl Class=\"Test.CountingPanel\" Name=\"view\" XPositionAbs=\"10\" YPositionAbs=\"10\" "
           "XSizeAbs=\"100\" YSizeAbs=\"80\"><Skin Name=\"C\" LookList=\"White\">" +
           ScrollViewBars() + std::string(children) + "</Skin>" + std::string(parameters) + "</SubControl>";
}

class ScrollViewTest : public ScrollFixture
{
protected:
    // The bars are taken from the view's own getters, not looked up by path, so the tests drive
    // the same bar objects the view is wired to.
    void Open(std::string_view children = {}, std::string_view parameters = {})
    {
        OpenControls(ViewSkin(children, parameters));
        view = Find<CountingPanel>(u"view");
        ASSERT_NE(view, nullptr);
        vBar = view->GetVerticalBar().Get();
        hBar = view->GetHorizontalBar().Get();
        ASSERT_NE(vBar, nullptr);
        ASSERT_NE(hBar, nullptr);
    }

    // The content rectangle is what is left of the 100 x 80 view once the bars that show are taken
    // off.
    HV::RectT<double> Content()
    {
        HV::RectT<double> content;
        view->GetContentRect(content);
        return content;
    }

    CountingPanel* view = nullptr;
    LScrollbar* vBar = nullptr;
    LScrollbar* hBar = nullptr;
};

TEST_F(ScrollViewTest, ShowsTheBarsTheExtentNeeds)
{
    Open();
    // Each case is traced through both bars in turn. For 95 x 81, the height 81 needs the vertical
    // bar, which leaves 90 wide, and then 95 needs the horizontal bar too. For 101 x 75, the
    // horizontal bar leaves 70 high, so 75 then needs the vertical bar.
    struct Case
    {
        double width;
        double height;
        bool vertical;
        bool horizontal;
    };
    // 90 wide fits beside the vertical bar; 95 fits only without it. A
    // horizontal bar takes 10 of the 80 in height.
    const Case cases[] = {
        {90, 60, false, false}, {90, 81, true, false}, {95, 60, false, false},
        {95, 81, true, true},   {101, 60, false, true}, {101, 75, true, true},
        {50, 40, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        view->SetClientExtent(c.width, c.height);
        EXPECT_EQ(LScrollView::IsPartUsable(vBar), c.vertical);
        EXPECT_EQ(LScrollView::IsPartUsable(hBar), c.horizontal);
        const HV::RectT<double> content = Content();
        EXPECT_EQ(content.width, c.vertical ? 90 : 100);
        EXPECT_EQ(content.height, c.horizontal ? 70 : 80);
    }
}

TEST_F(ScrollViewTest, TheAutomaticExtentFollowsTheUndockedChildren)
{
    Open("<SubControl Class=\"Test.Control\" Name=\"content\" XPositionAbs=\"5\" YPositionAbs=\"5\" "
         "XSizeAbs=\"150\" YSizeAbs=\"200\"><Skin Name=\"C\" LookList=\"Green\"/></SubControl>",
         "<CreateParamList><CreateParam ID=\"AUTO_CLIENT_EXTENT_X\"> True </CreateParam>"
         "<CreateParam ID=\"AUTO_CLIENT_EXTENT_Y\">true</CreateParam></CreateParamList>");
    // Both AUTO_CLIENT_EXTENT parameters are accepted, the one with surrounding spaces and an
    // upper-case "True" as well as the lower-case one.
    EXPECT_EQ(view->GetAutoClientExtentMode(), 3);
    // The docked bars do not count.
    EXPECT_EQ(view->GetClientExtent(), (HV::PointT<double>{155, 205}));
    EXPECT_TRUE(LScrollView::IsPartUsable(vBar));
    EXPECT_TRUE(LScrollView::IsPartUsable(hBar));

    const auto recorder = NotificationRecorder::Create();
    recorder->Listen(HV::RCPtr<HV::LControl>(view), {u"NID_CLIENT_EXTENT_CHANGE"});
    HV::LControl* content = Find(u"view/content");
    HV::PositionRule position;
    HV::PlacementRule size;
    // Axis 1 is Y. Only the size's absolute part changes, and the position rule is passed back as
    // it was.
    content->GetLayoutDescriptor()->GetPlacement(1, position, size);
    size.abs = 40;
    content->SetAxisPlacement(1, position, size);
    // 5 + 40 = 45 fits in the 70 left beside the horizontal bar, which 155 still needs, so the
    // vertical bar goes.
    EXPECT_EQ(view->GetClientExtent(), (HV::PointT<double>{155, 45}));
    EXPECT_EQ(recorder->Records().size(), 1u);
    EXPECT_FALSE(LScrollView::IsPartUsable(vBar));
    EXPECT_TRUE(LScrollView::IsPartUsable(hBar));
}

TEST_F(ScrollViewTest, AnOffsetSetDirectlyMovesBothBarsWithoutComingBack)
{
    Open();
    // The ranges are the extent less the content area with both bars shown: 200 - 90 and 400 - 70.
    view->SetClientExtent(200, 400);  // ranges 0..110 and 0..330
    const auto recorder = NotificationRecorder::Create();
    recorder->Listen(HV::RCPtr<HV::LControl>(vBar), {u"NID_VALUE_CHANGE"});
    recorder->Listen(HV::RCPtr<HV::LControl>(hBar), {u"NID_VALUE_CHANGE"});
    // The counter is reset because setting the extent may already have set offsets.
    view->offsetsSet = 0;

    view->SetScrollOffset({55, 165});
    // One call moves both bars, and their value changes do not call SetScrollOffset again.
    EXPECT_EQ(view->offsetsSet, 1);
    EXPECT_EQ(view->GetClientOffset(), (HV::PointT<double>{55, 165}));
    EXPECT_DOUBLE_EQ(hBar->GetValue(), 0.5);
    EXPECT_DOUBLE_EQ(vBar->GetValue(), 0.5);
    // Other clients of the bars still hear the values.
    EXPECT_EQ(recorder->Take(), (std::vector<RecordedNotification>{{"hBar", "NID_VALUE_CHANGE", "0.5 55"},
                                                                   {"vBar", "NID_VALUE_CHANGE", "0.5 165"}}));

    // The other way: a bar moves the content, rounding half away from 0.
    vBar->SetValue(0.25);
    // The bar's change reaches the view through exactly one SetScrollOffset. For example, 0.25 ×
    // 330 = 82.5, which rounds to 83.
    EXPECT_EQ(view->offsetsSet, 2);
    EXPECT_EQ(view->GetClientOffset(), (HV::PointT<double>{55, 83}));
}

TEST_F(ScrollViewTest, AnExtentWithinTheToleranceIsNoChange)
{
    Open();
    const auto recorder = NotificationRecorder::Create();
    recorder->Listen(HV::RCPtr<HV::LControl>(view), {u"NID_CLIENT_EXTENT_CHANGE"});
    struct Case
    {
        double width;
        double height;
        int answer;
    };
    // An answer of 0 means the extent changed and 1 means it did not. The first case changes from
    // the starting extent. A difference of 1e-15 counts as no change, and 3e-15 counts as a
    // change. Repeating the last value then gives no change.
    const Case cases[] = {{1, 1, 0}, {1 + 1e-15, 1, 1}, {1, 1 - 1e-15, 1}, {1, 1 + 3e-15, 0}, {1, 1 + 3e-15, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(view->SetClientExtent(c.width, c.height), c.answer);
        // The notification is sent exactly when the answer is 0.
        EXPECT_EQ(recorder->Take().size(), c.answer == 0 ? 1u : 0u);
    }
}

TEST_F(ScrollViewTest, RowsScrollWholeRowsAndPixelsRound)
{
    Open();
    // A width of 90 fits beside the vertical bar, so no horizontal bar shows and the range is 1000
    // - 80 = 920 pixels.
    view->SetClientExtent(90, 1000);  // the vertical bar only: 80 high
    ASSERT_FALSE(LScrollView::IsPartUsable(hBar));
    EXPECT_EQ(vBar->GetRangeMaximum(), 920);
    // In pixel mode, 2.7 pixels rounds to 3.
    vBar->SetValue(2.7 / 920);
    EXPECT_EQ(view->GetClientOffset().y, 3);

    // The offset is cleared before rows are switched on, so the new ranges start from the top.
    view->SetScrollOffset({0, 0});
    view->m_rowMode = 1;
    view->m_rowHeight = 10;
    // Writing the row fields directly does not refresh the bar, so the ranges are recomputed by
    // hand.
    view->UpdateScrollBarRanges();
    // 100 rows of which 8 show: 92 positions.
    EXPECT_EQ(vBar->GetRangeMaximum(), 92);
    EXPECT_DOUBLE_EQ(vBar->m_lineStep, 1.0 / 92);
    EXPECT_DOUBLE_EQ(vBar->m_pageStep, 8.0 / 92);
    EXPECT_DOUBLE_EQ(vBar->m_visibleFraction, 0.08);
    // Here 2.7 rows lands on row 2, giving 20 pixels: rows are whole, not rounded up as pixels
    // are. A value of 1 gives the last row, 92 × 10 = 920.
    vBar->SetValue(2.7 / 92);
    EXPECT_EQ(view->GetClientOffset().y, 20);
    vBar->SetValue(1);
    EXPECT_EQ(view->GetClientOffset().y, 920);
}

TEST_F(ScrollViewTest, ContentSmallerThanTheViewScrollsNowhere)
{
    Open();
    view->SetClientExtent(200, 400);
    view->SetScrollOffset({50, 100});
    // The content is now 50 x 40 with no bars, so each range's maximum is extent less view, which
    // is negative. The earlier offset cannot stay and falls back to 0.
    view->SetClientExtent(50, 40);
    for (LScrollbar* bar : {hBar, vBar}) {
        EXPECT_EQ(bar->GetRangeMinimum(), 0);
        EXPECT_LT(bar->GetRangeMaximum(), 0);
        EXPECT_EQ(bar->m_visibleFraction, 1);
        EXPECT_EQ(bar->m_pageStep, 1);
    }
    EXPECT_EQ(view->GetClientOffset(), (HV::PointT<double>{0, 0}));
}

TEST_F(ScrollViewTest, TheWheelStepsTheBarItsCodeAndModifiersChoose)
{
    Open();
    view->SetClientExtent(200, 400);
    constexpr int kShift = HV::LRootWindow::kModifierShift;
    constexpr int kAlt = HV::LRootWindow::kModifierAlt;
    struct Case
    {
        int code;
        int modifiers;
        bool horizontalBar;
        bool page;
        int direction;
    };
    // Codes 0 and 1 step the vertical bar up and down, and 2 and 3 step the horizontal one. Shift
    // turns a line into a page, and Alt sends codes 0 and 1 to the horizontal bar.
    const Case cases[] = {
        {0, 0, false, false, +1},   {1, 0, false, false, -1},     {0, kShift, false, true, +1},
        {0, kAlt, true, false, +1}, {1, kAlt | kShift, true, true, -1}, {2, 0, true, false, +1},
        {3, 0, true, false, -1},    {2, kShift, true, true, +1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " modifiers " << c.modifiers);
        // Each case starts both bars at the middle, 55 of 110 and 165 of 330.
        view->SetScrollOffset({55, 165});  // both bars at 0.5
        const int axis = c.horizontalBar ? 0 : 1;
        LScrollbar* moved = c.horizontalBar ? hBar : vBar;
        const double range = axis == 0 ? 110 : 330;
        const double step = c.page ? moved->m_pageStep : moved->m_lineStep;
        // (40, 40) lies inside the view, which covers 10..110 by 10..90 in window coordinates.
        input->Wheel(40, 40, c.code, c.modifiers);
        // The bar's value goes to the offset, in whole pixels.
        const double expected = std::round(std::clamp(0.5 + c.direction * step, 0.0, 1.0) * range);
        EXPECT_EQ(view->GetClientOffset().GetAxis(axis), expected);
        EXPECT_EQ(view->GetClientOffset().GetAxis(1 - axis), axis == 0 ? 165 : 55);
    }

    // One usable bar takes every wheel; none takes nothing.
    view->SetClientExtent(90, 400);
    view->SetScrollOffset({0, 160});
    input->Wheel(40, 40, 2, kAlt);
    EXPECT_EQ(view->GetClientOffset().y, std::round(160 + vBar->m_lineStep * 320));
    view->SetClientExtent(50, 50);
    // With no bar shown, both handlers answer 1, the same answer the bare panel gives below when
    // the wheel is left to others.
    const auto wheel = HV::LMouseWheelParam::Create({40, 40}, 0, 0);
    EXPECT_EQ(view->OnMouseWheelVertical(wheel), 1);
    EXPECT_EQ(view->OnMouseWheelHorizontal(wheel), 1);
}

TEST_F(ScrollViewTest, AWheelLineScrollsATenthOfWhatShowsAndAPageAllOfIt)
{
    Open();
    // The range is 600 - 100 = 500. A line moves 10 pixels, a tenth of the 100 that show, and
    // Shift adds a full 100 more.
    view->SetClientExtent(600, 50);  // the horizontal bar only: 100 of 600 pixels show
    ASSERT_FALSE(LScrollView::IsPartUsable(vBar));
    ASSERT_EQ(Content().width, 100);
    input->Wheel(40, 40, 2);
    EXPECT_EQ(view->GetClientOffset().x, 10);
    input->Wheel(40, 40, 2, HV::LRootWindow::kModifierShift);
    EXPECT_EQ(view->GetClientOffset().x, 110);
}

TEST_F(ScrollViewTest, ADescriptorAppliedAgainKeepsTheBarsWorking)
{
    Open();
    // Both bars hidden when the descriptor comes again.
    view->SetClientExtent(50, 50);
    // The descriptor is applied while both bars are hidden, the state in which they would most
    // easily be lost.
    EXPECT_EQ(view->ApplyDescriptor(view->GetControlDescriptor()), 0);
    view->SetClientExtent(200, 400);
    // The bars come back at their skin thickness of 10, so the new layout kept them.
    EXPECT_EQ(vBar->GetPlacementRectangle().width, 10);
    EXPECT_EQ(hBar->GetPlacementRectangle().height, 10);
    // One registration per bar: one offset per value.
    view->offsetsSet = 0;
    vBar->SetValue(0.5);
    // A single offset per bar value shows the view did not register itself with the bar a second
    // time. The offset is 0.5 × 330 = 165.
    EXPECT_EQ(view->offsetsSet, 1);
    EXPECT_EQ(view->GetClientOffset().y, 165);
}

TEST_F(ScrollViewTest, ACornerSizesTheBarsThroughItsOwnSize)
{
    // The bars take their thickness from the corner's size, which the view
    // sets to 14 x 12 or to nothing.
    const std::string corner =
        "<SubControl Class=\"Test.Control\" Name=\"corner\" XIsDocked=\"True\" YIsDocked=\"True\" "
        "XPositionToControl=\"Parent\" XPositionRel=\"1\" XPlacementAnchor=\"1\" YPositionToControl=\"Parent\" "
        "YPositionRel=\"1\" YPlacementAnchor=\"1\" XSizeAbs=\"14\" YSizeAbs=\"12\">"
        "<Skin Name=\"C\" LookList=\"Red\"/></SubControl>";
    // Each bar runs from the corner's near edge to the view's far edge.
    const std::string bars =
        ScrollBar("vBar", true,
                  "XIsDocked=\"True\" YIsDocked=\"True\" XPositionToControl=\"corner\" XSizeToControl=\"Parent\" "
                  "XSizeRel=\"1\" XSizeAbs=\"0\" YPositionToControl=\"Parent\" YSizeToControl=\"Parent\" "
                  "YSizeRel=\"1\" YSizeAbs=\"0\"") +
        ScrollBar("hBar", false,
                  "XIsDocked=\"True\" YIsDocked=\"True\" YPositionToControl=\"corner\" YSizeToControl=\"Parent\" "
                  "YSizeRel=\"1\" YSizeAbs=\"0\" XPositionToControl=\"Parent\" XSizeToControl=\"Parent\" "
                  "XSizeRel=\"1\" XSizeAbs=\"0\"");
    OpenControls("<SubControl Class=\"Framework.Panel\" Name=\"view\" XSizeAbs=\"100\" YSizeAbs=\"80\">"
                 "<Skin Name=\"C\" LookList=\"White\">" + corner + bars + "</Skin></SubControl>");
    auto* view = Find<HV::LPanel>(u"view");
    ASSERT_NE(view, nullptr);
    // The view found the child named "corner" and uses it for the bar thickness.
    ASSERT_NE(view->GetCorner(), nullptr);
    // Nothing to scroll at first: the corner has no size and no bar shows.
    EXPECT_EQ(view->GetScrollBarSizes(), (HV::PointT<double>{0, 0}));

    view->SetClientExtent(500, 500);
    EXPECT_EQ(view->GetScrollBarSizes(), (HV::PointT<double>{14, 12}));
    EXPECT_EQ(view->GetVerticalBar()->GetPlacementRectangle().width, 14);
    EXPECT_EQ(view->GetHorizontalBar()->GetPlacementRectangle().height, 12);
    HV::RectT<double> content;
    view->GetContentRect(content);
    // The content is the view less the corner's size: 100 - 14 and 80 - 12.
    EXPECT_EQ(content.width, 86);
    EXPECT_EQ(content.height, 68);

    // A width of 50 fits in 86, so only the vertical bar remains. The corner's height, and with it
    // the horizontal thickness, drops to 0.
    view->SetClientExtent(50, 500);
    EXPECT_EQ(view->GetScrollBarSizes(), (HV::PointT<double>{14, 0}));
    EXPECT_FALSE(LScrollView::IsPartUsable(view->GetHorizontalBar().Get()));
}

// A skin that names a part with another class leaves the view without that
// part; every operation still works on what is there.
TEST_F(ScrollViewTest, PartsOfAnotherClassCountAsMissing)
{
    OpenControls("<SubControl Class=\"Framework.Panel\" Name=\"view\" XSizeAbs=\"100\" YSizeAbs=\"80\">"
                 "<Skin Name=\"C\" LookList=\"White\">" +
                 ScrollBar("vBar", true,
                           "XIsDocked=\"True\" YIsDocked=\"True\" XPositionToControl=\"Parent\" XPositionRel=\"1\" "
                           "XPlacementAnchor=\"1\" XSizeAbs=\"10\" YSizeToControl=\"Parent\" YSizeRel=\"1\" "
                           "YSizeAbs=\"0\"") +
                 "<SubControl Class=\"Test.Control\" Name=\"hBar\" XSizeAbs=\"100\" YSizeAbs=\"10\">"
                 "<Skin Name=\"C\" LookList=\"Red\"/></SubControl></Skin></SubControl>"
                 "<SubControl Class=\"Framework.Panel\" Name=\"bare\" YPositionAbs=\"100\" XSizeAbs=\"100\" "
                 "YSizeAbs=\"80\"><Skin Name=\"C\" LookList=\"White\"/></SubControl>");
    auto* view = Find<HV::LPanel>(u"view");
    ASSERT_NE(view, nullptr);
    // The "hBar" child is a plain control, not a scroll bar, so the view treats its horizontal bar
    // as absent.
    EXPECT_EQ(view->GetHorizontalBar(), nullptr);
    view->SetClientExtent(500, 500);
    EXPECT_TRUE(LScrollView::IsPartUsable(view->GetVerticalBar().Get()));
    view->SetScrollOffset({30, 40});
    // The horizontal offset is kept even with no horizontal bar to show it.
    EXPECT_EQ(view->GetClientOffset(), (HV::PointT<double>{30, 40}));
    // The horizontal wheel falls to the bar there is.
    input->Wheel(20, 20, 2);
    EXPECT_GT(view->GetClientOffset().y, 40);

    // With no bar at all the wheel is left to others.
    auto* bare = Find<HV::LPanel>(u"bare");
    ASSERT_NE(bare, nullptr);
    // The bare panel still reports the extent change and lays out its missing bars without
    // failing.
    EXPECT_EQ(bare->SetClientExtent(500, 500), 0);
    EXPECT_EQ(bare->LayoutScrollBars(), 0);
    EXPECT_EQ(bare->OnMouseWheelVertical(HV::LMouseWheelParam::Create({5, 5}, 0, 0)), 1);
}

TEST_F(ScrollViewTest, AnUnknownClassAmongTheBarsPartsFailsTheLoadAndLeavesNothingBehind)
{
    // "Framework.Thumb" has no creator, either standard or plain, so making the thumb inside the
    // bar's channel throws.
    const std::string broken = "<SubControl Class=\"Framework.ScrollBar\" Name=\"bar\" XSizeAbs=\"12\" YSizeAbs=\"50\">"
                               "<Skin Name=\"C\" LookList=\"White\">" +
                               ScrollBarParts(true, "Framework.ScrollChannel", "Framework.Thumb") +
                               "</Skin></SubControl>";
    // The setup is done by hand instead of through OpenControls, which asserts that the load
    // returns 0 and so cannot expect the throw.
    app.LoadDocuments(ScrollSkin(broken));
    HV::RegisterStandardControls(*app.GetControlFactory());
    RegisterPlainControls(*app.GetControlFactory());
    MakeWindow(300, 300);
    EXPECT_THROW(root->LoadRootControl(u"main"), HV::ExceptionBase);
    // Although "main" and the earlier parts of the bar were made before the throw, the root is
    // left with no control.
    EXPECT_EQ(root->GetRootControl(), nullptr);
}

} // namespace
} // namespace velmora::test
