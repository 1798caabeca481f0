/*
 * Lets drivers turn a handle into a referenced event pointer and release it again.
 * ObReferenceObjectByHandle looks the handle up in the process handle table, accepts only event
 * objects, and counts references per object address. The first reference binds the address to the
 * event through BindObject, and the ObDereferenceObject that drops the last one unbinds it.
 * ReferencedObjectCount sums the outstanding counts so tests can check that drivers released
 * everything they took.
 */
#include "kernel/Objects.h"

#include "KernelFatal.h"
#include "KernelObjects.h"
#include "KernelTestControl.h"
#include "ntstatus.h"
#include "platform/Event.h"
#include "platform/HandleTable.h"

#include <map>
#include <mutex>

using velmora::kernel::KernelFatal;
namespace platform = velmora::platform;

// The one type descriptor in use; ExEventObjectType points at it through g_eventTypePointer, and
// ObReferenceObjectByHandle compares the caller's type against its address.
struct OBJECT_TYPE {
    const char* name;
};

namespace {

OBJECT_TYPE g_eventType{"Event"};
POBJECT_TYPE g_eventTypePointer = &g_eventType;

// References drivers hold, per object: the object stays known to the kernel
// (KeSetEvent finds it) until its last reference is dropped.
struct ReferenceTable {
    std::mutex lock;
    std::map<const void*, long> counts;
};

ReferenceTable& References()
{
    static auto* table = new ReferenceTable;
    return *table;
}

} // namespace

POBJECT_TYPE* ExEventObjectType = &g_eventTypePointer;

namespace velmora::kernel {

// Sums the counts rather than the entries, so one object referenced twice adds 2.
std::size_t ReferencedObjectCount()
{
    auto& references = References();
    std::lock_guard guard(references.lock);
    std::size_t total = 0;
    for (const auto& [object, count] : references.counts)
        total += static_cast<std::size_t>(count);
    return total;
}

} // namespace velmora::kernel

NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ULONG, POBJECT_TYPE ObjectType, KPROCESSOR_MODE, PVOID* Object,
                                   POBJECT_HANDLE_INFORMATION HandleInformation)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        KernelFatal("ObReferenceObjectByHandle called above PASSIVE_LEVEL");
    const platform::Ref<platform::Object> object = platform::HandleTable::Instance().Reference(Handle);
    if (!object)
        return STATUS_INVALID_HANDLE;
    platform::Ref<platform::EventObject> event = platform::RefCast<platform::EventObject>(object);
    // A non-null type other than the event type is fatal. A null type is allowed, but a non-event
    // handle still fails just below.
    if (ObjectType != nullptr && ObjectType != &g_eventType)
        KernelFatal("ObReferenceObjectByHandle: only event objects are known here");
    if (!event)
        return STATUS_OBJECT_TYPE_MISMATCH;
    const void* address = event.get();
    {
        auto& references = References();
        std::lock_guard guard(references.lock);
        // Post-increment: the object is bound only when its count goes from 0 to 1, so repeated
        // references to one event bind it once.
        if (references.counts[address]++ == 0)
            velmora::kernel::BindObject(address, event);
    }
    if (HandleInformation != nullptr)
        *HandleInformation = OBJECT_HANDLE_INFORMATION{0, EVENT_QUERY_STATE | EVENT_MODIFY_STATE};
    *Object = const_cast<void*>(address);
    return STATUS_SUCCESS;
}

void ObDereferenceObject(PVOID Object)
{
    auto& references = References();
    std::lock_guard guard(references.lock);
    const auto it = references.counts.find(Object);
    if (it == references.counts.end())
        KernelFatal("ObDereferenceObject: %p holds no reference", Object);
    // At zero the entry is removed and the object unbound, so KeSetEvent no longer finds it
    // through this pointer.
    if (--it->second == 0) {
        references.counts.erase(it);
        velmora::kernel::BindObject(Object, nullptr);
    }
}
