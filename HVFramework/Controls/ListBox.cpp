/*
 * Keeps the items as records (tag, value, alternate look, separator, hidden flag) and shows them
 * through a few row controls that m_rowTable lists by child index. Each row is bound to the item
 * at its view position, which is worked out from m_firstVisible, m_rowSkip and the hidden items.
 * Scrolling rebinds the rows in ShowItemsFrom instead of moving them. Rows are clones of a
 * "templateItem" descriptor or the skin's own "itemN" children, and their notices come back
 * through m_listHandlers to drive selection. Bulk updates defer row, extent and width work to
 * EndBulkUpdate, and SelectionNoticeHold gathers selection notices into one.
 */
#include "Controls/ListBox.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/DropDownControl.h"
#include "Controls/Scrollbar.h"
#include "Renderer/Renderer.h"
#include "Utilities/Storage/LHolder.h"
#include "Utilities/Storage/LWrapperStringable.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <utility>

namespace HV {

namespace {

constexpr std::uint32_t kHasFocus = 0x0001;
constexpr std::uint32_t kEnabled = 0x0400;
constexpr std::uint32_t kHoverLook = 0x1000;

// Modifier bits that HandleRowClick tests in a button event.
constexpr std::int32_t kCtrl = 0x01;
constexpr std::int32_t kShift = 0x08;

// Key code words: key-down bit, virtual key in bits 16-23, Shift bit.
constexpr std::int32_t kKeyUp = 0x20260000;
constexpr std::int32_t kKeyShiftUp = 0x22260000;
constexpr std::int32_t kKeyDown = 0x20280000;
constexpr std::int32_t kKeyShiftDown = 0x22280000;
constexpr std::int32_t kKeyLeft = 0x20250000;
constexpr std::int32_t kKeyRight = 0x20270000;
constexpr std::int32_t kKeyPageUp = 0x20210000;
constexpr std::int32_t kKeyPageDown = 0x20220000;
constexpr std::int32_t kKeyHome = 0x20240000;
constexpr std::int32_t kKeyEnd = 0x20230000;
constexpr std::int32_t kKeyReturn = 0x200d0000;

// "ITEM.<n>" entries beyond this index are refused: the array grows to the
// highest index, and a table is outside input.
constexpr int kMaxTableItemIndex = 65535;

// These are the notices RegisterRow adds for each row. UnregisterRow walks this list, so the two
// must name the same notices.
const char16_t* const kRowNotifications[] = {u"NID_MOUSE_DOWN", u"NID_MOUSE_UP", u"NID_LEFT_DRAG_CONDITION_CHANGE",
                                             u"NID_HOVER_CONDITION_CHANGE"};

// Item texts compare with ASCII letters folded and nothing else, as the
// "C" locale does, so the order does not depend on the machine's locale.
int CompareFoldingAscii(const String& a, const String& b)
{
    // Walks both texts to the first difference or to the shared terminator. "Abc" and "abd" fold
    // to 'c' against 'd' and give -1; letters outside ASCII compare by code unit, unchanged.
    const char16_t* p = a.GetData();
    const char16_t* q = b.GetData();
    for (;; ++p, ++q) {
        char16_t x = *p;
        char16_t y = *q;
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y + 32);
        // The shorter text reaches its terminator 0 first, and 0 is below any character, so "ab"
        // sorts before "abc".
        if (x != y || x == 0)
            return static_cast<int>(x) - static_cast<int>(y);
    }
}

// Equality used by the text searches: exact, or with ASCII letters folded.
bool TextsEqual(const String& a, const String& b, bool caseSensitive)
{
    return caseSensitive ? a == b : CompareFoldingAscii(a, b) == 0;
}

// An item's original index and its text, read once before sorting so the comparator never calls
// back into the list.
struct SortEntry
{
    std::uint32_t index;
    String text;
};

// The qsort comparator over an array of entry pointers, hence the double indirection.
int CompareSortEntries(const void* a, const void* b)
{
    const SortEntry* x = *static_cast<const SortEntry* const*>(a);
    const SortEntry* y = *static_cast<const SortEntry* const*>(b);
    // Two texts that share one character buffer are equal without a walk.
    if (x->text.GetData() == y->text.GetData())
        return 0;
    return CompareFoldingAscii(x->text, y->text);
}

} // namespace

// -- LItemConditionsParam -----------------------------------------------------

LItemConditionsParam::LItemConditionsParam(const LConditionsParam& row, std::int32_t item, std::int32_t look,
                                           bool hover)
    : LConditionsParam(row.GetPrevious(), row.GetCurrent(), row.GetPoint()), m_item(item), m_look(look),
      m_hover(hover)
{
}

// Carries a row's conditions record together with the item index, the row's first weighted look
// and its hover state, for the list's item notices.
RCPtr<LItemConditionsParam> LItemConditionsParam::Create(const LConditionsParam& row, std::int32_t item,
                                                         std::int32_t look, bool hover)
{
    return RCPtr<LItemConditionsParam>(new LItemConditionsParam(row, item, look, hover));
}

// -- Construction -----------------------------------------------------------------

LListBox::LListBox(const RCPtr<LControl>& parent, const String& name, bool) : LScrollView(parent, name, false) {}

LListBox::~LListBox() = default;

// Row notices registered by RegisterRow are answered by the list's own table first; whatever that
// table leaves goes to the scroll view.
HRESULT LListBox::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                 const RCPtr<LNotification>& notification)
{
    return m_listHandlers.Offer(*this, source, notification,
                                [&] { return LScrollView::OnNotification(source, notification); });
}

// Keeps the list's handler table and the base's registrations in step.
HRESULT LListBox::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    m_listHandlers.Remove(source, name);
    return LScrollView::Unregister(source, name);
}

HRESULT LListBox::Initialize()
{
    const HRESULT result = LScrollView::Initialize();
    // The table is created even when the base failed, since rows register through it.
    m_listHandlers.Create(*this);
    if (result < 0)
        return result;
    SetAutoClientExtent(0, 0, 0);

    const RCPtr<LListBoxItem> templateRow = FindPart<LListBoxItem>(*this, u"templateItem");
    if (templateRow) {
        // With a template, CreateRowControls clones this descriptor on demand. The template
        // control itself only supplies the row height and side margin, and is then detached so it
        // never shows as a row.
        m_template = templateRow->GetControlDescriptor();
        MeasureItems(templateRow);
        templateRow->Detach();
        // The view scrolls in whole rows.
        m_rowMode = 1;
        m_rowHeight = m_itemHeight;
        // The items come from the "ITEM.<n>" entries of the control's string table.
        LoadItemsFromStringTable(GetStringTable());
        return result;
    }

    // Without a template the skin's own "item1", "item2", ... are the rows
    // and their texts the items.
    for (std::uint32_t n = 1;; ++n) {
        const String rowName = String::Format(u"item%d", static_cast<int>(n));
        const RCPtr<LListBoxItem> row = FindPart<LListBoxItem>(*this, rowName);
        if (!row)
            break;
        if (n == 1)
            MeasureItems(row);
        // m_rowTable holds child indexes, not pointers. AddChild and OnChildRemoved keep those
        // indexes right as children come and go.
        m_rowTable.push_back(static_cast<std::uint32_t>(GetChildIndex(row, 0)));
        // Each skin row also becomes one item carrying the row's text.
        const std::uint32_t index = GetItemCount();
        InsertItemRecord(index);
        SetItem(index, MakeStringTag(row->GetText()));
        RegisterRow(row);
    }
    if (!m_rowTable.empty()) {
        RefreshRows(0);
        if (m_popup)
            SetContentHeight(GetTotalItemsHeight());
        RelayoutRows();
        // Sorting reorders the items and the rows follow. The skin rows stay where they are; only
        // what they show changes.
        if (sorted)
            SortAllItems();
    }
    return result;
}

// -- Storage ------------------------------------------------------------------------

std::uint32_t LListBox::GetItemCount()
{
    return static_cast<std::uint32_t>(m_items.size());
}

LListBox::ItemRecord& LListBox::GetItemRecord(std::uint32_t index)
{
    // Range checks belong to the callers; the assert enforces them in debug builds.
    assert(index < m_items.size());
    return m_items[index];
}

int LListBox::InsertItemRecord(std::uint32_t index)
{
    // No bounds check here: InsertItem refuses an index past the count before it gets this far.
    m_items.insert(m_items.begin() + index, ItemRecord());
    return 0;
}

int LListBox::EraseItemRecord(std::uint32_t index)
{
    m_items.erase(m_items.begin() + index);
    return 0;
}

void LListBox::ReserveItemRecords(std::uint32_t count)
{
    m_items.reserve(count);
}

int LListBox::SwapItems(std::uint32_t a, std::uint32_t b)
{
    std::swap(GetItemRecord(a), GetItemRecord(b));
    return 0;
}

// -- Items ----------------------------------------------------------------------------

HRESULT LListBox::InsertItem(std::uint32_t index, const ConstRCPtr<LTaggableObject>& tag)
{
    // Past the count the record would land outside the array.
    if (index > GetItemCount())
        return E_INVALIDARG;
    // The new record starts empty (value 0, not hidden) before it takes its tag.
    InsertItemRecord(index);
    GetItemRecord(index).data = tag;
    // Anchor and caret stay on the items they were on.
    const auto inserted = static_cast<std::int32_t>(index);
    // The anchor and caret follow their items. With anchor 3 and caret 5, an insert at 4 gives
    // anchor 3 and caret 6; an insert at the anchor's own index pushes it down as well.
    if (m_anchor >= inserted)
        ++m_anchor;
    if (m_caret >= inserted)
        ++m_caret;
    // An item changes no geometry: inside a bulk update only a list still
    // without rows needs them made, and the rows are filled once at its
    // end (each item's refresh would walk every row after it).
    if (!m_bulkUpdate || m_rowTable.empty())
        FillViewWithRows();
    if (m_bulkUpdate)
        OweRowRefresh(index, GetItemCount());
    else
        RefreshRows(index);
    // This runs in bulk updates too, but RelayoutRows returns at once while m_bulkUpdate is set.
    RelayoutRows();
    // A bulk update measures every item once at its end.
    if (!m_bulkUpdate) {
        // The widest width can only grow here, since an added item cannot narrow the list.
        const std::int32_t width = GetItemTextWidth(index);
        if (width > m_widestWidth)
            SetWidestItemWidth(width);
    }
    if (m_popup)
        SetContentHeight(GetTotalItemsHeight());
    // Sorting after the insert may move the new item, so the returned index is where it was put,
    // not where it ends up.
    if (sorted)
        SortAllItems();
    return static_cast<HRESULT>(index);
}

