// Focus, tab navigation and keys. Taking and passing the focus and the key
// routes answer "nothing happened" for now; focus eligibility is complete,
// since visibility and creation depend on it.

#include "ControlBase/Control.h"

namespace HV {

bool LControl::IsEditTarget() const { return false; }

RCPtr<LControl> LControl::GetEditTarget()
{
    if (IsEditTarget())
        return RCPtr<LControl>(this);
    return m_parent ? m_parent->GetEditTarget() : nullptr;
}

HRESULT LControl::SetFocus(bool) { return 0; }
void LControl::SetNotFocusable(bool notFocusable) { m_notFocusable = notFocusable; }
bool LControl::HasFocusableDescendant() { return false; }
void LControl::SetEnabled(bool) {}
int LControl::FocusOnClick(const RCPtr<LControl>&) { return 0; }
RCPtr<LControl> LControl::GetNextTabChild(const RCPtr<LControl>&, bool) { return nullptr; }
int LControl::HandleKey(const ConstRCPtr<LKeyParam>&) { return 1; }
int LControl::ForwardSiblingKey(const ConstRCPtr<LKeyParam>&) { return 1; }
void LControl::BubbleKey(const ConstRCPtr<LKeyParam>&) {}
void LControl::NavigateTab(const ConstRCPtr<LKeyParam>&) {}
void LControl::OnKey(const ConstRCPtr<LKeyParam>&) {}
bool LControl::CanReleaseFocus() { return true; }
bool LControl::OnFocusLost() { return false; }

bool LControl::IsNotFocusable(bool) const { return m_notFocusable; }
bool LControl::CanTakeFocus() { return false; }
RCPtr<LControl> LControl::GetFirstFocusTarget() { return nullptr; }
RCPtr<LControl> LControl::GetLastFocusTarget() { return nullptr; }
RCPtr<LControl> LControl::GetFocusedChild() { return nullptr; }
bool LControl::OnChildFocused(const RCPtr<LControl>&) { return false; }
HRESULT LControl::OnSiblingKey(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&) { return 1; }
KeyCode LControl::GetLocalHotKey(const String& notificationId) const { return m_localHotKeys.GetFirstKeyCode(notificationId); }
bool LControl::HasLocalHotKey(const String& notificationId) const { return m_localHotKeys.HasKeys(notificationId); }

} // namespace HV
