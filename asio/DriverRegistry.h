// The registry values the driver reads under its drivers key, each cached
// for the process once it was read (a value that is missing is tried again
// at the next call).
#pragma once

#include <windows.h>

#include <cstddef>

namespace DriverRegistry {

// HKEY_LOCAL_MACHINE\<kDriversKey>: the installer's key of the driver package.
constexpr const char* kDriversKey = "Software\\Brightwell\\Audio\\Drivers\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}";

// The device record of QMV_GetDeviceInfo: 256 bytes, the device's ID at 0
// and its instance ID at 152 (16 bytes each).
constexpr std::size_t kDeviceRecordSize = 256;
constexpr std::size_t kDeviceRecordId = 0;
constexpr std::size_t kDeviceRecordInstanceId = 152;

// "DriverName" followed by " ASIO" (32-bit view), cut to 31 characters; an
// empty text while the value is missing.
const char* DriverName();
// "SoftwarePath" + "\" + "ControlPanelApp" (32-bit view), or null.
const char* ControlPanelPath();
// "SoftwarePath" + "\" + "DeviceInterfaceLib" (the library's own view), or null.
const char* ClientLibraryPath();
// The device's instance key, from the 256-byte record of QMV_GetDeviceInfo:
// <drivers key>\<device ID>\Instances\<instance ID>, both IDs as 32
// upper-case hexadecimal digits (32-bit view). Null when it does not open.
HKEY OpenInstanceKey(const BYTE* deviceRecord);
// "LastPath" of the device's instance key into `path` (MAX_PATH bytes):
// ERROR_SUCCESS, or the failure (the path is then untouched).
LSTATUS ReadLastPath(const BYTE* deviceRecord, char* path);

} // namespace DriverRegistry
