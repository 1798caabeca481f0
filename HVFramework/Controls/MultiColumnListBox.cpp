/*
 * A table control that ties several list boxes, found as its parts, into columns that share rows.
 * Initialize gathers the columns and headers and subscribes to their notifications, and
 * PostInitialize then sets focus, row step, bar ranges, size limits and extent. Column
 * notifications are mirrored onto the other columns and re-sent from the table under the same
 * names. Header clicks go to PerformSort, which moves item tags between rows. Scrolling runs both
 * ways: column 0's scroll moves the panel, and the panel's ScrollRenderCache moves every column
 * while column 0's scroll notification is muted.
 */
#include "Controls/MultiColumnListBox.h"

#include "Controls/Button.h"
#include "Controls/ListBox.h"
#include "ObjectBase/Exception.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

namespace HV {

namespace {

constexpr std::uint32_t kHoverBit = 0x1000;  // hovered or hover-highlighted
// Kept in one place because PerformSort unregisters and re-registers it and
// OnColumnSelectionChange mutes it by this name.
constexpr const char16_t* kSelectionChange = u"NID_SELECTION_CHANGE";

// One table row for the sort. qsort reorders pointers to these records, so after sorting,
// order[j]->oldRow names the row whose contents go to row j.
struct SortRecord
{
    std::int32_t oldRow;
    String text;
};

int CompareAscending(const void* a, const void* b)
{
    // qsort hands over pointers to the array elements, and the elements are SortRecord pointers,
    // hence the double dereference.
    const SortRecord* x = *static_cast<const SortRecord* const*>(a);
    const SortRecord* y = *static_cast<const SortRecord* const*>(b);
    return _wcsicmp(x->text.GetData(), y->text.GetData());
}

int CompareDescending(const void* a, const void* b)
{
    // Swapping the arguments reverses every comparison, so the same case-insensitive order runs
    // backwards.
    return CompareAscending(b, a);
}

// Gives the docked flag to the control's vertical placement, so that it
// fills the height of the panel's client area.
void DockVertically(LControl& control)
{
    // Axis 1 is the vertical one. Only the position rule is changed; the size rule is written back
    // as it was read.
    AxisRules rules = GetAxisRules(control, 1);
    rules.position.docked = true;
    control.SetAxisPlacement(1, rules.position, rules.size);
}

} // namespace

LMultiColumnListBox::LMultiColumnListBox(const RCPtr<LControl>& parent, const String& name, bool)
    : LPanel(parent, name, false)
{
}

LMultiColumnListBox::~LMultiColumnListBox() = default;

HRESULT LMultiColumnListBox::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                            const RCPtr<LNotification>& notification)
{
    // The handler table gets the notification first, with the panel's own handling passed in as
    // the fallback.
    return m_handlers.Offer(*this, source, notification,
                            [&] { return LPanel::OnNotification(source, notification); });
}

HRESULT LMultiColumnListBox::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    // The table's entry goes as well as the panel's, so a name unregistered here no longer reaches
    // its member handler.
    m_handlers.Remove(source, name);
    return LPanel::Unregister(source, name);
}

// -- Set-up ---------------------------------------------------------------------------

