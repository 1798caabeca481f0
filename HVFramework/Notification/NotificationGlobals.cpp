#include "Notification/NotificationGlobals.h"

namespace HV {

NotificationGlobals::NotificationGlobals() : applicationCenterName(u"application") {}

NotificationGlobals::~NotificationGlobals()
{
    // The manager's centers hold clients, distributors and notifications.
    LNotificationCenterManager::ReleaseInstance();

    // Distributors still registered at exit; each is released outside the
    // lock, as its last release may unregister clients.
    for (;;) {
        RCPtr<LNotificationDistributor> distributor;
        {
            MutexLock lock(queueLock);
            if (distributorRegistry.GetCount() == 0)
                break;
            distributorRegistry.RemoveLast(distributor);
        }
    }

    // Pooling goes off before the pool is emptied, or every release would
    // put the notification back.
    LNotification::SetPooling(false);
}

NotificationGlobals& GetNotificationGlobals()
{
    static NotificationGlobals globals;
    return globals;
}

namespace {
// Built before main runs, as the locks must exist before any thread can post.
[[maybe_unused]] const bool kGlobalsBuilt = (GetNotificationGlobals(), true);
} // namespace

StringArrayT<char16_t, char>& GetNotificationNameTable()
{
    NotificationGlobals& globals = GetNotificationGlobals();
    MutexLock lock(globals.notificationLock);
    if (!globals.nameTable)
        globals.nameTable = std::make_unique<StringArrayT<char16_t, char>>();
    return *globals.nameTable;
}

Mutex& GetNotificationLock()
{
    return GetNotificationGlobals().notificationLock;
}

Mutex& GetNotificationQueueLock()
{
    return GetNotificationGlobals().queueLock;
}

} // namespace HV
