// Inside the windowing platform: what the other parts of the window layer
// (the X11 input side, the cross-process layer, the framework window
// classes) call on the window table, exported for those that live in other
// modules and for tests. These declarations stay as they are; new entries
// are added beside them.
#pragma once

#include "ui/UiExport.h"
#include "ui/Windows.h"

#include <optional>

namespace velmora::platform {

// Queues an input message for `window` as the devices deliver one, in the
// input part of its thread's queue: the key and button state
// (GetAsyncKeyState at once, GetKeyState once the thread takes it), the
// cursor position (from the client or screen coordinates the message
// carries), a second press of a CS_DBLCLKS window's button within 500 ms and
// the double-click box (4 x 4 pixels around the first) becoming
// WM_xBUTTONDBLCLK, and a mouse move replacing one still queued for the same
// window. The caller has routed the message (UiControl.h's Inject* functions
// route by screen point, capture and focus and end here); key messages carry
// Windows' lParam bits, with the scan code telling left from right Shift and
// the extended bit right Ctrl and Alt. False for what is no window.
VELMORA_UI_API bool PostInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Another process's windows, as the cross-process layer serves them. Its
// handles must never be values of the window table's own (multiples of 16):
// the table asks `owns` only of handles that are none of its windows.
struct ForeignWindows {
    // A top-level window of the class (and title, when not null) in another
    // process, asked after the process's own windows: null when none.
    HWND (*find)(const char16_t* className, const char16_t* windowName);
    bool (*owns)(HWND window);
    // SendMessageW: the result, or 0 with the last error set when the peer
    // failed it.
    LRESULT (*send)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // ShowWindow: 1 when it was visible, 0 when not, -1 when it failed.
    int (*show)(HWND window, int showCommand);
    BOOL (*setForeground)(HWND window);
    BOOL (*bringToTop)(HWND window);
    BOOL (*isIconic)(HWND window);
    HWND (*lastActivePopup)(HWND window);
};
// Installs (or, with null, removes) the cross-process layer; it must stay
// valid while installed.
VELMORA_UI_API void InstallForeignWindows(const ForeignWindows* foreign);
// The layer when `window` is one of its windows, else null.
VELMORA_UI_API const ForeignWindows* ForeignWindowsOf(HWND window);

// The result EndDialog gave the window, while it has one (the modal loop
// ends when it does).
VELMORA_UI_API std::optional<INT_PTR> DialogResult(HWND window);
// Forgets the window's EndDialog result, as a new modal loop begins.
VELMORA_UI_API void ClearDialogResult(HWND window);

} // namespace velmora::platform
