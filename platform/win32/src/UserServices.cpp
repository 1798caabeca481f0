// The multimedia class scheduler, window lookups and program starts: recorded
// calls with no effect of their own here.
#include "RemoteWindows.h"
#include "Win32Records.h"
#include "WindowLookup.h"
#include "win32/Avrt.h"
#include "win32/Errors.h"
#include "win32/Threads.h"
#include "win32/UserWindows.h"

#include "platform/RealTime.h"
#include "platform/Records.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace velmora::platform {

namespace {

struct Recorded {
    std::mutex lock;
    std::vector<MmThreadCall> mmThread;
    std::vector<WindowCall> windows;
    std::vector<ProgramStart> starts;
    // Both ShellExecute forms return this for a non-empty file; SetProgramStartAnswer changes it
    // and ClearWin32Records puts 42 back.
    std::intptr_t startAnswer = 42;
    // Never reset, so handles stay distinct across ClearWin32Records, which also leaves `raised`
    // alone.
    std::uintptr_t nextRegistration = 0;
    // Registrations that raised their thread to real-time priority, by
    // registration number, with what the thread had before.
    struct Raised {
        DWORD threadId;
        SchedulingPolicy before;
    };
    std::map<std::uintptr_t, Raised> raised;
};

// The window calls load this with acquire ordering, outside the records lock, and search other
// processes' windows while it is null; the lookup is never deleted here and must outlive every
// call that may use it.
constinit std::atomic<const WindowLookup*> installedLookup{nullptr};

Recorded& Records()
{
    // Never destroyed, so calls made during static destruction still find the records; the
    // static's initialisation is thread-safe.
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

// Undoes the handle encoding: handle 5 gives 5 / 4 = 1, the number the first registration is
// stored under.
std::uintptr_t RegistrationNumber(HANDLE handle)
{
    return reinterpret_cast<std::uintptr_t>(handle) / 4;
}

// The registration's thread raised and still on it, when the caller is that
// thread (scheduling follows the calling thread, as registrations are used).
Recorded::Raised* RaisedByCaller(Recorded& records, HANDLE registration)
{
    // Null when the registration never raised its thread, was already reverted, or is used from
    // another thread; such calls leave scheduling alone.
    const auto found = records.raised.find(RegistrationNumber(registration));
    return found != records.raised.end() && found->second.threadId == GetCurrentThreadId() ? &found->second
                                                                                           : nullptr;
}

// Without the window layer in this process (a driver loaded by another
// program, say) only other processes' windows are there to be found.
HWND FindElsewhere(const char* className, const char* windowName)
{
    // A null window name is passed on as nullopt, not as an empty title.
    const std::u16string title = windowName != nullptr ? Utf8ToUtf16(windowName) : std::u16string();
    return remote::FindRemoteWindow(Utf8ToUtf16(className),
                                    windowName != nullptr ? std::optional<std::u16string_view>(title) : std::nullopt);
}

bool IsWebAddress(std::string_view file)
{
    const auto startsWith = [file](std::string_view scheme) {
        if (file.size() <= scheme.size())
            return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            const char c = file[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i])
                return false;
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

// Hands the address to the desktop's opener as one argument, never through a
// shell, and reaps it in the background so that no zombie is left.
void OpenInBrowser(const std::string& address)
{
    // Without a DISPLAY there is no desktop to open on, so the address is dropped.
    if (std::getenv("DISPLAY") == nullptr)
        return;
    std::string program = "xdg-open";
    std::string argument = address;
    // posix_spawnp wants writable argv strings, hence the copies, which outlive the spawn.
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return;
    // The detached thread only waits for the child, so ShellExecuteW returns at once.
    std::thread([child] {
        int status = 0;
        ::waitpid(child, &status, 0);
    }).detach();
}

HINSTANCE StartAnswer(const Recorded& records)
{
    return reinterpret_cast<HINSTANCE>(records.startAnswer);
}

} // namespace

void SetProgramStartAnswer(std::intptr_t answer)
{
    std::lock_guard guard(Records().lock);
    Records().startAnswer = answer;
}

void InstallWindowLookup(const WindowLookup* lookup)
{
    // Release ordering pairs with the window calls' acquire loads; null brings back the search of
    // other processes.
    installedLookup.store(lookup, std::memory_order_release);
}

std::vector<MmThreadCall> MmThreadCalls()
{
    std::lock_guard guard(Records().lock);
    // A copy taken under the lock, so it stays stable while other threads keep recording.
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
    // Registration numbers and raised threads are kept, so live registrations can still be
    // reverted afterwards.
    std::lock_guard guard(Records().lock);
    Records().mmThread.clear();
    Records().windows.clear();
    Records().starts.clear();
    Records().startAnswer = 42;
}

} // namespace velmora::platform

using namespace velmora::platform;

extern "C" {

HANDLE WINAPI AvSetMmThreadCharacteristicsA(LPCSTR taskName, LPDWORD taskIndex)
{
    // A null or empty task name fails before anything is recorded or counted.
    if (taskName == nullptr || *taskName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& records = Records();
    std::lock_guard guard(records.lock);
    records.mmThread.push_back({GetCurrentThreadId(), taskName, 0});
    if (taskIndex != nullptr)
        *taskIndex = 1;
    // Counted even when the raise fails; that handle is then valid, but its priority and revert
    // calls return TRUE without touching scheduling.
    ++records.nextRegistration;
    // Every task is scheduled as "Pro Audio": the audio threads are the only
    // ones that register here.
    if (const auto before = RaiseCallingThread(realtime::kProAudioPriority))
        records.raised.emplace(records.nextRegistration, Recorded::Raised{GetCurrentThreadId(), *before});
    // number * 4 + 1: the first registration gives 5, the second 9, odd values that IsRegistration
    // accepts.
    return reinterpret_cast<HANDLE>(records.nextRegistration * 4 + 1);
}

BOOL WINAPI AvSetMmThreadPriority(HANDLE registration, AVRT_PRIORITY priority)
{
    if (!IsRegistration(registration)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto& records = Records();
    std::lock_guard guard(records.lock);
    records.mmThread.push_back({GetCurrentThreadId(), std::string(), static_cast<int>(priority)});
    // Only the thread that was raised changes priority; other callers are just logged.
    if (RaisedByCaller(records, registration) != nullptr) {
        // The priority is a signed step around Pro Audio, clamped to the band, so a larger value
        // lands on the band's edge.
        const int step = std::clamp(static_cast<int>(priority), -realtime::kProAudioBand, realtime::kProAudioBand);
        // `before` stays as recorded at registration, so a revert returns to the policy from
        // before registering, not from before this step.
        RaiseCallingThread(realtime::kProAudioPriority + step);
    }
    return TRUE;
}

BOOL WINAPI AvRevertMmThreadCharacteristics(HANDLE registration)
{
    if (!IsRegistration(registration)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto& records = Records();
    std::lock_guard guard(records.lock);
    // The entry is erased, so a second revert with the same handle only returns TRUE.
    if (const Recorded::Raised* raised = RaisedByCaller(records, registration)) {
        RestoreCallingThread(raised->before);
        records.raised.erase(RegistrationNumber(registration));
    }
    return TRUE;
}

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName)
{
    {
        std::lock_guard guard(Records().lock);
        // Logged in its own scope so the lookup runs without the records lock; a null class name
        // is logged as empty and found by neither search.
        Records().windows.push_back({"FindWindowA", className != nullptr ? className : "", 0});
    }
    const WindowLookup* lookup = installedLookup.load(std::memory_order_acquire);
    HWND found = nullptr;
    if (className != nullptr && lookup != nullptr)
        found = lookup->find(className, windowName);
    else if (className != nullptr)
        found = FindElsewhere(className, windowName);
    if (found == nullptr)
        SetLastError(ERROR_FILE_NOT_FOUND);
    return found;
}

BOOL WINAPI ShowWindow(HWND window, int showCommand)
{
    {
        std::lock_guard guard(Records().lock);
        Records().windows.push_back({"ShowWindow", std::string(), showCommand});
    }
    const WindowLookup* lookup = installedLookup.load(std::memory_order_acquire);
    // -1 marks an unknown window: the installed lookup's answer is used as it is, a remote answer
    // is folded to 1 or 0, and no remote answer leaves -1.
    int wasVisible = -1;
    if (lookup != nullptr) {
        wasVisible = lookup->show(window, showCommand);
    } else if (const auto remoteResult = remote::CallRemoteWindow(window, remote::Call::ShowWindow, showCommand)) {
        wasVisible = *remoteResult != 0 ? 1 : 0;
    }
    if (wasVisible < 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return wasVisible;
}

BOOL WINAPI SetForegroundWindow(HWND window)
{
    {
        std::lock_guard guard(Records().lock);
        Records().windows.push_back({"SetForegroundWindow", std::string(), 0});
    }
    const WindowLookup* lookup = installedLookup.load(std::memory_order_acquire);
    // No remote answer counts as failure, like a zero one.
    const bool done = lookup != nullptr
                          ? lookup->setForeground(window)
                          : remote::CallRemoteWindow(window, remote::Call::SetForegroundWindow).value_or(0) != 0;
    if (!done) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR, INT showCommand)
{
    // A null or empty file returns ERROR_FILE_NOT_FOUND as the instance and is not recorded.
    if (file == nullptr || *file == '\0')
        return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(ERROR_FILE_NOT_FOUND));
    std::lock_guard guard(Records().lock);
    Records().starts.push_back({operation != nullptr ? operation : "", file, parameters != nullptr ? parameters : "",
                                showCommand});
    // Nothing is started; the narrow form only records.
    return StartAnswer(Records());
}

HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT showCommand)
{
    if (file == nullptr || *file == u'\0')
        return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(ERROR_FILE_NOT_FOUND));
    const std::string narrowFile = Utf16ToUtf8(file);
    HINSTANCE answer = nullptr;
    {
        std::lock_guard guard(Records().lock);
        Records().starts.push_back({operation != nullptr ? Utf16ToUtf8(operation) : std::string(), narrowFile,
                                    parameters != nullptr ? Utf16ToUtf8(parameters) : std::string(), showCommand});
        answer = StartAnswer(Records());
    }
    // Opened after the lock is released, so the spawn never holds up recording; the returned
    // answer is the same either way.
    if (OpensAddressesInBrowser() && IsWebAddress(narrowFile))
        OpenInBrowser(narrowFile);
    return answer;
}

} // extern "C"
