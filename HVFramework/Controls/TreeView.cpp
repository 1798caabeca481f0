#include "Controls/TreeView.h"

#include "Controls/Button.h"
#include "Notification/NotificationHandler.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace HV {

namespace {

constexpr const char16_t* kValueChange = u"NID_VALUE_CHANGE";
constexpr const char16_t* kLeftClick = u"NID_LEFT_CLICK";

} // namespace

// -- Construction ---------------------------------------------------------------

LTreeView::LTreeView(const RCPtr<LControl>& parent, const String& name, bool)
    : LCheckedListBox(parent, name, false)
{
}

LTreeView::~LTreeView() = default;

HRESULT LTreeView::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                  const RCPtr<LNotification>& notification)
{
    return m_treeHandlers.Offer(*this, source, notification,
                                [&] { return LCheckedListBox::OnNotification(source, notification); });
}

HRESULT LTreeView::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    m_treeHandlers.Remove(source, name);
    return LCheckedListBox::Unregister(source, name);
}

HRESULT LTreeView::Initialize()
{
    // The rows the list makes during its initialisation hand their
    // expanders to this table.
    m_treeHandlers.Create(*this);
    return LCheckedListBox::Initialize();
}

void LTreeView::OnIdle()
{
    LCheckedListBox::OnIdle();
    // Ending a request the tree does not hold would end someone else's
    // (a kinetic scroll, a deferred removal).
    if (GetIdleRequestCount() > 0)
        EndIdleRequest();
}

// -- Storage ----------------------------------------------------------------------

std::uint32_t LTreeView::GetItemCount()
{
    return static_cast<std::uint32_t>(m_records.size());
}

LListBox::ItemRecord& LTreeView::GetItemRecord(std::uint32_t index)
{
    return GetTreeRecord(index);
}

LCheckedListBox::CheckedItemRecord& LTreeView::GetCheckRecord(std::uint32_t index)
{
    return GetTreeRecord(index);
}

LTreeView::TreeItemRecord& LTreeView::GetTreeRecord(std::uint32_t index)
{
    assert(index < m_records.size());
    return m_records[index];
}

int LTreeView::InsertItemRecord(std::uint32_t index)
{
    // Items after the new one move down one place; so do the parent indexes
    // naming them. Parents precede their children, so only the items from
    // the index on can name one; an append (a bulk fill) moves nothing.
    for (std::size_t i = index; i < m_records.size(); ++i) {
        if (m_records[i].parent >= static_cast<std::int32_t>(index))
            ++m_records[i].parent;
    }
    m_records.insert(m_records.begin() + index, TreeItemRecord());
    return 0;
}

std::uint32_t LTreeView::MarkSubtree(std::uint32_t index, std::vector<char>& marked)
{
    const std::uint32_t count = GetItemCount();
    marked.assign(count, 0);
    marked[index] = 1;
    std::uint32_t total = 1;
    // A subtree lies after its item. One pass finds it when parents precede
    // their children; a parent index set by hand to a later item takes
    // another pass.
    for (bool again = true; again;) {
        again = false;
        for (std::uint32_t i = index + 1; i < count; ++i) {
            const std::int32_t parent = ParentInRange(i);
            if (marked[i] || parent < 0 || !marked[static_cast<std::uint32_t>(parent)])
                continue;
            marked[i] = 1;
            ++total;
            again = again || static_cast<std::uint32_t>(parent) > i;
        }
    }
    return total;
}

int LTreeView::EraseItemRecord(std::uint32_t index)
{
    const std::uint32_t count = GetItemCount();
    if (index >= count)
        return E_INVALIDARG;
    std::vector<char> erased;
    MarkSubtree(index, erased);
    // Survivors from the index on close up; `moved[i - index]` is where item
    // i lands, -1 for an erased one.
    std::vector<std::int32_t> moved(count - index, -1);
    std::uint32_t kept = index;
    for (std::uint32_t i = index; i < count; ++i) {
        if (erased[i])
            continue;
        moved[i - index] = static_cast<std::int32_t>(kept);
        if (kept != i)
            m_records[kept] = std::move(m_records[i]);
        ++kept;
    }
    m_records.resize(kept);
    // As parents precede their children, only the items from the index on
    // can name a moved or erased item.
    for (std::uint32_t i = index; i < kept; ++i) {
        std::int32_t& parent = m_records[i].parent;
        if (parent >= static_cast<std::int32_t>(count))
            parent = -1;
        else if (parent >= static_cast<std::int32_t>(index))
            parent = moved[static_cast<std::uint32_t>(parent) - index];
    }
    return 0;
}

