// Version information: the version block a program or module carries as its
// resource of type RT_VERSION, id 1 (compiled by the build from the
// program's resource description), read through the program's file name.
#pragma once

#include "WinTypes.h"
#include "ui/Resources.h"
#include "ui/UiExport.h"

#define RT_VERSION MAKEINTRESOURCEW(16)

// The block's fixed part ("\"), as Windows lays it out.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature; // VS_FFI_SIGNATURE
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000u;
constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003Fu;
constexpr DWORD VS_FF_DEBUG = 0x1u;
constexpr DWORD VS_FF_PRERELEASE = 0x2u;
constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004u;
constexpr DWORD VFT_APP = 1;
constexpr DWORD VFT_DLL = 2;

extern "C" {

// The size of a file's version block, and 0 in `handle` (which may be null).
// The file is the program's own (by its file name alone, as the system's
// search finds it first, or by its full path, GetModuleFileNameW) or a
// loaded module (likewise). 0 with ERROR_FILE_NOT_FOUND for any other file,
// ERROR_RESOURCE_TYPE_NOT_FOUND for one without a version block,
// ERROR_INVALID_PARAMETER for a null name. Fails on demand
// ("GetFileVersionInfoSize", ERROR_FILE_NOT_FOUND).
VELMORA_UI_API DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// Copies the file's version block into `data`, cut to `size` bytes when
// smaller (the copy's length then says so, so VerQueryValueW stays inside
// it). Fails as GetFileVersionInfoSizeW does, and on demand
// ("GetFileVersionInfo", ERROR_ACCESS_DENIED).
VELMORA_UI_API BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
// A value inside a version block by its path: "\" the fixed part,
// "\VarFileInfo\Translation" the (language, code page) pairs, and
// "\StringFileInfo\<language><code page>\<name>" a text (eight hexadecimal
// digits; names and digits compared without regard to letter case).
// `value` points into the block; `length` is in characters, with the
// terminating zero, for a text and in bytes otherwise. FALSE (and 0) when
// the path names nothing or the block is damaged. Fails on demand
// ("VerQueryValue", ERROR_RESOURCE_TYPE_NOT_FOUND).
VELMORA_UI_API BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, UINT* length);

} // extern "C"
