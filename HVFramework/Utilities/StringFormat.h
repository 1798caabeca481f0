#pragma once

#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace HV {

// An integer as text with a decimal point `decimals` digits from the right:
// 1234 with 2 decimals is "12.34", 5 with 2 is ".05" (no digit before the
// point), -5 with 2 is "-.05". No point when decimals is 0 or less.
StringT<char16_t, char> FormatFixedPoint(std::int32_t value, int decimals);
StringT<char16_t, char> FormatFixedPoint(std::uint32_t value, int decimals);

// A double with `precision` digits after the point; a negative precision
// gives the "%lf" default of six.
StringT<char16_t, char> FormatDouble(double value, int precision);

} // namespace HV
