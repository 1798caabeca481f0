#pragma once

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/ConstRCPtrArray.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace HV {

// An array of reference-counted objects with a second face that presents the
// same elements as RCPtr<T>, through which the objects may be changed. Both
// faces share the count, the storage and the reference rules; this face has
// its own insertion and removal, with its own error message.
template <class T, std::uint32_t Grow, std::uint32_t Reserve>
class RCPtrArray : public IArray<RCPtr<T>>, public ConstRCPtrArray<T, Grow, Reserve>
{
    using Base = ConstRCPtrArray<T, Grow, Reserve>;
    using Element = RCPtr<T>;
    static_assert(sizeof(Element) == sizeof(T*), "elements are raw pointers that own a reference");

public:
    using IArray<RCPtr<T>>::Begin;
    using IArray<RCPtr<T>>::End;
    using IArray<RCPtr<T>>::GetIteratorItem;
    using IArray<RCPtr<T>>::Advance;
    using IArray<RCPtr<T>>::GetFirst;
    using IArray<RCPtr<T>>::GetEnd;
    using IArray<RCPtr<T>>::AppendArray;
    using IArray<RCPtr<T>>::Append;
    using IArray<RCPtr<T>>::Assign;

    explicit RCPtrArray(std::uint32_t count = 0, std::uint32_t reserve = 0) : Base(count, reserve) {}

    std::uint32_t GetCount() const override { return this->Size(); }
    std::uint32_t GetMaxCount() const override { return Base::GetMaxCount(); }

    const Element* GetAt(std::uint32_t i) const override { return Typed() + i; }
    Element* GetAt(std::uint32_t i) override { return Typed() + i; }
    const Element* GetData() const override { return Typed(); }
    Element* GetData() override { return Typed(); }

    std::int32_t SetCount(std::uint32_t n) override { return Base::SetCount(n); }
    std::int32_t InsertEmpty(std::uint32_t i, std::uint32_t n) override { return Base::InsertEmpty(i, n); }
    std::int32_t RemoveRange(std::uint32_t i, std::uint32_t n) override { return Base::RemoveRange(i, n); }
    std::int32_t Clear() override { return Base::Clear(); }
    std::int32_t Swap(std::uint32_t i, std::uint32_t j) override { return Base::Swap(i, j); }

    using Base::InsertAt;
    using Base::RemoveItem;
    using Base::RemoveLast;

    // Stores value before i. Returns i.
    std::int32_t InsertAt(std::uint32_t i, const Element& value) override { return this->Insert(i, value); }

    // Moves element i, with its reference, into out. Returns the new count.
    std::int32_t RemoveItem(std::uint32_t i, Element& out) override
    {
        if (i >= this->Size())
            HV_THROW(std::out_of_range, ArrayInstanceName<T>("HV::RCPtrArray", Grow, Reserve, "RemoveItem"));
        return this->Remove(i, out);
    }

    std::int32_t RemoveLast(Element& out) override { return Base::RemoveLast(out); }

private:
    Element* Typed() const { return reinterpret_cast<Element*>(this->m_buffer.GetTypedData()); }
};

} // namespace HV
