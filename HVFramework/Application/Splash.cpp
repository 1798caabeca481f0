/*
 * Shows a splash image, with an optional progress bar, from a thread of its own that runs its own
 * message loop. SetImage stores a copy of the image in a Shared block. Start hands that block to
 * the thread through a heap-held shared_ptr, then waits up to five seconds for the thread to
 * signal readiness. After that the owner posts thread messages for bar position, animation and bar
 * color; the loop handles them before dispatch, and the window procedure creates the bar on first
 * use. Stop sets a flag, posts WM_QUIT, waits up to one second, and lets go. CBusyScope shows a
 * wait cursor and a status text for as long as it lives.
 */
#include "Application/Splash.h"

#include "Application/ApplicationBaseWin.h"
#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"
#include "Utilities/Graphics/Bitmap.h"

#include <gdiplus.h>

#include "ui/CommCtrl.h"
#include "ui/GdiplusGraphics.h"
#include "ui/Icons.h"

#include <atomic>

namespace HV {

// Owned jointly through shared_ptr by SplashWnd and the thread, so whichever lets go last frees
// the image and the event.
struct SplashWnd::Shared {
    // An auto-reset event, unsignaled at first; the thread sets it once its window and queue
    // exist.
    Shared() : ready(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~Shared()
    {
        if (image != nullptr)
            ::GdipDisposeImage(image);
        if (ready != nullptr)
            CloseHandle(ready);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // Written before the thread starts, only read by it.
    Gdiplus::GpBitmap* image = nullptr;
    String title;
    HANDLE ready;
    // Written by the thread, read by the owner's getters.
    std::atomic<HWND> window{nullptr};
    std::atomic<HWND> bar{nullptr};
    // Set by Stop before it posts WM_QUIT, which is lost while the thread
    // has no queue yet.
    std::atomic<bool> stopRequested{false};
};

namespace {

constexpr UINT_PTR kPositionTimer = 1;
constexpr UINT_PTR kAnimationTimer = 10;
constexpr UINT kAnimationPeriodMs = 250;
constexpr int kStepsPerSecond = 4;

LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The pointer is null until the thread attaches it after CreateWindowExW, so messages sent
    // during creation go to the default procedure.
    auto* shared = reinterpret_cast<SplashWnd::Shared*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (shared == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        if (shared->image != nullptr) {
            Gdiplus::GpGraphics* graphics = nullptr;
            if (::GdipCreateFromHWND(window, &graphics) == Gdiplus::Ok) {
                UINT width = 0;
                UINT height = 0;
                ::GdipGetImageWidth(shared->image, &width);
                ::GdipGetImageHeight(shared->image, &height);
                ::GdipDrawImagePointRectI(graphics, shared->image, 0, 0, 0, 0,
                                                             static_cast<INT>(width), static_cast<INT>(height),
                                                             Gdiplus::UnitPixel);
                ::GdipDeleteGraphics(graphics);
            }
        }
        // Validated even without an image, so WM_PAINT is not sent again and again.
        ValidateRect(window, nullptr);
        // The image was drawn over the bar's place too.
        if (HWND bar = shared->bar.load())
            RedrawWindow(bar, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return 0;
    }
    // The bar is created lazily, 4 pixels in from each side, 16 high and 20 above the bottom. For
    // example, a 400x300 client area puts it at (4, 280) with a width of 392.
    case kSplashSetPosition: {
        HWND bar = shared->bar.load();
        if (bar == nullptr) {
            RECT client{};
            GetClientRect(window, &client);
            bar = CreateWindowExW(0, PROGRESS_CLASSW, u"", WS_CHILD | WS_VISIBLE, 4, client.bottom - 20,
                                  client.right - 8, 16, window, nullptr, nullptr, nullptr);
            if (bar == nullptr)
                return 0;
            shared->bar.store(bar);
            // Sets the range to 0 to 100: the low word is the minimum and the high word the
            // maximum.
            SendMessageW(bar, PBM_SETRANGE, 0, 0x640000);
        }
        SendMessageW(bar, PBM_SETPOS, wParam, 0);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Shows the image and runs the splash window's loop until WM_QUIT.
// `parameter` is a reference to the shared state that the thread owns.
unsigned WINAPI SplashThread(void* parameter)
{
    // Takes over the heap holder and deletes it. From here the thread's own copy keeps the state
    // alive even after the owner resets its copy.
    auto* handedOver = static_cast<std::shared_ptr<SplashWnd::Shared>*>(parameter);
    const std::shared_ptr<SplashWnd::Shared> shared = std::move(*handedOver);
    delete handedOver;
    // This early exit, like the failed registration or creation below, never signals `ready`, so
    // Start waits out its full five seconds.
    if (shared->image == nullptr)
        return 0;

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &SplashWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(32512));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = u"SplashWnd";
    // An already registered class is accepted, so a later splash thread reuses it.
    if (RegisterClassW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        OutputDebugStringW(u"Unable to register class SplashWnd\n");
        return 0;
    }

    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    UINT width = 0;
    UINT height = 0;
    ::GdipGetImageWidth(shared->image, &width);
    ::GdipGetImageHeight(shared->image, &height);
    // Centers the image in the work area. For example, a 1920x1040 area and a 600x400 image give x
    // 660 and y 320.
    const int x = (area.left + area.right - static_cast<int>(width)) / 2;
    const int y = (area.top + area.bottom - static_cast<int>(height)) / 2;
    // An empty title makes it a tool window.
    const HWND window = CreateWindowExW(shared->title.IsEmpty() ? WS_EX_TOOLWINDOW : 0, u"SplashWnd",
                                        shared->title.GetData(), WS_POPUP | WS_CLIPCHILDREN, x, y,
                                        static_cast<int>(width), static_cast<int>(height), nullptr, nullptr,
                                        instance, nullptr);
    if (window == nullptr) {
        OutputDebugStringW(u"Unable to create SplashWnd\n");
        return 0;
    }
    shared->window.store(window);
    // Attached only after creation, so the procedure sees the shared state only from here on.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shared.get()));
    ShowWindow(window, SW_SHOWNOACTIVATE);
    MSG message{};
    // The queue exists before anyone is told to post to it.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(shared->ready);

    int steps = 0;
    // A failing GetMessageW (-1) ends the loop too: it would fail again.
    while (!shared->stopRequested.load() && GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Read once per message. The cases below that may create the bar read it again after the
        // SendMessageW.
        const HWND bar = shared->bar.load();
        switch (message.message) {
        case kSplashSetPosition:
            // Posted thread messages have no window. They are forwarded to the window procedure,
            // which creates the bar when needed.
            if (message.hwnd == nullptr) {
                KillTimer(window, kPositionTimer);
                SendMessageW(window, kSplashSetPosition, message.wParam, 0);
            }
            break;
        case kSplashAnimate:
            if (message.hwnd == nullptr) {
                // Unpacks what Animate packed: from in the low 16 bits, to in the high 16 bits.
                const int from = static_cast<int>(message.wParam & 0xFFFF);
                const int to = static_cast<int>((message.wParam >> 16) & 0xFFFF);
                const int seconds = static_cast<int>(message.lParam);
                SendMessageW(window, kSplashSetPosition, static_cast<WPARAM>(from), 0);
                // Without a duration there is nothing to animate.
                if (seconds > 0 && seconds <= 0xFFFF) {
                    // The step per tick uses integer division. For example, 0 to 100 over 5
                    // seconds gives 20 ticks of 5; 0 to 10 over 5 seconds gives a step of 0.
                    SendMessageW(shared->bar.load(), PBM_SETSTEP,
                                 static_cast<WPARAM>((to - from) / (seconds * kStepsPerSecond)), 0);
                    SetTimer(window, kAnimationTimer, kAnimationPeriodMs, nullptr);
                    steps = seconds * kStepsPerSecond;
                }
            }
            break;
        case WM_TIMER:
            if (message.hwnd == window && message.wParam == kAnimationTimer) {
                SendMessageW(bar, PBM_STEPIT, 0, 0);
                // With steps at 20, ticks 1 to 19 count down to 1 and tick 20 kills the timer, so
                // the bar steps exactly 20 times.
                if (steps >= 2) {
                    --steps;
                } else {
                    KillTimer(window, kAnimationTimer);
                    steps = 0;
                }
            }
            break;
        case kSplashSetBarColor:
            if (message.hwnd == nullptr) {
                // A missing bar is created at position 0 first, so the color has a bar to apply
                // to.
                if (bar == nullptr)
                    SendMessageW(window, kSplashSetPosition, 0, 0);
                SendMessageW(shared->bar.load(), PBM_SETBARCOLOR, message.wParam, message.lParam);
            }
            break;
        default:
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Cleared before the window is destroyed, so the owner's getters stop handing out a dying
    // window.
    shared->bar.store(nullptr);
    shared->window.store(nullptr);
    DestroyWindow(window);
    return 0;
}

} // namespace

SplashWnd::SplashWnd() = default;

SplashWnd::~SplashWnd()
{
    Stop();
}

// Ignored once an image is set, for a bitmap with no native image, or while the thread runs.
void SplashWnd::SetImage(const LBitmap& bitmap)
{
    if (m_shared && m_shared->image != nullptr)
        return;
    const NativeBitmap* native = bitmap.GetNativeBitmap();
    if (native == nullptr || native->GetImage() == nullptr)
        return;
    // The thread reads the image; a running thread got its state already.
    if (m_thread != nullptr)
        return;
    if (!m_shared)
        m_shared = std::make_shared<Shared>();
    Gdiplus::GpBitmap* clone = nullptr;
    // The splash keeps its own clone of the bitmap; if cloning fails, the image stays null.
    if (::GdipCloneBitmapAreaI(0, 0, native->GetWidth(), native->GetHeight(),
                                                  native->GetPixelFormat(), native->GetImage(),
                                                  &clone) == Gdiplus::Ok)
        m_shared->image = clone;
}

void SplashWnd::Start()
{
    if (m_thread != nullptr)
        return;
    // Without an image the block is still created, so the thread has state to read before it
    // exits.
    if (!m_shared)
        m_shared = std::make_shared<Shared>();
    // The thread parameter is a bare pointer, so a heap-held copy carries the reference. The
    // thread deletes it, or this function does when the thread fails to start.
    auto* threadShare = new std::shared_ptr<Shared>(m_shared);
    unsigned threadId = 0;
    m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &SplashThread, threadShare, 0, &threadId));
    if (m_thread == nullptr) {
        delete threadShare;
        return;
    }
    m_threadId = threadId;
    // A timeout is only logged; Start returns either way.
    if (WaitForSingleObject(m_shared->ready, 5000) != WAIT_OBJECT_0)
        OutputDebugStringW(u"Error starting SplashThread\n");
}

BOOL SplashWnd::SetProgress(int position)
{
    // Returns PostThreadMessageW's result, which is FALSE when the thread has no queue.
    return PostThreadMessageW(m_threadId, kSplashSetPosition, static_cast<WPARAM>(position), 0);
}

BOOL SplashWnd::Animate(int from, int to, int seconds)
{
    // Each bound is masked to 16 bits. For example, from 10 and to 90 pack to 0x005A000A.
    const WPARAM range = (static_cast<WPARAM>(from) & 0xFFFF) | ((static_cast<WPARAM>(to) & 0xFFFF) << 16);
    return PostThreadMessageW(m_threadId, kSplashAnimate, range, seconds);
}

void SplashWnd::Stop()
{
    if (m_thread != nullptr) {
        // The flag covers a WM_QUIT that finds no queue yet; the loop checks it before each wait.
        m_shared->stopRequested.store(true);
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        // Waits at most one second; the handle is closed whether or not the thread has ended.
        WaitForSingleObject(m_thread, 1000);
        CloseHandle(m_thread);
        m_thread = nullptr;
        m_threadId = 0;
    }
    // The image goes with the last of this object and the thread to let go.
    m_shared.reset();
}

HWND SplashWnd::GetWindow() const
{
    // Null after Stop, since Stop drops the shared block.
    return m_shared ? m_shared->window.load() : nullptr;
}

HWND SplashWnd::GetProgressBar() const
{
    return m_shared ? m_shared->bar.load() : nullptr;
}

// Uses the active root window, or else the first one, and remembers its old cursor. It then sets
// the status text and runs an idle pass so the change shows at once. Without an application
// instance it does nothing.
CBusyScope::CBusyScope(const String& statusText)
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (application == nullptr)
        return;
    m_rootWindow = application->GetActiveRootWindow();
    if (!m_rootWindow && !application->GetRootWindows().empty())
        m_rootWindow = application->GetRootWindows().front();
    if (m_rootWindow)
        m_previousCursor = m_rootWindow->SetCursor(application->GetCursorByName(kCursorWait));
    application->SetStatusText(statusText, true);
    application->OnIdle(true);
}

// Restores the remembered cursor and resets the status text.
CBusyScope::~CBusyScope()
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (m_rootWindow)
        m_rootWindow->SetCursor(m_previousCursor);
    if (application != nullptr)
        application->ResetStatusText(false);
    m_rootWindow = nullptr;
}

} // namespace HV
