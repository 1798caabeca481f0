#include "Utilities/Storage/SystemAllocator.h"

#include <cstdlib>

namespace HV {

void* SystemAllocator::Allocate(std::size_t size)
{
    return std::malloc(size);
}

void* SystemAllocator::AllocateZeroed(std::size_t count, std::size_t size)
{
    return std::calloc(count, size);
}

void* SystemAllocator::Reallocate(void* block, std::size_t size)
{
    return std::realloc(block, size);
}

std::int32_t SystemAllocator::Free(void* block)
{
    std::free(block);
    return 0;
}

IAllocator* GetSystemAllocator()
{
    // Stateless and constant-initialised: it exists before any initialiser
    // asks for it and is never destroyed.
    static constinit SystemAllocator allocator;
    return &allocator;
}

} // namespace HV
