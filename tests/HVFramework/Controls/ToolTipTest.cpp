/*
 * Tests the tool tip's life and the hover cursor. ShowToolTip makes a tip child of its owner in
 * the waiting state; it becomes visible after more than 500 ms of idling and is hidden 5000 ms
 * later. A hidden tip leaves its owner at the owner's next idle pass. A show less than 50 ms after
 * a visible tip was hidden appears at once. The visible tip sits 20 pixels below the pointer and
 * is kept inside the window. HoverCursorTest parks the pointer outside "owner" and gives the root
 * a cursor, so that entering and leaving can be checked against it.
 */
#include "PointerControlsDocuments.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using HV::LToolTip;
using HV::PointT;
using HV::RCPtr;

class ToolTipTest : public PointerControlsFixture
{
protected:
    void SetUp() override
    {
        PointerControlsFixture::SetUp();
        OpenSkin(0);
        owner = Find({u"owner"});
        ASSERT_TRUE(owner);
    }

    // The owner's tip, shown and then hidden again, so that the next one
    // starts within the chaining window.
    void ShowAndHideVisibleTip()
    {
        owner->ShowToolTip(true);
        // 501 is the first wait past the 500 ms threshold, so the tip has really been visible
        // before the hide; only then does the next show chain.
        IdleAfter(501);
        ASSERT_TRUE(TipOf(owner)->IsVisible(0));
        owner->ShowToolTip(false);
    }

    RCPtr<HV::LControl> owner;
};

TEST_F(ToolTipTest, TheTipIsAChildOfItsOwnerCarryingTheTextHiddenAndNeverFocusedOrSeeThrough)
{
    EXPECT_EQ(owner->ShowToolTip(true), 0);
    LToolTip* tip = TipOf(owner);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(Narrow(tip->GetText()), "Owner help");
    EXPECT_EQ(tip->GetState(), LToolTip::StateWaiting);
    EXPECT_FALSE(tip->IsVisible(0));
    EXPECT_TRUE(tip->IsNotFocusable(false));
    EXPECT_FALSE(tip->IsTransparentAt({0, 0}));
    // The second point lies well outside the tip, and it is still not see-through there.
    EXPECT_FALSE(tip->IsTransparentAt({-5, 500}));
}

TEST_F(ToolTipTest, AppearsAfterMoreThanHalfASecondAndGoesFiveSecondsAfterThat)
{
    owner->ShowToolTip(true);
    const RCPtr<HV::LControl> tip(TipOf(owner));
    struct Step
    {
        int ms;
        bool visible;
        bool attached;
    };
    // From the show: 500 ms is not yet "more than 500"; visible from
    // 501 ms until 5000 ms after that; at 5001 ms it is hidden and leaves
    // its owner at the owner's next idle pass.
    const Step steps[] = {{500, false, true}, {1, true, true}, {5000, true, true}, {1, false, true}, {1, false, false}};
    // Adds up the step lengths, so each trace shows the time since the show: 500, 501, 5501, 5502,
    // 5503.
    int elapsed = 0;
    for (const Step& step : steps) {
        IdleAfter(step.ms);
        elapsed += step.ms;
        SCOPED_TRACE(elapsed);
        EXPECT_EQ(tip->IsVisible(0), step.visible);
        EXPECT_EQ(tip->GetParent() == owner, step.attached);
    }
    EXPECT_EQ(owner->FindChildControl(u"toolTip"), nullptr);
}

TEST_F(ToolTipTest, AShowRightAfterAVisibleTipWentAppearsAtOnce)
{
    struct Case
    {
        int gapMs;
        bool atOnce;
    };
    // A gap of 49 ms still chains and 50 ms does not, so the window closes between those two.
    for (const Case& c : {Case{0, true}, Case{49, true}, Case{50, false}}) {
        SCOPED_TRACE(c.gapMs);
        ShowAndHideVisibleTip();
        velmora::platform::RunFor(std::chrono::milliseconds(c.gapMs));
        owner->ShowToolTip(true);
        LToolTip* tip = TipOf(owner);
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->IsVisible(0), c.atOnce);
        EXPECT_EQ(tip->GetState(), c.atOnce ? LToolTip::StateShown : LToolTip::StateWaiting);
        owner->ShowToolTip(false);
        // Waiting 1000 ms after the hide puts the next case's start well past the chaining window,
        // and lets the owner's idle pass remove the old tip.
        IdleAfter(1000);
    }
}

