/*
 * Keeps one process-wide table from the address of a driver's structure to the dispatcher object
 * behind it. The table is an ordered map under one mutex, so a freed block's whole address range
 * can be dropped with two lower_bound searches. References leaving the table are moved into locals
 * declared before the lock guard, so they are released after the mutex is unlocked. DueInstant
 * converts kernel due times into platform instants.
 */
#include "KernelObjects.h"

#include "KernelFatal.h"
#include "TimerTable.h"

#include <map>
#include <mutex>

namespace velmora::kernel {

namespace {

struct ObjectTable {
    std::mutex lock;
    std::map<std::uintptr_t, platform::Ref<platform::DispatcherObject>> objects;
};

ObjectTable& Objects()
{
    // The table is created on first use and never destroyed, so lookups still work while other
    // statics are being torn down.
    static auto* table = new ObjectTable;
    return *table;
}

std::uintptr_t Key(const void* address)
{
    return reinterpret_cast<std::uintptr_t>(address);
}

} // namespace

void BindObject(const void* address, platform::Ref<platform::DispatcherObject> object)
{
    auto& table = Objects();
    platform::Ref<platform::DispatcherObject> previous;
    std::lock_guard guard(table.lock);
    if (!object) {
        const auto it = table.objects.find(Key(address));
        if (it != table.objects.end()) {
            previous = std::move(it->second); // released after the lock
            table.objects.erase(it);
        }
        return;
    }
    // operator[] adds an empty slot for a new address. For an existing one, the old object moves
    // into previous and is released after the lock.
    auto& slot = table.objects[Key(address)];
    previous = std::move(slot);
    slot = std::move(object);
}

platform::Ref<platform::DispatcherObject> FindObject(const void* address)
{
    auto& table = Objects();
    std::lock_guard guard(table.lock);
    const auto it = table.objects.find(Key(address));
    // The Ref is copied while the lock is held, so the caller keeps the object even if it is
    // unbound straight afterwards.
    return it == table.objects.end() ? nullptr : it->second;
}

void ForgetObjectsIn(const void* block, std::size_t size)
{
    ForgetObjectsIn(Key(block), size);
}

void ForgetObjectsIn(std::uintptr_t begin, std::size_t size)
{
    // The range is half-open. For example, a block at 0x1000 of size 0x40 drops keys 0x1000
    // through 0x103F.
    const std::uintptr_t end = begin + size;
    // Timers in the range are handled first, before the table lock is taken.
    ForgetTimersIn(begin, end);
    auto& table = Objects();
    std::map<std::uintptr_t, platform::Ref<platform::DispatcherObject>> forgotten;
    std::lock_guard guard(table.lock);
    auto first = table.objects.lower_bound(begin);
    auto last = table.objects.lower_bound(end);
    while (first != last) {
        // Extracting moves each node into forgotten, and the references in forgotten are released
        // only after the guard unlocks.
        auto node = table.objects.extract(first++);
        forgotten.insert(std::move(node));
    }
}

platform::Instant DueInstant(LONGLONG dueTime)
{
    const platform::Instant now = platform::Now();
    // A relative due time of -10000 (1 ms in 100 ns units) gives now plus 1,000,000 ns.
    if (dueTime < 0)
        return now + platform::Duration(-dueTime * 100);
    if (dueTime == 0)
        return now;
    const LONGLONG nowSystem = platform::SystemTimeAt(now);
    // An absolute time at or before the current system time is already due.
    return dueTime <= nowSystem ? now : now + platform::Duration((dueTime - nowSystem) * 100);
}


void FatalUnknownObject(const void* address, const char* caller, const char* expected)
{
    KernelFatal("%s: no initialised kernel object of the expected kind (%s) at %p", caller, expected, address);
}

} // namespace velmora::kernel
