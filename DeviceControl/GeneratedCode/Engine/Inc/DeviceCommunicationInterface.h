// The engine's one door to the device: finds the client library through the
// registry, keeps the binding and the connected device's key, forwards every
// request with that key, and carries the batches the library sends on its
// own thread over to a receive thread that hands them to one receiver.
#pragma once

#include "ParamBridgeInterface.h"
#include "ParamRecords.h"

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "System/ThreadWorker.h"
#include "Utilities/Storage/IArray.h"

#include <windows.h>

#include <cstdint>
#include <memory>

// What receives the batches: the root module.
class DeviceCommunicationReceiver
{
public:
    // One batch, on the receive thread, under the delivery lock.
    virtual void ReceiveParamValues(const HV::ParamValues& batch) = 0;
    // Nothing calls it.
    virtual HRESULT ReceiveOther(std::int32_t kind, const HV::Variant& first, const HV::Variant& second) = 0;

protected:
    ~DeviceCommunicationReceiver() = default;
};

// The receive thread's work: hands every queued batch to the receiver.
class LDeviceCommunicationThreadWorker : public HV::LThreadWorker
{
public:
    // `context` is the interface; any other context does nothing.
    HRESULT Run(const HV::ConstRCPtr<HV::LRefCountedObject>& context) override;
};

class LDeviceCommunicationInterface : public virtual HV::LRefCountedObject
{
public:
    // Starts the receive thread, which waits for the first batch.
    LDeviceCommunicationInterface();
    // Turns delivery off, disconnects the stored device and unloads the
    // library.
    ~LDeviceCommunicationInterface() override;

    // Creates the binding from the registry's library path: 1 when one
    // exists already, 0 after creating it (also when its library did not
    // load), E_FAIL when none could be created.
    virtual HRESULT Initialize();
    virtual bool IsAvailable();
    // Hands the receiver one record (PSEUDO_PARAM_CONNECTION_REPORT) holding
    // [value, IsAvailable()]; false without a receiver.
    virtual bool ReportState(std::int64_t value);
    virtual void Synchronize();
    virtual void OnReceiverReady();
    // 0 with the local devices' keys; E_FAIL when the search fails; -1
    // without binding.
    virtual HRESULT FindDevices(const HV::IArray<GUID>& filter, HV::IArray<HV::Variant>& devices);
    // Polls the remote devices every 250 ms until the list differs from the
    // one passed in (0) or the timeout has passed (1); E_FAIL when a search
    // fails, -1 without binding. `devices` holds the last list found.
    virtual HRESULT WaitForRemoteDeviceListChange(const HV::IArray<GUID>& filter, HV::IArray<HV::Variant>& devices,
                                                  std::uint32_t timeoutMilliseconds);
    // One single search: the library's answer (1: search again); a failure
    // leaves `devices` as it was.
    virtual HRESULT FindRemoteDevices(const HV::IArray<GUID>& filter, HV::IArray<HV::Variant>& devices);
    // Stores the key (also when the connect fails) and connects it.
    virtual std::int32_t Connect(const HV::Variant& key);
    virtual std::int32_t RequestParamRanges(const HV::ParamRanges& ranges);
    virtual std::int32_t RequestParamValues(const HV::ParamDescriptors& descriptors);
    virtual std::int32_t RequestParamValuesByDescriptors(const HV::ParamDescriptor& descriptor);
    virtual std::int32_t GetParamRanges(std::int32_t first, std::int32_t count);
    virtual std::int32_t GetParamValues(std::int32_t first, std::int32_t count);
    virtual std::int32_t GetParamValue(const HV::ParamDescriptor& descriptor, HV::Variant& value);
    virtual std::int32_t SetParamValue(const HV::ParamDescriptor& descriptor, const HV::Variant& value);
    virtual std::int32_t SetParamValues(const HV::ParamValues& values);
    virtual bool IsDeviceConnected();
    // The stored key: 0 while connected, -3 otherwise, -1 without binding.
    virtual std::int32_t GetDeviceKey(HV::Variant& key);
    // Disconnects the stored device; the key stays.
    virtual std::int32_t Disconnect();
    // The device record of `key` (not the stored one).
    virtual std::int32_t GetDeviceInfo(const HV::Variant& key, void* record);
    virtual std::int32_t GetStatusText(HV::Variant& text);
    virtual std::int32_t SetStatusText(const HV::Variant& text);
    virtual std::int32_t GetDeviceIndex(std::int32_t& index);

    // The receiver is not owned; the root module sets itself once.
    void SetReceiver(DeviceCommunicationReceiver* receiver);
    // Turning delivery off returns only after a hand-over in progress ended.
    void SetDeliveryEnabled(bool enabled);

    // The library's receive callback: copies the batch into the queue and
    // wakes the receive thread; never waits for a hand-over.
    static void OnParamValuesReceived(void* context, const HV::Variant* deviceKey, const HV::ParamValues* batch);

    // Stops the receive thread.
    HRESULT ReleaseInternalReferences() override;

private:
    friend class LDeviceCommunicationThreadWorker;
    struct LDeviceCommunicationState;

    // Calls `call` with a copy of the stored key, outside the lock; -1
    // without binding.
    template <class Call>
    std::int32_t Forward(Call call);
    HV::Variant CopyDeviceKey() const;
    void DeliverQueued();

    std::unique_ptr<LDeviceCommunicationState> m_state;
};

HV_TYPE_NAME("class LDeviceCommunicationInterface", LDeviceCommunicationInterface);
HV_TYPE_NAME("class LDeviceCommunicationThreadWorker", LDeviceCommunicationThreadWorker);
