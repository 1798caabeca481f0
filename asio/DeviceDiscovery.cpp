// Device discovery through the client library, the device slots and the
// library's reconnection callback.
#include "DriverInstance.h"
#include "DriverRegistry.h"

#include "Utilities/Storage/BridgeVariant.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::int32_t kDeviceConnected = -2; // the client library's "device attached again"

// The driver objects alive in the process. The client library keeps a
// released driver's connections while another user holds the library, so a
// callback may still name a driver that is gone: it is served only while
// the driver is listed here, and a driver leaves the list before it goes.
struct LiveDrivers {
    LiveDrivers() { InitializeCriticalSection(&lock); }
    ~LiveDrivers() { DeleteCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    std::vector<const void*> drivers;
};

LiveDrivers& Live()
{
    // Goes with the library: no driver outlives it.
    static LiveDrivers live;
    return live;
}

} // namespace

void DriverInstance::ListLive(bool live)
{
    LiveDrivers& all = Live();
    EnterCriticalSection(&all.lock);
    if (live)
        all.drivers.push_back(this);
    else
        all.drivers.erase(std::remove(all.drivers.begin(), all.drivers.end(), this), all.drivers.end());
    LeaveCriticalSection(&all.lock);
}

DeviceSlot::DeviceSlot() : binding(DriverRegistry::ClientLibraryPath()) {}

void DriverInstance::EnumerateDevices()
{
    m_deviceCount = 0;
    ParamBridgeBinding& library = m_slots[0].binding;
    BridgeVariant devices;
    if (library.FindDevices(nullptr, 0, &devices) < 0)
        return;
    const unsigned count = devices.GetArrayCount();
    for (unsigned i = 0; i < count && m_deviceCount < kMaxDevices; ++i) {
        BridgeVariant key;
        if (devices.GetArrayElement(i, key) < 0)
            continue;
        BYTE record[DriverRegistry::kDeviceRecordSize] = {};
        // A device the library cannot describe has no instance key to look up.
        if (library.GetDeviceInfo(&key, record) < 0)
            continue;
        DeviceSlot& slot = m_slots[m_deviceCount];
        if (DriverRegistry::ReadLastPath(record, slot.path) != ERROR_SUCCESS)
            continue;
        slot.key = key;
        ++m_deviceCount;
    }
}

LONG DriverInstance::DiscoverDevices()
{
    if (!m_deferredCalls.Start())
        return 0;
    for (DeviceSlot& slot : m_slots)
        slot.active = 0;
    EnumerateDevices();

    bool usable = false;
    for (ULONG k = 0; k < m_deviceCount; ++k) {
        DeviceSlot& slot = m_slots[k];
        slot.active = 1;
        if (!slot.handle.Open(slot.path)) {
            // Connected all the same, so that the device's return can reopen it.
            slot.active = 0;
            slot.binding.ConnectDevice(&slot.key, &DriverInstance::OnBridgeNotification, this);
            continue;
        }
        if (!AcceptChannels(k))
            continue;
        usable = true;
        m_masterSlot = IsActive(0) ? 0 : k;
        slot.binding.ConnectDevice(&slot.key, &DriverInstance::OnBridgeNotification, this);
    }
    if (!usable)
        return 0;

    ASIOSampleRate rate = 0;
    getSampleRate(&rate);
    m_sampleRate = rate;
    for (ULONG k = 0; k < kMaxDevices; ++k) {
        if (IsActive(k) && !SendSampleRate(k, static_cast<ULONG>(m_sampleRate))) {
            m_slots[k].active = 0;
            return 0;
        }
    }

    // Read before the handles own their direct-buffer clients: the kernel
    // driver's driver-wide default.
    m_deviceBufferSize = 0;
    for (ULONG k = 0; k < kMaxDevices; ++k) {
        ULONG frames = 0;
        if (IsActive(k) && QueryBufferSize(k, &frames) && frames > m_deviceBufferSize)
            m_deviceBufferSize = frames;
    }

    m_totalInputs = 0;
    m_totalOutputs = 0;
    for (ULONG k = 0; k < kMaxDevices; ++k) {
        if (!IsActive(k))
            continue;
        SendReleaseEvents(k);
        m_totalInputs += static_cast<LONG>(m_slots[k].info.Inputs());
        m_totalOutputs += static_cast<LONG>(m_slots[k].info.Outputs());
    }

    ULONG nextInput = 0;
    ULONG nextOutput = 0;
    for (ULONG k = 0; k < kMaxDevices; ++k) {
        if (!IsActive(k))
            continue;
        for (ULONG local = 0; local < m_slots[k].info.Inputs() && nextInput < kMaxChannels; ++local)
            m_inputMap[nextInput++] = {&m_slots[k].handle, k, local};
        for (ULONG local = 0; local < m_slots[k].info.Outputs() && nextOutput < kMaxChannels; ++local)
            m_outputMap[nextOutput++] = {&m_slots[k].handle, k, local};
    }

    ASIOClockSource clocks[5];
    LONG room = 5;
    getClockSources(clocks, &room);

    RequestDirectMonitorEnable(false, true);
    SetDirectMonitorMode(false);
    return 1;
}

