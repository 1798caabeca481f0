// Focus, tab navigation and keys. One control of a root window holds the
// focus and its ancestors are marked as containing it; keys start at that
// control and travel up through its container's Tab navigation or its
// siblings' local hot keys to the window's and the application's hot keys.

#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"
#include "System/Keys/GlobalHotKeyManager.h"

#include <vector>

namespace HV {
namespace {

constexpr std::uint32_t kKeyCtrl = 0x01000000;
constexpr std::uint32_t kKeyShift = 0x02000000;
constexpr std::uint32_t kKeyDown = 0x20000000;
constexpr std::uint32_t kVirtualKeyMask = 0x00FF0000;
constexpr std::uint32_t kVirtualKeyTab = 0x09;
constexpr std::uint32_t kCharacterTab = 0x09;

// A Tab key-down from the keyboard: a virtual key 9 with the key-down bit,
// not the empty code. The character 9 the window also sends is no Tab key.
bool IsTabKey(std::uint32_t code)
{
    return (code & kVirtualKeyMask) != 0 && (code & 0x80000000u) == 0 && (code & kKeyDown) != 0 &&
           ((code & kVirtualKeyMask) >> 16) == kVirtualKeyTab;
}

// Offers a key nobody in the tree took to the window's hot keys and then to
// the application's; a key bound in neither is dropped.
void OfferToHotKeys(const RCPtr<LRootWindow>& window, const KeyCode& key)
{
    if (window && window->GetHotKeys() != nullptr && window->GetHotKeys()->HandleKey(key) == 0)
        return;
    if (LFrameworkApp* application = LFrameworkApp::GetInstance())
        if (LGlobalHotKeyManager* hotKeys = application->GetHotKeys())
            hotKeys->HandleKey(key);
}

} // namespace

// Visible with the ancestors, enabled itself, under an enabled parent chain.
static bool IsReachable(const LControl& control)
{
    return control.IsVisible(1) && control.IsEnabled(false) &&
           (!control.GetParent() || control.GetParent()->IsEnabled(true));
}

bool LControl::IsEditTarget() const { return false; }

RCPtr<LControl> LControl::GetEditTarget()
{
    if (IsEditTarget())
        return RCPtr<LControl>(this);
    return m_parent ? m_parent->GetEditTarget() : nullptr;
}

bool LControl::CanReleaseFocus() { return true; }
int LControl::HandleKey(const ConstRCPtr<LKeyParam>&) { return 1; }
KeyCode LControl::GetLocalHotKey(const String& notificationId) const { return m_localHotKeys.GetFirstKeyCode(notificationId); }
bool LControl::HasLocalHotKey(const String& notificationId) const { return m_localHotKeys.HasKeys(notificationId); }

// -- Taking and losing the focus ---------------------------------------------

HRESULT LControl::SetFocus(bool first)
{
    const RCPtr<LControl> self(this);
    const RCPtr<LRootWindow> window = GetRootWindow();
    if (!m_hasFocus && window && window->GetFocusControl() && !window->GetFocusControl()->CanReleaseFocus())
        return E_FAIL;
    const bool holdsStop = HasFocusableDescendant();
    const bool canTake = !holdsStop && TakesFocusItself();
    if (m_hasFocus && canTake)
        return 0;
    if (holdsStop) {
        if (m_containsFocus) {
            const RCPtr<LControl> focused = GetFocusedChild();
            if (!focused)
                return E_FAIL;
            if (focused->IsFocusStop())
                return focused->SetFocus(first);
        }
        const RCPtr<LControl> target = first ? GetFirstFocusTarget() : GetLastFocusTarget();
        return target ? target->SetFocus(first) : E_FAIL;
    }
    if (canTake) {
        HRESULT result = 0;
        m_hasFocus = true;
        if (m_containsFocus) {
            m_containsFocus = false;
            const RCPtr<LControl> focused = GetFocusedChild();
            result = focused ? static_cast<HRESULT>(focused->OnFocusLost()) : E_FAIL;
        } else if (m_parent) {
            result = static_cast<HRESULT>(m_parent->OnChildFocused(self));
        }
        if (window)
            window->SetFocusControl(self);
        UpdateConditions();
        return result;
    }
    const RCPtr<LControl> top = GetTopLevelControl();
    if (m_hasFocus || !top)
        return E_FAIL;
    // A top-level control that can take the focus nowhere would only ask
    // itself again.
    if (top.Get() == this)
        return E_FAIL;
    if (top->m_hasFocus || top->m_containsFocus)
        return top->SetFocus(true);
    return 1;
}

bool LControl::OnChildFocused(const RCPtr<LControl>& child)
{
    if (m_containsFocus) {
        for (std::uint32_t i = m_children.GetCount(); i-- > 0;) {
            const RCPtr<LControl> other = m_children.GetAt(i, 0);
            if (other != child && (other->m_hasFocus || other->m_containsFocus)) {
                other->OnFocusLost();
                return true;
            }
        }
        return false;
    }
    m_containsFocus = true;
    if (m_hasFocus) {
        m_hasFocus = false;
        UpdateConditions();
        return true;
    }
    bool result = true;
    if (m_parent)
        result = m_parent->OnChildFocused(RCPtr<LControl>(this));
    UpdateConditions();
    return result;
}

bool LControl::OnFocusLost()
{
    if (m_hasFocus) {
        m_hasFocus = false;
        UpdateConditions();
        if (const RCPtr<LRootWindow> window = GetRootWindow())
            window->KillFocusControl();
        return true;
    }
    m_containsFocus = false;
    const RCPtr<LControl> focused = GetFocusedChild();
    if (focused)
        focused->OnFocusLost();
    UpdateConditions();
    // What counts is that there was a branch to clear, not how it answered.
    return static_cast<bool>(focused);
}

int LControl::FocusOnClick(const RCPtr<LControl>& clicked)
{
    if (IsNotFocusable(true))
        return m_parent ? m_parent->FocusOnClick(clicked) : 0;
    SetFocus(true);
    return 0;
}

void LControl::SetEnabled(bool enabled)
{
    if (!m_layoutDescriptor || m_layoutDescriptor->GetEnabled() == enabled)
        return;
    const RCPtr<LControl> self(this);
    m_layoutDescriptor->SetEnabled(enabled);
    if (!enabled && (m_hasFocus || m_containsFocus) && m_parent)
        m_parent->SetFocus(true);
    if (m_parent && m_parent->m_hasFocus && IsFocusStop())
        SetFocus(true);
    UpdateConditions();
    Invalidate({0, 0, m_placement.width, m_placement.height}, m_layoutDescriptor->GetClipToParent());
    InvalidateUnclipped();
}

// -- Tab order ---------------------------------------------------------------

RCPtr<LControl> LControl::GetNextTabChild(const RCPtr<LControl>& child, bool backward)
{
    if (!child || child->m_parent.Get() != this)
        return nullptr;
    const std::int32_t count = static_cast<std::int32_t>(m_children.GetCount());
    const std::int32_t start = GetChildIndex(child, 2);
    if (start < 0)
        return nullptr;
    const std::int32_t step = backward ? count - 1 : 1;
    const std::int32_t next = (start + step) % count;
    if (next == start)
        return IsReachable(*child) ? child : nullptr;
    for (std::int32_t i = next; i != start; i = (i + step) % count) {
        const RCPtr<LControl>& candidate = m_children.GetAt(static_cast<std::uint32_t>(i), 2);
        if (IsReachable(*candidate))
            return candidate;
    }
    return nullptr;
}

// The first (or last) child in tab order that can take the focus or holds
// a control that can.
static RCPtr<LControl> FindFocusTarget(LControl& parent, bool backward)
{
    const std::uint32_t count = parent.GetChildren().GetCount();
    if (count == 0)
        return nullptr;
    const RCPtr<LControl> start = parent.GetChildren().GetAt(backward ? count - 1 : 0, 2);
    if (start->IsFocusStop())
        return start;
    // The walk skips unreachable children, so an unreachable start is never
    // met again: the first child the walk found closes the circle then.
    RCPtr<LControl> firstFound;
    for (RCPtr<LControl> c = parent.GetNextTabChild(start, backward); c && c != start && c != firstFound;
         c = parent.GetNextTabChild(c, backward)) {
        if (c->IsFocusStop())
            return c;
        if (!firstFound)
            firstFound = c;
    }
    return nullptr;
}

RCPtr<LControl> LControl::GetFirstFocusTarget() { return FindFocusTarget(*this, false); }
RCPtr<LControl> LControl::GetLastFocusTarget() { return FindFocusTarget(*this, true); }

// Hands a Tab key on past this container: to the parent's navigation, or
// at the top out of the window.
static void PassTabUp(LControl& container, const ConstRCPtr<LKeyParam>& key)
{
    if (const RCPtr<LControl>& parent = container.GetParent())
        parent->NavigateTab(key);
    else if (const RCPtr<LRootWindow> window = container.GetRootWindow())
        window->TabOutOfWindow(key);
}

void LControl::NavigateTab(const ConstRCPtr<LKeyParam>& key)
{
    if (!key)
        return;
    const RCPtr<LControl> self(this);
    const std::uint32_t code = static_cast<std::uint32_t>(key->GetCode());
    const bool backward = (code & kKeyShift) != 0;
    if ((code & kKeyCtrl) != 0) {
        // Ctrl+Tab leaves this container: a made-up Tab without the wrap
        // flag goes to the parent's next stop after it.
        const ConstRCPtr<LKeyParam> up = LKeyParam::Create(KeyCode{kCharacterTab | (code & kKeyShift), 0, 0}, false);
        up->AppendToRoute(this);
        PassTabUp(*this, up);
        return;
    }
    RCPtr<LControl> source = key->GetLastInRoute();
    RCPtr<LControl> next = GetNextTabChild(source, backward);
    for (;;) {
        if (!next || next == source) {
            if (!key->GetWrap()) {
                key->AppendToRoute(this);
                PassTabUp(*this, key);
            }
            return;
        }
        if (!key->GetWrap()) {
            const std::int32_t from = GetChildIndex(source, 2);
            const std::int32_t to = GetChildIndex(next, 2);
            if (backward ? to >= from : to <= from) {
                key->AppendToRoute(this);
                PassTabUp(*this, key);
                return;
            }
        }
        if (next->IsFocusStop()) {
            // Tab enters a container at its first stop, Shift+Tab at its last.
            next->SetFocus(!backward);
            return;
        }
        if (!IsReachable(*source))
            source = next;
        next = GetNextTabChild(next, backward);
    }
}

// -- Keys --------------------------------------------------------------------

void LControl::OnKey(const ConstRCPtr<LKeyParam>& key)
{
    if (!key || !IsReachable(*this))
        return;
    const RCPtr<LControl> self(this);
    // The control's own local hot keys see the key first.
    const RCPtr<LSiblingKeyParam> sibling = LSiblingKeyParam::Create(key->GetKeyCode(), self);
    SendNotificationTo(ConstRCPtr<LNotificationReceiver>(this), u"NID_SIBLING_KEY",
                       ConstRCPtr<LRefCountedObject>(sibling));
    if (sibling->GetUnhandled() == 0 || HandleKey(key) != 1)
        return;
    key->AppendToRoute(this);
    if (IsTabKey(static_cast<std::uint32_t>(key->GetCode()))) {
        if (!m_wantsTab)
            PassTabUp(*this, key);
        return;
    }
    if (m_parent)
        m_parent->BubbleKey(key);
    else
        OfferToHotKeys(m_rootWindow, key->GetKeyCode());
}

int LControl::ForwardSiblingKey(const ConstRCPtr<LKeyParam>& key)
{
    if (!key)
        return 1;
    const RCPtr<LNotificationClientPool> pool =
        FindClientPool(LNotification::GetNotificationID(u"NID_SIBLING_KEY"));
    if (!pool || pool->GetClients().GetCount() == 0)
        return 1;
    const RCPtr<LControl> self(this);
    const RCPtr<LControl> source = key->GetLastInRoute();
    const RCPtr<LSiblingKeyParam> sibling = LSiblingKeyParam::Create(key->GetKeyCode(), source);
    Array<std::uint32_t> order;
    SortByTabOrder(ConstRCPtr<LSiblingKeyParam>(sibling), pool->GetClients(), order);
    // A handler may register or unregister clients: deliver from a copy.
    std::vector<ConstRCPtr<LNotificationReceiver>> clients;
    clients.reserve(order.GetCount());
    for (std::uint32_t i = 0; i < order.GetCount(); ++i)
        clients.push_back((*pool->GetClients().GetAt(*order.GetAt(i)))->GetClient());
    const RCPtr<LNotification> notification =
        LNotification::Create(u"NID_SIBLING_KEY", ConstRCPtr<LRefCountedObject>(sibling));
    const ConstRCPtr<LNotificationDistributor> distributor(this);
    for (std::size_t i = clients.size(); i-- > 0;) {
        if (!clients[i] || dynamic_cast<const LControl*>(clients[i].Get()) == source.Get())
            continue;
        Writable(clients[i])->OnNotification(distributor, notification);
        if (sibling->GetUnhandled() == 0)
            return 0;
    }
    return 1;
}

void LControl::BubbleKey(const ConstRCPtr<LKeyParam>& key)
{
    if (!key || ForwardSiblingKey(key) != 1)
        return;
    OfferToHotKeys(GetRootWindow(), key->GetKeyCode());
}

HRESULT LControl::OnSiblingKey(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>& notification)
{
    // The handler takes the key by marking the payload it was handed.
    auto* sibling = notification ? dynamic_cast<LSiblingKeyParam*>(Writable(notification->GetPayload())) : nullptr;
    if (sibling == nullptr || !IsReachable(*this))
        return 1;
    const String id = m_localHotKeys.FindNotification(sibling->GetKeyCode());
    if (!id.IsEmpty()) {
        sibling->SetUnhandled(0);
        SendNotificationTo(ConstRCPtr<LNotificationReceiver>(this), id.GetData(), notification->GetPayload());
    }
    return 1;
}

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
    if (m_parent && m_parent->m_hasFocus && IsFocusStop()) {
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

bool LControl::TakesFocusItself() const
{
    return !m_notFocusable && IsReachable(*this) && (!m_parent || m_focusScope || !m_parent->IsNotFocusable(true));
}

bool LControl::CanTakeFocus()
{
    return TakesFocusItself() && !HasFocusableDescendant();
}

bool LControl::IsFocusStop()
{
    return HasFocusableDescendant() || TakesFocusItself();
}

bool LControl::HasFocusableDescendant()
{
    if (m_notFocusable || !IsReachable(*this))
        return false;
    return HoldsFocusStop(IsNotFocusable(true));
}

// Each child is visited once: asking a child both whether it can take the
// focus and whether it holds a control that can would ask its own children
// twice, and so on down, doubling the work with every level. A child of a
// reachable control is reachable by its own flags alone, and the
// not-focusable state it inherits is this control's, passed down.
bool LControl::HoldsFocusStop(bool notFocusableAbove) const
{
    for (std::uint32_t i = m_children.GetCount(); i-- > 0;) {
        const LControl& child = *m_children.GetAt(i, 0);
        if (child.m_notFocusable || !child.IsVisible(0) || !child.IsEnabled(false))
            continue;
        // What the child's own children inherit: its scope ends the walk up.
        const bool inheritedByChild = !child.m_focusScope && notFocusableAbove;
        // It holds a stop, or it has none below and takes the focus itself.
        if (child.HoldsFocusStop(inheritedByChild) || !inheritedByChild)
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
