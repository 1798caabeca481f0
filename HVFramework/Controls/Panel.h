#pragma once

#include "Controls/ControlKit.h"
#include "Controls/ScrollView.h"
#include "ObjectBase/TypeName.h"

namespace HV {

// The general container. On top of the scroll view it routes the keyboard:
// keys its parent reports go on to the handlers its own children registered
// with it, Tab navigation stays among its children until it passes their
// last stop, and keys nobody took bubble to the parent or, at the top, to
// the application's hot keys.
class LPanel : public LScrollView
{
public:
    LPanel(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LPanel() override;

    // With a parent, the walk ends at the last stop (null) instead of
    // wrapping around to the first.
    RCPtr<LControl> GetNextTabChild(const RCPtr<LControl>& child, bool backward) override;
    void BubbleKey(const ConstRCPtr<LKeyParam>& key) override;
    void NavigateTab(const ConstRCPtr<LKeyParam>& key) override;
    // E_FAIL when the parent's sibling keys cannot be registered.
    HRESULT Initialize() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

protected:
    // "NID_SIBLING_KEY" of the parent: offered to this panel's own clients;
    // their answer (0 taken, 1 not) goes into the payload.
    HRESULT OnSiblingKey(const ConstRCPtr<LNotificationDistributor>& source,
                         const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LPanel> m_panelHandler;
};

HV_TYPE_NAME("class HV::LPanel", LPanel);

} // namespace HV
