#pragma once

#include <cstddef>
#include <cstdint>

namespace HV {

// A source of memory blocks.
class IAllocator
{
public:
    // A block of `size` bytes, or null.
    virtual void* Allocate(std::size_t size) = 0;
    // A zero-filled block of count × size bytes, or null.
    virtual void* AllocateZeroed(std::size_t count, std::size_t size) = 0;
    // A block of the new size holding the old contents up to the smaller of
    // the two sizes (the block may move), or null with `block` untouched.
    virtual void* Reallocate(void* block, std::size_t size) = 0;
    // Gives the block back; returns 0.
    virtual std::int32_t Free(void* block) = 0;

protected:
    ~IAllocator() = default;
};

} // namespace HV
