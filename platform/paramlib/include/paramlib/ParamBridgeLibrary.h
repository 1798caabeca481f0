// ParamBridge as its clients load it: the library found by path at run
// time, each QMV_ entry resolved by name and held through a pointer of the
// type its declaration in ParamBridge.h gives it. A call through a pointer
// of any other type is undefined (and stopped by clang's function
// sanitizer), so no client declares an entry of its own.
#pragma once

#include "paramlib/ParamBridge.h"

#include <windows.h>

#include <cstdint>

namespace velmora::paramlib {

// The entries, each null until resolved, in the order they are looked up.
struct ParamBridgeEntries {
    decltype(&QMV_FindDevices) findDevices = nullptr;
    decltype(&QMV_FindRemoteDevices) findRemoteDevices = nullptr;
    decltype(&QMV_ConnectDevice) connectDevice = nullptr;
    decltype(&QMV_RequestParamRanges) requestParamRanges = nullptr;
    decltype(&QMV_RequestParamValues) requestParamValues = nullptr;
    decltype(&QMV_GetParamRanges) getParamRanges = nullptr;
    decltype(&QMV_GetParamValues) getParamValues = nullptr;
    decltype(&QMV_GetParamValue) getParamValue = nullptr;
    decltype(&QMV_SetParamValue) setParamValue = nullptr;
    decltype(&QMV_SetParamValues) setParamValues = nullptr;
    decltype(&QMV_DisconnectDevice) disconnectDevice = nullptr;
    decltype(&QMV_IsDeviceConnected) isDeviceConnected = nullptr;
    decltype(&QMV_GetDeviceInfo) getDeviceInfo = nullptr;
    decltype(&QMV_ReleaseAll) releaseAll = nullptr;
};

class ParamBridgeLibrary
{
public:
    // What a call answers when the library or its entry is missing.
    static constexpr std::int32_t kNotBound = -1;

    // Loads the library from `path` (narrow or wide), or, for null,
    // "ParamBridge.dll" in the running program's folder. A library that does
    // not load leaves every entry null; one that lacks an entry leaves that
    // one null.
    explicit ParamBridgeLibrary(const char* path);
    explicit ParamBridgeLibrary(const char16_t* path);
    // QMV_ReleaseAll (when the library has it), then the library is unloaded.
    ~ParamBridgeLibrary();
    ParamBridgeLibrary(const ParamBridgeLibrary&) = delete;
    ParamBridgeLibrary& operator=(const ParamBridgeLibrary&) = delete;

    bool IsLoaded() const { return m_module != nullptr; }

    // Calls one entry, as in Call(&ParamBridgeEntries::findDevices, ...):
    // its answer, or kNotBound when it is missing.
    template <class Entry, class... Args>
    std::int32_t Call(Entry ParamBridgeEntries::*entry, Args... args) const
    {
        const Entry resolved = m_entries.*entry;
        return resolved != nullptr ? resolved(args...) : kNotBound;
    }

private:
    void Resolve();

    HMODULE m_module = nullptr;
    ParamBridgeEntries m_entries;
};

} // namespace velmora::paramlib
