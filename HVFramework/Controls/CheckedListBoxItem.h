#pragma once

#include "ControlBase/Control.h"
#include "Controls/ControlKit.h"
#include "Controls/ListBoxItem.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Graphics/Bitmap.h"

#include <cstdint>

namespace HV {

// A row of a checked list: a list row with a "checkBox" button child that
// shows the item's check flag and, optionally, its icon. The row looks
// hovered while the pointer is over its check box, and the check box never
// takes the focus and shows the row's tool tip.
class LCheckedListBoxItem : public LListBoxItem
{
public:
    LCheckedListBoxItem(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LCheckedListBoxItem() override;

    HRESULT Initialize() override;

    // Selects `look` on the row alone; once the row is created and mirrors
    // its looks, the same look on the check box as well. 1 when every
    // selection made succeeded, else 0.
    virtual int SelectLookMirrored(std::int32_t look, bool exclusive);

    // The "checkBox" child; null when the row has none.
    const RCPtr<LControl>& GetCheckBox();
    // The check box shows 1.0 for a set flag, 0 otherwise.
    void SetCheckBoxValue(bool checked);
    void SetCheckBoxVisible(bool visible);
    // The bitmap becomes the image of every look of the check box; null
    // clears the images.
    void SetCheckBoxImage(const ConstRCPtr<LBitmap>& bitmap);
    // Once the row is created, SelectLook on the check box and its answer;
    // 1 before.
    HRESULT SelectCheckBoxLook(std::int32_t look);

    bool GetMirrorLooks() const { return m_mirrorLooks; }
    void SetMirrorLooks(bool mirror) { m_mirrorLooks = mirror; }

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

private:
    HRESULT OnCheckBoxHoverChanged(const ConstRCPtr<LNotificationDistributor>& source,
                                   const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LCheckedListBoxItem> m_itemHandlers;
    bool m_mirrorLooks = false;
};

HV_TYPE_NAME("class HV::LCheckedListBoxItem", LCheckedListBoxItem);

} // namespace HV
