// Hand-vectorised storing copies for fully packed runs between the driver's own
// formats, where the compiler's vectoriser does not find the byte shuffles.
// Internal to the format kernels.
#pragma once

#include "SampleCodecs.h"

namespace packed {

// Converts count packed samples from S to D; false when this pair has no
// packed routine (the caller then runs its own loop).
template <class D, class S>
inline bool Convert(const BYTE* source, BYTE* destination, ULONG count)
{
    return false;
}

} // namespace packed
