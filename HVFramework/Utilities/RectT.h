#pragma once

#include "Utilities/PointT.h"
#include "WinTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace HV {

// A rectangle as origin and extent, in layout (double), drawing (float) or
// pixel (LONG) coordinates.
template <class T>
struct RectT
{
    T x{};
    T y{};
    T width{};
    T height{};

    // Each of the four values by CoordinateToLong; the edges are not
    // recomputed, so a rectangle keeps its rounded width wherever it lies.
    RectT<LONG> ToLong() const
        requires std::is_same_v<T, double>
    {
        return {CoordinateToLong(x), CoordinateToLong(y), CoordinateToLong(width), CoordinateToLong(height)};
    }

    RectT<double> ToDouble() const
        requires std::is_same_v<T, LONG>
    {
        return {CoordinateToDouble(x), CoordinateToDouble(y), CoordinateToDouble(width), CoordinateToDouble(height)};
    }

    // Makes the extent non-negative (the origin moves by a negative extent),
    // then snaps both edges down to whole pixels.
    void Normalize()
        requires std::is_floating_point_v<T>
    {
        if (width < 0) {
            x += width;
            width = -width;
        }
        if (height < 0) {
            y += height;
            height = -height;
        }
        const T right = SnapDown(x + width);
        const T bottom = SnapDown(y + height);
        x = SnapDown(x);
        y = SnapDown(y);
        width = right - x;
        height = bottom - y;
    }

    // Moves the edges, not the extents, to whole pixels (halves away from
    // zero): x = 0.4 with width 0.4 becomes x = 0 with width 1.
    void Round()
        requires std::is_same_v<T, double>
    {
        const double right = std::round(x + width);
        const double bottom = std::round(y + height);
        x = std::round(x);
        y = std::round(y);
        width = right - x;
        height = bottom - y;
    }

    // The overlap of a and b into out (written in every case). true when it
    // covers at least one pixel.
    static bool Intersect(RectT& out, const RectT& a, const RectT& b)
        requires std::is_same_v<T, LONG>
    {
        // Edges in 64 bits: an origin and extent near the ends of the range
        // would wrap a 32-bit edge to the other side.
        const std::int64_t left = std::max(a.x, b.x);
        const std::int64_t top = std::max(a.y, b.y);
        const std::int64_t right = std::min(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
        const std::int64_t bottom = std::min(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
        out = {static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right - left),
               static_cast<LONG>(bottom - top)};
        return right - left >= 1 && bottom - top >= 1;
    }

    // The same in layout space; true when both extents exceed 2^-52.
    static bool Intersect(RectT& out, const RectT& a, const RectT& b)
        requires std::is_same_v<T, double>
    {
        const double left = std::max(a.x, b.x);
        const double top = std::max(a.y, b.y);
        const double right = std::min(a.x + a.width, b.x + b.width);
        const double bottom = std::min(a.y + a.height, b.y + b.height);
        out = {left, top, right - left, bottom - top};
        return out.width > kEpsilon && out.height > kEpsilon;
    }

    // The smallest rectangle holding both a and b, into out. true when it
    // is more than 2^-23 wide and high.
    static bool Union(RectT& out, const RectT& a, const RectT& b)
        requires std::is_same_v<T, float>
    {
        const float left = std::min(a.x, b.x);
        const float top = std::min(a.y, b.y);
        const float right = std::max(a.x + a.width, b.x + b.width);
        const float bottom = std::max(a.y + a.height, b.y + b.height);
        out = {left, top, right - left, bottom - top};
        constexpr float kEpsilon = 1.1920929e-07f;  // 2^-23
        return out.width > kEpsilon && out.height > kEpsilon;
    }

    bool operator==(const RectT&) const = default;

private:
    static constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52

    // A floor that takes a value within one part in 2^52 (2^-23 for
    // floats) below a whole number as that number, so that an edge computed
    // as 9.999999999999998 lands on pixel 10, not 9.
    static T SnapDown(T v)
        requires std::is_floating_point_v<T>
    {
        constexpr T epsilon = std::is_same_v<T, float> ? T(1.1920929e-07f) : T(kEpsilon);
        return v >= 0 ? std::trunc(v + v * epsilon) : std::trunc(v - (v * epsilon + 1));
    }
};

} // namespace HV
