// Message boxes, system error texts, the system version and the fonts
// folder. A message box never shows or blocks here: it is recorded and
// answered from the script tests give (see ShellControl.h).
#pragma once

#include "WinTypes.h"
#include "ui/UiExport.h"
#include "ui/Windows.h"

#include <cstdarg>

using HLOCAL = void*;

// MessageBoxW types, icons and answers.
constexpr UINT MB_OK = 0x00000000u;
constexpr UINT MB_OKCANCEL = 0x00000001u;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002u;
constexpr UINT MB_YESNOCANCEL = 0x00000003u;
constexpr UINT MB_YESNO = 0x00000004u;
constexpr UINT MB_RETRYCANCEL = 0x00000005u;
constexpr UINT MB_ICONHAND = 0x00000010u;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020u;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030u;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040u;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100u;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200u;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400u;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800u;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000u;
constexpr DWORD LANG_NEUTRAL = 0x00;
constexpr DWORD SUBLANG_DEFAULT = 0x01;
constexpr DWORD LANG_USER_DEFAULT = 0x0400;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

constexpr WORD VER_NT_WORKSTATION = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// The basic version structure is 276 bytes; with the service pack and
// product fields, 284.
struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOW) == 276 && sizeof(OSVERSIONINFOEXW) == 284);
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_FONTS = 0x0014;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

extern "C" {

// Recorded, then answered with the script's next answer, or when the script
// is empty with the first button of the type (IDOK, IDABORT, IDYES or
// IDRETRY). A null text or caption counts as empty. Windows on a display
// (X11) also write "caption: text" to stderr; none waits for a person.
VELMORA_UI_API int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The system's text of error `messageId` (FORMAT_MESSAGE_FROM_SYSTEM; any
// language), ending in "\r\n" as Windows' texts do. With
// FORMAT_MESSAGE_ALLOCATE_BUFFER `buffer` is really an LPWSTR* that receives
// a block to free with LocalFree (at least `size` characters); otherwise the
// text goes into `buffer` of `size` characters. Returns the length without
// the terminator; 0 with ERROR_MR_MID_NOT_FOUND for a code without text,
// ERROR_INSUFFICIENT_BUFFER when it does not fit, ERROR_INVALID_PARAMETER
// for other sources. Texts here have no inserts; `arguments` is not used.
VELMORA_UI_API DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                                           LPWSTR buffer, DWORD size, va_list* arguments);
// Frees a block FormatMessageW (or GlobalAlloc) gave: null on success (and
// for null); the block itself with ERROR_INVALID_HANDLE for what is no block.
VELMORA_UI_API HLOCAL WINAPI LocalFree(HLOCAL block);

// Windows 7 SP1 (6.1.7601, workstation), into either structure by its size
// field; FALSE with ERROR_INSUFFICIENT_BUFFER for another size.
VELMORA_UI_API BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info);

// CSIDL_FONTS (with or without CSIDL_FLAG_CREATE): "C:\Windows\Fonts",
// made on first use in this process and filled with links to the TrueType
// fonts (".ttf", ".ttc") the system's fontconfig lists; a file already there
// is kept. CSIDL_PERSONAL "C:\Users\User\Documents", CSIDL_LOCAL_APPDATA
// "C:\Users\User\AppData\Local", CSIDL_COMMON_APPDATA "C:\ProgramData":
// made with CSIDL_FLAG_CREATE, else E_FAIL while they do not exist. Other
// folders: E_INVALIDARG. `path` holds MAX_PATH characters.
VELMORA_UI_API HRESULT WINAPI SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);

} // extern "C"
