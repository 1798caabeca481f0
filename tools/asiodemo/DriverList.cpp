/*
 * Lists the ASIO drivers registered on the machine. It walks each subkey of Software\ASIO under
 * HKEY_LOCAL_MACHINE, parses the subkey's CLSID text into a class ID and looks up that class's
 * InprocServer32 path; drivers whose ID does not parse or whose path is empty are left out.
 * ReadText does every registry read and turns each failure into an empty string, which the
 * caller's checks then reject.
 */
#include "DriverList.h"

#include "DriverPackage.h"

#include <cstring>

namespace asiodemo {

namespace {

constexpr const char* kAsioKey = "Software\\ASIO";

// A text value of a key, or empty when the key or the value is missing.
std::string ReadText(HKEY root, const std::string& path, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    char value[MAX_PATH] = {};
    // One byte short of the buffer, so the zero-filled last byte still ends the text when the
    // stored string has no terminator; strnlen then stops at the first NUL within what was read.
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
    velmora::tools::InstallDriverPackage();
}

std::vector<InstalledDriver> InstalledDrivers()
{
    std::vector<InstalledDriver> drivers;
    HKEY asio = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAsioKey, 0, KEY_ENUMERATE_SUB_KEYS, &asio) != ERROR_SUCCESS)
        return drivers;
    // Runs until the first index the enumeration refuses.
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
        // A missing CLSID value reads as empty, fails to parse and skips the driver.
        if (CLSIDFromString(wide.c_str(), &driver.clsid) != S_OK)
            continue;
        // A null value name reads the key's default value.
        driver.library = ReadText(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", nullptr);
        if (!driver.library.empty())
            drivers.push_back(std::move(driver));
    }
    RegCloseKey(asio);
    return drivers;
}

} // namespace asiodemo
