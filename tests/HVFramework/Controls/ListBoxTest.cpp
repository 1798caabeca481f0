/*
 * Exercises LListBox and its LListBoxItem rows through the fixture's lists: items loaded from a
 * string table, a fixed set of rows bound to whichever items are in view, and selection by keys,
 * clicks and calls. Many tests follow the anchor and caret as items are inserted, removed,
 * deselected, sorted or hidden, and check which notifications go out and when, relative to the
 * change. ListBoxTest adds a NotificationRecorder that Listen installs and Ids drains,
 * FillNumbered to rebuild the list as "item 0", "item 1" and so on, and SetAnchorAndCaret to plant
 * anchor and caret states no public call produces. ListBoxItemTest checks the looks, text and tips
 * of single rows.
 */
#include "CountingClient.h"
#include "ListDocuments.h"

#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "Controls/Scrollbar.h"
#include "Utilities/Storage/LHolder.h"
#include "Utilities/Storage/LWrapperStringable.h"
#include "Modifiers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <stdexcept>

namespace velmora::test {
namespace {

using HV::LListBox;
using HV::LListBoxItem;
using HV::RCPtr;

// Key codes passed to Key; each Shift form differs from its plain one only in the 0x02000000 bit.
constexpr std::int32_t kUp = 0x20260000;
constexpr std::int32_t kShiftUp = 0x22260000;
constexpr std::int32_t kDown = 0x20280000;
constexpr std::int32_t kShiftDown = 0x22280000;
constexpr std::int32_t kReturn = 0x200d0000;


// The list's anchor and caret, reached through their protected members.
struct ListAccess : LListBox
{
    // Taking the address through ListAccess passes the protected-access check, and the result
    // points to a member of LListBox itself, so SetAnchorAndCaret applies it to the list with .*
    // and no cast.
    static auto Anchor() { return &ListAccess::m_anchor; }
    static auto Caret() { return &ListAccess::m_caret; }
};

// Adds notification recording and item helpers to the list from ListFixture.
class ListBoxTest : public ListFixture
{
protected:
    void Listen(std::initializer_list<const char16_t*> ids)
    {
        // Makes a fresh recorder each time, so notices from before this call are not counted.
        recorder = NotificationRecorder::Create();
        recorder->Listen(RCPtr<HV::LControl>(list), ids);
    }

    // Drains the recorder through Take, so each call returns only the ids recorded since the
    // previous call.
    std::vector<std::string> Ids()
    {
        std::vector<std::string> ids;
        for (const RecordedNotification& record : recorder->Take())
            ids.push_back(record.id);
        return ids;
    }

    // Item i always gets the text "item i", and the expected texts throughout the tests rely on
    // that.
    void FillNumbered(std::uint32_t count)
    {
        list->RemoveAllItems();
        for (std::uint32_t i = 0; i < count; ++i)
            list->InsertItem(i, HV::MakeStringTag(HV::String::Format(u"item %u", i)));
    }

    // No selection call leaves anchor and caret at an arbitrary pair, so
    // the table's states are written straight into the list.
    void SetAnchorAndCaret(std::int32_t anchor, std::int32_t caret)
    {
        (*list).*ListAccess::Anchor() = anchor;
        (*list).*ListAccess::Caret() = caret;
    }

