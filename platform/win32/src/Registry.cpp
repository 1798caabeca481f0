// The Win32 registry API over the process's hive: handles, access rights,
// registry views, the callers' buffer sizes and the ANSI conversions.
#include "winreg.h"

#include "RegistryHive.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

using namespace velmora::platform;

namespace {

// Generic rights a caller may ask for, mapped onto key rights.
constexpr REGSAM GenericRead = 0x80000000u;
constexpr REGSAM GenericWrite = 0x40000000u;
constexpr REGSAM GenericExecute = 0x20000000u;
constexpr REGSAM GenericAll = 0x10000000u;
// MaximumAllowed is granted the same way as GenericAll: GrantedAccess gives it every key right.
constexpr REGSAM MaximumAllowed = 0x02000000u;

// Longest names read from a caller: a key path as long as a counted string can
// hold, and a value name as long as Windows allows; an ANSI character takes up
// to three bytes.
constexpr std::size_t MaxPathUnits = 32767;
// The ANSI overload of Argument allows three bytes per unit of these limits, so a value name may
// be up to 49149 bytes of UTF-8 before it is converted and checked again in units.
constexpr std::size_t MaxValueNameUnits = 16383;

// What a handle resolves to: the key, the view it was opened in, the rights granted with it, and
// whether it is a predefined root, which is never in the handle table, is granted every right and
// is never closed.
struct KeyRef {
    RegistryKey key;
    RegistryView view = ProcessRegistryView;
    DWORD access = 0;
    bool predefined = false;
};

RegistryHive& Hive() { return RegistryHive::Process(); }

// The handle value of a predefined root: 0x80000000 plus the root's index, taken as a 32-bit LONG
// and sign-extended, so on a 64-bit build root 1 becomes 0xFFFFFFFF80000001, the value a handle
// cast from that negative LONG carries.
std::uintptr_t PredefinedValue(RegistryRoot root)
{
    return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(static_cast<LONG>(0x80000000u + unsigned(root))));
}

// Predefined roots are matched first and get the process view and KEY_ALL_ACCESS; any other value
// must be in the open-handle table, else ERROR_INVALID_HANDLE, and on success `ref` takes over the
// looked-up entry's key, view and rights.
DWORD Resolve(HKEY handle, KeyRef& ref)
{
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    for (std::size_t i = 0; i < RegistryRootCount; ++i) {
        const auto root = RegistryRoot(i);
        if (value == PredefinedValue(root)) {
            ref = {Hive().Root(root), ProcessRegistryView, KEY_ALL_ACCESS, true};
            return ERROR_SUCCESS;
        }
    }
    RegistryKeyHandle entry;
    if (!LookupRegistryKeyHandle(value, entry))
        return ERROR_INVALID_HANDLE;
    ref = {std::move(entry.key), entry.view, entry.access, false};
    return ERROR_SUCCESS;
}

// Every bit of `right` must have been granted when the handle was opened; a missing one gives
// ERROR_ACCESS_DENIED.
DWORD Require(const KeyRef& ref, REGSAM right) { return (ref.access & right) == right ? ERROR_SUCCESS : ERROR_ACCESS_DENIED; }

// A handle for an operation that needs `right` on its key.
DWORD ResolveFor(HKEY handle, REGSAM right, KeyRef& ref)
{
    // The handle is checked before the right, so a bad handle reports ERROR_INVALID_HANDLE rather
    // than ERROR_ACCESS_DENIED.
    if (const DWORD error = Resolve(handle, ref))
        return error;
    return Require(ref, right);
}

