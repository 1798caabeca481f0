/*
 * A number entry panel that keeps a text box and two buttons, found as its parts, in step with the
 * panel's value. Value changes write the formatted value into the text box and let the box
 * validate it. The box's validation is intercepted to replace bad text or clamp it into the range,
 * and is forwarded to the panel's listeners first. Button repeats and the Up and Down keys step
 * the value. Range changes rebuild the allowed characters and the shown text.
 */
#include "Controls/NumericUpDown.h"

#include "Controls/Button.h"
#include "Controls/TextBox.h"
#include "ObjectBase/Exception.h"
#include "System/Keys/KeyParam.h"

#include <algorithm>

namespace HV {

namespace {

// Written only as a number of the filter's characters can be: an optional
// leading "-", digits and at most one ".", with at least one digit. Pasted
// text skips the typing filter, so anything else may arrive here.
bool IsPlainNumber(const String& text)
{
    // Reads up to the terminating zero. An empty text has no digit and is rejected. For example,
    // "-1.5" passes, while "1.2.3" fails at its second point and a lone "-" fails for want of a
    // digit.
    const char16_t* c = text.GetData();
    if (*c == u'-')
        ++c;
    bool digit = false;
    bool point = false;
    for (; *c != 0; ++c) {
        if (*c >= u'0' && *c <= u'9')
            digit = true;
        else if (*c == u'.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

} // namespace

LNumericUpDown::LNumericUpDown(const RCPtr<LControl>& parent, const String& name, bool)
    : LPanel(parent, name, false)
{
}

LNumericUpDown::~LNumericUpDown() = default;

HRESULT LNumericUpDown::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                       const RCPtr<LNotification>& notification)
{
    // The handler table gets the notification first, with the panel's handling passed in as the
    // fallback.
    return m_handlers.Offer(*this, source, notification,
                            [&] { return LPanel::OnNotification(source, notification); });
}

HRESULT LNumericUpDown::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    // The table's entry goes as well as the panel's.
    m_handlers.Remove(source, name);
    return LPanel::Unregister(source, name);
}

// -- Set-up ---------------------------------------------------------------------

HRESULT LNumericUpDown::Initialize()
{
    const HRESULT result = LPanel::Initialize();
    m_textBox = FindPart<LTextBox>(*this, u"textBox");
    m_upButton = FindPart<LButton>(*this, u"buttonUp");
    m_downButton = FindPart<LButton>(*this, u"buttonDown");
    // The buttons keep their own repeat times.
    if (m_upButton)
        m_upButton->SetAutoRepeat(true);
    if (m_downButton)
        m_downButton->SetAutoRepeat(true);
    // The filter is built before the subscriptions, from the range the panel holds now.
    UpdateFilter();
    LNotificationHandler<LNumericUpDown>& table = m_handlers.Create(*this);
    if (m_textBox) {
        const ConstRCPtr<LNotificationDistributor> textBox(m_textBox.Get());
        table.Register(&LNumericUpDown::OnTextValidating, textBox, u"NID_TEXTBOX_VALIDATING", 0);
        table.Register(&LNumericUpDown::OnTextValidated, textBox, u"NID_TEXTBOX_VALIDATED", 0);
    }
    // Both buttons share one handler, which tells them apart by the sender.
    for (const RCPtr<LButton>* button : {&m_upButton, &m_downButton})
        if (*button)
            table.Register(&LNumericUpDown::OnButtonRepeat, ConstRCPtr<LNotificationDistributor>(button->Get()),
                           u"NID_BUTTON_AUTOREPEAT", 0);
    return result;
}

HRESULT LNumericUpDown::PostInitialize()
{
    // The up-down takes the focus itself; its buttons never do.
    SetNotFocusable(false);
    if (m_upButton)
        m_upButton->SetNotFocusable(true);
    if (m_downButton)
        m_downButton->SetNotFocusable(true);
    return 0;
}

void LNumericUpDown::UpdateFilter()
{
    if (!m_textBox)
        return;
    // For example, with decimals 2 and a minimum of -10, the allowed characters are
    // "0123456789.-".
    String characters(u"0123456789");
    if (decimals > 0)
        characters.Append(u'.');
    if (GetRangeMinimum() < 0)
        characters.Append(u'-');
    m_textBox->SetFilterCharacters(characters);
    m_textBox->SetFilterAllows(true);
}

// -- Value and text ----------------------------------------------------------------

String LNumericUpDown::FormatValue() const
{
    const double value = NormalizedToValue(GetValue());
    if (decimals == 0)
        return String::Format(u"%0.0f", value);
    // Builds a format such as "%0.2f" for decimals 2, so 3.14159 shows as "3.14".
    const String format = String(u"%0.") + String::Format(u"%df", static_cast<int>(decimals));
    return String::Format(format.GetData(), value);
}

int LNumericUpDown::SetControlText(const String& text)
{
    SetValue(ValueToNormalized(text.ToDouble()));
    return 0;
}

void LNumericUpDown::OnValueChanged()
{
    // The base runs first; without the text box nothing more happens.
    LPanel::OnValueChanged();
    if (!m_textBox)
        return;
    // Holds a counted reference to the control while the text box runs its callbacks.
    const RCPtr<LControl> self(this);
    m_textBox->SetControlText(FormatValue());
    // The text box validates through its focus check; the answer is not
    // needed, the validation corrects the text itself.
    m_textBox->CanReleaseFocus();
}

HRESULT LNumericUpDown::SetValueRange(double minimum, double maximum, int mapping)
{
    const HRESULT result = LPanel::SetValueRange(minimum, maximum, mapping);
    // A base failure is returned as it is, and the filter and text stay as before.
    if (result < 0)
        return result;
    // Redone because "-" depends on the new minimum. Any base success answer is turned into 0.
    UpdateFilter();
    if (m_textBox)
        m_textBox->SetControlText(FormatValue());
    return 0;
}

// -- Validation ------------------------------------------------------------------------

HRESULT LNumericUpDown::OnTextValidating(const ConstRCPtr<LNotificationDistributor>&,
                                         const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> self(this);
    const ConstRCPtr<LRefCountedObject> payload = notification->GetPayload();
    // Listeners get the validation with the same payload before it is corrected here.
    Distribute(LNotification::Create(u"NID_TEXTBOX_VALIDATING", payload));
    // Text the box already rejected is left as it is.
    auto* params = dynamic_cast<LTextValidationParams*>(Writable(payload));
    if (params == nullptr || !params->IsValid())
        return 1;

    const String typed = params->GetResultText();
    const double current = NormalizedToValue(GetValue());
    // Shows the current value formatted and marks the text valid.
    const auto replace = [&] {
        params->SetResultText(FormatValue());
        params->SetValid(true);
    };
    // A sign not in front, several points, a lone sign or point, nothing
    // at all, or anything else that is no number: the current value again.
    const bool noNumber = typed.ReverseFind('-') > 0 || typed == u"-" || typed.Find(u".") != typed.ReverseFind('.') ||
                          typed == u"." || typed.IsEmpty() || !IsPlainNumber(typed);
    if (noNumber) {
        replace();
        return 1;
    }
    // Bounds are ordered, because the minimum may lie above the maximum.
    const double low = std::min(GetRangeMinimum(), GetRangeMaximum());
    const double high = std::max(GetRangeMinimum(), GetRangeMaximum());
    // For example, with a range of 0 to 100, "250" becomes 100.
    const double typedValue = std::clamp(typed.ToDouble(), low, high);
    if (typedValue == current) {
        // As typed ("007" for 7), unless it is a bound or 0: those show
        // normalised, so "250" clamped to 100 or "-0" read as 0 show again.
        if (current == GetRangeMinimum() || current == GetRangeMaximum() || typedValue == 0)
            replace();
        return 1;
    }
    // A new value is set and then shown formatted; for example, "5" with decimals 2 shows as
    // "5.00".
    SetValue(ValueToNormalized(typedValue));
    replace();
    return 1;
}

HRESULT LNumericUpDown::OnTextValidated(const ConstRCPtr<LNotificationDistributor>&,
                                        const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> self(this);
    // Re-sent from the up-down with the text box's payload.
    Distribute(LNotification::Create(u"NID_TEXTBOX_VALIDATED", notification->GetPayload()));
    return 1;
}

// -- Stepping ----------------------------------------------------------------------------

HRESULT LNumericUpDown::OnButtonRepeat(const ConstRCPtr<LNotificationDistributor>& source,
                                       const RCPtr<LNotification>&)
{
    const double current = NormalizedToValue(GetValue());
    // The sender picks the direction; a repeat from any other source changes nothing.
    if (m_upButton && source.Get() == static_cast<const LNotificationDistributor*>(m_upButton.Get()))
        SetValue(ValueToNormalized(current + step));
    else if (m_downButton && source.Get() == static_cast<const LNotificationDistributor*>(m_downButton.Get()))
        SetValue(ValueToNormalized(current - step));
    return 1;
}

void LNumericUpDown::BubbleKey(const ConstRCPtr<LKeyParam>& key)
{
    // A null key counts as code 0 and goes to the panel.
    const std::uint32_t code = key ? static_cast<std::uint32_t>(key->GetCode()) : 0;
    if (code == kUpKey || code == kDownKey) {
        // Up or Down is consumed even when its button is missing.
        const RCPtr<LButton> button = code == kUpKey ? m_upButton : m_downButton;
        if (button)
            SendNotificationTo(ConstRCPtr<LNotificationReceiver>(button.Get()), u"NID_SIMULATE_CLICK", nullptr);
        return;
    }
    LPanel::BubbleKey(key);
}

} // namespace HV
