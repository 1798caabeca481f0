#pragma once

#include "ControlBase/Control.h"
#include "Controls/ControlKit.h"
#include "Notification/NotificationQueue.h"
#include "ObjectBase/TypeName.h"

namespace HV {

// A status line showing a text in its part "label1". Texts posted from any
// thread wait in the status bar's own queue and are shown at its next idle
// pass, only the latest of those posted in between; a text can also be
// shown at once, with an immediate repaint.
class LStatusBar : public LControl, public LNotificationQueue
{
public:
    LStatusBar(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LStatusBar() override;

    // The "LABEL" entry of "label1"; empty without the part.
    String GetDefaultText() const { return m_defaultText; }
    // Delivers what is pending, then shows `text` and repaints now; 0.
    HRESULT SetStatusTextNow(const String& text);
    // Queues "NID_SET_STATUS_TEXT" with the text; the queue's post result.
    // Any thread.
    HRESULT PostStatusText(const String& text);

    HRESULT Initialize() override;
    HRESULT PostInitialize() override;
    HRESULT ReadCreateParameters() override;
    void OnIdle() override;
    HRESULT ReleaseInternalReferences() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

private:
    HRESULT OnSetStatusText(const ConstRCPtr<LNotificationDistributor>& source,
                            const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LStatusBar> m_handlers;
    RCPtr<LControl> m_label;
    double m_height = 0;
    String m_defaultText;
    // The queue's target is this status bar: one internal reference, given
    // back when the queue shuts down.
    bool m_targetsItself = false;
};

HV_TYPE_NAME("class HV::LStatusBar", LStatusBar);

} // namespace HV
