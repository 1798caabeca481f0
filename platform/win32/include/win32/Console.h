// The console: a program without one can make one for itself.
//
// Here the console is the terminal (or file) that the process's standard
// streams already lead to. A process starts without a console, as a windowed
// Windows program does: GetStdHandle answers null until AllocConsole.
// WriteConsoleW writes UTF-8 to the process's standard output or error,
// in order with what the C runtime writes there.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"

struct COORD {
    SHORT X;
    SHORT Y;
};

struct SMALL_RECT {
    SHORT Left;
    SHORT Top;
    SHORT Right;
    SHORT Bottom;
};

struct CONSOLE_SCREEN_BUFFER_INFO {
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
};
using PCONSOLE_SCREEN_BUFFER_INFO = CONSOLE_SCREEN_BUFFER_INFO*;

constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

extern "C" {

// Gives the process a console; fails with ERROR_ACCESS_DENIED when it has one.
VELMORA_WIN32_API BOOL WINAPI AllocConsole();
// The console's input, output or error handle; null while the process has no
// console, INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER for another number.
VELMORA_WIN32_API HANDLE WINAPI GetStdHandle(DWORD which);
// The screen buffer of a console output handle (80 columns, 300 lines at first).
VELMORA_WIN32_API BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE output, PCONSOLE_SCREEN_BUFFER_INFO info);
// Resizes the screen buffer; each side at least 1 and at most 32766.
VELMORA_WIN32_API BOOL WINAPI SetConsoleScreenBufferSize(HANDLE output, COORD size);
// Writes `count` UTF-16 units to a console output handle, as UTF-8.
VELMORA_WIN32_API BOOL WINAPI WriteConsoleW(HANDLE output, const void* text, DWORD count, LPDWORD written,
                                            LPVOID reserved);

} // extern "C"
