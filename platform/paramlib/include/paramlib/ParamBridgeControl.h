// The control interface of the client library for tests and demos: devices
// plugged and unplugged, batches injected, faults, the call log and waiting
// until the library's thread has delivered what it holds. Not part of the
// library's interface to its clients.
#pragma once

#include "PlatformExport.h"
#include "platform/Clock.h"
#include "Utilities/Storage/Variant.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::paramlib {

using DeviceId = std::array<std::uint8_t, 16>;

struct SimulatedDeviceConfig {
    std::string key;          // the device key: a narrow text
    DeviceId deviceId{};      // the device's ID (device record bytes 0-15)
    DeviceId instanceId{};    // its instance ID (bytes 152-167)
    std::string controlPath;  // the kernel control filter's path, recorded as "LastPath"
    bool remote = false;      // listed by QMV_FindRemoteDevices instead of QMV_FindDevices
};

// One call of an entry, as the call log keeps it.
struct CallRecord {
    std::string entry;     // "QMV_SetParamValue", ...
    std::string key;       // the device key's text; empty for none or another type
    std::int32_t id = -1;  // the parameter ID, where the entry takes one
    HV::Variant value;     // an owned copy of the value, where the entry takes one
    std::int32_t result = 0;
    std::uint32_t threadId = 0;
    // When the call began on the platform's clock (virtual time in tests),
    // before any delay set by SetEntryDelay.
    velmora::platform::Instant time{};
};

// Plugs a device (or plugs it again, with a new path): it becomes present,
// its path is recorded as "LastPath" under the driver's "Instances" key of
// the device (32-bit registry view), and connections to it get
// PSEUDO_PARAM_DEVICE_CONNECTED true. A new device starts with the default
// parameters.
VELMORA_EXPORT void PlugDevice(const SimulatedDeviceConfig& device);
// The device is no longer present; its connections get
// PSEUDO_PARAM_DEVICE_CONNECTED false and stay.
VELMORA_EXPORT void UnplugDevice(const std::string& key);
// Changes a parameter as the device would (not checked), and sends the
// change to the device's connections. A pair forced for the latencies
// (PSEUDO_PARAM_LATENCIES, two int32 frames) is answered from then on in
// place of the device's own {0, buffer size}.
VELMORA_EXPORT void SetDeviceParam(const std::string& key, std::int32_t id, const HV::Variant& value);
// The device's current value of a parameter (empty for none), and the last
// value a client set for a pseudo parameter such as the direct monitor's.
VELMORA_EXPORT HV::Variant GetDeviceParam(const std::string& key, std::int32_t id);
// Queues a batch, as it stands (malformed ones too), for the device's connections.
VELMORA_EXPORT void InjectBatch(const std::string& key, const HV::Variant& batch);

// The next `count` calls of an entry (0: every call until cleared) answer
// `result` and do nothing else.
VELMORA_EXPORT void InjectFault(const std::string& entry, std::int32_t result, std::uint32_t count);
// Every call of the entry first sleeps `milliseconds` (on the platform's clock).
VELMORA_EXPORT void SetEntryDelay(const std::string& entry, std::uint32_t milliseconds);
// What every QMV_FindRemoteDevices with flag 1 (the single search) answers,
// beside its list: 0 by default, 1 for "search again"; a negative answer
// lists nothing. The flag-0 polls keep answering 0. InjectFault of the entry
// takes precedence.
VELMORA_EXPORT void SetSingleSearchAnswer(std::int32_t result);
// Clears faults, delays and the single search's answer.
VELMORA_EXPORT void ClearFaults();

VELMORA_EXPORT std::vector<CallRecord> CallLog();
VELMORA_EXPORT void ClearCallLog();

// Waits until every queued batch has been handed to its callbacks and the
// callbacks have returned. False when that did not happen within the time.
VELMORA_EXPORT bool WaitUntilDelivered(std::uint32_t milliseconds);
// Callbacks run so far, and the thread they ran on (0 before the first).
VELMORA_EXPORT std::uint32_t DeliveredBatchCount();
VELMORA_EXPORT std::uint32_t DeliveryThreadId();

// Forgets every device, connection, fault and logged call, after joining the
// library's thread as the last QMV_ReleaseAll does.
VELMORA_EXPORT void ResetLibrary();

} // namespace velmora::paramlib
