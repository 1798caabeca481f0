// The tagged value as the ASIO driver uses it with the device-control client
// library. The library is built against the framework's own HV::Variant, so
// BridgeVariant is that very type under the name the driver uses, with the
// same layout and table of operations in both builds.
#pragma once

#include "Utilities/Storage/ParamDescriptor.h"
#include "Utilities/Storage/Variant.h"

#include <cstdint>

using BridgeVariant = HV::Variant;

// A list built for one call into the library and dropped after it. It is
// never deleted as an array.
class BridgeParamList final : public BridgeVariant {
public:
    BridgeParamList() = default;
    ~BridgeParamList() override = default;
    using BridgeVariant::operator=;
};

static_assert(sizeof(BridgeParamList) == sizeof(BridgeVariant));

namespace HV {

// Packs two values into a two-element list; returns the list's type code
// (16, or 0 when it could not be built).
UINT PackPair(Variant& list, const Variant& first, const Variant& second);

// Packs a descriptor as the library takes it: a one-element list whose element
// is the list [ID as a signed 32-bit value (type 6), sub-index]. Returns the
// list's type code (16, or 0 when it could not be built).
UINT PackParamDescriptor(Variant& list, const ParamDescriptor& descriptor);

// Results of ReadParamValuesEntry.
constexpr int kParamEntryRead = 0;
constexpr int kParamEntryBeyondList = -4;  // the index is not below the list's count
constexpr int kParamEntryMalformed = -7;   // the entry is not a list of three records

// Reads entry `index` of a parameter-values list, whose entries are lists
// {value, parameter ID, sub-index}: the value into `value`, the ID (read as
// a signed 32-bit value) into `paramID`, the sub-index into `subIndex`. The
// outputs are left alone unless the result is kParamEntryRead.
int ReadParamValuesEntry(const Variant& values, unsigned index, Variant& value, std::int32_t& paramID,
                         Variant& subIndex);

} // namespace HV