HRESULT LListBox::SetItem(std::uint32_t index, const ConstRCPtr<LTaggableObject>& tag)
{
    // An index past the end is ignored and still returns 0.
    if (index >= GetItemCount())
        return 0;
    const std::int32_t oldWidth = GetItemTextWidth(index);
    GetItemRecord(index).data = tag;
    UpdateItemRow(index);
    const std::int32_t newWidth = GetItemTextWidth(index);
    // If the old text was the widest or tied with it, its replacement may be narrower, so every
    // item is measured again. Otherwise only growth matters.
    if (oldWidth == m_widestWidth)
        RecomputeWidestItemWidth();
    else if (newWidth > m_widestWidth)
        SetWidestItemWidth(newWidth);
    return 0;
}

HRESULT LListBox::SetItemRecord(std::uint32_t index, const ItemRecord& record)
{
    if (index >= GetItemCount())
        return 0;
    // Data, value, alternate look and separator are copied. The stored hidden flag stays, so
    // m_hiddenCount stays in line with the records.
    ItemRecord& stored = GetItemRecord(index);
    const bool wasSelected = stored.value >= 0.5;
    stored.data = record.data;
    stored.value = record.value;
    stored.alternateLook = record.alternateLook;
    stored.separator = record.separator;
    // The count follows the value, or the next deselect would miscount.
    const bool selected = stored.value >= 0.5;
    if (selected != wasSelected)
        m_selectedCount += selected ? 1 : -1;
    UpdateItemRow(index);
    return 0;
}

const ConstRCPtr<LTaggableObject>& LListBox::GetItemData(std::uint32_t index)
{
    // The function returns a reference, so an index out of range gets a shared empty pointer that
    // outlives the call.
    static const ConstRCPtr<LTaggableObject> none;
    if (index >= GetItemCount())
        return none;
    return GetItemRecord(index).data;
}

String LListBox::GetItemText(std::uint32_t index)
{
    if (index >= GetItemCount())
        return String();
    const ConstRCPtr<LTaggableObject>& data = GetItemRecord(index).data;
    // An item without a tag reads as an empty text.
    return data ? data->ToString() : String();
}

double LListBox::GetItemValue(std::uint32_t index)
{
    return index < GetItemCount() ? GetItemRecord(index).value : 0;
}

bool LListBox::IsItemSelected(std::uint32_t index)
{
    // Selected means a value of at least 0.5: 0.5 counts as selected, 0.49 does not.
    return index < GetItemCount() && GetItemRecord(index).value >= 0.5;
}

HRESULT LListBox::SetItemValue(std::uint32_t index, double value)
{
    if (index >= GetItemCount())
        return 0;
    ItemRecord& record = GetItemRecord(index);
    // m_selectedCount changes only when the value crosses 0.5, so setting 0.7 on an item already
    // at 1 leaves the count alone.
    const bool was = record.value >= 0.5;
    const bool now = value >= 0.5;
    if (was != now)
        m_selectedCount += now ? 1 : -1;
    record.value = value;
    std::int32_t position = -1;
    // Only a row that is currently showing the item gets updated.
    UpdateRowFromItem(index, position);
    return 0;
}

bool LListBox::GetItemAlternateLook(std::uint32_t index)
{
    return index < GetItemCount() && GetItemRecord(index).alternateLook;
}

HRESULT LListBox::SetItemAlternateLook(std::uint32_t index, bool alternate)
{
    if (index >= GetItemCount())
        return 0;
    GetItemRecord(index).alternateLook = alternate;
    std::int32_t position = -1;
    UpdateRowFromItem(index, position);
    return 1;
}

HRESULT LListBox::SetItemSeparator(std::uint32_t index, bool separator)
{
    if (index >= GetItemCount())
        return 0;
    GetItemRecord(index).separator = separator;
    std::int32_t position = -1;
    UpdateRowFromItem(index, position);
    return 1;
}

std::int32_t LListBox::SetItemCount(std::uint32_t count)
{
    const std::uint32_t current = GetItemCount();
    if (count == current)
        return static_cast<std::int32_t>(count);
    const RCPtr<LControl> self(this);
    // The hold gathers the deselection notices of removed items into one, sent when this method
    // returns, after EndBulkUpdate has refreshed the rows.
    const SelectionNoticeHold hold(*this);
    {
        // Within this scope InsertItem and RemoveItem only record what they owe. EndBulkUpdate
        // settles it once the flag drops.
        const ScopedFlag bulk(m_bulkUpdate);
        if (count > current) {
            ReserveItemRecords(count);
            for (std::uint32_t i = current; i < count; ++i) {
                if (InsertItem(i, nullptr) < 0)
                    break;
            }
        } else {
            // Removes from the end down so the lower indexes never shift: shrinking 5 items to 2
            // removes 4, then 3, then 2.
            for (std::uint32_t i = current; i-- > count;) {
                if (RemoveItem(i) < 0)
                    break;
            }
        }
    }
    EndBulkUpdate();
    const std::uint32_t reached = GetItemCount();
    // If the loop stops short, the count reached comes back negated: growing to 10 but stopping at
    // 7 returns -7.
    return reached == count ? static_cast<std::int32_t>(count) : -static_cast<std::int32_t>(reached);
}

HRESULT LListBox::RemoveItem(std::uint32_t index)
{
    if (index >= GetItemCount())
        return E_INVALIDARG;
    // Keeps the list referenced while handlers of the deselection notice run.
    const RCPtr<LControl> self(this);
    {
        // The deselection is announced once the item is gone: a handler that
        // changed the list before would leave `index` naming another item.
        const SelectionNoticeHold hold(*this);
        // A bulk update measures the items that remain once, at its end.
        const std::int32_t width = m_bulkUpdate ? 0 : GetItemTextWidth(index);
        // Deselecting before the erase keeps m_selectedCount, the anchor and the caret right while
        // the record still exists.
        DeselectItem(index);
        // A hidden item takes its share of the hidden count with it.
        if (GetItemRecord(index).hidden)
            --m_hiddenCount;
        EraseItemRecord(index);
        const auto removed = static_cast<std::int32_t>(index);
        const bool belowAnchor = removed < m_anchor;
        const bool belowCaret = removed < m_caret;
        // When both lie past the removed item, they move up one along with their items: removing 2
        // with anchor 4 and caret 6 gives 3 and 5. When both lie at or before it, they stay.
        if (belowAnchor && belowCaret) {
            --m_anchor;
            --m_caret;
        } else if (belowAnchor != belowCaret) {
            // Exactly one of them lay past the removed item, so the range they marked is broken
            // and both are dropped.
            m_anchor = -1;
            m_caret = -1;
        }
        if (m_bulkUpdate) {
            // The rows and the view follow once, at the end of the bulk
            // update: removing the items one by one with each would cost
            // time in the square of their number.
            OweRowRefresh(index, GetItemCount() + 1);
            // Tells EndBulkUpdate to bring the view back over the items that remain.
            m_bulkRemoved = true;
        } else {
            FillViewWithRows();
            RefreshRows(index);
            // The extent, and with it the bars' range, loses the item's row.
            RelayoutRows();
            // Only losing the widest item, or one tied with it, can narrow the list.
            if (width == m_widestWidth)
                RecomputeWidestItemWidth();
            if (m_popup)
                SetContentHeight(GetTotalItemsHeight());
            // The first visible index may now lie past the end; this scrolls back so the view
            // still shows items.
            KeepFirstVisibleItemShown();
        }
    }
    // The count after the handlers of the notice, which may have changed
    // the list again.
    return static_cast<HRESULT>(GetItemCount());
}

HRESULT LListBox::RemoveAllItems()
{
    const std::uint32_t count = GetItemCount();
    // An empty list returns 1 rather than 0.
    if (count == 0)
        return 1;
    const RCPtr<LControl> self(this);
    const SelectionNoticeHold hold(*this);
    bool failed = false;
    {
        // One pass, as SetItemCount removes: the view follows once.
        const ScopedFlag bulk(m_bulkUpdate);
        // Removing from the last item down keeps every remaining index valid.
        for (std::uint32_t i = count; i-- > 0;) {
            if (RemoveItem(i) < 0) {
                failed = true;
                break;
            }
        }
    }
    // An emptied list has neither anchor nor caret.
    m_anchor = -1;
    m_caret = -1;
    EndBulkUpdate();
    return failed ? E_FAIL : 0;
}

void LListBox::OweRowRefresh(std::uint32_t from, std::uint32_t end)
{
    // Widens the owed range to cover both requests: owing [3, 5) and then [8, 10) owes [3, 10). A
    // start of kNothingToRefresh with an end of 0 means nothing is owed.
    m_bulkRefreshFrom = std::min(m_bulkRefreshFrom, from);
    m_bulkRefreshEnd = std::max(m_bulkRefreshEnd, end);
}

void LListBox::KeepFirstVisibleItemShown()
{
    const std::uint32_t count = GetItemCount();
    // The index is clamped to the last item: a first visible of 12 in a list of 8 asks for item 7.
    if (count > 0)
        EnsureItemVisible(std::min(static_cast<std::uint32_t>(m_firstVisible), count - 1));
}

void LListBox::EndBulkUpdate()
{
    // An enclosing bulk update ends it all at once.
    if (m_bulkUpdate)
        return;
    // The owed state is taken and reset first, so any work started from here records afresh.
    const std::uint32_t refreshFrom = std::exchange(m_bulkRefreshFrom, kNothingToRefresh);
    const std::uint32_t refreshEnd = std::exchange(m_bulkRefreshEnd, 0);
    const bool removed = std::exchange(m_bulkRemoved, false);
    FillViewWithRows();
    // Only the owed span is refreshed, once, instead of once for each item.
    if (refreshFrom < refreshEnd)
        RefreshRows(refreshFrom, refreshEnd);
    RelayoutRows();
    // Measures every item once, since InsertItem and RemoveItem skip measuring in bulk.
    RecomputeWidestItemWidth();
    if (m_popup)
        SetContentHeight(GetTotalItemsHeight());
    if (!removed)
        return;
    if (GetItemCount() > 0) {
        KeepFirstVisibleItemShown();
    } else if (!m_rowTable.empty() && m_firstVisible != 0) {
        // Removed one at a time, the items would have brought the view to
        // the top when one was left: the emptied list shows from there.
        SetScrollOffset({m_clientOffset.x, 0});
    }
}