void LTreeView::ReserveItemRecords(std::uint32_t count)
{
    m_records.reserve(count);
}

int LTreeView::SwapItems(std::uint32_t a, std::uint32_t b)
{
    if (a >= GetItemCount() || b >= GetItemCount())
        return E_INVALIDARG;
    std::swap(m_records[a], m_records[b]);
    return 0;
}

bool LTreeView::SortAllItems()
{
    return false;
}

HRESULT LTreeView::RemoveItem(std::uint32_t index)
{
    if (index >= GetItemCount())
        return E_INVALIDARG;
    std::vector<char> subtree;
    if (MarkSubtree(index, subtree) == 1)
        return LCheckedListBox::RemoveItem(index);
    // The list settles its selection and hidden count for the item it
    // removes; the descendants leave with it through EraseItemRecord, so
    // they are settled here first. Handlers hear of the deselections once
    // the whole subtree is gone.
    const RCPtr<LControl> self(this);
    HRESULT result = 0;
    {
        const SelectionNoticeHold hold(*this);
        for (std::uint32_t i = index + 1; i < subtree.size(); ++i) {
            if (subtree[i]) {
                DeselectItem(i);
                LCheckedListBox::SetItemHidden(i, false);
            }
        }
        const auto renumber = [&](std::int32_t at) -> std::int32_t {
            if (at < 0 || static_cast<std::size_t>(at) >= subtree.size() || subtree[static_cast<std::size_t>(at)])
                return -1;
            return at - static_cast<std::int32_t>(std::count(subtree.begin(), subtree.begin() + at, 1));
        };
        const std::int32_t anchor = renumber(m_anchor);
        const std::int32_t caret = renumber(m_caret);
        result = LCheckedListBox::RemoveItem(index);
        if (result >= 0) {
            // A range selection's ends move with their items, or go together.
            const bool bothKept = anchor >= 0 && caret >= 0;
            m_anchor = bothKept ? anchor : -1;
            m_caret = bothKept ? caret : -1;
            // The list measured only the item it removed against the widest.
            RecomputeWidestItemWidth();
        }
    }
    return result >= 0 ? static_cast<HRESULT>(GetItemCount()) : result;
}

// -- Tree structure -----------------------------------------------------------------

std::int32_t LTreeView::ParentInRange(std::uint32_t index)
{
    const std::int32_t parent = m_records[index].parent;
    return parent >= 0 && static_cast<std::uint32_t>(parent) < m_records.size() ? parent : -1;
}

std::int32_t LTreeView::GetParentIndex(std::uint32_t index)
{
    return index < GetItemCount() ? GetTreeRecord(index).parent : -1;
}

std::int32_t LTreeView::GetDepth(std::uint32_t index)
{
    const std::uint32_t count = GetItemCount();
    if (index >= count)
        return 0;
    // A chain longer than the list is a loop of parent indexes (a swap can
    // make one); it ends there.
    std::int32_t depth = 0;
    for (std::int32_t parent = ParentInRange(index); parent >= 0 && static_cast<std::uint32_t>(depth) < count;
         parent = ParentInRange(static_cast<std::uint32_t>(parent)))
        ++depth;
    return depth;
}

std::uint32_t LTreeView::GetDescendantCount(std::uint32_t index)
{
    const std::uint32_t count = GetItemCount();
    if (index + 1 >= count)
        return 0;
    const std::int32_t depth = GetDepth(index);
    std::uint32_t descendants = 0;
    for (std::uint32_t i = index + 1; i < count && GetDepth(i) > depth; ++i)
        ++descendants;
    return descendants;
}

bool LTreeView::HasDescendants(std::uint32_t index)
{
    return index + 1 < GetItemCount() && GetDepth(index + 1) > GetDepth(index);
}

bool LTreeView::IsAncestor(std::int32_t ancestor, std::int32_t item)
{
    const auto count = static_cast<std::int32_t>(GetItemCount());
    if (ancestor < 0 || item < 0 || ancestor >= count || item >= count)
        return false;
    std::int32_t steps = 0;
    for (std::int32_t parent = ParentInRange(static_cast<std::uint32_t>(item)); parent >= 0 && steps < count;
         parent = ParentInRange(static_cast<std::uint32_t>(parent)), ++steps) {
        if (parent == ancestor)
            return true;
    }
    return false;
}

bool LTreeView::AncestorsExpanded(std::uint32_t index)
{
    const std::uint32_t count = GetItemCount();
    std::uint32_t steps = 0;
    for (std::int32_t parent = ParentInRange(index); parent >= 0 && steps < count;
         parent = ParentInRange(static_cast<std::uint32_t>(parent)), ++steps) {
        if (!m_records[static_cast<std::uint32_t>(parent)].checked)
            return false;
    }
    return true;
}

