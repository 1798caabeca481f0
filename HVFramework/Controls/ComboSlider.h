#pragma once

#include "Controls/DropDownControl.h"
#include "Controls/Slider.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

// A drop-down control ("Framework.ComboSlider") that shows a number as its
// text and opens a panel, "dropDownPanel", holding a "slider" with which
// the user sets that number. The combo slider and its slider hold the same
// normalized value; the combo slider's value range turns it into the
// number shown, without decimals. The panel opens where its layout puts it,
// moved left as far as needed to stay inside the top-level control.
//
// Without "dropDownPanel" the control shows its value as text only.
class LComboSlider : public LDropDownControl
{
public:
    // Looks by state, as the combo box's.
    enum Look : std::int32_t {
        LookNormal = 0,
        LookFocused = 1,
        LookHovered = 2,
        LookHoveredFocused = 3,
        LookOpen = 4,
        LookOpenHovered = 5,
        LookDisabled = 6,
    };

    LComboSlider(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LComboSlider() override;

    // -- Drop-down control -------------------------------------------------------
    bool IsDropDownOpen() override;
    // E_FAIL without a drop-down panel.
    HRESULT ShowDropDown(bool show) override;

    const RCPtr<LControl>& GetDropDownPanel() const { return m_dropDownPanel; }
    // The panel's "slider"; null without the panel or the slider.
    RCPtr<LSlider> GetSlider();

    // -- Control operations --------------------------------------------------------
    // The slider first, then the combo slider's own value; the stored value.
    double SetValue(double normalizedValue) override;
    void OnValueChanged() override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& record) override;
    HRESULT Initialize() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

private:
    HRESULT OnSliderValueChange(const ConstRCPtr<LNotificationDistributor>& source,
                                const RCPtr<LNotification>& notification);
    // Moves the panel left where it would pass the top-level control's
    // right edge.
    void PlacePanel();

    ControlHandlerLevel<LComboSlider> m_comboSliderHandlers;
    RCPtr<LControl> m_dropDownPanel;
};

HV_TYPE_NAME("class HV::LComboSlider", LComboSlider);

} // namespace HV