// The view a call works in: the one it names, else the one its key was opened in.
DWORD ChooseView(REGSAM samDesired, RegistryView inherited, RegistryView& view)
{
    // KEY_WOW64_RES covers both view flags; asking for 32-bit and 64-bit at once reaches the
    // default case and is rejected.
    switch (samDesired & KEY_WOW64_RES) {
    case 0:
        view = inherited;
        return ERROR_SUCCESS;
    case KEY_WOW64_32KEY:
        view = RegistryView::Wow32;
        return ERROR_SUCCESS;
    case KEY_WOW64_64KEY:
        view = RegistryView::Native;
        return ERROR_SUCCESS;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

// The key a call starts from, and the view it works in.
DWORD ResolveInView(HKEY handle, REGSAM samDesired, KeyRef& base, RegistryView& view)
{
    if (const DWORD error = Resolve(handle, base))
        return error;
    return ChooseView(samDesired, base.view, view);
}

// Specific key bits pass through as asked and each generic bit adds its group; bits outside
// KEY_ALL_ACCESS, such as the view flags, are dropped, so a handle never records them as rights.
DWORD GrantedAccess(REGSAM samDesired)
{
    DWORD access = samDesired & KEY_ALL_ACCESS;
    if (samDesired & GenericRead)
        access |= KEY_READ;
    if (samDesired & GenericWrite)
        access |= KEY_WRITE;
    if (samDesired & GenericExecute)
        access |= KEY_EXECUTE;
    if (samDesired & (GenericAll | MaximumAllowed))
        access |= KEY_ALL_ACCESS;
    return access;
}

// A caller's terminated string, read no further than `maxUnits` + 1 units.
template <class Char>
bool BoundedString(const Char* text, std::size_t maxUnits, std::basic_string_view<Char>& out)
{
    // A null pointer reads as an empty string; CreateKey and DeleteKey reject a null sub-key
    // themselves before calling here.
    if (text == nullptr) {
        out = {};
        return true;
    }
    std::size_t length = 0;
    // The count stops one past the limit, so at most maxUnits + 1 units are read: with maxUnits 3,
    // "abcd" fails right after reading 'd'.
    while (text[length] != 0) {
        if (++length > maxUnits)
            return false;
    }
    out = {text, length};
    return true;
}

// A caller's name in UTF-16, one overload for each width the entry points take;
// false when it is longer than `maxUnits`.
bool Argument(LPCWSTR text, std::size_t maxUnits, std::u16string& out)
{
    std::u16string_view view;
    if (!BoundedString(text, maxUnits, view))
        return false;
    out = view;
    return true;
}

// The UTF-8 bytes are bounded at three per unit first, then the converted name is checked in
// units; 20000 ASCII bytes pass the first bound for a value name (49149) but fail the second
// (16383).
bool Argument(LPCSTR text, std::size_t maxUnits, std::u16string& out)
{
    std::string_view view;
    if (!BoundedString(text, maxUnits * 3, view))
        return false;
    out = RegistryAnsiToWide(view);
    return out.size() <= maxUnits;
}

// The ANSI entry points share the wide ones' code; their names and string
// data are UTF-8.
template <class Char>
constexpr bool IsAnsi = std::is_same_v<Char, char>;

// A name from the hive as the caller's width hands it back.
template <class Char>
std::basic_string<Char> InCallerWidth(const std::u16string& name)
{
    if constexpr (IsAnsi<Char>)
        return RegistryWideToAnsi(name);
    else
        return name;
}
// The types whose data the hive keeps as UTF-16 text, and the only ones converted for ANSI
// callers.
bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Little-endian byte pairs to UTF-16 units; an odd last byte is dropped, so bytes 41 00 42 give
// the single unit u'A'.
std::u16string UnitsOf(const std::vector<BYTE>& data)
{
    std::u16string units(data.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    return units;
}

// The inverse of UnitsOf: each unit as its low byte then its high byte, so u'A' becomes 41 00.
std::vector<BYTE> BytesOf(std::u16string_view units)
{
    std::vector<BYTE> data(units.size() * 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        data[2 * i] = BYTE(units[i] & 0xFF);
        data[2 * i + 1] = BYTE(units[i] >> 8);
    }
    return data;
}

// String data as the ANSI functions see it: UTF-16 converted to UTF-8, the
// terminators with it.
void ToAnsi(RegistryValue& value)
{
    // Data of other types reach ANSI callers byte for byte.
    if (!IsStringType(value.type))
        return;
    // The data take the UTF-8 size: three Greek letters plus terminator are 8 bytes in UTF-16 and
    // 7 in UTF-8.
    const std::string narrow = RegistryWideToAnsi(UnitsOf(value.data));
    value.data.assign(narrow.begin(), narrow.end());
}

// Hands a value to the caller: the type, and the data when the buffer holds
// it. A null buffer asks for the size only; a short one gets ERROR_MORE_DATA
// and the size it needs, and nothing is written into it.
DWORD Deliver(const RegistryValue& value, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    // The type is written even when the data then turn out not to fit.
    if (lpType)
        *lpType = value.type;
    // Without a size pointer nothing more is reported; QueryValue and RegEnumValueW already reject
    // a data buffer with no size pointer.
    if (!lpcbData)
        return ERROR_SUCCESS;
    const DWORD size = DWORD(value.data.size());
    if (lpData) {
        // Only the needed size is written back: a 4-byte buffer for 10 bytes of data leaves
        // *lpcbData at 10 and returns ERROR_MORE_DATA.
        if (*lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        if (size != 0)
            std::memcpy(lpData, value.data.data(), size);
    }
    *lpcbData = size;
    return ERROR_SUCCESS;
}

// Writes a name and its terminator into a buffer of *count units; *count then
// holds the name's length. ERROR_MORE_DATA, with nothing written, when the
// name and its terminator do not fit.
template <class Char>
DWORD DeliverName(std::basic_string_view<Char> name, Char* buffer, LPDWORD count)
{
    // `>=` keeps room for the terminator, so a 5-unit name needs *count of at least 6; on failure
    // *count keeps the caller's value rather than the size needed.
    if (name.size() >= *count)
        return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *count = DWORD(name.size());
    return ERROR_SUCCESS;
}

// Keys have no class here: an empty one.
template <class Char>
DWORD DeliverEmptyClass(Char* lpClass, LPDWORD lpcchClass)
{
    // With no buffer or no count there is nothing to deliver; a buffer of zero units cannot hold
    // even the terminator.
    if (!lpClass || !lpcchClass)
        return ERROR_SUCCESS;
    if (*lpcchClass == 0)
        return ERROR_MORE_DATA;
    lpClass[0] = 0;
    *lpcchClass = 0;
    return ERROR_SUCCESS;
}

// The new handle records the rights derived from samDesired, not those of the key it was opened
// from; a zero handle from the table is reported as out of memory.
DWORD NewHandle(RegistryKey key, RegistryView view, REGSAM samDesired, PHKEY phkResult)
{
    const std::uintptr_t handle = OpenRegistryKeyHandle({std::move(key), view, GrantedAccess(samDesired)});
    if (handle == 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    *phkResult = reinterpret_cast<HKEY>(handle);
    return ERROR_SUCCESS;
}

// Every entry point turns a failed allocation into its error code here.
template <class Body>
LSTATUS Guarded(Body&& body) noexcept
{
    // Only allocation failures are caught, with std::length_error from an oversized string or
    // vector counted as one; any other exception leaving this noexcept function ends the program.
    try {
        return LSTATUS(body());
    } catch (const std::bad_alloc&) {
        return LSTATUS(ERROR_NOT_ENOUGH_MEMORY);
    } catch (const std::length_error&) {
        return LSTATUS(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// Each pointer is optional; classes, security descriptors and write times are not kept, so they
// read as zero.
void DeliverInfo(const RegistryKeyInfo& info, LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                 LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                 LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime)
{
    if (lpcSubKeys)
        *lpcSubKeys = info.subKeys;
    if (lpcbMaxSubKeyLen)
        *lpcbMaxSubKeyLen = info.maxSubKeyNameLength;
    if (lpcbMaxClassLen)
        *lpcbMaxClassLen = 0;
    if (lpcValues)
        *lpcValues = info.values;
    if (lpcbMaxValueNameLen)
        *lpcbMaxValueNameLen = info.maxValueNameLength;
    if (lpcbMaxValueLen)
        *lpcbMaxValueLen = info.maxValueDataSize;
    if (lpcbSecurityDescriptor)
        *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime)
        *lpftLastWriteTime = {};
}


// ---- the operations, on the caller's names in either width ----------------------

template <class Char>
DWORD OpenKey(HKEY hKey, const Char* lpSubKey, REGSAM samDesired, PHKEY phkResult)
{
    std::u16string subKey;
    // Unlike CreateKey, a null sub-key is allowed here and reads as an empty name.
    if (!phkResult || !Argument(lpSubKey, MaxPathUnits, subKey))
        return ERROR_INVALID_PARAMETER;
    KeyRef base;
    RegistryView view;
    // No right is asked of the base handle to open beneath it; the new handle's rights come only
    // from samDesired.
    if (const DWORD error = ResolveInView(hKey, samDesired, base, view))
        return error;
    // As on Windows, opening a predefined key itself hands back that key.
    if (base.predefined && subKey.empty()) {
        *phkResult = hKey;
        return ERROR_SUCCESS;
    }
    RegistryKey key;
    if (const DWORD error = Hive().OpenKey(base.key, subKey, view, key))
        return error;
    return NewHandle(std::move(key), view, samDesired, phkResult);
}

template <class Char>
DWORD CreateKey(HKEY hKey, const Char* lpSubKey, REGSAM samDesired, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    std::u16string subKey;
    // A null sub-key is rejected here, while OpenKey accepts it.
    if (!phkResult || !lpSubKey || !Argument(lpSubKey, MaxPathUnits, subKey))
        return ERROR_INVALID_PARAMETER;
    KeyRef base;
    RegistryView view;
    if (const DWORD error = ResolveInView(hKey, samDesired, base, view))
        return error;
    if (base.predefined && subKey.empty()) {
        *phkResult = hKey;
        if (lpdwDisposition)
            *lpdwDisposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }
    RegistryKey key;
    bool created = false;
    // Opening is tried first, so an existing key needs no create right on the base and the
    // disposition can tell the two cases apart.
    DWORD error = Hive().OpenKey(base.key, subKey, view, key);
    if (error == ERROR_FILE_NOT_FOUND) {
        // Creating needs the right to create under the key it starts from.
        if (const DWORD denied = Require(base, KEY_CREATE_SUB_KEY))
            return denied;
        // `created` comes back from the hive and decides the disposition written below.
        error = Hive().CreateKey(base.key, subKey, view, RegistryCreateMode::WithParents, key, &created);
    }
    if (error != ERROR_SUCCESS)
        return error;
    // The disposition is written only once the handle exists, so a failed handle leaves it
    // untouched.
    if (const DWORD failed = NewHandle(std::move(key), view, samDesired, phkResult))
        return failed;
    if (lpdwDisposition)
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

template <class Char>
DWORD QueryValue(HKEY hKey, const Char* lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                 LPDWORD lpcbData)
{
    std::u16string name;
    // lpReserved must be null, and a data buffer without a size pointer is rejected before the
    // handle is looked at.
    if (lpReserved || (lpData && !lpcbData) || !Argument(lpValueName, MaxValueNameUnits, name))
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (const DWORD error = ResolveFor(hKey, KEY_QUERY_VALUE, ref))
        return error;
    RegistryValue value;
    if (const DWORD error = Hive().QueryValue(ref.key, name, value))
        return error;
    // ANSI callers get string data converted before sizing, so the size they are told, and must
    // supply, is the UTF-8 size.
    if (IsAnsi<Char>)
        ToAnsi(value);
    return Deliver(value, lpType, lpData, lpcbData);
}

template <class Char>
DWORD SetValue(HKEY hKey, const Char* lpValueName, DWORD type, const BYTE* data, DWORD size)
{
    std::u16string name;
    if (!Argument(lpValueName, MaxValueNameUnits, name))
        return ERROR_INVALID_PARAMETER;
    // Null data with a nonzero size reports ERROR_NOACCESS, as a bad buffer would; null data with
    // size 0 stores empty data.
    if (!data && size != 0)
        return ERROR_NOACCESS;
    KeyRef ref;
    if (const DWORD error = ResolveFor(hKey, KEY_SET_VALUE, ref))
        return error;
    // ANSI string data arrive as UTF-8 and are stored as UTF-16, so "hi" sent as 2 bytes is kept
    // as 4.
    if (IsAnsi<Char> && IsStringType(type)) {
        const std::vector<BYTE> wide =
            BytesOf(RegistryAnsiToWide({reinterpret_cast<const char*>(data), std::size_t(size)}));
        return Hive().SetValue(ref.key, name, type, wide);
    }
    return Hive().SetValue(ref.key, name, type, {data, std::size_t(size)});
}

template <class Char>
DWORD DeleteValue(HKEY hKey, const Char* lpValueName)
{
    std::u16string name;
    if (!Argument(lpValueName, MaxValueNameUnits, name))
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    // Deleting a value needs the same KEY_SET_VALUE right as setting one.
    if (const DWORD error = ResolveFor(hKey, KEY_SET_VALUE, ref))
        return error;
    return Hive().DeleteValue(ref.key, name);
}

template <class Char>
DWORD DeleteKey(HKEY hKey, const Char* lpSubKey, const REGSAM* samDesired)
{
    std::u16string subKey;
    if (!lpSubKey || !Argument(lpSubKey, MaxPathUnits, subKey))
        return ERROR_INVALID_PARAMETER;
    KeyRef base;
    // No right is checked on the base handle before deleting beneath it.
    if (const DWORD error = Resolve(hKey, base))
        return error;
    RegistryView view = base.view;
    // Only RegDeleteKeyExW passes a view; the other forms delete in the view the base handle was
    // opened in.
    if (samDesired)
        if (const DWORD error = ChooseView(*samDesired, base.view, view))
            return error;
    RegistryKey key;
    // The sub-key is opened in the chosen view first, so a missing key reports the hive's open
    // error and nothing is deleted.
    if (const DWORD error = Hive().OpenKey(base.key, subKey, view, key))
        return error;
    return Hive().DeleteKey(key);
}

template <class Char>
DWORD EnumKey(HKEY hKey, DWORD dwIndex, Char* lpName, LPDWORD lpcchName, LPDWORD lpReserved, Char* lpClass,
              LPDWORD lpcchClass, PFILETIME lpftLastWriteTime)
{
    // The name buffer and its count are required, and a class buffer needs its count.
    if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass))
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (const DWORD error = ResolveFor(hKey, KEY_ENUMERATE_SUB_KEYS, ref))
        return error;
    std::u16string name;
    if (const DWORD error = Hive().EnumKey(ref.key, dwIndex, name))
        return error;
    // ANSI callers have the UTF-8 length checked against their count, so a name that fits in
    // UTF-16 units may still get ERROR_MORE_DATA.
    const std::basic_string<Char> delivered = InCallerWidth<Char>(name);
    if (const DWORD error = DeliverName(std::basic_string_view<Char>(delivered), lpName, lpcchName))
        return error;
    // The write time is cleared only after the name fits; on ERROR_MORE_DATA it is left as the
    // caller had it.
    if (lpftLastWriteTime)
        *lpftLastWriteTime = {};
    return DeliverEmptyClass(lpClass, lpcchClass);
}

// What a key holds, in the units its caller sizes buffers in: the ANSI caller
// counts UTF-8 bytes, which may be more than the UTF-16 units, so what it will
// be handed is measured.
template <class Char>
DWORD MeasureKey(const RegistryKey& key, RegistryKeyInfo& info)
{
    // Wide callers take the hive's own figures, already counted in UTF-16 units.
    if constexpr (!IsAnsi<Char>) {
        return Hive().QueryInfo(key, info);
    } else {
        std::u16string name;
        RegistryValue value;
        // Indexes are walked until the hive reports an error, so each count is the number of
        // indexes that succeeded; an empty key leaves the counts and maxima as `info` came in.
        for (DWORD i = 0; Hive().EnumKey(key, i, name) == ERROR_SUCCESS; ++i) {
            info.subKeys = i + 1;
            info.maxSubKeyNameLength = std::max(info.maxSubKeyNameLength, DWORD(RegistryWideToAnsi(name).size()));
        }
        for (DWORD i = 0; Hive().EnumValue(key, i, name, value) == ERROR_SUCCESS; ++i) {
            // Each value is converted as QueryValue would convert it, so the largest data size is
            // what RegQueryValueExA needs for any value of this key.
            ToAnsi(value);
            info.values = i + 1;
            info.maxValueNameLength = std::max(info.maxValueNameLength, DWORD(RegistryWideToAnsi(name).size()));
            info.maxValueDataSize = std::max(info.maxValueDataSize, DWORD(value.data.size()));
        }
        return ERROR_SUCCESS;
    }
}

template <class Char>
DWORD QueryInfoKey(HKEY hKey, Char* lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                   LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                   LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime)
{
    if (lpReserved || (lpClass && !lpcchClass))
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    // Querying key information needs KEY_QUERY_VALUE, the same right as reading a value.
    if (const DWORD error = ResolveFor(hKey, KEY_QUERY_VALUE, ref))
        return error;
    RegistryKeyInfo info;
    // The key is measured before the class is delivered, so a failed measurement leaves the
    // caller's class buffer untouched.
    if (const DWORD error = MeasureKey<Char>(ref.key, info))
        return error;
    // A class buffer of zero units stops here with ERROR_MORE_DATA, and none of the counts are
    // written.
    if (const DWORD error = DeliverEmptyClass(lpClass, lpcchClass))
        return error;
    DeliverInfo(info, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen,
                lpcbSecurityDescriptor, lpftLastWriteTime);
    return ERROR_SUCCESS;
}

} // namespace

extern "C" {

// ulOptions is ignored; like the other entry points but RegCloseKey, it runs inside Guarded, so
// allocation failures come back as error codes.
LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult)
{
    return Guarded([&] { return OpenKey(hKey, lpSubKey, samDesired, phkResult); });
}

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult)
{
    return Guarded([&] { return OpenKey(hKey, lpSubKey, samDesired, phkResult); });
}

// The reserved word, class, options and security attributes are not used.
LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition)
{
    return Guarded([&] { return CreateKey(hKey, lpSubKey, samDesired, phkResult, lpdwDisposition); });
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition)
{
    return Guarded([&] { return CreateKey(hKey, lpSubKey, samDesired, phkResult, lpdwDisposition); });
}

// The A and W forms share QueryValue; the A form receives string data as UTF-8 and sizes in UTF-8
// bytes.
LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData)
{
    return Guarded([&] { return QueryValue(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData); });
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData)
{
    return Guarded([&] { return QueryValue(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData); });
}

// Reserved is ignored; the A form's string data are taken as UTF-8 and stored as UTF-16.
LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData)
{
    return Guarded([&] { return SetValue(hKey, lpValueName, dwType, lpData, cbData); });
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData)
{
    return Guarded([&] { return SetValue(hKey, lpValueName, dwType, lpData, cbData); });
}

// The A form's lpcchName counts UTF-8 bytes of the delivered name.
LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime)
{
    return Guarded(
        [&] { return EnumKey(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime); });
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime)
{
    return Guarded(
        [&] { return EnumKey(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime); });
}

