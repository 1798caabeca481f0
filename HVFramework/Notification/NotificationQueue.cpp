/*
 * Queues notifications posted from any thread in a ring guarded by the notification-queue lock,
 * and hands them to one target distributor when Process runs. SetTarget must come first, as Post
 * fails without a target. A queued flag on each notification keeps it in the ring at most once,
 * and is cleared after delivery or discard. The posting receiver holds a counted reference back to
 * the queue, counted as internal, and ReleaseQueueReferences breaks that cycle.
 */
#include "Notification/NotificationQueue.h"

#include <utility>

namespace HV {

// --- LPostingReceiver -------------------------------------------------------

HRESULT LNotificationQueue::LPostingReceiver::OnNotification(const ConstRCPtr<LNotificationDistributor>&,
                                                             const RCPtr<LNotification>& notification)
{
    // After shutdown m_queue is null, so a receiver still registered elsewhere drops what it gets
    // and reports 0.
    if (!m_queue || !notification)
        return 0;
    // A new notification, so that the received one can go on to its other
    // receivers unchanged.
    return Writable(m_queue)->PostNotification(notification->GetID(), notification->GetPayload());
}

HRESULT LNotificationQueue::LPostingReceiver::Unregister(const ConstRCPtr<LNotificationDistributor>&,
                                                         const char16_t*)
{
    return E_FAIL;
}

// --- LNotificationQueue -----------------------------------------------------

LNotificationQueue::LNotificationQueue()
    : m_ring(&GetNotificationQueueLock(), 256),
      m_idleNotification(LNotification::Create(u"NID_IDLE", nullptr))
{
    m_postingReceiver = new LPostingReceiver(ConstRCPtr<LNotificationQueue>(this));
    // The receiver's reference to this queue.
    AddInternalReferences(1);
}

LNotificationQueue::~LNotificationQueue()
{
    // Clears the queued flag of anything left in the ring, so those notifications can be posted
    // again elsewhere.
    DiscardAll();
}

HRESULT LNotificationQueue::SetTarget(const ConstRCPtr<LNotificationDistributor>& target)
{
    MutexLock lock(GetNotificationQueueLock());
    // m_postingReceiver is null only after ReleaseQueueReferences, so a shut-down queue cannot get
    // a target again.
    if (m_target || !m_postingReceiver)
        return E_FAIL;
    if (target)
        m_target = target;
    return 0;
}

HRESULT LNotificationQueue::Post(const RCPtr<LNotification>& notification)
{
    if (!notification)
        return E_INVALIDARG;
    MutexLock lock(GetNotificationQueueLock());
    // The flag is cleared only after Distribute returns, so a notification cannot be re-posted
    // during its own delivery.
    if (notification->IsQueued())
        return E_INVALIDARG;
    if (!m_target)
        return E_FAIL;
    const RCPtr<LNotificationDistributor::LNotificationClientPool> pool =
        m_target->FindClientPool(notification->GetID());
    // For a latest-only pool, each latest-only client gets this notification as its bound one,
    // replacing any earlier binding.
    if (pool && (pool->m_flags & kNotifyLatestOnly) != 0) {
        auto& clients = pool->m_clients;
        // Signed index: with no clients it starts at -1 and the loop does not run.
        for (std::int32_t i = static_cast<std::int32_t>(clients.GetCount()) - 1; i >= 0; --i) {
            auto& info = **clients.GetAt(static_cast<std::uint32_t>(i));
            if ((info.m_flags & kNotifyLatestOnly) == 0)
                continue;
            // An earlier binding released here may go back to the pool
            // under the notification lock: the allowed order.
            info.m_boundNotification = notification;
        }
    }
    notification->SetQueued(true);
    m_ring.Enqueue(notification);
    return 0;
}

HRESULT LNotificationQueue::PostNotification(const char16_t* name, const ConstRCPtr<LRefCountedObject>& payload)
{
    const RCPtr<LNotification> notification = LNotification::Create(name, payload);
    if (!notification)
        return E_INVALIDARG;
    return Post(notification);
}

bool LNotificationQueue::Process(bool idle)
{
    if (!m_processing) {
        m_processing = true;
        const ConstRCPtr<LNotificationDistributor> target = m_target;
        // Only what was queued at entry is delivered; notifications posted by handlers during this
        // pass wait for the next call.
        const std::uint32_t count = m_ring.GetCount();
        for (std::uint32_t k = 0; k < count; ++k) {
            RCPtr<LNotification> notification;
            {
                MutexLock lock(GetNotificationQueueLock());
                // A handler may have discarded the ring or shut the queue down.
                if (!m_target || m_ring.GetCount() == 0)
                    break;
                // The lock is held only to dequeue, and delivery runs with it released, so
                // handlers may post to or discard this queue.
                notification = m_ring.Dequeue();
            }
            Writable(target)->Distribute(notification);
            notification->SetQueued(false);
        }
        m_processing = false;
    }
    // Not after a handler shut the queue down: there is no target then.
    if (idle) {
        const ConstRCPtr<LNotificationDistributor> target = m_target;
        if (target)
            Writable(target)->Distribute(m_idleNotification);
    }
    return !RingIsEmpty();
}

bool LNotificationQueue::DiscardAll()
{
    // The count taken at entry bounds the loop, and the recheck under the lock stops early when
    // another thread emptied the ring.
    const std::uint32_t count = m_ring.GetCount();
    for (std::uint32_t k = 0; k < count; ++k) {
        RCPtr<LNotification> notification;
        {
            MutexLock lock(GetNotificationQueueLock());
            if (m_ring.GetCount() == 0)
                break;
            notification = m_ring.Dequeue();
        }
        notification->SetQueued(false);
    }
    return !RingIsEmpty();
}

ConstRCPtr<LNotificationReceiver> LNotificationQueue::GetPostingReceiver() const
{
    return m_postingReceiver;
}

void LNotificationQueue::ReleaseQueueReferences()
{
    DiscardAll();
    ConstRCPtr<LNotificationDistributor> target;
    RCPtr<LPostingReceiver> receiver;
    {
        MutexLock lock(GetNotificationQueueLock());
        // Moved out under the lock, so posting threads see the target cleared at once.
        target = std::move(m_target);
        receiver = std::move(m_postingReceiver);
    }
    // A second call finds the receiver already taken and does nothing.
    if (!receiver)
        return;
    // Lowered before the receiver lets go of the queue, so that its release
    // is not taken for the last outside one.
    AddInternalReferences(-1);
    receiver->m_queue = nullptr;
}

bool LNotificationQueue::RingIsEmpty() const
{
    return m_ring.GetCount() == 0;
}

} // namespace HV
