// Ends the process for a kernel rule the caller broke (the driver verifier's
// job on Windows): prints the message to stderr and aborts, so a debugger or
// a death test sees it where it happened.
#pragma once

namespace velmora::kernel {

[[noreturn]] void KernelFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace velmora::kernel
