// The C runtime's wide-character functions, over Windows' 16-bit WCHAR.
//
// Windows code calls these under their C runtime names and expects the C
// runtime's behaviour: a wide format's %s takes a wide string, numbers are read
// and written in the "C" locale whatever the process locale is, and the secure
// formatters never write past the buffer they are given. The names that glibc
// also has (wcslen, towlower, ...) are C++ overloads on WCHAR, so they never
// meet glibc's wchar_t functions.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Count argument of the secure formatters: write as much as fits and
// terminate, instead of failing when the text is too long.
#define _TRUNCATE (static_cast<std::size_t>(-1))

// Length of a zero-terminated text in code units; 0 for a null pointer.
VELMORA_WIN32_API std::size_t wcslen(const WCHAR* text);

// Ordinal comparisons of code units (negative, 0 or positive).
VELMORA_WIN32_API int wcscmp(const WCHAR* a, const WCHAR* b);
VELMORA_WIN32_API int wcsncmp(const WCHAR* a, const WCHAR* b, std::size_t count);

// Case-insensitive comparisons: both code units are mapped with towlower
// before they are compared, as unsigned 16-bit values. A null pointer
// compares as an empty text.
VELMORA_WIN32_API int _wcsicmp(const WCHAR* a, const WCHAR* b);
VELMORA_WIN32_API int _wcsnicmp(const WCHAR* a, const WCHAR* b, std::size_t count);

// Simple (one unit to one unit) case mapping. Covered: ASCII, Latin-1,
// Latin Extended-A, the regular pairs of Latin Extended-B, Greek and Coptic,
// Cyrillic and its supplement, Armenian, Latin Extended Additional, Roman
// numerals, circled letters, Glagolitic and the fullwidth Latin letters. Every
// other code unit, surrogates included, maps to itself.
VELMORA_WIN32_API WCHAR towlower(WCHAR c);
VELMORA_WIN32_API WCHAR towupper(WCHAR c);

// Decimal integers: leading white space, an optional sign, then digits; the
// rest is ignored. A value beyond the type's range gives its minimum or
// maximum. A null pointer or a text without digits gives 0.
VELMORA_WIN32_API int _wtoi(const WCHAR* text);
VELMORA_WIN32_API LONG _wtol(const WCHAR* text);
VELMORA_WIN32_API std::int64_t _wtoi64(const WCHAR* text);

// A floating-point number as strtod reads it in the "C" locale (decimal and
// hexadecimal forms, "inf", "nan"); 0.0 for a null pointer or no number.
VELMORA_WIN32_API double _wtof(const WCHAR* text);

// The secure wide formatters. Conversions (Microsoft's meaning over 16-bit
// units): %s and %c take a wide string or character, %hs and %hc narrow ones
// (bytes widened one to one), %ls, %ws, %lc and %wc wide ones, %S and %C the
// opposite width; %d %i %u %o %x %X with the sizes hh, h, l (32 bits), ll,
// I64, I32, I (pointer-sized), z, t, j; %e %E %f %F %g %G %a %A with a double
// (l and L too); %p as upper-case hexadecimal digits of the pointer's full
// width; %%. Flags - + space # 0, widths and precisions, both also as '*'.
// %n and unknown conversions are refused.
//
// _vsnwprintf_s writes at most `count` units and a terminator into `buffer`
// of `sizeOfBuffer` units:
//  - count == _TRUNCATE, or count < sizeOfBuffer: a text that is too long is
//    cut (at sizeOfBuffer - 1 or count units), terminated, and -1 returned;
//  - otherwise the whole text and its terminator must fit in the buffer; when
//    they do not, the buffer is emptied and -1 returned.
// A null buffer or format, a zero size, or a refused conversion empties the
// buffer (when there is one) and returns -1. Otherwise the result is the
// number of units written, without the terminator.
VELMORA_WIN32_API int _vsnwprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, std::size_t count,
                                    const WCHAR* format, va_list args);
VELMORA_WIN32_API int _snwprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, std::size_t count,
                                   const WCHAR* format, ...);

// The whole text and its terminator must fit in the buffer; otherwise the
// buffer is emptied and -1 returned.
VELMORA_WIN32_API int vswprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, const WCHAR* format, va_list args);
VELMORA_WIN32_API int swprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, const WCHAR* format, ...);

// The array forms that take the buffer size from the array.
template <std::size_t N>
int swprintf_s(WCHAR (&buffer)[N], const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = vswprintf_s(buffer, N, format, args);
    va_end(args);
    return result;
}

template <std::size_t N>
int _snwprintf_s(WCHAR (&buffer)[N], std::size_t count, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = _vsnwprintf_s(buffer, N, count, format, args);
    va_end(args);
    return result;
}
