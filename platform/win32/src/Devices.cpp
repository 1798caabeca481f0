/*
 * Opens device paths through CreateFileA and CreateFileW and forwards control requests to them.
 * Both entries reduce the name to UTF-8 and pass only the path and creation disposition on;
 * access, sharing, attributes and template are ignored. An opened device is inserted into the
 * shared handle table. DeviceIoControl later finds it there as a DeviceFile and calls its Control.
 * Failures go to the thread's last error.
 */
#include "win32/Devices.h"

#include "win32/Errors.h"

#include "platform/DeviceNamespace.h"
#include "platform/HandleTable.h"
#include "platform/Text.h"

#include <string>

using velmora::platform::DeviceFile;
using velmora::platform::HandleTable;

namespace {

HANDLE OpenDevicePath(std::string_view path, DWORD creationDisposition)
{
    // Anything that is not a device path, including a null or empty name, is FILE_NOT_FOUND.
    // Devices open only as existing, so every other disposition is INVALID_PARAMETER.
    if (path.empty() || !velmora::platform::IsDevicePath(path)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (creationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_SUCCESS;
    auto file = velmora::platform::OpenDevice(path, error);
    if (!file) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = HandleTable::Instance().Insert(std::move(file));
    // A null handle from Insert is taken to mean the table is full.
    if (handle == nullptr) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

} // namespace

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition, DWORD,
                          HANDLE)
{
    return OpenDevicePath(fileName != nullptr ? std::string_view(fileName) : std::string_view(),
                          creationDisposition);
}

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition, DWORD,
                          HANDLE)
{
    const std::string path = fileName != nullptr ? velmora::platform::Utf16ToUtf8(fileName) : std::string();
    return OpenDevicePath(path, creationDisposition);
}

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                            LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped)
{
    // The reference keeps the file alive through the request even when
    // another thread closes the handle meanwhile.
    const auto file = HandleTable::Instance().ReferenceAs<DeviceFile>(device);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD returned = 0;
    const DWORD error = file->Control(ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize, returned);
    // The count and status are copied out even on failure. The call has finished before it
    // returns, and the OVERLAPPED only receives the status and count.
    if (bytesReturned != nullptr)
        *bytesReturned = returned;
    if (overlapped != nullptr) {
        overlapped->Internal = error;
        overlapped->InternalHigh = returned;
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