HRESULT LListBox::SetItemHidden(std::uint32_t index, bool hidden)
{
    if (index >= GetItemCount())
        return E_INVALIDARG;
    ItemRecord& record = GetItemRecord(index);
    // No change returns 1.
    if (record.hidden == hidden)
        return 1;
    record.hidden = hidden;
    // Showing an item again only lowers the count here.
    if (!hidden) {
        --m_hiddenCount;
        return 0;
    }
    ++m_hiddenCount;
    const RCPtr<LControl> self(this);
    const SelectionNoticeHold hold(*this);
    // A hidden item cannot stay selected.
    DeselectItem(index);
    if (static_cast<std::int32_t>(index) == m_firstVisible) {
        // The count is an index no item has, so ShowItemsFrom rebinds the rows whatever first item
        // it is then given.
        const auto none = static_cast<std::int32_t>(GetItemCount());
        m_firstVisible = none;
        EnsureItemVisible(index);
        // A view that did not have to move (the item was the first of all)
        // re-bound no row: the rows now start at the item that took the
        // hidden one's place.
        if (m_firstVisible == none)
            ShowItemsFrom(FirstShownAtOffset(m_clientOffset.y));
    }
    return 0;
}

HRESULT LListBox::LoadItemsFromStringTable(const ConstRCPtr<LStringTable>& table)
{
    if (!table)
        return E_INVALIDARG;
    // The table replaces every item; whatever was in the list before is dropped.
    RemoveAllItems();
    Array<StringTableEntry> entries;
    table->GetEntriesWithPrefix(u"ITEM.", entries);
    std::vector<String> texts;
    for (std::uint32_t i = 0; i < entries.GetCount(); ++i) {
        const StringTableEntry& entry = *entries.GetAt(i);
        // Reads the number after the five characters of "ITEM."; a suffix that is not a number
        // reads as 0. Gaps become items with an empty text: ITEM.0 and ITEM.2 give three items,
        // the middle one empty.
        const int index = _wtoi(entry.first.GetData() + 5);
        // A negative index would write in front of the array, a huge one
        // grow it without bound: such entries are skipped.
        if (index < 0 || index > kMaxTableItemIndex)
            continue;
        if (static_cast<std::size_t>(index) >= texts.size())
            texts.resize(static_cast<std::size_t>(index) + 1);
        texts[static_cast<std::size_t>(index)] = entry.second;
    }
    {
        // With this flag set, the EndBulkUpdate inside SetItemCount returns at once, and all the
        // work waits for the call after this scope.
        const ScopedFlag bulk(m_bulkUpdate);
        SetItemCount(static_cast<std::uint32_t>(texts.size()));
        for (std::uint32_t i = 0; i < texts.size(); ++i)
            SetItem(i, MakeStringTag(texts[i]));
    }
    EndBulkUpdate();
    return 0;
}

