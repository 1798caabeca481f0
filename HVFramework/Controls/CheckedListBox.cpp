/*
 * Implements a list box whose items each carry a check flag and an optional icon, kept in this
 * class's own record vector, with every row showing them on a "checkBox" button. Initialize
 * creates the handler table before the base builds rows, and each new row takes the list's
 * click-through, auto-toggle and mirror settings and is subscribed to its check box under the
 * current mode. UpdateRowFromItem copies an item's flag and icon onto its row, muting the
 * value-change handler meanwhile. A check-box report comes back through HandleCheckBox, which maps
 * the box to its item through its parent row, updates the record, selects the item and sends a
 * notification with the index and value.
 */
#include "Controls/CheckedListBox.h"

#include "ControlBase/Look.h"
#include "Controls/Button.h"
#include "Notification/NotificationHandler.h"

#include <cassert>
#include <typeinfo>
#include <utility>

namespace HV {

namespace {

// The notifications heard from check boxes in auto-toggle and in manual mode; unsubscribing always
// removes both, whatever the current mode.
constexpr const char16_t* kValueChange = u"NID_VALUE_CHANGE";
constexpr const char16_t* kLeftClick = u"NID_LEFT_CLICK";

// The look whose non-client parts give an icon list its row icons.
constexpr std::int32_t kIconLook = 3;

// Null when the control is not an LButton, so the button-only settings are skipped for any other
// kind of check box.
LButton* AsButton(const RCPtr<LControl>& control)
{
    return dynamic_cast<LButton*>(control.Get());
}

} // namespace

// -- Payloads -------------------------------------------------------------------

ConstRCPtr<LIndexedDataWithValueParam> LIndexedDataWithValueParam::Create(const ConstRCPtr<LRefCountedObject>& object,
                                                                          std::int32_t index, double value)
{
    // The constructor is private, so this factory is the only way to build the payload.
    return ConstRCPtr<LIndexedDataWithValueParam>(new LIndexedDataWithValueParam(object, index, value));
}

// -- Construction ---------------------------------------------------------------

LCheckedListBox::LCheckedListBox(const RCPtr<LControl>& parent, const String& name, bool)
    : LListBox(parent, name, false)
{
}

LCheckedListBox::~LCheckedListBox() = default;

HRESULT LCheckedListBox::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                        const RCPtr<LNotification>& notification)
{
    // This level's check-box handlers are offered the notification first, with the list box's own
    // handling passed in as the fallback.
    return m_checkHandlers.Offer(*this, source, notification,
                                 [&] { return LListBox::OnNotification(source, notification); });
}

HRESULT LCheckedListBox::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    // The entry leaves this level's table as well as the base's, so an unsubscribed check box is
    // forgotten at both levels.
    m_checkHandlers.Remove(source, name);
    return LListBox::Unregister(source, name);
}

HRESULT LCheckedListBox::Initialize()
{
    // The table exists before the list makes its rows, which subscribe to
    // their check boxes through it.
    m_checkHandlers.Create(*this);
    // The base builds the rows; on failure no icons are collected.
    const HRESULT result = LListBox::Initialize();
    if (result < 0)
        return result;
    // Only a plain checked list is an icon list; its subclasses use the
    // check box for their own ends (expander, check mark).
    if (typeid(*this) != typeid(LCheckedListBox))
        return result;
    CollectRowIcons();
    return result;
}

void LCheckedListBox::CollectRowIcons()
{
    // Nothing to do unless the skin has a look at index 3; a list with three looks (0 to 2) has no
    // icon look.
    if (GetLookCount() <= static_cast<std::uint32_t>(kIconLook))
        return;
    const RCPtr<LLook> look = GetLook(kIconLook);
    if (!look || !look->GetDescriptor())
        return;
    const RCPtrArray<LDockedPart, 1, 0>& parts = look->GetDescriptor()->GetNonClientParts();
    // Each non-client part with an image adds one icon, in part order; parts without a visual part
    // or image are skipped, so there can be fewer icons than parts.
    for (std::uint32_t i = 0; i < parts.GetCount(); ++i) {
        const RCPtr<LDockedPart>& part = *parts.GetAt(i);
        if (!part)
            continue;
        const RCPtr<LVisualPart> visual = part->GetVisualPart();
        if (visual && visual->GetImage())
            m_rowIcons.push_back(visual->GetImage());
    }
    // The check boxes of an icon list only display the icons.
    SetCheckBoxesClickThrough(true);
    // The rows on screen were filled before the icons were collected, so they are refreshed from
    // the first visible item on.
    RefreshRows(static_cast<std::uint32_t>(GetFirstVisible()));
}

