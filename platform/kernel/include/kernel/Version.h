// The operating-system version a driver runs on, as NTDDI values
// (0x06020000: the release after 0x06010000, and so on).
#pragma once

#include "KernelExport.h"
#include "WinTypes.h"

constexpr ULONG NTDDI_WINXP = 0x05010000;
constexpr ULONG NTDDI_WS03 = 0x05020000;
constexpr ULONG NTDDI_VISTA = 0x06000000;
constexpr ULONG NTDDI_VISTASP1 = 0x06000100;
constexpr ULONG NTDDI_WIN7 = 0x06010000;
constexpr ULONG NTDDI_WIN8 = 0x06020000;

// TRUE when the running system is this version or a later one.
NTKERNELAPI BOOLEAN RtlIsNtDdiVersionAvailable(ULONG Version);