std::int32_t LListBox::FindItemByText(const String& text, bool caseSensitive)
{
    // Searches from the end, so among duplicates the last match's index is returned.
    for (std::uint32_t i = GetItemCount(); i-- > 0;) {
        if (TextsEqual(GetItemText(i), text, caseSensitive))
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t LListBox::SelectItemByText(const String& text, std::int32_t start, bool caseSensitive)
{
    const auto count = static_cast<std::int32_t>(GetItemCount());
    // A start out of range becomes -1, so the search begins at item 0.
    if (start >= count || start < -1)
        start = -1;
    auto matches = [&](std::int32_t i) { return TextsEqual(GetItemText(static_cast<std::uint32_t>(i)), text, caseSensitive); };
    // The search wraps: first from start + 1 to the end, then from 0 up to start itself. A start
    // of 3 in 6 items tries 4, 5, 0, 1, 2, 3.
    for (std::int32_t i = start + 1; i < count; ++i) {
        if (matches(i))
            return SelectItems(i, -1, true);
    }
    for (std::int32_t i = 0; i <= start; ++i) {
        if (matches(i))
            return SelectItems(i, -1, true);
    }
    return -1;
}

bool LListBox::SortAllItems()
{
    return SortItems(0, GetItemCount()) >= 0;
}

HRESULT LListBox::SortItems(std::uint32_t start, std::uint32_t count)
{
    // An empty range returns 1 without sorting.
    if (count == 0)
        return 1;
    const std::uint32_t total = GetItemCount();
    // The bounds are checked in a form that cannot overflow start + count.
    if (start > total || count > total - start)
        return E_INVALIDARG;

    std::vector<SortEntry> entries(count);
    std::vector<SortEntry*> order(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        entries[k] = {start + k, GetItemText(start + k)};
        order[k] = &entries[k];
    }
    // qsort is not stable, so items with equal texts may change their order.
    std::qsort(order.data(), count, sizeof(SortEntry*), &CompareSortEntries);

    // where[i]: the position the record that started at start + i now has;
    // at[p]: which original record lies at start + p.
    std::vector<std::uint32_t> where(count);
    std::vector<std::uint32_t> at(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        where[k] = k;
        at[k] = k;
    }
    // Anchor and caret stay on their records.
    std::int32_t anchor = m_anchor;
    std::int32_t caret = m_caret;
    // The anchor and caret are mapped from the sorted order before any swap: the record from index
    // `from` lands at start + k.
    for (std::uint32_t k = 0; k < count; ++k) {
        const auto from = static_cast<std::int32_t>(order[k]->index);
        if (from == m_anchor)
            anchor = static_cast<std::int32_t>(start + k);
        if (from == m_caret)
            caret = static_cast<std::int32_t>(start + k);
    }
    m_anchor = anchor;
    m_caret = caret;

    // Fills the positions in turn. The record wanted at k is found through where[] and swapped in,
    // and both maps follow the record that was moved out. Texts c, a, b: at k=0 a is swapped in
    // from 1, giving a, c, b; at k=1 b comes from 2, giving a, b, c; k=2 is already right.
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t wanted = order[k]->index - start;
        const std::uint32_t current = where[wanted];
        if (current == k)
            continue;
        SwapItems(start + k, start + current);
        const std::uint32_t displaced = at[k];
        at[current] = displaced;
        where[displaced] = current;
        at[k] = wanted;
        where[wanted] = k;
    }
    // Only the rows from the first visible item on can show moved items.
    RefreshRows(static_cast<std::uint32_t>(m_firstVisible));
    if (m_caret >= 0)
        EnsureItemVisible(static_cast<std::uint32_t>(m_caret));
    return 0;
}

// -- Rows -------------------------------------------------------------------------------

void LListBox::RegisterRow(const RCPtr<LListBoxItem>& row)
{
    const ConstRCPtr<LNotificationDistributor> source(row);
    LNotificationHandler<LListBox>& table = m_listHandlers.Create(*this);
    // Both condition-change notices go to one handler, which tells them apart by ID.
    table.Register(&LListBox::OnRowMouseDown, source, u"NID_MOUSE_DOWN", 0);
    table.Register(&LListBox::OnRowMouseUp, source, u"NID_MOUSE_UP", 0);
    table.Register(&LListBox::OnRowConditionChange, source, u"NID_LEFT_DRAG_CONDITION_CHANGE", 0);
    table.Register(&LListBox::OnRowConditionChange, source, u"NID_HOVER_CONDITION_CHANGE", 0);
    // A row takes the list's popup mode and drag threshold when it is registered. SetPopupMode
    // later updates the rows that already exist.
    row->SetPopup(m_popup);
    row->SetDragThreshold(rowDragThreshold);
}

void LListBox::UnregisterRow(const RCPtr<LControl>& row)
{
    const ConstRCPtr<LNotificationDistributor> source(row);
    // Each notice goes through the list's Unregister override, so the list's table loses it too.
    for (const char16_t* id : kRowNotifications)
        Unregister(source, id);
}

LListBoxItem* LListBox::RowAt(std::uint32_t position)
{
    // A position past the rows, or a child index past the children, gives null.
    if (position >= m_rowTable.size() || m_rowTable[position] >= m_children.GetCount())
        return nullptr;
    // A child that is not an LListBoxItem also gives null.
    return dynamic_cast<LListBoxItem*>(m_children.GetAt(m_rowTable[position], 0).Get());
}

const RCPtr<LControl>& LListBox::GetRowControl(std::uint32_t position)
{
    static const RCPtr<LControl> none;
    if (position >= m_rowTable.size() || m_rowTable[position] >= m_children.GetCount())
        return none;
    return m_children.GetAt(m_rowTable[position], 0);
}

std::int32_t LListBox::RowPositionOf(const LControl* control) const
{
    if (control == nullptr)
        return -1;
    // A linear search over the rows; a control that is not a row gives -1.
    for (std::size_t p = 0; p < m_rowTable.size(); ++p) {
        if (m_rowTable[p] < m_children.GetCount() && m_children.GetAt(m_rowTable[p], 0).Get() == control)
            return static_cast<std::int32_t>(p);
    }
    return -1;
}

std::int32_t LListBox::NthShownItem(std::uint32_t n)
{
    const std::uint32_t count = GetItemCount();
    // With nothing hidden, the n-th shown item is item n.
    if (m_hiddenCount == 0)
        return n < count ? static_cast<std::int32_t>(n) : -1;
    for (std::uint32_t i = 0; i < count; ++i) {
        // n counts down on each shown item: with item 1 hidden, n = 1 returns item 2.
        if (!GetItemRecord(i).hidden && n-- == 0)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::uint32_t LListBox::ShownItemsBetween(std::uint32_t from, std::uint32_t to)
{
    if (to <= from)
        return 0;
    const std::uint32_t count = GetItemCount();
    if (m_hiddenCount == 0 || from >= count)
        return to - from;
    std::uint32_t shown = 0;
    // Items 0 to 4 with item 2 hidden, from 1 to 7: items 1, 3 and 4 give 3, and the two positions
    // past the end add 2, so 5.
    const std::uint32_t end = std::min(to, count);
    for (std::uint32_t i = from; i < end; ++i)
        shown += GetItemRecord(i).hidden ? 0 : 1;
    // Past the last item the empty rows count one each.
    return shown + (to - end);
}

std::uint32_t LListBox::ShownItemsBefore(std::uint32_t index)
{
    return ShownItemsBetween(0, index);
}

std::uint32_t LListBox::ItemAtRowPosition(std::uint32_t position)
{
    // Row positions start m_rowSkip view rows down. Taking the smaller of the skip and ~position
    // caps the skip so the sum cannot wrap past the largest uint32.
    return ItemAtViewRow(position + std::min(m_rowSkip, ~position));
}

std::uint32_t LListBox::ItemAtViewRow(std::uint32_t position)
{
    const auto first = static_cast<std::uint32_t>(m_firstVisible);
    const std::uint32_t count = GetItemCount();
    // With nothing hidden, or with the first visible past the end, view row n shows item first +
    // n: first 8 of 10 items at position 4 gives 12.
    if (m_hiddenCount == 0 || first >= count)
        return first + position;
    std::uint32_t i = first;
    for (; i < count; ++i) {
        if (GetItemRecord(i).hidden)
            continue;
        if (position == 0)
            return i;
        --position;
    }
    // Rows after the last item get indexes at or past the count, which callers treat as empty
    // rows.
    return count + position;
}

std::int32_t LListBox::ItemIndexOfRow(const RCPtr<LControl>& row)
{
    const std::int32_t position = RowPositionOf(row.Get());
    if (position < 0)
        return -1;
    return static_cast<std::int32_t>(ItemAtRowPosition(static_cast<std::uint32_t>(position)));
}

std::int32_t LListBox::RowOfItem(std::uint32_t index)
{
    // Items above the view, hidden items and items in the skipped rows have no row. First visible
    // 5 with skip 2: item 8, nothing hidden, is 3 shown rows down, so row position 1.
    if (static_cast<std::int64_t>(index) < m_firstVisible)
        return -1;
    if (index < GetItemCount() && GetItemRecord(index).hidden)
        return -1;
    const std::uint32_t shown = ShownItemsBetween(static_cast<std::uint32_t>(m_firstVisible), index);
    if (shown < m_rowSkip)
        return -1;
    const std::uint32_t position = shown - m_rowSkip;
    // Indexes past the count still map to rows, and UpdateRowFromItem shows those rows empty.
    return position < m_rowTable.size() ? static_cast<std::int32_t>(position) : -1;
}

int LListBox::UpdateRowFromItem(std::uint32_t index, std::int32_t& rowPosition)
{
    rowPosition = -1;
    const std::int32_t position = RowOfItem(index);
    if (position < 0)
        return 1;
    LListBoxItem* row = RowAt(static_cast<std::uint32_t>(position));
    if (row == nullptr)
        return 1;
    rowPosition = position;
    // Rows beyond the last item are cleared and disabled rather than left showing an old item.
    const bool real = index < GetItemCount();
    row->SetControlText(real ? GetItemText(index) : String());
    row->SetValue(real ? GetItemRecord(index).value : 0);
    row->SetAlternateLook(real && GetItemRecord(index).alternateLook);
    row->SetEnabled(real);
    row->SetSeparator(real && GetItemRecord(index).separator);
    return 0;
}

int LListBox::RefreshRows(std::uint32_t from)
{
    // Refreshes from `from` to the last row.
    return RefreshRows(from, kNothingToRefresh);
}

int LListBox::RefreshRows(std::uint32_t from, std::uint32_t end)
{
    // With no rows, returns 1.
    if (m_rowTable.empty())
        return 1;
    // The item the last row shows; an append past it (as in a bulk fill)
    // touches no row.
    const auto last = std::min(
        static_cast<std::int64_t>(ItemAtRowPosition(static_cast<std::uint32_t>(m_rowTable.size() - 1))),
        static_cast<std::int64_t>(end) - 1);
    // Items before the first row's have no row to refresh.
    const std::int64_t first = std::max<std::int64_t>(from, ItemAtRowPosition(0));
    // Walks from the later of `from` and the first row's item to the earlier of the last row's
    // item and end - 1. With rows showing items 10 to 19, a refresh from 4 touches 10 to 19.
    // Hidden items in the span find no row and are passed over.
    for (std::int64_t i = first; i <= last; ++i) {
        std::int32_t position = -1;
        if (UpdateRowFromItem(static_cast<std::uint32_t>(i), position) < 0)
            break;
    }
    return 0;
}

int LListBox::UpdateItemRow(std::uint32_t index)
{
    const std::int32_t position = RowOfItem(index);
    if (position >= 0) {
        if (LListBoxItem* row = RowAt(static_cast<std::uint32_t>(position)))
            row->SetControlText(GetItemText(index));
        std::int32_t ignored = -1;
        UpdateRowFromItem(index, ignored);
    }
    // A popup's height follows its items, so an item change there also redoes the layout and the
    // content height.
    if (m_popup) {
        RelayoutRows();
        SetContentHeight(GetTotalItemsHeight());
    }
    return 0;
}

int LListBox::CreateRowControls()
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    // Returns 1, with no row made, when the template, its layout, the application or its factory
    // is missing. FillViewWithRows stops on that.
    if (!m_template || !m_template->GetLayout() || application == nullptr || !application->GetControlFactory())
        return 1;
    LControlFactory& factory = *application->GetControlFactory();
    // Each row gets its own clone of the template layout, changed below, so the template's layout
    // stays as it was.
    const RCPtr<LLayoutDescriptor> layout = m_template->GetLayout()->Clone();
    LayoutAxis& y = layout->Axis(1);
    // Rows dock vertically with anchor and offset 0.
    y.position.docked = true;
    y.position.anchor = 0;
    y.position.abs = 0;
    layout->Axis(0).overflow = TextOverflowClip;
    // After the first row, each new row is placed by name at the bottom (rel 1) of the row before
    // it, so the rows stack without fixed Y positions.
    if (const RCPtr<LControl>& last = GetRowControl(static_cast<std::uint32_t>(m_rowTable.size()) - 1);
        !m_rowTable.empty() && last) {
        y.position.kind = PositionReferenceNamed;
        y.position.name = last->GetName();
        y.position.rel = 1.0f;
    } else {
        // The first row sits at the client top plus the skipped rows: a skip of 3 with an item
        // height of 20 puts it at 60.
        y.position.kind = PositionReferenceClient;
        y.position.rel = 0;
        y.position.abs = static_cast<double>(m_rowSkip) * m_itemHeight;
    }
    const String name = String::Format(u"ItemControl%d", static_cast<int>(m_rowTable.size() + 1));
    const RCPtr<LControlDescriptor> descriptor = factory.CloneControlDescriptor(m_template, layout, name);
    const RCPtr<LControl> control = factory.CreateControl(descriptor, this);
    const RCPtr<LListBoxItem> row(dynamic_cast<LListBoxItem*>(control.Get()));
    // A template that makes some other kind of control has that control detached, and no row is
    // added.
    if (!row) {
        if (control)
            control->Detach();
        return 1;
    }
    RegisterRow(row);
    row->SetUseParentToolTip(true);
    // The row is recorded by child index and bound to its item at once.
    m_rowTable.push_back(static_cast<std::uint32_t>(GetChildIndex(control, 0)));
    std::int32_t position = -1;
    UpdateRowFromItem(ItemAtRowPosition(static_cast<std::uint32_t>(m_rowTable.size() - 1)), position);
    return 0;
}

int LListBox::FillViewWithRows()
{
    // A reentry guard: creating rows marks children dirty, and MarkChildDirty calls back here.
    // ApplyDescriptor fills once its flag has dropped.
    if (m_filling || m_applyingDescriptor)
        return 0;
    // Rows need the item height from MeasureItems and a template to clone.
    if (!m_measured || !m_template)
        return 1;
    const ScopedFlag filling(m_filling);
    RectT<double> client;
    GetRect(client, -1);
    // A popup list is as high as its items, but no more of it shows at once
    // than its window or the screen holds: it opens inside the window. Rows
    // stop there; a row control for each of thousands of items would cost
    // every change of the list time and memory in proportion.
    // Grown past its window's top, it shows its lower part: the rows
    // begin where that part does.
    SetRowSkip(RowsAboveWindow(client));
    const double rowsTop = static_cast<double>(m_rowSkip) * m_itemHeight;
    // The rows must reach `bottom`. For an ordinary list that is the client height; for a popup it
    // is the skipped rows plus what the window or screen can show, capped at the client height.
    // Both are shifted by the scroll offset.
    const double shown = m_popup ? std::min(client.height, rowsTop + PopupShownHeight()) : client.height;
    const double bottom = client.y + shown + m_clientOffset.y;
    m_rowsStopShort = false;
    double reached = -1;
    for (;;) {
        if (const RCPtr<LControl>& last = GetRowControl(static_cast<std::uint32_t>(m_rowTable.size()) - 1);
            !m_rowTable.empty() && last) {
            const RectT<double>& rect = last->GetPlacementRectangle();
            const double edge = rect.y + rect.height;
            // A row that does not move the edge on would be followed by
            // others like it forever.
            if (edge >= bottom || edge <= reached) {
                // Records that the rows stopped at the popup's limit, short of the client height;
                // EnsureItemVisible makes up for that.
                m_rowsStopShort = shown < client.height && edge >= bottom;
                break;
            }
            reached = edge;
        }
        // On the first pass there are no rows yet, so one is created without a check.
        if (CreateRowControls() != 0)
            break;
    }
    return 0;
}

std::uint32_t LListBox::RowsAboveWindow(const RectT<double>& client)
{
    if (!m_popup || m_itemHeight <= 0 || !GetRootWindow())
        return 0;
    // The list's absolute top plus its client top is negative when the list reaches above its
    // window; `above` is how far it reaches.
    const double above = -(GetAbsolutePosition().y + client.y);
    // Written with ! so that NaN also gives 0. Less than one row above skips nothing.
    if (!(above >= m_itemHeight))
        return 0;
    // At least the last row stays: a list wholly above its window has a
    // row for the part nearest to it.
    const double rows = std::min(std::trunc(above / m_itemHeight), std::ceil(client.height / m_itemHeight) - 1);
    // With 130 above, an item height of 20 and a client height of 200: trunc(6.5) = 6, capped at
    // ceil(10) - 1 = 9, so 6 rows are skipped.
    return rows > 0 ? static_cast<std::uint32_t>(std::min(rows, 4294967295.0)) : 0;
}

void LListBox::SetRowSkip(std::uint32_t skip)
{
    if (skip == m_rowSkip)
        return;
    m_rowSkip = skip;
    // The first row places the others below it.
    if (const RCPtr<LControl> first = GetRowControl(0)) {
        PositionRule position;
        PlacementRule size;
        if (const RCPtr<LLayoutDescriptor>& layout = first->GetLayoutDescriptor())
            layout->GetPlacement(1, position, size);
        // Moves the first row down past the skipped rows; the other rows follow it through their
        // named placement.
        position.abs = static_cast<double>(skip) * m_itemHeight;
        first->SetAxisPlacement(1, position, size);
    }
    // Every row now shows a different item.
    RefreshRows(0);
}

double LListBox::PopupShownHeight()
{
    // Outside a window the list is not shown: nothing bounds it yet.
    const RCPtr<LRootWindow> window = GetRootWindow();
    if (!window)
        return std::numeric_limits<double>::infinity();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    if (const LFrameworkApp* application = LFrameworkApp::GetInstance())
        application->GetScreenWorkArea(x, y, width, height);
    // The larger of the screen work area's height and the window's client height. Without an
    // application the work area height stays 0.
    return std::max(static_cast<double>(height), static_cast<double>(window->GetClientSize().y));
}

RectT<double> LListBox::GetItemRect(std::uint32_t index)
{
    if (index >= GetItemCount())
        return {};
    const std::int32_t position = RowOfItem(index);
    // An item without a row asks for position ~0u, which GetRowControl answers with null, so the
    // result is an empty rectangle.
    const RCPtr<LControl>& row = position >= 0 ? GetRowControl(static_cast<std::uint32_t>(position)) : GetRowControl(~0u);
    if (!row)
        return {};
    return row->GetPlacementRectangle();
}

std::int32_t LListBox::ItemAtPoint(std::int32_t x, std::int32_t y)
{
    RectT<double> client;
    GetRect(client, -1);
    // The point is taken in list coordinates, made relative to the client area, rejected outside
    // it, and then shifted by the scroll offset into row coordinates.
    const double px = std::round(x - client.x);
    const double py = std::round(y - client.y);
    if (px < 0 || py < 0 || px >= client.width || py >= client.height)
        return -1;
    const double qx = px + std::round(m_clientOffset.x);
    const double qy = py + std::round(m_clientOffset.y);
    // The rows are searched from last to first, so where two rows overlap the later one wins.
    for (std::uint32_t p = static_cast<std::uint32_t>(m_rowTable.size()); p-- > 0;) {
        const RCPtr<LControl>& row = GetRowControl(p);
        if (!row)
            continue;
        const RectT<double>& r = row->GetPlacementRectangle();
        if (qx >= r.x && qy >= r.y && qx < r.x + r.width && qy < r.y + r.height) {
            const std::uint32_t item = ItemAtRowPosition(p);
            // An empty row past the items hits nothing.
            return item < GetItemCount() ? static_cast<std::int32_t>(item) : -1;
        }
    }
    return -1;
}

std::int32_t LListBox::GetItemTextWidth(std::uint32_t index)
{
    // Without rows there is no font to measure with, so the width is 0, margin included.
    if (index >= GetItemCount() || m_rowTable.empty())
        return 0;
    double width = 0;
    // An empty text measures nothing; bulk fills make many items without
    // a tag.
    const String text = GetItemRecord(index).data ? GetItemText(index) : String();
    if (!text.IsEmpty()) {
        const RCPtr<LControl>& row = GetRowControl(0);
        const ConstRCPtr<LMeasurementRenderer> renderer = LFrameworkApp::GetMeasurementRendererOfApp();
        if (row && renderer)
            width = renderer->MeasureString(text, row->GetFont()).width;
    }
    // Rounds the text width plus the side margin measured on the empty template: 57.3 + 12 gives
    // 69.
    return static_cast<std::int32_t>(width + m_sideMargin + 0.5);
}

std::int32_t LListBox::GetTotalItemsHeight()
{
    // Hidden items take no height: 12 items with 2 hidden and a height of 18 give 180.
    return static_cast<std::int32_t>(GetItemCount() - m_hiddenCount) * m_itemHeight;
}

bool LListBox::IsItemSelectable(std::uint32_t)
{
    // Every item can be selected here. Keys, drags and activation all ask this hook.
    return true;
}

// -- Geometry ---------------------------------------------------------------------------

bool LListBox::TemplateWidthIsFixed() const
{
    // A missing template counts as fixed width.
    if (!m_template || !m_template->GetLayout())
        return true;
    // Fixed means the template takes its width from itself, so RelayoutRows sizes every row to the
    // widest item.
    return m_template->GetLayout()->Axis(0).size.kind == SizeReferenceSelf;
}

bool LListBox::TemplateExpands() const
{
    return m_template && m_template->GetLayout() && m_template->GetLayout()->Axis(0).overflow == TextOverflowExpand;
}

double LListBox::ScrollBarExtentWidth()
{
    return GetScrollBarSizes().x;
}

double LListBox::FrameHeight()
{
    RectT<double> client;
    GetRect(client, -1);
    // The list's height minus its client height, that is, whatever lies outside the client area.
    return m_placement.height - client.height;
}

int LListBox::SetAxisContentSize(int axis, double size)
{
    RectT<double> client;
    GetRect(client, -1);
    // Adds the outer part to the wanted client size: a 2-pixel frame with 180 of content sets the
    // list to 182.
    const double outer = axis == 0 ? m_placement.width - client.width : m_placement.height - client.height;
    return SetAbsoluteSize(*this, axis, std::round(outer + size)) ? 0 : 1;
}

int LListBox::SetContentWidth(double width)
{
    return SetAxisContentSize(0, width);
}

int LListBox::SetContentHeight(double height)
{
    // Deferred during bulk updates; EndBulkUpdate sets it once.
    if (m_bulkUpdate)
        return 1;
    return SetAxisContentSize(1, height);
}

int LListBox::RelayoutRows()
{
    if (m_bulkUpdate)
        return 1;
    const bool fixed = TemplateWidthIsFixed();
    const double contentWidth = fixed ? m_widestWidth : 0;
    // The client extent covers every shown item, and the widest item when widths are fixed;
    // otherwise the width is 0.
    const int result = SetClientExtent(contentWidth, GetTotalItemsHeight());
    if (fixed) {
        // Fixed-width rows are centred in the client area at the widest item's width.
        PositionRule position;
        position.anchor = 0.5f;
        position.kind = PositionReferenceClient;
        position.rel = 0.5f;
        PlacementRule size;
        size.kind = SizeReferenceSelf;
        size.abs = m_widestWidth;
        for (std::uint32_t p = 0; p < m_rowTable.size(); ++p) {
            if (const RCPtr<LControl>& row = GetRowControl(p)) {
                PositionRule rowPosition = position;
                // The vertical docking lives in the same rule set; only X
                // changes here.
                row->SetAxisPlacement(0, rowPosition, size);
            }
        }
    }
    return result;
}

int LListBox::SetWidestItemWidth(std::int32_t width)
{
    // An unchanged width returns 1 without relaying out.
    if (m_bulkUpdate || width == m_widestWidth)
        return 1;
    m_widestWidth = width;
    RelayoutRows();
    // An expanding template widens the list itself to the widest item plus the vertical bar.
    if (TemplateExpands())
        SetContentWidth(ScrollBarExtentWidth() + m_widestWidth);
    return 0;
}

int LListBox::RecomputeWidestItemWidth()
{
    if (m_bulkUpdate)
        return 1;
    std::int32_t widest = 0;
    const std::uint32_t count = GetItemCount();
    for (std::uint32_t i = 0; i < count; ++i)
        widest = std::max(widest, GetItemTextWidth(i));
    if (widest == m_widestWidth)
        return 1;
    m_widestWidth = widest;
    RelayoutRows();
    if (TemplateExpands())
        SetContentWidth(ScrollBarExtentWidth() + m_widestWidth);
    return 0;
}

int LListBox::MeasureItems(const RCPtr<LControl>& templateRow)
{
    if (!templateRow)
        return 0;
    const double frameHeight = FrameHeight();
    const double widthBefore = m_placement.width;

    const String text = templateRow->GetText();
    // With no text, the template's width is pure margin; with the sample text, its height is one
    // row. The original text is put back afterwards.
    templateRow->SetControlText(String());
    m_sideMargin = static_cast<std::int32_t>(std::round(templateRow->GetPlacementRectangle().width));
    templateRow->SetControlText(u"{WXyg|}");
    m_itemHeight = static_cast<std::int32_t>(std::round(templateRow->GetPlacementRectangle().height));
    // A template that measures under one pixel high falls back to a height of 14.
    if (m_itemHeight < 1)
        m_itemHeight = 14;
    m_rowHeight = m_itemHeight;
    templateRow->SetControlText(text);

    // A template whose text expands the rows makes the list at least as wide
    // as the skin drew it.
    const RCPtr<LLayoutDescriptor>& layout = templateRow->GetLayoutDescriptor();
    if (layout && layout->Axis(0).overflow == TextOverflowExpand && m_layoutDescriptor) {
        SizeLimitRule minimum;
        SizeLimitRule maximum;
        m_layoutDescriptor->GetSizeLimits(0, minimum, maximum);
        // Only a list with no minimum width of its own takes its drawn width as that minimum.
        if (minimum.abs == 0) {
            minimum.abs = std::trunc(widthBefore);
            SetSizeLimits(0, minimum, maximum);
        }
    }
    // A popup is sized for its items, at least one row, plus its frame: 5 items of 20 with a
    // 4-pixel frame give 104.
    if (m_popup)
        SetContentHeight(m_itemHeight * std::max<std::int32_t>(static_cast<std::int32_t>(GetItemCount()), 1) +
                         frameHeight);
    m_measured = true;
    return 0;
}

int LListBox::SnapHeightToRows()
{
    if (!m_layoutDescriptor || m_itemHeight <= 0)
        return 1;
    const double frame = std::trunc(FrameHeight());
    auto snap = [&](double value) {
        // Rounds a height down to the frame plus whole rows, at least one: with a frame of 4 and
        // rows of 20, 95 gives 4 + 20 × 4 = 84.
        return std::max(frame + m_itemHeight * std::trunc((value - frame) / m_itemHeight), frame + m_itemHeight);
    };
    SizeLimitRule minimum;
    SizeLimitRule maximum;
    m_layoutDescriptor->GetSizeLimits(1, minimum, maximum);
    // Limits at or below the frame, including unset limits of 0, are left as they are.
    if (minimum.abs > frame)
        minimum.abs = snap(minimum.abs);
    if (maximum.abs > frame)
        maximum.abs = snap(maximum.abs);
    if (minimum.abs > 0 || maximum.abs > 0)
        SetSizeLimits(1, minimum, maximum);
    PositionRule position;
    PlacementRule size;
    m_layoutDescriptor->GetPlacement(1, position, size);
    if (size.abs > 0) {
        // The placed size is snapped without taking off the frame first: 95 gives trunc(95 / 20) =
        // 4 rows, so 84.
        size.abs = std::max(frame + m_itemHeight * std::trunc(size.abs / m_itemHeight), frame + m_itemHeight);
        SetAxisPlacement(1, position, size);
    }
    return 0;
}

HRESULT LListBox::EnsureItemVisible(std::uint32_t index)
{
    const std::uint32_t count = GetItemCount();
    if (index >= count)
        return E_INVALIDARG;
    // A hidden item is replaced by the nearest shown item before it, or else after it. If nothing
    // is shown, the result is 1.
    if (GetItemRecord(index).hidden) {
        std::int64_t found = -1;
        for (std::int64_t i = static_cast<std::int64_t>(index) - 1; i >= 0 && found < 0; --i)
            found = GetItemRecord(static_cast<std::uint32_t>(i)).hidden ? -1 : i;
        for (std::uint32_t i = index + 1; i < count && found < 0; ++i)
            found = GetItemRecord(i).hidden ? -1 : i;
        if (found < 0)
            return 1;
        index = static_cast<std::uint32_t>(found);
    }
    if (m_rowTable.empty())
        return 1;

    RectT<double> client;
    GetRect(client, -1);
    std::int32_t fullRows = 0;
    double rowsBottom = 0;
    // Counts the rows that lie wholly inside the client height, measured from the scroll offset;
    // rowsBottom ends at the last row's bottom.
    for (std::uint32_t p = 0; p < m_rowTable.size(); ++p) {
        if (const RCPtr<LControl>& row = GetRowControl(p)) {
            const RectT<double>& r = row->GetPlacementRectangle();
            rowsBottom = r.y + r.height - m_clientOffset.y;
            if (rowsBottom <= client.height)
                ++fullRows;
        }
    }
    // Rows that stop where the screen does (a popup list taller than it)
    // count the rows that would follow them down the client height as well,
    // so that the view goes where it would with every row there.
    if (m_rowsStopShort && m_itemHeight > 0 && client.height > rowsBottom) {
        const double following = std::trunc((client.height - rowsBottom) / m_itemHeight);
        fullRows = static_cast<std::int32_t>(std::min(fullRows + following, 2147483647.0));
    }
    // So do the rows skipped above the window, whole rows of the client
    // area.
    fullRows = static_cast<std::int32_t>(std::min(fullRows + static_cast<double>(m_rowSkip), 2147483647.0));
    // r is the position of the last full row: 5 full rows give r = 4.
    const std::uint32_t r = static_cast<std::uint32_t>(std::max(fullRows - 1, 0));
    const std::uint32_t shown = count - m_hiddenCount;
    // The first item of the last full page.
    const std::int32_t lastPage = NthShownItem(shown > r ? shown - r - 1 : 0);
    std::uint32_t target = index;
    if (lastPage >= static_cast<std::int32_t>(index)) {
        // The item already lies between the first visible item and the last full row, so nothing
        // scrolls.
        if (static_cast<std::int32_t>(index) >= m_firstVisible && index <= ItemAtViewRow(r))
            return 0;
        // An item above the view keeps itself as the target and becomes the top row.
        if (static_cast<std::int32_t>(index) > m_firstVisible) {
            // Below the view: it becomes the last full row.
            const std::uint32_t before = ShownItemsBefore(index);
            // Item 30 with r = 4 and nothing hidden: the view starts at item 26, so 30 becomes the
            // fifth and last full row.
            target = static_cast<std::uint32_t>(NthShownItem(before > r ? before - r : 0));
        }
    } else {
        // An item inside the last page brings the view to that page's start, so the view never
        // scrolls past a full last page.
        target = static_cast<std::uint32_t>(lastPage);
    }
    const std::uint32_t rowsBefore = ShownItemsBefore(target);
    if (static_cast<std::int32_t>(rowsBefore) == m_firstVisible)
        return 0;
    // Scrolls by whole rows: the offset is the number of shown items before the target times the
    // item height. ScrollRenderCache then rebinds the rows.
    SetScrollOffset({m_clientOffset.x, static_cast<double>(rowsBefore) * m_itemHeight});
    return 0;
}

// -- Scrolling and layout hooks ----------------------------------------------------

std::int32_t LListBox::FirstShownAtOffset(double offset)
{
    // Counts whole rows scrolled: an offset of 95 with rows of 20 is 4 rows, which gives the fifth
    // shown item.
    const double steps = m_itemHeight > 0 ? std::trunc(offset / m_itemHeight) : 0;
    const std::uint32_t n = steps > 0 ? static_cast<std::uint32_t>(std::min(steps, 4294967295.0)) : 0;
    const std::int32_t first = NthShownItem(n);
    if (first >= 0)
        return first;
    // An offset beyond the items gives the last shown item, or 0 for a list with nothing shown.
    const std::uint32_t shown = GetItemCount() - m_hiddenCount;
    return shown > 0 ? NthShownItem(shown - 1) : 0;
}

void LListBox::ShowItemsFrom(std::int32_t first)
{
    if (first == m_firstVisible)
        return;
    m_firstVisible = first;
    RefreshRows(static_cast<std::uint32_t>(first));
    // The row under the pointer now shows another item: it must not carry
    // the hover of the old one over.
    if (const RCPtr<LRootWindow> window = GetRootWindow()) {
        const RCPtr<LControl> hovered = window->GetHoverControl();
        if (hovered && RowPositionOf(hovered.Get()) >= 0) {
            hovered->SetVisible(false);
            hovered->SetVisible(true);
        }
    }
}

void LListBox::ScrollRenderCache(const PointT<double>& oldOffset, const PointT<double>& newOffset)
{
    // Only vertical moves change which items the rows show, and the rows are rebound before the
    // base moves the cache.
    if (newOffset.y != oldOffset.y && m_itemHeight > 0)
        ShowItemsFrom(FirstShownAtOffset(newOffset.y));
    LScrollView::ScrollRenderCache(oldOffset, newOffset);
}

void LListBox::EndLayoutUpdate()
{
    LScrollView::EndLayoutUpdate();
    // A new size may need more rows, and the first visible item is kept in view.
    FillViewWithRows();
    if (GetItemCount() > 0)
        EnsureItemVisible(static_cast<std::uint32_t>(m_firstVisible));
}

int LListBox::MarkChildDirty(const RCPtr<LControl>& child)
{
    const int result = LScrollView::MarkChildDirty(child);
    // A row that was resized or moved may leave space to fill. FillViewWithRows's guard stops this
    // from recursing through the rows it creates.
    FillViewWithRows();
    return result;
}

void LListBox::OnScrollBarShown(int axis)
{
    // A vertical bar that appears takes width from the client, so an expanding list widens by the
    // bar.
    if (axis == 1 && TemplateExpands())
        SetContentWidth(ScrollBarExtentWidth() + m_widestWidth);
}

void LListBox::OnConditionsChanged(const RCPtr<LConditionsParam>& record)
{
    LScrollView::OnConditionsChanged(record);
    const auto changed = static_cast<std::uint32_t>(record->GetPrevious() ^ record->GetCurrent());
    if ((changed & (kEnabled | kHasFocus)) == 0)
        return;
    const auto current = static_cast<std::uint32_t>(record->GetCurrent());
    // Look 1 when disabled, 2 when focused, otherwise 0. A skin with fewer looks falls back to 0,
    // so enabled and focused with only two looks gives 0.
    std::int32_t look = (current & kEnabled) == 0 ? 1 : (current & kHasFocus) != 0 ? 2 : 0;
    if (static_cast<std::uint32_t>(look) >= GetLookCount())
        look = 0;
    SelectLook(look);
}

// -- Children ---------------------------------------------------------------------

HRESULT LListBox::AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor)
{
    if (child) {
        // A control without a descriptor is not added, yet the call returns 0.
        if (!descriptor)
            return 0;
        const HRESULT result = LScrollView::AddChild(child, descriptor);
        if (result >= 0 && dynamic_cast<LListBoxItem*>(child.Get()) != nullptr) {
            const String& name = child->GetName();
            // A skin row named "itemN" has its index refreshed in m_rowTable: the number after the
            // first four characters gives position N - 1.
            const int n = name.GetLength() > 4 ? _wtoi(name.GetData() + 4) : 0;
            if (n >= 1 && static_cast<std::size_t>(n) <= m_rowTable.size())
                m_rowTable[static_cast<std::size_t>(n) - 1] = static_cast<std::uint32_t>(GetChildIndex(child, 0));
        }
        return result;
    }
    // A null child with a "templateItem" descriptor sets the template. A throwaway control made
    // from it is measured and then detached.
    if (!descriptor || descriptor->GetControlName() != u"templateItem")
        return E_FAIL;
    m_template = descriptor;
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (application == nullptr || !application->GetControlFactory())
        return 0;
    const RCPtr<LControl> templateRow = application->GetControlFactory()->CreateControl(descriptor, this);
    if (templateRow) {
        MeasureItems(templateRow);
        templateRow->Detach();
    }
    return 0;
}

void LListBox::OnChildRemoved(const RCPtr<LControl>& child, std::int32_t formerIndex)
{
    // Non-row children, and lists without rows, pass straight to the base.
    if (dynamic_cast<LListBoxItem*>(child.Get()) != nullptr && !m_rowTable.empty() && formerIndex >= 0) {
        const auto former = static_cast<std::uint32_t>(formerIndex);
        // Only a row that leaves gives up its place; the template or a
        // stray item leaving only moves the indexes above it.
        const auto own = std::find(m_rowTable.begin(), m_rowTable.end(), former);
        if (own != m_rowTable.end())
            m_rowTable.erase(own);
        for (std::uint32_t& entry : m_rowTable) {
            if (entry > former)
                --entry;
        }
    }
    LScrollView::OnChildRemoved(child, formerIndex);
}

HRESULT LListBox::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    HRESULT result = 0;
    {
        const ScopedFlag applying(m_applyingDescriptor);
        // The template is cleared, so no rows can be made until a descriptor supplies a new one.
        m_template = nullptr;
        if (IsCreated()) {
            // A new skin drops the rows (they are not in its layout); their
            // handlers go with them so no stale source stays in the table.
            for (std::uint32_t p = 0; p < m_rowTable.size(); ++p) {
                if (const RCPtr<LControl>& row = GetRowControl(p))
                    UnregisterRow(row);
            }
            m_rowTable.clear();
        }
        result = LScrollView::ApplyDescriptor(descriptor);
    }
    // Rows are rebuilt once the flag has dropped, from the new skin's template.
    FillViewWithRows();
    RefreshRows(static_cast<std::uint32_t>(m_firstVisible));
    if (IsCreated())
        RecomputeWidestItemWidth();
    return result;
}

