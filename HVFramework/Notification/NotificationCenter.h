#pragma once

#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationQueue.h"
#include "Utilities/Storage/StringT.h"

namespace HV {

// A named distributor with its own queue, whose target is the center
// itself: what is posted to it from any thread is distributed to its clients
// on the user-interface thread.
class LNotificationCenter : public LNotificationDistributor, public LNotificationQueue
{
public:
    explicit LNotificationCenter(const StringT<char16_t, char>& name) : m_name(name) {}

    const StringT<char16_t, char>& GetName() const { return m_name; }

    // Unregisters the clients, shuts the queue down and drops the center's
    // reference to itself.
    HRESULT ReleaseInternalReferences() override;

private:
    StringT<char16_t, char> m_name;
};

// Keeps every center of the process, in creation order, and drains them at
// idle time.
class LNotificationCenterManager : public virtual LRefCountedObject
{
public:
    // The process-wide manager, created on the first call.
    static RCPtr<LNotificationCenterManager> GetInstance();
    // Drops the process-wide pointer (the application object does, when it
    // goes); nothing happens when it is null already.
    static void ReleaseInstance();

    // The center of that name, created when there is none yet; null for an
    // empty name. Returned by value: the manager's array moves its elements
    // whenever it grows.
    RCPtr<LNotificationCenter> GetNotificationCenter(const StringT<char16_t, char>& name);
    // The existing center, or null.
    RCPtr<LNotificationCenter> FindNotificationCenter(const StringT<char16_t, char>& name) const;
    // Processes every center, the last created first; true when any still
    // has queued notifications.
    bool ProcessAll(bool idle);

private:
    static RCPtr<LNotificationCenter> CreateNotificationCenter(const StringT<char16_t, char>& name);

    RCPtrArray<LNotificationCenter, 1, 0> m_centers;
};

// The "application" center.
RCPtr<LNotificationCenter> GetApplicationNotificationCenter();

HV_TYPE_NAME("class HV::LNotificationCenter", LNotificationCenter);
HV_TYPE_NAME("class HV::LNotificationCenterManager", LNotificationCenterManager);

} // namespace HV
