#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Storage/BufferT.h"
#include "Utilities/Storage/IArray.h"
#include "Utilities/Storage/SystemAllocator.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace HV {

// "HV::<array><class T,Grow,Reserve>::<operation>", as the product's
// messages name an instance of an array template.
template <class T>
std::string ArrayInstanceName(const char* array, std::uint32_t grow, std::uint32_t reserve, const char* operation)
{
    return std::string(array) + "<" + TypeName<T>() + "," + std::to_string(grow) + "," + std::to_string(reserve) +
           ">::" + operation;
}

// An array of reference-counted objects, presented as ConstRCPtr<T>. The
// buffer holds one raw pointer per element; a non-null one owns one
// reference, exactly as a ConstRCPtr does, so elements are handed out as
// ConstRCPtr<T> in place. Storing an object follows the ConstRCPtr rule:
// one more reference, and a private copy of an object marked unshareable.
//
// Grow and Reserve count elements (the buffer's steps are Grow pointers).
// Removing at a position that does not exist throws; GetAt is unchecked.
template <class T, std::uint32_t Grow, std::uint32_t Reserve>
class ConstRCPtrArray : public IArray<ConstRCPtr<T>>
{
    using Element = ConstRCPtr<T>;
    static_assert(sizeof(Element) == sizeof(T*), "elements are raw pointers that own a reference");

public:
    // count null elements, with room for reserve.
    explicit ConstRCPtrArray(std::uint32_t count = 0, std::uint32_t reserve = 0)
        : m_buffer(Bytes(count), Bytes(reserve), true)
    {
    }

    ConstRCPtrArray(const ConstRCPtrArray&) = delete;
    ConstRCPtrArray& operator=(const ConstRCPtrArray&) = delete;

    // Releases the elements, first to last.
    virtual ~ConstRCPtrArray() { SetCount(0); }

    std::uint32_t GetCount() const override { return Size(); }

    const Element* GetAt(std::uint32_t i) const override { return Elements() + i; }
    Element* GetAt(std::uint32_t i) override { return Elements() + i; }
    const Element* GetData() const override { return Elements(); }
    Element* GetData() override { return Elements(); }

    // Removes (releasing, first to last) or adds null elements. Returns n.
    std::int32_t SetCount(std::uint32_t n) override
    {
        const std::uint32_t count = Size();
        if (n < count)
            RemoveRange(n, count - n);
        else if (n > count) {
            if (!Resize(n))
                return E_FAIL;
            std::memset(static_cast<void*>(Elements() + count), 0, Bytes(n - count));
        }
        return static_cast<std::int32_t>(n);
    }

    // Returns the new count.
    std::int32_t InsertEmpty(std::uint32_t i, std::uint32_t n) override
    {
        const std::uint32_t count = Size();
        if (n == 0)
            return static_cast<std::int32_t>(count);
        if (i > count)
            return E_INVALIDARG;
        if (std::uint64_t(count) + n > this->GetMaxCount())
            return E_FAIL;
        if (i == count)
            return SetCount(count + n);
        if (!Resize(count + n))
            return E_FAIL;
        T** data = m_buffer.GetTypedData();
        std::memmove(data + i + n, data + i, Bytes(count - i));
        std::memset(data + i, 0, Bytes(n));
        return static_cast<std::int32_t>(count + n);
    }

    // Removes n elements from i, one by one, releasing each. A range past
    // the end throws once the elements up to the end are gone.
    std::int32_t RemoveRange(std::uint32_t i, std::uint32_t n) override
    {
        Element removed;
        for (std::uint32_t k = 0; k < n; ++k)
            RemoveItem(i, removed);
        return static_cast<std::int32_t>(Size());
    }

    std::int32_t Clear() override
    {
        SetCount(0);
        return 0;
    }

    // Stores value before i. Returns i.
    std::int32_t InsertAt(std::uint32_t i, const Element& value) override { return Insert(i, value); }

    // Moves element i, with its reference, into out. Returns the new count.
    std::int32_t RemoveItem(std::uint32_t i, Element& out) override
    {
        if (i >= Size())
            HV_THROW(std::out_of_range,
                     ArrayInstanceName<T>("HV::ConstRCPtrArray", Grow, Reserve, "RemoveItem"));
        return Remove(i, out);
    }

    // Moves the last element into out (out is null for an empty array,
    // which gives E_FAIL).
    std::int32_t RemoveLast(Element& out) override
    {
        out = nullptr;
        const std::uint32_t count = Size();
        if (count == 0)
            return E_FAIL;
        out = std::move(*GetAt(count - 1));
        return SetCount(count - 1);
    }

    // Exchanges two pointers; no count changes.
    std::int32_t Swap(std::uint32_t i, std::uint32_t j) override
    {
        const std::uint32_t count = Size();
        if (i >= count || j >= count)
            return E_INVALIDARG;
        T** data = m_buffer.GetTypedData();
        std::swap(data[i], data[j]);
        return 0;
    }

protected:
    // The element count for the array's own use: a derived class may give
    // GetCount another meaning (the queue counts its entries, not its slots).
    std::uint32_t Size() const { return m_buffer.GetSize() / sizeof(T*); }

    static std::uint32_t Bytes(std::uint32_t n) { return static_cast<std::uint32_t>(n * sizeof(T*)); }

    Element* Elements() const { return reinterpret_cast<Element*>(m_buffer.GetTypedData()); }

    bool Resize(std::uint32_t n)
    {
        if (std::uint64_t(n) * sizeof(T*) > UINT32_MAX)
            return false;
        try {
            m_buffer.Resize(Bytes(n));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // The insertion both faces share. The new holder is made first, so an
    // object that cannot be copied leaves the array as it was.
    std::int32_t Insert(std::uint32_t i, const Element& value)
    {
        Element taken(value);
        const std::int32_t result = InsertEmpty(i, 1);
        if (result < 0)
            return result;
        *GetAt(i) = std::move(taken);
        return static_cast<std::int32_t>(i);
    }

    // The removal both faces share, for a position below the count. What out
    // held is released last, when the array is whole again, so that its
    // destructor may use the array.
    std::int32_t Remove(std::uint32_t i, Element& out)
    {
        Element removed(std::move(*GetAt(i)));
        const std::uint32_t count = Size();
        T** data = m_buffer.GetTypedData();
        std::memmove(data + i, data + i + 1, Bytes(count - i - 1));
        data[count - 1] = nullptr;
        // A shrink keeps the block or reallocates it smaller; were that to
        // fail, a null element would stay at the end.
        Resize(count - 1);
        out = std::move(removed);
        return static_cast<std::int32_t>(count - 1);
    }

    BufferT<Grow * sizeof(T*), Reserve * sizeof(T*), 8, T**, &GetSystemAllocator> m_buffer;
};

} // namespace HV
