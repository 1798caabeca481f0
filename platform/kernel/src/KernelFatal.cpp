/*
 * Flushes stdout first so earlier output comes before the message, then writes the prefixed
 * message and a newline to stderr, flushes, and aborts.
 */
#include "KernelFatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace velmora::kernel {

void KernelFatal(const char* format, ...)
{
    std::fflush(stdout);
    std::fputs("*** kernel: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

} // namespace velmora::kernel
