/*
 * Wraps the client library's entries one to one. Each method forwards its arguments unchanged to
 * one entry through m_library.Call and returns that entry's answer. Only two methods add work of
 * their own. The descriptor overload of RequestParamValues packs its descriptor into a list and
 * goes on through the list overload. IsDeviceConnected turns the entry's answer into a bool.
 * Loading happens when m_library is constructed, and releasing and unloading happen when it is
 * destroyed. A binding therefore owns its copy of the library from construction to destruction,
 * and nothing has to be called first.
 */
#include "ParamBridgeBinding.h"

// A failed load is not reported here. Callers learn of it through IsLoaded or from the wrappers'
// answers.
ParamBridgeBinding::ParamBridgeBinding(const char* path) : m_library(path) {}

// Only member destruction runs here, so the library's release and unload happen in m_library's
// destructor.
ParamBridgeBinding::~ParamBridgeBinding() = default;

std::int32_t ParamBridgeBinding::FindDevices(const GUID* filter, std::uint32_t count, BridgeVariant* devices)
{
    return m_library.Call(&Entries::findDevices, filter, count, devices);
}

std::int32_t ParamBridgeBinding::FindRemoteDevices(const GUID* filter, std::uint32_t count, BridgeVariant* devices,
                                                   std::int32_t flag)
{
    return m_library.Call(&Entries::findRemoteDevices, filter, count, devices, flag);
}

std::int32_t ParamBridgeBinding::ConnectDevice(const BridgeVariant* key, ParamBridgeCallback callback, void* context)
{
    return m_library.Call(&Entries::connectDevice, key, callback, context);
}

std::int32_t ParamBridgeBinding::RequestParamRanges(const BridgeVariant* key, const BridgeVariant* ranges)
{
    return m_library.Call(&Entries::requestParamRanges, key, ranges);
}

std::int32_t ParamBridgeBinding::RequestParamValues(const BridgeVariant* key, const BridgeVariant* list)
{
    return m_library.Call(&Entries::requestParamValues, key, list);
}

std::int32_t ParamBridgeBinding::RequestParamValues(const BridgeVariant* key, const ParamDescriptor* descriptor)
{
    // With a null descriptor the list stays empty, and the empty list is still sent.
    BridgeParamList list;
    if (descriptor != nullptr)
        HV::PackParamDescriptor(list, *descriptor);
    // This call is virtual, so a subclass that overrides the list form also receives the packed
    // list.
    return RequestParamValues(key, &list);
}

std::int32_t ParamBridgeBinding::GetParamRanges(const BridgeVariant* key, std::int32_t first, std::int32_t count)
{
    return m_library.Call(&Entries::getParamRanges, key, first, count);
}

std::int32_t ParamBridgeBinding::GetParamValues(const BridgeVariant* key, std::int32_t first, std::int32_t count)
{
    return m_library.Call(&Entries::getParamValues, key, first, count);
}

std::int32_t ParamBridgeBinding::GetParamValue(const BridgeVariant* key, const ParamDescriptor* descriptor,
                                               BridgeVariant* value)
{
    return m_library.Call(&Entries::getParamValue, key, descriptor, value);
}

std::int32_t ParamBridgeBinding::SetParamValue(const BridgeVariant* key, const ParamDescriptor* descriptor,
                                               const BridgeVariant* value)
{
    return m_library.Call(&Entries::setParamValue, key, descriptor, value);
}

std::int32_t ParamBridgeBinding::SetParamValues(const BridgeVariant* key, const BridgeVariant* values)
{
    return m_library.Call(&Entries::setParamValues, key, values);
}

bool ParamBridgeBinding::IsDeviceConnected(const BridgeVariant* key)
{
    // Any non-zero answer reads as not connected, including the -1 of a binding whose library did
    // not load.
    return m_library.Call(&Entries::isDeviceConnected, key) == 0;
}

std::int32_t ParamBridgeBinding::DisconnectDevice(const BridgeVariant* key)
{
    return m_library.Call(&Entries::disconnectDevice, key);
}

std::int32_t ParamBridgeBinding::GetDeviceInfo(const BridgeVariant* key, void* record)
{
    // No size goes with `record`, so the caller's buffer must hold everything the entry writes.
    return m_library.Call(&Entries::getDeviceInfo, key, record);
}
