// Windows, their classes and device contexts. A window keeps its class,
// title, style, position, size and an opaque 32-bit image of its client area
// (black when created). The frame around the client area is as wide as the
// non-client metrics say (GetSystemMetrics: caption, borders), which are 0
// unless a test sets them, as under an X server without a window manager:
// then the client area is the whole window. Under X11
// (platform/WindowBackend.h) a top-level window is also an X window of its
// client size at its client position, mapped while visible, showing that
// image. A window belongs to the thread that made it: its messages go to that
// thread's queue (ui/Messages.h).
#pragma once

#include "WinTypes.h"
#include "ui/Messages.h"
#include "ui/UiExport.h"
#include "win32/Libraries.h"
#include "ui/Resources.h"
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

struct SIZE {
    LONG cx;
    LONG cy;
};

struct HICON__;
using HICON = HICON__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HRGN__;
using HRGN = HRGN__*;

constexpr DWORD WS_OVERLAPPED = 0x00000000u;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
constexpr DWORD WS_THICKFRAME = 0x00040000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_DLGFRAME = 0x00400000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_MAXIMIZE = 0x01000000u;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_MINIMIZE = 0x20000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080u;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001u;
constexpr UINT CS_HREDRAW = 0x0002u;
constexpr UINT CS_DBLCLKS = 0x0008u;
constexpr UINT CS_OWNDC = 0x0020u;

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};
struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};
// WM_NCCREATE's and WM_CREATE's lParam.
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};
// WM_GETMINMAXINFO's lParam.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};
// WM_COPYDATA's lParam.
struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
};
// A window's show state and restored position, in workspace coordinates
// (relative to the work area) for top-level windows. Stored by programs as
// bytes: 44 of them in every build.
struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44);

inline LPCWSTR MAKEINTATOM(ATOM atom)
{
    return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom));
}

// Get/SetWindowLong(Ptr)W indices.
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
// Get/SetClassLong(Ptr)W indices.
constexpr int GCL_HCURSOR = -12;
constexpr int GCLP_HCURSOR = -12;
constexpr int GCL_STYLE = -26;

// SetWindowPos flags; the others (redrawing, frame) change nothing here.
constexpr UINT SWP_NOSIZE = 0x0001u;
constexpr UINT SWP_NOMOVE = 0x0002u;
constexpr UINT SWP_NOZORDER = 0x0004u;
constexpr UINT SWP_NOREDRAW = 0x0008u;
constexpr UINT SWP_NOACTIVATE = 0x0010u;
constexpr UINT SWP_FRAMECHANGED = 0x0020u;
constexpr UINT SWP_SHOWWINDOW = 0x0040u;
constexpr UINT SWP_HIDEWINDOW = 0x0080u;
constexpr UINT SWP_NOOWNERZORDER = 0x0200u;
// SetWindowPos's place in the z-order.
#define HWND_TOP (reinterpret_cast<HWND>(static_cast<LONG_PTR>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<LONG_PTR>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2)))

// RedrawWindow flags.
constexpr UINT RDW_INVALIDATE = 0x0001u;
constexpr UINT RDW_INTERNALPAINT = 0x0002u;
constexpr UINT RDW_ERASE = 0x0004u;
constexpr UINT RDW_VALIDATE = 0x0008u;
constexpr UINT RDW_NOERASE = 0x0020u;
constexpr UINT RDW_ALLCHILDREN = 0x0080u;
constexpr UINT RDW_UPDATENOW = 0x0100u;
constexpr UINT RDW_ERASENOW = 0x0200u;
constexpr UINT RDW_FRAME = 0x0400u;

// GetSystemMetrics indices.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXFIXEDFRAME = 7;
constexpr int SM_CYFIXEDFRAME = 8;
constexpr int SM_CXSIZEFRAME = 32;
constexpr int SM_CYSIZEFRAME = 33;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CYSMCAPTION = 51;
constexpr int SM_CXMAXTRACK = 59;
constexpr int SM_CYMAXTRACK = 60;
constexpr int SM_CXMINTRACK = 34;
constexpr int SM_CYMINTRACK = 35;
constexpr int SM_CMETRICS = 100;
// SystemParametersInfoW actions.
constexpr UINT SPI_GETWORKAREA = 0x0030u;

// Predefined cursors (LoadCursorW with a null instance).
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZE MAKEINTRESOURCEW(32640)
#define IDC_ICON MAKEINTRESOURCEW(32641)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)

constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
constexpr DWORD ERROR_NOT_CHILD_WINDOW = 1442;
// GetDeviceCaps indices.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

constexpr DWORD ERROR_DC_NOT_FOUND = 1425;
constexpr DWORD ERROR_INVALID_HOOK_HANDLE = 1404;

