// Visible feedback while the program is busy: the splash window, which
// shows an image and a progress bar from a thread of its own while start-up
// runs on the user-interface thread, and the busy scope, which shows the
// wait cursor while a skin is applied.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

#include <windows.h>

#include "ui/Messages.h"

#include <cstdint>
#include <memory>

namespace HV {

class LBitmap;
class LRootWindow;

// The commands the splash thread takes (thread messages).
constexpr UINT kSplashSetPosition = WM_USER + 2; // wParam: 0..100
constexpr UINT kSplashAnimate = WM_USER + 4;     // wParam: from | to << 16; lParam: seconds
constexpr UINT kSplashSetBarColor = WM_USER + 9; // passed on as PBM_SETBARCOLOR

class SplashWnd
{
public:
    SplashWnd();
    // Stops the thread when it still runs.
    ~SplashWnd();
    SplashWnd(const SplashWnd&) = delete;
    SplashWnd& operator=(const SplashWnd&) = delete;

    // Takes a copy of the bitmap's image, once: later calls change nothing.
    void SetImage(const LBitmap& bitmap);
    // Starts the thread that shows the image, and waits until the window is
    // up (at most 5 s; then "Error starting SplashThread\n" goes to the
    // debugger output). Nothing happens while the thread runs.
    void Start();
    // The bar at `position` (0..100), made there when it does not exist yet.
    BOOL SetProgress(int position);
    // The bar from `from` to `to` over `seconds`, four steps a second.
    BOOL Animate(int from, int to, int seconds);
    // Ends the thread (waiting for it at most 1 s) and lets the image go; a
    // later Start needs a new image.
    void Stop();

    // The splash window and its bar while they exist; null otherwise.
    HWND GetWindow() const;
    HWND GetProgressBar() const;
    bool IsRunning() const { return m_thread != nullptr; }
    // The thread the commands are posted to; 0 while none runs.
    std::uint32_t GetThreadID() const { return m_threadId; }

    // What the thread and its window share with this object. Kept alive by
    // whichever of them still uses it, so a thread given up on by Stop never
    // reads what was freed.
    struct Shared;

private:
    HANDLE m_thread = nullptr;
    std::uint32_t m_threadId = 0;
    std::shared_ptr<Shared> m_shared;
};

// For its lifetime the active root window (else the first) shows the wait
// cursor and the status bar a text; one idle pass makes both seen before
// the work starts.
class CBusyScope
{
public:
    explicit CBusyScope(const String& statusText);
    ~CBusyScope();
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;

private:
    RCPtr<LRootWindow> m_rootWindow;
    std::uintptr_t m_previousCursor = 0;
};

} // namespace HV
