/*
 * Loads, looks up and frees modules for the Windows library calls, on top of the platform's module
 * table. LoadLibraryA converts the name to UTF-16 and goes through LoadLibraryW, so both share
 * failure injection. GetModuleFileNameA converts the UTF-16 name to UTF-8 before copying, so its
 * size counts bytes. GetProcAddress answers the kernel32 handle from Kernel32Function and every
 * other module from ModuleSymbol. Each failure sets the thread's last error.
 */
#include "win32/Errors.h"
#include "win32/Libraries.h"
#include "win32/Process.h"

#include "platform/FailureInjection.h"
#include "platform/ModuleTable.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// Copies a name into a caller's buffer as GetModuleFileName does: cut to
// size - 1 characters and terminated when it does not fit.
template <class Char>
DWORD CopyName(const std::basic_string<Char>& name, Char* buffer, DWORD size)
{
    // Example with "abc": size 4 copies it with its terminator and returns 3. Size 3 copies "ab",
    // terminates it, returns 3 (the size) and sets INSUFFICIENT_BUFFER. Size 0 writes nothing.
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (name.size() < size) {
        std::copy(name.begin(), name.end(), buffer);
        buffer[name.size()] = 0;
        return static_cast<DWORD>(name.size());
    }
    std::copy_n(name.begin(), size - 1, buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

} // namespace

extern "C" {

HMODULE WINAPI LoadLibraryW(LPCWSTR name)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (velmora::platform::ShouldFail("LoadLibrary")) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::uint32_t error = ERROR_SUCCESS;
    void* module = velmora::platform::LoadModule(name, error);
    if (module == nullptr)
        SetLastError(error);
    return static_cast<HMODULE>(module);
}

HMODULE WINAPI LoadLibraryA(LPCSTR name)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryW(velmora::platform::Utf8ToUtf16(name).c_str());
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name)
{
    // The kernel32 handle never reaches the module table. Only names, not ordinals, are looked up
    // there, and anything not found is PROC_NOT_FOUND.
    if (module == velmora::platform::Kernel32Module()) {
        const bool byName = reinterpret_cast<std::uintptr_t>(name) >= 0x10000;
        if (const FARPROC function = byName ? velmora::platform::Kernel32Function(name) : nullptr)
            return function;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // Small values are ordinals, which our modules do not export by.
    void* symbol = reinterpret_cast<std::uintptr_t>(name) < 0x10000
                       ? nullptr
                       : velmora::platform::ModuleSymbol(module, name);
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL WINAPI FreeLibrary(HMODULE module)
{
    if (!velmora::platform::FreeModule(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    // Failure injection applies to the wide form only.
    if (velmora::platform::ShouldFail("GetModuleFileName")) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const auto name = velmora::platform::ModuleFileName(module);
    if (!name) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyName(*name, fileName, size);
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    const auto name = velmora::platform::ModuleFileName(module);
    if (!name) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyName(velmora::platform::Utf16ToUtf8(*name), fileName, size);
}

} // extern "C"
