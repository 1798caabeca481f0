#pragma once

#include "Notification/Notification.h"
#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <cstdint>

namespace HV {

class LNotificationDistributor;

// Anything a distributor can hand notifications to.
class LNotificationReceiver : public virtual LRefCountedObject
{
public:
    // Receives `notification` from `source`. The result is not used.
    virtual HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                   const RCPtr<LNotification>& notification) = 0;
    // A distributor asks the receiver to take back its registration for the
    // ID (a name is accepted too).
    virtual HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) = 0;
};

// The receiving side: remembers the distributors it registered with, so it
// can take every registration back when it goes. Registrations are internal
// references of the client.
class LNotificationClient : public LNotificationReceiver
{
public:
    LNotificationClient() = default;
    ~LNotificationClient() override;

    // Registers for `name` at `distributor` (again: only the flags change).
    // Returns the ID, or the null ID, registering nothing, for a null
    // distributor or a null or empty name.
    NotificationID Register(const ConstRCPtr<LNotificationDistributor>& distributor, const char16_t* name,
                            std::uint32_t flags);
    // 1 when the client holds no registration at all; E_INVALIDARG for a null
    // distributor or ID; otherwise the distributor's result.
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& distributor, const char16_t* name) override;
    // Takes back every registration; returns how many were removed.
    std::int32_t UnregisterAll();

    // Ignores the notification; the classes that handle notifications
    // replace it.
    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT ReleaseInternalReferences() override;

    std::int32_t GetRegistrationCount() const { return m_registrationCount; }

private:
    std::int32_t m_registrationCount = 0;
    // Each distributor once, in the order of the first registration with it.
    // The references that keep them alive belong to the registrations.
    Array<LNotificationDistributor*> m_distributors;
};

// The sending side: per ID, the receivers registered for it, notified at
// once on the caller's (the user-interface) thread, the last registered
// first. Registrations hold a counted reference to the distributor, marked
// internal; while it has any, the process-wide registry holds one more.
class LNotificationDistributor : public virtual LRefCountedObject
{
public:
    // One registration in a pool.
    class LNotificationRegisteredClientInfo : public LRefCountedObject
    {
    public:
        LNotificationRegisteredClientInfo(const ConstRCPtr<LNotificationReceiver>& client, std::uint32_t flags)
            : m_client(client), m_flags(flags)
        {
        }

        const ConstRCPtr<LNotificationReceiver>& GetClient() const { return m_client; }
        std::uint32_t GetFlags() const { return m_flags; }

    private:
        friend class LNotificationDistributor;
        friend class LNotificationQueue;

        ConstRCPtr<LNotificationReceiver> m_client;
        // With the latest-only flag: the notification this client is to
        // receive next. Read and changed under the notification-queue lock.
        ConstRCPtr<LNotification> m_boundNotification;
        std::uint32_t m_flags;
    };

    // The registrations for one ID.
    class LNotificationClientPool : public LRefCountedObject
    {
    public:
        using ClientArray = RCPtrArray<LNotificationRegisteredClientInfo, 1, 0>;

        explicit LNotificationClientPool(NotificationID id) : m_id(id) {}

        // Adds the client or replaces its flags. E_INVALIDARG for a null
        // client, else 0.
        HRESULT SetClientFlags(const ConstRCPtr<LNotificationReceiver>& client, std::uint32_t flags);
        // 0 removed, 1 absent.
        HRESULT UnregisterClient(const ConstRCPtr<LNotificationReceiver>& client);
        // The client's index, -1 when absent.
        std::int32_t FindClient(const ConstRCPtr<LNotificationReceiver>& client) const;
        // Notifies the clients, the last registered first. 1 when there are
        // none, else 0.
        HRESULT Dispatch(const ConstRCPtr<LNotificationDistributor>& source, const RCPtr<LNotification>& notification);
        // Delivers to the client at `index` alone; returns the dispatch
        // cursor after the call, or `index` when the client was skipped.
        std::int32_t NotifyClient(std::int32_t index, const ConstRCPtr<LNotificationDistributor>& source,
                                  const RCPtr<LNotification>& notification);

        NotificationID GetID() const { return m_id; }
        std::uint32_t GetFlags() const { return m_flags; }
        const ClientArray& GetClients() const { return m_clients; }

    private:
        friend class LNotificationQueue;

        // Delivers to the client at `index` unless the latest-only rule
        // skips it; true when it was called.
        bool Deliver(std::int32_t index, const ConstRCPtr<LNotificationDistributor>& source,
                     const RCPtr<LNotification>& notification);

        std::uint32_t m_flags = 0;
        NotificationID m_id;
        ClientArray m_clients;
        std::int32_t m_dispatchCursor = 0;
    };

    LNotificationDistributor() = default;
    ~LNotificationDistributor() override;

    // E_INVALIDARG for a null client; 1 for a null or empty name or when the
    // client was registered already (its flags are replaced); 0 when new.
    HRESULT RegisterClient(const ConstRCPtr<LNotificationReceiver>& client, const char16_t* name,
                           std::uint32_t flags);
    // E_INVALIDARG for a null client or ID; 1 when not registered; 0 removed.
    HRESULT UnregisterClient(const ConstRCPtr<LNotificationReceiver>& client, const char16_t* name);
    // E_INVALIDARG for a null client, else the number removed.
    std::int32_t UnregisterClientFromAll(const ConstRCPtr<LNotificationReceiver>& client);
    // Asks every registered client to unregister itself. Returns 0.
    HRESULT UnregisterAllClients();
    // E_INVALIDARG for a null notification; 1 when nobody is registered for
    // its ID; 0 after the clients were notified.
    HRESULT Distribute(const RCPtr<LNotification>& notification);

    RCPtr<LNotificationClientPool> FindClientPool(NotificationID id) const;
    // False when no client can be registered for `name` (an ID, or a name
    // compared by its text): a sender may then skip building a notification
    // that nobody would receive. Takes no lock, interns nothing.
    bool MayHaveClients(const char16_t* name) const;
    // 0 with the flags, E_FAIL when there is no such registration.
    HRESULT GetClientFlags(const ConstRCPtr<LNotificationReceiver>& client, const char16_t* name,
                           std::uint32_t& flags) const;
    // true when the client is registered here for any ID.
    bool IsClientRegistered(const ConstRCPtr<LNotificationReceiver>& client) const;

    std::int32_t GetRegistrationCount() const { return m_registrationCount; }

private:
    // The pool for the ID, or null; not held.
    LNotificationClientPool* FindPool(NotificationID id) const;
    // Removes one registration of `client` from `pool` with the counts and
    // references it holds; false when the client was not in it.
    bool RemoveRegistration(LNotificationClientPool& pool, const ConstRCPtr<LNotificationReceiver>& client);

    RCPtrArray<LNotificationClientPool, 1, 0> m_pools;
    std::int32_t m_registrationCount = 0;
};

HV_TYPE_NAME("class HV::LNotificationReceiver", LNotificationReceiver);
HV_TYPE_NAME("class HV::LNotificationClient", LNotificationClient);
HV_TYPE_NAME("class HV::LNotificationDistributor", LNotificationDistributor);
HV_TYPE_NAME("class HV::LNotificationDistributor::LNotificationRegisteredClientInfo",
             LNotificationDistributor::LNotificationRegisteredClientInfo);
HV_TYPE_NAME("class HV::LNotificationDistributor::LNotificationClientPool",
             LNotificationDistributor::LNotificationClientPool);

} // namespace HV