    // Null until Listen runs or a test assigns one.
    RCPtr<NotificationRecorder> recorder;
};

TEST_F(ListBoxTest, ItemsComeFromTheStringTableAndShowInTheFewRowsThatCoverTheView)
{
    // The string table's order is kept: "apple" between "Cherry" and "Banana" shows the items are
    // not sorted.
    EXPECT_EQ(Texts(*list), (std::vector<std::string>{"Cherry", "apple", "Banana"}));
    // Every row is 14 pixels high, and all the coordinates below are multiples of it plus an
    // offset.
    EXPECT_EQ(list->GetRowHeight(), 14);
    // Five rows fill the 70-pixel view; rows past the last item are
    // disabled and empty.
    FillNumbered(3);
    ASSERT_EQ(list->GetRowCount(), 5u);
    EXPECT_EQ(Narrow(Row(*list, 2)->GetText()), "item 2");
    EXPECT_TRUE(Row(*list, 2)->IsEnabled(false));
    EXPECT_EQ(Narrow(Row(*list, 3)->GetText()), "");
    EXPECT_FALSE(Row(*list, 3)->IsEnabled(false));

    // However many items there are, the rows stay five.
    FillNumbered(500);
    EXPECT_EQ(list->GetRowCount(), 5u);
    // The items' height counts all 500 items, 7000 pixels, even though only five rows exist.
    EXPECT_EQ(list->GetTotalItemsHeight(), 500 * 14);
}

TEST_F(ListBoxTest, MalformedItemTablesAndInsertsPastTheEndChangeNothingTheyShouldNot)
{
    // The "bad" list is loaded from a table with malformed indexes.
    LListBox* bad = ListNamed(u"bad");
    ASSERT_NE(bad, nullptr);
    // The negative and the huge indexes are skipped; the gap stays empty.
    EXPECT_EQ(Texts(*bad), (std::vector<std::string>{"zero", "", "two"}));

    // Index 4 lies past the three items; index 3, equal to the count, appends and answers the new
    // item's index.
    EXPECT_EQ(list->InsertItem(4, HV::MakeStringTag(u"far")), E_INVALIDARG);
    EXPECT_EQ(list->GetItemCount(), 3u);
    EXPECT_EQ(list->InsertItem(3, HV::MakeStringTag(u"end")), 3);
    // A null table is rejected and leaves the four items in place.
    EXPECT_EQ(list->LoadItemsFromStringTable(nullptr), E_INVALIDARG);
    EXPECT_EQ(list->GetItemCount(), 4u);

    // Past-the-end queries answer their documented neutral values.
    EXPECT_EQ(list->SetItem(9, HV::MakeStringTag(u"x")), 0);
    EXPECT_EQ(list->RemoveItem(9), E_INVALIDARG);
    EXPECT_EQ(list->SetItemHidden(9, true), E_INVALIDARG);
    EXPECT_EQ(list->SelectItems(9, -1, true), E_INVALIDARG);
    EXPECT_EQ(list->SortItems(2, 3), E_INVALIDARG);
    EXPECT_EQ(list->DeselectItem(9), 1);
    EXPECT_FALSE(list->GetItemData(9));
    EXPECT_EQ(Narrow(list->GetItemText(9)), "");
    // Row 99 is far past the five rows, so no control comes back.
    EXPECT_FALSE(list->GetRowControl(99));
}

TEST_F(ListBoxTest, SetItemCountReturnsAtOnceForTheSameCountAndGrowsWithEmptyItems)
{
    Listen({u"NID_CLIENT_EXTENT_CHANGE"});
    // The count already is 3, so nothing changes and no extent notice goes out.
    EXPECT_EQ(list->SetItemCount(3), 3);
    EXPECT_TRUE(recorder->Take().empty());
    EXPECT_EQ(list->SetItemCount(6), 6);
    EXPECT_EQ(Texts(*list), (std::vector<std::string>{"Cherry", "apple", "Banana", "", "", ""}));
    // One extent update after the bulk change, not one per item.
    EXPECT_EQ(recorder->Take().size(), 1u);
    // Shrinking keeps the first items and drops the rest.
    EXPECT_EQ(list->SetItemCount(1), 1);
    EXPECT_EQ(Texts(*list), (std::vector<std::string>{"Cherry"}));
}

TEST_F(ListBoxTest, AnEmptyListAnswersWithoutSelectingAnything)
{
    list->RemoveAllItems();
    Listen({u"NID_SELECTION_CHANGE"});
    // Clearing a list that is already empty answers 1, not 0.
    EXPECT_EQ(list->RemoveAllItems(), 1);
    // Index 0 does not exist in the empty list.
    EXPECT_EQ(list->EnsureItemVisible(0), E_INVALIDARG);
    Key(*list, kDown);
    Key(*list, kUp);
    EXPECT_TRUE(Selected(*list).empty());
    EXPECT_EQ(list->GetCaret(), -1);
    EXPECT_TRUE(recorder->Take().empty());
}

TEST_F(ListBoxTest, KeysMoveTheSelectionFromTheCaret)
{
    Listen({u"NID_SELECTION_CHANGE"});
    // With nothing selected Up does nothing and Down takes the first item.
    Key(*list, kUp);
    EXPECT_TRUE(Selected(*list).empty());
    // Down with nothing selected takes item 0.
    Key(*list, kDown);
    EXPECT_EQ(Selected(*list), (std::vector<std::uint32_t>{0}));
    Key(*list, kDown);
    Key(*list, kDown);
    // This fourth Down finds item 2 last and changes nothing, so the notices below count four:
    // three Downs and the Shift+Up.
    Key(*list, kDown);
    EXPECT_EQ(Selected(*list), (std::vector<std::uint32_t>{2}));
    // Without multiple selection Shift has no effect, and Up just moves the single selection to
    // item 1.
    Key(*list, kShiftUp);
    EXPECT_EQ(Selected(*list), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(Ids(), (std::vector<std::string>(4, "NID_SELECTION_CHANGE")));

    // With multiple selection Shift extends from the anchor.
    list->multipleSelection = true;
    // The anchor stays at item 1, where the last single selection left it, so Shift+Down selects
    // items 1 and 2.
    Key(*list, kShiftDown);
    EXPECT_EQ(Selected(*list), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(ListBoxTest, SelectingTheOnlySelectedItemAgainOnlyScrollsItIntoView)
{
    // Fifty items, far more than the five rows, so the list can scroll.
    FillNumbered(50);
    list->SelectItems(40, -1, true);
    // Scrolls back to the top and leaves item 40 selected but out of view.
    list->EnsureItemVisible(0);
    ASSERT_EQ(list->GetFirstVisible(), 0);
    Listen({u"NID_SELECTION_CHANGE"});
    // Reselecting answers the item's index and sends no notice, because the selection is
    // unchanged.
    EXPECT_EQ(list->SelectItems(40, -1, true), 40);
    EXPECT_TRUE(recorder->Take().empty());
    // Item 40 is now the last full row of the five.
    EXPECT_EQ(list->GetFirstVisible(), 36);
    EXPECT_EQ(list->RowOfItem(40), 4);
}

TEST_F(ListBoxTest, RemovingAnItemMovesAnchorAndCaretByWhereItLay)
{
    struct Case
    {
        std::uint32_t removed;
        std::int32_t anchor;
        std::int32_t caret;
    };
    // Anchor 3 and caret 6 (a range selected from 3 to 6).
    const Case cases[] = {
        {1, 2, 5},    // below both: both move down by one
        {4, -1, -1},  // between them: both are lost
        {8, 3, 6},    // above both: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        // Each case starts from ten fresh items.
        FillNumbered(10);
        list->multipleSelection = true;
        // With multiple selection, this sets anchor 3 and caret 6, the state every case starts
        // from.
        list->SelectItems(3, 6, true);
        list->RemoveItem(c.removed);
        EXPECT_EQ(list->GetAnchor(), c.anchor);
        EXPECT_EQ(list->GetCaret(), c.caret);
    }
}

// Runs `act` for every notification it is registered for.
struct Reaction : HV::LNotificationClient
{
    // Calling act while it is empty would throw std::bad_function_call, so act must be set before
    // the first notice arrives.
    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                           const RCPtr<HV::LNotification>&) override
    {
        ++calls;
        act();
        return 0;
    }
    std::function<void()> act;
    int calls = 0;
};

// Removing the selected item 1 sends one selection change, and a handler that changes the list
// from inside that notice must find the removal finished.
TEST_F(ListBoxTest, ARemovalIsCompleteBeforeItsSelectionChangeGoesOut)
{
    struct Case
    {
        const char* what;
        std::function<void(LListBox&)> handler;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"the handler empties the list", [](LListBox& box) { box.RemoveAllItems(); }, {}},
        {"the handler removes the item before", [](LListBox& box) { box.RemoveItem(0); },
         {"item 2", "item 3", "item 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FillNumbered(5);
        list->SelectItems(1, -1, true);
        // A new Reaction for each case, registered and unregistered within the same pass.
        const RCPtr<Reaction> reaction(new Reaction);
        // act captures c and the list by reference, so it is valid only within this pass of the
        // loop.
        reaction->act = [&] {
            // The list the handler sees has lost the item already.
            EXPECT_EQ(Texts(*list), (std::vector<std::string>{"item 0", "item 2", "item 3", "item 4"}));
            c.handler(*list);
        };
        reaction->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(RCPtr<HV::LControl>(list)),
                           u"NID_SELECTION_CHANGE", 0);
        // RemoveItem answers the item count left after the handler has run: 0 once the handler
        // emptied the list, 3 after it also removed item 0.
        EXPECT_EQ(list->RemoveItem(1), static_cast<HRESULT>(c.left.size()));
        // The handler's own removal sends no second notice, since nothing is selected by then.
        EXPECT_EQ(reaction->calls, 1);
        EXPECT_EQ(Texts(*list), c.left);
        // Row 0 is rebound to the new first item, or is blank when no item is left.
        EXPECT_EQ(Narrow(Row(*list, 0)->GetText()), c.left.empty() ? "" : c.left[0]);
        EXPECT_TRUE(Selected(*list).empty());
        // Unregistering before the pass ends keeps the next case's removal from calling this act,
        // whose captured case is gone by then.
        reaction->Unregister(HV::ConstRCPtr<HV::LNotificationDistributor>(RCPtr<HV::LControl>(list)),
                             u"NID_SELECTION_CHANGE");
    }
}

TEST_F(ListBoxTest, AHandlerThatThrowsDuringARemovalLeavesTheListAnnouncingItsSelection)
{
    // Each removal holds the selection notice while a handler of the
    // extent change throws out of it.
    struct Case
    {
        const char* what;
        std::function<void(LListBox&)> remove;
    };
    const Case cases[] = {
        {"one item", [](LListBox& box) { box.RemoveItem(1); }},
        {"every item", [](LListBox& box) { box.RemoveAllItems(); }},
        {"items past a smaller count", [](LListBox& box) { box.SetItemCount(3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FillNumbered(5);
        list->SelectItems(1, -1, true);
        // The list as a notification source, used to register and unregister the throwing client.
        const HV::ConstRCPtr<HV::LNotificationDistributor> source{RCPtr<HV::LControl>(list)};
        const RCPtr<ThrowingClient> failing(new ThrowingClient);
        failing->Register(source, u"NID_CLIENT_EXTENT_CHANGE", 0);
        // The exception raised in the extent handler passes through the removal to the caller.
        EXPECT_THROW(c.remove(*list), std::runtime_error);
        failing->Unregister(source, u"NID_CLIENT_EXTENT_CHANGE");
        // The throwing handler ran exactly once.
        EXPECT_EQ(failing->count, 1);

        // Refilling and then clicking shows that selection notices go out again after the throw.
        FillNumbered(5);
        Listen({u"NID_SELECTION_CHANGE"});
        // y 33 lies in row 2, which covers y 28 to 42.
        input->Click(20, 2 * 14 + 5);
        EXPECT_EQ(Selected(*list), (std::vector<std::uint32_t>{2}));
        EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_SELECTION_CHANGE"}));
    }
}

TEST_F(ListBoxTest, AnInsertionAtOrBeforeTheCaretMovesAnchorAndCaretWithTheirItems)
{
    struct Case
    {
        std::uint32_t inserted;
        std::int32_t anchor;
        std::int32_t caret;
    };
    // Anchor 2 and caret 4 (a range selected from 2 to 4).
    const Case cases[] = {
        {0, 3, 5},  // before both
        {2, 3, 5},  // at the anchor
        {3, 2, 5},  // between them
        {4, 2, 5},  // at the caret
        {5, 2, 4},  // after both
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inserted);
        // Six fresh items; with multiple selection, SelectItems(2, 4, true) sets anchor 2 and
        // caret 4.
        FillNumbered(6);
        list->multipleSelection = true;
        list->SelectItems(2, 4, true);
        // An insert pushes the item at its index and every item after it up by one, so the anchor
        // and caret move when the insert lands at or before their item.
        list->InsertItem(c.inserted, HV::MakeStringTag(u"new"));
        EXPECT_EQ(list->GetAnchor(), c.anchor);
        EXPECT_EQ(list->GetCaret(), c.caret);
        // In every case the caret still names "item 4".
        EXPECT_EQ(Narrow(list->GetItemText(static_cast<std::uint32_t>(list->GetCaret()))), "item 4");
    }
    // Down goes on from the item the caret was on.
    FillNumbered(6);
    list->multipleSelection = false;
    // Selects item 2 alone; the insert at 0 then moves it, and the caret with it, to index 3.
    list->SelectItems(2, -1, true);
    list->InsertItem(0, HV::MakeStringTag(u"new"));
    Key(*list, kDown);
    // Down from the caret at 3 selects index 4, which holds "item 3".
    EXPECT_EQ(Selected(*list), (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(Narrow(list->GetItemText(4)), "item 3");
}

TEST_F(ListBoxTest, DeselectingMovesAnchorAndCaretByTheTable)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint32_t> selected; // added in this order
        std::int32_t anchor;
        std::int32_t caret;
        std::uint32_t deselected;
        std::int32_t expectedAnchor;
        std::int32_t expectedCaret;
    };
    // From the cases: a deselected anchor moves to the adjacent selected item, the next one first,
    // else to -1; a deselected caret does the same but, with no adjacent selected item, falls back
    // to the anchor, or to -1 if there is none; where both sit on the deselected item and it has
    // no adjacent selected item, both end on item 1, the only one left.
    const Case cases[] = {
        {"the last selected item", {4}, 4, 4, 4, -1, -1},
        {"neither anchor nor caret", {2, 3, 4}, 2, 4, 3, 2, 4},
        {"the anchor, next one selected", {2, 3, 4}, 2, 4, 2, 3, 4},
        {"the anchor, only the one before selected", {1, 2, 6}, 2, 6, 2, 1, 6},
        {"the anchor, no neighbour", {2, 6}, 2, 6, 2, -1, 6},
        {"the caret, next one selected, anchor on it", {4, 5}, 4, 4, 4, 5, 5},
        {"the caret, next one selected", {1, 4, 5}, 1, 4, 4, 1, 5},
        {"the caret, the one before selected", {1, 3, 4}, 1, 4, 4, 1, 3},
        {"the caret, no neighbour", {1, 4}, 1, 4, 4, 1, 1},
        {"the caret, no neighbour, no anchor", {1, 4}, -1, 4, 4, -1, -1},
        {"the caret, anchor on it", {1, 4}, 4, 4, 4, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FillNumbered(10);
        list->multipleSelection = true;
        // Selects the items one by one; the anchor and caret this leaves are then overwritten.
        for (std::uint32_t i : c.selected)
            list->SetItemValue(i, 1);
        ASSERT_EQ(Selected(*list), c.selected);
        SetAnchorAndCaret(c.anchor, c.caret);
        Listen({u"NID_SELECTION_CHANGE"});
        // DeselectItem answers 0 for a selected item, where it answered 1 for item 9 of the
        // four-item list earlier.
        EXPECT_EQ(list->DeselectItem(c.deselected), 0);
        EXPECT_EQ(list->GetAnchor(), c.expectedAnchor);
        EXPECT_EQ(list->GetCaret(), c.expectedCaret);
        // Each deselection sends exactly one selection notice.
        EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_SELECTION_CHANGE"}));
    }
}

TEST_F(ListBoxTest, ClicksOnRowsSelectAndShiftAndCtrlExtendTheSelection)
{
    FillNumbered(5);
    list->multipleSelection = true;
    Listen({u"NID_SELECTION_CHANGE", u"NID_ITEM_DOUBLE_CLICKED", u"NID_ITEM_RIGHT_CLICK"});
    // Clicks 5 pixels into the row, at y = row × 14 + 5, so row 3 is hit at 47.
    auto clickRow = [&](int row, int modifiers) { input->Click(20, row * 14 + 5, 1, modifiers); };
    struct Step
    {
        int row;
        int modifiers;
        std::vector<std::uint32_t> selected;
    };
    const Step steps[] = {
        {1, 0, {1}},
        {3, kShift, {1, 2, 3}},       // a range from the anchor
        {0, kCtrl, {0, 1, 2, 3}},     // Ctrl adds
        {2, kCtrl, {0, 1, 3}},        // and toggles off
        {4, kCtrl | kShift, {0, 1, 3, 4}},
        {2, 0, {2}},                  // a plain click starts over
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.row);
        clickRow(step.row, step.modifiers);
        // Each step's selection is the whole set after the click; the Ctrl+Shift step adds row 4
        // alone and leaves row 2 unselected.
        EXPECT_EQ(Selected(*list), step.selected);
    }
    // Drops the notices from the steps so that only the clicks below are counted.
    recorder->Clear();

    // Press and release on row 0 change the selection from {2} to {0}, which gives the one
    // selection notice.
    input->Press(20, 5);
    input->Release(20, 5);
    // The double click on the already selected row 0 reports only NID_ITEM_DOUBLE_CLICKED.
    input->DoubleClick(20, 5);
    input->Release(20, 5);
    // The click with 4 as its third argument on row 3 reports NID_ITEM_RIGHT_CLICK and, by the
    // expected list, sends no selection notice.
    input->Click(20, 3 * 14 + 5, 4);
    const std::vector<RecordedNotification> records = recorder->Take();
    std::vector<std::string> ids;
    for (const RecordedNotification& record : records)
        ids.push_back(record.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"NID_SELECTION_CHANGE", "NID_ITEM_DOUBLE_CLICKED", "NID_ITEM_RIGHT_CLICK"}));
}

TEST_F(ListBoxTest, ARightClickNamesItsItemAndAClickOnAnEmptyRowDoesNothing)
{
    // Two items fill rows 0 and 1, so row 3 is empty.
    FillNumbered(2);
    struct Catcher : HV::LNotificationClient
    {
        HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                               const RCPtr<HV::LNotification>& notification) override
        {
            // Only an LHolder<int> payload is recorded; any other payload is skipped.
            if (const auto* holder = dynamic_cast<const HV::LHolder<int>*>(notification->GetPayload().Get()))
                items.push_back(holder->Get());
            return 0;
        }
        std::vector<int> items;
    };
    const RCPtr<Catcher> catcher(new Catcher);
    catcher->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(RCPtr<HV::LControl>(list)), u"NID_ITEM_RIGHT_CLICK", 0);
    // A right click on row 1 reports item 1.
    input->Click(20, 14 + 5, 4);
    // A right click on row 3, past the two items, reports nothing.
    input->Click(20, 3 * 14 + 5, 4);
    // A plain click on that empty row selects nothing.
    input->Click(20, 3 * 14 + 5);
    EXPECT_EQ(catcher->items, (std::vector<int>{1}));
    EXPECT_TRUE(Selected(*list).empty());
}

TEST_F(ListBoxTest, HiddenItemsTakeNoRowAndNoHeight)
{
    FillNumbered(12);
    // Answers 0 when the item's hidden state changes and 1 when the item already had that state.
    EXPECT_EQ(list->SetItemHidden(1, true), 0);
    EXPECT_EQ(list->SetItemHidden(1, true), 1);
    list->SetItemHidden(2, true);
    list->RefreshRows(0);
    // Ten of the twelve items are shown: 10 × 14 = 140.
    EXPECT_EQ(list->GetTotalItemsHeight(), 10 * 14);
    EXPECT_EQ(Narrow(Row(*list, 1)->GetText()), "item 3");
    // Hidden item 2 has no row; item 3 takes row 1, right after item 0.
    EXPECT_EQ(list->RowOfItem(2), -1);
    EXPECT_EQ(list->RowOfItem(3), 1);
    EXPECT_EQ(list->ItemIndexOfRow(list->GetRowControl(1)), 3);
    // The second row shows item 3, and so does the point on it.
    EXPECT_EQ(list->ItemAtPoint(20, 14 + 5), 3);
    // Row 4 shows the fifth shown item; the shown items 0, 3, 4, 5 and 6 make it item 6.
    EXPECT_EQ(list->ItemAtPoint(20, 4 * 14 + 5), 6);
    // A point left of the list, or at y 70 just past the five 14-pixel rows, hits no item.
    EXPECT_EQ(list->ItemAtPoint(-1, 5), -1);
    EXPECT_EQ(list->ItemAtPoint(20, 70), -1);

    // A hidden selected item is deselected; scrolling steps over hidden items.
    list->SelectItems(4, -1, true);
    list->SetItemHidden(4, true);
    EXPECT_TRUE(Selected(*list).empty());
    // Shown now: 0, 3, 5, 6, 7 ... 11; the last page starts four shown
    // items before the end, and the offset counts shown rows only.
    list->EnsureItemVisible(11);
    // Nine items are shown and the last five start at item 7; the shown items before it, 0, 3, 5
    // and 6, make the offset 4 × 14 = 56.
    EXPECT_EQ(list->GetFirstVisible(), 7);
    EXPECT_EQ(list->GetClientOffset().y, 4 * 14);
    EXPECT_EQ(Narrow(Row(*list, 4)->GetText()), "item 11");
}

TEST_F(ListBoxTest, HidingTheFirstShownItemBindsTheRowsToTheItemsThatFollow)
{
    struct Case
    {
        const char* what;
        std::uint32_t shownLast;  // scrolled so that this item is in view
        std::uint32_t hidden;
        std::int32_t firstVisible;
        std::vector<std::string> rows;
    };
    // Eight items in five rows.
    const Case cases[] = {
        {"at the top", 0, 0, 1, {"item 1", "item 2", "item 3", "item 4", "item 5"}},
        {"on the last page", 7, 3, 2, {"item 2", "item 4", "item 5", "item 6", "item 7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FillNumbered(8);
        // EnsureItemVisible(7) scrolls to the last page, items 3 to 7; item 0 needs no scrolling.
        list->EnsureItemVisible(c.shownLast);
        // In each case the item to be hidden is the first visible one.
        ASSERT_EQ(list->GetFirstVisible(), static_cast<std::int32_t>(c.hidden));
        EXPECT_EQ(list->SetItemHidden(c.hidden, true), 0);
        // At the top, the next item, 1, becomes first; on the last page, hiding 3 leaves only four
        // items after it, so the view moves back to item 2 to keep all five rows filled.
        EXPECT_EQ(list->GetFirstVisible(), c.firstVisible);
        std::vector<std::string> rows;
        for (std::uint32_t p = 0; p < 5; ++p)
            rows.push_back(Narrow(Row(*list, p)->GetText()));
        EXPECT_EQ(rows, c.rows);
        // The first row is the first item shown, for the pointer too.
        input->Click(20, 5);
        EXPECT_EQ(Selected(*list), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.firstVisible)}));
        // Unhides the item before the next case, which refills the list anyway.
        list->SetItemHidden(c.hidden, false);
    }
}

TEST_F(ListBoxTest, RemovedItemsLeaveTheExtentAndTheBarsRange)
{
    LListBox* barred = ListNamed(u"barred");
    ASSERT_NE(barred, nullptr);
    ASSERT_TRUE(barred->GetVerticalBar());
    barred->RemoveAllItems();
    for (std::uint32_t i = 0; i < 20; ++i)
        barred->InsertItem(i, HV::MakeStringTag(HV::String::Format(u"item %u", i)));
    // Twenty items give an extent of 20 × 14 = 280 pixels.
    EXPECT_EQ(barred->GetClientExtent().y, 20 * 14);
    // Counts down from 19 to 5 and removes from the end, so the remaining indexes stay valid.
    for (std::uint32_t i = 20; i-- > 5;)
        barred->RemoveItem(i);
    EXPECT_EQ(barred->GetClientExtent().y, 5 * 14);
    // End shows the last four of the five items, every row filled.
    Key(*barred, 0x20230000);
    // With five items and four rows, the last page starts at item 1.
    EXPECT_EQ(barred->GetFirstVisible(), 1);
    for (std::uint32_t p = 0; p < 4; ++p)
        EXPECT_EQ(Narrow(Row(*barred, p)->GetText()), "item " + std::to_string(p + 1));
}

TEST_F(ListBoxTest, ALongListReplacedByAShortOneShowsTheShortOneFromTheTop)
{
    // A thousand items, scrolled and with one selected, give way to three,
    // the second of them selected: in "barred" (four rows and a bar, which
    // brings the view back within the extent) and in "list" (five rows, no
    // bar).
    const std::vector<std::u16string> shortTexts = {u"a", u"b", u"c"};
    // Renames items 0 to 2 in place with SetItem.
    const auto setTexts = [&](LListBox& box) {
        for (std::uint32_t i = 0; i < shortTexts.size(); ++i)
            box.SetItem(i, HV::MakeStringTag(shortTexts[i].c_str()));
    };
    struct Case
    {
        const char* what;
        std::int32_t scrolledTo;
        std::function<void(LListBox&)> replace;
    };
    const Case cases[] = {
        {"emptied, then filled item by item", 500, [&](LListBox& box) { Fill(box, shortTexts); }},
        {"emptied from its end, then counted and named", 999,
         [&](LListBox& box) {
             box.RemoveAllItems();
             box.SetItemCount(3);
             setTexts(box);
         }},
        {"cut to three and renamed", 999,
         [&](LListBox& box) {
             box.SetItemCount(3);
             setTexts(box);
         }},
        {"cut to three from the top", 0,
         [&](LListBox& box) {
             box.SetItemCount(3);
             setTexts(box);
         }},
    };
    for (const char16_t* name : {u"barred", u"list"}) {
        LListBox* box = ListNamed(name);
        ASSERT_NE(box, nullptr);
        // The expected row count: four for "barred", five for "list".
        const std::uint32_t rows = name == std::u16string_view(u"barred") ? 4 : 5;
        for (const Case& c : cases) {
            SCOPED_TRACE(Narrow(HV::String(name)) + ": " + c.what);
            box->RemoveAllItems();
            // Creates 1000 empty items at once, then names each one.
            box->SetItemCount(1000);
            for (std::uint32_t i = 0; i < 1000; ++i)
                box->SetItem(i, HV::MakeStringTag(HV::String::Format(u"item %u", i)));
            // Selecting the item scrolls it into view, so only the case at 0 stays at the top.
            box->SelectItems(c.scrolledTo, -1, true);
            ASSERT_EQ(box->GetClientExtent().y, 1000 * 14);
            ASSERT_EQ(box->GetFirstVisible() > 0, c.scrolledTo > 0);

            // Recording starts after the build, so only the replacement and the later selection
            // are counted.
            recorder = NotificationRecorder::Create();
            recorder->Listen(RCPtr<HV::LControl>(box), {u"NID_SELECTION_CHANGE"});
            c.replace(*box);

            // From the top, with no bar: three rows' worth of content.
            EXPECT_EQ(Texts(*box), (std::vector<std::string>{"a", "b", "c"}));
            EXPECT_EQ(box->GetFirstVisible(), 0);
            EXPECT_EQ(box->GetClientOffset().y, 0);
            // Three items give 42 pixels of extent.
            EXPECT_EQ(box->GetClientExtent().y, 3 * 14);
            // With 42 pixels of content, the vertical bar is not usable.
            EXPECT_FALSE(LListBox::IsPartUsable(box->GetVerticalBar().Get()));
            ASSERT_EQ(box->GetRowCount(), rows);
            // Rows 0 to 2 show the three items and the rest are blank and disabled, each row
            // placed p × 14 from the top.
            for (std::uint32_t p = 0; p < rows; ++p) {
                SCOPED_TRACE(p);
                EXPECT_EQ(Narrow(Row(*box, p)->GetText()), p < 3 ? Texts(*box)[p] : "");
                EXPECT_EQ(Row(*box, p)->IsEnabled(false), p < 3);
                EXPECT_EQ(Row(*box, p)->GetPlacementRectangle().y, p * 14.0);
            }
            EXPECT_EQ(box->GetItemRect(2).y, 2 * 14.0);

            box->SelectItems(1, -1, true);
            EXPECT_EQ(Selected(*box), (std::vector<std::uint32_t>{1}));
            EXPECT_EQ(box->GetAnchor(), 1);
            EXPECT_EQ(box->GetCaret(), 1);
            // The loss of the selected item, when it went, then the new
            // selection.
            EXPECT_EQ(Ids().size(), c.scrolledTo >= 3 ? 2u : 1u);
            EXPECT_EQ(box->GetFirstVisible(), 0);
            for (std::uint32_t p = 0; p < rows; ++p)
                EXPECT_EQ(Row(*box, p)->GetValue(), p == 1 ? 1.0 : 0.0);
            // The pointer finds the items where they show.
            EXPECT_EQ(box->ItemAtPoint(20, 2 * 14 + 5), 2);
            // Row 3 is blank, so the point on it finds no item.
            EXPECT_EQ(box->ItemAtPoint(20, 3 * 14 + 5), -1);
        }
    }
}

TEST_F(ListBoxTest, SortingARangeSortsExactlyThatRangeAndKeepsAnchorAndCaretOnTheirItems)
{
    // Six items of mixed case; only items 1 to 4 are sorted below.
    Fill(*list, {u"d", u"Zulu", u"bravo", u"Alpha", u"charlie", u"a"});
    list->multipleSelection = true;
    list->SelectItems(2, 3, true); // anchor on "bravo", caret on "Alpha"
    // Items 1 to 4 sort without regard to case into "Alpha", "bravo", "charlie", "Zulu", while "d"
    // and "a" outside the range stay put.
    EXPECT_EQ(list->SortItems(1, 4), 0);
    EXPECT_EQ(Texts(*list), (std::vector<std::string>{"d", "Alpha", "bravo", "charlie", "Zulu", "a"}));
    EXPECT_EQ(Narrow(list->GetItemText(static_cast<std::uint32_t>(list->GetAnchor()))), "bravo");
    EXPECT_EQ(Narrow(list->GetItemText(static_cast<std::uint32_t>(list->GetCaret()))), "Alpha");
    // The selection follows its items to their new indexes 1 and 2.
    EXPECT_EQ(Selected(*list), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(Narrow(Row(*list, static_cast<std::uint32_t>(list->RowOfItem(1)))->GetText()), "Alpha");
    // This call answers 1 rather than the 0 of the sort above.
    EXPECT_EQ(list->SortItems(0, 0), 1);

    // A sorted list sorts itself after every insertion.
    list->sorted = true;
    // Inserted at 0, "b" ends up between "Alpha" and "bravo" after the sort.
    list->InsertItem(0, HV::MakeStringTag(u"b"));
    EXPECT_EQ(Texts(*list), (std::vector<std::string>{"a", "Alpha", "b", "bravo", "charlie", "d", "Zulu"}));
    // A case-insensitive search finds "Alpha"; with case counted, nothing matches.
    EXPECT_EQ(list->FindItemByText(u"ALPHA", false), 1);
    EXPECT_EQ(list->FindItemByText(u"ALPHA", true), -1);
}

TEST_F(ListBoxTest, SelectingByTextSearchesAfterTheStartAndWrapsAroundToTheStartItem)
{
    Fill(*list, {u"x", u"Only", u"x", u"y"});
    const struct
    {
        const char16_t* text;
        std::int32_t start;
        bool caseSensitive;
        std::int32_t found;
    } cases[] = {
        {u"x", 0, false, 2},     // the first match after the start
        {u"x", 2, false, 0},     // past the end the search wraps to 0
        {u"only", 1, false, 1},  // only the start item matches: it is searched last
        {u"only", 1, true, -1},  // no match when the case counts
        {u"Only", 1, true, 1},
        {u"x", 4, false, 0},     // a start at the end counts as -1
        {u"x", -2, false, 0},    // as one below -1 does
        {u"z", 1, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(HV::String(c.text)) + " from " + std::to_string(c.start));
        // Item 3 is selected before each search, so a failed search leaves it selected.
        list->SelectItems(3, -1, true);
        // Answers the matched index, or -1, and moves the selection to the match.
        EXPECT_EQ(list->SelectItemByText(c.text, c.start, c.caseSensitive), c.found);
        EXPECT_EQ(Selected(*list), (std::vector<std::uint32_t>{c.found < 0 ? 3u : std::uint32_t(c.found)}));
    }
}

TEST_F(ListBoxTest, PopupModeFollowsThePointerAndHidesBeforeItAnnouncesTheChoice)
{
    FillNumbered(4);
    list->SetPopupMode(true);
    Listen({u"NID_SELECTION_CHANGE", u"NID_ITEM_ACTIVATED"});
    // Records the list's visibility at each activation notice.
    std::vector<bool> visibleWhenActivated;
    struct Watcher : HV::LNotificationClient
    {
        HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                               const RCPtr<HV::LNotification>&) override
        {
            seen->push_back(owner->IsVisible(0));
            return 0;
        }
        LListBox* owner = nullptr;
        std::vector<bool>* seen = nullptr;
    };
    const RCPtr<Watcher> watcher(new Watcher);
    watcher->owner = list;
    watcher->seen = &visibleWhenActivated;
    watcher->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(RCPtr<HV::LControl>(list)), u"NID_ITEM_ACTIVATED", 0);

