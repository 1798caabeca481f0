#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <cstdint>

namespace HV {

// An RCPtrArray that is itself a reference-counted object, for lists that
// several owners hold.
template <class T, std::uint32_t Grow, std::uint32_t Reserve>
class LRCPtrArray : public RCPtrArray<T, Grow, Reserve>, public virtual LRefCountedObject
{
public:
    explicit LRCPtrArray(std::uint32_t count = 0, std::uint32_t reserve = 0)
        : RCPtrArray<T, Grow, Reserve>(count, reserve)
    {
    }
};

} // namespace HV