// -- Storage ----------------------------------------------------------------------

std::uint32_t LCheckedListBox::GetItemCount()
{
    // The count comes from m_records, because every storage operation of the base is replaced
    // here.
    return static_cast<std::uint32_t>(m_records.size());
}

LListBox::ItemRecord& LCheckedListBox::GetItemRecord(std::uint32_t index)
{
    // The base reaches every record through this, so it sees the ItemRecord part of the same
    // vector element.
    return GetCheckRecord(index);
}

LCheckedListBox::CheckedItemRecord& LCheckedListBox::GetCheckRecord(std::uint32_t index)
{
    assert(index < m_records.size());
    return m_records[index];
}

int LCheckedListBox::InsertItemRecord(std::uint32_t index)
{
    // The new record is unchecked with no bitmap, so the checked count stays right; an index equal
    // to the size appends.
    m_records.insert(m_records.begin() + index, CheckedItemRecord());
    return 0;
}

int LCheckedListBox::EraseItemRecord(std::uint32_t index)
{
    // No range check here: the caller must pass an existing index.
    m_records.erase(m_records.begin() + index);
    return 0;
}

void LCheckedListBox::ReserveItemRecords(std::uint32_t count)
{
    m_records.reserve(count);
}

int LCheckedListBox::SwapItems(std::uint32_t a, std::uint32_t b)
{
    // Whole records are swapped, so flags and own bitmaps move with their items and the checked
    // count is unchanged.
    std::swap(GetCheckRecord(a), GetCheckRecord(b));
    return 0;
}

std::int32_t LCheckedListBox::SetItemCount(std::uint32_t count)
{
    const std::int32_t result = LListBox::SetItemCount(count);
    // Added items are unchecked and dropped ones may have been checked, so the count is rebuilt
    // from the records after the base call.
    RecountCheckedItems();
    return result;
}

// -- Check flags and icons -------------------------------------------------------------

bool LCheckedListBox::IsItemChecked(std::uint32_t index)
{
    return index < GetItemCount() && GetCheckRecord(index).checked;
}

void LCheckedListBox::SetItemChecked(std::uint32_t index, bool checked)
{
    // Out-of-range and unchanged calls return here, so m_checkedCount moves only on a real flip.
    if (index >= GetItemCount() || GetCheckRecord(index).checked == checked)
        return;
    GetCheckRecord(index).checked = checked;
    m_checkedCount += checked ? 1 : -1;
    // The position starts at -1; if the base leaves it negative, the item has no row and only the
    // record changes.
    std::int32_t position = -1;
    UpdateRowFromItem(index, position);
}

void LCheckedListBox::RecountCheckedItems()
{
    std::int32_t count = 0;
    const std::uint32_t items = GetItemCount();
    for (std::uint32_t i = 0; i < items; ++i)
        count += GetCheckRecord(i).checked ? 1 : 0;
    m_checkedCount = count;
}

const ConstRCPtr<LBitmap>& LCheckedListBox::GetRowIcon(std::uint32_t index)
{
    // A reference must be returned even past the end, so a static null pointer serves.
    static const ConstRCPtr<LBitmap> none;
    if (index >= GetItemCount())
        return none;
    // Row icons win over the item's own bitmap and are cycled: with 3 icons, item 7 shows icon 7 %
    // 3 = 1.
    if (!m_rowIcons.empty())
        return m_rowIcons[index % m_rowIcons.size()];
    return GetCheckRecord(index).bitmap;
}

// -- Rows --------------------------------------------------------------------------------

RCPtr<LCheckedListBoxItem> LCheckedListBox::GetRowItem(std::uint32_t position)
{
    // Also null when the row control is not an LCheckedListBoxItem.
    return RCPtr<LCheckedListBoxItem>(dynamic_cast<LCheckedListBoxItem*>(GetRowControl(position).Get()));
}