// -- Selection ------------------------------------------------------------------------

HRESULT LListBox::SelectItems(std::int32_t first, std::int32_t last, bool exclusive)
{
    // A negative last selects only first.
    if (last < 0)
        last = first;
    const auto count = static_cast<std::int32_t>(GetItemCount());
    if (first < 0 || first >= count)
        return E_INVALIDARG;
    // A range that runs past the end ends at the last item.
    last = std::min(last, count - 1);
    const auto index = static_cast<std::uint32_t>(first);
    // Clicking an item that is already the only selection just brings it into view and sends no
    // notice.
    if (first == last && IsItemSelected(index) && (!exclusive || m_selectedCount == 1)) {
        EnsureItemVisible(index);
        return first;
    }
    // first becomes the anchor and last the caret: a Shift-click from anchor 2 to 6 selects 2 to 6
    // with the caret on 6.
    m_anchor = first;
    m_caret = last;
    bool changed = false;
    // Exclusive: items inside the range are selected and all others deselected, changing only the
    // items that differ.
    if (exclusive) {
        const std::int32_t low = std::min(first, last);
        const std::int32_t high = std::max(first, last);
        for (std::int32_t i = 0; i < count; ++i) {
            const bool inside = i >= low && i <= high;
            if (inside != IsItemSelected(static_cast<std::uint32_t>(i))) {
                SetItemValue(static_cast<std::uint32_t>(i), inside ? 1 : 0);
                changed = true;
            }
        }
    } else {
        // Additive: walks from first to last in either direction, putting the caret on each item
        // and selecting any that is not selected. Nothing is deselected.
        const std::int32_t step = first <= last ? 1 : -1;
        for (std::int32_t i = first;; i += step) {
            m_caret = i;
            if (!IsItemSelected(static_cast<std::uint32_t>(i))) {
                SetItemValue(static_cast<std::uint32_t>(i), 1);
                changed = true;
            }
            if (i == last)
                break;
        }
    }
    // The caret is brought into view even when nothing changed.
    EnsureItemVisible(static_cast<std::uint32_t>(m_caret));
    if (changed)
        NotifySelectionChanged();
    // Returns first on success; SelectItemByText passes it on.
    return first;
}

