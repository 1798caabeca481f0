// Top-level windows as another program finds them, and starting programs.
// Windows live in the windowing platform (platform/ui, see WindowLookup.h);
// without it loaded FindWindowA finds only other processes' windows
// (RemoteWindows.h), which ShowWindow and SetForegroundWindow then reach
// through their owners. Every call is recorded
// (velmora::platform::WindowCalls). Starting a program is recorded and not
// done (velmora::platform::ProgramStarts).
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
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

extern "C" {

// The window of the class (and title, when given), letter case ignored: null,
// with ERROR_FILE_NOT_FOUND, when there is none.
VELMORA_WIN32_API HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName);
// Shows, hides, minimises, maximises or restores the window and activates
// it as the command says (ui/Windows.h tells which). Nonzero when it was
// visible before; FALSE with ERROR_INVALID_WINDOW_HANDLE for a window that
// does not exist.
VELMORA_WIN32_API BOOL WINAPI ShowWindow(HWND window, int showCommand);
// Activates the window and makes it the foreground window; FALSE with
// ERROR_INVALID_WINDOW_HANDLE for what is no window.
VELMORA_WIN32_API BOOL WINAPI SetForegroundWindow(HWND window);
// Starts the program `file` with `parameters` in `directory`: recorded, not
// run. Returns a value above 32 as success, or ERROR_FILE_NOT_FOUND (2) for
// an empty file name.
VELMORA_WIN32_API HINSTANCE WINAPI ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                                                 LPCSTR directory, INT showCommand);
// The same with wide text, recorded in UTF-8. An http or https address is
// also handed to the desktop's browser when that is switched on
// (velmora::platform::SetOpenAddressesInBrowser); nothing else is started.
VELMORA_WIN32_API HINSTANCE WINAPI ShellExecuteW(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                                                 LPCWSTR directory, INT showCommand);

} // extern "C"
