#pragma once

#include "Utilities/RectT.h"
#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/SystemAllocator.h"
#include "WinTypes.h"

namespace HV {

// The lists of rectangles: pixel rectangles with the vector-backed array, and
// pixel and drawing rectangles as plain values (the looks' text layout, the
// GDI renderer's paint rectangles), which grow one rectangle at a time.
extern template class Array<RectT<LONG>>;
extern template class ArrayBuffer<RectT<LONG>, 1, 0, 1, 8, &GetSystemAllocator>;
extern template class ArrayBuffer<RectT<float>, 1, 0, 1, 8, &GetSystemAllocator>;

} // namespace HV
