// The root control of the control panel's main window and the root of the
// views' module tree: every value the engine reports reaches the views
// through it, and every change a view makes goes back to the engine through
// it, except the very value it is showing.
#pragma once

#include "Controls/ControlKit.h"
#include "ObjectBase/TypeName.h"
#include "RootModuleInterface.h"

#include <cstdint>

namespace HV {

class LDeviceView;

class LMainControl : public LControl, public IRootModule
{
public:
    LMainControl(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LMainControl() override;

    // The parent in the control tree; the module's parent is
    // LParameterizedModule::GetParent.
    using LControl::GetParent;

    // Finds the device view (a missing one is caught here and leaves the
    // control idle), registers for the engine's values, numbers the views'
    // modules from the engine's first ID and turns the remote device search
    // on. The control base's result, or E_FAIL when the handler map cannot
    // be made; a failed registration raises "Failed Result".
    HRESULT Initialize() override;
    // Turns the remote device search on; the window keeps its placement. 0.
    int AdjustTopLevelRect(RectT<double>& rect) override;

    // Writes the value to the device through the engine, unless it is the
    // record being applied (a view showing a device value).
    void SendParamValue(const ParamDescriptor& descriptor, const Variant& value) override;
    // None: the views have no communication interface of their own.
    RCPtr<LDeviceCommunicationInterface> GetDeviceCommunication() override;
    ConstRCPtr<IDevice> GetDevice() override;
    RCPtr<IDevice> GetDeviceModule() override;

    // The panel may always close.
    bool CanExit() const { return true; }

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

private:
    // "NID_PARAM_MODULE_STATE_CHANGE": one record or a list of them. 1.
    HRESULT OnParamModuleStateChange(const ConstRCPtr<LNotificationDistributor>& source,
                                     const RCPtr<LNotification>& notification);
    void ApplyParamRecord(const ParamDescriptor& descriptor, const Variant& value);
    // The engine's device search failed: the client library cannot reach
    // the process that serves it. Tells the user, then asks to exit.
    void ReportMissingDriverInterface();

    ControlHandlerLevel<LMainControl> m_handler;
    std::int32_t m_currentRecordID = -1;
    Variant m_currentRecordSubIndex;
    RCPtr<LDeviceView> m_deviceView;
};

HV_TYPE_NAME("class HV::LMainControl", LMainControl);

} // namespace HV
