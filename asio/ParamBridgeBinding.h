// The driver's binding of the device-control client library: the library
// loaded at run time and its QMV_ entries resolved by name. Each device slot
// loads the library on its own.
#pragma once

#include "Utilities/Storage/BridgeVariant.h"

#include <windows.h>

#include <cstdint>

// The receive callback of QMV_ConnectDevice; the values are a list of
// {value, parameter ID, sub-index} lists.
using BridgeCallback = void (*)(void* context, const BridgeVariant* deviceKey, const BridgeVariant* values);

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
    virtual std::int32_t ConnectDevice(const BridgeVariant* key, BridgeCallback callback, void* context);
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

    bool IsLoaded() const { return m_library != nullptr; }

private:
    using FindDevicesEntry = std::int32_t (*)(const GUID*, std::uint32_t, BridgeVariant*);
    using FindRemoteDevicesEntry = std::int32_t (*)(const GUID*, std::uint32_t, BridgeVariant*, std::int32_t);
    using ConnectDeviceEntry = std::int32_t (*)(const BridgeVariant*, BridgeCallback, void*);
    using KeyListEntry = std::int32_t (*)(const BridgeVariant*, const BridgeVariant*);
    using KeyRangeEntry = std::int32_t (*)(const BridgeVariant*, std::int32_t, std::int32_t);
    using GetParamValueEntry = std::int32_t (*)(const BridgeVariant*, const ParamDescriptor*, BridgeVariant*);
    using SetParamValueEntry = std::int32_t (*)(const BridgeVariant*, const ParamDescriptor*, const BridgeVariant*);
    using KeyEntry = std::int32_t (*)(const BridgeVariant*);
    using GetDeviceInfoEntry = std::int32_t (*)(const BridgeVariant*, void*);
    using ReleaseAllEntry = void (*)();

    template <class Entry>
    void Resolve(Entry& entry, const char* name);

    HMODULE m_library = nullptr;
    FindDevicesEntry m_findDevices = nullptr;
    FindRemoteDevicesEntry m_findRemoteDevices = nullptr;
    ConnectDeviceEntry m_connectDevice = nullptr;
    KeyListEntry m_requestParamRanges = nullptr;
    KeyListEntry m_requestParamValues = nullptr;
    KeyRangeEntry m_getParamRanges = nullptr;
    KeyRangeEntry m_getParamValues = nullptr;
    GetParamValueEntry m_getParamValue = nullptr;
    SetParamValueEntry m_setParamValue = nullptr;
    KeyListEntry m_setParamValues = nullptr;
    KeyEntry m_disconnectDevice = nullptr;
    KeyEntry m_isDeviceConnected = nullptr;
    GetDeviceInfoEntry m_getDeviceInfo = nullptr;
    ReleaseAllEntry m_releaseAll = nullptr;
};
