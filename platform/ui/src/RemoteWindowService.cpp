// Other processes' windows in this process's window layer, and this
// process's top-level windows served to other processes.
//
// Calls on a remote window go to its owner through the window layer's
// foreign-window seam (WindowLayer.h): FindWindowW after this process's own
// windows, SendMessageW of WM_COPYDATA, ShowWindow, IsIconic,
// BringWindowToTop, GetLastActivePopup and SetForegroundWindow. Any other
// message to a remote window fails with ERROR_NOT_SUPPORTED: only the data of
// WM_COPYDATA can be copied across, and no pointer can.
//
// When another process listens for a class already (it has such a window
// too), this one does not: a lookup from outside finds that process's window,
// as FindWindow finds one window of many. It tries again with its next window
// of the class.
#include "RemoteWindowService.h"

#include "RemoteWindows.h"
#include "WindowLayer.h"
#include "WindowListener.h"
#include "ui/Windows.h"
#include "win32/Errors.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace velmora::platform {

namespace {

using namespace remote;

// Set on the listener's threads while they serve a request: a lookup there
// is one of this process's windows only, never passed on to another process.
thread_local bool serving = false;

struct ServingScope {
    ServingScope() { serving = true; }
    ~ServingScope() { serving = false; }
};

HWND WindowOf(std::uint64_t id)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
}

std::uint64_t IdOf(HWND window)
{
    return reinterpret_cast<std::uintptr_t>(window);
}

// This process's windows as the listener serves them. The window layer's
// calls are safe from any thread; WM_COPYDATA goes to the window's own thread
// as any message sent from another thread does, and the send returns once
// the window's procedure returned.
class TableOwner final : public WindowOwner {
public:
    std::uint64_t Find(const FindPayload& find) override
    {
        ServingScope scope;
        return IdOf(FindWindowW(find.className.c_str(), find.title ? find.title->c_str() : nullptr));
    }

    Answer Run(const Request& request, std::span<std::byte> payload) override
    {
        ServingScope scope;
        HWND window = WindowOf(request.window);
        // A remote window's handle is no window of ours: serving it would
        // pass the request on to yet another process.
        if (IsRemoteWindow(window) || !IsWindow(window))
            return {Status::NoWindow, 0};
        const auto done = [](auto value) { return Answer{Status::Done, static_cast<std::uint64_t>(value)}; };
        switch (request.call) {
        case Call::SendMessage: {
            COPYDATASTRUCT data{static_cast<ULONG_PTR>(request.dwData), static_cast<DWORD>(payload.size()),
                                payload.empty() ? nullptr : payload.data()};
            return done(SendMessageW(window, WM_COPYDATA, static_cast<WPARAM>(request.wParam),
                                     reinterpret_cast<LPARAM>(&data)));
        }
        case Call::BringWindowToTop:
            return done(BringWindowToTop(window));
        case Call::IsIconic:
            return done(IsIconic(window));
        case Call::ShowWindow:
            return done(ShowWindow(window, request.argument));
        case Call::GetLastActivePopup:
            return done(IdOf(GetLastActivePopup(window)));
        case Call::SetForegroundWindow:
            return done(SetForegroundWindow(window));
        case Call::Find:
            break;
        }
        return {Status::Refused, 0};
    }
};

struct Listening {
    int windows = 0;
    std::unique_ptr<WindowListener> listener; // null while another process listens
};

struct Service {
    std::mutex lock;
    std::shared_ptr<TableOwner> owner = std::make_shared<TableOwner>();
    std::map<std::string, Listening> byAddress;
};

Service& TheService()
{
    static auto* service = new Service;
    return *service;
}

bool ListensAt(const std::string& address)
{
    Service& service = TheService();
    std::lock_guard guard(service.lock);
    const auto found = service.byAddress.find(address);
    return found != service.byAddress.end() && found->second.listener != nullptr;
}

HWND FindForeign(const char16_t* className, const char16_t* windowName)
{
    // Where this process listens, its own windows were all there was to find.
    if (serving || ListensAt(WindowClassAddress(className)))
        return nullptr;
    return FindRemoteWindow(className, windowName != nullptr ? std::optional<std::u16string_view>(windowName)
                                                             : std::nullopt);
}

LRESULT SendForeign(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COPYDATA) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data == nullptr || (data->lpData == nullptr && data->cbData != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::optional<std::int64_t> result =
        SendRemoteCopyData(window, wParam, data->dwData,
                           std::span(static_cast<const std::byte*>(data->lpData), data->cbData));
    return result ? static_cast<LRESULT>(*result) : 0;
}

int ShowForeign(HWND window, int showCommand)
{
    const std::optional<std::uint64_t> wasVisible = CallRemoteWindow(window, Call::ShowWindow, showCommand);
    return wasVisible ? (*wasVisible != 0 ? 1 : 0) : -1;
}

template <Call call>
BOOL CallForeign(HWND window)
{
    const std::optional<std::uint64_t> result = CallRemoteWindow(window, call);
    return result && *result != 0 ? TRUE : FALSE;
}

constexpr ForeignWindows kRemoteWindows{
    FindForeign,
    IsRemoteWindow,
    SendForeign,
    ShowForeign,
    CallForeign<Call::SetForegroundWindow>,
    CallForeign<Call::BringWindowToTop>,
    CallForeign<Call::IsIconic>,
    RemoteLastActivePopup,
};

// Other processes' windows are found from the moment this module is loaded.
[[maybe_unused]] const bool installed = [] {
    InstallForeignWindows(&kRemoteWindows);
    return true;
}();

} // namespace

void TopLevelWindowAdded(std::u16string_view className)
{
    const std::string address = WindowClassAddress(className);
    Service& service = TheService();
    std::lock_guard guard(service.lock);
    Listening& listening = service.byAddress[address];
    ++listening.windows;
    if (listening.listener == nullptr)
        listening.listener = WindowListener::Start(address, service.owner);
}

void TopLevelWindowRemoved(std::u16string_view className)
{
    const std::string address = WindowClassAddress(className);
    std::unique_ptr<WindowListener> stopping;
    Service& service = TheService();
    std::lock_guard guard(service.lock);
    const auto found = service.byAddress.find(address);
    if (found == service.byAddress.end() || --found->second.windows > 0)
        return;
    stopping = std::move(found->second.listener);
    service.byAddress.erase(found);
}

} // namespace velmora::platform
