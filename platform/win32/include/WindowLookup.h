// The window layer behind FindWindowA, ShowWindow and SetForegroundWindow. Windows live in the
// windowing platform module, which installs itself here when it is loaded;
// a program without it has no windows, and the calls find none.
#pragma once

#include "PlatformExport.h"
#include "win32/UserWindows.h"

namespace velmora::platform {

struct WindowLookup {
    // The first window of the class (and title, when not null), names
    // compared without regard to letter case; null when there is none.
    HWND (*find)(const char* className, const char* windowName);
    // Shows or hides the window: 1 when it was visible before, 0 when not,
    // -1 for a handle that is no window.
    int (*show)(HWND window, int showCommand);
    // Activates the window and makes it the foreground window: false for a
    // handle that is no window.
    bool (*setForeground)(HWND window);
};

// Installs (or, with null, removes) the window layer. The lookup must stay
// valid while installed.
VELMORA_WIN32_API void InstallWindowLookup(const WindowLookup* lookup);

} // namespace velmora::platform
