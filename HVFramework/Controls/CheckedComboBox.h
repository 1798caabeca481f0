#pragma once

#include "Controls/Button.h"
#include "Controls/CheckedListBox.h"
#include "Controls/ComboBox.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

// A combo box whose drop-down list is a checked list box
// ("Framework.CheckedComboBox", "Framework.ComboBoxWithIcons"): every row
// has a check box and may carry an icon. An optional direct child
// "checkBox" shows, for the selected item, its check state as its value and
// its icon as the image of all its looks, as of the last SelectIndex or
// PostInitialize. The list's "NID_ITEM_CHECK_CHANGE" goes on to the
// control's own clients, and while any item is checked the control shows
// its second set of looks (the combo box's seven, 7 further on).
//
// A "listBox" part that is not a checked list box fails Initialize.
class LCheckedComboBox : public LComboBox
{
public:
    // How far the looks shown while an item is checked lie from the others.
    static constexpr std::int32_t kCheckedLookOffset = 7;

    LCheckedComboBox(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LCheckedComboBox() override;

    // Stores the flag and hands it to a "checkBox" part that is a button.
    void SetCheckBoxClickThrough(bool clickThrough);
    bool GetCheckBoxClickThrough() const { return m_checkBoxClickThrough; }
    const RCPtr<LCheckedListBox>& GetCheckedList() const { return m_checkedList; }

    // -- Combo box -----------------------------------------------------------
    HRESULT SetItemCount(std::int32_t count) override;
    std::int32_t SelectIndex(std::int32_t index) override;
    int UpdateLook() override;

    // -- Control operations ----------------------------------------------------
    HRESULT Initialize() override;
    HRESULT PostInitialize() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

private:
    HRESULT OnItemCheckChange(const ConstRCPtr<LNotificationDistributor>& source,
                              const RCPtr<LNotification>& notification);
    // The "checkBox" part; null when missing.
    RCPtr<LControl> CheckBoxPart();

    ControlHandlerLevel<LCheckedComboBox> m_checkedHandlers;
    RCPtr<LCheckedListBox> m_checkedList;
    bool m_checkBoxClickThrough = false;
};

HV_TYPE_NAME("class HV::LCheckedComboBox", LCheckedComboBox);

} // namespace HV
