#pragma once

#include <atomic>
#include <cstdint>

namespace HV {

// The identity under which renderers cache what they build from a drawing
// object. Addresses would be reused by the next object allocated in the same
// place, which would then hit the dead object's cached geometry.
using ObjectHandle = std::uintptr_t;

// A new identity, unique for the life of the process. Counted in steps of 16
// so that bits 4 to 11, which the caches hash on, change with every object,
// as the bits of heap addresses do.
inline ObjectHandle NewObjectHandle()
{
    static std::atomic<ObjectHandle> s_counter{0};
    return (s_counter.fetch_add(1, std::memory_order_relaxed) + 1) << 4;
}

} // namespace HV
