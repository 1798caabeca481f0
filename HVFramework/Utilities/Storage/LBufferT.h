#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "Utilities/Storage/BufferT.h"
#include "Utilities/Storage/LIBuffer.h"

#include <algorithm>
#include <cstring>

namespace HV {

// The reference-counted BufferT: copied by the copy-on-write machinery when a
// holder needs a private one.
template <std::uint32_t Grow, std::uint32_t Spare, std::uint32_t Align, class TPointer, IAllocator* (*Alloc)()>
class LBufferT : public BufferT<Grow, Spare, Align, TPointer, Alloc>, public LIBuffer
{
    using Buffer = BufferT<Grow, Spare, Align, TPointer, Alloc>;

public:
    explicit LBufferT(std::uint32_t size = 0, std::uint32_t reserve = 0, bool zeroFill = false)
        : Buffer(size, reserve, zeroFill)
    {
    }

    // A new buffer as BufferT(size, reserve, zeroFill) would build it, held
    // by the returned pointer.
    static ConstRCPtr<LIBuffer> Create(std::uint32_t size, std::uint32_t reserve, bool zeroFill)
    {
        return ConstRCPtr<LIBuffer>(new LBufferT(size, reserve, zeroFill));
    }

    // A new buffer of the same size and bytes.
    ConstRCPtr<LRefCountedObject> CreateCopy() const override
    {
        ConstRCPtr<LIBuffer> copy = Create(this->GetSize(), 0, true);
        CopyBytes(copy, this->GetData(), this->GetSize());
        return copy;
    }

    ConstRCPtr<LIBuffer> CreateResizedCopy(std::uint32_t newSize, std::uint32_t offset) const override
    {
        ConstRCPtr<LIBuffer> copy = Create(newSize, 0, true);
        if (offset < this->GetSize()) {
            const std::uint32_t bytes = std::min(newSize, this->GetSize() - offset);
            CopyBytes(copy, static_cast<const std::uint8_t*>(this->GetData()) + offset, bytes);
        }
        return copy;
    }

private:
    static void CopyBytes(const ConstRCPtr<LIBuffer>& destination, const void* source, std::uint32_t bytes)
    {
        if (bytes > 0)
            std::memcpy(destination->GetData(), source, bytes);
    }
};

// The buffer of the strings' characters, and the exact-size byte buffer.
extern template class LBufferT<1, 128, 8, char*, &GetSystemAllocator>;
extern template class LBufferT<1, 0, 8, char*, &GetSystemAllocator>;
HV_TYPE_NAME("class HV::LBufferT<1,128,8,char *,&HV::GetSystemAllocator>",
             LBufferT<1, 128, 8, char*, &GetSystemAllocator>);
HV_TYPE_NAME("class HV::LBufferT<1,0,8,char *,&HV::GetSystemAllocator>",
             LBufferT<1, 0, 8, char*, &GetSystemAllocator>);

} // namespace HV
