/*
 * Implements the root control: Initialize finds the device view, registers for the engine's
 * parameter-state notifications and numbers the module tree from the engine's first parameter ID.
 * Each notification carries one record or a typed list of records, and every record goes through
 * ApplyParamRecord, which handles the connection pseudo-parameter itself and hands the others to
 * the module owning the ID. While a record is applied its ID and sub-index are held in the two
 * current-record members, so SendParamValue drops the write a view's controls raise while showing
 * that very value.
 */
#include "Common/MainControl.h"

#include "Common/RequiredChild.h"
#include "Common/ViewStrings.h"
#include "DeviceView.h"

#include "Application/FrameworkApp.h"
#include "DeviceCommunicationInterface.h"
#include "Notification/NotificationCenter.h"
#include "ObjectBase/Exception.h"
#include "ParamRecords.h"
#include "RootModuleEngine.h"
#include "Utilities/Storage/Array.h"

namespace HV {
namespace {

constexpr char kSource[] = "UI\\Common\\MainControl";
// Only a value list of this type is read as records; a list of any other type is ignored.
constexpr UINT kListType = 16;
constexpr UINT kErrorIcon = 0x10;  // MB_ICONERROR

// Clears the record being applied when the record is done, also when a view
// raised an error for it.
class CurrentRecord
{
public:
    CurrentRecord(std::int32_t& id, Variant& subIndex, const ParamDescriptor& descriptor)
        : m_id(id), m_subIndex(subIndex)
    {
        m_id = descriptor.ID;
        m_subIndex = descriptor.subIndex;
    }
    ~CurrentRecord()
    {
        // Back to the members' starting values, so that once the record is done no later write
        // from a view matches it and gets dropped.
        m_id = -1;
        m_subIndex.Clear();
    }
    CurrentRecord(const CurrentRecord&) = delete;
    CurrentRecord& operator=(const CurrentRecord&) = delete;

private:
    std::int32_t& m_id;
    Variant& m_subIndex;
};

} // namespace

LMainControl::LMainControl(const RCPtr<LControl>& parent, const String& name, bool)
    : LControl(parent, name, false), IRootModule(false)
{
}

LMainControl::~LMainControl() = default;

HRESULT LMainControl::Initialize()
{
    const HRESULT result = LControl::Initialize();
    const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    if (result >= 0) {
        auto& handlers = m_handler.Create(*this);
        const RCPtr<LControl>& child = FindChildControl(u"viewDevice");
        // A child of another class leaves m_deviceView null without raising; only a missing child
        // ends the try block below.
        m_deviceView = RCPtr<LDeviceView>(dynamic_cast<LDeviceView*>(child.Get()));
        try {
            if (!child)
                ThrowMissingChild({"LMainControl", "HV::LMainControl::Initialize", kSource}, "viewDevice", 39);
            const HRESULT registered = handlers.Register(
                &LMainControl::OnParamModuleStateChange,
                ConstRCPtr<LNotificationDistributor>(GetApplicationNotificationCenter().Get()),
                u"NID_PARAM_MODULE_STATE_CHANGE", 0);
            ThrowIfRegistrationFailed(registered, "HV::LMainControl::Initialize", kSource, 44);
        } catch (const Exception<std::runtime_error>&) {
            // Without the device view there is nothing to show the engine's
            // values in: the control stays idle.
        }
        // Without an engine the modules are numbered from 0.
        IRootModule::SetFirstParamID(nullptr, engine ? engine->GetFirstParamID() : 0, 0);
    }
    // Runs even when the base initialization failed, since the engine is fetched before the result
    // is checked.
    if (engine)
        engine->SetRemoteDiscoveryEnabled(true);
    return result;
}

// The rectangle is left as it came; only the device search is switched on.
int LMainControl::AdjustTopLevelRect(RectT<double>&)
{
    if (const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine())
        engine->SetRemoteDiscoveryEnabled(true);
    return 0;
}

void LMainControl::SendParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    // A view showing the device's own value changes its controls, which
    // report the change: the device must not get its value back.
    if (descriptor.ID == m_currentRecordID && descriptor.subIndex == m_currentRecordSubIndex)
        return;
    // With no engine the write is dropped silently.
    if (const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine())
        engine->SetParamValue(descriptor, value);
}

