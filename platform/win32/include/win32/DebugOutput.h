// The debugger's output stream.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"

extern "C" {
// The narrow text is UTF-8, the ANSI code page here (GetACP).
VELMORA_WIN32_API void WINAPI OutputDebugStringA(LPCSTR text);
// The same, for UTF-16 text.
VELMORA_WIN32_API void WINAPI OutputDebugStringW(LPCWSTR text);
}
