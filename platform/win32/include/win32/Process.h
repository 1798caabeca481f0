// What a process learns of where it runs: its command line, the user's and
// the system's language, its code page, and the time of day.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"
#include "win32/Libraries.h"

#include <string>
#include <vector>

using LCID = DWORD;
using LANGID = WORD;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek; // 0 Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

extern "C" {

// The whole command line: the program's path in quotes, then the arguments
// as the host's main gave them (velmora::platform::SetCommandLine).
VELMORA_WIN32_API LPWSTR WINAPI GetCommandLineW();

// English (United States, 0x0409) unless set (velmora::platform::SetLanguages).
VELMORA_WIN32_API LCID WINAPI GetUserDefaultLCID();
VELMORA_WIN32_API LANGID WINAPI GetUserDefaultLangID();
VELMORA_WIN32_API LANGID WINAPI GetSystemDefaultLangID();

// The ANSI code page, in which the narrow ("A") functions and CF_TEXT take
// text: UTF-8 here, always.
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
VELMORA_WIN32_API UINT WINAPI GetACP();

// The current time in UTC, on the platform's clock.
VELMORA_WIN32_API void WINAPI GetSystemTime(LPSYSTEMTIME time);

// The process's pseudo handle, (HANDLE)-1, which needs no CloseHandle.
VELMORA_WIN32_API HANDLE WINAPI GetCurrentProcess();

} // extern "C"

namespace velmora::platform {

// Builds the command line from the host's arguments (UTF-8, without the
// program's own name), each quoted as Windows programs read them back.
VELMORA_WIN32_API void SetCommandLine(const std::vector<std::string>& arguments);
// The arguments part of GetCommandLineW: what follows the program's path and
// the blanks after it (the command line a program's wWinMain receives).
VELMORA_WIN32_API LPWSTR CommandLineArguments();
// The user's locale and the system's language. Language IDs are the low 16
// bits of a locale ID.
VELMORA_WIN32_API void SetLanguages(LCID userLocale, LANGID systemLanguage);

// "kernel32": always loaded, found by GetModuleHandleW, and offering
// "IsWow64Process" through GetProcAddress (BOOL WINAPI (HANDLE process,
// BOOL* wow64)), which answers for the current process only. A 64-bit
// process never runs under WOW64, so it answers FALSE unless a test makes
// the entry absent (as on systems before WOW64) or answer TRUE (a 32-bit
// program on a 64-bit system).
VELMORA_WIN32_API HMODULE Kernel32Module();
enum class Wow64Entry { Absent, AnswersFalse, AnswersTrue };
VELMORA_WIN32_API void SetWow64Entry(Wow64Entry entry);
// What kernel32 offers under that name; null for anything else.
VELMORA_WIN32_API FARPROC Kernel32Function(const char* name);

} // namespace velmora::platform
