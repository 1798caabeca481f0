// Export macro of the kernel emulation module. Like every platform module it is
// built with hidden visibility; what drivers and tests may call is marked.
#pragma once

#include "PlatformExport.h"

#define VELMORA_KERNEL_API VELMORA_EXPORT

// Kernel routines have C linkage, as the kernel's exports do.
#define NTKERNELAPI extern "C" VELMORA_KERNEL_API

#define DECLSPEC_NORETURN __attribute__((noreturn))
