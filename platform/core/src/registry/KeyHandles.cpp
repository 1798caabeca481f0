// The handle space of the user-mode registry API.
#include "RegistryControl.h"
#include "RegistryHive.h"

#include <mutex>
#include <unordered_map>

namespace velmora::platform {

namespace {

// Handle values are multiples of 4 from 0x1000 up, below the predefined roots'
// 0x80000000 in both builds, so neither null, -1 nor a root is ever handed out.
constexpr std::uintptr_t FirstHandle = 0x1000;
constexpr std::uintptr_t LastHandle = 0x7FFFFFFC;

struct KeyHandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, RegistryKeyHandle> entries;
    std::uintptr_t next = FirstHandle;
};

KeyHandleTable& Table()
{
    // Intentionally leaked, like every platform singleton.
    static KeyHandleTable* const table = new KeyHandleTable;
    return *table;
}

} // namespace

std::uintptr_t OpenRegistryKeyHandle(RegistryKeyHandle entry)
{
    KeyHandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    constexpr std::size_t Capacity = (LastHandle - FirstHandle) / 4 + 1;
    if (table.entries.size() >= Capacity)
        return 0;
    // Values are not reused until the space wraps, so a closed handle stays
    // invalid instead of quietly reaching another key.
    while (table.entries.count(table.next) != 0)
        table.next = table.next == LastHandle ? FirstHandle : table.next + 4;
    const std::uintptr_t handle = table.next;
    table.next = handle == LastHandle ? FirstHandle : handle + 4;
    table.entries.emplace(handle, std::move(entry));
    return handle;
}

bool LookupRegistryKeyHandle(std::uintptr_t handle, RegistryKeyHandle& entry)
{
    KeyHandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.entries.find(handle);
    if (it == table.entries.end())
        return false;
    entry = it->second;
    return true;
}

bool CloseRegistryKeyHandle(std::uintptr_t handle)
{
    RegistryKey released;  // dropped after the table's lock
    KeyHandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.entries.find(handle);
    if (it == table.entries.end())
        return false;
    released = std::move(it->second.key);
    table.entries.erase(it);
    return true;
}

std::size_t OpenRegistryKeyHandleCount()
{
    KeyHandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    return table.entries.size();
}

} // namespace velmora::platform
