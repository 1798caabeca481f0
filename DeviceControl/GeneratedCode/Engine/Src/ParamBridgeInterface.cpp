/*
 * Wraps a library, loaded from the given path, as a table of entry points. Most methods call one
 * entry with their arguments unchanged and return its code; the key argument names the device for
 * each per-device call. Two methods reshape the call: a single-descriptor request becomes a list
 * request, and the connection query becomes a flag.
 */
#include "ParamBridgeInterface.h"

namespace HV {

// The path, which may be null, goes straight to the library object.
ParamBridgeInterface::ParamBridgeInterface(const char16_t* libraryPath) : m_library(libraryPath) {}

ParamBridgeInterface::~ParamBridgeInterface() = default;

std::int32_t ParamBridgeInterface::FindDevices(const GUID* filter, std::uint32_t count, Variant* devices)
{
    return m_library.Call(&Entries::findDevices, filter, count, devices);
}

std::int32_t ParamBridgeInterface::FindRemoteDevices(const GUID* filter, std::uint32_t count, Variant* devices,
                                                     std::int32_t flag)
{
    // The flag passes through unchanged; the communication interface gives 0 when it polls and 1
    // for a single query.
    return m_library.Call(&Entries::findRemoteDevices, filter, count, devices, flag);
}

std::int32_t ParamBridgeInterface::ConnectDevice(const Variant* key, ParamBridgeCallback callback, void* context)
{
    return m_library.Call(&Entries::connectDevice, key, callback, context);
}

std::int32_t ParamBridgeInterface::RequestParamRanges(const Variant* key, const ParamRanges* ranges)
{
    return m_library.Call(&Entries::requestParamRanges, key, ranges);
}

std::int32_t ParamBridgeInterface::RequestParamValues(const Variant* key, const ParamDescriptors* descriptors)
{
    return m_library.Call(&Entries::requestParamValues, key, descriptors);
}

std::int32_t ParamBridgeInterface::RequestParamValuesByDescriptors(const Variant* key, const ParamDescriptor& descriptor)
{
    // A single descriptor is wrapped in a one-element list and sent through the list request.
    ParamDescriptors descriptors;
    descriptors.Set(&descriptor, 1);
    return RequestParamValues(key, &descriptors);
}

std::int32_t ParamBridgeInterface::GetParamRanges(const Variant* key, std::int32_t first, std::int32_t count)
{
    return m_library.Call(&Entries::getParamRanges, key, first, count);
}

std::int32_t ParamBridgeInterface::GetParamValues(const Variant* key, std::int32_t first, std::int32_t count)
{
    return m_library.Call(&Entries::getParamValues, key, first, count);
}

std::int32_t ParamBridgeInterface::GetParamValue(const Variant* key, const ParamDescriptor* descriptor, Variant* value)
{
    return m_library.Call(&Entries::getParamValue, key, descriptor, value);
}

std::int32_t ParamBridgeInterface::SetParamValue(const Variant* key, const ParamDescriptor* descriptor,
                                                 const Variant* value)
{
    return m_library.Call(&Entries::setParamValue, key, descriptor, value);
}

std::int32_t ParamBridgeInterface::SetParamValues(const Variant* key, const ParamValues* values)
{
    return m_library.Call(&Entries::setParamValues, key, values);
}

bool ParamBridgeInterface::IsDeviceConnected(const Variant* key)
{
    // An entry code of 0 means connected; every other code, failures included, reads as not
    // connected.
    return m_library.Call(&Entries::isDeviceConnected, key) == 0;
}

std::int32_t ParamBridgeInterface::DisconnectDevice(const Variant* key)
{
    return m_library.Call(&Entries::disconnectDevice, key);
}

std::int32_t ParamBridgeInterface::GetDeviceInfo(const Variant* key, void* record)
{
    return m_library.Call(&Entries::getDeviceInfo, key, record);
}

} // namespace HV
