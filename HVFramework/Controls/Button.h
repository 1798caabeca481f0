#pragma once

#include "ControlBase/Control.h"
#include "Controls/ControlKit.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

// The push button, and with its value (on at 0.5 or more) also the toggle
// button, the check box and the radio button. It shows one of fourteen
// looks by state (kOffLooks and kOnLooks of the kit), can set its own value
// when clicked, keeps the radio buttons under one parent exclusive, repeats
// "NID_BUTTON_AUTOREPEAT" while held, and performs a click on request
// ("NID_SIMULATE_CLICK" or Return), showing itself pressed for a moment
// first.
//
// Owners configure their part buttons directly: the scroll bar's step
// buttons and the numeric up-down's repeat, a list row's check box lets the
// row take the pointer (click-through), a thumb keeps its pressed look while
// dragged off the button.
class LButton : public LControl
{
public:
    static constexpr double kDefaultRepeatInterval = 0.1;    // seconds between repeats
    static constexpr double kDefaultFirstRepeatDelay = 0.3;  // seconds from the press to the first repeat
    static constexpr double kSimulatedClickHold = 0.15;      // seconds a simulated click shows pressed
    // Return pressed without a modifier.
    static constexpr std::uint32_t kReturnKey = 0x200D0000;

    LButton(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LButton() override;

    // -- Operations the button adds ------------------------------------------
    virtual int SetAutoValueSet(bool autoValueSet);
    virtual int SetIsRadio(bool radio);
    // SetValue (1 or 0); whether the button is now on.
    virtual bool SetChecked(bool checked);
    // Shows the look of the current state; 0.
    virtual int UpdateLook();

    // Shows the pressed look now and performs a left click at the next idle
    // pass after the hold. A click still pending is performed at once first.
    void SimulateClick();

    bool IsOn() const { return GetValue() >= 0.5; }
    bool GetAutoValueSet() const { return m_autoValueSet; }
    bool GetIsRadio() const { return m_radio; }
    bool IsRepeating() const { return m_repeater.IsRunning(); }
    bool IsSimulatedClickActive() const { return m_simulatedClickActive; }

    // -- Set directly by owners ----------------------------------------------
    bool GetAutoRepeat() const { return m_autoRepeat; }
    void SetAutoRepeat(bool autoRepeat) { m_autoRepeat = autoRepeat; }
    bool GetClickThrough() const { return m_clickThrough; }
    void SetClickThrough(bool clickThrough) { m_clickThrough = clickThrough; }
    bool GetKeepPressedLook() const { return m_keepPressedLook; }
    void SetKeepPressedLook(bool keep) { m_keepPressedLook = keep; }
    double GetRepeatInterval() const { return m_repeater.GetInterval(); }
    void SetRepeatInterval(double seconds) { m_repeater.SetInterval(seconds); }
    double GetFirstRepeatDelay() const { return m_repeater.GetFirstDelay(); }
    void SetFirstRepeatDelay(double seconds) { m_repeater.SetFirstDelay(seconds); }

    // -- Control operations --------------------------------------------------
    void OnValueChanged() override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& record) override;
    void SetEnabled(bool enabled) override;
    void OnLeftClicked(const ConstRCPtr<LMouseButtonParam>& event) override;
    bool ContainsPoint(const PointT<LONG>& point, int unused1 = 0, int unused2 = 0) override;
    int HandleKey(const ConstRCPtr<LKeyParam>& key) override;
    void OnIdle() override;
    HRESULT Initialize() override;
    String GetToolTipText() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

private:
    HRESULT OnSimulateClick(const ConstRCPtr<LNotificationDistributor>& source,
                            const RCPtr<LNotification>& notification);
    // The end of a simulated click: the normal look again, then the click.
    void FinishSimulatedClick();
    void SendAutoRepeat();

    ControlHandlerLevel<LButton> m_handlers;
    bool m_autoValueSet = false;
    bool m_radio = false;
    bool m_autoRepeat = false;
    bool m_clickThrough = false;
    bool m_keepPressedLook = false;
    HoldRepeater m_repeater{kDefaultFirstRepeatDelay, kDefaultRepeatInterval};
    double m_simulatedClickStart = 0;
    bool m_simulatedClickActive = false;
};

HV_TYPE_NAME("class HV::LButton", LButton);

} // namespace HV
