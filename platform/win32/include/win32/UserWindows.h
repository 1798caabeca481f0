// Top-level windows as another program finds them, and starting programs.
// The window layer does not exist yet: FindWindowA finds no window. Starting
// a program is recorded and not done (velmora::platform::ProgramStarts).
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"
#include "win32/Libraries.h"

struct HWND__;
using HWND = HWND__*;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_RESTORE = 9;

extern "C" {

// The top-level window of the class (and title, when given): null, with
// ERROR_FILE_NOT_FOUND, while no program has windows here.
VELMORA_WIN32_API HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName);
// FALSE with ERROR_INVALID_HANDLE for a window that does not exist (every
// window, for now); the call is recorded.
VELMORA_WIN32_API BOOL WINAPI ShowWindow(HWND window, int showCommand);
VELMORA_WIN32_API BOOL WINAPI SetForegroundWindow(HWND window);
// Starts the program `file` with `parameters` in `directory`: recorded, not
// run. Returns a value above 32 as success, or ERROR_FILE_NOT_FOUND (2) for
// an empty file name.
VELMORA_WIN32_API HINSTANCE WINAPI ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                                                 LPCSTR directory, INT showCommand);

} // extern "C"
