// Painting a control tree through the root window and the recording
// renderer: what is drawn where, what a repaint request turns into, and that
// a paint always leaves the renderer's state stack as it found it.
#include "ControlBase/Control.h"
#include "Renderer/Renderer.h"
#include "System/Keys/GlobalHotKeyManager.h"
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::RectT;

// The main control, 200 x 100, red, with a blue child and a green child.
const char* const kTwoChildren = R"(
  <SubControl Class="Test.Control" Name="main"><Skin Name="Main" LookList="Red">
    <SubControl Class="Test.Control" Name="a" XPositionAbs="10" YPositionAbs="10" XSizeAbs="20" YSizeAbs="20">
      <Skin Name="A" LookList="Blue"/></SubControl>
    <SubControl Class="Test.Control" Name="b" XPositionAbs="100" YPositionAbs="50" XSizeAbs="30" YSizeAbs="30">
      <Skin Name="B" LookList="Green"/></SubControl>
  </Skin></SubControl>)";

class ControlPaintTest : public WindowFixture
{
protected:
    // Looks only among the direct children of the root control, so it may be used only after a
    // successful Open has set a root control.
    HV::RCPtr<HV::LControl> Child(const char16_t* name) { return RootControl()->FindChildControl(name); }
};

// Each control is filled with its origin at its own top-left and a clip equal to its own rectangle
// in window pixels; the parent is drawn before its children, and the children in document order.
TEST_F(ControlPaintTest, AFullPaintDrawsEveryControlInItsOwnClip)
{
    // ASSERT rather than EXPECT: if Open fails there is no root control, and the later lookups
    // would dereference null.
    ASSERT_EQ(Open(OneSkin(kTwoChildren), u"main", 200, 100), 0);
    EXPECT_EQ(Draws(PaintNow()), (std::vector<std::string>{
                                     "FillRect(0 0 200 100 #FFFF0000 1) origin (0, 0) clip (0, 0, 200, 100) alpha 1",
                                     "FillRect(0 0 20 20 #FF0000FF 1) origin (10, 10) clip (10, 10, 20, 20) alpha 1",
                                     "FillRect(0 0 30 30 #FF00FF00 1) origin (100, 50) clip (100, 50, 30, 30) alpha 1",
                                 }));
    // An empty saved-state stack after the paint shows that every state pushed while drawing was
    // popped again.
    EXPECT_TRUE(window->Context().GetSavedStates().empty());
}

TEST_F(ControlPaintTest, ASmallRepaintDrawsOnlyWhatMeetsIt)
{
    ASSERT_EQ(Open(OneSkin(kTwoChildren), u"main", 200, 100), 0);
    // This first paint takes the whole-window repaint that opening left pending, so the next paint
    // sees only the request below.
    PaintNow();
    // The rectangle is in the child's own coordinates: "a" sits at (10, 10), so {5, 5, 10, 10}
    // becomes window (15, 15, 10, 10). "b", at (100, 50), does not meet it and is not drawn, while
    // "main" lies under it and is.
    Child(u"a")->Invalidate({5, 5, 10, 10}, true);
    EXPECT_EQ(Draws(PaintNow()), (std::vector<std::string>{
                                     "FillRect(0 0 200 100 #FFFF0000 1) origin (0, 0) clip (15, 15, 10, 10) alpha 1",
                                     "FillRect(0 0 20 20 #FF0000FF 1) origin (10, 10) clip (15, 15, 10, 10) alpha 1",
                                 }));
    EXPECT_TRUE(window->Context().GetSavedStates().empty());
    // Nothing pending: the next paint draws nothing.
    EXPECT_TRUE(PaintNow().empty());
}

