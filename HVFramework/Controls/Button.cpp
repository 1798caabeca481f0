/*
 * Implements the button's behaviour along three paths. Pointer conditions arrive in
 * OnConditionsChanged, which starts and stops the hold repeater and refreshes the look. Clicks
 * arrive in OnLeftClicked, which may set the value, and OnValueChanged then turns off radio
 * siblings. A simulated click (Return, or the notification) shows the pressed look and asks for
 * idle passes; OnIdle finishes it after kSimulatedClickHold by sending a left click, and the same
 * idle passes drive the repeater. Both share one idle request, so each side checks the other
 * before ending it.
 */
#include "Controls/Button.h"

#include "ControlBase/RootWindow.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/FailedResultException.h"

namespace HV {
namespace {

// Bits of GetConditions and of a conditions change record, as the button reads them.
constexpr std::uint32_t kCapture = 0x0008;
constexpr std::uint32_t kLeftPressed = 0x0010;
constexpr std::uint32_t kLeftDragging = 0x0080;
constexpr std::uint32_t kHoverLook = 0x1000;

} // namespace

LButton::LButton(const RCPtr<LControl>& parent, const String& name, bool) : LControl(parent, name, false) {}

LButton::~LButton() = default;

int LButton::SetAutoValueSet(bool autoValueSet)
{
    m_autoValueSet = autoValueSet;
    return 0;
}

int LButton::SetIsRadio(bool radio)
{
    m_radio = radio;
    return 0;
}

bool LButton::SetChecked(bool checked)
{
    // Returns IsOn read back after SetValue, not `checked` itself.
    SetValue(checked ? 1.0 : 0.0);
    return IsOn();
}

int LButton::UpdateLook()
{
    // A click-through button shows what its owner selects; a simulated
    // click keeps its pressed look until it ends.
    if (m_clickThrough || m_simulatedClickActive)
        return 0;
    ControlLookState state = ControlLookState::Normal;
    // Disabled takes precedence over every other state.
    if (!IsEnabled(true)) {
        state = ControlLookState::Disabled;
    } else {
        const std::uint32_t conditions = GetConditions();
        // Held: captured and dragged past the threshold. A press that has
        // not moved yet still shows the normal look.
        const bool held = (conditions & kCapture) != 0 && (conditions & kLeftDragging) != 0;
        if (held)
            state = IsHovered() || m_keepPressedLook ? ControlLookState::Pressed : ControlLookState::Hover;
        else if (IsHovered() && !HasCapture())
            state = ControlLookState::Hover;
    }
    // The on/off look set, the state and the focus together pick one look.
    SelectLook(SelectTwoValuedLook(IsOn(), state, HasFocus()));
    return 0;
}

void LButton::SimulateClick()
{
    const RCPtr<LControl> self(this);
    // A pending click is completed first, so its OnLeftClick still happens.
    if (m_simulatedClickActive)
        FinishSimulatedClick();
    m_simulatedClickActive = true;
    SetFocus(true);
    // The idle request and the start time let OnIdle end the click once the hold has passed.
    BeginIdleRequest();
    m_simulatedClickStart = ApplicationTime();
    // The pressed look without its focus variant, whatever the focus.
    SelectLook(IsOn() ? kOnLooks.Select(ControlLookState::Pressed, false)
                      : kOffLooks.Select(ControlLookState::Pressed, false));
    const RectT<double>& placement = GetPlacementRectangle();
    // Redraws the whole button, clipped to the parent only when the layout descriptor asks for it.
    const bool clip = GetLayoutDescriptor() && GetLayoutDescriptor()->GetClipToParent();
    Invalidate(RectT<double>{0, 0, placement.width, placement.height}, clip);
}

void LButton::FinishSimulatedClick()
{
    m_simulatedClickActive = false;
    // The idle request stays while the repeater runs, because OnIdle still drives it.
    if (!m_repeater.IsRunning())
        EndIdleRequest();
    m_simulatedClickStart = 0;
    UpdateLook();
    // With auto-repeat, a simulated click also sends one repeat notification, before its click.
    if (m_autoRepeat)
        SendAutoRepeat();
    const RCPtr<LRootWindow> window = GetRootWindow();
    const std::int32_t buttons = window ? window->GetMouseButtons() : 0;
    // A left click (button code 1) at (0, 0), carrying the current mouse buttons, or 0 without a
    // root window.
    OnLeftClick(LMouseButtonParam::Create({0, 0}, 0, 0, 1, 0, buttons));
}

void LButton::SendAutoRepeat()
{
    Distribute(LNotification::Create(u"NID_BUTTON_AUTOREPEAT", nullptr));
}

int LButton::HandleKey(const ConstRCPtr<LKeyParam>& key)
{
    // Anything but Return without a modifier returns 1 and is not handled here.
    if (!key || static_cast<std::uint32_t>(key->GetCode()) != kReturnKey)
        return 1;
    SimulateClick();
    return 0;
}

void LButton::OnIdle()
{
    const RCPtr<LControl> self(this);
    // Checked on every idle pass, so the hold ends at the first pass at or after 0.15 s.
    if (m_simulatedClickActive && ApplicationTime() - m_simulatedClickStart >= kSimulatedClickHold)
        FinishSimulatedClick();
    // Only time over an enabled button counts towards the next repeat.
    if (m_repeater.Tick(ApplicationTime(), IsHovered() && IsEnabled(true)))
        SendAutoRepeat();
}

void LButton::OnConditionsChanged(const RCPtr<LConditionsParam>& record)
{
    // One branch per record: with auto-repeat, a record that turns on hover and press together is
    // handled as a hover only.
    if (m_autoRepeat && CameOn(*record, kHoverLook)) {
        // Back over the button: the time spent outside does not count.
        m_repeater.Resume(ApplicationTime());
    } else if (CameOn(*record, kLeftPressed)) {
        // A press starts the repeater and the idle request and sends the first repeat at once;
        // later repeats come from OnIdle after the first delay, then at each interval.
        if (m_autoRepeat && IsEnabled(true) && !m_repeater.IsRunning()) {
            m_repeater.Start(ApplicationTime());
            BeginIdleRequest();
            SendAutoRepeat();
        }
    } else if (WentOff(*record, kCapture)) {
        // Losing the capture stops repeating; the idle request stays while a simulated click still
        // needs it.
        if (m_autoRepeat && m_repeater.IsRunning()) {
            m_repeater.Stop();
            if (!m_simulatedClickActive)
                EndIdleRequest();
        }
    }
    UpdateLook();
}

void LButton::SetEnabled(bool enabled)
{
    LControl::SetEnabled(enabled);
    UpdateLook();
}

void LButton::OnLeftClicked(const ConstRCPtr<LMouseButtonParam>&)
{
    // Without auto value set, a click leaves the value alone.
    if (!m_autoValueSet)
        return;
    // A radio button only ever turns itself on.
    SetValue(!m_radio && IsOn() ? 0.0 : 1.0);
}

void LButton::OnValueChanged()
{
    const RCPtr<LControl> parent = GetParent();
    // Turning a radio on turns off every other radio LButton among the parent's children.
    if (m_radio && IsOn() && parent) {
        ChildControlList& siblings = parent->GetChildren();
        // Walks from the last child down, because each SetValue on a sibling runs its handlers.
        for (std::uint32_t i = siblings.GetCount(); i-- > 0;) {
            if (i >= siblings.GetCount())
                continue;  // a sibling's handler took children away
            const RCPtr<LControl> sibling = siblings.GetAt(i, 0);
            auto* button = dynamic_cast<LButton*>(sibling.Get());
            if (button != nullptr && button != this && button->m_radio)
                button->SetValue(0);
        }
    }
    UpdateLook();
}

bool LButton::ContainsPoint(const PointT<LONG>& point, int unused1, int unused2)
{
    // A click-through button reports no point as its own.
    return !m_clickThrough && LControl::ContainsPoint(point, unused1, unused2);
}

HRESULT LButton::Initialize()
{
    const HRESULT base = LControl::Initialize();
    // A failed base initialization is returned as it is.
    if (base < 0)
        return base;
    try {
        // A registration failure is thrown as an exception and caught below.
        ThrowIfRegistrationFailed(
            m_handlers.Create(*this).RegisterDirect(&LButton::OnSimulateClick, u"NID_SIMULATE_CLICK"),
            "HV::LButton::Initialize", "Controls\\Button", 50);
    } catch (const Exception<FailedResultException>&) {
        // Without simulated clicks, and without its create parameters.
        return base;
    }
    // Parameters that are absent keep the defaults, which are off.
    if (const std::optional<bool> autoValueSet = ReadFlagParameter(*this, u"AUTO_VALUE_SET"))
        SetAutoValueSet(*autoValueSet);
    if (const std::optional<bool> radio = ReadFlagParameter(*this, u"IS_RADIO"))
        SetIsRadio(*radio);
    return 0;
}

String LButton::GetToolTipText()
{
    return TruncatedTextToolTip(*this, LControl::GetToolTipText());
}

HRESULT LButton::OnSimulateClick(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    if (IsEnabled(true))
        SimulateClick();
    // 1 is returned whether or not a disabled button ignored the request.
    return 1;
}

HRESULT LButton::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                const RCPtr<LNotification>& notification)
{
    // Registered handlers of this level are offered the notification, with the base's handling
    // passed as the fallback.
    return m_handlers.Offer(*this, source, notification,
                            [&] { return LControl::OnNotification(source, notification); });
}

HRESULT LButton::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    // This level's handler is dropped before the base unregisters.
    m_handlers.Remove(source, name);
    return LControl::Unregister(source, name);
}

} // namespace HV
