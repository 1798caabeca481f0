#pragma once

#include "Utilities/Graphics/ObjectHandle.h"
#include "Utilities/RectT.h"
#include "WinTypes.h"

#include <cstdint>
#include <vector>

namespace HV {

// Rectangles, each filled with one packed ARGB colour, drawn at a scale.
// Renderers cache what they build from the list under its handle, as for
// PolylineT.
template <class T>
class ColorRectListT : public DrawingIdentity
{
public:
    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_items.size()); }
    const RectT<T>& GetRect(std::uint32_t i) const { return m_items[i].rect; }
    DWORD GetColor(std::uint32_t i) const { return m_items[i].argb; }

    void Add(const RectT<T>& rect, DWORD argb)
    {
        m_items.push_back({rect, argb});
        SetChanged(true);
    }
    void Clear()
    {
        m_items.clear();
        SetChanged(true);
    }

    T GetScaleX() const { return m_scaleX; }
    T GetScaleY() const { return m_scaleY; }
    void SetScale(T x, T y)
    {
        m_scaleX = x;
        m_scaleY = y;
        SetChanged(true);
    }

private:
    struct Item
    {
        RectT<T> rect;
        DWORD argb = 0;
    };

    std::vector<Item> m_items;
    T m_scaleX = 1;
    T m_scaleY = 1;
};

} // namespace HV