    // Hovering selects; a press selects nothing more; no change is announced.
    input->Move(20, 14 + 5);
    EXPECT_EQ(Selected(*list), (std::vector<std::uint32_t>{1}));
    input->Move(20, 2 * 14 + 5);
    EXPECT_EQ(Selected(*list), (std::vector<std::uint32_t>{2}));
    // The row hands the held button to the list, which tracks the drag.
    input->Press(20, 2 * 14 + 5);
    EXPECT_TRUE(list->HasCapture());
    EXPECT_FALSE(Row(*list, 2)->HasCapture());
    // The drag over row 3 moves the selection while the list holds the capture.
    input->Move(20, 3 * 14 + 5);
    EXPECT_EQ(Selected(*list), (std::vector<std::uint32_t>{3}));
    // Releasing over row 3 activates it; the hover selections sent no selection notice.
    input->Release(20, 3 * 14 + 5);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_ITEM_ACTIVATED"}));
    // The list was already hidden when the activation went out.
    EXPECT_EQ(visibleWhenActivated, (std::vector<bool>{false}));
}

TEST_F(ListBoxTest, ReturnActivatesTheCaretItem)
{
    Listen({u"NID_ITEM_ACTIVATED"});
    // With nothing selected, Return activates nothing.
    Key(*list, kReturn);
    EXPECT_TRUE(Ids().empty());
    list->SelectItems(1, -1, true);
    Key(*list, kReturn);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"NID_ITEM_ACTIVATED"}));
    // Outside popup mode the list stays visible after an activation.
    EXPECT_TRUE(list->IsVisible(0));
}

