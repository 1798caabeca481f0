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
class ColorRectListT
{
public:
    struct Item
    {
        RectT<T> rect;
        DWORD argb = 0;
    };

    ColorRectListT() = default;
    // A copy is another object with an identity of its own.
    ColorRectListT(const ColorRectListT& other)
        : m_items(other.m_items), m_scaleX(other.m_scaleX), m_scaleY(other.m_scaleY)
    {
    }
    ColorRectListT& operator=(const ColorRectListT& other)
    {
        m_items = other.m_items;
        m_scaleX = other.m_scaleX;
        m_scaleY = other.m_scaleY;
        m_changed = true;
        return *this;
    }

    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_items.size()); }
    const RectT<T>& GetRect(std::uint32_t i) const { return m_items[i].rect; }
    DWORD GetColor(std::uint32_t i) const { return m_items[i].argb; }

    void Add(const RectT<T>& rect, DWORD argb)
    {
        m_items.push_back({rect, argb});
        m_changed = true;
    }
    void Clear()
    {
        m_items.clear();
        m_changed = true;
    }

    T GetScaleX() const { return m_scaleX; }
    T GetScaleY() const { return m_scaleY; }
    void SetScale(T x, T y)
    {
        m_scaleX = x;
        m_scaleY = y;
        m_changed = true;
    }

    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

    // The key of the renderers' caches.
    static ObjectHandle GetHandle(const ColorRectListT& list) { return list.m_handle; }

private:
    std::vector<Item> m_items;
    T m_scaleX = 1;
    T m_scaleY = 1;
    bool m_changed = true;
    ObjectHandle m_handle = NewObjectHandle();
};

} // namespace HV
