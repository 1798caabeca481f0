#pragma once

#include "WinTypes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace HV {

// A layout coordinate as a pixel coordinate: halves round away from zero, and
// what does not fit 32 bits is pinned to the nearest end. NaN gives the lowest
// value, as the x86 conversion instructions of the Windows builds do.
constexpr LONG CoordinateToLong(double v)
{
    if (!(v >= -2147483648.0))  // NaN compares false
        return -2147483647 - 1;
    if (v > 2147483647.0)
        return 2147483647;
    // Within range here, so the truncation is defined: |v ± 0.5| < 2^31.
    return static_cast<LONG>(v < 0 ? v - 0.5 : v + 0.5);
}

// An integer coordinate back in layout space. Every 32-bit value is exact in
// a double; the clamp to ±2^52 keeps the result inside the range in which
// doubles still count whole pixels.
constexpr double CoordinateToDouble(LONG v)
{
    constexpr double kLimit = 4503599627370496.0;  // 2^52
    return std::clamp(static_cast<double>(v), -kLimit, kLimit);
}

// A point in layout (double), drawing (float) or pixel (LONG) coordinates.
template <class T>
struct PointT
{
    T x{};
    T y{};

    // Both coordinates by CoordinateToLong.
    PointT<LONG> ToLong() const
        requires std::is_floating_point_v<T>
    {
        return {CoordinateToLong(x), CoordinateToLong(y)};
    }

    PointT<LONG> RoundToLong() const
        requires std::is_same_v<T, double>
    {
        return ToLong();
    }

    PointT<double> ToDouble() const
        requires std::is_same_v<T, LONG>
    {
        return {CoordinateToDouble(x), CoordinateToDouble(y)};
    }

    // Offsets a pixel point by a layout offset, rounded to whole pixels.
    PointT operator+(const PointT<double>& offset) const
        requires std::is_same_v<T, LONG>
    {
        const PointT<LONG> delta = offset.ToLong();
        return {WrappingAdd(x, delta.x), WrappingAdd(y, delta.y)};
    }

    // Moves the point to the nearest whole coordinates, halves away from zero.
    void Round()
        requires std::is_same_v<T, double>
    {
        x = std::round(x);
        y = std::round(y);
    }

    // The coordinate of an axis: x for axis 0, y for any other.
    T GetAxis(int axis) const
        requires std::is_same_v<T, double>
    {
        return axis == 0 ? x : y;
    }
    T& GetAxis(int axis)
        requires std::is_same_v<T, double>
    {
        return axis == 0 ? x : y;
    }

    bool operator==(const PointT&) const = default;

private:
    // Pixel sums wrap at 32 bits, as the Windows builds' arithmetic does.
    static LONG WrappingAdd(LONG a, LONG b)
    {
        return static_cast<LONG>(static_cast<ULONG>(a) + static_cast<ULONG>(b));
    }
};

} // namespace HV
