// The QMV_ entries: each hands its arguments to the library's one state.
#include "paramlib/ParamBridge.h"

#include "Bridge.h"
#include "platform/ModuleTable.h"

#include <algorithm>
#include <vector>

using velmora::paramlib::Bridge;

namespace {

// The IDs of the ranges that can name a parameter: pseudo and special
// parameters and the device's own. A client's range is cut to them before
// it is walked, so that a range of two billion IDs costs nothing.
std::vector<std::int32_t> IdsOfRanges(const HV::Variant* list)
{
    constexpr std::int64_t kLowestId = -256;
    constexpr std::int64_t kEndId = velmora::paramlib::kDeviceParamCount;
    std::vector<std::int32_t> ids;
    if (list == nullptr)
        return ids;
    const HV::ParamRanges ranges(*list);
    for (unsigned i = 0; i < ranges.GetArrayCount(); ++i) {
        HV::ParamRange range;
        if (ranges.GetRange(i, range) != 0)
            continue;
        const std::int64_t first = std::max<std::int64_t>(range.firstID, kLowestId);
        const std::int64_t end = std::min<std::int64_t>(std::int64_t{range.firstID} + range.count, kEndId);
        for (std::int64_t id = first; id < end; ++id)
            ids.push_back(static_cast<std::int32_t>(id));
    }
    return ids;
}

std::vector<std::int32_t> IdsOfDescriptors(const HV::Variant* list)
{
    std::vector<std::int32_t> ids;
    if (list == nullptr)
        return ids;
    const HV::ParamDescriptors descriptors(*list);
    for (unsigned i = 0; i < descriptors.GetArrayCount(); ++i) {
        HV::Variant subIndex;
        if (descriptors.GetRecord(i, ids.emplace_back(), subIndex) != 0)
            ids.pop_back();
    }
    return ids;
}

} // namespace

extern "C" {

std::int32_t QMV_FindDevices(const GUID*, std::uint32_t, HV::Variant* devices)
{
    return Bridge::Instance().FindDevices(devices, false, 0);
}

std::int32_t QMV_FindRemoteDevices(const GUID*, std::uint32_t, HV::Variant* devices, std::int32_t flag)
{
    return Bridge::Instance().FindDevices(devices, true, flag);
}

std::int32_t QMV_ConnectDevice(const HV::Variant* key, ParamBridgeCallback callback, void* context)
{
    return Bridge::Instance().Connect(key, callback, context);
}

std::int32_t QMV_RequestParamRanges(const HV::Variant* key, const HV::Variant* ranges)
{
    return Bridge::Instance().RequestValues("QMV_RequestParamRanges", key, IdsOfRanges(ranges));
}

std::int32_t QMV_RequestParamValues(const HV::Variant* key, const HV::Variant* descriptors)
{
    return Bridge::Instance().RequestValues("QMV_RequestParamValues", key, IdsOfDescriptors(descriptors));
}

// An older build of the library lacks this entry; the second module built
// from these sources (see CMakeLists.txt) stands for it.
#ifndef VELMORA_PARAMLIB_WITHOUT_PARAM_RANGES
std::int32_t QMV_GetParamRanges(const HV::Variant* key, std::int32_t, std::int32_t)
{
    return Bridge::Instance().ParamCount(key);
}
#endif

std::int32_t QMV_GetParamValues(const HV::Variant* key, std::int32_t first, std::int32_t count)
{
    const HV::ParamRange range{first, count};
    HV::ParamRanges ranges;
    ranges.Set(&range, 1);
    return Bridge::Instance().RequestValues("QMV_GetParamValues", key, IdsOfRanges(&ranges));
}

std::int32_t QMV_GetParamValue(const HV::Variant* key, const HV::ParamDescriptor* descriptor, HV::Variant* value)
{
    return Bridge::Instance().GetValue(key, descriptor, value);
}

std::int32_t QMV_SetParamValue(const HV::Variant* key, const HV::ParamDescriptor* descriptor,
                               const HV::Variant* value)
{
    return Bridge::Instance().SetValue("QMV_SetParamValue", key, descriptor, value);
}

std::int32_t QMV_SetParamValues(const HV::Variant* key, const HV::Variant* values)
{
    return Bridge::Instance().SetValues(key, values);
}

std::int32_t QMV_DisconnectDevice(const HV::Variant* key)
{
    return Bridge::Instance().Disconnect(key);
}

std::int32_t QMV_IsDeviceConnected(const HV::Variant* key)
{
    return Bridge::Instance().IsConnected(key);
}

std::int32_t QMV_GetDeviceInfo(const HV::Variant* key, void* record)
{
    return Bridge::Instance().GetDeviceInfo(key, record);
}

void QMV_ReleaseAll()
{
    // The users of the library are its loads: the caller's own load is still
    // held while it releases.
    Bridge::Instance().ReleaseAll(velmora::platform::ModuleLoadCount(reinterpret_cast<const void*>(&QMV_ReleaseAll)));
}

} // extern "C"