extern "C" {

// --- Classes ------------------------------------------------------------
// Registers a class by name (letter case ignored) and gives its atom; 0 with
// ERROR_CLASS_ALREADY_EXISTS when the name is taken, ERROR_INVALID_PARAMETER
// without a name or procedure. The instance does not tell classes apart.
VELMORA_UI_API ATOM WINAPI RegisterClassW(const WNDCLASSW* windowClass);
VELMORA_UI_API ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* windowClass);
// FALSE with ERROR_CLASS_DOES_NOT_EXIST, or ERROR_CLASS_HAS_WINDOWS while
// windows of the class exist.
VELMORA_UI_API BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance);
// The class as registered (by name or atom); FALSE with
// ERROR_CLASS_DOES_NOT_EXIST when there is none.
VELMORA_UI_API BOOL WINAPI GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* windowClass);
// GCL_HCURSOR (the class's cursor, which every window of the class shares)
// and GCL_STYLE; the previous value. 0 with ERROR_INVALID_INDEX for other
// indices. Cursor handles fit in 32 bits, so the DWORD forms carry them.
VELMORA_UI_API DWORD WINAPI GetClassLongW(HWND window, int index);
VELMORA_UI_API DWORD WINAPI SetClassLongW(HWND window, int index, LONG value);
VELMORA_UI_API ULONG_PTR WINAPI GetClassLongPtrW(HWND window, int index);
VELMORA_UI_API ULONG_PTR WINAPI SetClassLongPtrW(HWND window, int index, LONG_PTR value);

// --- Windows --------------------------------------------------------------
// A new window of a registered class (name or atom), owned by the calling
// thread. The class's procedure gets WM_GETMINMAXINFO (top-level windows),
// WM_NCCREATE (FALSE fails the creation) and WM_CREATE (-1 fails it) with the
// CREATESTRUCTW, and with WS_VISIBLE the messages of ShowWindow(SW_SHOW).
// A class name nobody registered makes a window whose procedure is
// DefWindowProcW, as the drawing code's helper windows need no class of
// their own. A WS_CHILD window lies in its parent's client area; a top-level
// window with a parent is owned by it. Position and size are the window's,
// frame included; CW_USEDEFAULT gives 0, sizes below 0 count as 0. Fails with
// ERROR_INVALID_PARAMETER without a class name, ERROR_TLW_WITH_WSCHILD for a
// child without parent, ERROR_INVALID_WINDOW_HANDLE for a parent that is no
// window, and on demand ("CreateWindowEx").
VELMORA_UI_API HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                                           int y, int width, int height, HWND parent, HMENU menu,
                                           HINSTANCE instance, LPVOID param);
// Destroys the window's owned windows, then the window: it gives up capture,
// focus and activation (with their messages), WM_DESTROY goes to it and then
// to its children, its timers stop and its queued messages go, and
// WM_NCDESTROY goes to its children and then to it, each of which is gone
// from then on. TRUE for a window already being destroyed; FALSE with
// ERROR_INVALID_WINDOW_HANDLE for what is no window, ERROR_ACCESS_DENIED for
// another thread's window.
VELMORA_UI_API BOOL WINAPI DestroyWindow(HWND window);
VELMORA_UI_API BOOL WINAPI IsWindow(HWND window);
VELMORA_UI_API LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index);
// GWLP_USERDATA, GWLP_WNDPROC (the window's own procedure), GWLP_ID,
// GWL_STYLE, GWL_EXSTYLE; the previous value. 0 with ERROR_INVALID_INDEX
// for other indices.
VELMORA_UI_API LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
VELMORA_UI_API LONG WINAPI GetWindowLongW(HWND window, int index);
VELMORA_UI_API LONG WINAPI SetWindowLongW(HWND window, int index, LONG value);
// The first top-level window of the class (and title, when given), letter
// case ignored, oldest first; then, when the cross-process layer is there,
// another process's window. Null with ERROR_FILE_NOT_FOUND when there is none.
VELMORA_UI_API HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName);
VELMORA_UI_API int WINAPI GetWindowTextW(HWND window, LPWSTR text, int size);
VELMORA_UI_API BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text);
// Calls `procedure` for each top-level window of the thread, top first, until
// it answers FALSE; FALSE then, or when the thread has no window.
using WNDENUMPROC = BOOL (*)(HWND window, LPARAM lParam);
VELMORA_UI_API BOOL WINAPI EnumThreadWindows(DWORD threadId, WNDENUMPROC procedure, LPARAM lParam);
// A child's parent, a top-level window's owner; null for others.
VELMORA_UI_API HWND WINAPI GetParent(HWND window);
// The screen as a window: its client rectangle is the screen's.
VELMORA_UI_API HWND WINAPI GetDesktopWindow();

