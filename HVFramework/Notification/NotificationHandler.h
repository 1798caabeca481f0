#pragma once

#include "Notification/NotificationDistributor.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Storage/StringT.h"

#include <windows.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

namespace HV {

// The key of a handler table: the sending distributor (null for a handler
// reached only by notifications handed straight to the owner) and the ID.
// Ordered by source address, then by ID address.
class Receivable
{
public:
    Receivable(const LNotificationDistributor* source, NotificationID id) : m_source(source), m_id(id) {}
    virtual ~Receivable();

    bool operator<(const Receivable& other) const
    {
        const auto source = reinterpret_cast<std::uintptr_t>(m_source);
        const auto otherSource = reinterpret_cast<std::uintptr_t>(other.m_source);
        if (source != otherSource)
            return source < otherSource;
        return reinterpret_cast<std::uintptr_t>(m_id) < reinterpret_cast<std::uintptr_t>(other.m_id);
    }

    const LNotificationDistributor* GetSource() const { return m_source; }
    NotificationID GetID() const { return m_id; }

private:
    const LNotificationDistributor* m_source;
    NotificationID m_id;
};

// A class's table from (source, ID) to one of its member functions. T is a
// notification client; its OnNotification passes each notification to the
// table's Dispatch.
template <class T>
class LNotificationHandler : public virtual LRefCountedObject
{
public:
    // A registered member function, of T or of any class T derives from
    // (virtual bases included, which a member pointer of T cannot express:
    // the entry calls it through the base instead).
    using HandlerEntry = std::function<HRESULT(T& owner, const ConstRCPtr<LNotificationDistributor>& source,
                                               const RCPtr<LNotification>& notification)>;

    template <class C>
    using MemberFunction = HRESULT (C::*)(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&);

    // The owner holds the table; the table does not count the owner.
    explicit LNotificationHandler(T* owner) : m_owner(owner) {}

    template <class C>
        requires std::is_base_of_v<C, T>
    static HandlerEntry MakeEntry(MemberFunction<C> function)
    {
        return [function](T& owner, const ConstRCPtr<LNotificationDistributor>& source,
                          const RCPtr<LNotification>& notification) {
            return (static_cast<C&>(owner).*function)(source, notification);
        };
    }

    // Registers the owner with `source` for `name` and `function` for the
    // pair. E_INVALIDARG for a null source, E_FAIL for a null or empty name,
    // else 0. An entry already there for the pair stays as it is.
    template <class C>
        requires std::is_base_of_v<C, T>
    HRESULT Register(MemberFunction<C> function, const ConstRCPtr<LNotificationDistributor>& source,
                     const char16_t* name, std::uint32_t flags)
    {
        return Register(MakeEntry(function), source, name, flags);
    }

    HRESULT Register(const HandlerEntry& entry, const ConstRCPtr<LNotificationDistributor>& source,
                     const char16_t* name, std::uint32_t flags)
    {
        if (!source)
            return E_INVALIDARG;
        const NotificationID id = Client().Register(source, name, flags);
        if (id == nullptr)
            return E_FAIL;
        m_table.emplace(Receivable(source.Get(), id), entry);
        return 0;
    }

    // A handler for notifications handed to the owner with a null source.
    // E_FAIL for a null or empty name, else 0.
    template <class C>
        requires std::is_base_of_v<C, T>
    HRESULT RegisterDirect(MemberFunction<C> function, const char16_t* name)
    {
        const NotificationID id = LNotification::GetNotificationID(name);
        if (id == nullptr)
            return E_FAIL;
        m_table.emplace(Receivable(nullptr, id), MakeEntry(function));
        return 0;
    }

    // Calls the member function registered for (source, the notification's
    // ID); 0 when there is none, else its result. The entry is copied before
    // the call, so the function may change the table.
    HRESULT Dispatch(const ConstRCPtr<LNotificationDistributor>& source, const RCPtr<LNotification>& notification)
    {
        if (!notification)
            return 0;
        const auto found = m_table.find(Receivable(source.Get(), notification->GetID()));
        if (found == m_table.end())
            return 0;
        const HandlerEntry entry = found->second;
        return entry(*m_owner, source, notification);
    }

