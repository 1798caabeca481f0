// Which address ranges a user-mode caller may hand to the kernel: not null,
// not wrapping around, not inside a kernel pool block, and not inside a range
// a test marked inaccessible.
#pragma once

#include <cstddef>

namespace velmora::kernel {

bool IsUserRange(const void* address, std::size_t length);

} // namespace velmora::kernel
