// Counted strings and the bounded ("safe") string routines. Sizes of the Cb
// routines count bytes, of the Cch routines characters. Every result is
// terminated; a result that does not fit is truncated and reported as
// STATUS_BUFFER_OVERFLOW; a destination without room for one character, or
// larger than NTSTRSAFE_MAX_CCH characters, is STATUS_INVALID_PARAMETER.
#pragma once

#include "KernelExport.h"
#include "WinTypes.h"

#include <cstdarg>

struct UNICODE_STRING {
    USHORT Length;        // bytes, without a terminator
    USHORT MaximumLength; // bytes
    PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

struct ANSI_STRING {
    USHORT Length;
    USHORT MaximumLength;
    char* Buffer;
};
using PANSI_STRING = ANSI_STRING*;

using NTSTRSAFE_PWSTR = WCHAR*;
using NTSTRSAFE_PCWSTR = const WCHAR*;
using NTSTRSAFE_PSTR = char*;
using NTSTRSAFE_PCSTR = const char*;

constexpr SIZE_T NTSTRSAFE_MAX_CCH = 2147483647;

// Points the string at a terminated text (or at nothing for null).
NTKERNELAPI void RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString);
// TRUE when the two strings are equal (case-insensitively when asked).
NTKERNELAPI BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2,
                                          BOOLEAN CaseInSensitive);

NTKERNELAPI NTSTATUS RtlStringCbCopyW(NTSTRSAFE_PWSTR pszDest, SIZE_T cbDest, NTSTRSAFE_PCWSTR pszSrc);
NTKERNELAPI NTSTATUS RtlStringCchCopyW(NTSTRSAFE_PWSTR pszDest, SIZE_T cchDest, NTSTRSAFE_PCWSTR pszSrc);
NTKERNELAPI NTSTATUS RtlStringCbCatW(NTSTRSAFE_PWSTR pszDest, SIZE_T cbDest, NTSTRSAFE_PCWSTR pszSrc);
NTKERNELAPI NTSTATUS RtlStringCchCatW(NTSTRSAFE_PWSTR pszDest, SIZE_T cchDest, NTSTRSAFE_PCWSTR pszSrc);
NTKERNELAPI NTSTATUS RtlStringCbCopyA(NTSTRSAFE_PSTR pszDest, SIZE_T cbDest, NTSTRSAFE_PCSTR pszSrc);
NTKERNELAPI NTSTATUS RtlStringCchCopyA(NTSTRSAFE_PSTR pszDest, SIZE_T cchDest, NTSTRSAFE_PCSTR pszSrc);
NTKERNELAPI NTSTATUS RtlStringCbCatA(NTSTRSAFE_PSTR pszDest, SIZE_T cbDest, NTSTRSAFE_PCSTR pszSrc);
// Length of a terminated text within a bound: STATUS_INVALID_PARAMETER when
// no terminator lies within it.
NTKERNELAPI NTSTATUS RtlStringCbLengthW(NTSTRSAFE_PCWSTR psz, SIZE_T cbMax, SIZE_T* pcbLength);
NTKERNELAPI NTSTATUS RtlStringCchLengthW(NTSTRSAFE_PCWSTR psz, SIZE_T cchMax, SIZE_T* pcchLength);

// Formatted output, as the wide printf family formats: %s and %ws are wide
// texts, %hs and %S narrow ones, %c a wide character; d, i, u, x, X, o with
// the flags, width, precision and the h, l, ll and I64 sizes; %p; %%.
NTKERNELAPI NTSTATUS RtlStringCbPrintfW(NTSTRSAFE_PWSTR pszDest, SIZE_T cbDest, NTSTRSAFE_PCWSTR pszFormat, ...);
NTKERNELAPI NTSTATUS RtlStringCchPrintfW(NTSTRSAFE_PWSTR pszDest, SIZE_T cchDest, NTSTRSAFE_PCWSTR pszFormat, ...);
NTKERNELAPI NTSTATUS RtlStringCbVPrintfW(NTSTRSAFE_PWSTR pszDest, SIZE_T cbDest, NTSTRSAFE_PCWSTR pszFormat,
                                        va_list argList);
// The narrow form: %s is a narrow text, %ws and %S wide ones.
NTKERNELAPI NTSTATUS RtlStringCbPrintfA(NTSTRSAFE_PSTR pszDest, SIZE_T cbDest, NTSTRSAFE_PCSTR pszFormat, ...);
