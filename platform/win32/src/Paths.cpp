/*
 * Answers GetLongPathNameW by mapping the caller's path through the platform path mapping and
 * handing back the Windows form it yields, turning each mapping failure into its Win32 error code.
 */
#include "win32/Errors.h"
#include "win32/Paths.h"

#include "platform/PathMapping.h"

#include <algorithm>

using velmora::platform::MappedPath;

extern "C" {

DWORD WINAPI GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size)
{
    if (shortPath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const MappedPath mapped = velmora::platform::MapWindowsPath(shortPath);
    switch (mapped.status) {
    case MappedPath::Status::Found:
        break;
    case MappedPath::Status::FileMissing:
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    case MappedPath::Status::PathMissing:
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    case MappedPath::Status::InvalidName:
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    case MappedPath::Status::TooLong:
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    case MappedPath::Status::Outside:
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    const std::u16string& path = mapped.windows;
    // A null or short buffer gets the size it needs, terminator included, and nothing is written:
    // a 10-unit path with size 10 returns 11. On success the length without the terminator is
    // returned, here 10.
    if (longPath == nullptr || path.size() >= size)
        return static_cast<DWORD>(path.size() + 1);
    std::copy(path.begin(), path.end(), longPath);
    longPath[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

} // extern "C"