HRESULT LMultiColumnListBox::Initialize()
{
    // The base is initialised first; its result is what Initialize returns, whatever happens
    // below.
    const HRESULT result = LPanel::Initialize();
    LNotificationHandler<LMultiColumnListBox>& table = m_handlers.Create(*this);
    // Columns are numbered from 1 and the search stops at the first missing name, so a gap hides
    // every later column.
    for (int n = 1;; ++n) {
        const RCPtr<LListBox> column = FindPart<LListBox>(*this, String::Format(u"listboxNoScroll%d", n));
        if (!column)
            break;
        m_columns.push_back(column);
        const ConstRCPtr<LNotificationDistributor> source(column.Get());
        table.Register(&LMultiColumnListBox::OnColumnItemHover, source, u"NID_ITEM_HOVER_CONDITION_CHANGE", 0);
        table.Register(&LMultiColumnListBox::OnColumnSelectionChange, source, kSelectionChange, 0);
        table.Register(&LMultiColumnListBox::OnColumnItemActivated, source, u"NID_ITEM_ACTIVATED", 0);
        table.Register(&LMultiColumnListBox::OnColumnItemDoubleClicked, source, u"NID_ITEM_DOUBLE_CLICKED", 0);
        // Only the first column, index 0, gets the scroll and extent subscriptions, because it
        // leads the table.
        if (n == 1) {
            table.Register(&LMultiColumnListBox::OnLeadingColumnScroll, source, u"NID_SCROLL_OFFSET_CHANGE", 0);
            table.Register(&LMultiColumnListBox::OnLeadingColumnExtentChange, source, u"NID_CLIENT_EXTENT_CHANGE",
                           0);
        }
        DockVertically(*column);
    }
    // Headers are found the same way; a header without a matching column is kept but never sorts,
    // since OnHeaderClick stops at the column count.
    for (int n = 1;; ++n) {
        const RCPtr<LButton> header = FindPart<LButton>(*this, String::Format(u"buttonColumnHeader%d", n));
        if (!header)
            break;
        m_headers.push_back(header);
        table.Register(&LMultiColumnListBox::OnHeaderClick, ConstRCPtr<LNotificationDistributor>(header.Get()),
                       u"NID_LEFT_CLICK", 0);
        DockVertically(*header);
    }
    // One flag per column, all true, so the first sort by any column is ascending.
    m_sortAscending.assign(m_columns.size(), true);
    // The columns decide the extent, and the bar moves by whole rows.
    SetAutoClientExtent(0, 0, 0);
    m_rowMode = 1;
    return result;
}

HRESULT LMultiColumnListBox::PostInitialize()
{
    // Index 0 is skipped, so only the leading column can take the focus.
    for (std::size_t c = 1; c < m_columns.size(); ++c)
        m_columns[c]->SetNotFocusable(true);
    // The row step is taken before the bar ranges are updated, and the extent is computed last,
    // after the size limits are set.
    TakeRowStepFromLeadingColumn();
    UpdateScrollBarRanges();
    ApplyColumnSizeLimits();
    UpdateTableExtent();
    return 0;
}

void LMultiColumnListBox::ApplyColumnSizeLimits()
{
    // Walks from the last column down and skips any column without a layout descriptor.
    for (std::size_t c = m_columns.size(); c-- > 0;) {
        LListBox& column = *m_columns[c];
        const RCPtr<LLayoutDescriptor>& layout = column.GetLayoutDescriptor();
        if (!layout)
            continue;
        // An absolute maximum of 0 counts as no maximum width. The rule is copied so that its
        // other fields stay, and it is set again with the unchanged minimum.
        if (layout->Axis(0).maximum.abs == 0) {
            SizeLimitRule maximum = layout->Axis(0).maximum;
            maximum.rel = 0;
            maximum.abs = 0;
            column.SetSizeLimits(0, layout->Axis(0).minimum, maximum);
        }
        // Axis 1 is height. For example, a column with no minimum height and a row height of 20
        // gets a minimum of 20.
        const bool noMinimum = layout->Axis(1).minimum.abs == 0;
        const bool noMaximum = layout->Axis(1).maximum.abs == 0;
        if (noMinimum || noMaximum) {
            SizeLimitRule minimum = layout->Axis(1).minimum;
            SizeLimitRule maximum = layout->Axis(1).maximum;
            if (noMinimum) {
                minimum.rel = 0;
                minimum.abs = column.GetRowHeight();
            }
            if (noMaximum) {
                maximum.rel = 0;
                maximum.abs = 0;
            }
            column.SetSizeLimits(1, minimum, maximum);
        }
    }
}

void LMultiColumnListBox::TakeRowStepFromLeadingColumn()
{
    // With no columns, the previous row step stays.
    if (!m_columns.empty())
        m_rowHeight = m_columns[0]->GetRowHeight();
}

int LMultiColumnListBox::UpdateTableExtent()
{
    if (m_columns.empty())
        return SetClientExtent(0, 0);
    const RectT<double>& last = m_columns.back()->GetPlacementRectangle();
    // Width reaches the last column's right edge. A last column at x 300 with width 120 gives 420.
    // Height is column 0's content height.
    return SetClientExtent(last.x + last.width, m_columns[0]->GetClientExtent().y);
}

// -- Cells and sorting ---------------------------------------------------------------------

