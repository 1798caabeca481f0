#pragma once

#include "Utilities/Graphics/ObjectHandle.h"
#include "Utilities/PointT.h"

#include <cstdint>
#include <vector>

namespace HV {

// A list of points drawn as segments, an open line or a polygon, with the
// width of its lines. Renderers keep what they build from it (display lists,
// paths) under its handle until the changed flag says it must be rebuilt.
template <class T>
class PolylineT
{
public:
    PolylineT() = default;
    // A copy is another object: it gets an identity of its own, so that no
    // cache entry built for the original is taken for it.
    PolylineT(const PolylineT& other) : m_points(other.m_points), m_lineWidth(other.m_lineWidth) {}
    PolylineT& operator=(const PolylineT& other)
    {
        m_points = other.m_points;
        m_lineWidth = other.m_lineWidth;
        m_changed = true;
        return *this;
    }

    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_points.size()); }
    const PointT<T>& GetAt(std::uint32_t i) const { return m_points[i]; }
    const PointT<T>* GetData() const { return m_points.data(); }

    void Add(const PointT<T>& point)
    {
        m_points.push_back(point);
        m_changed = true;
    }
    void SetAt(std::uint32_t i, const PointT<T>& point)
    {
        m_points[i] = point;
        m_changed = true;
    }
    void Clear()
    {
        m_points.clear();
        m_changed = true;
    }

    T GetLineWidth() const { return m_lineWidth; }
    void SetLineWidth(T width)
    {
        m_lineWidth = width;
        m_changed = true;
    }

    // Set by every change and by creation; the renderer that rebuilt its
    // cached form clears it.
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

    // The key of the renderers' caches.
    static ObjectHandle GetHandle(const PolylineT& polyline) { return polyline.m_handle; }

private:
    std::vector<PointT<T>> m_points;
    T m_lineWidth = 1;
    bool m_changed = true;
    ObjectHandle m_handle = NewObjectHandle();
};

} // namespace HV
