// The binding to the device-control client library, ParamBridge: the library
// loaded by path, its fourteen QMV_ entries resolved by name, each offered as
// an operation that answers -1 when the library or the entry is missing.
// The entries, their types and the receive callback's are the library's own
// (paramlib/ParamBridge.h).
#pragma once

#include "ParamRecords.h"
#include "Utilities/Storage/ParamDescriptor.h"
#include "Utilities/Storage/Variant.h"
#include "paramlib/ParamBridgeLibrary.h"

#include <cstdint>

namespace HV {

// The size of the record QMV_GetDeviceInfo fills, and the one byte of it the
// panel reads: non-zero while the device is present.
constexpr std::size_t kDeviceInfoSize = velmora::paramlib::kDeviceInfoSize;
constexpr std::size_t kDeviceInfoPresentOffset = velmora::paramlib::kDeviceInfoPresent;

class ParamBridgeInterface
{
public:
    // Loads the library at `libraryPath`, or, for null, "ParamBridge.dll" in
    // the program's own folder. A library that does not load leaves a valid
    // binding whose operations all answer -1.
    explicit ParamBridgeInterface(const char16_t* libraryPath);
    // Calls QMV_ReleaseAll and unloads the library.
    virtual ~ParamBridgeInterface();

    ParamBridgeInterface(const ParamBridgeInterface&) = delete;
    ParamBridgeInterface& operator=(const ParamBridgeInterface&) = delete;

    virtual std::int32_t FindDevices(const GUID* filter, std::uint32_t count, Variant* devices);
    // flag 0 while polling for a change, 1 for a single search.
    virtual std::int32_t FindRemoteDevices(const GUID* filter, std::uint32_t count, Variant* devices,
                                           std::int32_t flag);
    virtual std::int32_t ConnectDevice(const Variant* key, ParamBridgeCallback callback, void* context);
    virtual std::int32_t RequestParamRanges(const Variant* key, const ParamRanges* ranges);
    virtual std::int32_t RequestParamValues(const Variant* key, const ParamDescriptors* descriptors);
    // The one descriptor as a one-record list, then QMV_RequestParamValues.
    virtual std::int32_t RequestParamValuesByDescriptors(const Variant* key, const ParamDescriptor& descriptor);
    virtual std::int32_t GetParamRanges(const Variant* key, std::int32_t first, std::int32_t count);
    virtual std::int32_t GetParamValues(const Variant* key, std::int32_t first, std::int32_t count);
    virtual std::int32_t GetParamValue(const Variant* key, const ParamDescriptor* descriptor, Variant* value);
    virtual std::int32_t SetParamValue(const Variant* key, const ParamDescriptor* descriptor, const Variant* value);
    virtual std::int32_t SetParamValues(const Variant* key, const ParamValues* values);
    // True exactly when the entry answers 0.
    virtual bool IsDeviceConnected(const Variant* key);
    virtual std::int32_t DisconnectDevice(const Variant* key);
    // Fills the kDeviceInfoSize-byte record.
    virtual std::int32_t GetDeviceInfo(const Variant* key, void* record);

    bool IsLoaded() const { return m_library.IsLoaded(); }

private:
    using Entries = velmora::paramlib::ParamBridgeEntries;

    velmora::paramlib::ParamBridgeLibrary m_library;
};

} // namespace HV