String LMultiColumnListBox::GetCellText(std::int32_t column, std::int32_t row)
{
    // The row is checked against column 0's item count, the table's row count, and not against the
    // asked column's count.
    if (column < 0 || static_cast<std::size_t>(column) >= m_columns.size() || row < 0 ||
        static_cast<std::uint32_t>(row) >= m_columns[0]->GetItemCount())
        return String();
    return m_columns[static_cast<std::size_t>(column)]->GetItemText(static_cast<std::uint32_t>(row));
}

HRESULT LMultiColumnListBox::PerformSort(std::int32_t column)
{
    if (column < 0 || static_cast<std::size_t>(column) >= m_columns.size())
        return 0;
    // Holds a counted reference to the table while lists are changed and subscriptions come and
    // go.
    const RCPtr<LControl> self(this);
    const auto k = static_cast<std::size_t>(column);
    // The row count is column 0's item count.
    const std::uint32_t n = m_columns[0]->GetItemCount();
    std::vector<SortRecord> records(n);
    std::vector<SortRecord*> order(n);
    std::vector<bool> alternate(n);
    for (std::uint32_t r = 0; r < n; ++r) {
        records[r] = {static_cast<std::int32_t>(r), GetCellText(column, static_cast<std::int32_t>(r))};
        order[r] = &records[r];
        // Alternate looks are read from column 0 only and later written to every column.
        alternate[r] = m_columns[0]->GetItemAlternateLook(r);
    }
    std::vector<bool> wasSelected(n, false);
    // Selection is read from the sorted column; indexes at or past the row count are ignored.
    for (const std::uint32_t r : m_columns[k]->GetSelectedIndexes())
        if (r < n)
            wasSelected[r] = true;

    // The columns' selections change row by row below; nobody is told.
    for (std::size_t c = m_columns.size(); c-- > 0;) {
        // Every column's selection subscription is dropped. A failure throws, carrying the
        // function, the module and the number shown here.
        const HRESULT removed = Unregister(ConstRCPtr<LNotificationDistributor>(m_columns[c].Get()), kSelectionChange);
        ThrowIfRegistrationFailed(removed, "HV::LMultiColumnListBox::PerformSort", "Controls\\MultiColumnListBox", 708);
    }
    for (const RCPtr<LListBox>& list : m_columns)
        list->ClearSelection();

    // The flag picks the direction and is then flipped, so clicks alternate: ascending,
    // descending, ascending, and so on.
    std::qsort(order.data(), n, sizeof(SortRecord*), m_sortAscending[k] ? &CompareAscending : &CompareDescending);
    m_sortAscending[k] = !m_sortAscending[k];

    // Only the tags move: values, check marks and hidden flags stay with
    // their positions. A column shorter than the table gets untagged items
    // for its empty cells first, or its last tags would have no row to go
    // to.
    std::vector<ConstRCPtr<LTaggableObject>> tags(n);
    for (std::size_t c = m_columns.size(); c-- > 0;) {
        LListBox& list = *m_columns[c];
        while (list.GetItemCount() < n)
            if (list.InsertItem(list.GetItemCount(), ConstRCPtr<LTaggableObject>()) < 0)
                break;
        // Below n only if an insert failed; rows past the list's length then get empty tags and
        // are not written.
        const std::uint32_t count = std::min(n, list.GetItemCount());
        // All tags are copied out before any is written, so no write can read a tag already moved.
        for (std::uint32_t r = 0; r < n; ++r)
            tags[r] = r < count ? list.GetItemData(r) : ConstRCPtr<LTaggableObject>();
        // Row j receives the tag that was at its old row. For example, if order[0]->oldRow is 3,
        // row 0 takes row 3's tag.
        for (std::uint32_t j = count; j-- > 0;)
            list.SetItem(j, tags[static_cast<std::uint32_t>(order[j]->oldRow)]);
    }
    // Each new row takes its old row's alternate look in every column, and a row that was selected
    // is selected again in every column.
    for (std::uint32_t j = n; j-- > 0;) {
        const auto old = static_cast<std::uint32_t>(order[j]->oldRow);
        for (const RCPtr<LListBox>& list : m_columns)
            list->SetItemAlternateLook(j, alternate[old]);
        if (!wasSelected[old])
            continue;
        // Stops at the first column that refuses the selection for that row.
        for (std::size_t c = m_columns.size(); c-- > 0;)
            if (m_columns[c]->SelectItems(static_cast<std::int32_t>(j), -1, false) < 0)
                break;
    }

    // The table is taken again through Create before the selection subscriptions are put back. A
    // failed registration throws.
    LNotificationHandler<LMultiColumnListBox>& table = m_handlers.Create(*this);
    for (const RCPtr<LListBox>& list : m_columns) {
        const ConstRCPtr<LNotificationDistributor> source(list.Get());
        const HRESULT registered =
            table.Register(&LMultiColumnListBox::OnColumnSelectionChange, source, kSelectionChange, 0);
        ThrowIfRegistrationFailed(registered, "HV::LMultiColumnListBox::PerformSort", "Controls\\MultiColumnListBox",
                                  751);
    }
    return 0;
}

