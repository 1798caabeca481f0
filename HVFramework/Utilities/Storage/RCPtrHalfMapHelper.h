#pragma once

#include "ObjectBase/RCPtr.h"

#include <cstdint>

namespace HV {

// The first smart pointer of a reference-counted pair.
template <class Pair>
const auto& GetFirstRCPtr(const RCPtr<Pair>& pair)
{
    return pair->key;
}

// Keys the pairs of a half map by the address of their first object. The key
// is pointer-sized: on a 64-bit build a 32-bit one would let two objects
// collide.
template <class Pair>
struct RCPtrHalfMapHelper
{
    static std::uintptr_t GetKey(const RCPtr<Pair>& pair)
    {
        return reinterpret_cast<std::uintptr_t>(GetFirstRCPtr(pair).Get());
    }
};

} // namespace HV
