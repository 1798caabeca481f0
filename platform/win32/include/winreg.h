// The Win32 registry API (advapi32) over the process's registry hive.
//
// Results are Windows error codes. Key handles are a handle space of their
// own; a handle that was never opened or is already closed gives
// ERROR_INVALID_HANDLE. HKEY_LOCAL_MACHINE\Software has a 32-bit view apart
// from the native one: a 32-bit build sees the 32-bit view unless it asks for
// KEY_WOW64_64KEY, a 64-bit build the native one unless it asks for
// KEY_WOW64_32KEY. The ANSI (A) functions use UTF-8 as their code page.
#pragma once

#include "PlatformExport.h"
#include "RegistryTypes.h"
#include "WinTypes.h"

// HKEY points to an incomplete type, so a key handle can only be compared and passed on, never
// dereferenced; its values are the predefined roots below or handles the Reg functions hand out.
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

// The predefined keys: 0x80000000 and up, sign-extended to the pointer's width.
#define VELMORA_PREDEFINED_HKEY(value) \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(value)))))
// Because of the sign extension above, a 64-bit build turns 0x80000000 into the pointer
// 0xFFFFFFFF80000000, and a 32-bit build keeps it as 0x80000000. The four roots differ only in
// their low two bits.
#define HKEY_CLASSES_ROOT VELMORA_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER VELMORA_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE VELMORA_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS VELMORA_PREDEFINED_HKEY(0x80000003u)

// Access rights of a key handle.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
// The two view bits go into samDesired beside the access rights. Each one overrides the build's
// default view of HKEY_LOCAL_MACHINE\Software.
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
// Both view bits together (0x100 | 0x200 = 0x300), which is usable as a mask to test whether
// either was asked for.
constexpr REGSAM KEY_WOW64_RES = 0x0300;
constexpr REGSAM KEY_READ = 0x20019;   // read control + query, enumerate, notify
constexpr REGSAM KEY_WRITE = 0x20006;  // read control + set value, create sub-key
// KEY_EXECUTE has exactly the bits of KEY_READ, so the two cannot be told apart in a handle's
// rights.
constexpr REGSAM KEY_EXECUTE = 0x20019;
// 0xF003F is the standard-rights bits 0xF0000 plus all six key rights above, since 0x1 through
// 0x20 sum to 0x3F. It holds neither view bit.
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// RegCreateKeyEx options and dispositions.
constexpr DWORD REG_OPTION_RESERVED = 0;
// Non-volatile is just the absence of REG_OPTION_VOLATILE, so it equals REG_OPTION_RESERVED and
// cannot be tested for as a bit of its own.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_OPTION_CREATE_LINK = 2;
constexpr DWORD REG_OPTION_BACKUP_RESTORE = 4;
constexpr DWORD REG_OPTION_OPEN_LINK = 8;
// RegCreateKeyEx writes one of these two through lpdwDisposition, telling whether the key was made
// or was already there.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

extern "C" {

// hKey is either one of the predefined roots or a handle opened earlier. On success phkResult
// receives a new handle, to be given back with RegCloseKey.
VELMORA_WIN32_API LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                               PHKEY phkResult);
VELMORA_WIN32_API LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                               PHKEY phkResult);

// lpSecurityAttributes takes a SECURITY_ATTRIBUTES pointer or null; it is not used.
VELMORA_WIN32_API LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                                                 DWORD dwOptions, REGSAM samDesired, void* lpSecurityAttributes,
                                                 PHKEY phkResult, LPDWORD lpdwDisposition);
// Unlike the open call, this makes the key when it is missing. lpdwDisposition, when given,
// reports which of the two dispositions above applied.
VELMORA_WIN32_API LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                                                 DWORD dwOptions, REGSAM samDesired, void* lpSecurityAttributes,
                                                 PHKEY phkResult, LPDWORD lpdwDisposition);

// As in Win32, lpcbData counts bytes, not characters: it holds the buffer's size on entry and the
// value's size on return.
VELMORA_WIN32_API LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                                  LPBYTE lpData, LPDWORD lpcbData);
VELMORA_WIN32_API LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                                  LPBYTE lpData, LPDWORD lpcbData);

VELMORA_WIN32_API LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                                                const BYTE* lpData, DWORD cbData);
VELMORA_WIN32_API LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                                const BYTE* lpData, DWORD cbData);

// dwIndex counts from 0 across the key's sub-keys. lpcchName counts characters, unlike the byte
// count lpcbData of the value functions.
VELMORA_WIN32_API LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                                               LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                                               PFILETIME lpftLastWriteTime);
VELMORA_WIN32_API LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                               LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                               PFILETIME lpftLastWriteTime);

// Only the wide form of value enumeration is declared, and the UNICODE switch below gives it no
// generic name.
VELMORA_WIN32_API LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                               LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

VELMORA_WIN32_API LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                                  LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen,
                                                  LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                                  LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                                  LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);
VELMORA_WIN32_API LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                                  LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen,
                                                  LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                                  LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                                  LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);

VELMORA_WIN32_API LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
VELMORA_WIN32_API LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

VELMORA_WIN32_API LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
VELMORA_WIN32_API LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// Here samDesired can carry a view bit to name the Software view the sub-key lies in. This form
// has no ANSI version and no generic name.
VELMORA_WIN32_API LSTATUS WINAPI RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);

VELMORA_WIN32_API LSTATUS WINAPI RegCloseKey(HKEY hKey);

} // extern "C"

#ifdef UNICODE
// A UNICODE build maps the generic names to the wide forms; any other build gets the A forms,
// which read their text as UTF-8.
#define RegOpenKeyEx RegOpenKeyExW
#define RegCreateKeyEx RegCreateKeyExW
#define RegQueryValueEx RegQueryValueExW
#define RegSetValueEx RegSetValueExW
#define RegEnumKeyEx RegEnumKeyExW
#define RegQueryInfoKey RegQueryInfoKeyW
#define RegDeleteValue RegDeleteValueW
#define RegDeleteKey RegDeleteKeyW
#else
#define RegOpenKeyEx RegOpenKeyExA
#define RegCreateKeyEx RegCreateKeyExA
#define RegQueryValueEx RegQueryValueExA
#define RegSetValueEx RegSetValueExA
#define RegEnumKeyEx RegEnumKeyExA
#define RegQueryInfoKey RegQueryInfoKeyA
#define RegDeleteValue RegDeleteValueA
#define RegDeleteKey RegDeleteKeyA
#endif
