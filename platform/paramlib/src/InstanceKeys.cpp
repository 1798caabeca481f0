#include "Bridge.h"

#include <string>

namespace velmora::paramlib {

namespace {

// The ASIO driver's key, under which each device has
// <device ID>\Instances\<instance ID>, both as 32 upper-case hexadecimal
// digits, each byte high digit first.
constexpr const char* kDriversKey = "Software\\Brightwell\\Audio\\Drivers\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}";

std::string Hex(const DeviceId& id)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : id) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

} // namespace

void RecordLastPath(const SimulatedDeviceConfig& device)
{
    if (device.controlPath.empty())
        return;
    const std::string path =
        std::string(kDriversKey) + "\\" + Hex(device.deviceId) + "\\Instances\\" + Hex(device.instanceId);
    HKEY key = nullptr;
    // The ASIO driver reads it in the 32-bit view, whatever its own build.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, "LastPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(device.controlPath.c_str()),
                   static_cast<DWORD>(device.controlPath.size() + 1));
    RegCloseKey(key);
}

} // namespace velmora::paramlib