void LTreeView::UpdateSubtreeVisibility(std::uint32_t index)
{
    const std::uint32_t count = GetItemCount();
    if (index >= count)
        return;
    // The walk remembers, per item, whether its children are shown, so that
    // each descendant is settled from its parent's entry instead of a climb
    // to the top.
    m_walk.assign(1, m_records[index].checked && AncestorsExpanded(index) ? 1 : 0);
    for (std::uint32_t i = index + 1; i < count; ++i) {
        const std::int32_t parent = ParentInRange(i);
        bool shown = false;
        if (parent >= static_cast<std::int32_t>(index) && static_cast<std::uint32_t>(parent) < i) {
            const signed char parentEntry = m_walk[static_cast<std::uint32_t>(parent) - index];
            if (parentEntry < 0)
                break;
            shown = parentEntry > 0;
        } else if (IsAncestor(static_cast<std::int32_t>(index), static_cast<std::int32_t>(i))) {
            // A parent index set by hand to a later item.
            shown = AncestorsExpanded(i);
        } else {
            break;
        }
        SetItemHidden(i, !shown);
        m_walk.push_back(shown && m_records[i].checked ? 1 : 0);
    }
}

// -- Expanding and moving -----------------------------------------------------------

void LTreeView::ExpandItem(std::uint32_t index)
{
    if (index >= GetItemCount())
        return;
    const std::int32_t position = RowOfItem(index);
    if (position >= 0) {
        if (const RCPtr<LCheckedListBoxItem> row = GetRowItem(static_cast<std::uint32_t>(position)))
            row->SetCheckBoxValue(true);
        // Expanders that do not toggle themselves, or that already showed
        // 1.0, report no change: the item is expanded directly.
        if (IsItemChecked(index))
            return;
    }
    SetItemChecked(index, true);
    UpdateSubtreeVisibility(index);
    RefreshRows(index);
    RelayoutRows();
}

std::uint32_t LTreeView::ReparentItem(std::uint32_t item, std::int32_t newParent)
{
    const std::uint32_t count = GetItemCount();
    if (item >= count || item == 0 || newParent == static_cast<std::int32_t>(item) || newParent < -1 ||
        newParent >= static_cast<std::int32_t>(count) || GetTreeRecord(item).parent == newParent)
        return item;
    // The item travels with its subtree as one block.
    const std::uint32_t size = 1 + GetDescendantCount(item);
    if (newParent >= 0 && ((static_cast<std::uint32_t>(newParent) > item && static_cast<std::uint32_t>(newParent) < item + size) ||
                           IsAncestor(static_cast<std::int32_t>(item), newParent)))
        return item;

    // Where the block starts after the move.
    std::uint32_t target = item;
    if (newParent < 0) {
        target = count - size;
    } else if (static_cast<std::uint32_t>(newParent) > item) {
        // Down: just below the new parent, as its first child.
        target = static_cast<std::uint32_t>(newParent) - size + 1;
    } else {
        // Up: it stays when the item above already lies in the new parent's
        // subtree, else it follows that subtree as the last child.
        const auto above = static_cast<std::int32_t>(item) - 1;
        if (above != newParent && !IsAncestor(newParent, above))
            target = static_cast<std::uint32_t>(newParent) + 1 + GetDescendantCount(static_cast<std::uint32_t>(newParent));
    }

    const auto first = m_records.begin();
    if (target > item)
        std::rotate(first + item, first + item + size, first + target + size);
    else if (target < item)
        std::rotate(first + target, first + item, first + item + size);
    // Where an item of the old order lies now.
    const auto moved = [&](std::int32_t at) -> std::int32_t {
        if (at < 0)
            return at;
        const auto old = static_cast<std::uint32_t>(at);
        if (old >= item && old < item + size)
            return static_cast<std::int32_t>(old - item + target);
        if (target > item && old >= item + size && old < target + size)
            return static_cast<std::int32_t>(old - size);
        if (target < item && old >= target && old < item)
            return static_cast<std::int32_t>(old + size);
        return at;
    };
    if (target != item) {
        for (TreeItemRecord& record : m_records) {
            const bool named = record.parent >= 0 && static_cast<std::uint32_t>(record.parent) < count;
            record.parent = named ? moved(record.parent) : -1;
        }
        m_anchor = moved(m_anchor);
        m_caret = moved(m_caret);
    }
    const std::int32_t parent = moved(newParent);
    GetTreeRecord(target).parent = parent;

    if (parent < 0) {
        SetItemHidden(target, false);
        UpdateSubtreeVisibility(target);
    } else {
        if (HasDescendants(static_cast<std::uint32_t>(parent)))
            ExpandItem(static_cast<std::uint32_t>(parent));
        UpdateSubtreeVisibility(static_cast<std::uint32_t>(parent));
    }
    const std::uint32_t from = std::min(item, target);
    RefreshRows(from > 0 ? from - 1 : 0);
    RelayoutRows();
    return target;
}

