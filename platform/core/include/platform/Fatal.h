// Ending the process on a broken platform contract.
#pragma once

#include "PlatformExport.h"

#include <string_view>

namespace velmora::platform {

// Writes "velmora platform: <message>" to stderr and aborts. For misuse that
// Windows would punish with a hang or a crash (a deadlock under virtual time,
// leaving a lock one does not hold, using the clock before choosing it), so
// that a test fails at the fault with a message instead of timing out.
[[noreturn]] VELMORA_CORE_API void Fatal(std::string_view message);

} // namespace velmora::platform
