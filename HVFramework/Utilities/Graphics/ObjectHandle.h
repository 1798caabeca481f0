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

namespace HV {

// The identity and changed flag of a drawing object whose device form
// renderers cache (polylines, coloured rectangle lists). A copy is another
// object: it gets a handle of its own and counts as changed, so no cache
// entry built for the original is taken for it.
class DrawingIdentity
{
public:
    // The key of the renderers' caches.
    static ObjectHandle GetHandle(const DrawingIdentity& object) { return object.m_handle; }

    // Set at creation and by every change; the renderer that rebuilt its
    // cached form clears it.
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

protected:
    DrawingIdentity() = default;
    DrawingIdentity(const DrawingIdentity&) {}
    DrawingIdentity& operator=(const DrawingIdentity&)
    {
        m_changed = true;
        return *this;
    }
    ~DrawingIdentity() = default;

private:
    bool m_changed = true;
    ObjectHandle m_handle = NewObjectHandle();
};

} // namespace HV
