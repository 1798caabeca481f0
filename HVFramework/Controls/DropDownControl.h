#pragma once

#include "ControlBase/Control.h"
#include "Controls/ControlKit.h"
#include "ObjectBase/TypeName.h"

namespace HV {

// The base of the controls that open a drop-down part below or above
// themselves (combo box, checked combo box, combo slider, combo menu). It
// decides when the drop-down opens and closes in answer to presses and the
// keyboard focus; what the drop-down is and where it goes is the
// subclass's, through IsDropDownOpen and ShowDropDown.
//
// A press runs the focus request, then "NID_MOUSE_DOWN", then the capture
// start that raises the left-button condition. A press on a closed control
// opens the drop-down; a press while it is open closes it through the focus
// request, and the rising edge that follows must not open it again.
class LDropDownControl : public LControl
{
public:
    LDropDownControl(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LDropDownControl() override;

    // -- Operations the drop-down control adds ----------------------------------
    virtual bool IsDropDownOpen() = 0;
    virtual HRESULT ShowDropDown(bool show) = 0;

    bool GetClosedByFocus() const { return m_closedByFocus; }
    bool GetSuppressReopen() const { return m_suppressReopen; }

    // -- Control operations ------------------------------------------------------
    HRESULT SetFocus(bool first) override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& record) override;
    HRESULT Initialize() override;
    bool OnFocusLost() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

protected:
    // The left-button condition bit of the conditions word.
    static constexpr std::uint32_t kLeftPressed = 0x0010;

    static bool LeftButtonRose(const LConditionsParam& record)
    {
        return (static_cast<std::uint32_t>(record.GetCurrent()) & kLeftPressed) != 0 &&
               (static_cast<std::uint32_t>(record.GetPrevious()) & kLeftPressed) == 0;
    }

private:
    HRESULT OnOwnMouseDown(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LDropDownControl> m_dropDownHandlers;
    // The last focus request found the drop-down open and closed it.
    bool m_closedByFocus = false;
    // The next rising edge of the left button must not open the drop-down.
    bool m_suppressReopen = false;
};

HV_TYPE_NAME("class HV::LDropDownControl", LDropDownControl);

} // namespace HV
