/*
 * Adds a check box part and a checked list box part to the combo box. The check box mirrors the
 * selected row: SelectIndex copies that row's checked state and icon onto it, and PostInitialize
 * copies the icon. While any row is checked, the look is taken from an offset set. Initialize
 * looks up the list part before the base initializes, makes the list a popup, makes the check box
 * click-through when rows have icons, and subscribes to the list's check changes, which this
 * control sends on under the same name.
 */
#include "Controls/CheckedComboBox.h"

namespace HV {

LCheckedComboBox::LCheckedComboBox(const RCPtr<LControl>& parent, const String& name, bool)
    : LComboBox(parent, name, false)
{
}

LCheckedComboBox::~LCheckedComboBox()
{
    // The list reference and the handler level are let go in the destructor body, before the base
    // destructor runs.
    m_checkedList = nullptr;
    m_checkedHandlers.Release();
}

RCPtr<LControl> LCheckedComboBox::CheckBoxPart()
{
    return FindChildControl(u"checkBox");
}

void LCheckedComboBox::SetCheckBoxClickThrough(bool clickThrough)
{
    m_checkBoxClickThrough = clickThrough;
    // The flag is stored even when no check box part exists yet.
    if (const RCPtr<LButton> button = FindPart<LButton>(*this, u"checkBox"))
        button->SetClickThrough(clickThrough);
}

HRESULT LCheckedComboBox::SetItemCount(std::int32_t count)
{
    const RCPtr<LControl> self(this);
    const HRESULT result = LComboBox::SetItemCount(count);
    // The list counted its checked items anew.
    UpdateLook();
    return result;
}

std::int32_t LCheckedComboBox::SelectIndex(std::int32_t index)
{
    const RCPtr<LControl> self(this);
    if (const RCPtr<LControl> checkBox = CheckBoxPart()) {
        ConstRCPtr<LBitmap> icon;
        // Without a list, or for an index outside it, the check box keeps its value and its icon
        // is cleared.
        if (m_checkedList && index >= 0 && static_cast<std::uint32_t>(index) < m_checkedList->GetItemCount()) {
            const auto item = static_cast<std::uint32_t>(index);
            checkBox->SetValue(m_checkedList->IsItemChecked(item) ? 1.0 : 0.0);
            icon = m_checkedList->GetRowIcon(item);
        }
        SetImageOfEveryLook(*checkBox, icon);
    }
    // The check box is updated before the base selects the row.
    return LComboBox::SelectIndex(index);
}

int LCheckedComboBox::UpdateLook()
{
    std::int32_t look = LookForDropDownState();
    // The drop-down state's look, moved into the checked set while at least one row is checked.
    if (m_checkedList && m_checkedList->GetCheckedCount() > 0)
        look += kCheckedLookOffset;
    SelectLook(look, true);
    return 0;
}

HRESULT LCheckedComboBox::OnItemCheckChange(const ConstRCPtr<LNotificationDistributor>&,
                                            const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> self(this);
    // The look set changes only where the count crosses between 0 and 1.
    const std::int32_t checked = m_checkedList ? m_checkedList->GetCheckedCount() : 0;
    if (checked == 0 || checked == 1)
        UpdateLook();
    // Sent on from this control with the list's payload, so listeners subscribe to the combo box.
    Distribute(LNotification::Create(u"NID_ITEM_CHECK_CHANGE", notification->GetPayload()));
    return 1;
}

HRESULT LCheckedComboBox::Initialize()
{
    m_checkedList = FindPart<LCheckedListBox>(*this, u"listBox");
    // Either a base failure or a missing list part gives E_FAIL.
    if (LComboBox::Initialize() < 0 || !m_checkedList)
        return E_FAIL;
    if (const RCPtr<LControl> checkBox = CheckBoxPart())
        checkBox->SetUseParentToolTip(true);
    m_checkedList->SetPopupMode(true);
    // With row icons, the check box shows the row's icon and lets the pointer through.
    if (!m_checkedList->GetRowIcons().empty())
        SetCheckBoxClickThrough(true);
    ThrowIfRegistrationFailed(m_checkedHandlers.Create(*this).Register(
                                  &LCheckedComboBox::OnItemCheckChange,
                                  ConstRCPtr<LNotificationDistributor>(m_checkedList.Get()), u"NID_ITEM_CHECK_CHANGE", 0),
                              "HV::LCheckedComboBox::Initialize", "Controls\\CheckedComboBox", __LINE__);
    return 0;
}

HRESULT LCheckedComboBox::PostInitialize()
{
    if (const RCPtr<LControl> checkBox = CheckBoxPart()) {
        const std::int32_t selected = GetSelectedIndex();
        ConstRCPtr<LBitmap> icon;
        if (m_checkedList && selected >= 0)
            icon = m_checkedList->GetRowIcon(static_cast<std::uint32_t>(selected));
        SetImageOfEveryLook(*checkBox, icon);
    }
    return LComboBox::PostInitialize();
}

HRESULT LCheckedComboBox::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                         const RCPtr<LNotification>& notification)
{
    return m_checkedHandlers.Offer(*this, source, notification,
                                   [&] { return LComboBox::OnNotification(source, notification); });
}

HRESULT LCheckedComboBox::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    m_checkedHandlers.Remove(source, name);
    return LComboBox::Unregister(source, name);
}

} // namespace HV
