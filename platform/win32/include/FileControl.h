// Test controls of the C runtime's file functions. System code never
// includes this header.
#pragma once

#include "PlatformExport.h"

#include "WinTypes.h"

#include <cstddef>
#include <cstdint>

namespace velmora::platform {

// Descriptors opened by _wsopen_s and not yet closed.
VELMORA_WIN32_API std::size_t OpenCrtDescriptorCount();

// The FILETIME the find-files functions give for a host file time (seconds
// and nanoseconds since 1970): clamped to what a FILETIME holds, since some
// file systems keep times far past it.
VELMORA_WIN32_API FILETIME FileTimeOfHostTime(std::int64_t seconds, long nanoseconds);

} // namespace velmora::platform
