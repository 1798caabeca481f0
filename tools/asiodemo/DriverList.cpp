#include "DriverList.h"

#include <cstring>

namespace asiodemo {

namespace {

constexpr const char* kAsioKey = "Software\\ASIO";
constexpr const char* kVelmoraEntry = "Velmora ASIO";
constexpr const char* kVelmoraClass = "{DE34D962-35A4-4FDA-BD01-3C7FDB93D721}";
constexpr const char* kDriversKey = "Software\\Brightwell\\Audio\\Drivers\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}";
constexpr const char* kSoftwareFolder = "C:\\Program Files\\Velmora";

void SetText(HKEY root, const std::string& path, REGSAM view, const char* name, const std::string& value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | view, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

// A text value of a key, or empty when the key or the value is missing.
std::string ReadText(HKEY root, const std::string& path, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    char value[MAX_PATH] = {};
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    const bool read = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                          ERROR_SUCCESS &&
                      type == REG_SZ;
    RegCloseKey(key);
    return read ? std::string(value, strnlen(value, size)) : std::string();
}

} // namespace

void InstallVelmoraDriver()
{
    const std::string asioEntry = std::string(kAsioKey) + "\\" + kVelmoraEntry;
    SetText(HKEY_LOCAL_MACHINE, asioEntry, 0, "CLSID", kVelmoraClass);
    SetText(HKEY_LOCAL_MACHINE, asioEntry, 0, "Description", kVelmoraEntry);
    const std::string server = std::string("CLSID\\") + kVelmoraClass + "\\InprocServer32";
    SetText(HKEY_CLASSES_ROOT, server, 0, nullptr, std::string(kSoftwareFolder) + "\\Wrenfield.dll");
    SetText(HKEY_CLASSES_ROOT, server, 0, "ThreadingModel", "Apartment");
    // The driver reads its name and the control panel's folder in the 32-bit
    // view and its client library in its own.
    SetText(HKEY_LOCAL_MACHINE, kDriversKey, KEY_WOW64_32KEY, "DriverName", "Velmora");
    SetText(HKEY_LOCAL_MACHINE, kDriversKey, KEY_WOW64_32KEY, "SoftwarePath", kSoftwareFolder);
    SetText(HKEY_LOCAL_MACHINE, kDriversKey, 0, "SoftwarePath", kSoftwareFolder);
    SetText(HKEY_LOCAL_MACHINE, kDriversKey, 0, "DeviceInterfaceLib", "ParamBridge.dll");
}

std::vector<InstalledDriver> InstalledDrivers()
{
    std::vector<InstalledDriver> drivers;
    HKEY asio = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAsioKey, 0, KEY_ENUMERATE_SUB_KEYS, &asio) != ERROR_SUCCESS)
        return drivers;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(asio, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        InstalledDriver driver;
        driver.name.assign(name, length);
        const std::string clsid = ReadText(HKEY_LOCAL_MACHINE, std::string(kAsioKey) + "\\" + driver.name, "CLSID");
        // A class ID's text is ASCII: widened character by character.
        const std::u16string wide(clsid.begin(), clsid.end());
        if (CLSIDFromString(wide.c_str(), &driver.clsid) != S_OK)
            continue;
        driver.library = ReadText(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", nullptr);
        if (!driver.library.empty())
            drivers.push_back(std::move(driver));
    }
    RegCloseKey(asio);
    return drivers;
}

} // namespace asiodemo
