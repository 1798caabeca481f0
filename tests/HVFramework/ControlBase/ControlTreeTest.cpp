// The child list and the control tree: attaching, the paint and tab orders,
// renaming, indexed access, the unclipped-descendant count, deferred removal
// and the order in which siblings receive a key.

#include "ControlDocuments.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::LControl;
using HV::RCPtr;

// Adds nothing to ControlTest; it groups the tree tests under their own name.
class ControlTreeTest : public ControlTest
{
};

TEST_F(ControlTreeTest, NamesAreUniqueAmongSiblings)
{
    const RCPtr<LControl> parent = Bare(nullptr, u"parent");
    const RCPtr<LControl> a = Bare(parent, u"a");
    // otherA is made without a parent so that attaching it later is the step under test.
    const RCPtr<LControl> otherA = Bare(nullptr, u"a");

    // A second child named "a" is refused with E_FAIL, while a null child is refused as
    // E_INVALIDARG.
    EXPECT_EQ(E_FAIL, parent->GetChildren().Add(otherA));
    EXPECT_EQ(E_INVALIDARG, parent->GetChildren().Add(nullptr));
    // SetParent fails the same way as Add and leaves the refused control without a parent, as the
    // next check shows.
    EXPECT_EQ(E_FAIL, otherA->SetParent(parent));
    EXPECT_FALSE(otherA->GetParent());
    EXPECT_EQ((std::vector<std::string>{"a"}), ChildNames(*parent));
    // Attaching a control to the parent it already has answers 1 rather than 0, and the count
    // checked at the end is still 1.
    EXPECT_EQ(1, a->SetParent(parent));  // already there

    // A control constructed under a taken name stays unattached.
    const RCPtr<LControl> late(new LControl(parent, u"a"));
    EXPECT_FALSE(late->GetParent());
    // Only the first "a" is in the list, so the refused constructor left no entry behind.
    EXPECT_EQ(1u, parent->GetChildren().GetCount());
}

TEST_F(ControlTreeTest, PaintAndTabOrdersSortOnTheirFirstReadAfterAChange)
{
    const RCPtr<LControl> parent = Bare(nullptr, u"parent");
    // The third argument is the Z order and the fourth the TabStop; C's fifth argument false makes
    // it floating, and D's sixth true docks it.
    Bare(parent, u"A", 2, 2);
    Bare(parent, u"B", 0, 1);
    Bare(parent, u"C", 0, 1, false);
    const RCPtr<LControl> d = Bare(parent, u"D", 0, 0, true, true);

    // View 0 is attach order, view 1 the paint order and view 2 the tab order. In paint order A, B
    // and D clip and C floats; A and B have no docked axis, D has one; B's Z order 0 sorts before
    // A's 2.
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C", "D"}), ChildNames(*parent, 0));
    // Clipping before floating, then fewer docked axes, then Z_Order, then
    // attach order.
    EXPECT_EQ((std::vector<std::string>{"B", "A", "D", "C"}), ChildNames(*parent, 1));
    // Tab order is by ascending TabStop: D at 0, then B and C at 1 in attach order, then A at 2; C
    // floating does not move it here.
    EXPECT_EQ((std::vector<std::string>{"D", "B", "C", "A"}), ChildNames(*parent, 2));

    // A change is seen at the next read.
    const std::int32_t changes = parent->GetChildren().GetChangeCount();
    // With Z order -1 and no docked axis, D now sorts with A and B by Z order alone: D -1, B 0, A
    // 2, and floating C still last.
    d->GetLayoutDescriptor()->SetZOrder(-1);
    d->GetLayoutDescriptor()->Axis(0).position.docked = false;
    d->SetNotFocusable(true);  // TabStop 0 becomes -1
    EXPECT_LT(changes, parent->GetChildren().GetChangeCount());
    EXPECT_EQ((std::vector<std::string>{"D", "B", "A", "C"}), ChildNames(*parent, 1));
    EXPECT_EQ(-1, d->GetLayoutDescriptor()->GetTabStop());
    // TabStop -1 puts D first in the tab order while it stays last in attach order.
    EXPECT_EQ(0, parent->GetChildIndex(d, 2));
    EXPECT_EQ(3, parent->GetChildIndex(d, 0));
    // A control that is not a child, here the parent itself, gets index -1.
    EXPECT_EQ(-1, parent->GetChildIndex(parent, 0));
}

