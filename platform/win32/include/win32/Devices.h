// Opening devices by their paths and sending them I/O control requests.
// CreateFile reaches only the device namespace here (see
// velmora::platform::RegisterDevice): paths that start with "\\?\" or "\\.\"
// name a device; files are opened through the C runtime's functions.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"
#include "win32/Synchronization.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;

constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_NOT_FOUND = 1168;

// The record of an asynchronous request. Every request here completes before
// DeviceIoControl returns, so the record is only accepted.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

extern "C" {

// Opens a device of the device namespace (the path's letter case does not
// matter). Only OPEN_EXISTING is served; the access, share mode, attributes
// and template are passed on to nobody. Fails with INVALID_HANDLE_VALUE and
// ERROR_FILE_NOT_FOUND for a path no device is registered under (or any
// path that is not a device path), ERROR_INVALID_PARAMETER for another
// disposition, or the device's own refusal.
VELMORA_WIN32_API HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                            LPSECURITY_ATTRIBUTES attributes, DWORD creationDisposition,
                                            DWORD flagsAndAttributes, HANDLE templateFile);
VELMORA_WIN32_API HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                            LPSECURITY_ATTRIBUTES attributes, DWORD creationDisposition,
                                            DWORD flagsAndAttributes, HANDLE templateFile);
// Sends one request to the device behind the handle and returns when it is
// done, with or without an OVERLAPPED record. TRUE on success; FALSE with the
// device's error as the last error (ERROR_MORE_DATA still reports the bytes
// written), or ERROR_INVALID_HANDLE for a handle that is no open device.
// `bytesReturned` may be null only with an OVERLAPPED record, as on Windows;
// with one, its InternalHigh receives the count too.
VELMORA_WIN32_API BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                                              LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                                              LPOVERLAPPED overlapped);

} // extern "C"

inline HANDLE CreateFile(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                         DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    return CreateFileW(fileName, desiredAccess, shareMode, attributes, creationDisposition, flagsAndAttributes,
                       templateFile);
}
