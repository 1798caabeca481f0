#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/IBuffer.h"

#include <cstdint>

namespace HV {

// A reference-counted buffer: the shared payload of the copy-on-write strings
// and of other values. IBuffer is a virtual base, so that a class that is both
// a BufferT and an LIBuffer has one IBuffer.
class LIBuffer : public virtual IBuffer, public virtual LRefCountedObject
{
public:
    // A new zero-filled buffer of `newSize` bytes holding this buffer's bytes
    // from `offset` on, as far as they fit.
    virtual ConstRCPtr<LIBuffer> CreateResizedCopy(std::uint32_t newSize, std::uint32_t offset) const = 0;
};

HV_TYPE_NAME("class HV::LIBuffer", LIBuffer);

} // namespace HV