TEST_F(ControlPaintTest, RepaintRequestsAreClippedByEveryClippingAncestorAndTheWindow)
{
    ASSERT_EQ(Open(OneSkin(R"(
      <SubControl Class="Test.Control" Name="main"><Skin Name="Main" LookList="Red">
        <SubControl Class="Test.Control" Name="panel" XPositionAbs="50" YPositionAbs="20" XSizeAbs="40" YSizeAbs="40">
          <Skin Name="P" LookList="Green">
            <SubControl Class="Test.Control" Name="inner" XPositionAbs="30" YPositionAbs="-5" XSizeAbs="30" YSizeAbs="20">
              <Skin Name="I" LookList="Blue"/></SubControl>
            <SubControl Class="Test.Control" Name="free" XPositionAbs="30" YPositionAbs="-5" XSizeAbs="30" YSizeAbs="20"
                        ClipToParent="False"><Skin Name="F" LookList="Blue"/></SubControl>
          </Skin></SubControl>
      </Skin></SubControl>)"),
                   u"main", 200, 100),
              0);
    HV::LRectRegion pending;
    // Each merge takes what is pending, so draining it here leaves the later checks seeing only
    // the newest request.
    root->MergeInvalidRegion(pending);
    const HV::RCPtr<HV::LControl> panel = Child(u"panel");
    // Region nodes hold left, top, right and bottom; this turns them into x, y, width and height
    // so they compare with RectT.
    const auto pendingRects = [&] {
        HV::LRectRegion region;
        root->MergeInvalidRegion(region);
        std::vector<RectT<LONG>> rects;
        for (const auto* node = region.GetHead(); node != nullptr; node = node->next)
            rects.push_back({node->left, node->top, node->right - node->left, node->bottom - node->top});
        return rects;
    };
    // Only the part inside the panel: x 80..90, y 20..35.
    panel->FindChildControl(u"inner")->Invalidate({0, 0, 30, 20}, true);
    // "inner" starts at the panel's (50, 20) plus (30, -5), which is (80, 15), and spans 30 x 20.
    // Clipping to the panel's 50..90 by 20..60 leaves {80, 20, 10, 15}.
    EXPECT_EQ(pendingRects(), (std::vector<RectT<LONG>>{{80, 20, 10, 15}}));
    // One that does not clip to its parent is repainted whole.
    panel->FindChildControl(u"free")->Invalidate({0, 0, 30, 20}, true);
    // Same place as "inner", but without the panel clip the full (80, 15, 30, 20) stays, since it
    // still lies inside the 200 x 100 window.
    EXPECT_EQ(pendingRects(), (std::vector<RectT<LONG>>{{80, 15, 30, 20}}));
    // A hidden control adds nothing.
    panel->SetVisible(false);
    // With the panel hidden, the test expects an answer of 1 from this call.
    EXPECT_EQ(panel->InvalidateWindowRect({50, 20, 40, 40}, true, {0, 0, 40, 40}), 1);
}

TEST_F(ControlPaintTest, TheWindowKeepsOnlyWhatReachesIntoItsClientArea)
{
    MakeWindow(100, 100);
    HV::LRectRegion pending;
    // Only the part at 0..10 by 0..10 lies inside the 100 x 100 client area.
    root->InvalidateRect({-10, -10, 20, 20});
    // This lies wholly outside the client area and is dropped, so it adds neither a region rect
    // nor a window call.
    root->InvalidateRect({200, 200, 5, 5});
    root->MergeInvalidRegion(pending);
    ASSERT_EQ(pending.GetCount(), 1);
    EXPECT_EQ((HV::RegionRect{pending.GetHead()->left, pending.GetHead()->top, pending.GetHead()->right,
                              pending.GetHead()->bottom}),
              (HV::RegionRect{0, 0, 10, 10}));
    // A single Invalidate reaches the window, for the clipped rectangle alone.
    EXPECT_EQ(window->calls, (std::vector<std::string>{"Invalidate 0 0 10 10"}));
}

