#include "ParamBridgeBinding.h"

#include <cstring>
#include <string>

namespace {

constexpr std::int32_t kNotBound = -1;

} // namespace

template <class Entry>
void ParamBridgeBinding::Resolve(Entry& entry, const char* name)
{
    entry = reinterpret_cast<Entry>(GetProcAddress(m_library, name));
}

ParamBridgeBinding::ParamBridgeBinding(const char* path)
{
    std::string library;
    if (path != nullptr) {
        library = path;
    } else {
        char program[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, program, MAX_PATH);
        char* lastSeparator = std::strrchr(program, '\\');
        if (lastSeparator != nullptr)
            lastSeparator[1] = '\0';
        else
            program[0] = '\0';
        library = std::string(program) + "ParamBridge.dll";
    }
    m_library = LoadLibraryA(library.c_str());
    if (m_library == nullptr)
        return;
    Resolve(m_findDevices, "QMV_FindDevices");
    Resolve(m_findRemoteDevices, "QMV_FindRemoteDevices");
    Resolve(m_connectDevice, "QMV_ConnectDevice");
    Resolve(m_requestParamRanges, "QMV_RequestParamRanges");
    Resolve(m_requestParamValues, "QMV_RequestParamValues");
    Resolve(m_getParamRanges, "QMV_GetParamRanges");
    Resolve(m_getParamValues, "QMV_GetParamValues");
    Resolve(m_getParamValue, "QMV_GetParamValue");
    Resolve(m_setParamValue, "QMV_SetParamValue");
    Resolve(m_setParamValues, "QMV_SetParamValues");
    Resolve(m_disconnectDevice, "QMV_DisconnectDevice");
    Resolve(m_isDeviceConnected, "QMV_IsDeviceConnected");
    Resolve(m_getDeviceInfo, "QMV_GetDeviceInfo");
    Resolve(m_releaseAll, "QMV_ReleaseAll");
}

ParamBridgeBinding::~ParamBridgeBinding()
{
    if (m_library == nullptr)
        return;
    if (m_releaseAll != nullptr)
        m_releaseAll();
    FreeLibrary(m_library);
}

std::int32_t ParamBridgeBinding::FindDevices(const GUID* filter, std::uint32_t count, BridgeVariant* devices)
{
    return m_findDevices != nullptr ? m_findDevices(filter, count, devices) : kNotBound;
}

std::int32_t ParamBridgeBinding::FindRemoteDevices(const GUID* filter, std::uint32_t count, BridgeVariant* devices,
                                                   std::int32_t flag)
{
    return m_findRemoteDevices != nullptr ? m_findRemoteDevices(filter, count, devices, flag) : kNotBound;
}

std::int32_t ParamBridgeBinding::ConnectDevice(const BridgeVariant* key, BridgeCallback callback, void* context)
{
    return m_connectDevice != nullptr ? m_connectDevice(key, callback, context) : kNotBound;
}

std::int32_t ParamBridgeBinding::RequestParamRanges(const BridgeVariant* key, const BridgeVariant* ranges)
{
    return m_requestParamRanges != nullptr ? m_requestParamRanges(key, ranges) : kNotBound;
}

std::int32_t ParamBridgeBinding::RequestParamValues(const BridgeVariant* key, const BridgeVariant* list)
{
    return m_requestParamValues != nullptr ? m_requestParamValues(key, list) : kNotBound;
}

std::int32_t ParamBridgeBinding::RequestParamValues(const BridgeVariant* key, const ParamDescriptor* descriptor)
{
    BridgeParamList list;
    if (descriptor != nullptr)
        HV::PackParamDescriptor(list, *descriptor);
    return RequestParamValues(key, &list);
}

std::int32_t ParamBridgeBinding::GetParamRanges(const BridgeVariant* key, std::int32_t first, std::int32_t count)
{
    return m_getParamRanges != nullptr ? m_getParamRanges(key, first, count) : kNotBound;
}

std::int32_t ParamBridgeBinding::GetParamValues(const BridgeVariant* key, std::int32_t first, std::int32_t count)
{
    return m_getParamValues != nullptr ? m_getParamValues(key, first, count) : kNotBound;
}

std::int32_t ParamBridgeBinding::GetParamValue(const BridgeVariant* key, const ParamDescriptor* descriptor,
                                               BridgeVariant* value)
{
    return m_getParamValue != nullptr ? m_getParamValue(key, descriptor, value) : kNotBound;
}

std::int32_t ParamBridgeBinding::SetParamValue(const BridgeVariant* key, const ParamDescriptor* descriptor,
                                               const BridgeVariant* value)
{
    return m_setParamValue != nullptr ? m_setParamValue(key, descriptor, value) : kNotBound;
}

std::int32_t ParamBridgeBinding::SetParamValues(const BridgeVariant* key, const BridgeVariant* values)
{
    return m_setParamValues != nullptr ? m_setParamValues(key, values) : kNotBound;
}

bool ParamBridgeBinding::IsDeviceConnected(const BridgeVariant* key)
{
    return m_isDeviceConnected != nullptr && m_isDeviceConnected(key) == 0;
}

std::int32_t ParamBridgeBinding::DisconnectDevice(const BridgeVariant* key)
{
    return m_disconnectDevice != nullptr ? m_disconnectDevice(key) : kNotBound;
}

std::int32_t ParamBridgeBinding::GetDeviceInfo(const BridgeVariant* key, void* record)
{
    return m_getDeviceInfo != nullptr ? m_getDeviceInfo(key, record) : kNotBound;
}
