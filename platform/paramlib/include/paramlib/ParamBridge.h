// The entries of the device-control client library, ParamBridge.
//
// Values cross the library as HV::Variant structures (the framework's tagged
// value, whose layout and table of operations are the binary interface), and
// lists as packed lists inside them: the lists a client hands in are tagged
// values (an HV::ParamRanges, HV::ParamDescriptors or HV::ParamValues is
// one), the batches the library hands out are HV::ParamValues. A device is
// named by its device key, one element of the list QMV_FindDevices gives. Out
// values are filled through their own Allocate, so the caller frees them as
// it frees any value of its own. Every entry returns a negative value on
// failure.
//
// This header is the one declaration of the entries and the callback:
// clients that load the library at run time hold each entry through a
// pointer of its type here (paramlib/ParamBridgeLibrary.h), and declare
// their callback with exactly the parameter types of ParamBridgeCallback.
//
// The library runs one thread of its own, which calls the receive callbacks
// one at a time, in the order the batches arose, never while an entry of the
// library is running on the caller's behalf. An entry never waits for a
// callback to be consumed, except QMV_DisconnectDevice, which returns only
// when no callback for that device runs (on any thread but the library's own).
#pragma once

#include "PlatformExport.h"
#include "win32/Com.h"

#include <cstddef>
#include <cstdint>

namespace HV {
class Variant;
struct ParamDescriptor;
class ParamValues;
} // namespace HV

// The receive callback: the context given to QMV_ConnectDevice, the device
// key and a batch of value records. The batch is the library's; a receiver
// copies what it keeps.
using ParamBridgeCallback = void (*)(void* context, const HV::Variant* deviceKey, const HV::ParamValues* batch);

extern "C" {

// The local devices present, as a list of keys. The filter is not used.
VELMORA_EXPORT std::int32_t QMV_FindDevices(const GUID* filter, std::uint32_t count, HV::Variant* devices);
// The remote devices present. flag 0: a poll for a change; 1: a single search.
VELMORA_EXPORT std::int32_t QMV_FindRemoteDevices(const GUID* filter, std::uint32_t count, HV::Variant* devices,
                                                  std::int32_t flag);
// From a non-negative answer on, batches for the device arrive through the
// callback; the first says whether the device is present (PSEUDO_PARAM_DEVICE_CONNECTED).
// A device that is known but not present can be connected.
VELMORA_EXPORT std::int32_t QMV_ConnectDevice(const HV::Variant* key, ParamBridgeCallback callback, void* context);
// One batch with the current values of the parameters of a list of range
// records (those that exist).
VELMORA_EXPORT std::int32_t QMV_RequestParamRanges(const HV::Variant* key, const HV::Variant* ranges);
// One batch with the current values of the parameters of a list of
// descriptor records.
VELMORA_EXPORT std::int32_t QMV_RequestParamValues(const HV::Variant* key, const HV::Variant* descriptors);
// The number of the device's parameters (first and count are not used).
VELMORA_EXPORT std::int32_t QMV_GetParamRanges(const HV::Variant* key, std::int32_t first, std::int32_t count);
// One batch with the values of the IDs first to first + count - 1 that exist.
VELMORA_EXPORT std::int32_t QMV_GetParamValues(const HV::Variant* key, std::int32_t first, std::int32_t count);
// The current value of a device parameter or a pseudo parameter, at once.
VELMORA_EXPORT std::int32_t QMV_GetParamValue(const HV::Variant* key, const HV::ParamDescriptor* descriptor,
                                              HV::Variant* value);
// Writes a parameter. The device answers with a batch of what changed (for a
// refused device value: the value it keeps).
VELMORA_EXPORT std::int32_t QMV_SetParamValue(const HV::Variant* key, const HV::ParamDescriptor* descriptor,
                                              const HV::Variant* value);
// QMV_SetParamValue for every record of a list of value records: 0, or the
// first failure.
VELMORA_EXPORT std::int32_t QMV_SetParamValues(const HV::Variant* key, const HV::Variant* values);
// Ends every connection to the device. An empty or unknown key is harmless.
VELMORA_EXPORT std::int32_t QMV_DisconnectDevice(const HV::Variant* key);
// 0 when the device is connected and present, else 1.
VELMORA_EXPORT std::int32_t QMV_IsDeviceConnected(const HV::Variant* key);
// Fills the 256-byte device record (see kDeviceInfo*).
VELMORA_EXPORT std::int32_t QMV_GetDeviceInfo(const HV::Variant* key, void* record);
// Called once by every user before it unloads the library. While another
// user still holds the library this only ends the caller's use; the last
// user's call drops every connection and joins the library's thread.
VELMORA_EXPORT void QMV_ReleaseAll();

} // extern "C"

namespace velmora::paramlib {

// The device record of QMV_GetDeviceInfo.
constexpr std::size_t kDeviceInfoSize = 256;
constexpr std::size_t kDeviceInfoDeviceId = 0;      // 16 bytes
constexpr std::size_t kDeviceInfoInstanceId = 152;  // 16 bytes
constexpr std::size_t kDeviceInfoPresent = 252;     // 1 byte, non-zero: present and connectable

} // namespace velmora::paramlib
