// The library's one state: devices, connections, the delivery queue and its
// thread, the call log and injected faults.
//
// The state lock is a plain mutex held only for short bookkeeping, never
// across a callback or a wait; waits go through the platform's events, so
// that under virtual time the platform's scheduler sees every thread that
// waits.
#pragma once

#include "SimulatedDevice.h"
#include "paramlib/ParamBridge.h"
#include "paramlib/ParamBridgeControl.h"

#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::paramlib {

class Bridge
{
public:
    static Bridge& Instance();

    // The client entries, with the QMV_ entries' arguments and results.
    std::int32_t FindDevices(HV::Variant* devices, bool remote, std::int32_t flag);
    std::int32_t Connect(const HV::Variant* key, ParamBridgeCallback callback, void* context);
    std::int32_t RequestValues(const char* entry, const HV::Variant* key, const std::vector<std::int32_t>& ids);
    std::int32_t ParamCount(const HV::Variant* key);
    std::int32_t GetValue(const HV::Variant* key, const HV::ParamDescriptor* descriptor, HV::Variant* value);
    std::int32_t SetValue(const char* entry, const HV::Variant* key, const HV::ParamDescriptor* descriptor,
                          const HV::Variant* value);
    std::int32_t SetValues(const HV::Variant* key, const HV::Variant* values);
    std::int32_t Disconnect(const HV::Variant* key);
    std::int32_t IsConnected(const HV::Variant* key);
    std::int32_t GetDeviceInfo(const HV::Variant* key, void* record);
    void ReleaseAll(unsigned loads);

    // The control interface.
    void Plug(const SimulatedDeviceConfig& config);
    void Unplug(const std::string& key);
    void ForceParam(const std::string& key, std::int32_t id, const HV::Variant& value);
    HV::Variant DeviceParam(const std::string& key, std::int32_t id);
    void Inject(const std::string& key, const HV::Variant& batch);
    void InjectFault(const std::string& entry, std::int32_t result, std::uint32_t count);
    void SetDelay(const std::string& entry, std::uint32_t milliseconds);
    void SetSingleSearchAnswer(std::int32_t result);
    void ClearFaults();
    std::vector<CallRecord> Calls();
    void ClearCalls();
    bool WaitUntilDelivered(std::uint32_t milliseconds);
    std::uint32_t DeliveredCount();
    std::uint32_t DeliveryThread();
    void Reset();

private:
    struct Connection {
        HV::Variant key;
        ParamBridgeCallback callback;
        void* context;
    };
    struct Delivery {
        HV::Variant key;
        HV::ParamValues batch;
        // Only this connection (its first batch), else every connection of the key.
        ParamBridgeCallback callback = nullptr;
        void* context = nullptr;
    };
    struct Fault {
        std::int32_t result = 0;
        std::uint32_t remaining = 0;  // 0: every call
        bool active = false;
        std::uint32_t delay = 0;
    };

    Bridge() = default;

    // Runs the entry's injected delay, then answers its injected fault, if any.
    std::optional<std::int32_t> Intercept(const char* entry);
    std::int32_t Log(const char* entry, const HV::Variant* key, std::int32_t id, const HV::Variant* value,
                     std::int32_t result);
    SimulatedDevice* FindLocked(const HV::Variant* key);
    SimulatedDevice* FindLocked(const std::string& key);
    void EnqueueLocked(Delivery delivery);
    void Enqueue(Delivery delivery);
    void EnsureThread();
    void StopThread();
    static DWORD WINAPI ThreadEntry(LPVOID self);
    void Run();
    bool DeliverOne(const Connection& connection, Delivery& delivery);

    std::mutex m_lock;
    std::vector<SimulatedDevice> m_devices;
    std::vector<Connection> m_connections;
    std::deque<Delivery> m_queue;
    std::uint32_t m_outstanding = 0;  // queued or being delivered
    std::map<std::string, Fault> m_faults;
    std::int32_t m_singleSearchAnswer = 0;
    // The call log has a lock of its own: an entry logs its refusal while it
    // still holds m_lock.
    std::mutex m_callLock;
    std::vector<CallRecord> m_calls;

    bool m_starting = false;
    bool m_stop = false;
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    HANDLE m_wake = nullptr;          // auto-reset: work arrived or stop
    HANDLE m_idle = nullptr;          // manual-reset: nothing outstanding
    HANDLE m_callbackDone = nullptr;  // manual-reset: no callback running
    bool m_inCallback = false;
    HV::Variant m_callbackKey;
    std::uint32_t m_delivered = 0;
    std::uint32_t m_lastDeliveryThread = 0;
};

// Writes the device's control-filter path as "LastPath" under its
// "Instances" key, as the Driver Interface process does for each device it
// sees; an empty path writes nothing.
void RecordLastPath(const SimulatedDeviceConfig& device);

} // namespace velmora::paramlib
