/*
 * Implements the row of a checked list, whose "checkBox" child is looked up by name whenever it is
 * needed. Initialize registers the row for the check box's hover changes and makes the box
 * unfocusable and tied to the row's tool tip; the hover handler lights the row as the pointer
 * enters the box. The setters forward value, visibility and image to the box, and look selection
 * can be mirrored onto it once the row is created.
 */
#include "Controls/CheckedListBoxItem.h"

namespace HV {

namespace {

// The hover bit of a conditions mask, tested in both the current and the previous mask.
constexpr std::int32_t kHoverCondition = 0x04;

} // namespace

LCheckedListBoxItem::LCheckedListBoxItem(const RCPtr<LControl>& parent, const String& name, bool)
    : LListBoxItem(parent, name, false)
{
}

LCheckedListBoxItem::~LCheckedListBoxItem() = default;

HRESULT LCheckedListBoxItem::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                            const RCPtr<LNotification>& notification)
{
    // The row's own hover handler is offered the notification first, with the list row's handling
    // as the fallback.
    return m_itemHandlers.Offer(*this, source, notification,
                                [&] { return LListBoxItem::OnNotification(source, notification); });
}

HRESULT LCheckedListBoxItem::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    m_itemHandlers.Remove(source, name);
    return LListBoxItem::Unregister(source, name);
}

HRESULT LCheckedListBoxItem::Initialize()
{
    const HRESULT result = LListBoxItem::Initialize();
    // The table is created after the base initialized, even when the row has no check box.
    LNotificationHandler<LCheckedListBoxItem>& table = m_itemHandlers.Create(*this);
    const RCPtr<LControl>& checkBox = GetCheckBox();
    if (!checkBox)
        return result;
    table.Register(&LCheckedListBoxItem::OnCheckBoxHoverChanged, ConstRCPtr<LNotificationDistributor>(checkBox),
                   u"NID_HOVER_CONDITION_CHANGE", 0);
    checkBox->SetNotFocusable(true);
    checkBox->SetUseParentToolTip(true);
    return result;
}

HRESULT LCheckedListBoxItem::OnCheckBoxHoverChanged(const ConstRCPtr<LNotificationDistributor>&,
                                                    const RCPtr<LNotification>& notification)
{
    const auto* record = dynamic_cast<const LConditionsParam*>(notification->GetPayload().Get());
    // The row looks hovered while the pointer is over its check box.
    const bool entered = record != nullptr && (record->GetCurrent() & kHoverCondition) != 0 &&
                         (record->GetPrevious() & kHoverCondition) == 0;
    SetHoverHighlight(entered);
    return 1;
}

const RCPtr<LControl>& LCheckedListBoxItem::GetCheckBox()
{
    // Looked up on every call; no pointer to the box is kept.
    return FindChildControl(u"checkBox");
}

void LCheckedListBoxItem::SetCheckBoxValue(bool checked)
{
    if (const RCPtr<LControl>& checkBox = GetCheckBox())
        checkBox->SetValue(checked ? 1.0 : 0.0);
}

void LCheckedListBoxItem::SetCheckBoxVisible(bool visible)
{
    if (const RCPtr<LControl>& checkBox = GetCheckBox())
        checkBox->SetVisible(visible);
}

void LCheckedListBoxItem::SetCheckBoxImage(const ConstRCPtr<LBitmap>& bitmap)
{
    // Held by value here, so the check box stays referenced through the loop.
    const RCPtr<LControl> checkBox = GetCheckBox();
    if (!checkBox)
        return;
    // Only looks that exist get the image, stretched to fit.
    for (std::uint32_t look = 0; look < checkBox->GetLookCount(); ++look) {
        if (checkBox->GetLook(static_cast<std::int32_t>(look)))
            checkBox->SetLookImage(bitmap, ResizeTypeStretch, static_cast<std::int32_t>(look), false);
    }
}

int LCheckedListBoxItem::SelectLookMirrored(std::int32_t look, bool exclusive)
{
    // A failed selection on the row returns 0 before anything is mirrored.
    if (SetLookWeight(look, 1, exclusive) < 0)
        return 0;
    if (!IsCreated() || !m_mirrorLooks)
        return 1;
    const RCPtr<LControl>& checkBox = GetCheckBox();
    // With mirroring, 0 as well when the check box is missing or rejects the look.
    return checkBox && checkBox->SelectLook(look) >= 0 ? 1 : 0;
}

HRESULT LCheckedListBoxItem::SelectCheckBoxLook(std::int32_t look)
{
    // Before creation this reports 1 and touches nothing.
    if (!IsCreated())
        return 1;
    const RCPtr<LControl>& checkBox = GetCheckBox();
    return checkBox ? checkBox->SelectLook(look) : E_FAIL;
}

} // namespace HV
