// Test controls of the C runtime's file functions. System code never
// includes this header.
#pragma once

#include "PlatformExport.h"

#include <cstddef>

namespace velmora::platform {

// Descriptors opened by _wsopen_s and not yet closed.
VELMORA_WIN32_API std::size_t OpenCrtDescriptorCount();

} // namespace velmora::platform
