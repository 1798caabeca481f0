// The kernel's side of objects that live in drivers' memory: the dispatcher
// object behind each KEVENT and KMUTEX, the state of each KTIMER and the DPC
// queue, all keyed by the address of the driver's structure.
#pragma once

#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Object.h"

#include "WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace velmora::kernel {

// Makes `object` the one behind the structure at `address` (replacing any;
// null forgets the structure).
void BindObject(const void* address, platform::Ref<platform::DispatcherObject> object);
// The object behind the structure, or null when none was initialised there.
platform::Ref<platform::DispatcherObject> FindObject(const void* address);
// The object behind the structure as a T; ends the process with a message
// naming `caller` when there is none, or one of another kind.
template <class T>
platform::Ref<T> ObjectAs(const void* address, const char* caller);

// Called when a pool block is freed: forgets every object inside it. A timer
// still armed or a DPC still queued inside it is a driver fault and ends the
// process with a message.
void ForgetObjectsIn(const void* block, std::size_t size);
// The same by address, for a block already deleted: its pointer may no longer
// be used, not even to compare.
void ForgetObjectsIn(std::uintptr_t begin, std::size_t size);

// The platform instant of a kernel due time: negative, an interval in 100 ns
// units from now; positive, an absolute system time; zero, now.
platform::Instant DueInstant(LONGLONG dueTime);

void FatalUnknownObject(const void* address, const char* caller, const char* expected);

template <class T>
platform::Ref<T> ObjectAs(const void* address, const char* caller)
{
    platform::Ref<T> object = platform::RefCast<T>(FindObject(address));
    if (!object)
        FatalUnknownObject(address, caller, typeid(T).name());
    return object;
}

} // namespace velmora::kernel