TEST_F(ControlTreeTest, IndexedAccessOutsideTheListRaisesARunTimeError)
{
    const RCPtr<LControl> parent = Bare(nullptr, u"parent");
    Bare(parent, u"only");
    // Pairs of index and view: index 1 is past the only child in views 0 and 1, and views 3 and -1
    // lie outside the three views, so every call must throw.
    const std::pair<std::uint32_t, int> calls[] = {{1, 0}, {1, 1}, {0, 3}, {0, -1}};
    for (const auto& [index, view] : calls) {
        SCOPED_TRACE(std::to_string(index) + " view " + std::to_string(view));
        try {
            parent->GetChildren().GetAt(index, view);
            // Reaching this line means GetAt returned instead of throwing.
            FAIL();
        } catch (const std::runtime_error& error) {
            // rfind from position 0 returns 0 only when the message begins with the prefix, so the
            // message's start is checked and whatever follows is ignored.
            EXPECT_EQ(0, std::string(error.what()).rfind("Runtime Error : HV::LControl::ChildControlList::GetAt", 0))
                << error.what();
        }
    }
}

TEST_F(ControlTreeTest, RenamingRewritesLaterSiblingsReferences)
{
    const RCPtr<LControl> parent = Bare(nullptr, u"parent");
    const RCPtr<LControl> before = Bare(parent, u"before");
    const RCPtr<LControl> b = Bare(parent, u"b");
    const RCPtr<LControl> after = Bare(parent, u"after");
    // Both siblings place their first axis against a sibling named "b", one attached before b and
    // one after it.
    for (const RCPtr<LControl>& sibling : {before, after}) {
        sibling->GetLayoutDescriptor()->Axis(0).position.kind = HV::PositionReferenceNamed;
        sibling->GetLayoutDescriptor()->Axis(0).position.name = u"b";
    }

    HV::LControl::ChildControlList& children = parent->GetChildren();
    // Renaming to the name it already has answers 1: nothing changed.
    EXPECT_EQ(1, children.RenameChild(b, u"b"));
    // A name held by a sibling is refused with E_FAIL.
    EXPECT_EQ(E_FAIL, children.RenameChild(b, u"after"));
    // The parent is not one of its own children, so the call is E_INVALIDARG.
    EXPECT_EQ(E_INVALIDARG, children.RenameChild(parent, u"x"));
    EXPECT_EQ(0, children.RenameChild(b, u"c"));

    EXPECT_EQ(u"c", b->GetName());
    // Only the sibling attached after b has its reference rewritten; the one before still names
    // "b".
    EXPECT_EQ(u"c", after->GetLayoutDescriptor()->Axis(0).position.name);
    EXPECT_EQ(u"b", before->GetLayoutDescriptor()->Axis(0).position.name);
    // Lookup by name follows the rename: the new name finds b and the old one finds nothing.
    EXPECT_EQ(b.Get(), parent->FindChildControl(u"c").Get());
    EXPECT_FALSE(parent->FindChildControl(u"b"));
}

