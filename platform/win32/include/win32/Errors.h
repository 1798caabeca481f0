// The calling thread's last error code.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"

extern "C" {
VELMORA_WIN32_API DWORD WINAPI GetLastError();
VELMORA_WIN32_API void WINAPI SetLastError(DWORD error);
}
