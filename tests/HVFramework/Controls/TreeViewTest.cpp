// The tree view: parent indexes over a checked list, expanders that show and
// hide subtrees, rows indented by depth, removal of whole subtrees, moves of
// items between parents, and its idle pass.
#include "Controls/ControlKit.h"
#include "Controls/TreeView.h"
#include "Controls/TreeViewItem.h"

#include "ControlsTestSupport.h"
#include "CountingClient.h"
#include "Utilities/Storage/LWrapperStringable.h"

#include <gtest/gtest.h>
#include <stdexcept>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::LTreeView;
using HV::RCPtr;

// "tree" at (0, 0), 200 x 70: five 14-pixel rows whose expander is the
// 14 x 14 square at the row's left.
constexpr const char* kTreeLayout =
    R"(<SubControl Class="Framework.TreeView" Name="tree" XSizeAbs="200" YSizeAbs="70"><Skin Name="T" LookList="Plain">
         <SubControl Class="Framework.TreeViewItem" Name="templateItem" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="14"><Skin Name="R" LookList="Fourteen">
           <SubControl Class="Framework.Button" Name="checkBox" XSizeAbs="14" YSizeAbs="14"><Skin Name="B" LookList="Fourteen"/></SubControl>
         </Skin></SubControl>
       </Skin></SubControl>)";

// One item of a tree to build: its text, parent and expanded flag.
struct Node {
    const char16_t* text;
    std::int32_t parent;
    bool expanded;
};

class TreeViewTest : public StandardControlsFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(OpenLayout(kTreeLayout), 0);
        tree = FindAs<LTreeView>(u"tree");
        ASSERT_NE(tree, nullptr);
    }

    // Replaces the items by `nodes` and shows what their expanded flags
    // leave open.
    void Build(const std::vector<Node>& nodes)
    {
        tree->RemoveAllItems();
        for (std::uint32_t i = 0; i < nodes.size(); ++i) {
            tree->InsertItem(i, HV::MakeStringTag(nodes[i].text));
            tree->GetTreeRecord(i).parent = nodes[i].parent;
        }
        for (std::uint32_t i = 0; i < nodes.size(); ++i)
            tree->SetItemChecked(i, nodes[i].expanded);
        for (std::uint32_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].parent < 0)
                tree->UpdateSubtreeVisibility(i);
        }
        tree->RefreshRows(0);
        tree->RelayoutRows();
    }

    // The items' texts in order, hidden ones in brackets.
    std::string Items()
    {
        std::string out;
        for (std::uint32_t i = 0; i < tree->GetItemCount(); ++i) {
            const std::string text = Narrow(tree->GetItemText(i));
            out += tree->GetItemRecord(i).hidden ? "(" + text + ")" : text;
        }
        return out;
    }

    std::vector<std::int32_t> Parents()
    {
        std::vector<std::int32_t> parents;
        for (std::uint32_t i = 0; i < tree->GetItemCount(); ++i)
            parents.push_back(tree->GetParentIndex(i));
        return parents;
    }

    // The texts the rows show, "-" for a row past the last item.
    std::string Rows()
    {
        std::string out;
        for (std::uint32_t p = 0; p < tree->GetRowCount(); ++p) {
            const std::int32_t item = tree->ItemIndexOfRowControl(tree->GetRowControl(p));
            out += item >= 0 && static_cast<std::uint32_t>(item) < tree->GetItemCount()
                       ? Narrow(tree->GetItemText(static_cast<std::uint32_t>(item)))
                       : "-";
        }
        return out;
    }

    RCPtr<HV::LControl> Expander(std::uint32_t row) { return tree->GetRowItem(row)->GetCheckBox(); }
    void ClickExpander(int row) { input->Click(7, row * 14 + 7); }

    void Listen()
    {
        recorder = NotificationRecorder::Create();
        recorder->Listen(RCPtr<HV::LControl>(tree),
                         {u"NID_SELECTION_CHANGE", u"NID_ITEM_CHECK_CHANGE", u"NID_ITEM_CHECKBOX_CLICKED"});
        catcher = PayloadCatcher::Create(RCPtr<HV::LControl>(tree), u"NID_ITEM_CHECK_CHANGE");
    }

    std::vector<std::string> Ids()
    {
        std::vector<std::string> ids;
        for (const RecordedNotification& record : recorder->Take())
            ids.push_back(record.id);
        return ids;
    }

    RCPtr<LTreeView> tree;
    RCPtr<NotificationRecorder> recorder;
    RCPtr<PayloadCatcher> catcher;
};