RCPtr<LDeviceCommunicationInterface> LMainControl::GetDeviceCommunication()
{
    return RCPtr<LDeviceCommunicationInterface>();
}

ConstRCPtr<IDevice> LMainControl::GetDevice()
{
    return GetDeviceModule();
}

RCPtr<IDevice> LMainControl::GetDeviceModule()
{
    return RCPtr<IDevice>(m_deviceView.Get());
}

HRESULT LMainControl::OnParamModuleStateChange(const ConstRCPtr<LNotificationDistributor>&,
                                               const RCPtr<LNotification>& notification)
{
    // A null notification gives a null payload, which matches neither branch, and the handler
    // still returns 1.
    const LRefCountedObject* payload = notification ? notification->GetPayload().Get() : nullptr;
    if (const auto* pair = dynamic_cast<const ParamValuePair*>(payload)) {
        ApplyParamRecord(pair->key, pair->value);
    } else if (const auto* list = dynamic_cast<const ParamValuesObject*>(payload);
               list != nullptr && list->GetType() == kListType) {
        // Records are applied in list order, each under its own CurrentRecord scope, so a view
        // only ignores the echo of the record being shown at that moment.
        for (ParamValues::Reader records(*list); records.HasRecord();) {
            Variant value;
            std::int32_t id = -1;
            Variant subIndex;
            records.ReadNext(value, id, subIndex);
            ApplyParamRecord(ParamDescriptor(id, subIndex), value);
        }
    }
    return 1;
}

void LMainControl::ApplyParamRecord(const ParamDescriptor& descriptor, const Variant& value)
{
    // Held for the whole switch, and cleared by its destructor even if a view raises while
    // applying the value.
    const CurrentRecord current(m_currentRecordID, m_currentRecordSubIndex, descriptor);
    switch (descriptor.ID) {
    case PSEUDO_PARAM_DEVICE_CONNECTED:
        // Runs before the empty-value check below, so a record with no value still reaches the
        // device view as whatever ToBool makes of it.
        if (m_deviceView)
            m_deviceView->SetAttached(value.ToBool());
        // No value at all: the library could not say, so ask whether it
        // reaches its devices at all.
        if (value.GetType() == 0) {
            const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
            Array<Variant> devices;
            // Only a failed (negative) device query reports the error; with no engine nothing is
            // reported.
            if (engine && engine->GetRemoteDevices(devices) < 0)
                ReportMissingDriverInterface();
        }
        break;
    case PSEUDO_PARAM_DEVICE_TEXT:
        break;
    default:
        // A record without a value changes no view.
        if (value.GetType() == 0)
            break;
        // An ID that no module owns is ignored.
        if (const RCPtr<LParameterizedModule> module = GetModule(descriptor.ID))
            module->SetParamValueLocal(descriptor, value, true);
        break;
    }
}

void LMainControl::ReportMissingDriverInterface()
{
    if (const LFrameworkApp* application = LFrameworkApp::GetInstance())
        application->ShowMessageBox(GetViewString(*this, u"HARDWARE_CONFIG_ERROR_MESSAGE"),
                                    GetViewString(*this, u"HARDWARE_CONFIG_ERROR_TITLE"), kErrorIcon);
    // The exit request is posted even when there is no application instance to show the message
    // box.
    GetApplicationNotificationCenter()->PostNotification(u"NID_APP_EXIT_REQ", ConstRCPtr<LRefCountedObject>());
}

HRESULT LMainControl::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                     const RCPtr<LNotification>& notification)
{
    return m_handler.Offer(*this, source, notification,
                           [&] { return LControl::OnNotification(source, notification); });
}

HRESULT LMainControl::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    m_handler.Remove(source, name);
    return LControl::Unregister(source, name);
}

} // namespace HV
