/*
 * Keeps a process-wide manager of named notification centers, each created on first lookup by name
 * and processed together from the idle loop. GetInstance builds the manager lazily under the
 * notification lock, and ReleaseInstance takes it out under that lock. A new center becomes its
 * own posting target, and that reference is counted as internal, which ReleaseInternalReferences
 * takes back after unregistering clients and dropping queue references.
 */
#include "Notification/NotificationCenter.h"

#include "Notification/NotificationGlobals.h"

#include <utility>

namespace HV {

HRESULT LNotificationCenter::ReleaseInternalReferences()
{
    UnregisterAllClients();
    ReleaseQueueReferences();
    // The queue's target, this center itself, was dropped just now.
    AddInternalReferences(-1);
    return LRefCountedObject::ReleaseInternalReferences();
}

RCPtr<LNotificationCenterManager> LNotificationCenterManager::GetInstance()
{
    NotificationGlobals& globals = GetNotificationGlobals();
    MutexLock lock(globals.notificationLock);
    if (!globals.manager)
        globals.manager = new LNotificationCenterManager;
    return globals.manager;
}

void LNotificationCenterManager::ReleaseInstance()
{
    NotificationGlobals& globals = GetNotificationGlobals();
    RCPtr<LNotificationCenterManager> manager;
    {
        MutexLock lock(globals.notificationLock);
        // The globals lose the manager while locked, so a later GetInstance builds a new one.
        manager = std::move(globals.manager);
    }
    // Released outside the lock: the centers unregister their clients and
    // shut their queues down, which takes the notification-queue lock.
}

RCPtr<LNotificationCenter> LNotificationCenterManager::CreateNotificationCenter(const StringT<char16_t, char>& name)
{
    RCPtr<LNotificationCenter> center(new LNotificationCenter(name));
    // The self-reference is counted only when a posting receiver exists and SetTarget answers 0.
    if (center->GetPostingReceiver() && center->SetTarget(ConstRCPtr<LNotificationDistributor>(center.Get())) == 0)
        center->AddInternalReferences(1);
    return center;
}

RCPtr<LNotificationCenter> LNotificationCenterManager::GetNotificationCenter(const StringT<char16_t, char>& name)
{
    if (name.IsEmpty())
        return nullptr;
    RCPtr<LNotificationCenter> center = FindNotificationCenter(name);
    if (center)
        return center;
    center = CreateNotificationCenter(name);
    // Only centers added here are listed, so ProcessAll never reaches one made by
    // CreateNotificationCenter alone.
    m_centers.Append(center);
    return center;
}

RCPtr<LNotificationCenter> LNotificationCenterManager::FindNotificationCenter(
    const StringT<char16_t, char>& name) const
{
    for (std::uint32_t i = 0; i < m_centers.GetCount(); ++i) {
        const RCPtr<LNotificationCenter>& center = *m_centers.GetAt(i);
        // The address test spares a text comparison when the caller passes a center's own name.
        if (&center->GetName() == &name || center->GetName() == name)
            return center;
    }
    return nullptr;
}

bool LNotificationCenterManager::ProcessAll(bool idle)
{
    bool pending = false;
    for (std::int32_t i = static_cast<std::int32_t>(m_centers.GetCount()) - 1; i >= 0; --i) {
        // A handler may create a center meanwhile; the walk goes on from
        // where it was.
        if (i >= static_cast<std::int32_t>(m_centers.GetCount()))
            continue;
        // The local reference keeps the center alive while it processes, even if the array
        // changes.
        const RCPtr<LNotificationCenter> center = *m_centers.GetAt(static_cast<std::uint32_t>(i));
        // Process runs before the `||`, so every center is processed even after one reports
        // pending work.
        pending = center->Process(idle) || pending;
    }
    return pending;
}

RCPtr<LNotificationCenter> GetApplicationNotificationCenter()
{
    return LNotificationCenterManager::GetInstance()->GetNotificationCenter(
        GetNotificationGlobals().applicationCenterName);
}

} // namespace HV