// Only a wide form exists; the name is delivered before the data, so a short name buffer returns
// ERROR_MORE_DATA without touching lpType or lpData.
LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    return Guarded([&]() -> DWORD {
        if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData))
            return ERROR_INVALID_PARAMETER;
        KeyRef ref;
        if (const DWORD error = ResolveFor(hKey, KEY_QUERY_VALUE, ref))
            return error;
        std::u16string name;
        RegistryValue value;
        if (const DWORD error = Hive().EnumValue(ref.key, dwIndex, name, value))
            return error;
        if (const DWORD error = DeliverName(std::u16string_view(name), lpValueName, lpcchValueName))
            return error;
        return Deliver(value, lpType, lpData, lpcbData);
    });
}

// The A form reports lengths in UTF-8 bytes, which MeasureKey gets by walking every sub-key and
// value of the key.
LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime)
{
    return Guarded([&] {
        return QueryInfoKey(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                            lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor,
                            lpftLastWriteTime);
    });
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime)
{
    return Guarded([&] {
        return QueryInfoKey(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                            lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor,
                            lpftLastWriteTime);
    });
}

LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName)
{
    return Guarded([&] { return DeleteValue(hKey, lpValueName); });
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    return Guarded([&] { return DeleteValue(hKey, lpValueName); });
}

// The A and W forms pass no view, so the sub-key is deleted in the base handle's view.
LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey)
{
    return Guarded([&] { return DeleteKey(hKey, lpSubKey, nullptr); });
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    return Guarded([&] { return DeleteKey(hKey, lpSubKey, nullptr); });
}

// samDesired only picks the view to delete in; ChooseView looks at its view bits alone, so its
// rights bits are never checked.
LSTATUS WINAPI RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved)
{
    return Guarded([&] { return DeleteKey(hKey, lpSubKey, &samDesired); });
}

// A predefined root is never in the handle table, so closing it succeeds and changes nothing; any
// other value is closed in the table, and ERROR_INVALID_HANDLE is returned when that fails.
LSTATUS WINAPI RegCloseKey(HKEY hKey)
{
    const auto value = reinterpret_cast<std::uintptr_t>(hKey);
    for (std::size_t i = 0; i < RegistryRootCount; ++i)
        if (value == PredefinedValue(RegistryRoot(i)))
            return ERROR_SUCCESS;
    return CloseRegistryKeyHandle(value) ? ERROR_SUCCESS : LSTATUS(ERROR_INVALID_HANDLE);
}

} // extern "C"
