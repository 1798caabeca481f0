// Values the engine's tests write often: a text value and a parameter
// named by its ID alone.
#pragma once

#include "ParamRecords.h"

#include "Utilities/Storage/Variant.h"

#include <cstdint>

namespace engine_test {

inline HV::Variant Text(const char* text)
{
    HV::Variant v;
    v.Set(text);
    return v;
}

inline HV::ParamDescriptor Id(std::int32_t id)
{
    return HV::ParamDescriptor(id, HV::Variant());
}

} // namespace engine_test