const char16_t* LCheckedListBox::CheckBoxNotification() const
{
    return m_autoToggle ? kValueChange : kLeftClick;
}

void LCheckedListBox::SubscribeCheckBox(LCheckedListBoxItem& row)
{
    const RCPtr<LControl>& checkBox = row.GetCheckBox();
    if (!checkBox)
        return;
    const ConstRCPtr<LNotificationDistributor> source(checkBox);
    // Exactly one of the two notifications is registered, chosen by the mode, so one click is
    // never handled twice.
    LNotificationHandler<LCheckedListBox>& table = m_checkHandlers.Create(*this);
    if (m_autoToggle)
        table.Register(&LCheckedListBox::OnCheckBoxValueChanged, source, kValueChange, 0);
    else
        table.Register(&LCheckedListBox::OnCheckBoxClicked, source, kLeftClick, 0);
}

void LCheckedListBox::UnsubscribeCheckBox(LCheckedListBoxItem& row)
{
    const RCPtr<LControl>& checkBox = row.GetCheckBox();
    if (!checkBox)
        return;
    const ConstRCPtr<LNotificationDistributor> source(checkBox);
    // Both names are removed, so this works even after m_autoToggle has changed since the
    // subscription.
    Unregister(source, kValueChange);
    Unregister(source, kLeftClick);
}

int LCheckedListBox::CreateRowControls()
{
    const std::uint32_t rows = GetRowCount();
    const int result = LListBox::CreateRowControls();
    // Only when the base added a row is the last row set up; otherwise the base result is returned
    // untouched.
    if (GetRowCount() == rows)
        return result;
    const RCPtr<LCheckedListBoxItem> row = GetRowItem(GetRowCount() - 1);
    if (!row)
        return result;
    // New rows get the stored settings, so rows made after SetCheckBoxesClickThrough or
    // SetCheckBoxAutoToggle match the older ones.
    if (LButton* checkBox = AsButton(row->GetCheckBox())) {
        checkBox->SetClickThrough(m_clickThrough);
        checkBox->SetAutoValueSet(m_autoToggle);
    }
    row->SetMirrorLooks(m_mirrorLooks);
    SubscribeCheckBox(*row);
    return result;
}

void LCheckedListBox::ShowCheckValue(LCheckedListBoxItem& row, bool checked)
{
    const RCPtr<LControl>& checkBox = row.GetCheckBox();
    // A check box already showing the value is left alone, so an unchanged row raises no
    // notification.
    if (!checkBox || checkBox->GetValue() == (checked ? 1.0 : 0.0))
        return;
    LNotificationHandler<LCheckedListBox>* table = m_checkHandlers.Get();
    const ConstRCPtr<LNotificationDistributor> source(checkBox);
    LNotificationHandler<LCheckedListBox>::HandlerEntry entry;
    std::uint32_t flags = 0;
    // Only in auto-toggle mode with a registered value-change handler is there anything to mute;
    // in manual mode only clicks are heard.
    if (m_autoToggle && table != nullptr && table->FindHandler(source, kValueChange, entry, flags) >= 0) {
        // Filling a row is no click: the list must not hear the value back
        // as a check change.
        const CAutoNotificationDisabler<LCheckedListBox> quiet(ConstRCPtr<LNotificationHandler<LCheckedListBox>>(table),
                                                               source, kValueChange);
        // The disabler lives until the return, so the handler is muted just around this call.
        row.SetCheckBoxValue(checked);
        return;
    }
    row.SetCheckBoxValue(checked);
}

int LCheckedListBox::UpdateRowFromItem(std::uint32_t index, std::int32_t& rowPosition)
{
    const int result = LListBox::UpdateRowFromItem(index, rowPosition);
    // The check parts are updated only when the base filled a row (result 0 and a row position).
    if (result != 0 || rowPosition < 0)
        return result;
    const RCPtr<LCheckedListBoxItem> row = GetRowItem(static_cast<std::uint32_t>(rowPosition));
    if (!row)
        return result;
    // An index past the items means an empty row: its check box is cleared, loses its image and is
    // hidden.
    if (index < GetItemCount()) {
        ShowCheckValue(*row, GetCheckRecord(index).checked);
        row->SetCheckBoxImage(GetRowIcon(index));
        row->SetCheckBoxVisible(true);
    } else {
        ShowCheckValue(*row, false);
        row->SetCheckBoxImage(nullptr);
        row->SetCheckBoxVisible(false);
    }
    return result;
}

