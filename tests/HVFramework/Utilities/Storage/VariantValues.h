// Tagged values as the storage tests build and read them.
#pragma once

#include "Utilities/Storage/Variant.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace variant_test {

inline HV::Variant Int32(int value)
{
    HV::Variant v;
    v = value;
    return v;
}

inline HV::Variant Text(const char* text)
{
    HV::Variant v;
    v.Set(text);
    return v;
}

// The bytes of the value's block (none for a value without one).
inline std::vector<std::uint8_t> BlockOf(HV::Variant& v)
{
    std::size_t size = 0;
    const auto* data = static_cast<const std::uint8_t*>(v.GetData(size));
    return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>{};
}

} // namespace variant_test