TEST_F(ControlTreeTest, NamesAndIndexesFollowRemovalsAndRenamesAndLaterSiblingsFollowAMove)
{
    // "a" 5 pixels high at y 10, "b" below it, "c" below "b"; "x" leaves
    // from in front of them.
    const RCPtr<LControl> parent = Bare(nullptr, u"parent");
    // x is attached first so that its removal shifts the indexes of the three after it.
    const RCPtr<LControl> x = Bare(parent, u"x");
    const RCPtr<LControl> a = Bare(parent, u"a");
    const RCPtr<LControl> b = Bare(parent, u"b");
    const RCPtr<LControl> c = Bare(parent, u"c");
    // The same size rule gives each of a, b and c a height of 5 on axis 1.
    HV::PlacementRule size;
    size.kind = HV::SizeReferenceSelf;
    size.abs = 5;
    HV::PositionRule top;
    top.kind = HV::PositionReferenceClient;
    top.abs = 10;
    a->SetAxisPlacement(1, top, size);
    // b and c sit at rel 1 of the sibling named above them, its bottom edge: a spans 10 to 15, so
    // b is at 15 and c at 20.
    for (const auto& [control, above] : {std::pair{b, u"a"}, std::pair{c, u"b"}}) {
        HV::PositionRule below;
        below.kind = HV::PositionReferenceNamed;
        below.name = above;
        below.rel = 1;
        control->SetAxisPlacement(1, below, size);
    }
    ASSERT_EQ(c->GetPlacementRectangle().y, 20);

    // SetParent(nullptr) detaches x and answers 0.
    ASSERT_EQ(0, x->SetParent(nullptr));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), ChildNames(*parent));
    EXPECT_FALSE(parent->FindChildControl(u"x"));
    // After the removal each remaining child is still found by name, at an index one lower than
    // when it was attached.
    for (const auto& [control, index] : {std::pair{a, 0}, std::pair{b, 1}, std::pair{c, 2}}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(control.Get(), parent->FindChildControl(control->GetName()).Get());
        EXPECT_EQ(index, parent->GetChildIndex(control, 0));
    }
    EXPECT_EQ(-1, parent->GetChildIndex(x, 0));

    // Moved, "a" takes the siblings placed after it along.
    top.abs = 30;
    // With a at 30, b follows to 35 and c to 40 without either being placed again.
    a->SetAxisPlacement(1, top, size);
    EXPECT_EQ(b->GetPlacementRectangle().y, 35);
    EXPECT_EQ(c->GetPlacementRectangle().y, 40);

    // Renamed, "b" answers to its new name only, and the old one is free.
    EXPECT_EQ(0, parent->GetChildren().RenameChild(b, u"x"));
    EXPECT_EQ(b.Get(), parent->FindChildControl(u"x").Get());
    EXPECT_FALSE(parent->FindChildControl(u"b"));
    // c cannot take "x" while b holds it.
    EXPECT_EQ(E_FAIL, parent->GetChildren().RenameChild(c, u"x"));
    // The freed name "b" goes to a new child, which lands at the end with index 3.
    const RCPtr<LControl> newB = Bare(parent, u"b");
    EXPECT_EQ(newB.Get(), parent->FindChildControl(u"b").Get());
    EXPECT_EQ(3, parent->GetChildIndex(newB, 0));
    // The one that left may come back, at the end.
    ASSERT_EQ(E_FAIL, x->SetParent(parent));
    ASSERT_EQ(0, parent->GetChildren().RenameChild(b, u"b2"));
    ASSERT_EQ(0, x->SetParent(parent));
    // x comes back last, after the new "b", not at its old first place.
    EXPECT_EQ((std::vector<std::string>{"a", "b2", "c", "b", "x"}), ChildNames(*parent));
    EXPECT_EQ(4, parent->GetChildIndex(x, 0));
    EXPECT_EQ(x.Get(), parent->FindChildControl(u"x").Get());
}

TEST_F(ControlTreeTest, FloatingDescendantsAreCountedByEveryAncestor)
{
    const RCPtr<LControl> top = Bare(nullptr, u"top");
    const RCPtr<LControl> middle = Bare(top, u"middle");
    // Being floating, this child counts as an unclipped descendant of both middle and top.
    const RCPtr<LControl> floating = Bare(middle, u"floating", 0, 0, false);
    EXPECT_EQ(1, middle->GetUnclippedDescendantCount());
    EXPECT_EQ(1, top->GetUnclippedDescendantCount());

    // A subtree carries its count along when it moves.
    const RCPtr<LControl> elsewhere = Bare(nullptr, u"elsewhere");
    // Moving middle takes its count away from top and gives it to elsewhere.
    EXPECT_EQ(0, middle->SetParent(elsewhere));
    EXPECT_EQ(0, top->GetUnclippedDescendantCount());
    EXPECT_EQ(1, elsewhere->GetUnclippedDescendantCount());

    // Detach answers 0, takes the count off the whole former ancestor chain and also hides the
    // control.
    EXPECT_EQ(0, floating->Detach());
    EXPECT_EQ(0, middle->GetUnclippedDescendantCount());
    EXPECT_EQ(0, elsewhere->GetUnclippedDescendantCount());
    EXPECT_FALSE(floating->GetParent());
    EXPECT_FALSE(floating->GetLayoutDescriptor()->GetIsVisible());
}