TEST_F(ToolTipTest, ATipHiddenWhileWaitingDoesNotMakeTheNextOneChain)
{
    owner->ShowToolTip(true);
    IdleAfter(100);
    // The hide comes at 100 ms, while the tip is still waiting, so no window opens and the show
    // right after it waits again.
    owner->ShowToolTip(false);
    owner->ShowToolTip(true);
    EXPECT_EQ(TipOf(owner)->GetState(), LToolTip::StateWaiting);
    EXPECT_FALSE(TipOf(owner)->IsVisible(0));
}

TEST_F(ToolTipTest, ShowingAgainBeforeTheOwnersIdlePassMakesAFreshAttachedTip)
{
    owner->ShowToolTip(true);
    // The reference keeps the first tip alive after it is detached, so its parent can still be
    // checked.
    const RCPtr<HV::LControl> first(TipOf(owner));
    owner->ShowToolTip(false);
    owner->ShowToolTip(true);
    LToolTip* second = TipOf(owner);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.Get());
    EXPECT_EQ(second->GetParent(), owner);
    // The replaced tip is detached at once, not at the idle pass.
    EXPECT_EQ(first->GetParent(), nullptr);
    // Hiding twice hands the tip over for removal once.
    owner->ShowToolTip(false);
    owner->ShowToolTip(false);
    EXPECT_EQ(owner->GetPendingRemovals().GetCount(), 1u);
    IdleAfter(1);
    EXPECT_EQ(owner->FindChildControl(u"toolTip"), nullptr);
}

TEST_F(ToolTipTest, NothingShowsWithoutATextOrWithoutTheSkinsTip)
{
    // "innerAlone" has no text and does not use its parent's. Showing still reports 0 and adds no
    // child.
    const RCPtr<HV::LControl> silent = Find({u"owner", u"innerAlone"});
    EXPECT_EQ(silent->ShowToolTip(true), 0);
    EXPECT_EQ(silent->GetChildren().GetCount(), 0u);
    // Hiding when nothing is shown reports 0 too.
    EXPECT_EQ(owner->ShowToolTip(false), 0);
}

