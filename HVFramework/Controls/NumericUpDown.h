#pragma once

#include "ControlBase/Control.h"
#include "Controls/ControlKit.h"
#include "Controls/Panel.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

class LButton;
class LTextBox;

// A number entry: the text box "textBox" shows the control's value
// formatted and takes only the characters a number of the range can have,
// and the buttons "buttonUp" and "buttonDown" step the value while held.
// What the user typed is corrected when the text box validates it: text
// that is no number shows the current value again, a number outside the
// range is clamped. The up-down never refuses a text; it corrects it.
//
// Without one of its three parts the features that need it do nothing.
class LNumericUpDown : public LPanel
{
public:
    static constexpr std::uint32_t kUpKey = 0x20260000;    // Up pressed without a modifier
    static constexpr std::uint32_t kDownKey = 0x20280000;  // Down pressed without a modifier

    LNumericUpDown(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LNumericUpDown() override;

    // The current mapped value printed with `decimals` digits after the
    // point ("%0.0f" without decimals).
    String FormatValue() const;

    // -- Set directly by owners ----------------------------------------------
    // Change of the mapped value per button repeat.
    double step = 1.0;
    // Digits after the decimal point in the shown text; takes effect with
    // the next range change (filter) and the next value shown.
    std::int32_t decimals = 0;

    const RCPtr<LTextBox>& GetTextBox() const { return m_textBox; }
    const RCPtr<LButton>& GetUpButton() const { return m_upButton; }
    const RCPtr<LButton>& GetDownButton() const { return m_downButton; }

    // -- Overrides -----------------------------------------------------------
    // The value of the text read as a number (0 for no number); 0.
    int SetControlText(const String& text) override;
    void OnValueChanged() override;
    // E_INVALIDARG (nothing changed) for a mapping other than 0 or 1, or an
    // exponential range not above 0; else the range, the filter and the
    // shown text are updated: 0.
    HRESULT SetValueRange(double minimum, double maximum, int mapping) override;
    // Up and Down click the buttons; other keys go on as for any panel.
    void BubbleKey(const ConstRCPtr<LKeyParam>& key) override;
    HRESULT Initialize() override;
    HRESULT PostInitialize() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

private:
    // The text box accepts the digits, "." with decimals and "-" when the
    // range reaches below 0.
    void UpdateFilter();
    HRESULT OnTextValidating(const ConstRCPtr<LNotificationDistributor>& source,
                             const RCPtr<LNotification>& notification);
    HRESULT OnTextValidated(const ConstRCPtr<LNotificationDistributor>& source,
                            const RCPtr<LNotification>& notification);
    HRESULT OnButtonRepeat(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LNumericUpDown> m_handlers;
    RCPtr<LTextBox> m_textBox;
    RCPtr<LButton> m_upButton;
    RCPtr<LButton> m_downButton;
};

HV_TYPE_NAME("class HV::LNumericUpDown", LNumericUpDown);

} // namespace HV