TEST_F(ControlTreeTest, DeferredRemovalsShareOneIdleRequest)
{
    const RCPtr<LControl> parent = Bare(nullptr, u"parent");
    const RCPtr<LControl> a = Bare(parent, u"a");
    const RCPtr<LControl> b = Bare(parent, u"b");
    const RCPtr<LControl> stranger = Bare(nullptr, u"stranger");

    // Only a current child can be queued; a stranger or null is E_INVALIDARG.
    EXPECT_EQ(E_INVALIDARG, parent->RemoveChildDeferred(stranger));
    EXPECT_EQ(E_INVALIDARG, parent->RemoveChildDeferred(nullptr));
    // Queuing hides the child at once but keeps it in the list until the pass runs.
    EXPECT_EQ(0, parent->RemoveChildDeferred(a));
    EXPECT_EQ(0, parent->RemoveChildDeferred(b));
    // Two queued removals share a single idle request on the parent.
    EXPECT_EQ(1, parent->GetIdleRequestCount());
    EXPECT_FALSE(a->GetLayoutDescriptor()->GetIsVisible());
    EXPECT_EQ(2u, parent->GetChildren().GetCount());

    // The pass removes both children, empties the pending list and ends the shared request.
    EXPECT_EQ(0, parent->ProcessDeferredRemovals());
    EXPECT_EQ(0u, parent->GetChildren().GetCount());
    EXPECT_EQ(0u, parent->GetPendingRemovals().GetCount());
    EXPECT_EQ(0, parent->GetIdleRequestCount());
}

TEST_F(ControlTreeTest, APassWithNothingPendingLeavesOtherIdleRequestsAlone)
{
    const RCPtr<LControl> parent = Bare(nullptr, u"parent");
    // This idle request is begun directly, with no removal queued.
    EXPECT_EQ(0, parent->BeginIdleRequest());
    // With nothing pending, the pass must not end the request begun above.
    parent->ProcessDeferredRemovals();
    Bare(parent, u"joins");  // a child joining runs the pending removals too
    EXPECT_EQ(1, parent->GetIdleRequestCount());
}

TEST_F(ControlTreeTest, SiblingKeysGoToFocusableSiblingsInTabOrderAfterTheSource)
{
    const RCPtr<LControl> parent = Bare(nullptr, u"parent");
    std::vector<RCPtr<LControl>> children;
    for (const char16_t* name : {u"tab0", u"tab1", u"tab2"}) {
        // Each child's TabStop is its place in the list: tab0 0, tab1 1, tab2 2.
        children.push_back(Bare(parent, name, 0, static_cast<std::int32_t>(children.size())));
        // Bare controls start not focusable, so each is made focusable here.
        children.back()->SetNotFocusable(false);
    }
    const RCPtr<LControl> outsider = Bare(nullptr, u"outsider");
    // Registered out of tab order, with a receiver that is not a child.
    for (const RCPtr<LControl>& receiver : {children[2], outsider, children[0], children[1]})
        receiver->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(parent), u"NID_SIBLING_KEY", 0);
    // The indexes that SortByTabOrder writes refer to this pool's client list, where the receivers
    // stand in registration order.
    const auto pool = parent->FindClientPool(HV::LNotification::GetNotificationID(u"NID_SIBLING_KEY"));
    ASSERT_TRUE(pool);

    HV::Array<std::uint32_t> order;
    // tab1 is the source of the key.
    const auto key = HV::LSiblingKeyParam::Create(HV::KeyCode{}, children[1]);
    // A new parameter starts with GetUnhandled at -1.
    EXPECT_EQ(-1, key->GetUnhandled());
    // Receivers that are not children come first; the children follow in tab order from just after
    // the source, wrapping round so that the source tab1 comes last.
    EXPECT_EQ(0, parent->SortByTabOrder(key, pool->GetClients(), order));
    // Receiver indexes: the outsider first, then tab2, tab0, tab1.
    EXPECT_EQ((std::vector<std::uint32_t>{1, 0, 2, 3}),
              std::vector<std::uint32_t>(order.GetData(), order.GetData() + order.GetCount()));

    // Each receiver is unregistered from the parent under the same notification name.
    for (const RCPtr<LControl>& receiver : {children[2], outsider, children[0], children[1]})
        receiver->Unregister(HV::ConstRCPtr<HV::LNotificationDistributor>(parent), u"NID_SIBLING_KEY");
}

} // namespace
} // namespace velmora::test
