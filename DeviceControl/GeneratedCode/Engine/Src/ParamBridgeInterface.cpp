#include "ParamBridgeInterface.h"

#include <string>

namespace HV {

namespace {

constexpr DWORD kMaxProgramPath = 260;
constexpr char16_t kDefaultLibraryName[] = u"ParamBridge.dll";

// The program's folder (with its trailing backslash) and the library's
// default file name.
std::u16string DefaultLibraryPath()
{
    WCHAR buffer[kMaxProgramPath] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, kMaxProgramPath);
    std::u16string path(buffer, length < kMaxProgramPath ? length : kMaxProgramPath);
    const std::size_t slash = path.rfind(u'\\');
    path.erase(slash == std::u16string::npos ? 0 : slash + 1);
    return path + kDefaultLibraryName;
}

} // namespace

ParamBridgeInterface::ParamBridgeInterface(const char16_t* libraryPath)
{
    const std::u16string path = libraryPath != nullptr ? std::u16string(libraryPath) : DefaultLibraryPath();
    m_module = LoadLibraryW(path.c_str());
    if (m_module == nullptr)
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

ParamBridgeInterface::~ParamBridgeInterface()
{
    if (m_module == nullptr)
        return;
    if (m_releaseAll != nullptr)
        m_releaseAll();
    FreeLibrary(m_module);
    m_module = nullptr;
}

template <class Entry>
void ParamBridgeInterface::Resolve(Entry& entry, const char* name)
{
    entry = reinterpret_cast<Entry>(GetProcAddress(m_module, name));
}

std::int32_t ParamBridgeInterface::FindDevices(const GUID* filter, std::uint32_t count, Variant* devices)
{
    if (m_module == nullptr || m_findDevices == nullptr)
        return -1;
    return m_findDevices(filter, count, devices);
}

std::int32_t ParamBridgeInterface::FindRemoteDevices(const GUID* filter, std::uint32_t count, Variant* devices,
                                                     std::int32_t flag)
{
    if (m_module == nullptr || m_findRemoteDevices == nullptr)
        return -1;
    return m_findRemoteDevices(filter, count, devices, flag);
}

std::int32_t ParamBridgeInterface::ConnectDevice(const Variant* key, ParamBridgeCallback callback, void* context)
{
    if (m_module == nullptr || m_connectDevice == nullptr)
        return -1;
    return m_connectDevice(key, callback, context);
}

std::int32_t ParamBridgeInterface::RequestParamRanges(const Variant* key, const ParamRanges* ranges)
{
    if (m_module == nullptr || m_requestParamRanges == nullptr)
        return -1;
    return m_requestParamRanges(key, ranges);
}

std::int32_t ParamBridgeInterface::RequestParamValues(const Variant* key, const ParamDescriptors* descriptors)
{
    if (m_module == nullptr || m_requestParamValues == nullptr)
        return -1;
    return m_requestParamValues(key, descriptors);
}

std::int32_t ParamBridgeInterface::RequestParamValuesByDescriptors(const Variant* key, const ParamDescriptor& descriptor)
{
    if (m_module == nullptr || m_requestParamValues == nullptr)
        return -1;
    ParamDescriptors descriptors;
    descriptors.Set(&descriptor, 1);
    return m_requestParamValues(key, &descriptors);
}

std::int32_t ParamBridgeInterface::GetParamRanges(const Variant* key, std::int32_t first, std::int32_t count)
{
    if (m_module == nullptr || m_getParamRanges == nullptr)
        return -1;
    return m_getParamRanges(key, first, count);
}

std::int32_t ParamBridgeInterface::GetParamValues(const Variant* key, std::int32_t first, std::int32_t count)
{
    if (m_module == nullptr || m_getParamValues == nullptr)
        return -1;
    return m_getParamValues(key, first, count);
}

std::int32_t ParamBridgeInterface::GetParamValue(const Variant* key, const ParamDescriptor* descriptor, Variant* value)
{
    if (m_module == nullptr || m_getParamValue == nullptr)
        return -1;
    return m_getParamValue(key, descriptor, value);
}

std::int32_t ParamBridgeInterface::SetParamValue(const Variant* key, const ParamDescriptor* descriptor,
                                                 const Variant* value)
{
    if (m_module == nullptr || m_setParamValue == nullptr)
        return -1;
    return m_setParamValue(key, descriptor, value);
}

std::int32_t ParamBridgeInterface::SetParamValues(const Variant* key, const ParamValues* values)
{
    if (m_module == nullptr || m_setParamValues == nullptr)
        return -1;
    return m_setParamValues(key, values);
}

bool ParamBridgeInterface::IsDeviceConnected(const Variant* key)
{
    if (m_module == nullptr || m_isDeviceConnected == nullptr)
        return false;
    return m_isDeviceConnected(key) == 0;
}

std::int32_t ParamBridgeInterface::DisconnectDevice(const Variant* key)
{
    if (m_module == nullptr || m_disconnectDevice == nullptr)
        return -1;
    return m_disconnectDevice(key);
}

std::int32_t ParamBridgeInterface::GetDeviceInfo(const Variant* key, void* record)
{
    if (m_module == nullptr || m_getDeviceInfo == nullptr)
        return -1;
    return m_getDeviceInfo(key, record);
}

} // namespace HV
