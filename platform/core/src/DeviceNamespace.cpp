/*
 * Keeps a process-wide list of device paths, each tied to an opener callback and a numeric
 * registration. Registering and unregistering edit the list under one mutex. Opening looks up the
 * newest entry whose UTF-16 path matches, ignoring case, and calls its opener only after the lock
 * is released.
 */
#include "platform/DeviceNamespace.h"

#include "platform/Text.h"

#include <mutex>
#include <vector>

namespace velmora::platform {

namespace {

struct Entry {
    DeviceRegistration registration;
    std::u16string path;
    DeviceOpener opener;
};

struct Namespace {
    std::mutex lock;
    std::vector<Entry> entries; // later registrations behind earlier ones
    // Registrations are handed out counting up from 1.
    DeviceRegistration next = 1;
};

Namespace& Devices()
{
    static auto* devices = new Namespace;
    return *devices;
}

} // namespace

DeviceRegistration RegisterDevice(std::string_view path, DeviceOpener opener)
{
    auto& devices = Devices();
    std::lock_guard guard(devices.lock);
    const DeviceRegistration registration = devices.next++;
    devices.entries.push_back({registration, Utf8ToUtf16(path), std::move(opener)});
    return registration;
}

bool UnregisterDevice(DeviceRegistration registration)
{
    auto& devices = Devices();
    std::lock_guard guard(devices.lock);
    for (auto it = devices.entries.begin(); it != devices.entries.end(); ++it) {
        if (it->registration == registration) {
            devices.entries.erase(it);
            return true;
        }
    }
    return false;
}

// Only the first four characters are checked, so "\\?\" or "\\.\" with nothing after it also
// counts as a device path.
bool IsDevicePath(std::string_view path) noexcept
{
    return path.size() >= 4 && path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') &&
           path[3] == '\\';
}

Ref<DeviceFile> OpenDevice(std::string_view path, DWORD& error)
{
    const std::u16string wide = Utf8ToUtf16(path);
    DeviceOpener opener;
    {
        auto& devices = Devices();
        std::lock_guard guard(devices.lock);
        // Walking from the back lets the latest registration of a path shadow earlier ones until
        // it is unregistered.
        for (auto it = devices.entries.rbegin(); it != devices.entries.rend(); ++it) {
            if (EqualsIgnoringCase(it->path, wide)) {
                opener = it->opener;
                break;
            }
        }
    }
    if (!opener) {
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    // The opener runs outside the lock: it may register or open devices itself.
    error = ERROR_SUCCESS;
    Ref<DeviceFile> file = opener(error);
    // An opener that returns nothing without setting an error is reported as ERROR_FILE_NOT_FOUND.
    if (!file && error == ERROR_SUCCESS)
        error = ERROR_FILE_NOT_FOUND;
    return file;
}

} // namespace velmora::platform
