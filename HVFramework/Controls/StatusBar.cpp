/*
 * Shows status texts in the child "label1". Posted texts wait in the bar's own notification queue,
 * which targets the bar itself, and reach OnSetStatusText when an idle pass processes the queue.
 * SetStatusTextNow first processes what is pending, so its direct text is the one left showing.
 * Initialize sets up the handler and the self-target, and ReleaseInternalReferences undoes them.
 */
#include "Controls/StatusBar.h"

#include "ControlBase/RootWindow.h"
#include "Notification/Notification.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace HV {

LStatusBar::LStatusBar(const RCPtr<LControl>& parent, const String& name, bool) : LControl(parent, name, false) {}

LStatusBar::~LStatusBar() = default;

HRESULT LStatusBar::SetStatusTextNow(const String& text)
{
    const RCPtr<LControl> self(this);
    // Processing first keeps a text posted earlier from replacing this one at the next idle pass.
    Process(false);
    if (m_label)
        m_label->SetControlText(text);
    if (const RCPtr<LRootWindow> window = GetRootWindow())
        window->RedrawNow();
    return 0;
}

HRESULT LStatusBar::PostStatusText(const String& text)
{
    return PostNotification(u"NID_SET_STATUS_TEXT", ConstRCPtr<LRefCountedObject>(LStringWrapper::Create(text)));
}

HRESULT LStatusBar::OnSetStatusText(const ConstRCPtr<LNotificationDistributor>&,
                                    const RCPtr<LNotification>& notification)
{
    // A payload that is not a string wrapper, or a bar without its label, changes nothing; the
    // notification counts as handled (1) either way.
    const auto* text = dynamic_cast<const LStringWrapper*>(notification->GetPayload().Get());
    if (m_label && text != nullptr)
        m_label->SetControlText(text->GetValue());
    return 1;
}

HRESULT LStatusBar::Initialize()
{
    const HRESULT base = LControl::Initialize();
    LNotificationHandler<LStatusBar>& handlers = m_handlers.Create(*this);
    // Keep-latest: of the texts posted before one idle pass only the last
    // one is shown.
    handlers.Register(&LStatusBar::OnSetStatusText, ConstRCPtr<LNotificationDistributor>(this),
                      u"NID_SET_STATUS_TEXT", kNotifyLatestOnly);
    // Targeting itself costs one internal reference. It is added only when SetTarget returns 0,
    // and only once even if Initialize runs again.
    if (!m_targetsItself && SetTarget(ConstRCPtr<LNotificationDistributor>(this)) == 0) {
        AddInternalReferences(1);
        m_targetsItself = true;
    }
    BeginIdleRequest();
    m_label = FindChildControl(u"label1");
    if (m_label)
        m_defaultText = m_label->GetString(u"LABEL");
    return base;
}

HRESULT LStatusBar::PostInitialize()
{
    m_height = GetPlacementRectangle().height;
    return 0;
}

HRESULT LStatusBar::ReadCreateParameters()
{
    const HRESULT result = LControl::ReadCreateParameters();
    // Set after the base reads its parameters, so what the base reads does not undo it.
    SetNotFocusable(true);
    return result;
}

void LStatusBar::OnIdle()
{
    const RCPtr<LControl> self(this);
    Process(false);
}

HRESULT LStatusBar::ReleaseInternalReferences()
{
    // Pending texts are dropped and the queue's references given back before the self-target's
    // reference, and the handlers go last, before the base's release.
    DiscardAll();
    ReleaseQueueReferences();
    if (m_targetsItself) {
        m_targetsItself = false;
        AddInternalReferences(-1);
    }
    m_handlers.Release();
    return LControl::ReleaseInternalReferences();
}

HRESULT LStatusBar::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                   const RCPtr<LNotification>& notification)
{
    return m_handlers.Offer(*this, source, notification,
                            [&] { return LControl::OnNotification(source, notification); });
}

HRESULT LStatusBar::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    m_handlers.Remove(source, name);
    return LControl::Unregister(source, name);
}

} // namespace HV
