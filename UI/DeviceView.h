// The control panel's page: whether the hardware is attached and streaming,
// the installed driver package's version, the support button and the driver
// standard properties panel. In the views' module tree it is the device, with
// the versions and audio-status modules and the panel as its children.
#pragma once

#include "Common/ViewModules.h"

#include "Controls/Button.h"
#include "Controls/ControlKit.h"
#include "Controls/Label.h"
#include "Controls/ScrollView.h"
#include "DeviceModules.h"
#include "ObjectBase/TypeName.h"

#include <optional>

namespace HV {

class LDeviceView : public LScrollView, public IDevice
{
public:
    LDeviceView(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LDeviceView() override;

    // The parent in the control tree; the module's parent is
    // LParameterizedModule::GetParent.
    using LScrollView::GetParent;

    // Finds the panel, the indicators, the version label and the support
    // button (a missing one ends the search; it is caught here), makes the
    // own modules and reads the driver version. The result of reading
    // "ProductCode": 0, or E_FAIL when it is missing. A failed registration
    // raises "Failed Result".
    HRESULT Initialize() override;

    // The attached indicator's text and value, the streaming indicator's
    // (a detached device streams nothing, and attached again it streams
    // only once it reports so), then the panel's state.
    void SetAttached(bool attached);

    // A child module reports a device value: the streaming flag (parameter
    // 9) is taken and shown only while the device is attached; the
    // versions and the second audio status are not shown. Any other
    // parameter raises "Logic Error". 0.
    int SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value) override;
    RCPtr<IVersions> GetVersionsModule() override;
    RCPtr<IDriverStandardProperties> GetDriverStandardPropertiesModule() override;
    RCPtr<IAudioStatus> GetAudioStatusModule() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

private:
    void FindChildren();
    RCPtr<LControl> FindIndicator(const char16_t* label, const char16_t* button, const char* state, int line);
    HRESULT ReadDriverVersion();
    void ShowStreaming();
    // Opens the support address with the shell. 1.
    HRESULT OnSupportClick(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LDeviceView> m_handler;
    RCPtr<IDriverStandardPropertiesView> m_propertiesPanel;
    RCPtr<LVersions> m_versions;
    RCPtr<LAudioStatus> m_audioStatus;
    RCPtr<LLabel> m_productName;
    RCPtr<LControl> m_streamingIndicator;
    RCPtr<LControl> m_attachedIndicator;
    RCPtr<LLabel> m_versionLabel;
    RCPtr<LButton> m_supportButton;
    // Until the main control says otherwise the device is taken as there.
    bool m_attached = true;
    // The device's last streaming flag; none before its first and from an
    // unplug on.
    std::optional<bool> m_streaming;
};

HV_TYPE_NAME("class HV::LDeviceView", LDeviceView);

} // namespace HV
