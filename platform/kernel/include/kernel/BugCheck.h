// Bug checks: the kernel's way of stopping the system when an invariant is
// broken. Here they end the process with a message giving the code and the
// four parameters.
#pragma once

#include "KernelExport.h"
#include "WinTypes.h"

constexpr ULONG IRQL_NOT_GREATER_OR_EQUAL = 0x00000009;
constexpr ULONG IRQL_NOT_LESS_OR_EQUAL = 0x0000000A;
constexpr ULONG BAD_POOL_CALLER = 0x000000C2;

NTKERNELAPI DECLSPEC_NORETURN void KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR BugCheckParameter1,
                                              ULONG_PTR BugCheckParameter2, ULONG_PTR BugCheckParameter3,
                                              ULONG_PTR BugCheckParameter4);
