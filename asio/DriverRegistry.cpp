/*
 * Reads the driver's settings below kDriversKey in the local machine hive: the driver name, two
 * paths each joined from two values, and the key of one device instance. Name and paths live in
 * function-local static caches. A cache is filled on the first successful read, and while it stays
 * empty every call reads the registry again. The instance key's path is spelled from two 16-byte
 * IDs inside a device record, each written as 32 hex digits. ClientLibraryPath reads the default
 * registry view; the others read the 32-bit view.
 */
#include "DriverRegistry.h"

#include <cstdio>
#include <cstring>

namespace DriverRegistry {

namespace {

// Reads two values of the drivers key joined by "\" into `cache` (MAX_PATH
// bytes); false, with the cache left empty, when a value is missing or the
// two do not fit.
bool ReadJoinedPath(const char* first, const char* second, REGSAM view, char* cache)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriversKey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return false;
    bool read = false;
    // Both reads share the one MAX_PATH buffer; the size counts bytes, terminator included when
    // one is stored.
    DWORD size = MAX_PATH;
    if (RegQueryValueExA(key, first, nullptr, nullptr, reinterpret_cast<BYTE*>(cache), &size) == ERROR_SUCCESS &&
        size >= 1 && size <= MAX_PATH) {
        // The first value's terminator becomes the separator.
        const DWORD length = static_cast<DWORD>(strnlen(cache, size));
        // Example: a first value "C:\App" gives length 6; a backslash goes at byte 6 and the
        // second value gets 260 - 7 = 253 bytes.
        if (length + 1 < MAX_PATH) {
            cache[length] = '\\';
            DWORD room = MAX_PATH - (length + 1);
            if (RegQueryValueExA(key, second, nullptr, nullptr, reinterpret_cast<BYTE*>(cache + length + 1), &room) ==
                    ERROR_SUCCESS &&
                room >= 1) {
                // The last byte the second read wrote becomes the terminator, and so does the
                // buffer's final byte.
                cache[MAX_PATH - 1] = '\0';
                cache[length + 1 + room - 1] = '\0';
                read = true;
            }
        }
    }
    RegCloseKey(key);
    // Emptied on failure so that a later call tries the registry again.
    if (!read)
        cache[0] = '\0';
    return read;
}

void AppendHex(char* text, const BYTE* bytes)
{
    // Each pair is written with room for a terminator that the next pair overwrites: 16 bytes give
    // 32 digits, terminated at text[32].
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02X", bytes[i]);
}

} // namespace

const char* DriverName()
{
    static char cache[32];
    // On failure the cache stays empty, so the result is an empty string and the next call reads
    // again.
    if (cache[0] == '\0') {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriversKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) ==
            ERROR_SUCCESS) {
            char name[MAX_PATH] = {};
            DWORD size = sizeof name;
            if (RegQueryValueExA(key, "DriverName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size) ==
                    ERROR_SUCCESS &&
                size < MAX_PATH) {
                // size is below MAX_PATH here, so the terminator stays in the buffer.
                name[size] = '\0';
                // A long name is cut so that " ASIO" still fits the host's 32 characters.
                std::snprintf(cache, sizeof cache, "%.26s ASIO", name);
            }
            RegCloseKey(key);
        }
    }
    return cache;
}

const char* ControlPanelPath()
{
    static char cache[MAX_PATH];
    if (cache[0] == '\0' && !ReadJoinedPath("SoftwarePath", "ControlPanelApp", KEY_WOW64_32KEY, cache))
        return nullptr;
    return cache;
}

const char* ClientLibraryPath()
{
    static char cache[MAX_PATH];
    if (cache[0] == '\0' && !ReadJoinedPath("SoftwarePath", "DeviceInterfaceLib", 0, cache))
        return nullptr;
    return cache;
}

HKEY OpenInstanceKey(const BYTE* deviceRecord)
{
    // The path needs the key's length plus 77 bytes (separator, 32 digits, the 11-byte middle
    // part, 32 digits, terminator), so kDriversKey can be at most 179 characters long.
    char path[256];
    const std::size_t base = std::strlen(kDriversKey);
    std::memcpy(path, kDriversKey, base);
    char* at = path + base;
    *at++ = '\\';
    AppendHex(at, deviceRecord + kDeviceRecordId);
    at += 32;
    // The middle part is copied without its terminator; the second hex run supplies the final one.
    std::memcpy(at, "\\Instances\\", 11);
    at += 11;
    AppendHex(at, deviceRecord + kDeviceRecordInstanceId);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

LSTATUS ReadLastPath(const BYTE* deviceRecord, char* path)
{
    HKEY key = OpenInstanceKey(deviceRecord);
    if (key == nullptr)
        return ERROR_FILE_NOT_FOUND;
    char value[MAX_PATH] = {};
    DWORD size = sizeof value;
    LSTATUS status = RegQueryValueExA(key, "LastPath", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    // The caller's path buffer must hold MAX_PATH bytes; a value too big for the read comes back
    // as ERROR_MORE_DATA.
    if (status == ERROR_SUCCESS && size <= MAX_PATH) {
        value[MAX_PATH - 1] = '\0';
        std::memcpy(path, value, MAX_PATH);
    } else if (status == ERROR_SUCCESS) {
        status = ERROR_MORE_DATA;
    }
    RegCloseKey(key);
    return status;
}

} // namespace DriverRegistry