// --- Geometry --------------------------------------------------------------
// Moves the window to (x, y) (a child: in its parent's client coordinates)
// with a window size of width x height (below 0 counts as 0, and a top-level
// window keeps within WM_GETMINMAXINFO's track sizes). WM_MOVE gets the new
// client position when it moved, WM_SIZE the client size when it changed.
// The screen image keeps what it showed at its top left, new area black; an
// OpenGL context drawing into it draws at the new size. FALSE with
// ERROR_INVALID_WINDOW_HANDLE for what is no window.
VELMORA_UI_API BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// As MoveWindow, keeping the position with SWP_NOMOVE and the size with
// SWP_NOSIZE. `insertAfter` places the window in the z-order (HWND_TOP,
// HWND_BOTTOM, HWND_TOPMOST and HWND_NOTOPMOST, which also set and clear
// WS_EX_TOPMOST, or a window to go behind) unless SWP_NOZORDER; without
// SWP_NOACTIVATE a visible top-level window is activated. SWP_SHOWWINDOW and
// SWP_HIDEWINDOW show and hide it as ShowWindow does.
VELMORA_UI_API BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height,
                                        UINT flags);
// (0, 0, client width, client height).
VELMORA_UI_API BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
// The window's rectangle, frame included, in screen coordinates.
VELMORA_UI_API BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
VELMORA_UI_API BOOL WINAPI ClientToScreen(HWND window, POINT* point);
VELMORA_UI_API BOOL WINAPI ScreenToClient(HWND window, POINT* point);
// The window rectangle a client rectangle needs with these styles and the
// current non-client metrics.
VELMORA_UI_API BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
// length 44, the show state (SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED or
// SW_SHOWNORMAL) and the restored rectangle.
VELMORA_UI_API BOOL WINAPI GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
// Takes the restored rectangle and shows the window as showCmd says; FALSE
// with ERROR_INVALID_PARAMETER unless length is 44.
VELMORA_UI_API BOOL WINAPI SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
VELMORA_UI_API BOOL WINAPI IsIconic(HWND window);
VELMORA_UI_API BOOL WINAPI IsZoomed(HWND window);
// The screen's size for SM_CXSCREEN and SM_CYSCREEN, 4 for the double-click
// box; every other metric 0 unless a test set it (UiControl.h).
VELMORA_UI_API int WINAPI GetSystemMetrics(int index);
// SPI_GETWORKAREA: the work area (the whole screen unless set) into the RECT
// at `data`; SPI_GETICONTITLELOGFONT: ui/SystemParameters.h. FALSE with
// ERROR_INVALID_PARAMETER for other actions.
VELMORA_UI_API BOOL WINAPI SystemParametersInfoW(UINT action, UINT parameter, PVOID data, UINT winIni);

// --- Visibility, activation, focus, capture ------------------------------------
// ShowWindow (declared in win32/UserWindows.h) on these windows: SW_HIDE hides
// (giving up activation), SW_SHOWNOACTIVATE, SW_SHOWNA and SW_SHOWMINNOACTIVE
// show without activating, SW_MINIMIZE/SW_SHOWMINIMIZED minimise,
// SW_MAXIMIZE fills the work area, SW_RESTORE and SW_SHOWNORMAL restore, and
// the other commands show; every showing command but those activates a
// top-level window. WM_SHOWWINDOW comes when visibility changes, and the
// first showing of a window made hidden sends WM_SIZE and WM_MOVE.
VELMORA_UI_API BOOL WINAPI IsWindowVisible(HWND window);
// Nonzero when the window was disabled before. WM_ENABLE when it changes; a
// disabled window gets no mouse input and gives up the focus.
VELMORA_UI_API BOOL WINAPI EnableWindow(HWND window, BOOL enable);
VELMORA_UI_API BOOL WINAPI IsWindowEnabled(HWND window);
// The calling thread's active top-level window; activating one sends
// WM_ACTIVATE (WA_INACTIVE) to the one before, WM_ACTIVATE (WA_ACTIVE) to it
// (whose default moves the focus to it) and makes it the foreground window.
VELMORA_UI_API HWND WINAPI GetActiveWindow();
VELMORA_UI_API HWND WINAPI SetActiveWindow(HWND window);
VELMORA_UI_API HWND WINAPI GetForegroundWindow();
// The calling thread's focus window. SetFocus activates the window's
// top-level window first, then sends WM_KILLFOCUS to the window losing the
// focus and WM_SETFOCUS to the window gaining it before it returns the
// previous one; null takes the focus away.
VELMORA_UI_API HWND WINAPI GetFocus();
VELMORA_UI_API HWND WINAPI SetFocus(HWND window);
// The calling thread's capture window: mouse input goes to it wherever the
// pointer is. SetCapture and ReleaseCapture send WM_CAPTURECHANGED to the
// window losing the capture (lParam the new one) before they return.
VELMORA_UI_API HWND WINAPI GetCapture();
VELMORA_UI_API HWND WINAPI SetCapture(HWND window);
VELMORA_UI_API BOOL WINAPI ReleaseCapture();
// The deepest visible, enabled window under the screen point (a disabled
// child gives its parent), topmost windows first; null over none.
VELMORA_UI_API HWND WINAPI WindowFromPoint(POINT point);
// Puts the window on top of its z-order and activates a top-level one.
VELMORA_UI_API BOOL WINAPI BringWindowToTop(HWND window);
// The owned window activated last, while it is visible and enabled; else the
// window itself.
VELMORA_UI_API HWND WINAPI GetLastActivePopup(HWND window);
// Ends the window's modal state with `result`: the result is kept for the
// modal loop, the window is hidden and a WM_NULL wakes its thread.
VELMORA_UI_API BOOL WINAPI EndDialog(HWND window, INT_PTR result);

