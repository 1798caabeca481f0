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
class PolylineT : public DrawingIdentity
{
public:
    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_points.size()); }
    const PointT<T>& GetAt(std::uint32_t i) const { return m_points[i]; }
    const PointT<T>* GetData() const { return m_points.data(); }

    void Add(const PointT<T>& point)
    {
        m_points.push_back(point);
        SetChanged(true);
    }
    void SetAt(std::uint32_t i, const PointT<T>& point)
    {
        m_points[i] = point;
        SetChanged(true);
    }
    void Clear()
    {
        m_points.clear();
        SetChanged(true);
    }

    T GetLineWidth() const { return m_lineWidth; }
    void SetLineWidth(T width)
    {
        m_lineWidth = width;
        SetChanged(true);
    }

private:
    std::vector<PointT<T>> m_points;
    T m_lineWidth = 1;
};

} // namespace HV