    // Copies out the entry for (source, name) and the registration's flags:
    // E_FAIL when there is no entry, else the source's GetClientFlags result.
    HRESULT FindHandler(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name, HandlerEntry& entry,
                        std::uint32_t& flags) const
    {
        const NotificationID id = LNotification::GetNotificationID(name);
        const auto found = m_table.find(Receivable(source.Get(), id));
        if (found == m_table.end())
            return E_FAIL;
        entry = found->second;
        if (!source)
            return E_FAIL;
        return source->GetClientFlags(ConstRCPtr<LNotificationReceiver>(&Client()), id, flags);
    }

    // Erases the entry; true when there was one. The distributor is not
    // touched.
    bool RemoveHandler(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
    {
        const NotificationID id = LNotification::GetNotificationID(name);
        return m_table.erase(Receivable(source.Get(), id)) != 0;
    }

    T* GetOwner() const { return m_owner; }

private:
    LNotificationClient& Client() const { return *m_owner; }

    T* m_owner;
    std::map<Receivable, HandlerEntry> m_table;
};

namespace NotificationHandlerDetail {
// The end of a disabler's re-registration: nothing when `result` succeeded;
// otherwise a "Failed Result" error for `function`, thrown, or, when more
// exceptions are in flight than `uncaughtAtEntry` (the scope is being left
// by one), written to the debugger output, as a second exception would end
// the program.
void FinishReregistration(HRESULT result, int uncaughtAtEntry, const std::string& function);
} // namespace NotificationHandlerDetail

// Switches one handler of a table off for the life of the guard: the owner
// stops being a client of the source for the ID (other clients still hear
// it) and is registered again, with the same flags, when the guard goes.
template <class T>
class CAutoNotificationDisabler
{
public:
    CAutoNotificationDisabler(const ConstRCPtr<LNotificationHandler<T>>& handler,
                              const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
        : m_handler(handler), m_source(source), m_id(LNotification::GetNotificationID(name))
    {
        LNotificationHandler<T>& table = *Writable(m_handler);
        const HRESULT found = table.FindHandler(m_source, m_id, m_entry, m_flags);
        if (found < 0)
            HV_THROW_FAILED_RESULT(Function("CAutoNotificationDisabler"), found);
        LNotificationClient& client = *table.GetOwner();
        // The client part's own Unregister: an owner's override would erase
        // the entry itself, and the erase below would then find none.
        const HRESULT unregistered = client.LNotificationClient::Unregister(m_source, m_id);
        if (!table.RemoveHandler(m_source, m_id))
            HV_THROW_FAILED_RESULT(Function("CAutoNotificationDisabler"), E_FAIL);
        if (unregistered < 0)
            HV_THROW_FAILED_RESULT(Function("CAutoNotificationDisabler"), unregistered);
    }

    CAutoNotificationDisabler(const CAutoNotificationDisabler&) = delete;
    CAutoNotificationDisabler& operator=(const CAutoNotificationDisabler&) = delete;

    // Registers the handler again. Throws on failure, unless the scope is
    // being left by another exception: a second one would end the program,
    // so the failure goes to the debugger output instead.
    ~CAutoNotificationDisabler() noexcept(false)
    {
        const HRESULT result = Writable(m_handler)->Register(m_entry, m_source, m_id, m_flags);
        if (result < 0)
            NotificationHandlerDetail::FinishReregistration(result, m_uncaughtAtEntry,
                                                           Function("~CAutoNotificationDisabler"));
    }

private:
    static std::string Function(const char* operation)
    {
        return "HV::CAutoNotificationDisabler<" + TypeName<T>() + ">::" + operation;
    }

    ConstRCPtr<LNotificationHandler<T>> m_handler;
    ConstRCPtr<LNotificationDistributor> m_source;
    NotificationID m_id;
    std::uint32_t m_flags = 0;
    typename LNotificationHandler<T>::HandlerEntry m_entry;
    // Exceptions in flight when the guard was made; more at its end means
    // the scope is being unwound.
    const int m_uncaughtAtEntry = std::uncaught_exceptions();
};

} // namespace HV
