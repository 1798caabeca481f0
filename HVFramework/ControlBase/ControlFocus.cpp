// Focus, tab navigation and keys. Taking and passing the focus and the key
// routes answer "nothing happened" for now; focus eligibility is complete,
// since visibility and the create parameters depend on it.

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

RCPtr<LControl> LControl::GetFirstFocusTarget() { return nullptr; }
RCPtr<LControl> LControl::GetLastFocusTarget() { return nullptr; }
bool LControl::OnChildFocused(const RCPtr<LControl>&) { return false; }
HRESULT LControl::OnSiblingKey(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&) { return 1; }
KeyCode LControl::GetLocalHotKey(const String& notificationId) const { return m_localHotKeys.GetFirstKeyCode(notificationId); }
bool LControl::HasLocalHotKey(const String& notificationId) const { return m_localHotKeys.HasKeys(notificationId); }

// -- Focus eligibility -------------------------------------------------------

void LControl::SetNotFocusable(bool notFocusable)
{
    const std::int32_t tabStop = m_layoutDescriptor ? m_layoutDescriptor->GetTabStop() : 0;
    // The TabStop's sign mirrors the flag: negative exactly when the
    // control is not focusable.
    const bool signAgrees = (tabStop < 0) == notFocusable;
    if (m_notFocusable == notFocusable && signAgrees)
        return;
    m_notFocusable = notFocusable;
    if (!signAgrees && m_layoutDescriptor)
        m_layoutDescriptor->SetTabStop(!notFocusable || tabStop != 0 ? -tabStop : -1);
    if (m_parent)
        m_parent->m_children.MarkChanged();
    if ((CanTakeFocus() || HasFocusableDescendant()) && m_parent && m_parent->m_hasFocus) {
        SetFocus(true);
        return;
    }
    if (notFocusable && m_hasFocus && m_parent)
        m_parent->SetFocus(true);
}

bool LControl::IsNotFocusable(bool inherit) const
{
    if (!inherit)
        return m_notFocusable;
    for (const LControl* control = this; control != nullptr; control = control->m_parent.Get()) {
        if (control->m_notFocusable)
            return true;
        if (!control->m_parent || control->m_focusScope)
            return false;
    }
    return false;
}

// Visible with the ancestors, enabled itself, under an enabled parent chain.
static bool IsReachable(const LControl& control)
{
    return control.IsVisible(1) && control.IsEnabled(false) &&
           (!control.GetParent() || control.GetParent()->IsEnabled(true));
}

bool LControl::CanTakeFocus()
{
    return IsReachable(*this) && !HasFocusableDescendant() && !m_notFocusable &&
           (!m_parent || m_focusScope || !m_parent->IsNotFocusable(true));
}

bool LControl::HasFocusableDescendant()
{
    if (!IsReachable(*this) || m_notFocusable)
        return false;
    for (std::uint32_t i = m_children.GetCount(); i-- > 0;) {
        const RCPtr<LControl> child = m_children.GetAt(i, 0);
        if (child->CanTakeFocus() || child->HasFocusableDescendant())
            return true;
    }
    return false;
}

RCPtr<LControl> LControl::GetFocusedChild()
{
    for (std::uint32_t i = m_children.GetCount(); i-- > 0;) {
        const RCPtr<LControl>& child = m_children.GetAt(i, 0);
        if (child->m_hasFocus || child->m_containsFocus)
            return child;
    }
    return nullptr;
}

} // namespace HV
