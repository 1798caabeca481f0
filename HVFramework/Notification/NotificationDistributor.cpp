/*
 * Implements both sides of a registration. Clients record the distributors they joined, and
 * distributors keep one pool of registered receivers per ID and notify them last-registered-first.
 * Each new registration adds a counted reference to the distributor and an internal reference to
 * the client, both marked internal, and removing the registration takes both back. A distributor's
 * first registration puts it in the process-wide registry and its last takes it out. Changes to
 * pools, flags, bindings and the registry are made under the notification-queue lock, and objects
 * whose final release could run more code are dropped only after the lock is left.
 */
#include "Notification/NotificationDistributor.h"

#include "Notification/NotificationGlobals.h"

#include <string_view>
#include <utility>

namespace HV {
namespace {

// The position of `distributor` in the process-wide registry, or -1.
std::int32_t FindInRegistry(const LNotificationDistributor* distributor)
{
    // Scanned from the end; its only caller holds the queue lock, which guards the registry.
    const auto& registry = GetNotificationGlobals().distributorRegistry;
    for (std::int32_t i = static_cast<std::int32_t>(registry.GetCount()) - 1; i >= 0; --i) {
        if (registry.GetAt(static_cast<std::uint32_t>(i))->Get() == distributor)
            return i;
    }
    return -1;
}

// Compares addresses only; -1 when absent.
std::int32_t FindDistributor(const Array<LNotificationDistributor*>& list, const LNotificationDistributor* distributor)
{
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        if (*list.GetAt(i) == distributor)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

} // namespace

// --- LNotificationClient ----------------------------------------------------

LNotificationClient::~LNotificationClient() = default;

NotificationID LNotificationClient::Register(const ConstRCPtr<LNotificationDistributor>& distributor,
                                             const char16_t* name, std::uint32_t flags)
{
    // A null distributor or a name with no ID registers nothing and returns the null ID.
    if (!distributor)
        return nullptr;
    const NotificationID id = LNotification::GetNotificationID(name);
    if (id == nullptr)
        return nullptr;
    // 0 means a new registration and 1 means the client was already there and only its flags
    // changed; only a new one adds an internal reference and a count.
    const HRESULT result = Writable(distributor)->RegisterClient(ConstRCPtr<LNotificationReceiver>(this), id, flags);
    if (result == 0) {
        AddInternalReferences(1);
        ++m_registrationCount;
    }
    // Checked for any non-negative result, not just 0, so the distributor is listed even when it
    // already held this client's registration.
    if (result >= 0 && FindDistributor(m_distributors, distributor.Get()) < 0)
        m_distributors.Append(Writable(distributor));
    return id;
}

HRESULT LNotificationClient::Unregister(const ConstRCPtr<LNotificationDistributor>& distributor, const char16_t* name)
{
    // With no registrations there is nothing to undo, so 1 is returned before the name is even
    // resolved.
    if (m_registrationCount == 0)
        return 1;
    const NotificationID id = LNotification::GetNotificationID(name);
    if (!distributor || id == nullptr)
        return E_INVALIDARG;
    // Held across the call: the distributor releases its reference to this
    // client before the internal count below is lowered, and that release
    // must not look like the last outside one.
    const ConstRCPtr<LNotificationReceiver> self(this);
    LNotificationDistributor* const source = Writable(distributor);
    const HRESULT result = source->UnregisterClient(self, id);
    // Only a real removal (0) lowers the counts. The distributor leaves the list only when this
    // client has no registration there for any other ID: registered for A and B, unregistering A
    // keeps it listed.
    if (result == 0) {
        AddInternalReferences(-1);
        --m_registrationCount;
        if (!source->IsClientRegistered(self)) {
            const std::int32_t index = FindDistributor(m_distributors, source);
            if (index >= 0)
                m_distributors.RemoveRange(static_cast<std::uint32_t>(index), 1);
        }
    }
    return result;
}

std::int32_t LNotificationClient::UnregisterAll()
{
    if (m_registrationCount < 1)
        return 0;
    // All internal references the registrations held are dropped at once, before the walk, while
    // self keeps this object alive as the distributors release theirs.
    AddInternalReferences(-m_registrationCount);
    const ConstRCPtr<LNotificationReceiver> self(this);
    std::int32_t removed = 0;
    // Pops from the end, removing each distributor from the list before asking it to drop all of
    // this client's registrations, so every pass shortens the list by one.
    while (m_distributors.GetCount() != 0) {
        const std::uint32_t last = m_distributors.GetCount() - 1;
        LNotificationDistributor* const distributor = *m_distributors.GetAt(last);
        m_distributors.RemoveRange(last, 1);
        removed += distributor->UnregisterClientFromAll(self);
    }
    // Zeroed outright; the per-distributor removals are only summed for the result.
    m_registrationCount = 0;
    return removed;
}

HRESULT LNotificationClient::OnNotification(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    return 0;
}

// Every registration is taken back before the receiver's own release runs.
HRESULT LNotificationClient::ReleaseInternalReferences()
{
    UnregisterAll();
    return LNotificationReceiver::ReleaseInternalReferences();
}

// --- LNotificationClientPool ------------------------------------------------

HRESULT LNotificationDistributor::LNotificationClientPool::SetClientFlags(
    const ConstRCPtr<LNotificationReceiver>& client, std::uint32_t flags)
{
    if (!client)
        return E_INVALIDARG;
    // Posting threads read the registrations and the flags.
    MutexLock lock(GetNotificationQueueLock());
    // For an existing client only the flags change. The pool's m_flags is the OR of every client's
    // flags, so it is recomputed: with A=0x1 and B=0x3 the pool holds 0x3, and lowering B to 0x1
    // must give 0x1, which OR-ing alone cannot.
    const std::int32_t index = FindClient(client);
    if (index >= 0) {
        LNotificationRegisteredClientInfo& info = **m_clients.GetAt(static_cast<std::uint32_t>(index));
        if (info.m_flags != flags) {
            info.m_flags = flags;
            std::uint32_t all = 0;
            for (std::uint32_t i = 0; i < m_clients.GetCount(); ++i)
                all |= (*m_clients.GetAt(i))->m_flags;
            m_flags = all;
        }
        return 0;
    }
    // A new client is appended, so the array is in registration order and Dispatch, walking from
    // the end, reaches it first; for an addition OR-ing is enough.
    m_clients.Append(RCPtr<LNotificationRegisteredClientInfo>(new LNotificationRegisteredClientInfo(client, flags)));
    m_flags |= flags;
    return 0;
}

HRESULT LNotificationDistributor::LNotificationClientPool::UnregisterClient(
    const ConstRCPtr<LNotificationReceiver>& client)
{
    // The entry leaves the array under the lock; the client and a bound
    // notification it holds are released after it, outside.
    RCPtr<LNotificationRegisteredClientInfo> removed;
    {
        MutexLock lock(GetNotificationQueueLock());
        const std::int32_t index = FindClient(client);
        // Absent: 1, nothing changed.
        if (index < 0)
            return 1;
        m_clients.RemoveItem(static_cast<std::uint32_t>(index), removed);
        // Entries below the dispatch cursor shift down one place, and the cursor moves with them.
        // Example: cursor 2 in [A,B,C] and A removed gives cursor 1, still on C, so the next
        // client tried is B at 0.
        if (index < m_dispatchCursor)
            --m_dispatchCursor;
    }
    return 0;
}

std::int32_t LNotificationDistributor::LNotificationClientPool::FindClient(
    const ConstRCPtr<LNotificationReceiver>& client) const
{
    // SetClientFlags never adds a client twice, so the first match is the only one.
    for (std::int32_t i = static_cast<std::int32_t>(m_clients.GetCount()) - 1; i >= 0; --i) {
        if ((*m_clients.GetAt(static_cast<std::uint32_t>(i)))->m_client == client)
            return i;
    }
    return -1;
}

bool LNotificationDistributor::LNotificationClientPool::Deliver(std::int32_t index,
                                                                const ConstRCPtr<LNotificationDistributor>& source,
                                                                const RCPtr<LNotification>& notification)
{
    // The client is copied out because the handler may unregister itself and free the entry that
    // info refers to; the copy keeps the receiver alive through the call.
    LNotificationRegisteredClientInfo& info = **m_clients.GetAt(static_cast<std::uint32_t>(index));
    ConstRCPtr<LNotificationReceiver> client = info.m_client;
    // A latest-only client receives a notification only while it is the one bound to it, and a
    // stale one is skipped. Clearing the binding on delivery means the same notification is not
    // delivered twice, and later ones are skipped until a binding is set again.
    if ((info.m_flags & kNotifyLatestOnly) != 0) {
        ConstRCPtr<LNotification> binding;
        MutexLock lock(GetNotificationQueueLock());
        if (info.m_boundNotification != notification)
            return false;
        // Moved out, so that it is released after the lock (the caller
        // holds the notification anyway).
        binding = std::move(info.m_boundNotification);
    }
    // Set before the call, so UnregisterClient can move it when the handler removes earlier
    // entries.
    m_dispatchCursor = index;
    Writable(client)->OnNotification(source, notification);
    return true;
}

HRESULT LNotificationDistributor::LNotificationClientPool::Dispatch(const ConstRCPtr<LNotificationDistributor>& source,
                                                                    const RCPtr<LNotification>& notification)
{
    // No clients: 1.
    if (m_clients.GetCount() == 0)
        return 1;
    // The cursor follows removals made by handlers, so the walk continues
    // at the right entry whatever they unregister.
    std::int32_t i = static_cast<std::int32_t>(m_clients.GetCount()) - 1;
    while (i >= 0) {
        // When handlers have left fewer entries than i, the walk clamps to the last one.
        if (i >= static_cast<std::int32_t>(m_clients.GetCount())) {
            i = static_cast<std::int32_t>(m_clients.GetCount()) - 1;
            continue;
        }
        // After a delivery the walk resumes just below the cursor, which reflects any removals
        // made by the handler; after a skip it goes to the next lower index.
        if (Deliver(i, source, notification))
            i = m_dispatchCursor - 1;
        else
            --i;
    }
    return 0;
}

std::int32_t LNotificationDistributor::LNotificationClientPool::NotifyClient(
    std::int32_t index, const ConstRCPtr<LNotificationDistributor>& source, const RCPtr<LNotification>& notification)
{
    // Out of range: the index comes back unchanged and nothing is delivered.
    if (index < 0 || index >= static_cast<std::int32_t>(m_clients.GetCount()))
        return index;
    return Deliver(index, source, notification) ? m_dispatchCursor : index;
}

// --- LNotificationDistributor -----------------------------------------------

LNotificationDistributor::~LNotificationDistributor() = default;

HRESULT LNotificationDistributor::RegisterClient(const ConstRCPtr<LNotificationReceiver>& client,
                                                 const char16_t* name, std::uint32_t flags)
{
    if (!client)
        return E_INVALIDARG;
    const NotificationID id = LNotification::GetNotificationID(name);
    // A null or empty name: 1, nothing registered.
    if (id == nullptr)
        return 1;
    RCPtr<LNotificationClientPool> pool = FindClientPool(id);
    const bool existed = pool && pool->FindClient(client) >= 0;
    if (!existed) {
        // The registration's reference to this distributor.
        AddRef();
        // Marks the AddRef above as internal; RemoveRegistration undoes both.
        AddInternalReferences(1);
        // The first registration puts the distributor in the registry, whose reference is also
        // marked internal until the count drops back to 0.
        if (++m_registrationCount == 1) {
            MutexLock lock(GetNotificationQueueLock());
            GetNotificationGlobals().distributorRegistry.Append(RCPtr<LNotificationDistributor>(this));
            AddInternalReferences(1);
        }
        // The pool is built outside the lock and only appended under it, like every other change
        // to what is registered.
        if (!pool) {
            pool = new LNotificationClientPool(id);
            MutexLock lock(GetNotificationQueueLock());
            m_pools.Append(pool);
        }
    }
    // Runs for an existing registration too, replacing its flags.
    pool->SetClientFlags(client, flags);
    return existed ? 1 : 0;
}

bool LNotificationDistributor::RemoveRegistration(LNotificationClientPool& pool,
                                                  const ConstRCPtr<LNotificationReceiver>& client)
{
    // Not in the pool: no count or reference is touched.
    if (pool.UnregisterClient(client) != 0)
        return false;
    // On the last registration, the registry's reference is moved into registryReference and
    // dropped when this block ends, so a final release never happens under the lock.
    if (--m_registrationCount == 0) {
        RCPtr<LNotificationDistributor> registryReference;
        {
            MutexLock lock(GetNotificationQueueLock());
            const std::int32_t index = FindInRegistry(this);
            if (index >= 0) {
                AddInternalReferences(-1);
                GetNotificationGlobals().distributorRegistry.RemoveItem(static_cast<std::uint32_t>(index),
                                                                        registryReference);
            }
        }
    }
    // Undoes the internal mark and the AddRef of RegisterClient; this may free the distributor, so
    // nothing of it is used afterwards.
    AddInternalReferences(-1);
    Release();
    return true;
}

HRESULT LNotificationDistributor::UnregisterClient(const ConstRCPtr<LNotificationReceiver>& client,
                                                   const char16_t* name)
{
    if (!client)
        return E_INVALIDARG;
    const NotificationID id = LNotification::GetNotificationID(name);
    if (id == nullptr)
        return E_INVALIDARG;
    const RCPtr<LNotificationClientPool> pool = FindClientPool(id);
    // No pool for the ID: 1.
    if (!pool)
        return 1;
    return RemoveRegistration(*pool, client) ? 0 : 1;
}

std::int32_t LNotificationDistributor::UnregisterClientFromAll(const ConstRCPtr<LNotificationReceiver>& client)
{
    if (!client)
        return E_INVALIDARG;
    // Every removal releases this distributor once; a distributor held only
    // by registrations would otherwise be freed halfway through the walk.
    const ConstRCPtr<LNotificationDistributor> self(this);
    std::int32_t removed = 0;
    // A client has at most one entry per pool, so each pool yields at most one removal.
    for (std::int32_t i = static_cast<std::int32_t>(m_pools.GetCount()) - 1; i >= 0; --i) {
        const RCPtr<LNotificationClientPool> pool = *m_pools.GetAt(static_cast<std::uint32_t>(i));
        if (RemoveRegistration(*pool, client))
            ++removed;
    }
    return removed;
}

HRESULT LNotificationDistributor::UnregisterAllClients()
{
    // Keeps the distributor alive while the clients' Unregister calls release their registrations'
    // references.
    const ConstRCPtr<LNotificationDistributor> self(this);
    for (std::int32_t p = static_cast<std::int32_t>(m_pools.GetCount()) - 1; p >= 0; --p) {
        const RCPtr<LNotificationClientPool> pool = *m_pools.GetAt(static_cast<std::uint32_t>(p));
        const LNotificationClientPool::ClientArray& clients = pool->GetClients();
        std::int32_t c = static_cast<std::int32_t>(clients.GetCount()) - 1;
        while (c >= 0) {
            // A client's Unregister may take other registrations with it.
            if (c >= static_cast<std::int32_t>(clients.GetCount())) {
                c = static_cast<std::int32_t>(clients.GetCount()) - 1;
                continue;
            }
            const ConstRCPtr<LNotificationReceiver> client = (*clients.GetAt(static_cast<std::uint32_t>(c)))->GetClient();
            // Goes through the client, so its own bookkeeping is updated, and passes the ID as the
            // name. The clients reference stays valid because pool is held.
            Writable(client)->Unregister(self, pool->GetID());
            --c;
        }
    }
    return 0;
}

HRESULT LNotificationDistributor::Distribute(const RCPtr<LNotification>& notification)
{
    if (!notification)
        return E_INVALIDARG;
    // A pool lives as long as its distributor, which the source below holds
    // through the whole dispatch.
    LNotificationClientPool* const pool = FindPool(notification->GetID());
    if (pool == nullptr)
        return 1;
    return pool->Dispatch(ConstRCPtr<LNotificationDistributor>(this), notification);
}

LNotificationDistributor::LNotificationClientPool* LNotificationDistributor::FindPool(NotificationID id) const
{
    // Searches from the end and compares IDs by address.
    for (std::int32_t i = static_cast<std::int32_t>(m_pools.GetCount()) - 1; i >= 0; --i) {
        LNotificationClientPool* const pool = m_pools.GetAt(static_cast<std::uint32_t>(i))->Get();
        if (pool->GetID() == id)
            return pool;
    }
    return nullptr;
}

bool LNotificationDistributor::MayHaveClients(const char16_t* name) const
{
    // A null or empty name gives false without touching any pool.
    if (name == nullptr || name[0] == 0)
        return false;
    // A name's ID has the name's text, so a pool for it carries that text.
    const std::u16string_view text(name);
    for (std::uint32_t i = 0; i < m_pools.GetCount(); ++i) {
        const NotificationID id = (*m_pools.GetAt(i))->GetID();
        // Matches by address when name is itself an ID and by text otherwise, so a name with a
        // pool ID's text matches even at another address.
        if (id == name || text == id)
            return true;
    }
    return false;
}

RCPtr<LNotificationDistributor::LNotificationClientPool> LNotificationDistributor::FindClientPool(
    NotificationID id) const
{
    // Wraps the raw pool in a counted reference that the caller then holds.
    return RCPtr<LNotificationClientPool>(FindPool(id));
}

HRESULT LNotificationDistributor::GetClientFlags(const ConstRCPtr<LNotificationReceiver>& client,
                                                 const char16_t* name, std::uint32_t& flags) const
{
    const NotificationID id = LNotification::GetNotificationID(name);
    // E_FAIL covers a bad name, a missing pool and an unregistered client alike.
    if (id == nullptr)
        return E_FAIL;
    const RCPtr<LNotificationClientPool> pool = FindClientPool(id);
    if (!pool)
        return E_FAIL;
    const std::int32_t index = pool->FindClient(client);
    if (index < 0)
        return E_FAIL;
    flags = (*pool->GetClients().GetAt(static_cast<std::uint32_t>(index)))->GetFlags();
    return 0;
}

bool LNotificationDistributor::IsClientRegistered(const ConstRCPtr<LNotificationReceiver>& client) const
{
    // Scans every pool; Unregister uses it to decide whether the client still needs this
    // distributor in its list.
    for (std::int32_t i = static_cast<std::int32_t>(m_pools.GetCount()) - 1; i >= 0; --i) {
        if ((*m_pools.GetAt(static_cast<std::uint32_t>(i)))->FindClient(client) >= 0)
            return true;
    }
    return false;
}

} // namespace HV