bool DriverInstance::AcceptChannels(ULONG k)
{
    DeviceSlot& slot = m_slots[k];
    if (!QueryDeviceInfo(k, &slot.info))
        std::memset(&slot.info, 0, sizeof slot.info);
    // Buffer lists carry 20 channels each way: a device that reports more
    // cannot be served.
    const ULONG inputs = slot.info.Inputs();
    const ULONG outputs = slot.info.Outputs();
    if ((inputs == 0 && outputs == 0) || inputs > kChannelsPerDevice || outputs > kChannelsPerDevice) {
        slot.handle.Release();
        slot.active = 0;
        return false;
    }
    return true;
}

void DriverInstance::OnBridgeNotification(void* context, const BridgeVariant* deviceKey, const HV::ParamValues* values)
{
    if (context == nullptr || deviceKey == nullptr || values == nullptr)
        return;
    // The batch is the library's value list: a class that adds operations
    // and no data to the tagged value, its one base, at its start (the value
    // list's header asserts it). The driver reads it as that tagged value,
    // without the engine's class.
    const auto& batch = *reinterpret_cast<const BridgeVariant*>(values);
    LiveDrivers& live = Live();
    EnterCriticalSection(&live.lock);
    if (std::find(live.drivers.begin(), live.drivers.end(), context) != live.drivers.end())
        static_cast<DriverInstance*>(context)->OnDeviceValues(*deviceKey, batch);
    LeaveCriticalSection(&live.lock);
}

void DriverInstance::OnDeviceValues(const BridgeVariant& deviceKey, const BridgeVariant& values)
{
    for (unsigned i = 0; i < values.GetArrayCount(); ++i) {
        BridgeVariant value;
        BridgeVariant subIndex;
        std::int32_t id = 0;
        if (HV::ReadParamValuesEntry(values, i, value, id, subIndex) != HV::kParamEntryRead)
            continue;
        if (id != kDeviceConnected || !value.ToBool())
            continue;
        for (ULONG k = 0; k < m_deviceCount; ++k) {
            if (IsActive(k) || !(m_slots[k].key == deviceKey))
                continue;
            ReopenDevice(k);
            if (m_callbacks != nullptr)
                HostMessage(kAsioResetRequest, 0);
            break;
        }
    }
}

void DriverInstance::ReopenDevice(ULONG k)
{
    if (k >= m_deviceCount || IsActive(k))
        return;
    DeviceSlot& slot = m_slots[k];
    if (!slot.handle.Open(slot.path))
        return;
    // The device may come back as another one: it is held to the limits it
    // would meet at discovery. It counts as active only once its record is
    // read, for host threads that read the record of an active slot.
    if (!AcceptChannels(k))
        return;
    slot.active.store(1, std::memory_order_release);
    m_totalInputs += static_cast<LONG>(slot.info.Inputs());
    m_totalOutputs += static_cast<LONG>(slot.info.Outputs());
}