// -- Rows --------------------------------------------------------------------------------

void LTreeView::SubscribeExpander(LCheckedListBoxItem& row)
{
    const RCPtr<LControl>& expander = row.GetCheckBox();
    if (!expander)
        return;
    const ConstRCPtr<LNotificationDistributor> source(expander);
    // Out of the checked list's table and into the tree's.
    Unregister(source, kValueChange);
    Unregister(source, kLeftClick);
    LNotificationHandler<LTreeView>& table = m_treeHandlers.Create(*this);
    if (GetCheckBoxAutoToggle())
        table.Register(&LTreeView::OnExpanderValueChanged, source, kValueChange, 0);
    else
        table.Register(&LTreeView::OnExpanderClicked, source, kLeftClick, 0);
}

int LTreeView::CreateRowControls()
{
    const std::uint32_t rows = GetRowCount();
    const int result = LCheckedListBox::CreateRowControls();
    if (GetRowCount() == rows)
        return result;
    if (const RCPtr<LCheckedListBoxItem> row = GetRowItem(GetRowCount() - 1))
        SubscribeExpander(*row);
    return result;
}

void LTreeView::SetCheckBoxAutoToggle(bool autoToggle)
{
    if (autoToggle == GetCheckBoxAutoToggle())
        return;
    LCheckedListBox::SetCheckBoxAutoToggle(autoToggle);
    for (std::uint32_t p = 0; p < GetRowCount(); ++p) {
        if (const RCPtr<LCheckedListBoxItem> row = GetRowItem(p))
            SubscribeExpander(*row);
    }
}

int LTreeView::UpdateRowFromItem(std::uint32_t index, std::int32_t& rowPosition)
{
    // The expander's value follows the item here: no click.
    const ScopedFlag busy(m_busy);
    const int result = LCheckedListBox::UpdateRowFromItem(index, rowPosition);
    if (result != 0 || rowPosition < 0 || index >= GetItemCount())
        return result;
    const RCPtr<LCheckedListBoxItem> row = GetRowItem(static_cast<std::uint32_t>(rowPosition));
    if (!row)
        return result;
    if (const RCPtr<LControl>& expander = row->GetCheckBox())
        expander->SetEnabled(HasDescendants(index));
    if (auto* treeRow = dynamic_cast<LTreeViewItem*>(row.Get()))
        treeRow->SetIndentLevel(GetDepth(index));
    return result;
}

// -- Expander handlers ---------------------------------------------------------------

HRESULT LTreeView::HandleExpander(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* notification,
                                  bool countChange)
{
    if (m_busy)
        return 1;
    const auto* expander = dynamic_cast<const LControl*>(source.Get());
    if (expander == nullptr)
        return 1;
    const std::int32_t index = ItemIndexOfRow(expander->GetParent());
    // Rows past the last item show no item.
    if (index < 0 || static_cast<std::uint32_t>(index) >= GetItemCount())
        return 1;
    const auto item = static_cast<std::uint32_t>(index);
    const double value = expander->GetValue();
    const ConstRCPtr<LIndexedDataWithValueParam> payload = LIndexedDataWithValueParam::Create(nullptr, index, value);
    const bool expanded = value >= 0.5;
    if (countChange) {
        // The row is filled again on the way; its expander already shows
        // the value.
        const ScopedFlag busy(m_busy);
        SetItemChecked(item, expanded);
    } else {
        GetTreeRecord(item).checked = expanded;
    }
    UpdateSubtreeVisibility(item);
    RefreshRows(item);
    RelayoutRows();
    SelectItems(index, index, !multipleSelection);
    Distribute(LNotification::Create(notification, payload));
    return 1;
}

HRESULT LTreeView::OnExpanderClicked(const ConstRCPtr<LNotificationDistributor>& source, const RCPtr<LNotification>&)
{
    return HandleExpander(source, u"NID_ITEM_CHECKBOX_CLICKED", false);
}

HRESULT LTreeView::OnExpanderValueChanged(const ConstRCPtr<LNotificationDistributor>& source,
                                          const RCPtr<LNotification>&)
{
    return HandleExpander(source, u"NID_ITEM_CHECK_CHANGE", true);
}

} // namespace HV