TEST_F(ControlPaintTest, ControlsThatDoNotClipArePaintedLastByZOrder)
{
    ASSERT_EQ(Open(OneSkin(R"(
      <SubControl Class="Test.Control" Name="main"><Skin Name="Main" LookList="Red">
        <SubControl Class="Test.Control" Name="high" XPositionAbs="10" XSizeAbs="10" YSizeAbs="10" ClipToParent="False" Z_Order="5">
          <Skin Name="H" LookList="Green"/></SubControl>
        <SubControl Class="Test.Control" Name="low" XPositionAbs="30" XSizeAbs="10" YSizeAbs="10" ClipToParent="False" Z_Order="1">
          <Skin Name="L" LookList="Blue"/></SubControl>
        <SubControl Class="Test.Control" Name="clipped" XPositionAbs="50" XSizeAbs="10" YSizeAbs="10" Z_Order="9">
          <Skin Name="C" LookList="Blue"/></SubControl>
      </Skin></SubControl>)"),
                   u"main", 200, 100),
              0);
    // "clipped" is drawn in the normal pass despite its Z_Order of 9. The two non-clipping
    // controls follow in rising Z order, so "low" (Z 1) comes before "high" (Z 5) and "high" ends
    // up on top.
    EXPECT_EQ(Draws(PaintNow()), (std::vector<std::string>{
                                     "FillRect(0 0 200 100 #FFFF0000 1) origin (0, 0) clip (0, 0, 200, 100) alpha 1",
                                     "FillRect(0 0 10 10 #FF0000FF 1) origin (50, 0) clip (50, 0, 10, 10) alpha 1",
                                     "FillRect(0 0 10 10 #FF0000FF 1) origin (30, 0) clip (30, 0, 10, 10) alpha 1",
                                     "FillRect(0 0 10 10 #FF00FF00 1) origin (10, 0) clip (10, 0, 10, 10) alpha 1",
                                 }));
    EXPECT_TRUE(window->Context().GetSavedStates().empty());
}

TEST_F(ControlPaintTest, BlendedLooksDrawUnderTheirWeightsAndOpacity)
{
    ASSERT_EQ(Open(OneSkin(R"(
      <SubControl Class="Test.Control" Name="main"><Skin Name="Main" LookList="RedBlue">
        <SubControl Class="Test.Control" Name="a" XSizeAbs="10" YSizeAbs="10"><Skin Name="A" LookList="Green"/></SubControl>
      </Skin></SubControl>)"),
                   u"main", 20, 20),
              0);
    const HV::RCPtr<HV::LControl> main = RootControl();
    // Each look's alpha is its weight times the opacity: 0.25 * 0.5 = 0.125 and 0.75 * 0.5 =
    // 0.375.
    main->SetLookWeight(0, 0.25f, false);
    main->SetLookWeight(1, 0.75f, false);
    main->SetOpacity(0.5f);
    std::vector<float> alphas;
    for (const RenderRecord& r : PaintNow())
        alphas.push_back(r.alpha);
    // Red and blue, then the child once under each look.
    EXPECT_EQ(alphas, (std::vector<float>{0.125f, 0.375f, 0.125f, 0.375f}));
    // A weight outside 0..1 keeps the old one, but the exclusive flag still
    // clears the others.
    EXPECT_EQ(main->SetLookWeight(0, 1.5f, true), 0);
    // The out-of-range 1.5 was refused, so look 0 keeps its 0.25.
    EXPECT_EQ(main->GetLookWeight(0), 0.25f);
    // Look 1 was cleared to 0 by the exclusive flag.
    EXPECT_EQ(main->GetLookWeight(1), 0.0f);
    // The "RedBlue" list gives only looks 0 and 1, so index 2 is refused.
    EXPECT_EQ(main->SetLookWeight(2, 1, true), E_INVALIDARG);
}

TEST_F(ControlPaintTest, APaintFindingSavedStatesDrawsNothingAndAsksForAFullRepaint)
{
    ASSERT_EQ(Open(OneSkin(kTwoChildren), u"main", 200, 100), 0);
    RecordingRenderer& renderer = app.Renderer();
    // A state pushed inside a render pass without a pop leaves a saved state behind for the next
    // paint to find.
    renderer.RenderStart(window->GetContext());
    renderer.PushState();
    renderer.RenderFinish(window->GetContext());
    // Clearing first leaves only the calls the paint itself makes to compare.
    window->calls.clear();
    EXPECT_TRUE(PaintNow().empty());
    EXPECT_EQ(window->calls, (std::vector<std::string>{"InvalidateAll"}));
    renderer.RenderStart(window->GetContext());
    // Popping the stray state inside a new pass empties the stack, so the full repaint that was
    // asked for can draw all three controls.
    renderer.PopState();
    renderer.RenderFinish(window->GetContext());
    // The whole window, at the next paint.
    EXPECT_EQ(PaintNow().size(), 3u);
}

