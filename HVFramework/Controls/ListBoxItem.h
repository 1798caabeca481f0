#pragma once

#include "ControlBase/Control.h"
#include "ObjectBase/TypeName.h"

namespace HV {

// One row of a list box. The list re-binds its few rows to other items as it
// scrolls, so a row only shows: the item's text, the item's selection as its
// value, and one of fourteen looks picked from its state.
class LListBoxItem : public LControl
{
public:
    LListBoxItem(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);

    void OnValueChanged() override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& record) override;
    HRESULT PostInitialize() override;
    // A truncated row shows its whole text as its tip.
    String GetToolTipText() override;
    // In a popup list the list takes the capture, not the row: it tracks
    // the held button across all its rows.
    HRESULT OnCaptureStart(std::int32_t button, const PointT<double>& point) override;

    // The look for the current state: 0-2 plain, 3-5 alternate, 7-9 and
    // 10-12 the same selected, 6 disabled, 13 separator or disabled and
    // selected.
    virtual std::int32_t GetStateLookIndex();

    HRESULT RefreshLook();
    void SetAlternateLook(bool alternate);
    void SetSeparator(bool separator);

    bool GetAlternateLook() const { return m_alternateLook; }
    bool GetSeparator() const { return m_separator; }
    // Set by the owning list on every row while it serves as a drop-down.
    void SetPopup(bool popup) { m_popup = popup; }
    bool GetPopup() const { return m_popup; }

private:
    bool m_popup = false;
    bool m_alternateLook = false;
    bool m_separator = false;
};

HV_TYPE_NAME("class HV::LListBoxItem", LListBoxItem);

} // namespace HV
