// Windows paths (see velmora::platform::MapWindowsPath for how they map here).
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"

extern "C" {

// The long form of an existing path: each name spelled as it is on disk
// (names here are long already), "." and ".." resolved. Returns its length;
// when the buffer is too small, the size it needs (with the terminator) and
// the buffer is left alone. 0 on failure: ERROR_FILE_NOT_FOUND when the last
// name is missing, ERROR_PATH_NOT_FOUND when a folder on the way is,
// ERROR_INVALID_NAME for what is not a path. The buffers may be the same.
VELMORA_WIN32_API DWORD WINAPI GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size);

} // extern "C"
