// The process-wide user-mode device namespace: what CreateFile finds behind
// a device path ("\\?\..." or "\\.\..."). A device registers an opener under
// its path; CreateFile asks the opener for a DeviceFile, which goes into the
// handle table like any other object, and DeviceIoControl hands the file its
// requests. The kernel emulation registers the device interfaces of its
// drivers here; tests register devices of their own.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"
#include "platform/Object.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmora::platform {

// One open instance of a device: the object behind a handle from CreateFile.
// The device's close happens when the last reference goes, that is when the
// handle is closed and no request is under way on it.
class VELMORA_CORE_API DeviceFile : public Object {
public:
    const char* KindName() const noexcept override { return "Device"; }

    // One synchronous I/O control request. Returns ERROR_SUCCESS or the
    // Windows error the caller is to see (ERROR_INSUFFICIENT_BUFFER,
    // ERROR_MORE_DATA, ERROR_NOT_FOUND, ...), and sets `returned` to the
    // bytes written to `out` (also for ERROR_MORE_DATA). Requests may arrive
    // on several threads at once.
    virtual DWORD Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned) = 0;
};

// Makes an open instance for a path that matched: null with `error` set
// (ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ...) to refuse the open.
// Runs without any platform lock held.
using DeviceOpener = std::function<Ref<DeviceFile>(DWORD& error)>;

using DeviceRegistration = std::uint64_t;

// Registers a device under its path (UTF-8, letter case ignored when it is
// looked up). A later registration of the same path hides the earlier one
// until it is withdrawn. Returns the registration, never 0.
VELMORA_CORE_API DeviceRegistration RegisterDevice(std::string_view path, DeviceOpener opener);
// Withdraws a registration; files already open stay open. False for an
// unknown registration.
VELMORA_CORE_API bool UnregisterDevice(DeviceRegistration registration);
// True for the paths CreateFile looks up here: those that start with
// "\\?\" or "\\.\".
VELMORA_CORE_API bool IsDevicePath(std::string_view path) noexcept;
// Opens the device registered under the path: null with ERROR_FILE_NOT_FOUND
// when none is, or with the opener's error.
VELMORA_CORE_API Ref<DeviceFile> OpenDevice(std::string_view path, DWORD& error);

} // namespace velmora::platform
