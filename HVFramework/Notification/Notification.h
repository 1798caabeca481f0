#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "System/Mutex.h"
#include "Utilities/Storage/StringArrayT.h"
#include "Utilities/Storage/StringT.h"

#include <atomic>

namespace HV {

// A notification ID: the address of the first character of an interned
// "NID_" name in the notification-name table. IDs compare by address, and an
// ID can be passed wherever a name is expected. Null stands for no ID.
using NotificationID = const char16_t*;

// The latest-only registration flag: the client receives a notification of
// its ID only when it is the one most recently posted to a queue for it.
constexpr std::uint32_t kNotifyLatestOnly = 1;

// The framework's notification objects are shared through the read-only
// pointer form, yet registering with a distributor or posting to a queue
// changes them. The pointer's constness guards copy-on-write data, which
// these classes never are; this is where that is said once.
template <class T>
T* Writable(const ConstRCPtr<T>& pointer) noexcept
{
    return const_cast<T*>(pointer.Get());
}

// An event that one part of the control panel reports to another: an ID, an
// optional payload and the flag a queue keeps while it holds it. Created only
// by Create; recycled through a process-wide pool while pooling is on.
class LNotification : public virtual LRefCountedObject
{
public:
    // Interns a name (or returns an ID passed as a name unchanged). Null or
    // empty gives the null ID. Names compare case-sensitively.
    static NotificationID GetNotificationID(const char16_t* name);
    // The name of an interned ID; the empty string for any other address.
    static StringT<char16_t, char> GetNotificationName(NotificationID id);

    // A notification with the interned ID of `name` and `payload`, not
    // queued; null for a null or empty name. The payload is taken over, so
    // a payload made for the call changes hands without a count.
    static RCPtr<LNotification> Create(const char16_t* name, ConstRCPtr<LRefCountedObject> payload);
    // Switches recycling on or off; off destroys every pooled notification.
    // Called on the user-interface thread while no other thread creates or
    // releases notifications.
    static void SetPooling(bool pooling);

    NotificationID GetID() const { return m_id; }
    const ConstRCPtr<LRefCountedObject>& GetPayload() const { return m_payload; }

    bool IsQueued() const { return m_queued.load(std::memory_order_acquire); }
    void SetQueued(bool queued) { m_queued.store(queued, std::memory_order_release); }

    // Recycles the notification when the reference dropped is its last one
    // and pooling is on, then drops it as every object does.
    std::int32_t Release() override;

    ~LNotification() override;

private:
    LNotification(NotificationID id, ConstRCPtr<LRefCountedObject> payload);

    void ReturnToPool();

    NotificationID m_id;
    ConstRCPtr<LRefCountedObject> m_payload;
    // Written by the posting thread and the user-interface thread.
    std::atomic<bool> m_queued{false};
    // Set only while Release returns the notification to the pool.
    std::atomic<bool> m_recycling{false};
};

HV_TYPE_NAME("class HV::LNotification", LNotification);

// The notification-name table. Callers hold the notification lock.
StringArrayT<char16_t, char>& GetNotificationNameTable();

// The two process-wide locks of the notification system. The lock order is
// the queue lock first, then the notification lock; the notification lock is
// never held while the queue lock is taken.
//  - notification lock: the name table and the notification pool;
//  - notification-queue lock: every queue's ring, the posting step of a
//    queue, and the distributor steps that add or remove client pools and
//    registrations or read and clear a latest-only binding.
Mutex& GetNotificationLock();
Mutex& GetNotificationQueueLock();

} // namespace HV
