// Building the scalar and list values the engine sends and keeps.
#pragma once

#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/Variant.h"

#include <cstdint>
#include <initializer_list>

namespace HV {

template <class T>
Variant MakeScalarValue(UINT type, T value)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    Variant result;
    result.SetTyped(type, &value, sizeof value);
    return result;
}

inline Variant MakeBoolValue(bool value) { return MakeScalarValue<std::uint8_t>(VariantType::Bool, value ? 1 : 0); }
inline Variant MakeInt32Value(std::int32_t value) { return MakeScalarValue(VariantType::Int32, value); }
inline Variant MakeInt64Value(std::int64_t value) { return MakeScalarValue(VariantType::Int64, value); }
inline Variant MakeDoubleValue(double value) { return MakeScalarValue(VariantType::Double, value); }

inline Variant MakeListValue(std::initializer_list<Variant> elements)
{
    Variant result;
    result.SetArray(elements.begin(), static_cast<unsigned>(elements.size()));
    return result;
}

// Element-wise equality of two device lists.
inline bool SameDeviceList(const IArray<Variant>& a, const IArray<Variant>& b)
{
    const std::uint32_t count = a.GetCount();
    if (count != b.GetCount())
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!(*a.GetAt(i) == *b.GetAt(i)))
            return false;
    }
    return true;
}

// Replaces `devices` by the elements of a packed list (none for a value
// that is no list).
inline void CopyDeviceList(const Variant& list, IArray<Variant>& devices)
{
    devices.Clear();
    const unsigned count = list.GetArrayCount();
    if (count == 0)
        return;
    devices.SetCount(count);
    for (unsigned i = 0; i < count; ++i)
        list.GetArrayElement(i, *devices.GetAt(i));
}

} // namespace HV