// A: B (with C), D; E. B stays expanded while A is collapsed.
const std::vector<Node> kSmallTree = {
    {u"A", -1, true}, {u"B", 0, true}, {u"C", 1, false}, {u"D", 0, false}, {u"E", -1, false},
};

TEST_F(TreeViewTest, CollapsingHidesEveryDescendantAndExpandingShowsOnlyOpenBranches)
{
    Build(kSmallTree);
    EXPECT_EQ(Items(), "ABCDE");
    Listen();
    ClickExpander(0);
    EXPECT_EQ(Items(), "A(B)(C)(D)E");
    EXPECT_EQ(Rows(), "AE---");
    EXPECT_FALSE(tree->IsItemChecked(0));
    EXPECT_EQ(tree->GetTotalItemsHeight(), 2 * 14);
    // The click selects the row first, and is heard once.
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_SELECTION_CHANGE", "NID_ITEM_CHECK_CHANGE"}));
    const auto* payload = catcher->LastAs<HV::LIndexedDataWithValueParam>();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->GetItemIndex(), 0);
    EXPECT_EQ(payload->GetValue(), 0.0);

    // Reopened with B collapsed meanwhile: only what lies under open
    // ancestors comes back.
    tree->SetItemChecked(1, false);
    ClickExpander(0);
    EXPECT_EQ(Items(), "AB(C)DE");
    EXPECT_EQ(Rows(), "ABDE-");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_ITEM_CHECK_CHANGE"}));
    EXPECT_EQ(tree->GetCheckedCount(), 1);
}