// -- The columns' notifications ----------------------------------------------------------------

std::int32_t LMultiColumnListBox::ColumnOf(const ConstRCPtr<LNotificationDistributor>& source) const
{
    // Compared by pointer identity; the first match wins.
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        if (source.Get() == static_cast<const LNotificationDistributor*>(m_columns[c].Get()))
            return static_cast<std::int32_t>(c);
    return -1;
}

HRESULT LMultiColumnListBox::OnColumnItemHover(const ConstRCPtr<LNotificationDistributor>& source,
                                               const RCPtr<LNotification>& notification)
{
    const std::int32_t sender = ColumnOf(source);
    const auto* record = dynamic_cast<const LItemConditionsParam*>(notification->GetPayload().Get());
    // Every path answers 1, including a sender that is not a column, a payload of another type, or
    // a negative item.
    if (sender < 0 || record == nullptr || record->GetItemIndex() < 0)
        return 1;
    const RCPtr<LControl> self(this);
    const auto item = static_cast<std::uint32_t>(record->GetItemIndex());
    // Only the hover bit of the previous and current conditions is compared, giving a rise, a fall
    // or no change.
    const bool was = (record->GetPrevious() & kHoverBit) != 0;
    const bool is = (record->GetCurrent() & kHoverBit) != 0;
    // For example, if column 2's item 5 gains hover, every other column highlights item 5. A fall
    // clears the highlight, and no change copies the row look index.
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        if (static_cast<std::int32_t>(c) == sender)
            continue;
        // A rise that is only another column's highlight coming back is
        // not passed on again.
        if (is && !was && record->GetHover())
            m_columns[c]->SetItemHoverHighlight(item, true);
        else if (was && !is)
            m_columns[c]->SetItemHoverHighlight(item, false);
        else if (was == is)
            m_columns[c]->SelectItemRowLook(item, record->GetLookIndex());
    }
    return 1;
}

HRESULT LMultiColumnListBox::OnColumnSelectionChange(const ConstRCPtr<LNotificationDistributor>& source,
                                                     const RCPtr<LNotification>&)
{
    const std::int32_t sender = ColumnOf(source);
    if (sender < 0)
        return 1;
    const RCPtr<LControl> self(this);
    LListBox& from = *m_columns[static_cast<std::size_t>(sender)];
    // Single or multiple selection is taken from column 0 for the whole table.
    const bool multiple = m_columns[0]->multipleSelection;
    const ConstRCPtr<LNotificationHandler<LMultiColumnListBox>> table(m_handlers.Get());
    // Each other column is brought to the sender's state row by row, from the last row to the
    // first.
    for (std::uint32_t r = m_columns[0]->GetItemCount(); r-- > 0;) {
        const bool selected = from.IsItemSelected(r);
        for (std::size_t j = 0; j < m_columns.size(); ++j) {
            LListBox& other = *m_columns[j];
            if (static_cast<std::int32_t>(j) == sender || other.IsItemSelected(r) == selected)
                continue;
            // While another column is changed, its own selection notification is muted, so this
            // handler is not entered again for it.
            const CAutoNotificationDisabler<LMultiColumnListBox> quiet(
                table, ConstRCPtr<LNotificationDistributor>(&other), kSelectionChange);
            // When column 0 allows only one selection, true is passed as the third argument.
            if (selected)
                other.SelectItems(static_cast<std::int32_t>(r), -1, !multiple);
            else
                other.DeselectItem(r);
        }
    }
    // One selection notification without a payload goes out from the table once all columns agree.
    Distribute(LNotification::Create(kSelectionChange, nullptr));
    return 1;
}

