/*
 * Opens and closes a drop-down in answer to the focus request, the own "NID_MOUSE_DOWN"
 * notification and the left button's rising edge, which come in that order for each press.
 * SetFocus records whether it closed an open drop-down; the mouse-down handler turns that into a
 * one-shot suppression that the following rising edge uses up instead of reopening.
 */
#include "Controls/DropDownControl.h"

namespace HV {

LDropDownControl::LDropDownControl(const RCPtr<LControl>& parent, const String& name, bool)
    : LControl(parent, name, false)
{
}

LDropDownControl::~LDropDownControl() = default;

HRESULT LDropDownControl::SetFocus(bool first)
{
    // Holds a reference so the control outlives the focus change and the close, even if they drop
    // the other references.
    const RCPtr<LControl> self(this);
    const HRESULT result = LControl::SetFocus(first);
    if (IsDropDownOpen()) {
        ShowDropDown(false);
        // Set after the close: hiding a drop-down that held the focus asks
        // this control to take it again, which clears the flag.
        m_closedByFocus = true;
    } else {
        m_closedByFocus = false;
    }
    return result;
}

HRESULT LDropDownControl::OnOwnMouseDown(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    // Answers 0 so the notification goes on to the base level's handlers.
    if (m_closedByFocus)
        m_suppressReopen = true;
    return 0;
}

void LDropDownControl::OnConditionsChanged(const RCPtr<LConditionsParam>& record)
{
    LControl::OnConditionsChanged(record);
    // Only a rising edge of the left button acts; a null record is ignored.
    if (!record || !LeftButtonRose(*record))
        return;
    // The suppression is spent on the first edge after it was set.
    if (m_suppressReopen)
        m_suppressReopen = false;
    else
        ShowDropDown(true);
}

bool LDropDownControl::OnFocusLost()
{
    const RCPtr<LControl> self(this);
    ShowDropDown(false);
    return LControl::OnFocusLost();
}

HRESULT LDropDownControl::Initialize()
{
    const HRESULT base = LControl::Initialize();
    ThrowIfRegistrationFailed(m_dropDownHandlers.Create(*this).Register(&LDropDownControl::OnOwnMouseDown,
                                                                        ConstRCPtr<LNotificationDistributor>(this),
                                                                        u"NID_MOUSE_DOWN", 0),
                              "HV::LDropDownControl::Initialize", "Controls\\DropDownControl", __LINE__);
    return base;
}

HRESULT LDropDownControl::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                         const RCPtr<LNotification>& notification)
{
    return m_dropDownHandlers.Offer(*this, source, notification,
                                    [&] { return LControl::OnNotification(source, notification); });
}

HRESULT LDropDownControl::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    m_dropDownHandlers.Remove(source, name);
    return LControl::Unregister(source, name);
}

} // namespace HV