TEST_F(ListBoxTest, ASkinsOwnRowsBecomeTheItemsAndAListWithoutRowsStillKeepsItems)
{
    // The "fixed" list takes its items from its skin's two rows.
    LListBox* fixedRows = ListNamed(u"fixed");
    ASSERT_NE(fixedRows, nullptr);
    EXPECT_EQ(Texts(*fixedRows), (std::vector<std::string>{"Beta", "Alpha"}));
    EXPECT_EQ(fixedRows->GetRowCount(), 2u);
    fixedRows->SelectItems(1, -1, true);
    // Selecting item 1 sets row 1's value to 1.
    EXPECT_EQ(fixedRows->GetRowControl(1)->GetValue(), 1.0);

    // Without a usable template there are no rows; the items still work.
    for (const char16_t* name : {u"bare", u"wrong"}) {
        LListBox* rowless = ListNamed(name);
        ASSERT_NE(rowless, nullptr);
        EXPECT_EQ(rowless->InsertItem(0, HV::MakeStringTag(u"x")), 0);
        EXPECT_EQ(rowless->SelectItems(0, -1, true), 0);
        EXPECT_EQ(rowless->GetRowCount(), 0u);
        // Without rows, EnsureItemVisible answers 1 and no point hits an item, and the Down key
        // below still runs without error.
        EXPECT_EQ(rowless->EnsureItemVisible(0), 1);
        EXPECT_EQ(rowless->ItemAtPoint(5, 5), -1);
        Key(*rowless, kDown);
        // Answers 0 because there was an item to remove, where an empty list answered 1.
        EXPECT_EQ(rowless->RemoveAllItems(), 0);
    }
}

