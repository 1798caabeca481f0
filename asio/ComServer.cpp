// The library's exports, its one class template and the class factory.
#include "ComServer.h"

#include "DriverInstance.h"

#include <new>

// Raised in every UnknownBase constructor and lowered in its destructor; DllCanUnloadNow reads it.
// Class factories are not counted.
std::atomic<LONG> ObjectCount{0};
// The net number of server locks: each LockServer(TRUE) adds one and each LockServer(FALSE) takes
// one away.
LONG LockCount = 0;

// An aggregated object sends its delegated calls to the outer object; a standalone one sends them
// to its own inner IUnknown.
UnknownBase::UnknownBase(const char*, IUnknown* outer) : m_outer(outer != nullptr ? outer : &m_inner)
{
    ObjectCount.fetch_add(1, std::memory_order_acq_rel);
}

UnknownBase::~UnknownBase()
{
    ObjectCount.fetch_sub(1, std::memory_order_acq_rel);
}

// The reference is added through the interface that is handed out, so whichever IUnknown it is
// receives the count.
HRESULT UnknownBase::GetInterface(IUnknown* iface, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = iface;
    iface->AddRef();
    return S_OK;
}

HRESULT UnknownBase::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    // The base answers only IUnknown, with its non-delegating side. Any other ID clears the out
    // pointer and returns E_NOINTERFACE.
    if (IsEqualIID(iid, IID_IUnknown))
        return GetInterface(&m_inner, object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG UnknownBase::NonDelegatingAddRef()
{
    const LONG count = m_references.fetch_add(1, std::memory_order_acq_rel) + 1;
    // The returned count is only informational and is reported as at least 1.
    return static_cast<ULONG>(count > 1 ? count : 1);
}

ULONG UnknownBase::NonDelegatingRelease()
{
    // Example: with one reference, Release brings the count to 0, the count is reset to 1, the
    // object is deleted and the caller gets 0.
    const LONG count = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        // References taken during destruction must not free the object twice.
        m_references.store(1, std::memory_order_relaxed);
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count > 1 ? count : 1);
}

namespace {

// One entry per served class. The creator returns the new object and reports its construction
// result through its second argument.
struct FactoryTemplate {
    const WCHAR* name;
    const CLSID* clsid;
    UnknownBase* (*create)(IUnknown* outer, HRESULT* result);
    void (*init)();
};

// DllGetClassObject searches this table by class ID; it holds one entry.
const FactoryTemplate g_templates[] = {
    {u"HalvardASIO", &CLSID_Wrenfield, &DriverInstance::CreateInstance, nullptr},
};

// Not counted among the live objects: a host that holds only a factory and
// no server lock lets the library go.
class DriverClassFactory final : public IClassFactory
{
public:
    // Keeps a reference to its entry in the static table, which outlives every factory.
    explicit DriverClassFactory(const FactoryTemplate& served) : m_template(served) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The count starts at 0; DllGetClassObject takes the first reference for the caller.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_references); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG count = --m_references;
        if (count == 0)
            delete this;
        return static_cast<ULONG>(count);
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        // Under aggregation the outer object may ask only for IUnknown.
        if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown))
            return E_NOINTERFACE;
        HRESULT result = S_OK;
        // A null result means allocation failed. A non-null object with a failed HRESULT is
        // deleted here, before its reference count has been touched.
        UnknownBase* created = m_template.create(outer, &result);
        if (created == nullptr)
            return E_OUTOFMEMORY;
        if (FAILED(result)) {
            delete created;
            return result;
        }
        // The temporary reference keeps the object alive through the query. If the query fails,
        // the release brings the count back to 0 and deletes the object; if it succeeds, only the
        // query's own reference remains.
        created->NonDelegatingAddRef();
        const HRESULT query = created->NonDelegatingQueryInterface(iid, object);
        created->NonDelegatingRelease();
        return query;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        // The count is not clamped: more unlocks than locks make it negative, which
        // DllCanUnloadNow treats like zero.
        LockCount += lock ? 1 : -1;
        return S_OK;
    }

private:
    LONG m_references = 0;
    const FactoryTemplate& m_template;
};

} // namespace

extern "C" {

VELMORA_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    // The interface ID is checked before the out pointer, so a wrong ID returns E_NOINTERFACE even
    // when the out pointer is null.
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory))
        return E_NOINTERFACE;
    if (object == nullptr)
        return E_POINTER;
    for (const FactoryTemplate& entry : g_templates) {
        if (!IsEqualCLSID(clsid, *entry.clsid))
            continue;
        // Each request gets a new factory, deleted at its last Release.
        auto* factory = new (std::nothrow) DriverClassFactory(entry);
        if (factory == nullptr) {
            if (object != nullptr)
                *object = nullptr;
            return E_OUTOFMEMORY;
        }
        *object = static_cast<IClassFactory*>(factory);
        factory->AddRef();
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

VELMORA_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow()
{
    // Unloading is allowed only while no server lock is held and no UnknownBase is alive.
    return LockCount <= 0 && ObjectCount.load(std::memory_order_acquire) == 0 ? S_OK : S_FALSE;
}

// The installer writes the registry entries; the library registers nothing.
static HRESULT STDMETHODCALLTYPE NothingToRegister()
{
    return S_OK;
}

// Both registration entries succeed without touching the registry.
VELMORA_EXPORT HRESULT STDMETHODCALLTYPE DllRegisterServer()
{
    return NothingToRegister();
}

VELMORA_EXPORT HRESULT STDMETHODCALLTYPE DllUnregisterServer()
{
    return NothingToRegister();
}

} // extern "C"
