// The device parameter engine as the rest of the panel sees it: owns the
// communication interface, the cache and the root module, connects the first
// device, keeps the connection state current on a thread of its own, watches
// the remote devices, and posts every change to the application's
// notification center. Views write through it directly or by posting
// "NID_PARAM_MODULE_CHANGE_REQ".
#pragma once

#include "RootModule.h"

#include "Notification/NotificationCenter.h"
#include "Notification/NotificationHandler.h"
#include "System/Mutex.h"
#include "System/RetriggerableThreader.h"
#include "System/ThreadWorker.h"
#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/LHolder.h"

#include <atomic>
#include <cstdint>

class LRootModuleEngine : public HV::LNotificationClient, public HV::LThreadWorker, public virtual HV::LRefCountedObject
{
public:
    enum DeviceConnectionState : std::int32_t {
        kNotConnected = 0,
        kConnected = 3,
    };

    // A new engine: state 0, nothing created until Initialize.
    static HV::RCPtr<LRootModuleEngine> Create();
    ~LRootModuleEngine() override;

    // Builds the engine over parameter IDs from `firstParamID`, posts the
    // defaults and connects the first local device. 0, or E_FAIL when the
    // handler map cannot be made; throws when the change-request handler
    // cannot be registered.
    int Initialize(std::int32_t firstParamID);
    std::int32_t GetFirstParamID() const;
    int GetParamValue(const HV::ParamDescriptor& descriptor, HV::Variant& value);
    // E_FAIL unless connected; a refused write re-evaluates the state. A
    // write of a device parameter refused here, before it reached the
    // device, posts the value the device holds, as a write the device
    // refuses does: the views take the choice back.
    int SetParamValue(const HV::ParamDescriptor& descriptor, const HV::Variant& value);
    // The first switch-on probes once; a failed probe keeps discovery off
    // and is answered to every later switch-on.
    int SetRemoteDiscoveryEnabled(bool enabled);
    int GetRemoteDevices(HV::IArray<HV::Variant>& devices);
    // The top of the engine's module tree; empty before Initialize.
    HV::RCPtr<LRootModule> GetRootModule() const { return m_root; }

    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>& source,
                           const HV::RCPtr<HV::LNotification>& notification) override;
    HRESULT Unregister(const HV::ConstRCPtr<HV::LNotificationDistributor>& source, const char16_t* name) override;
    // Stops the connection thread (giving up after 10 000 polls of 1 ms) and
    // drops the notification registrations.
    HRESULT ReleaseInternalReferences() override;

    // The connection thread.
    HRESULT Run(const HV::ConstRCPtr<HV::LRefCountedObject>& context) override;

private:
    LRootModuleEngine();

    int ConnectDevice(const HV::Variant& key);
    void Disconnect();
    void FindLocalDevices(HV::IArray<HV::Variant>& devices);
    void UpdateConnectionState();
    bool IsDevicePresent(const HV::Variant& key);
    bool IsCurrentDevicePresent();
    int StartConnectionThread();
    bool WaitForConnectionThreadStop();
    void RequestStopIfIdle();
    void ConnectionThreadRun();
    bool IsOnConnectionThread() const;
    void PostParamValues(HV::IArray<HV::ParamValue>& values);
    void PostParamValue(const HV::ParamDescriptor& descriptor, const HV::Variant& value);
    // Posts the cached value of a device parameter whose write was refused.
    void TakeBack(const HV::ParamDescriptor& descriptor);
    void PostAllValues(const HV::ParamDescriptors& descriptors);
    void PostRemoteDeviceCount(std::uint32_t count);
    static void OnRootValues(void* context, HV::IArray<HV::ParamValue>& values);
    HRESULT OnParamModuleChangeRequest(const HV::ConstRCPtr<HV::LNotificationDistributor>& source,
                                       const HV::RCPtr<HV::LNotification>& notification);

    // Destroyed last: its destruction waits for the thread, which uses the
    // members below.
    HV::RetriggerableThreader m_threader;
    HV::RCPtr<HV::LNotificationHandler<LRootModuleEngine>> m_handler;
    HV::RCPtr<HV::LNotificationCenter> m_center;
    std::atomic<bool> m_initialized{false};
    bool m_noLibrary = false;
    std::atomic<bool> m_stop{true};
    std::atomic<bool> m_remoteDiscoveryEnabled{false};
    bool m_remoteSearchDone = false;
    std::int32_t m_remoteSearchResult = 0;
    std::atomic<std::int32_t> m_connectionState{kNotConnected};
    std::atomic<DWORD> m_connectionThreadId{0};
    // The engine lock guards the device key, the connection state's changes
    // and the remote device list.
    HV::Mutex m_engineLock;
    HV::Array<HV::Variant> m_remoteDevices;
    HV::Variant m_deviceKey;
    HV::RCPtr<LDeviceCommunicationInterface> m_communication;
    HV::RCPtr<LParamCache> m_cache;
    HV::RCPtr<LRootModule> m_root;
};

// The engine held by the application object; empty before it made one.
HV::RCPtr<LRootModuleEngine> GetRootModuleEngine();
// The application object (and tests) fill and empty the holder.
void SetRootModuleEngine(const HV::RCPtr<LRootModuleEngine>& engine);

HV_TYPE_NAME("class LRootModuleEngine", LRootModuleEngine);

namespace HV {
HV_TYPE_NAME("class HV::LHolder<enum LRootModuleEngine::DeviceConnectionState>",
             LHolder<LRootModuleEngine::DeviceConnectionState>);
HV_TYPE_NAME("class HV::LNotificationHandler<class LRootModuleEngine>", LNotificationHandler<LRootModuleEngine>);
} // namespace HV