// -- Rows --------------------------------------------------------------------------

class ListBoxItemTest : public ListFixture
{
};

TEST_F(ListBoxItemTest, TheLookFollowsHoverPressAndAlternation)
{
    // Runs the same steps once with the plain look and once with the alternate look.
    for (const bool alternate : {false, true}) {
        SCOPED_TRACE(alternate);
        list->RemoveAllItems();
        list->InsertItem(0, HV::MakeStringTag(u"one"));
        list->SetItemAlternateLook(0, alternate);
        LListBoxItem* row = Row(*list, 0);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->IsNotFocusable(false));
        // Base looks are 0 plain and 7 selected, or 3 and 10 when alternate; hover adds 1 and
        // pressed adds 2, so a pressed alternate row shows 12.
        const int plain = alternate ? 3 : 0;
        const int selected = alternate ? 10 : 7;
        struct Step
        {
            const char* what;
            std::function<void()> act;
            int look;
        };
        // The press selects the item; "pressed" needs the drag threshold
        // crossed, and outside the row a held press shows the hover look.
        const Step steps[] = {
            {"plain", [&] { input->Move(150, 150); }, plain},
            {"hover", [&] { input->Move(20, 5); }, plain + 1},
            {"press, no movement", [&] { input->Press(20, 5); }, selected},
            {"pressed", [&] { input->Move(22, 6); }, selected + 2},
            {"pressed, pointer outside", [&] { input->Move(150, 150); }, selected + 1},
            {"back over the row", [&] { input->Move(22, 6); }, selected + 2},
            {"released outside", [&] {
                 // The release outside keeps the selection, and after the following move the row
                 // shows the selected look without hover.
                 input->Release(150, 150);
                 input->Move(151, 150);
             }, selected},
        };
        for (const Step& step : steps) {
            step.act();
            EXPECT_EQ(row->GetFirstWeightedLook(), step.look) << step.what;
        }
    }
}

