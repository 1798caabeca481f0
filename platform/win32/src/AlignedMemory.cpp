/*
 * Gives Windows-style aligned allocation over posix_memalign. Blocks come from the C heap, so
 * _aligned_free hands them straight to free.
 */
#include "win32/AlignedMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

extern "C" {

void* _aligned_malloc(std::size_t size, std::size_t alignment)
{
    // A zero or non-power-of-two alignment fails with EINVAL; 24, for example, fails because 24 &
    // 23 is 16.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    void* block = nullptr;
    // posix_memalign needs a multiple of the pointer size, so an alignment of 2 becomes 8 on a
    // 64-bit build. A size of 0 is raised to 1 and still yields a real block.
    if (posix_memalign(&block, std::max(alignment, sizeof(void*)), std::max<std::size_t>(size, 1)) != 0) {
        errno = ENOMEM;
        return nullptr;
    }
    return block;
}

void _aligned_free(void* block)
{
    std::free(block);
}

} // extern "C"
