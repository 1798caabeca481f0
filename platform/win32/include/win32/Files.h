// Files and folders by Windows path (see velmora::platform::MapWindowsPath
// for where they lie here): folder creation, deletion, and the find-files
// search.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// One entry of a search. cAlternateFileName (the short name) stays empty:
// names here have no short form.
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
using PWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

extern "C" {

// Starts a search for the entries of a folder whose names match the last
// name of `fileName`: '*' matches any run of characters, '?' any one, letter
// case is ignored, and a pattern ending in ".*" also matches names without an
// extension ("*.*" matches every name). A folder other than a drive root
// lists "." and ".." first; the other entries follow in the order of their
// upper-case names. The entries are those present when the search starts.
// Fails with INVALID_HANDLE_VALUE and ERROR_FILE_NOT_FOUND when nothing
// matches, ERROR_PATH_NOT_FOUND when the folder does not exist,
// ERROR_INVALID_NAME for a pattern that cannot name a file.
VELMORA_WIN32_API HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
// The next entry; FALSE with ERROR_NO_MORE_FILES after the last one.
VELMORA_WIN32_API BOOL WINAPI FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData);
VELMORA_WIN32_API BOOL WINAPI FindClose(HANDLE findFile);

// Makes one folder (its parent must exist): ERROR_ALREADY_EXISTS when the
// name is taken (by a folder or a file), ERROR_PATH_NOT_FOUND when the parent
// is missing. The security attributes (a pointer or null) are not used.
VELMORA_WIN32_API BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, void* securityAttributes);
// Deletes a file: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, or
// ERROR_ACCESS_DENIED for a folder.
VELMORA_WIN32_API BOOL WINAPI DeleteFileW(LPCWSTR fileName);

} // extern "C"

