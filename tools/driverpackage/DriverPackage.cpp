/*
 * Writes the driver package's registry values: the ASIO entry naming the driver's COM class, that
 * class's in-process server and threading model, the driver's settings in the views their readers
 * use, and the uninstall entry's version. Every value is a string set through one helper that
 * creates its key when needed. The helper reports nothing, so a key it cannot open is passed over
 * and the remaining values are still written. Running it again overwrites the same values.
 */
#include "DriverPackage.h"

#include <windows.h>

#include <string>

namespace velmora::tools {

namespace {

constexpr const char* kAsioEntry = "Software\\ASIO\\Velmora ASIO";
constexpr const char* kDriverClass = "{DE34D962-35A4-4FDA-BD01-3C7FDB93D721}";
constexpr const char* kDriversKey = "Software\\Brightwell\\Audio\\Drivers\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}";
constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Opens or creates `path` under `root` in the given view (0 means the process's own), then sets
// `name` as REG_SZ; a null `name` sets the key's default value. The size counts the terminating
// NUL, which REG_SZ data includes.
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

} // namespace

void InstallDriverPackage()
{
    // The CLSID written here must match the class whose server is registered under
    // HKEY_CLASSES_ROOT just below.
    SetText(HKEY_LOCAL_MACHINE, kAsioEntry, 0, "CLSID", kDriverClass);
    SetText(HKEY_LOCAL_MACHINE, kAsioEntry, 0, "Description", "Velmora ASIO");
    const std::string server = std::string("CLSID\\") + kDriverClass + "\\InprocServer32";
    // The default value of InprocServer32 is the full path of the DLL that implements the class.
    SetText(HKEY_CLASSES_ROOT, server, 0, nullptr, std::string(kSoftwareFolder) + "\\Wrenfield.dll");
    SetText(HKEY_CLASSES_ROOT, server, 0, "ThreadingModel", "Apartment");
    // The driver reads its name and the control panel's place in the 32-bit
    // view; the engine reads the client library and the product code in its
    // own view.
    SetText(HKEY_LOCAL_MACHINE, kDriversKey, KEY_WOW64_32KEY, "DriverName", "Velmora");
    SetText(HKEY_LOCAL_MACHINE, kDriversKey, KEY_WOW64_32KEY, "SoftwarePath", kSoftwareFolder);
    SetText(HKEY_LOCAL_MACHINE, kDriversKey, KEY_WOW64_32KEY, "ControlPanelApp", "Velmora.exe");
    SetText(HKEY_LOCAL_MACHINE, kDriversKey, 0, "SoftwarePath", kSoftwareFolder);
    SetText(HKEY_LOCAL_MACHINE, kDriversKey, 0, "DeviceInterfaceLib", "ParamBridge.dll");
    // The same product code names the uninstall key written next.
    SetText(HKEY_LOCAL_MACHINE, kDriversKey, 0, "ProductCode", kProductCode);
    // The package registers itself for uninstalling in the 64-bit view.
    SetText(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + kProductCode, KEY_WOW64_64KEY, "DisplayVersion",
            kDisplayVersion);
}

} // namespace velmora::tools
