// The window table: windows with their screen images, one device context per
// window and the screen's, and the screen DPI. Headless, a screen image is all
// a window shows; under X11 each top-level window also has an X window the
// image goes out to (X11Windows.h).
#include "Png.h"
#include "UiControl.h"
#include "WindowLookup.h"
#include "WindowOfDc.h"
#include "X11Windows.h"
#include "platform/FailureInjection.h"
#include "platform/Text.h"
#include "ui/Windows.h"
#include "win32/Errors.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace velmora::platform {

namespace {

// The size GetDeviceCaps reports for the screen.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

struct Window {
    std::u16string className;
    std::u16string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0;
    int y = 0;
    PixelImage image;
    HDC dc = nullptr;
};

struct Windows {
    std::mutex lock;
    // Ordered by handle, so that lookups find the oldest window first.
    std::map<std::uintptr_t, Window> byHandle;
    // Handles of windows and device contexts: values of one counter, never
    // reused, multiples of 16.
    std::uintptr_t lastHandle = 0;
    HDC screenDc = NewHandle<HDC>();

    template <class H>
    H NewHandle()
    {
        return reinterpret_cast<H>(++lastHandle << 4);
    }

    Window* FindLocked(HWND window)
    {
        const auto found = byHandle.find(reinterpret_cast<std::uintptr_t>(window));
        return found != byHandle.end() ? &found->second : nullptr;
    }

    // The window whose device context `dc` is; null for the screen's and for
    // what is no device context.
    Window* WindowOfDcLocked(HDC dc)
    {
        for (auto& [handle, window] : byHandle)
            if (window.dc == dc)
                return &window;
        return nullptr;
    }
};

Windows& State()
{
    static auto* windows = new Windows;
    return *windows;
}

std::atomic<int> screenDpi{96};

HWND FindWindowByNames(const char* className, const char* windowName)
{
    const std::u16string wantedClass = Utf8ToUtf16(className);
    const std::u16string wantedTitle = windowName != nullptr ? Utf8ToUtf16(windowName) : std::u16string();
    Windows& windows = State();
    std::lock_guard guard(windows.lock);
    for (const auto& [handle, window] : windows.byHandle) {
        if (EqualsIgnoringCase(window.className, wantedClass) &&
            (windowName == nullptr || EqualsIgnoringCase(window.title, wantedTitle)))
            return reinterpret_cast<HWND>(handle);
    }
    return nullptr;
}

int ShowWindowByHandle(HWND handle, int showCommand)
{
    Windows& windows = State();
    std::lock_guard guard(windows.lock);
    Window* window = windows.FindLocked(handle);
    if (window == nullptr)
        return -1;
    const bool wasVisible = (window->style & WS_VISIBLE) != 0;
    if (showCommand == SW_HIDE)
        window->style &= ~WS_VISIBLE;
    else
        window->style |= WS_VISIBLE;
    x11::Show(handle, showCommand != SW_HIDE);
    if (showCommand != SW_HIDE)
        x11::Put(handle, window->image);
    return wasVisible ? 1 : 0;
}

constexpr WindowLookup kLookup{FindWindowByNames, ShowWindowByHandle};

// FindWindowA and ShowWindow reach the windows from the moment this module is
// loaded.
[[maybe_unused]] const bool installed = [] {
    InstallWindowLookup(&kLookup);
    return true;
}();

PixelImage BlackImage(int width, int height)
{
    PixelImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height, kOpaqueBlack);
    return image;
}

bool IsTopLevel(DWORD style)
{
    return (style & WS_CHILD) == 0;
}

// Moves and sizes `handle`'s window; what it showed stays at its top left,
// new area black. False for a handle that is no window.
bool MoveAndSize(HWND handle, std::optional<POINT> position, std::optional<SIZE> size)
{
    HDC dc = nullptr;
    {
        std::lock_guard guard(State().lock);
        Window* window = State().FindLocked(handle);
        if (window == nullptr)
            return false;
        if (position) {
            window->x = position->x;
            window->y = position->y;
        }
        if (size) {
            PixelImage resized = BlackImage(std::max<int>(size->cx, 0), std::max<int>(size->cy, 0));
            const PixelImage& old = window->image;
            for (int y = 0; y < std::min(old.height, resized.height); ++y)
                std::copy_n(old.pixels.begin() + static_cast<std::ptrdiff_t>(y) * old.width,
                            std::min(old.width, resized.width),
                            resized.pixels.begin() + static_cast<std::ptrdiff_t>(y) * resized.width);
            window->image = std::move(resized);
        }
        if (IsTopLevel(window->style)) {
            x11::MoveResize(handle, window->x, window->y, window->image.width, window->image.height);
            x11::Put(handle, window->image);
        }
        dc = window->dc;
    }
    if (size)
        WindowResized(dc);
    return true;
}

} // namespace

void SetScreenDpi(int dpi)
{
    if (dpi > 0)
        screenDpi.store(dpi, std::memory_order_relaxed);
}

int GetScreenDpi()
{
    return screenDpi.load(std::memory_order_relaxed);
}