int LListBox::DeselectItem(std::uint32_t index)
{
    if (!IsItemSelected(index))
        return 1;
    SetItemValue(index, 0);
    const auto item = static_cast<std::int32_t>(index);
    const auto count = static_cast<std::int32_t>(GetItemCount());
    auto selected = [&](std::int32_t i) { return i >= 0 && IsItemSelected(static_cast<std::uint32_t>(i)); };
    // No selection left clears both the anchor and the caret.
    if (m_selectedCount == 0) {
        m_anchor = -1;
        m_caret = -1;
    } else if (item == m_anchor && item != m_caret) {
        // An anchor that is not the caret moves to a selected neighbour, the next one first, or is
        // dropped.
        m_anchor = selected(item + 1) ? item + 1 : selected(item - 1) ? item - 1 : -1;
    } else if (item == m_caret) {
        // The caret moves to a selected neighbour and takes the anchor along when the two were the
        // same. Failing that, it goes back to the anchor; failing that, both go to the highest
        // selected item.
        const bool anchorWasCaret = m_anchor == m_caret;
        if (selected(item + 1)) {
            if (anchorWasCaret)
                m_anchor = item + 1;
            m_caret = item + 1;
        } else if (selected(item - 1)) {
            if (anchorWasCaret)
                m_anchor = item - 1;
            m_caret = item - 1;
        } else if (m_anchor < count && m_anchor != item) {
            m_caret = m_anchor;
        } else {
            // Selection {2, 5, 9} with anchor and caret both on 5: deselecting 5 finds no selected
            // neighbour, and the anchor is the item itself, so both become 9.
            std::int32_t highest = -1;
            for (std::int32_t i = count; i-- > 0 && highest < 0;)
                highest = selected(i) ? i : -1;
            m_anchor = highest;
            m_caret = highest;
        }
    }
    // Every deselection notifies. A SelectionNoticeHold held by the caller merges these notices
    // into one.
    NotifySelectionChanged();
    return 0;
}