TEST_F(ListBoxItemTest, DisabledSelectedRowsAndSeparatorsShowLookThirteen)
{
    list->RemoveAllItems();
    list->InsertItem(0, HV::MakeStringTag(u"one"));
    LListBoxItem* row = Row(*list, 0);
    ASSERT_NE(row, nullptr);
    // A separator shows look 13 and no text; turning it off brings the text back.
    list->SetItemSeparator(0, true);
    EXPECT_EQ(row->GetFirstWeightedLook(), 13);
    EXPECT_EQ(Narrow(row->GetText()), "");
    list->SetItemSeparator(0, false);
    EXPECT_EQ(Narrow(row->GetText()), "one");

    list->SetItemValue(0, 1);
    // In a disabled list a selected row shows look 13 and an unselected one shows 6.
    list->SetEnabled(false);
    EXPECT_EQ(row->GetFirstWeightedLook(), 13);
    list->SetItemValue(0, 0);
    EXPECT_EQ(row->GetFirstWeightedLook(), 6);
    // Rows past the last item are disabled.
    EXPECT_EQ(Row(*list, 1)->GetFirstWeightedLook(), 6);
}

TEST_F(ListBoxItemTest, ATruncatedRowShowsItsTextAsItsTip)
{
    list->RemoveAllItems();
    list->InsertItem(0, HV::MakeStringTag(u"short"));
    list->InsertItem(1, HV::MakeStringTag(u"a text far too long for a row of a hundred pixels"));
    // A text that fits gives no tip.
    EXPECT_EQ(Narrow(Row(*list, 0)->GetToolTipText()), "");
    EXPECT_EQ(Narrow(Row(*list, 1)->GetToolTipText()), "a text far too long for a row of a hundred pixels");
}

} // namespace
} // namespace velmora::test
