#include "Notification/Notification.h"

#include "Notification/NotificationGlobals.h"

#include <utility>

namespace HV {
namespace {

// The entry of `table` whose characters are `text`, compared as text; -1.
std::int32_t FindName(const StringArrayT<char16_t, char>& table, const char16_t* text)
{
    const std::uint32_t count = table.GetCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const char16_t* entry = table.GetAt(i)->GetData();
        const char16_t* a = entry;
        const char16_t* b = text;
        while (*a != 0 && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

// GetNotificationID's work, for callers that hold the notification lock.
NotificationID InternName(NotificationGlobals& globals, const char16_t* name)
{
    if (name == nullptr || name[0] == 0)
        return nullptr;
    // An ID is its own name; any other name is known by its text.
    if (globals.knownIDs.count(name) != 0)
        return name;
    const std::u16string_view text(name);
    if (const auto known = globals.idsByName.find(text); known != globals.idsByName.end())
        return known->second;
    if (!globals.nameTable)
        globals.nameTable = std::make_unique<StringArrayT<char16_t, char>>();
    StringArrayT<char16_t, char>& table = *globals.nameTable;
    // Not yet asked for by this name: the table itself is searched, by
    // address from the newest entry, then by text in place, so that a
    // sender passing a literal name builds no string for a name known.
    std::int32_t index = table.FindLastByData(name);
    if (index < 0)
        index = FindName(table, name);
    if (index < 0) {
        table.Append(StringT<char16_t, char>(name));
        index = static_cast<std::int32_t>(table.GetCount()) - 1;
    }
    const NotificationID id = table.GetAt(static_cast<std::uint32_t>(index))->GetData();
    globals.knownIDs.insert(id);
    // A name found by its address may share its text with an older entry,
    // which its text keeps finding.
    if (id != name)
        globals.idsByName.emplace(std::u16string_view(id), id);
    return id;
}

} // namespace

LNotification::LNotification(NotificationID id, ConstRCPtr<LRefCountedObject> payload)
    : m_id(id), m_payload(std::move(payload))
{
}

LNotification::~LNotification() = default;

NotificationID LNotification::GetNotificationID(const char16_t* name)
{
    if (name == nullptr || name[0] == 0)
        return nullptr;
    NotificationGlobals& globals = GetNotificationGlobals();
    MutexLock lock(globals.notificationLock);
    return InternName(globals, name);
}

StringT<char16_t, char> LNotification::GetNotificationName(NotificationID id)
{
    if (id == nullptr)
        return StringT<char16_t, char>();
    MutexLock lock(GetNotificationLock());
    const StringArrayT<char16_t, char>& table = GetNotificationNameTable();
    const std::int32_t index = table.FindLastByData(id);
    if (index < 0)
        return StringT<char16_t, char>();
    return *table.GetAt(static_cast<std::uint32_t>(index));
}

RCPtr<LNotification> LNotification::Create(const char16_t* name, ConstRCPtr<LRefCountedObject> payload)
{
    NotificationGlobals& globals = GetNotificationGlobals();
    if (!globals.pooling.load(std::memory_order_acquire)) {
        const NotificationID id = GetNotificationID(name);
        if (id == nullptr)
            return nullptr;
        return RCPtr<LNotification>(new LNotification(id, std::move(payload)));
    }

    NotificationID id = nullptr;
    RCPtr<LNotification> notification;
    {
        // One hold of the lock for the name and the pool: posting threads
        // contend for it, and every hand-over between them costs a wait.
        MutexLock lock(globals.notificationLock);
        id = InternName(globals, name);
        if (id == nullptr)
            return nullptr;
        if (globals.pool.GetCount() == 0)
            return RCPtr<LNotification>(new LNotification(id, std::move(payload)));
        globals.pool.RemoveLast(notification);
    }
    // Taken out of the pool, it belongs to this thread alone.
    notification->m_id = id;
    notification->m_payload = std::move(payload);
    // A notification may have reached the pool while a queue still marked it.
    notification->SetQueued(false);
    return notification;
}

void LNotification::SetPooling(bool pooling)
{
    NotificationGlobals& globals = GetNotificationGlobals();
    globals.pooling.store(pooling, std::memory_order_release);
    if (pooling)
        return;
    // With the flag off first, the releases below destroy the notifications
    // instead of putting them back. Each is released outside the lock: a
    // payload it still carries may take other locks as it goes.
    for (;;) {
        RCPtr<LNotification> pooled;
        {
            MutexLock lock(globals.notificationLock);
            if (globals.pool.GetCount() == 0)
                break;
            globals.pool.RemoveLast(pooled);
        }
    }
}

std::int32_t LNotification::Release()
{
    if (!m_recycling.load(std::memory_order_acquire) && GetReferenceCount() == 1) {
        m_recycling.store(true, std::memory_order_release);
        ReturnToPool();
        m_recycling.store(false, std::memory_order_release);
    }
    return LRefCountedObject::Release();
}

void LNotification::ReturnToPool()
{
    if (!IsQueued())
        m_payload = nullptr;
    NotificationGlobals& globals = GetNotificationGlobals();
    if (!globals.pooling.load(std::memory_order_acquire))
        return;
    MutexLock lock(globals.notificationLock);
    globals.pool.Append(RCPtr<LNotification>(this));
}

} // namespace HV