int LListBox::ClearSelection()
{
    bool changed = false;
    const std::uint32_t count = GetItemCount();
    // Stops as soon as the selected count reaches 0.
    for (std::uint32_t i = 0; i < count && m_selectedCount > 0; ++i) {
        if (IsItemSelected(i)) {
            SetItemValue(i, 0);
            changed = true;
        }
    }
    m_anchor = -1;
    m_caret = -1;
    if (changed)
        NotifySelectionChanged();
    return changed ? 0 : 1;
}

const std::vector<std::uint32_t>& LListBox::GetSelectedIndexes()
{
    // Rebuilt on every call; the returned reference holds its contents until the next call.
    m_selectedIndexes.clear();
    const std::uint32_t count = GetItemCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (IsItemSelected(i))
            m_selectedIndexes.push_back(i);
    }
    return m_selectedIndexes;
}

void LListBox::NotifySelectionChanged()
{
    if (m_selectionNoticeHolds > 0) {
        m_selectionNoticePending = true;
        return;
    }
    // This notice carries one still owed from a hold an exception ended.
    m_selectionNoticePending = false;
    OnSelectionChanged();
    // A popup's selection change stays inside the list: only OnSelectionChanged hears of it.
    if (!m_popup)
        Distribute(LNotification::Create(u"NID_SELECTION_CHANGE", nullptr));
}

LListBox::SelectionNoticeHold::SelectionNoticeHold(LListBox& list)
    : m_list(list), m_exceptionsAtStart(std::uncaught_exceptions())
{
    ++m_list.m_selectionNoticeHolds;
}

LListBox::SelectionNoticeHold::~SelectionNoticeHold() noexcept(false)
{
    // Unwinding, a handler's notice could only throw a second exception
    // (and end the program): the hold ends quietly, the notice stays owed.
    if (std::uncaught_exceptions() > m_exceptionsAtStart) {
        if (m_list.m_selectionNoticeHolds > 0)
            --m_list.m_selectionNoticeHolds;
        return;
    }
    // A normal end releases this hold; the last hold to end sends the owed notice.
    m_list.ReleaseSelectionNotices();
}

void LListBox::ReleaseSelectionNotices()
{
    // With nested holds, only the outermost release sends the notice, and only when one is owed.
    if (m_selectionNoticeHolds == 0 || --m_selectionNoticeHolds > 0 || !m_selectionNoticePending)
        return;
    m_selectionNoticePending = false;
    NotifySelectionChanged();
}

void LListBox::OnSelectionChanged() {}

void LListBox::OnItemActivated() {}

void LListBox::ActivateItem(std::uint32_t index)
{
    if (index >= GetItemCount() || !IsItemSelectable(index))
        return;
    // Keeps the list referenced while OnItemActivated and the notice's handlers run.
    const RCPtr<LControl> self(this);
    OnItemActivated();
    // The owner hears of the choice with the list already gone.
    if (m_popup)
        SetVisible(false);
    // Without a parent, nothing is notified.
    if (m_parent)
        Distribute(LNotification::Create(u"NID_ITEM_ACTIVATED", nullptr));
}

HRESULT LListBox::SetPopupMode(bool popup)
{
    m_popup = popup;
    for (std::uint32_t p = 0; p < m_rowTable.size(); ++p) {
        if (LListBoxItem* row = RowAt(p))
            row->SetPopup(popup);
    }
    return 0;
}

HRESULT LListBox::SetItemHoverHighlight(std::uint32_t index, bool highlight)
{
    // Only an item that is showing in a row can be highlighted; any other returns 1.
    const std::int32_t position = index < GetItemCount() ? RowOfItem(index) : -1;
    LListBoxItem* row = position >= 0 ? RowAt(static_cast<std::uint32_t>(position)) : nullptr;
    if (row == nullptr)
        return 1;
    row->SetHoverHighlight(highlight);
    return 0;
}

HRESULT LListBox::SelectItemRowLook(std::uint32_t index, std::int32_t look)
{
    const std::int32_t position = index < GetItemCount() ? RowOfItem(index) : -1;
    LListBoxItem* row = position >= 0 ? RowAt(static_cast<std::uint32_t>(position)) : nullptr;
    if (row == nullptr || look < 0 || static_cast<std::uint32_t>(look) >= row->GetLookCount())
        return 1;
    return row->SelectLook(look);
}

// -- Pointer ----------------------------------------------------------------------------

