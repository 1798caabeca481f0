// The process-wide objects of the notification system, for its own sources.
#pragma once

#include "Notification/NotificationCenter.h"
#include "Notification/NotificationDistributor.h"
#include "Notification/Notification.h"

#include <atomic>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace HV {

// Built before main and destroyed at exit, in one place so their order is
// fixed: the locks outlive everything that takes them, and the manager and
// the registry, which release distributors and notifications, go before the
// pool.
struct NotificationGlobals
{
    NotificationGlobals();
    ~NotificationGlobals();

    Mutex notificationLock;
    Mutex queueLock;
    // Created on first use, under the notification lock.
    std::unique_ptr<StringArrayT<char16_t, char>> nameTable;
    // The IDs the name table gave out, and each name's ID by its text: a
    // sender names its notification on every send. Under the notification
    // lock; the names they point into are the table's own.
    std::unordered_set<NotificationID> knownIDs;
    std::unordered_map<std::u16string_view, NotificationID> idsByName;
    // Recycled notifications, used as a stack; under the notification lock.
    // It keeps spare slots: a notification sent and released at once empties
    // and refills the pool every time, and without them each refill would
    // take a new block from the heap.
    RCPtrArray<LNotification, 1, 16> pool;
    std::atomic<bool> pooling{false};
    // Every distributor that holds a registration; changed on the
    // user-interface thread under the notification-queue lock.
    RCPtrArray<LNotificationDistributor, 1, 0> distributorRegistry;
    // Under the notification lock; released outside it.
    RCPtr<LNotificationCenterManager> manager;
    const StringT<char16_t, char> applicationCenterName;
};

NotificationGlobals& GetNotificationGlobals();

} // namespace HV