HRESULT LCheckedListBox::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    // The rows go with the old skin; so do the subscriptions to their check
    // boxes, or a later control at a check box's address would be heard.
    if (IsCreated()) {
        // Rows exist only once the list is created, so before that there is nothing to
        // unsubscribe.
        for (std::uint32_t p = 0; p < GetRowCount(); ++p) {
            if (const RCPtr<LCheckedListBoxItem> row = GetRowItem(p))
                UnsubscribeCheckBox(*row);
        }
    }
    return LListBox::ApplyDescriptor(descriptor);
}

void LCheckedListBox::SetCheckBoxAutoToggle(bool autoToggle)
{
    // Unchanged mode returns early; otherwise every row would be resubscribed for nothing.
    if (autoToggle == m_autoToggle)
        return;
    m_autoToggle = autoToggle;
    for (std::uint32_t p = 0; p < GetRowCount(); ++p) {
        const RCPtr<LCheckedListBoxItem> row = GetRowItem(p);
        if (!row)
            continue;
        if (LButton* checkBox = AsButton(row->GetCheckBox()))
            checkBox->SetAutoValueSet(autoToggle);
        // Unsubscribing removes both notifications, then the row is subscribed afresh under the
        // new mode.
        UnsubscribeCheckBox(*row);
        SubscribeCheckBox(*row);
    }
}

void LCheckedListBox::SetCheckBoxesClickThrough(bool clickThrough)
{
    // The flag is stored for rows CreateRowControls makes later, then applied to the existing
    // ones.
    m_clickThrough = clickThrough;
    for (std::uint32_t p = 0; p < GetRowCount(); ++p) {
        if (const RCPtr<LCheckedListBoxItem> row = GetRowItem(p)) {
            if (LButton* checkBox = AsButton(row->GetCheckBox()))
                checkBox->SetClickThrough(clickThrough);
        }
    }
}

// -- Check-box handlers ---------------------------------------------------------------

HRESULT LCheckedListBox::HandleCheckBox(const ConstRCPtr<LNotificationDistributor>& source,
                                        const char16_t* notification, bool countChange)
{
    // Only a control can be traced to its row; any other source is ignored, returning 1 as every
    // path here does.
    const auto* checkBox = dynamic_cast<const LControl*>(source.Get());
    if (checkBox == nullptr)
        return 1;
    // The check box's parent is its row; a row that maps to no valid item is ignored.
    const RCPtr<LControl> row = checkBox->GetParent();
    const std::int32_t index = ItemIndexOfRow(row);
    if (index < 0 || static_cast<std::uint32_t>(index) >= GetItemCount())
        return 1;
    const double value = checkBox->GetValue();
    const ConstRCPtr<LIndexedDataWithValueParam> payload = LIndexedDataWithValueParam::Create(nullptr, index, value);
    // A value of 0.5 or more counts as checked: 1.0 checks, 0.0 unchecks.
    const bool checked = value >= 0.5;
    CheckedItemRecord& record = GetCheckRecord(static_cast<std::uint32_t>(index));
    // Only the value-change path moves the count; the click path writes the flag but leaves
    // m_checkedCount as it is.
    if (countChange && record.checked != checked)
        m_checkedCount += checked ? 1 : -1;
    record.checked = checked;
    // A click on a check box selects its row first.
    SelectItems(index, index, !multipleSelection);
    // Sent after the record and selection are updated, so listeners reading the list see the new
    // state.
    Distribute(LNotification::Create(notification, payload));
    return 1;
}

HRESULT LCheckedListBox::OnCheckBoxClicked(const ConstRCPtr<LNotificationDistributor>& source,
                                           const RCPtr<LNotification>&)
{
    return HandleCheckBox(source, u"NID_ITEM_CHECKBOX_CLICKED", false);
}

HRESULT LCheckedListBox::OnCheckBoxValueChanged(const ConstRCPtr<LNotificationDistributor>& source,
                                                const RCPtr<LNotification>&)
{
    return HandleCheckBox(source, u"NID_ITEM_CHECK_CHANGE", true);
}

} // namespace HV