TEST_F(ToolTipTest, StaysInsideTheWindowBelowAndRightOfThePointer)
{
    // The expected point is the pointer moved 20 down. At the window's corner it is pulled back to
    // (kWidth - 60, kHeight - 16), and a pointer at negative coordinates gives (0, 0).
    const PlacementCase cases[] = {
        {"20 pixels below the pointer", {u"owner"}, {15, 12}, {15, 32}},
        {"moved up and left at the corner", {u"owner"}, {kWidth - 1, kHeight - 1}, {kWidth - 60, kHeight - 16}},
        {"under an inset parent", {u"inset"}, {110, 55}, {110, 75}},
        {"under an inset parent at the corner", {u"inset"}, {kWidth - 1, kHeight - 1}, {kWidth - 60, kHeight - 16}},
        {"never negative", {u"owner"}, {-30, -40}, {0, 0}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RCPtr<HV::LControl> control = Find(c.parent);
        // The pointer is set before the show, for each case.
        Pointer(c.pointer.x, c.pointer.y);
        control->ShowToolTip(true);
        IdleAfter(501);
        LToolTip* tip = TipOf(control);
        ASSERT_NE(tip, nullptr);
        ASSERT_TRUE(tip->IsVisible(0));
        const PointT<double> position = tip->GetAbsolutePosition();
        EXPECT_EQ(position.x, c.expected.x);
        EXPECT_EQ(position.y, c.expected.y);
        control->ShowToolTip(false);
        IdleAfter(1000);
    }
}

TEST_F(ToolTipTest, IsNoWiderThanTheWindowLessEight)
{
    // Skin 1 is opened, and the tip is made straight from the control factory under the root
    // without an owner's ShowToolTip. Show alone then gives its placement size.
    Close();
    OpenSkin(1);
    const RCPtr<HV::LControl> main = RootControl();
    HV::RCPtr<HV::LControl> tip = app.GetControlFactory()->CreateControl(
        app.GetControlFactory()->FindControlDescriptor(u"toolTip"), main.Get());
    ASSERT_TRUE(tip);
    dynamic_cast<LToolTip&>(*tip).Show();
    EXPECT_EQ(tip->GetPlacementRectangle().width, kWidth - 8);
    EXPECT_EQ(tip->GetPlacementRectangle().height, 16);
}

TEST_F(ToolTipTest, HoveringShowsTheTipOfTheControlOrOfTheParentItDefersTo)
{
    struct Case
    {
        const char* what;
        PointT<LONG> pointer;
        bool ownerTip;
    };
    // "inner" has no text of its own and uses its parent's; "innerAlone"
    // has no text and does not.
    const Case cases[] = {
        {"the owner itself", {45, 25}, true},
        {"a child using the parent's tip", {15, 15}, true},
        {"a child without the flag", {35, 15}, false},
        {"outside", {150, 20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A pointer move is the only trigger here; there is no ShowToolTip call. Any tip found
        // belongs to "owner", even when the pointer is over its child.
        input->Move(c.pointer.x, c.pointer.y);
        LToolTip* tip = TipOf(owner);
        ASSERT_EQ(tip != nullptr, c.ownerTip);
        EXPECT_EQ(Find({u"owner", u"innerAlone"})->GetChildren().GetCount(), 0u);
        if (tip != nullptr) {
            // A hover waits with the same threshold as a direct show: hidden at 500 ms, visible at
            // 501 ms.
            IdleAfter(500);
            EXPECT_FALSE(tip->IsVisible(0));
            IdleAfter(1);
            EXPECT_TRUE(tip->IsVisible(0));
            EXPECT_EQ(tip->GetAbsolutePosition().x, c.pointer.x);
            EXPECT_EQ(tip->GetAbsolutePosition().y, c.pointer.y + 20);
            EXPECT_EQ(Narrow(tip->GetText()), "Owner help");
        }
        // Moving to (150, 20), outside the owner, and idling lets the tip hide and leave before
        // the next case.
        input->Move(150, 20);
        IdleAfter(1000);
        EXPECT_EQ(TipOf(owner), nullptr);
    }
}

class HoverCursorTest : public PointerControlsFixture
{
protected:
    void SetUp() override
    {
        PointerControlsFixture::SetUp();
        OpenSkin(0);
        owner = Find({u"owner"});
        // The pointer starts outside "owner", so a cursor set on the owner has nothing to apply to
        // yet.
        input->Move(150, 20);
        // Some cursor other than the arrow, which 0 stands for.
        root->SetCursor(before);
    }

    int CursorCalls() const
    {
        int count = 0;
        // rfind from position 0 matches only calls whose text begins with "SetCursor".
        for (const std::string& call : window->calls)
            count += call.rfind("SetCursor", 0) == 0 ? 1 : 0;
        return count;
    }

    static constexpr HV::CursorHandle kHand = 0x777;
    static constexpr HV::CursorHandle kBeam = 0x778;

    RCPtr<HV::LControl> owner;
    std::uintptr_t before = 0x555;
};

TEST_F(HoverCursorTest, ACursorSetWhileThePointerIsElsewhereAppliesAtTheNextEnter)
{
    const int calls = CursorCalls();
    owner->SetCursor(kHand);
    EXPECT_EQ(window->GetCurrentCursor(), before);
    // No window call is made while the pointer is elsewhere; the cursor is kept until the pointer
    // enters.
    EXPECT_EQ(CursorCalls(), calls);
    input->Move(45, 25);
    EXPECT_EQ(window->GetCurrentCursor(), kHand);
    input->Move(150, 20);
    EXPECT_EQ(window->GetCurrentCursor(), before);
}

TEST_F(HoverCursorTest, WhileHoveredACursorAppliesAtOnceAndLeavingPutsBackTheOneFromBefore)
{
    input->Move(45, 25);
    owner->SetCursor(kHand);
    EXPECT_EQ(window->GetCurrentCursor(), kHand);
    const int calls = CursorCalls();
    owner->SetCursor(kHand);
    // Setting the cursor that is already shown makes no further window call.
    EXPECT_EQ(CursorCalls(), calls);
    owner->SetCursor(kBeam);
    EXPECT_EQ(window->GetCurrentCursor(), kBeam);
    input->Move(150, 20);
    EXPECT_EQ(window->GetCurrentCursor(), before);
}

TEST_F(HoverCursorTest, WithoutACursorOfItsOwnTheHoverCursorIsTheArrow)
{
    const std::uintptr_t previous = window->GetCurrentCursor();
    // ApplyHoverCursor returns the cursor that was current before it. With no cursor of its own,
    // the owner gets the one named UI_CURSOR_ARROW.
    EXPECT_EQ(owner->ApplyHoverCursor(), previous);
    EXPECT_EQ(window->GetCurrentCursor(), HV::GetCursorByName(u"UI_CURSOR_ARROW"));
    owner->SetCursor(kHand);
    owner->ApplyHoverCursor();
    EXPECT_EQ(window->GetCurrentCursor(), kHand);
}

} // namespace
} // namespace velmora::test
