// The driver's binding of the device-control client library: the library
// loaded at run time and its QMV_ entries resolved by name, called through
// the types the library's own header declares. Each device slot loads the
// library on its own.
#pragma once

#include "Utilities/Storage/BridgeVariant.h"
#include "paramlib/ParamBridgeLibrary.h"

#include <cstdint>

// The parameter argument of the library: {ID, sub-index}.
using ParamDescriptor = HV::ParamDescriptor;

class ParamBridgeBinding
{
public:
    // Loads the library from `path`, or without one from the host program's
    // folder under the name "ParamBridge.dll". A library that does not load
    // leaves the binding empty: every wrapper answers -1.
    explicit ParamBridgeBinding(const char* path);
    // QMV_ReleaseAll, then the library is unloaded.
    virtual ~ParamBridgeBinding();
    ParamBridgeBinding(const ParamBridgeBinding&) = delete;
    ParamBridgeBinding& operator=(const ParamBridgeBinding&) = delete;

    virtual std::int32_t FindDevices(const GUID* filter, std::uint32_t count, BridgeVariant* devices);
    virtual std::int32_t FindRemoteDevices(const GUID* filter, std::uint32_t count, BridgeVariant* devices,
                                           std::int32_t flag);
    // The callback gets the device key and a list of {value, parameter ID,
    // sub-index} lists.
    virtual std::int32_t ConnectDevice(const BridgeVariant* key, ParamBridgeCallback callback, void* context);
    virtual std::int32_t RequestParamRanges(const BridgeVariant* key, const BridgeVariant* ranges);
    virtual std::int32_t RequestParamValues(const BridgeVariant* key, const BridgeVariant* list);
    // The descriptor form: a list of the one descriptor, or an empty list.
    virtual std::int32_t RequestParamValues(const BridgeVariant* key, const ParamDescriptor* descriptor);
    virtual std::int32_t GetParamRanges(const BridgeVariant* key, std::int32_t first, std::int32_t count);
    virtual std::int32_t GetParamValues(const BridgeVariant* key, std::int32_t first, std::int32_t count);
    virtual std::int32_t GetParamValue(const BridgeVariant* key, const ParamDescriptor* descriptor,
                                       BridgeVariant* value);
    virtual std::int32_t SetParamValue(const BridgeVariant* key, const ParamDescriptor* descriptor,
                                       const BridgeVariant* value);
    virtual std::int32_t SetParamValues(const BridgeVariant* key, const BridgeVariant* values);
    // True when the entry answers 0.
    virtual bool IsDeviceConnected(const BridgeVariant* key);
    virtual std::int32_t DisconnectDevice(const BridgeVariant* key);
    virtual std::int32_t GetDeviceInfo(const BridgeVariant* key, void* record);

    bool IsLoaded() const { return m_library.IsLoaded(); }

private:
    using Entries = velmora::paramlib::ParamBridgeEntries;

    velmora::paramlib::ParamBridgeLibrary m_library;
};