HRESULT LMultiColumnListBox::OnColumnItemActivated(const ConstRCPtr<LNotificationDistributor>&,
                                                   const RCPtr<LNotification>&)
{
    // Re-sent from the table without a payload; which column it came from is not passed on.
    Distribute(LNotification::Create(u"NID_ITEM_ACTIVATED", nullptr));
    return 1;
}

HRESULT LMultiColumnListBox::OnColumnItemDoubleClicked(const ConstRCPtr<LNotificationDistributor>&,
                                                       const RCPtr<LNotification>&)
{
    Distribute(LNotification::Create(u"NID_ITEM_DOUBLE_CLICKED", nullptr));
    return 1;
}

HRESULT LMultiColumnListBox::OnHeaderClick(const ConstRCPtr<LNotificationDistributor>& source,
                                           const RCPtr<LNotification>&)
{
    // Header i sorts column i, and only the first min(columns, headers) headers are checked.
    for (std::size_t i = std::min(m_columns.size(), m_headers.size()); i-- > 0;) {
        if (source.Get() == static_cast<const LNotificationDistributor*>(m_headers[i].Get())) {
            PerformSort(static_cast<std::int32_t>(i));
            break;
        }
    }
    return 1;
}

// -- Scrolling together -------------------------------------------------------------------------

HRESULT LMultiColumnListBox::OnLeadingColumnScroll(const ConstRCPtr<LNotificationDistributor>&,
                                                   const RCPtr<LNotification>&)
{
    // The table's own horizontal position stays: column 0 scrolls only
    // vertically with the others.
    SetScrollOffset({GetClientOffset().x, m_columns[0]->GetClientOffset().y});
    return 1;
}

HRESULT LMultiColumnListBox::OnLeadingColumnExtentChange(const ConstRCPtr<LNotificationDistributor>&,
                                                         const RCPtr<LNotification>&)
{
    // The same steps as PostInitialize, without the size limits, because column 0's rows or
    // content changed.
    TakeRowStepFromLeadingColumn();
    UpdateScrollBarRanges();
    UpdateTableExtent();
    return 1;
}

void LMultiColumnListBox::ScrollRenderCache(const PointT<double>& oldOffset, const PointT<double>& newOffset)
{
    const RCPtr<LControl> self(this);
    // The handler table is checked because it exists only after Initialize.
    if (!m_columns.empty() && m_handlers) {
        // Column 0's scroll notification is muted. Otherwise moving it here would call
        // OnLeadingColumnScroll, which sets the panel's offset again.
        const CAutoNotificationDisabler<LMultiColumnListBox> quiet(
            ConstRCPtr<LNotificationHandler<LMultiColumnListBox>>(m_handlers.Get()),
            ConstRCPtr<LNotificationDistributor>(m_columns[0].Get()), u"NID_SCROLL_OFFSET_CHANGE");
        // Each column keeps its horizontal offset and takes the panel's new vertical one.
        for (const RCPtr<LListBox>& column : m_columns)
            column->SetScrollOffset({column->GetClientOffset().x, newOffset.y});
    }
    LPanel::ScrollRenderCache(oldOffset, newOffset);
}

int LMultiColumnListBox::MarkChildDirty(const RCPtr<LControl>& child)
{
    // Only the last column, for example "listboxNoScroll3" among 3 columns, sets the table width,
    // so only it recomputes the extent. Every other child answers 0.
    if (child && child->GetName() == String::Format(u"listboxNoScroll%d", static_cast<int>(m_columns.size())))
        return UpdateTableExtent();
    return 0;
}

RectT<double>& LMultiColumnListBox::GetContentRect(RectT<double>& out)
{
    if (m_columns.empty()) {
        out = {0, 0, 0, 0};
        return out;
    }
    const RectT<double>& leading = m_columns[0]->GetPlacementRectangle();
    RectT<double> mine;
    GetRect(mine, -1);
    RectT<double> leadingLook;
    m_columns[0]->GetRect(leadingLook, -1);
    // Starts at column 0's placement and has its height. Its width is the panel's width less
    // GetScrollBarSizes().x; for example, 400 less 16 gives 384.
    out = {leading.x, leading.y, mine.width - GetScrollBarSizes().x, leadingLook.height};
    return out;
}

} // namespace HV