TEST_F(TreeViewTest, RowsIndentByDepthAndOnlyParentsHaveAnEnabledExpander)
{
    Build(kSmallTree);
    ASSERT_EQ(Rows(), "ABCDE");
    struct Case {
        std::uint32_t row;
        double indent;
        bool enabled;
    };
    const Case cases[] = {{0, 0, true}, {1, 14, true}, {2, 28, false}, {3, 14, false}, {4, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const RCPtr<HV::LControl> row = tree->GetRowControl(c.row);
        EXPECT_EQ(HV::GetAxisRules(*row, 0).position.abs, c.indent);
        EXPECT_EQ(Expander(c.row)->IsEnabled(false), c.enabled);
    }
}

TEST_F(TreeViewTest, RemovingAnItemRemovesItsSubtreeAndRenumbersTheParents)
{
    // A: B (with C); D: E: F. B is collapsed, so C is hidden.
    Build({{u"A", -1, true}, {u"B", 0, false}, {u"C", 1, false}, {u"D", -1, true}, {u"E", 3, true}, {u"F", 4, false}});
    tree->multipleSelection = true;
    tree->multipleSelectionMode = 0;
    tree->SelectItems(4, 5, true);
    ASSERT_EQ(tree->GetSelectedCount(), 2);
    EXPECT_EQ(tree->RemoveItem(1), 4);
    EXPECT_EQ(Items(), "ADEF");
    EXPECT_EQ(Parents(), (std::vector<std::int32_t>{-1, -1, 1, 2}));
    // The hidden item went with its parent: every remaining item counts.
    EXPECT_EQ(tree->GetTotalItemsHeight(), 4 * 14);
    EXPECT_EQ(Rows(), "ADEF-");
    EXPECT_EQ(tree->GetSelectedIndexes(), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(tree->GetAnchor(), 2);
    EXPECT_EQ(tree->GetCaret(), 3);

    // A removed subtree takes its selected items out of the count.
    EXPECT_EQ(tree->RemoveItem(1), 1);
    EXPECT_EQ(Items(), "A");
    EXPECT_EQ(tree->GetSelectedCount(), 0);
    EXPECT_EQ(tree->GetAnchor(), -1);
    EXPECT_EQ(tree->RemoveItem(1), E_INVALIDARG);
    EXPECT_EQ(tree->EraseItemRecord(1), E_INVALIDARG);
}

TEST_F(TreeViewTest, AHandlerThatThrowsDuringASubtreeRemovalLeavesTheTreeAnnouncingItsSelection)
{
    Build(kSmallTree);
    tree->SelectItems(2, -1, true);
    const HV::ConstRCPtr<HV::LNotificationDistributor> source{RCPtr<HV::LControl>(tree)};
    const RCPtr<ThrowingClient> failing(new ThrowingClient);
    failing->Register(source, u"NID_CLIENT_EXTENT_CHANGE", 0);
    // A's subtree holds the selected C.
    EXPECT_THROW(tree->RemoveItem(0), std::runtime_error);
    failing->Unregister(source, u"NID_CLIENT_EXTENT_CHANGE");
    EXPECT_EQ(failing->count, 1);

    Build(kSmallTree);
    Listen();
    input->Click(60, 3 * 14 + 7);
    EXPECT_EQ(tree->GetSelectedIndexes(), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_SELECTION_CHANGE"}));
}

TEST_F(TreeViewTest, FillingRowsWhileScrollingSendsNoCheckNotification)
{
    std::vector<Node> nodes;
    for (int i = 0; i < 12; ++i)
        nodes.push_back({i % 2 == 0 ? u"P" : u"c", i % 2 == 0 ? -1 : i - 1, true});
    Build(nodes);
    Listen();
    tree->EnsureItemVisible(11);
    tree->EnsureItemVisible(0);
    tree->SetItemChecked(2, false);
    tree->SetItemChecked(2, true);
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(Expander(1)->GetValue(), 1.0);

    // Expanders that do not toggle themselves are the tree's too: one
    // report, no check change.
    tree->SetCheckBoxAutoToggle(false);
    ClickExpander(0);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_SELECTION_CHANGE", "NID_ITEM_CHECKBOX_CLICKED"}));
    EXPECT_TRUE(tree->IsItemChecked(0));
}

TEST_F(TreeViewTest, QueriesAnswerPastTheEndAndAcrossLoopsOfParents)
{
    Build(kSmallTree);
    struct Case {
        std::uint32_t index;
        std::int32_t depth;
        std::int32_t parent;
        std::uint32_t descendants;
    };
    const Case cases[] = {{0, 0, -1, 3}, {1, 1, 0, 1}, {2, 2, 1, 0}, {4, 0, -1, 0}, {5, 0, -1, 0}, {99, 0, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(tree->GetDepth(c.index), c.depth);
        EXPECT_EQ(tree->GetParentIndex(c.index), c.parent);
        EXPECT_EQ(tree->GetDescendantCount(c.index), c.descendants);
    }
    EXPECT_TRUE(tree->IsAncestor(0, 2));
    EXPECT_FALSE(tree->IsAncestor(2, 0));
    EXPECT_FALSE(tree->IsAncestor(0, 5));

    // A tree keeps its order.
    EXPECT_FALSE(tree->SortAllItems());
    EXPECT_EQ(Items(), "ABCDE");

    // A swap exchanges parent indexes and leaves the others: B's child now
    // names C, which names itself. The queries still end.
    EXPECT_EQ(tree->SwapItems(1, 2), 0);
    EXPECT_EQ(Parents(), (std::vector<std::int32_t>{-1, 1, 0, 0, -1}));
    EXPECT_EQ(tree->SwapItems(0, 9), E_INVALIDARG);
    EXPECT_GE(tree->GetDepth(1), 1);
    EXPECT_FALSE(tree->IsAncestor(0, 1));
    tree->UpdateSubtreeVisibility(1);
}

TEST_F(TreeViewTest, AnInsertedItemShiftsTheParentIndexesAfterIt)
{
    Build(kSmallTree);
    tree->InsertItem(1, HV::MakeStringTag(u"N"));
    EXPECT_EQ(Items(), "ANBCDE");
    EXPECT_EQ(Parents(), (std::vector<std::int32_t>{-1, -1, 0, 2, 0, -1}));
    EXPECT_EQ(tree->GetDepth(3), 2);
}

TEST_F(TreeViewTest, ExpandItemOpensHiddenAndShownItemsInEitherToggleMode)
{
    std::vector<Node> nodes = kSmallTree;
    nodes[0].expanded = nodes[1].expanded = false;
    Build(nodes);
    ASSERT_EQ(Items(), "A(B)(C)(D)E");
    // B has no row: it is expanded directly and stays hidden under A.
    tree->ExpandItem(1);
    EXPECT_TRUE(tree->IsItemChecked(1));
    EXPECT_EQ(Items(), "A(B)(C)(D)E");
    // A is shown: its expander turns, as a click would.
    Listen();
    tree->ExpandItem(0);
    EXPECT_EQ(Items(), "ABCDE");
    EXPECT_EQ(Rows(), "ABCDE");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_SELECTION_CHANGE", "NID_ITEM_CHECK_CHANGE"}));
    // Expanders that do not toggle themselves take no value change: the
    // item is still expanded.
    tree->SetCheckBoxAutoToggle(false);
    tree->SetItemChecked(0, false);
    tree->UpdateSubtreeVisibility(0);
    ASSERT_EQ(Items(), "A(B)(C)(D)E");
    tree->ExpandItem(0);
    EXPECT_TRUE(tree->IsItemChecked(0));
    EXPECT_EQ(Items(), "ABCDE");
    EXPECT_EQ(Expander(0)->GetValue(), 1.0);
}

// A: B (C, D), E; F: G.
const std::vector<Node> kMoveTree = {
    {u"A", -1, true}, {u"B", 0, true}, {u"C", 1, false}, {u"D", 1, false},
    {u"E", 0, false}, {u"F", -1, false}, {u"G", 5, false},
};

TEST_F(TreeViewTest, ReparentingMovesWholeSubtreesAndKeepsEveryParentIndexRight)
{
    struct Case {
        const char* name;
        std::uint32_t item;
        std::int32_t newParent;
        std::uint32_t answer;
        const char* order;
        std::vector<std::int32_t> parents;
    };
    const Case cases[] = {
        {"leaf down under a collapsed parent", 3, 5, 5, "ABCEFDG", {-1, 0, 1, 0, -1, 4, 4}},
        {"leaf up after the parent's subtree", 6, 1, 4, "ABCDGEF", {-1, 0, 1, 1, 1, 0, -1}},
        {"leaf up inside the parent's subtree", 3, 0, 3, "ABCDEFG", {-1, 0, 1, 0, 0, -1, 5}},
        {"subtree down", 1, 5, 3, "AEFBCDG", {-1, 0, -1, 2, 3, 3, 2}},
        {"subtree to the top level", 1, -1, 4, "AEFGBCD", {-1, 0, -1, 2, -1, 4, 4}},
        {"into its own subtree", 1, 2, 1, "ABCDEFG", {-1, 0, 1, 1, 0, -1, 5}},
        {"the first item", 0, 5, 0, "ABCDEFG", {-1, 0, 1, 1, 0, -1, 5}},
        {"the current parent", 2, 1, 2, "ABCDEFG", {-1, 0, 1, 1, 0, -1, 5}},
        {"past the end", 9, 0, 9, "ABCDEFG", {-1, 0, 1, 1, 0, -1, 5}},
        {"no such parent", 3, 7, 3, "ABCDEFG", {-1, 0, 1, 1, 0, -1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(kMoveTree);
        EXPECT_EQ(tree->ReparentItem(c.item, c.newParent), c.answer);
        std::string order;
        for (std::uint32_t i = 0; i < tree->GetItemCount(); ++i)
            order += Narrow(tree->GetItemText(i));
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(Parents(), c.parents);
        // Every item follows its parent, and a moved item is shown.
        for (std::uint32_t i = 0; i < tree->GetItemCount(); ++i)
            EXPECT_LT(tree->GetParentIndex(i), static_cast<std::int32_t>(i)) << i;
        if (c.answer < tree->GetItemCount() && c.answer != c.item) {
            EXPECT_FALSE(tree->GetItemRecord(c.answer).hidden);
        }
    }
}

TEST_F(TreeViewTest, AMoveUnderACollapsedParentExpandsIt)
{
    Build(kMoveTree);
    ASSERT_EQ(Items(), "ABCDEF(G)");
    Listen();
    EXPECT_EQ(tree->ReparentItem(3, 5), 5u);
    EXPECT_EQ(Items(), "ABCEFDG");
    EXPECT_TRUE(tree->IsItemChecked(4));
    EXPECT_EQ(tree->GetSelectedIndexes(), (std::vector<std::uint32_t>{4}));
    // F's expander showed the change as a click would.
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_SELECTION_CHANGE", "NID_ITEM_CHECK_CHANGE"}));
    EXPECT_EQ(tree->GetTotalItemsHeight(), 7 * 14);
}

TEST_F(TreeViewTest, TheIdlePassEndsOnlyARequestTheTreeHolds)
{
    ASSERT_EQ(tree->GetIdleRequestCount(), 0);
    tree->OnIdle();
    EXPECT_EQ(tree->GetIdleRequestCount(), 0);
    ASSERT_GE(tree->BeginIdleRequest(), 0);
    ASSERT_EQ(tree->GetIdleRequestCount(), 1);
    tree->OnIdle();
    EXPECT_EQ(tree->GetIdleRequestCount(), 0);
    tree->OnIdle();
    EXPECT_EQ(tree->GetIdleRequestCount(), 0);
    // Requests still count from zero afterwards.
    ASSERT_GE(tree->BeginIdleRequest(), 0);
    EXPECT_EQ(tree->GetIdleRequestCount(), 1);
    tree->EndIdleRequest();
}

} // namespace
} // namespace velmora::test
