// Windows and device contexts of the window layer. A window keeps
// its class name, title, style, position and client size, and an opaque
// 32-bit image of what it shows on screen (black when created). Windows have
// no frame here: the client area is the size given to CreateWindowExW. Under
// X11 (platform/WindowBackend.h) a top-level window is also an X window of
// its client size at its position, mapped while visible, showing that image.
#pragma once

#include "WinTypes.h"
#include "ui/UiExport.h"
#include "win32/Libraries.h"
#include "win32/UserWindows.h"

struct HDC__;
using HDC = HDC__*;
struct HMENU__;
using HMENU = HMENU__*;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};

constexpr DWORD WS_OVERLAPPED = 0x00000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// SetWindowPos flags; the others (z-order, activation, redrawing) change
// nothing here.
constexpr UINT SWP_NOSIZE = 0x0001u;
constexpr UINT SWP_NOMOVE = 0x0002u;
constexpr UINT SWP_NOZORDER = 0x0004u;
constexpr UINT SWP_NOACTIVATE = 0x0010u;
constexpr UINT SWP_SHOWWINDOW = 0x0040u;
constexpr UINT SWP_HIDEWINDOW = 0x0080u;

// GetDeviceCaps indices.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

constexpr DWORD ERROR_DC_NOT_FOUND = 1425;

extern "C" {

// A new window. A null or empty class name fails with
// ERROR_INVALID_PARAMETER; a width or height below 0 counts as 0, and
// CW_USEDEFAULT as position or size gives 0 and 0. The parent, menu, instance
// and creation parameter are not used. Fails on demand ("CreateWindowEx").
VELMORA_UI_API HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                                           int y, int width, int height, HWND parent, HMENU menu,
                                           HINSTANCE instance, LPVOID param);
// Removes the window and its device context; FALSE with
// ERROR_INVALID_WINDOW_HANDLE for a handle that is no window.
VELMORA_UI_API BOOL WINAPI DestroyWindow(HWND window);
// Moves the window to (x, y) and gives it a client area of width x height
// (below 0 counts as 0); what it showed stays at its top left, new area black.
// An OpenGL context drawing into it draws at the new size. FALSE with
// ERROR_INVALID_WINDOW_HANDLE for a handle that is no window.
VELMORA_UI_API BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// As MoveWindow, keeping the position with SWP_NOMOVE and the size with
// SWP_NOSIZE; SWP_SHOWWINDOW and SWP_HIDEWINDOW show and hide it as
// ShowWindow does. `insertAfter` is not used.
VELMORA_UI_API BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height,
                                        UINT flags);
// (0, 0, client width, client height).
VELMORA_UI_API BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
// The window's one device context (every call gives the same), or for null
// the screen's.
VELMORA_UI_API HDC WINAPI GetDC(HWND window);
// 1 when `dc` is the device context of `window` (or the screen's, for a null
// window), else 0.
VELMORA_UI_API int WINAPI ReleaseDC(HWND window, HDC dc);
// LOGPIXELSX and LOGPIXELSY: the screen DPI (96 unless set); HORZRES and
// VERTRES: the window's client size (the screen's size for the screen's);
// BITSPIXEL: 32. 0 for other indices and for a device context that is none.
VELMORA_UI_API int WINAPI GetDeviceCaps(HDC dc, int index);

} // extern "C"
