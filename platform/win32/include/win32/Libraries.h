// Loading modules by their Windows names.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
// A function found by GetProcAddress; callers cast it to its real type (a
// function of no arguments and no result is the type GCC lets one cast from
// without a warning).
using FARPROC = void(WINAPI*)();

extern "C" {

// Loads a module by name ("ParamBridge.dll"; ".dll" is added to a name
// without extension) or by a full Windows path. In the module folder (that of
// GetModuleFileNameW(NULL, ...)) the file name is what counts; in any other
// folder only a module installed there (InstallModuleFile) loads, a missing
// file failing with ERROR_MOD_NOT_FOUND and a file that is no module with
// ERROR_BAD_EXE_FORMAT. Names the module table does not know fail with
// ERROR_MOD_NOT_FOUND.
// Loading a module again returns the same handle and counts one more load.
VELMORA_WIN32_API HMODULE WINAPI LoadLibraryW(LPCWSTR name);
// The name is UTF-8.
VELMORA_WIN32_API HMODULE WINAPI LoadLibraryA(LPCSTR name);
// Null with ERROR_PROC_NOT_FOUND when the module does not export the name.
VELMORA_WIN32_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
VELMORA_WIN32_API BOOL WINAPI FreeLibrary(HMODULE module);
// The Windows path of a loaded module, or of the program for null, with
// backslashes. When the buffer is too small the name is cut to size - 1
// characters and terminated, and the result is `size` with
// ERROR_INSUFFICIENT_BUFFER, as on Windows. The program's own handle
// (GetModuleHandleW(NULL)) names the program too. Fails on demand
// ("GetModuleFileName", ERROR_MOD_NOT_FOUND).
VELMORA_WIN32_API DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
VELMORA_WIN32_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

} // extern "C"

inline HMODULE LoadLibrary(LPCWSTR name)
{
    return LoadLibraryW(name);
}
inline DWORD GetModuleFileName(HMODULE module, LPWSTR fileName, DWORD size)
{
    return GetModuleFileNameW(module, fileName, size);
}
