// The C runtime's aligned heap blocks.
#pragma once

#include "PlatformExport.h"

#include <cstddef>

extern "C" {

// A block of `size` bytes at a multiple of `alignment` (a power of two), or
// null (errno EINVAL for a bad alignment, ENOMEM). Free it with _aligned_free.
VELMORA_WIN32_API void* _aligned_malloc(std::size_t size, std::size_t alignment);
VELMORA_WIN32_API void _aligned_free(void* block);

} // extern "C"
