// "kernel32" as a module of its own: programs that look a function up by
// name before using it (because older systems lack it) find it here.
#include "win32/Errors.h"
#include "win32/Process.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<velmora::platform::Wow64Entry> g_wow64Entry{velmora::platform::Wow64Entry::AnswersFalse};

// The module handle: an address of this module that no loader hands out.
const char g_kernel32Marker = 0;

BOOL WINAPI IsWow64Process(HANDLE process, BOOL* wow64)
{
    if (wow64 == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *wow64 = g_wow64Entry.load() == velmora::platform::Wow64Entry::AnswersTrue ? TRUE : FALSE;
    return TRUE;
}

} // namespace

extern "C" HANDLE WINAPI GetCurrentProcess()
{
    return INVALID_HANDLE_VALUE;
}

namespace velmora::platform {

HMODULE Kernel32Module()
{
    return reinterpret_cast<HMODULE>(const_cast<char*>(&g_kernel32Marker));
}

void SetWow64Entry(Wow64Entry entry)
{
    g_wow64Entry.store(entry);
}

FARPROC Kernel32Function(const char* name)
{
    if (name != nullptr && std::strcmp(name, "IsWow64Process") == 0 && g_wow64Entry.load() != Wow64Entry::Absent)
        return reinterpret_cast<FARPROC>(&IsWow64Process);
    return nullptr;
}

} // namespace velmora::platform
