#pragma once

#include "Notification/NotificationDistributor.h"
#include "Utilities/Storage/RCPtrQueue.h"

namespace HV {

// Deferred delivery: notifications posted from any thread wait in a ring
// until the user-interface thread processes the queue and hands each to the
// queue's target distributor, followed by "NID_IDLE" on an idle pass.
class LNotificationQueue : public virtual LRefCountedObject
{
public:
    // Registered as a client of some distributor, it re-posts on its queue
    // everything it receives.
    class LPostingReceiver : public LNotificationReceiver
    {
    public:
        explicit LPostingReceiver(const ConstRCPtr<LNotificationQueue>& queue) : m_queue(queue) {}

        // Posts a new notification with the received one's ID and payload;
        // the received one is left as it is.
        HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                               const RCPtr<LNotification>& notification) override;
        // Always E_FAIL: no distributor can make it unregister.
        HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

    private:
        friend class LNotificationQueue;

        ConstRCPtr<LNotificationQueue> m_queue;
    };

    LNotificationQueue();
    ~LNotificationQueue() override;

    // E_FAIL when a target is set already or the queue was shut down; a null
    // target sets nothing and gives 0.
    HRESULT SetTarget(const ConstRCPtr<LNotificationDistributor>& target);
    // E_INVALIDARG for a null or already queued notification, E_FAIL without
    // a target, 0 when queued. Any thread.
    HRESULT Post(const RCPtr<LNotification>& notification);
    // Creates the notification and posts it; E_INVALIDARG when the name gives
    // none. Any thread.
    HRESULT PostNotification(const char16_t* name, const ConstRCPtr<LRefCountedObject>& payload);
    // Delivers what was queued at entry (unless a delivery is already
    // running on this queue), then "NID_IDLE" when `idle`. true when the ring
    // holds notifications afterwards.
    bool Process(bool idle);
    // Drops what was queued at entry, unseen. true when the ring is not empty.
    bool DiscardAll();
    // The receiver to register elsewhere so that what arrives there is
    // queued here; null after shutdown.
    ConstRCPtr<LNotificationReceiver> GetPostingReceiver() const;
    // Shuts the queue down: the queue's part of ReleaseInternalReferences
    // in every class that has a queue.
    void ReleaseQueueReferences();

private:
    bool RingIsEmpty() const;

    // Set while Process delivers, so that a nested call skips delivery.
    // User-interface thread only.
    bool m_processing = false;
    RCPtrQueue<LNotification, 256> m_ring;
    // Set once before anything is posted; cleared at shutdown. Read by
    // posting threads under the notification-queue lock.
    ConstRCPtr<LNotificationDistributor> m_target;
    RCPtr<LPostingReceiver> m_postingReceiver;
    RCPtr<LNotification> m_idleNotification;
};

HV_TYPE_NAME("class HV::LNotificationQueue", LNotificationQueue);
HV_TYPE_NAME("class HV::LNotificationQueue::LPostingReceiver", LNotificationQueue::LPostingReceiver);

} // namespace HV