std::optional<PixelImage> WindowImage(HWND handle)
{
    std::lock_guard guard(State().lock);
    const Window* window = State().FindLocked(handle);
    if (window == nullptr)
        return std::nullopt;
    return window->image;
}

bool SetWindowImage(HWND handle, const PixelImage& image)
{
    std::lock_guard guard(State().lock);
    Window* window = State().FindLocked(handle);
    if (window == nullptr)
        return false;
    PixelImage& target = window->image;
    for (int y = 0; y < target.height; ++y) {
        for (int x = 0; x < target.width; ++x) {
            const bool inside = x < image.width && y < image.height;
            target.pixels[static_cast<std::size_t>(y) * target.width + x] =
                (inside ? image.At(x, y) : 0u) | kOpaqueBlack;
        }
    }
    x11::Put(handle, target);
    return true;
}

bool WithWindowImage(HWND handle, const std::function<void(PixelImage&)>& use)
{
    std::lock_guard guard(State().lock);
    Window* window = State().FindLocked(handle);
    if (window == nullptr)
        return false;
    use(window->image);
    x11::Put(handle, window->image);
    return true;
}

HWND WindowOfDc(HDC dc)
{
    std::lock_guard guard(State().lock);
    for (const auto& [handle, window] : State().byHandle)
        if (window.dc == dc)
            return reinterpret_cast<HWND>(handle);
    return nullptr;
}

std::vector<std::uint8_t> WindowScreenshotPng(HWND window)
{
    // Under X11, what the server shows: OpenGL frames reach only the X window.
    std::optional<PixelImage> image = x11::Get(window);
    if (!image)
        image = WindowImage(window);
    return image ? png::Encode(*image, false) : std::vector<std::uint8_t>();
}

} // namespace velmora::platform

using namespace velmora::platform;

extern "C" {

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND, HMENU, HINSTANCE, LPVOID)
{
    if (className == nullptr || *className == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (ShouldFail("CreateWindowEx")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const auto given = [](int value) { return value == CW_USEDEFAULT ? 0 : value; };
    Window window;
    window.className = className;
    window.title = windowName != nullptr ? windowName : u"";
    window.style = style;
    window.exStyle = exStyle;
    window.x = given(x);
    window.y = given(y);
    window.image = BlackImage(std::max(given(width), 0), std::max(given(height), 0));
    // The first window fixes whether windows are headless or X windows.
    x11::Connection();
    Windows& windows = State();
    std::lock_guard guard(windows.lock);
    const HWND handle = windows.NewHandle<HWND>();
    window.dc = windows.NewHandle<HDC>();
    if (IsTopLevel(style))
        x11::Create(handle, window.x, window.y, window.image.width, window.image.height, (style & WS_VISIBLE) != 0);
    windows.byHandle.emplace(reinterpret_cast<std::uintptr_t>(handle), std::move(window));
    return handle;
}

BOOL WINAPI DestroyWindow(HWND window)
{
    const HDC dc = GetDC(window);
    if (dc != nullptr)
        WindowDestroying(dc);
    std::lock_guard guard(State().lock);
    if (State().byHandle.erase(reinterpret_cast<std::uintptr_t>(window)) == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    x11::Destroy(window);
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    if (!MoveAndSize(window, POINT{x, y}, SIZE{width, height})) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags)
{
    const auto position = (flags & SWP_NOMOVE) != 0 ? std::nullopt : std::optional(POINT{x, y});
    const auto size = (flags & SWP_NOSIZE) != 0 ? std::nullopt : std::optional(SIZE{width, height});
    if (!MoveAndSize(window, position, size)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if ((flags & SWP_SHOWWINDOW) != 0)
        ShowWindowByHandle(window, SW_SHOW);
    else if ((flags & SWP_HIDEWINDOW) != 0)
        ShowWindowByHandle(window, SW_HIDE);
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND handle, LPRECT rect)
{
    std::lock_guard guard(State().lock);
    const Window* window = State().FindLocked(handle);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *rect = RECT{0, 0, window->image.width, window->image.height};
    return TRUE;
}

HDC WINAPI GetDC(HWND handle)
{
    std::lock_guard guard(State().lock);
    if (handle == nullptr)
        return State().screenDc;
    const Window* window = State().FindLocked(handle);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window->dc;
}

int WINAPI ReleaseDC(HWND handle, HDC dc)
{
    std::lock_guard guard(State().lock);
    if (handle == nullptr)
        return dc == State().screenDc ? 1 : 0;
    const Window* window = State().FindLocked(handle);
    return window != nullptr && window->dc == dc ? 1 : 0;
}

int WINAPI GetDeviceCaps(HDC dc, int index)
{
    std::lock_guard guard(State().lock);
    const Window* window = State().WindowOfDcLocked(dc);
    if (window == nullptr && dc != State().screenDc)
        return 0;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return GetScreenDpi();
    case HORZRES:
        return window != nullptr ? window->image.width : kScreenWidth;
    case VERTRES:
        return window != nullptr ? window->image.height : kScreenHeight;
    case BITSPIXEL:
        return 32;
    default:
        return 0;
    }
}

} // extern "C"
