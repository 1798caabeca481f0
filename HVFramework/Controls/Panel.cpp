/*
 * Adds keyboard routing to a container control on top of the scroll view. Initialize subscribes
 * the panel to its parent's sibling-key notice. OnSiblingKey then offers such a key to the panel's
 * own clients and writes back whether it stayed unhandled. BubbleKey and NavigateTab pass keys
 * upward, appending this panel to the key's route so the parent can tell which child the key came
 * from; at the top, BubbleKey hands the key to the application's hot keys. m_panelHandler holds
 * the registrations: OnNotification consults it first and Unregister removes from it.
 */
#include "Controls/Panel.h"

#include "Application/FrameworkApp.h"
#include "ObjectBase/Exception.h"
#include "System/Keys/GlobalHotKeyManager.h"
#include "System/Keys/KeyCode.h"
#include "System/Keys/KeyParam.h"

namespace HV {

// The trailing flag is ignored, and the base is always built with false.
LPanel::LPanel(const RCPtr<LControl>& parent, const String& name, bool) : LScrollView(parent, name, false) {}

LPanel::~LPanel() = default;

HRESULT LPanel::Initialize()
{
    // A failing base result is passed on unchanged, and so is the result of a panel without a
    // parent, which has no sibling keys to listen to.
    const HRESULT result = LScrollView::Initialize();
    if (result < 0 || !GetParent())
        return result;
    // The parent is the distributor the registration listens on.
    const ConstRCPtr<LNotificationDistributor> parent(GetParent().Get());
    try {
        // Create(*this) sets up the handler level for this panel before the member handler is
        // registered for the parent's NID_SIBLING_KEY.
        const HRESULT registered = m_panelHandler.Create(*this).Register(&LPanel::OnSiblingKey, parent,
                                                                         u"NID_SIBLING_KEY", 0);
        // A failed registration is thrown here and caught just below, so Initialize reports E_FAIL
        // instead of letting the exception out.
        ThrowIfRegistrationFailed(registered, "HV::LPanel::Initialize", "Controls\\Panel", 37);
    } catch (const FailedResultException&) {
        return E_FAIL;
    }
    return 0;
}

HRESULT LPanel::OnSiblingKey(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>& notification)
{
    // Only a payload of the sibling-key type is handled; a null notification or any other payload
    // is answered with 1 and left as it is.
    auto* sibling = notification ? dynamic_cast<LSiblingKeyParam*>(Writable(notification->GetPayload())) : nullptr;
    if (sibling == nullptr)
        return 1;
    // Holds a reference to the panel for the length of the call while clients run.
    const RCPtr<LControl> self(this);
    // Only the key code is carried over into a new key param, which is what the panel's clients
    // receive.
    const ConstRCPtr<LKeyParam> key = LKeyParam::Create(sibling->GetKeyCode(), false);
    // ForwardSiblingKey answers 0 when a client took the key and 1 when none did; storing that in
    // the payload is how the parent learns the outcome.
    sibling->SetUnhandled(ForwardSiblingKey(key));
    return 1;
}

void LPanel::BubbleKey(const ConstRCPtr<LKeyParam>& key)
{
    // Only a key that the panel's own clients left unhandled (result 1) travels further; a null
    // key stops here.
    if (!key || ForwardSiblingKey(key) != 1)
        return;
    const RCPtr<LControl> self(this);
    if (const RCPtr<LControl> parent = GetParent()) {
        // Appending this panel before the parent sees the key records which child it came up from.
        key->AppendToRoute(this);
        parent->BubbleKey(key);
        return;
    }
    // Without a parent this panel is the top, and the key goes to the application's global hot
    // keys when both the application and its manager exist.
    if (LFrameworkApp* application = LFrameworkApp::GetInstance())
        if (LGlobalHotKeyManager* hotKeys = application->GetHotKeys())
            hotKeys->HandleKey(key->GetKeyCode());
}

RCPtr<LControl> LPanel::GetNextTabChild(const RCPtr<LControl>& child, bool backward)
{
    // The base gives the next stop and wraps around; comparing child indices of the current and
    // next stop shows whether that step wrapped.
    RCPtr<LControl> next = LControl::GetNextTabChild(child, backward);
    if (!GetParent() || !next)
        return next;
    // Example going forward: from index 5 the base returns index 1, and since 1 <= 5 the step
    // wrapped, so null is returned. Going backward, a step from 1 to 5 counts as the wrap.
    const std::int32_t from = GetChildIndex(child, 2);
    const std::int32_t to = GetChildIndex(next, 2);
    // Past the last stop the parent's navigation takes over.
    if (backward ? to >= from : to <= from)
        return nullptr;
    return next;
}

void LPanel::NavigateTab(const ConstRCPtr<LKeyParam>& key)
{
    if (!key)
        return;
    const RCPtr<LControl> self(this);
    // Modifier bits are tested on the key's code word.
    const std::uint32_t code = static_cast<std::uint32_t>(key->GetCode());
    ConstRCPtr<LKeyParam> handedUp = key;
    if ((code & KeyCode::kCtrl) == 0) {
        const bool backward = (code & KeyCode::kShift) != 0;
        // The last control in the route is the child the key came up from, so the walk starts
        // after it.
        RCPtr<LControl> start = key->GetLastInRoute();
        RCPtr<LControl> candidate = GetNextTabChild(start, backward);
        // A walk that wraps past an unreachable start never meets it again:
        // it ends where it first came round.
        RCPtr<LControl> first = candidate;
        bool looped = false;
        // The walk ends at the start, at the first candidate seen again, or at null, which is the
        // last stop; when the walk ends, the key goes on to the parent below.
        while (candidate && candidate != start && !looped) {
            if (candidate->CanTakeFocus() || candidate->HasFocusableDescendant()) {
                // Going forward the candidate focuses its first inner stop, and going backward its
                // last.
                candidate->SetFocus(!backward);
                return;
            }
            if (!candidate->IsVisible(1) || !candidate->IsEnabled(true))
                start = candidate;
            candidate = GetNextTabChild(candidate, backward);
            looped = candidate == first;
        }
    } else {
        // Ctrl+Tab leaves the panel: the parent moves on from the panel as
        // for a Tab. Handed up as it came, every panel above would skip its
        // own children as well and the key would reach nobody.
        handedUp = LKeyParam::Create(KeyCode{0x09 | (code & KeyCode::kShift), 0, 0}, false);
    }
    // Reached when no child took the focus, and for Ctrl+Tab; the parent continues from this
    // panel.
    handedUp->AppendToRoute(this);
    if (const RCPtr<LControl> parent = GetParent())
        parent->NavigateTab(handedUp);
}

HRESULT LPanel::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                               const RCPtr<LNotification>& notification)
{
    return m_panelHandler.Offer(*this, source, notification,
                                [&] { return LScrollView::OnNotification(source, notification); });
}

HRESULT LPanel::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    m_panelHandler.Remove(source, name);
    return LScrollView::Unregister(source, name);
}

} // namespace HV