// --- Hooks ---------------------------------------------------------------------
// Only the window-creation hook of the computer-based-training kind exists:
// HCBT_CREATEWND reaches the calling thread's WH_CBT hooks, newest first, once
// a window has its handle and before its procedure sees any message (wParam
// the window, lParam a CBT_CREATEWNDW). A hook answering nonzero fails the
// creation. A hook passes the call on with CallNextHookEx.
struct HHOOK__;
using HHOOK = HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
constexpr int WH_CBT = 5;
constexpr int HCBT_CREATEWND = 3;
struct CBT_CREATEWNDW {
    CREATESTRUCTW* lpcs;
    HWND hwndInsertAfter;
};
// A hook of the calling thread: `threadId` must be that thread's; NULL with
// ERROR_INVALID_PARAMETER for other kinds, threads or a null procedure.
VELMORA_UI_API HHOOK WINAPI SetWindowsHookExW(int kind, HOOKPROC procedure, HINSTANCE module, DWORD threadId);
// FALSE with ERROR_INVALID_HOOK_HANDLE for what is no hook of the thread.
VELMORA_UI_API BOOL WINAPI UnhookWindowsHookEx(HHOOK hook);
// Calls the hook after `hook` in the thread's chain; 0 past its end.
VELMORA_UI_API LRESULT WINAPI CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// --- Painting ----------------------------------------------------------------
// Adds the rectangle (null: the client area) to the window's update region,
// kept as its bounding rectangle, and remembers `erase`; a null window
// invalidates every top-level window.
VELMORA_UI_API BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Takes the rectangle (null: all) out of the update region.
VELMORA_UI_API BOOL WINAPI ValidateRect(HWND window, const RECT* rect);
// The update region's bounding rectangle (empty when none); nonzero when it
// is not empty. With `erase` a pending erase is done (WM_ERASEBKGND).
VELMORA_UI_API BOOL WINAPI GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
// RDW_INVALIDATE (with RDW_ERASE), RDW_VALIDATE, and RDW_UPDATENOW, which
// sends WM_PAINT before it returns when the update region is not empty. The
// region is not used.
VELMORA_UI_API BOOL WINAPI RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
// Sends WM_PAINT when the update region is not empty.
VELMORA_UI_API BOOL WINAPI UpdateWindow(HWND window);

// --- Cursors -------------------------------------------------------------------
// With a null instance the predefined cursors (IDC_...), as handles that stay
// the same for the process (null with ERROR_RESOURCE_NAME_NOT_FOUND for other
// names); with a module its cursor groups (ui/Icons.h).
VELMORA_UI_API HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name);
// The cursor shown; SetCursor gives the one before.
VELMORA_UI_API HCURSOR WINAPI SetCursor(HCURSOR cursor);
VELMORA_UI_API HCURSOR WINAPI GetCursor();
VELMORA_UI_API int WINAPI ShowCursor(BOOL show);
// The pointer's position in screen coordinates; setting it keeps it on the
// screen and sends no message.
VELMORA_UI_API BOOL WINAPI GetCursorPos(POINT* point);
VELMORA_UI_API BOOL WINAPI SetCursorPos(int x, int y);

// --- Device contexts -------------------------------------------------------------
// The window's one device context (every call gives the same), or for null
// (or the desktop window) the screen's.
VELMORA_UI_API HDC WINAPI GetDC(HWND window);
// 1 when `dc` is the device context of `window` (or the screen's, for a null
// window), else 0.
VELMORA_UI_API int WINAPI ReleaseDC(HWND window, HDC dc);
// LOGPIXELSX and LOGPIXELSY: the screen DPI (96 unless set); HORZRES and
// VERTRES: the window's client size (the screen's size for the screen's);
// BITSPIXEL: 32. 0 for other indices and for a device context that is none.
VELMORA_UI_API int WINAPI GetDeviceCaps(HDC dc, int index);

} // extern "C"
