// The top of the module tree: keeps the last known value of each device
// parameter, routes every received value to the module that owns its ID,
// passes writes on to the device and reports every change to the engine.
#pragma once

#include "DeviceCommunicationInterface.h"
#include "DeviceModules.h"
#include "RootModuleInterface.h"

#include "Utilities/Storage/IArray.h"

#include <memory>
#include <vector>

// The engine's receiver of reported values: its context and the values.
using RootModuleCallback = void (*)(void* context, HV::IArray<HV::ParamValue>& values);

// The cached values, entry i for parameter FirstParamID + i. A descriptor of
// the cache carries the index, not the parameter ID. No lock of its own: the
// root module's mutex guards it.
class LParamCache : public virtual HV::LRefCountedObject
{
public:
    explicit LParamCache(std::uint32_t entryCount) : m_entries(entryCount) {}

    // Without sub-index: 1 when the entry holds the value already, else 0
    // after storing it. With one: the value is merged into the entry's list
    // of records (1 unchanged, -1 when the list does not read). -1 for an
    // index out of range.
    virtual int SetValue(const HV::ParamDescriptor& descriptor, const HV::Variant& value, bool notify);
    // 0; 1 for a sub-index not found (value empty); -1 for a bad index.
    virtual int GetValue(const HV::ParamDescriptor& descriptor, HV::Variant& value);
    virtual void Prepare(std::int32_t argument);
    virtual HRESULT OnValueChanged(std::uint32_t index, const HV::Variant& entry);

    std::uint32_t GetEntryCount() const { return static_cast<std::uint32_t>(m_entries.size()); }

private:
    std::vector<HV::Variant> m_entries;
};

class LRootModule : public IRootModule, public DeviceCommunicationReceiver, public virtual HV::LRefCountedObject
{
public:
    // A root with its device tree; no cache and no interface until Initialize.
    static HV::RCPtr<LRootModule> Create(bool offline);
    ~LRootModule() override;

    // Keeps the callback, cache and interface, numbers the tree from
    // `firstParamID`, loads the defaults and starts receiving. Returns 0.
    int Initialize(RootModuleCallback callback, void* context, const HV::RCPtr<LParamCache>& cache,
                   const HV::RCPtr<LDeviceCommunicationInterface>& communication, std::int32_t firstParamID);
    // Connects the device and asks for its eleven values and its text.
    std::int32_t Connect(const HV::Variant& key);
    void LoadDefaults();
    int StopReceiving();

    int SetParamValueChild(const HV::ParamDescriptor& descriptor, const HV::Variant& value) override;
    HV::Variant GetParamValueChild(const HV::ParamDescriptor& descriptor) override;
    void OnConnected() override;
    // No stream outlives the device's removal: the cached streaming flag
    // returns to its default, so that the first flag the device reports
    // once back reaches the views whatever it says.
    void ForgetStreaming();
    void OnSecondBroadcast() override;
    // Stores a changed, non-empty value of one of the eleven parameters and
    // reports it; -1 for any other ID, else 0.
    int SetCachedParamValue(const HV::ParamDescriptor& descriptor, const HV::Variant& value) override;
    HV::Variant GetCachedParamValue(const HV::ParamDescriptor& descriptor) override;
    void SendParamValue(const HV::ParamDescriptor& descriptor, const HV::Variant& value) override;
    HV::RCPtr<LDeviceCommunicationInterface> GetDeviceCommunication() override;
    // A refused write of one of the eleven parameters puts the value held
    // before it back into the cache and reports it.
    int SetParamValue(const HV::ParamDescriptor& descriptor, const HV::Variant& value) override;
    int GetParamValue(const HV::ParamDescriptor& descriptor, HV::Variant& value) override;
    HV::RCPtr<IDevice> GetDeviceModule() override;
    virtual HV::RCPtr<LParamCache> GetParamCache();
    // Hands the values to the engine as they are.
    virtual void PostToEngine(HV::IArray<HV::ParamValue>& values);
    virtual void CreateDevice();

    // On the receive thread: every record to its module, or to the engine.
    void ReceiveParamValues(const HV::ParamValues& batch) override;
    HRESULT ReceiveOther(std::int32_t kind, const HV::Variant& first, const HV::Variant& second) override;

private:
    struct LRootModuleState;

    explicit LRootModule(bool offline);

    HV::RCPtr<IDevice> m_device;
    RootModuleCallback m_callback = nullptr;
    void* m_callbackContext = nullptr;
    HV::RCPtr<LDeviceCommunicationInterface> m_communication;
    HV::RCPtr<LParamCache> m_cache;
    std::unique_ptr<LRootModuleState> m_state;
};

HV_TYPE_NAME("class LParamCache", LParamCache);
HV_TYPE_NAME("class LRootModule", LRootModule);
