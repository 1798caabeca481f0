// Window hooks: the creation hook, per thread. Hooks run on the thread that
// creates the window, so each thread keeps its own chain and no lock is
// needed.
#include "WindowState.h"
#include "win32/Errors.h"
#include "win32/Threads.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace {

struct Hook {
    HHOOK handle;
    HOOKPROC procedure;
};

// Newest first.
thread_local std::vector<Hook> t_hooks;

HHOOK NewHookHandle()
{
    static std::atomic<std::uintptr_t> next{0x10};
    return reinterpret_cast<HHOOK>(next.fetch_add(0x10, std::memory_order_relaxed));
}

std::vector<Hook>::iterator FindHook(HHOOK handle)
{
    return std::find_if(t_hooks.begin(), t_hooks.end(), [&](const Hook& hook) { return hook.handle == handle; });
}

// Calls the hooks from `position` on until one answers without passing on;
// a hook that passes on calls CallNextHookEx, which comes back here.
LRESULT CallFrom(std::size_t position, int code, WPARAM wParam, LPARAM lParam)
{
    if (position >= t_hooks.size())
        return 0;
    return t_hooks[position].procedure(code, wParam, lParam);
}

} // namespace

namespace velmora::platform {

bool CreationRefusedByHooks(HWND window, CREATESTRUCTW* create)
{
    if (t_hooks.empty())
        return false;
    CBT_CREATEWNDW parameters{create, HWND_TOP};
    return CallFrom(0, HCBT_CREATEWND, reinterpret_cast<WPARAM>(window), reinterpret_cast<LPARAM>(&parameters)) != 0;
}

} // namespace velmora::platform

extern "C" {

HHOOK WINAPI SetWindowsHookExW(int kind, HOOKPROC procedure, HINSTANCE, DWORD threadId)
{
    if (kind != WH_CBT || procedure == nullptr || threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const HHOOK handle = NewHookHandle();
    t_hooks.insert(t_hooks.begin(), Hook{handle, procedure});
    return handle;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hook)
{
    const auto found = FindHook(hook);
    if (found == t_hooks.end()) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    t_hooks.erase(found);
    return TRUE;
}

LRESULT WINAPI CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    const auto found = FindHook(hook);
    if (found == t_hooks.end())
        return 0;
    return CallFrom(static_cast<std::size_t>(found - t_hooks.begin()) + 1, code, wParam, lParam);
}

} // extern "C"