TEST_F(ControlPaintTest, AnUnknownClipFlavourThrows)
{
    HV::ClipSpec spec;
    // The test uses flavour 3 as one that the clip code does not know.
    spec.flavor = 3;
    try {
        HV::CAutoClip clip(HV::RCPtr<HV::LRenderer>(&app.Renderer()), spec);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        // A find at position 0 that returns 0 checks only that the message starts with this text.
        EXPECT_EQ(message.rfind("Runtime Error : Unknown PushClip flavor", 0), 0u) << message;
    }
}

TEST_F(ControlPaintTest, ANullRootControlClearsTheWindowsControlsAndPaintsNothing)
{
    ASSERT_EQ(Open(OneSkin(kTwoChildren), u"main", 200, 100), 0);
    root->SetFocusControl(Child(u"a"));
    ASSERT_EQ(root->SetCaptureControl(Child(u"b")), 0);
    root->GetHotKeys()->GetBindings().AddBinding(HV::KeyCode{0x20410000u, 0, 0}, u"NID_TEST");
    // Clearing the root control also clears the focus control, the capture control and the hot-key
    // bindings set up just above.
    ASSERT_EQ(root->SetRootControl(nullptr), 0);
    EXPECT_FALSE(root->GetRootControl());
    EXPECT_FALSE(root->GetFocusControl());
    EXPECT_FALSE(root->GetCaptureControl());
    EXPECT_TRUE(root->GetHotKeys()->GetBindings().IsEmpty());
    // With no root control there is nothing to draw, even for a full-window repaint request.
    root->InvalidateRect({0, 0, 200, 100});
    EXPECT_TRUE(PaintNow().empty());
}

TEST_F(ControlPaintTest, LookRegionsLimitWhereEachLookDraws)
{
    ASSERT_EQ(Open(OneSkin(R"(<SubControl Class="Test.Control" Name="main"><Skin Name="Main" LookList="RedBlue"/></SubControl>)"),
                   u"main", 40, 20),
              0);
    const HV::RCPtr<HV::LControl> main = RootControl();
    HV::LRectRegion left;
    left.AddRect(HV::RegionRect{0, 0, 10, 20});
    // Look 0 is limited to the left 10 of the 40 columns.
    ASSERT_EQ(main->SetLookRegion(0, left), 0);
    // Look 1 gets the rest of the control; both are shown half and half.
    ASSERT_EQ(main->SetLookRegionComplement(1, 0), 0);
    main->SetLookWeight(1, 1, false);
    EXPECT_EQ(Draws(PaintNow()), (std::vector<std::string>{
                                     "FillRect(0 0 40 20 #FFFF0000 1) origin (0, 0) clip (0, 0, 10, 20) alpha 1",
                                     "FillRect(0 0 40 20 #FF0000FF 1) origin (0, 0) clip (10, 0, 30, 20) alpha 1",
                                 }));
    main->ResetLookRegions();
    root->InvalidateRect({0, 0, 40, 20});
    EXPECT_EQ(PaintNow().size(), 2u);
    // After the reset, the second record, look 1's fill, is clipped to the whole control again.
    EXPECT_EQ(app.Renderer().records[1].clip, (RectT<double>{0, 0, 40, 20}));

    // Without a look there is nothing to change.
    HV::RCPtr<HV::LControl> bare(new HV::LControl(nullptr, u"bare", true));
    // A control made without a skin has no look, so both region setters refuse it.
    EXPECT_EQ(bare->SetLookRegion(0, left), E_INVALIDARG);
    EXPECT_EQ(bare->SetLookRegionComplement(0, 0), E_INVALIDARG);
    EXPECT_EQ(bare->SetLookVisualPart(nullptr, -1), E_FAIL);
    // SetLookVisualPart with these arguments answers E_FAIL on the look-less control but
    // E_INVALIDARG on "main", which has looks.
    EXPECT_EQ(main->SetLookVisualPart(nullptr, -1), E_INVALIDARG);
    DWORD color = 0;
    // On a control without looks, the test expects this value back from GetColorAtPoint.
    EXPECT_EQ(bare->GetColorAtPoint(color, {0, 0}, -1), 0x00FFFFFFu);
}

} // namespace
} // namespace velmora::test