HRESULT LListBox::OnRowMouseDown(const ConstRCPtr<LNotificationDistributor>& source,
                                 const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> row(dynamic_cast<LControl*>(const_cast<LNotificationDistributor*>(source.Get())));
    const auto* event = dynamic_cast<const LMouseButtonParam*>(notification->GetPayload().Get());
    if (!row || event == nullptr)
        return 0;
    const std::int32_t button = event->GetButton();
    // Only buttons 1 and 4 are taken; button 4 goes to HandleRowRightClick. Any other button
    // returns 0, unhandled.
    if (button != 1 && button != 4)
        return 0;
    // The row's event point is moved into list coordinates by the row's position in the list.
    const PointT<double> offset = row->GetPositionInParent();
    const PointT<LONG> point{event->GetPoint().x + static_cast<LONG>(std::round(offset.x)),
                             event->GetPoint().y + static_cast<LONG>(std::round(offset.y))};
    const ConstRCPtr<LMouseButtonParam> translated = LMouseButtonParam::Create(
        point, event->GetModifiers(), event->GetPointer(), button, event->GetDoubleClick(), event->GetButtons());
    // A popup claims the press without selecting anything; its selection comes from hover, drags
    // and the release.
    if (m_popup)
        return 1;
    if (button == 4) {
        HandleRowRightClick(row, translated);
        return 1;
    }
    // With multiple selection, a press on an unselected item acts at once and is remembered. A
    // press on a selected item waits for the release.
    if (multipleSelection) {
        const std::int32_t item = ItemIndexOfRow(row);
        if (item >= 0 && !IsItemSelected(static_cast<std::uint32_t>(item))) {
            HandleRowClick(row, translated);
            m_pendingClickItem = item;
        }
    } else {
        HandleRowClick(row, translated);
    }
    return 1;
}

HRESULT LListBox::OnRowMouseUp(const ConstRCPtr<LNotificationDistributor>& source,
                               const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> row(dynamic_cast<LControl*>(const_cast<LNotificationDistributor*>(source.Get())));
    const auto* event = dynamic_cast<const LMouseButtonParam*>(notification->GetPayload().Get());
    if (!row || event == nullptr || event->GetButton() != 1 || m_popup || !multipleSelection)
        return 0;
    const std::int32_t item = ItemIndexOfRow(row);
    // The click deferred from the press happens now, unless the press already handled this item.
    if (item >= 0 && IsItemSelected(static_cast<std::uint32_t>(item)) && item != m_pendingClickItem) {
        const PointT<double> offset = row->GetPositionInParent();
        const PointT<LONG> point{event->GetPoint().x + static_cast<LONG>(std::round(offset.x)),
                                 event->GetPoint().y + static_cast<LONG>(std::round(offset.y))};
        HandleRowClick(row, LMouseButtonParam::Create(point, event->GetModifiers(), event->GetPointer(), 1,
                                                      event->GetDoubleClick(), event->GetButtons()));
    }
    // The remembered item is cleared after every release.
    m_pendingClickItem = -1;
    return 1;
}

void LListBox::HandleRowClick(const RCPtr<LControl>& row, const ConstRCPtr<LMouseButtonParam>& event)
{
    const std::int32_t item = ItemIndexOfRow(row);
    if (item < 0 || item >= static_cast<std::int32_t>(GetItemCount()))
        return;
    const RCPtr<LControl> self(this);
    const auto index = static_cast<std::uint32_t>(item);
    const std::int32_t modifiers = event->GetModifiers();
    const bool ctrl = (modifiers & kCtrl) != 0;
    const bool shift = (modifiers & kShift) != 0;
    auto toggle = [&] {
        if (IsItemSelected(index))
            DeselectItem(index);
        else
            SelectItems(item, item, false);
    };
    // Single selection picks the item alone. In a mode other than 1, every click toggles. In mode
    // 1, a plain click selects the item alone, Shift extends exclusively from the anchor,
    // Ctrl+Shift adds the item and makes it the anchor, and Ctrl toggles.
    if (!multipleSelection) {
        SelectItems(item, item, true);
    } else if (multipleSelectionMode != 1) {
        toggle();
    } else if (!ctrl) {
        if (shift) {
            m_caret = item;
            // With anchor 3, a Shift-click on 7 selects 3 to 7 and clears everything else; with no
            // anchor, the item alone is selected.
            SelectItems(m_anchor >= 0 ? m_anchor : item, item, true);
        } else {
            SelectItems(item, item, true);
        }
    } else if (shift) {
        m_anchor = item;
        m_caret = item;
        SelectItems(item, item, false);
    } else {
        toggle();
    }
    // A double click is announced after the selection change it made.
    if (event->GetDoubleClick() != 0)
        Distribute(LNotification::Create(u"NID_ITEM_DOUBLE_CLICKED", nullptr));
}

void LListBox::HandleRowRightClick(const RCPtr<LControl>& row, const ConstRCPtr<LMouseButtonParam>& event)
{
    const std::int32_t item = ItemIndexOfRow(row);
    // A double right click sends nothing.
    if (item < 0 || item >= static_cast<std::int32_t>(GetItemCount()) || event->GetDoubleClick() != 0)
        return;
    // The item index travels in the notice as its payload.
    Distribute(LNotification::Create(u"NID_ITEM_RIGHT_CLICK", RCPtr<LHolder<int>>(new LHolder<int>(item))));
}

HRESULT LListBox::OnRowConditionChange(const ConstRCPtr<LNotificationDistributor>& source,
                                       const RCPtr<LNotification>& notification)
{
    const RCPtr<LListBoxItem> row(dynamic_cast<LListBoxItem*>(const_cast<LNotificationDistributor*>(source.Get())));
    const auto* record = dynamic_cast<const LConditionsParam*>(notification->GetPayload().Get());
    // Disabled rows send nothing; that includes the empty rows past the items, which
    // UpdateRowFromItem disables.
    if (!row || record == nullptr || !row->IsEnabled(true))
        return 0;
    const RCPtr<LControl> self(this);
    const bool hoverChange = notification->GetID() == LNotification::GetNotificationID(u"NID_HOVER_CONDITION_CHANGE");
    std::int32_t item = ItemIndexOfRow(row);
    // A row past the items reports item -1.
    if (item >= static_cast<std::int32_t>(GetItemCount()))
        item = -1;
    // In a popup, the item under the pointer is selected as soon as the hover is gained.
    if (hoverChange && m_popup && item >= 0) {
        const bool gained = (record->GetCurrent() & kHoverLook) != 0 && (record->GetPrevious() & kHoverLook) == 0;
        if (gained)
            SelectItems(item, -1, true);
    }
    const RCPtr<LItemConditionsParam> payload =
        LItemConditionsParam::Create(*record, item, row->GetFirstWeightedLook(), row->IsHovered());
    // The row's condition changes are passed on as item notices carrying the index, the look and
    // the hover state.
    Distribute(LNotification::Create(
        hoverChange ? u"NID_ITEM_HOVER_CONDITION_CHANGE" : u"NID_ITEM_LEFT_DRAG_CONDITION_CHANGE", payload));
    return 1;
}

void LListBox::OnLeftDrag(const ConstRCPtr<LPointWithModifiersParam>& event)
{
    LScrollView::OnLeftDrag(event);
    if (!m_popup || !event || !HasCapture() || !m_dragging[0])
        return;
    // Dragging over an item selects it alone; dragging off the items clears the selection.
    const std::int32_t item = ItemAtPoint(event->GetPoint().x, event->GetPoint().y);
    if (item >= 0) {
        if (IsItemSelectable(static_cast<std::uint32_t>(item)))
            SelectItems(item, -1, true);
    } else {
        ClearSelection();
    }
}

void LListBox::OnLeftButtonUp(const ConstRCPtr<LMouseButtonParam>& event)
{
    LScrollView::OnLeftButtonUp(event);
    // A list its owner hid while the button was held was cancelled: the
    // release chooses nothing.
    if (!m_popup || !event || !IsVisible(0))
        return;
    const std::int32_t item = ItemAtPoint(event->GetPoint().x, event->GetPoint().y);
    if (item >= 0 && m_parent) {
        // A release on an item activates it, and ActivateItem hides a popup list.
        ActivateItem(static_cast<std::uint32_t>(item));
        return;
    }
    // A drop-down list closes on a release outside itself and its owner; a
    // release on the owner is the owner's own press to handle.
    if (dynamic_cast<LDropDownControl*>(m_parent.Get()) == nullptr)
        return;
    const PointT<double> inParent = GetPositionInParent();
    const double x = event->GetPoint().x + inParent.x;
    const double y = event->GetPoint().y + inParent.y;
    const RectT<double>& owner = m_parent->GetPlacementRectangle();
    // The release point is tested in the owner's coordinates; a release inside the owner's
    // rectangle leaves the list open.
    if (x < 0 || y < 0 || x >= owner.width || y >= owner.height)
        SetVisible(false);
}

// -- Keys -----------------------------------------------------------------------------------

int LListBox::HandleKey(const ConstRCPtr<LKeyParam>& key)
{
    if (!key)
        return 1;
    const RCPtr<LControl> self(this);
    const std::int32_t code = key->GetCode();
    const auto count = static_cast<std::int32_t>(GetItemCount());
    // Finds the nearest selectable item from `from`, stepping by `step`, or -1 past either end.
    auto searchFrom = [&](std::int32_t from, std::int32_t step) {
        for (std::int32_t i = from; i >= 0 && i < count; i += step) {
            if (IsItemSelectable(static_cast<std::uint32_t>(i)))
                return i;
        }
        return -1;
    };
    // Shift extends additively from the anchor, but only with multiple selection; otherwise the
    // item is selected alone.
    auto select = [&](std::int32_t item, bool extend) {
        if (item < 0)
            return;
        if (extend && multipleSelection)
            SelectItems(m_anchor >= 0 ? m_anchor : item, item, false);
        else
            SelectItems(item, item, true);
    };
    auto toBar = [&](const RCPtr<LScrollbar>& bar) {
        if (bar)
            bar->OnKey(key);
    };
    switch (code) {
    case kKeyUp:
    case kKeyShiftUp:
        // With no caret (-1), Up does nothing, while Down starts at item 0.
        if (m_caret >= 1)
            select(searchFrom(m_caret - 1, -1), code == kKeyShiftUp);
        return 0;
    case kKeyDown:
    case kKeyShiftDown:
        select(searchFrom(m_caret + 1, 1), code == kKeyShiftDown);
        return 0;
    case kKeyLeft:
    case kKeyRight:
        // The arrow, paging, Home and End keys go to the scroll bars unchanged.
        toBar(GetHorizontalBar());
        return 0;
    case kKeyPageUp:
    case kKeyPageDown:
        toBar(GetVerticalBar());
        return 0;
    case kKeyHome:
    case kKeyEnd:
        toBar(GetHorizontalBar());
        toBar(GetVerticalBar());
        return 0;
    case kKeyReturn:
        if (m_caret >= 0)
            ActivateItem(static_cast<std::uint32_t>(m_caret));
        return 0;
    default:
        // Other keys return 1, unhandled; every key handled above returns 0.
        return 1;
    }
}

} // namespace HV
