// HV::ParamDescriptor names one parameter of the device: its ID and, for a
// parameter with several entries, the sub-index of one entry. Its address is
// what the client library takes as the parameter argument, so its layout is
// part of that interface: {int32 ID, 4 bytes of alignment, Variant}.
#pragma once

#include "Utilities/Storage/Variant.h"

#include <cstdint>

namespace HV {

struct ParamDescriptor {
    // A plain parameter that names nothing yet: ID -1, empty sub-index.
    ParamDescriptor() = default;
    ParamDescriptor(std::int32_t id, const Variant& sub) : ID(id), subIndex(sub) {}

    std::int32_t ID = -1;
    // Empty (type 0) for a plain parameter.
    Variant subIndex;
};

static_assert(sizeof(ParamDescriptor) == 8 + sizeof(Variant));

} // namespace HV
