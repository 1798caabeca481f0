// The multimedia class scheduler, window lookups and program starts: recorded
// calls with no effect of their own here.
#include "Win32Records.h"
#include "win32/Avrt.h"
#include "win32/Errors.h"
#include "win32/Threads.h"
#include "win32/UserWindows.h"

#include <cstdint>
#include <mutex>

namespace velmora::platform {

namespace {

struct Recorded {
    std::mutex lock;
    std::vector<MmThreadCall> mmThread;
    std::vector<WindowCall> windows;
    std::vector<ProgramStart> starts;
    std::uintptr_t nextRegistration = 0;
};

Recorded& Records()
{
    static auto* records = new Recorded;
    return *records;
}

// Registration handles are odd values: never a handle-table handle (those
// are multiples of 4), never null or -1.
bool IsRegistration(HANDLE handle)
{
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    return (value & 3u) == 1u && value != static_cast<std::uintptr_t>(-1);
}

} // namespace

std::vector<MmThreadCall> MmThreadCalls()
{
    std::lock_guard guard(Records().lock);
    return Records().mmThread;
}

std::vector<WindowCall> WindowCalls()
{
    std::lock_guard guard(Records().lock);
    return Records().windows;
}

std::vector<ProgramStart> ProgramStarts()
{
    std::lock_guard guard(Records().lock);
    return Records().starts;
}

void ClearWin32Records()
{
    std::lock_guard guard(Records().lock);
    Records().mmThread.clear();
    Records().windows.clear();
    Records().starts.clear();
}

} // namespace velmora::platform

using namespace velmora::platform;

extern "C" {

HANDLE WINAPI AvSetMmThreadCharacteristicsA(LPCSTR taskName, LPDWORD taskIndex)
{
    if (taskName == nullptr || *taskName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& records = Records();
    std::lock_guard guard(records.lock);
    records.mmThread.push_back({GetCurrentThreadId(), taskName, 0});
    if (taskIndex != nullptr)
        *taskIndex = 1;
    ++records.nextRegistration;
    return reinterpret_cast<HANDLE>(records.nextRegistration * 4 + 1);
}

BOOL WINAPI AvSetMmThreadPriority(HANDLE registration, AVRT_PRIORITY priority)
{
    if (!IsRegistration(registration)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard guard(Records().lock);
    Records().mmThread.push_back({GetCurrentThreadId(), std::string(), static_cast<int>(priority)});
    return TRUE;
}

BOOL WINAPI AvRevertMmThreadCharacteristics(HANDLE registration)
{
    if (!IsRegistration(registration)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR)
{
    {
        std::lock_guard guard(Records().lock);
        Records().windows.push_back({"FindWindowA", className != nullptr ? className : "", 0});
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI ShowWindow(HWND, int showCommand)
{
    {
        std::lock_guard guard(Records().lock);
        Records().windows.push_back({"ShowWindow", std::string(), showCommand});
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL WINAPI SetForegroundWindow(HWND)
{
    {
        std::lock_guard guard(Records().lock);
        Records().windows.push_back({"SetForegroundWindow", std::string(), 0});
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR, INT showCommand)
{
    if (file == nullptr || *file == '\0')
        return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(ERROR_FILE_NOT_FOUND));
    std::lock_guard guard(Records().lock);
    Records().starts.push_back({operation != nullptr ? operation : "", file, parameters != nullptr ? parameters : "",
                                showCommand});
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(42));
}

} // extern "C"
