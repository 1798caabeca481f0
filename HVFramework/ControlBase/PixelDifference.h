// The difference of two pixel points. Pixel coordinates are 32-bit values
// pinned to their range (CoordinateToLong), so the difference of two need
// not fit 32 bits: it is taken exactly in double and pinned in turn.
#pragma once

#include "Utilities/PointT.h"

namespace HV {

inline PointT<LONG> PixelDifference(const PointT<LONG>& a, const PointT<LONG>& b)
{
    return {CoordinateToLong(static_cast<double>(a.x) - b.x), CoordinateToLong(static_cast<double>(a.y) - b.y)};
}

} // namespace HV
