/*
 * Runs a drop-down control whose drop-down is a "dropDownPanel" child holding a "slider" part, and
 * keeps the two values in step. Initialize hides the panel and registers for the slider's
 * NID_VALUE_CHANGE. A slider change writes only to the base value. SetValue and OnValueChanged
 * push the control's value into the slider and show it as text. ShowDropDown places the panel so
 * it ends inside the top-level control, then shows or hides it.
 */
#include "Controls/ComboSlider.h"

#include <algorithm>

namespace HV {

LComboSlider::LComboSlider(const RCPtr<LControl>& parent, const String& name, bool)
    : LDropDownControl(parent, name, false)
{
}

LComboSlider::~LComboSlider()
{
    m_dropDownPanel = nullptr;
    m_comboSliderHandlers.Release();
}

RCPtr<LSlider> LComboSlider::GetSlider()
{
    // Looked up on every call, and null when either the panel or its "slider" part is missing.
    return m_dropDownPanel ? FindPart<LSlider>(*m_dropDownPanel, u"slider") : RCPtr<LSlider>();
}

// -- The drop-down ---------------------------------------------------------------

bool LComboSlider::IsDropDownOpen()
{
    if (!m_dropDownPanel)
        return false;
    const RCPtr<LLayoutDescriptor>& layout = m_dropDownPanel->GetLayoutDescriptor();
    const RectT<double>& placement = m_dropDownPanel->GetPlacementRectangle();
    return layout && layout->GetIsVisible() && placement.width > 0 && placement.height > 0;
}

HRESULT LComboSlider::ShowDropDown(bool show)
{
    // Unlike the combo menu, a missing drop-down here answers E_FAIL.
    if (!m_dropDownPanel)
        return E_FAIL;
    const RCPtr<LControl> self(this);
    if (show)
        PlacePanel();
    m_dropDownPanel->SetVisible(show);
    return 0;
}

void LComboSlider::PlacePanel()
{
    LControl& panel = *m_dropDownPanel;
    // From the skin's offset every time, so that one opening's move does not
    // carry into the next.
    const RCPtr<LControlDescriptor>& descriptor = panel.GetControlDescriptor();
    // The skin's axis 0 absolute offset, or 0 when the panel has no descriptor or layout.
    double x0 = descriptor && descriptor->GetLayout() ? descriptor->GetLayout()->Axis(0).position.abs : 0;

    const RCPtr<LControl> top = GetTopLevelControl();
    if (top) {
        const RCPtr<LControl> self(this);
        PointT<double> point{x0, 0};
        // Example: mapped x 600, panel width 300, top width 800: 900 > 800, so x becomes 500 in
        // top coordinates and is mapped back into this control's. A panel wider than the top-level
        // control starts at its left edge.
        top->MapPointFromControl(self, point);
        const double panelWidth = panel.GetPlacementRectangle().width;
        const double topWidth = top->GetPlacementRectangle().width;
        if (point.x + panelWidth > topWidth) {
            point.x = std::max(0.0, topWidth - panelWidth);
            MapPointFromControl(top, point);
            x0 = point.x;
        }
    }
    // The position is written only on a change.
    if (x0 != GetAxisRules(panel, 0).position.abs)
        SetAbsolutePosition(panel, 0, x0);
}

// -- Value and text -------------------------------------------------------------------

double LComboSlider::SetValue(double normalizedValue)
{
    const RCPtr<LControl> self(this);
    if (const RCPtr<LSlider> slider = GetSlider())
        slider->SetValue(normalizedValue);
    return LDropDownControl::SetValue(normalizedValue);
}

void LComboSlider::OnValueChanged()
{
    const RCPtr<LControl> self(this);
    if (const RCPtr<LSlider> slider = GetSlider())
        slider->SetValue(GetValue());
    // The normalized value is converted back and formatted with no decimals, so 42.6 shows as
    // "43".
    SetControlText(String::Format(u"%0.0f", NormalizedToValue(GetValue())));
}

HRESULT LComboSlider::OnSliderValueChange(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    const RCPtr<LSlider> slider = GetSlider();
    if (slider) {
        const RCPtr<LControl> self(this);
        // The control base's: the slider already holds the value.
        LDropDownControl::SetValue(slider->GetValue());
    }
    return 1;
}

// -- Looks ------------------------------------------------------------------------------

void LComboSlider::OnConditionsChanged(const RCPtr<LConditionsParam>& record)
{
    const RCPtr<LControl> self(this);
    LDropDownControl::OnConditionsChanged(record);
    // The look is chosen after the base has handled the conditions.
    SelectLook(LookForDropDownState(), true);
}

// -- Creation -----------------------------------------------------------------------------

HRESULT LComboSlider::Initialize()
{
    if (LDropDownControl::Initialize() < 0)
        return E_FAIL;
    m_dropDownPanel = FindChildControl(u"dropDownPanel");
    if (!m_dropDownPanel)
        return 0;
    // The panel starts hidden whatever the skin says.
    m_dropDownPanel->SetVisible(false);
    LNotificationHandler<LComboSlider>& handlers = m_comboSliderHandlers.Create(*this);
    if (const RCPtr<LControl>& slider = m_dropDownPanel->FindChildControl(u"slider"))
        ThrowIfRegistrationFailed(handlers.Register(&LComboSlider::OnSliderValueChange,
                                                    ConstRCPtr<LNotificationDistributor>(slider.Get()),
                                                    u"NID_VALUE_CHANGE", 0),
                                  "HV::LComboSlider::Initialize", "Controls\\ComboSlider", __LINE__);
    return 0;
}

HRESULT LComboSlider::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                     const RCPtr<LNotification>& notification)
{
    return m_comboSliderHandlers.Offer(*this, source, notification,
                                       [&] { return LDropDownControl::OnNotification(source, notification); });
}

HRESULT LComboSlider::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    m_comboSliderHandlers.Remove(source, name);
    return LDropDownControl::Unregister(source, name);
}

} // namespace HV
