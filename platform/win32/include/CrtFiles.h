// The C runtime's low-level file functions over descriptors (io.h), the
// file-status queries (sys/stat.h) and their constants, over Windows paths
// mapped under the data root.
//
// Descriptors are the C runtime's own small numbers: 0, 1 and 2 are the
// standard streams, files get the lowest free number from 3 on, and a number
// that is not open gives EBADF. Files are always binary: _O_TEXT is refused.
// Sharing modes are accepted but not enforced. Sizes and offsets are 32-bit
// (LONG), as the functions' names say: a position or size beyond
// 2147483647 bytes is refused rather than cut.
//
// Failures return -1 (_wsopen_s: the error) and set errno to the C runtime's
// code: ENOENT, EEXIST, EACCES, EBADF, EINVAL, EMFILE, EOVERFLOW.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"

#include <cerrno>
#include <cstdio> // SEEK_SET, SEEK_CUR, SEEK_END

// _wsopen_s open flags.
constexpr int _O_RDONLY = 0x0000;
constexpr int _O_WRONLY = 0x0001;
constexpr int _O_RDWR = 0x0002;
constexpr int _O_APPEND = 0x0008;
constexpr int _O_CREAT = 0x0100;
constexpr int _O_TRUNC = 0x0200;
constexpr int _O_EXCL = 0x0400;
constexpr int _O_TEXT = 0x4000;
constexpr int _O_BINARY = 0x8000;

// Sharing modes.
constexpr int _SH_DENYRW = 0x10;
constexpr int _SH_DENYWR = 0x20;
constexpr int _SH_DENYRD = 0x30;
constexpr int _SH_DENYNO = 0x40;

// Permission of a created file, and the mode bits of a status.
constexpr int _S_IREAD = 0x0100;
constexpr int _S_IWRITE = 0x0080;
constexpr int _S_IEXEC = 0x0040;
constexpr int _S_IFMT = 0xF000;
constexpr int _S_IFDIR = 0x4000;
constexpr int _S_IFREG = 0x8000;

// A file's status with a 32-bit size. (The times are not served here.)
struct _stat64i32 {
    unsigned int st_dev;
    unsigned short st_ino;
    unsigned short st_mode; // _S_IFDIR or _S_IFREG, and _S_IREAD/_S_IWRITE/_S_IEXEC for all three classes
    short st_nlink;
    short st_uid;
    short st_gid;
    unsigned int st_rdev;
    LONG st_size;
};

// Opens `filename`: *pfh is the new descriptor (-1 on failure); returns 0 or
// the error (also left in errno). With _O_CREAT a missing file is made, with
// the permission `pmode` (without _S_IWRITE it is read-only); with _O_EXCL as
// well an existing one is refused (EEXIST). A folder is refused (EACCES).
VELMORA_WIN32_API int _wsopen_s(int* pfh, const WCHAR* filename, int oflag, int shflag, int pmode);

// Bytes read (0 at the end of the file), or -1.
VELMORA_WIN32_API int _read(int fd, void* buffer, unsigned int count);
// Bytes written (all of them unless the disk fails), or -1.
VELMORA_WIN32_API int _write(int fd, const void* buffer, unsigned int count);
// Moves the position (origin SEEK_SET, SEEK_CUR or SEEK_END) and returns the
// new one, or -1 leaving it where it was: before the start, or beyond
// 2147483647.
VELMORA_WIN32_API LONG _lseek(int fd, LONG offset, int origin);
VELMORA_WIN32_API int _close(int fd);

// 0 and the status, or -1: EBADF, ENOENT, or EOVERFLOW for a size beyond
// 2147483647. The narrow path is UTF-8 (the code page of this system's ANSI
// functions).
VELMORA_WIN32_API int _fstat64i32(int fd, struct _stat64i32* buffer);
VELMORA_WIN32_API int _stat64i32(const char* path, struct _stat64i32* buffer);
VELMORA_WIN32_API int _wstat64i32(const WCHAR* path, struct _stat64i32* buffer);
