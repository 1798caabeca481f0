#pragma once

#include "Utilities/Storage/IIterable.h"

#include <cstdint>
#include <utility>

namespace HV {

// The changing face of every indexed sequence. Bad positions give
// E_INVALIDARG, failed growth E_FAIL; the families document which accessors
// throw instead. The defaults below are the behaviour every family shares.
template <class T>
class IArray : public IIterable<T>
{
public:
    using IIterable<T>::Begin;
    using IIterable<T>::End;
    using IIterable<T>::GetIteratorItem;
    using IIterable<T>::GetAt;
    using IIterable<T>::GetData;

    ArrayPosition<T> Begin() { return {this, const_cast<T*>(this->GetFirst())}; }
    ArrayPosition<T> End() { return {this, const_cast<T*>(this->GetEnd())}; }
    virtual T* GetIteratorItem(const ArrayPosition<T>& position) { return position.item; }
    virtual T* GetAt(std::uint32_t i) { return GetData() + i; }

    // Makes the count n; new elements are empty. Returns the count or an
    // error.
    virtual std::int32_t SetCount(std::uint32_t n) = 0;
    // Inserts n empty elements before position i.
    virtual std::int32_t InsertEmpty(std::uint32_t i, std::uint32_t n) = 0;
    // Removes n elements from position i.
    virtual std::int32_t RemoveRange(std::uint32_t i, std::uint32_t n) = 0;

    // Removes every element: 0, or E_FAIL when elements are left.
    virtual std::int32_t Clear() { return SetCount(0) == 0 ? 0 : E_FAIL; }

    // Inserts a copy of value before position i.
    virtual std::int32_t InsertAt(std::uint32_t i, const T& value)
    {
        const std::int32_t result = InsertEmpty(i, 1);
        if (result < 0)
            return result;
        *GetAt(i) = value;
        return result;
    }

    // Hands element i to out and removes it.
    virtual std::int32_t RemoveItem(std::uint32_t i, T& out)
    {
        out = *GetAt(i);
        return RemoveRange(i, 1);
    }

    // Appends copies of the elements of source. Returns the new count.
    virtual std::int32_t AppendArray(const IIterable<T>& source)
    {
        const std::uint32_t count = this->GetCount();
        const std::uint32_t sourceCount = source.GetCount();
        const std::uint32_t result = count + sourceCount;
        if (result <= count)
            return static_cast<std::int32_t>(result);
        if (SetCount(result) != static_cast<std::int32_t>(result))
            return E_FAIL;
        // When source is this array it has grown too: only its first
        // sourceCount elements are copied.
        ConstArrayPosition<T> position = source.Begin();
        for (std::uint32_t k = 0; k < sourceCount; ++k) {
            *GetAt(count + k) = *source.GetIteratorItem(position);
            position.item = source.Advance(position.item, 1);
        }
        return static_cast<std::int32_t>(result);
    }

    virtual std::int32_t Append(const T& value) { return InsertAt(this->GetCount(), value); }

    // Hands the last element to out and removes it.
    virtual std::int32_t RemoveLast(T& out) { return RemoveItem(this->GetCount() - 1, out); }

    // Replaces the contents by the elements of source.
    virtual std::int32_t Assign(const IIterable<T>& source)
    {
        // Emptying an array before copying it into itself would lose it.
        if (&source == this)
            return static_cast<std::int32_t>(this->GetCount());
        SetCount(0);
        return AppendArray(source);
    }

    // Exchanges elements i and j.
    virtual std::int32_t Swap(std::uint32_t i, std::uint32_t j)
    {
        const std::uint32_t count = this->GetCount();
        if (i >= count || j >= count)
            return E_INVALIDARG;
        T temporary = *GetAt(i);
        *GetAt(i) = *GetAt(j);
        *GetAt(j) = temporary;
        return 0;
    }

    virtual T* GetData() = 0;
    const T* GetData() const override { return const_cast<IArray*>(this)->GetData(); }
};

} // namespace HV
