#pragma once

#include "ControlBase/Control.h"
#include "Controls/CheckedListBoxItem.h"
#include "Controls/ControlKit.h"
#include "Controls/ListBox.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Graphics/Bitmap.h"

#include <cstdint>
#include <vector>

namespace HV {

// Payload naming an item: an optional object and the item's index.
class LIndexedDataParam : public virtual LRefCountedObject
{
public:
    const ConstRCPtr<LRefCountedObject>& GetObject() const { return m_object; }
    std::int32_t GetItemIndex() const { return m_index; }

protected:
    LIndexedDataParam(const ConstRCPtr<LRefCountedObject>& object, std::int32_t index)
        : m_object(object), m_index(index)
    {
    }

private:
    ConstRCPtr<LRefCountedObject> m_object;
    std::int32_t m_index;
};

// An item and a value: the check notifications carry the check box's value.
class LIndexedDataWithValueParam : public LIndexedDataParam
{
public:
    static ConstRCPtr<LIndexedDataWithValueParam> Create(const ConstRCPtr<LRefCountedObject>& object,
                                                         std::int32_t index, double value);

    double GetValue() const { return m_value; }

private:
    LIndexedDataWithValueParam(const ConstRCPtr<LRefCountedObject>& object, std::int32_t index, double value)
        : LIndexedDataParam(object, index), m_value(value)
    {
    }

    double m_value;
};

// A list box whose rows carry a "checkBox" button: every item has a check
// flag shown by that button, and optionally an icon shown as its image.
// "NID_ITEM_CHECK_CHANGE" (the check boxes toggle themselves) or
// "NID_ITEM_CHECKBOX_CLICKED" (they do not) reports a click on a check box,
// after the click has selected the item's row.
//
// The checked count follows the check boxes and SetItemChecked, and is
// counted again by SetItemCount and RecountCheckedItems only: removing a
// checked item leaves it as it was.
class LCheckedListBox : public LListBox
{
public:
    struct CheckedItemRecord : ItemRecord
    {
        bool checked = false;
        // The item's own icon; subclasses fill it.
        ConstRCPtr<LBitmap> bitmap;
    };

    LCheckedListBox(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LCheckedListBox() override;

    // -- Operations the checked list adds -----------------------------------
    virtual void SetCheckBoxAutoToggle(bool autoToggle);
    // The checked count becomes the number of items whose flag is set.
    virtual void RecountCheckedItems();
    // The record, no range check (caller's duty). Subclasses with larger
    // records replace it together with the storage operations.
    virtual CheckedItemRecord& GetCheckRecord(std::uint32_t index);

    // -- Check flags, icons, rows -------------------------------------------
    // False past the end.
    bool IsItemChecked(std::uint32_t index);
    // Sends nothing; past the end or unchanged does nothing.
    void SetItemChecked(std::uint32_t index, bool checked);
    // Past the end a null bitmap; with row icons, icon index modulo their
    // count; else the item's own bitmap.
    const ConstRCPtr<LBitmap>& GetRowIcon(std::uint32_t index);
    // Makes every row's check box display-only (not hit by the pointer).
    void SetCheckBoxesClickThrough(bool clickThrough);
    // The row at that position; null past the last row.
    RCPtr<LCheckedListBoxItem> GetRowItem(std::uint32_t position);

    std::int32_t GetCheckedCount() const { return m_checkedCount; }
    bool GetCheckBoxAutoToggle() const { return m_autoToggle; }
    bool GetCheckBoxesClickThrough() const { return m_clickThrough; }
    bool GetMirrorLooks() const { return m_mirrorLooks; }
    const std::vector<ConstRCPtr<LBitmap>>& GetRowIcons() const { return m_rowIcons; }

    // -- Overrides -----------------------------------------------------------
    HRESULT Initialize() override;
    std::uint32_t GetItemCount() override;
    std::int32_t SetItemCount(std::uint32_t count) override;
    int CreateRowControls() override;
    int UpdateRowFromItem(std::uint32_t index, std::int32_t& rowPosition) override;
    int SwapItems(std::uint32_t a, std::uint32_t b) override;
    ItemRecord& GetItemRecord(std::uint32_t index) override;
    int InsertItemRecord(std::uint32_t index) override;
    int EraseItemRecord(std::uint32_t index) override;
    void ReserveItemRecords(std::uint32_t count) override;
    HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

protected:
    HRESULT OnCheckBoxClicked(const ConstRCPtr<LNotificationDistributor>& source,
                              const RCPtr<LNotification>& notification);
    HRESULT OnCheckBoxValueChanged(const ConstRCPtr<LNotificationDistributor>& source,
                                   const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LCheckedListBox> m_checkHandlers;

private:
    // The notification the check boxes are heard by in the current mode.
    const char16_t* CheckBoxNotification() const;
    // Subscribes to the row's check box in the current mode; unsubscribes
    // from both notifications.
    void SubscribeCheckBox(LCheckedListBoxItem& row);
    void UnsubscribeCheckBox(LCheckedListBoxItem& row);
    // Shows `checked` on the row's check box without hearing it back as a
    // click.
    void ShowCheckValue(LCheckedListBoxItem& row, bool checked);
    // The common steps of the two check-box handlers; the notification to
    // send and whether the checked count follows.
    HRESULT HandleCheckBox(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* notification,
                           bool countChange);
    void CollectRowIcons();

    std::vector<CheckedItemRecord> m_records;
    bool m_mirrorLooks = false;
    bool m_clickThrough = false;
    bool m_autoToggle = true;
    std::int32_t m_checkedCount = 0;
    // Cycled over the rows by item index.
    std::vector<ConstRCPtr<LBitmap>> m_rowIcons;
};

HV_TYPE_NAME("class HV::LCheckedListBox", LCheckedListBox);
HV_TYPE_NAME("class HV::LIndexedDataParam", LIndexedDataParam);
HV_TYPE_NAME("class HV::LIndexedDataWithValueParam", LIndexedDataWithValueParam);

} // namespace HV
