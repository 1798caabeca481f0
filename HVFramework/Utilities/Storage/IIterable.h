#pragma once

#include "WinTypes.h"

#include <cstdint>

namespace HV {

template <class T>
class IIterable;

// A walking position: the sequence it belongs to and one element pointer.
template <class T>
struct ConstArrayPosition
{
    const IIterable<T>* array;
    const T* item;
};

template <class T>
struct ArrayPosition
{
    IIterable<T>* array;
    T* item;
};

// The read-only face of every indexed sequence of the framework. Positions
// and counts are unsigned 32-bit; results are 32-bit.
//
// A walk that works on every family is:
//   position = Begin(); repeat GetCount() times:
//     element = GetIteratorItem(position); position.item = Advance(position.item, 1);
template <class T>
class IIterable
{
public:
    // The number of elements.
    virtual std::uint32_t GetCount() const = 0;
    // The largest possible count.
    virtual std::uint32_t GetMaxCount() const { return 0x7FFFFFFF; }
    // The position of the first element.
    virtual ConstArrayPosition<T> Begin() const { return {this, GetFirst()}; }
    // The position behind the last element.
    virtual ConstArrayPosition<T> End() const { return {this, GetEnd()}; }
    // The element at a position.
    virtual const T* GetIteratorItem(const ConstArrayPosition<T>& position) const { return position.item; }
    // Element i, unchecked unless the family says otherwise.
    virtual const T* GetAt(std::uint32_t i) const { return GetData() + i; }
    // `item` moved by n elements and kept within [GetFirst, GetEnd].
    virtual const T* Advance(const T* item, std::int32_t n) const
    {
        const T* first = GetFirst();
        if (first == nullptr)
            return nullptr;
        const std::int64_t count = GetCount();
        std::int64_t index = static_cast<std::int64_t>(item - first) + n;
        if (index < 0)
            index = 0;
        else if (index > count)
            index = count;
        return first + index;
    }
    // The first element; null when the sequence is empty.
    virtual const T* GetFirst() const { return GetCount() == 0 ? nullptr : GetData(); }
    // Behind the last element; null when the sequence is empty.
    virtual const T* GetEnd() const { return GetCount() == 0 ? nullptr : GetData() + GetCount(); }
    // The contiguous storage.
    virtual const T* GetData() const = 0;

    virtual ~IIterable() = default;
};

} // namespace HV
