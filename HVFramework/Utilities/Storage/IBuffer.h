#pragma once

#include "WinTypes.h"

#include <cstdint>

namespace HV {

// A growable block of memory with a used size. Sizes and offsets are byte
// counts.
class IBuffer
{
public:
    // The used size.
    virtual std::uint32_t GetSize() const = 0;
    // Sets the used size; when the capacity changes the contents are lost.
    // Returns the new size.
    virtual std::uint32_t SetSize(std::uint32_t size) = 0;
    // Sets the used size keeping the contents up to the smaller of the old
    // and new sizes. Returns the new size.
    virtual std::uint32_t Resize(std::uint32_t size) = 0;
    // Writes `value` into `length` bytes from `offset` (a negative length: up
    // to the end). E_INVALIDARG, writing nothing, for a range past the used
    // size.
    virtual HRESULT Fill(std::uint8_t value, std::uint32_t offset, std::int32_t length) = 0;
    // Writes the 16-bit `value` `count` times from the byte `offset` (a
    // negative count: as many as fit before the end). E_INVALIDARG, writing
    // nothing, for a range past the used size.
    virtual HRESULT Fill16(std::uint16_t value, std::uint32_t offset, std::int32_t count) = 0;
    // The bytes allocated.
    virtual std::uint32_t GetCapacity() const = 0;
    // The first byte; null when there is no block.
    virtual void* GetData() const = 0;

protected:
    ~IBuffer() = default;
};

} // namespace HV
