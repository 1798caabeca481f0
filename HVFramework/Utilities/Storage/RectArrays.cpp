/*
 * Compiles the rectangle list instances once, so other files only refer to them.
 */
#include "Utilities/Storage/RectArrays.h"

namespace HV {

// The vector-backed array of pixel rectangles.
template class Array<RectT<LONG>>;
// Pixel and drawing rectangle buffers that grow one rectangle at a time.
template class ArrayBuffer<RectT<LONG>, 1, 0, 1, 8, &GetSystemAllocator>;
template class ArrayBuffer<RectT<float>, 1, 0, 1, 8, &GetSystemAllocator>;

} // namespace HV
