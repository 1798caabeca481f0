#pragma once

#include "ObjectBase/Exception.h"
#include "Utilities/Storage/IArray.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace HV::ArrayUtils {

// Sorts elements start .. start + count - 1 of the array in place with the
// strict less-than predicate `less` (unstable). Fewer than two elements:
// nothing happens, whatever start is. A range past the end throws
// HV::Exception<std::out_of_range>.
template <class T, class Compare>
void Sort(IArray<T>& array, std::uint32_t start, std::uint32_t count, Compare less)
{
    if (count < 2)
        return;
    if (std::uint64_t(start) + count > array.GetCount())
        HV_THROW(std::out_of_range, "HV::ArrayUtils::Sort");
    T* data = array.GetData();
    std::sort(data + start, data + start + count, less);
}

// Sets `indexes` to start .. start + count - 1 and sorts them so that the
// elements of `array` they refer to are in the order of `less`, which
// compares two elements. The array itself is not changed. A range past the
// end throws HV::Exception<std::out_of_range>.
template <class T, class Compare>
void SortIndecies(IArray<unsigned int>& indexes, const IIterable<T>& array, std::uint32_t start, std::uint32_t count,
                  Compare less)
{
    if (std::uint64_t(start) + count > array.GetCount())
        HV_THROW(std::out_of_range, "HV::ArrayUtils::SortIndecies");
    if (indexes.SetCount(count) != static_cast<std::int32_t>(count))
        throw Exception<std::bad_alloc>();
    unsigned int* data = indexes.GetData();
    for (std::uint32_t k = 0; k < count; ++k)
        data[k] = start + k;
    if (count < 2)
        return;
    const T* elements = array.GetData();
    std::sort(data, data + count,
              [&](unsigned int a, unsigned int b) { return less(elements[a], elements[b]); });
}

// The position of the first element equal to value, -1 when there is none.
// For arrays of pointer-sized elements (pointers, smart pointers).
template <class T, class Value>
std::int32_t IndexOf(const IIterable<T>& array, const Value& value)
{
    static_assert(sizeof(T) == sizeof(void*), "IndexOf compares pointer-sized elements");
    const std::uint32_t count = array.GetCount();
    ConstArrayPosition<T> position = array.Begin();
    for (std::uint32_t k = 0; k < count; ++k) {
        if (*array.GetIteratorItem(position) == value)
            return static_cast<std::int32_t>(k);
        position.item = array.Advance(position.item, 1);
    }
    return -1;
}

} // namespace HV::ArrayUtils
