// The C runtime's way to bind its standard streams to the console.
//
// Windows code rebinds stdout, stdin and stderr to a console it has just made
// by opening the console's device names "CONOUT$" and "CONIN$" over them.
// Here the console is what the standard streams already lead to, so the
// rebinding keeps each stream where it is.
#pragma once

#include "PlatformExport.h"

#include <cstdio>

using errno_t = int;

// Reopens `stream` on `fileName` with `mode` and stores it in *result. Only
// the console's names are known here: "CONOUT$" over stdout or stderr with a
// writing mode, "CONIN$" over stdin with a reading mode; they fail with EACCES
// while the process has no console. Any other name or stream fails with EINVAL
// and leaves the stream unchanged.
VELMORA_WIN32_API errno_t freopen_s(std::FILE** result, const char* fileName, const char* mode, std::FILE* stream);
