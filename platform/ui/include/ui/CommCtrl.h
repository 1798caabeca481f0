// The common controls this system has: the progress bar
// ("msctls_progress32"), registered by InitCommonControls. A bar draws
// itself into its parent's screen image: a grey track with a one-pixel
// border, filled from the left in proportion to its position.
#pragma once

#include "WinTypes.h"
#include "ui/Messages.h"
#include "ui/UiExport.h"
#include "ui/Windows.h"

using COLORREF = DWORD;

#define PROGRESS_CLASSW u"msctls_progress32"

// A colour's word as COLORREF holds it: red in the low byte.
constexpr COLORREF MakeColorRef(BYTE red, BYTE green, BYTE blue)
{
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) | (static_cast<COLORREF>(blue) << 16);
}
// The control's own colour.
constexpr COLORREF CLR_DEFAULT = 0xFF000000u;

// Progress bar messages. Positions are kept inside the range.
constexpr UINT PBM_SETRANGE = WM_USER + 1;    // lParam: low word minimum, high word maximum; the old range
constexpr UINT PBM_SETPOS = WM_USER + 2;      // wParam: the position; the old one
constexpr UINT PBM_DELTAPOS = WM_USER + 3;    // wParam: added to the position; the old one
constexpr UINT PBM_SETSTEP = WM_USER + 4;     // wParam: the step; the old one (10 at first)
constexpr UINT PBM_STEPIT = WM_USER + 5;      // one step, starting over from the minimum past the
                                              // maximum; the old position
constexpr UINT PBM_GETRANGE = WM_USER + 7;    // wParam TRUE: the minimum, else the maximum
constexpr UINT PBM_GETPOS = WM_USER + 8;      // the position
constexpr UINT PBM_SETBARCOLOR = WM_USER + 9; // lParam: a COLORREF or CLR_DEFAULT; the old one

extern "C" {
// Registers the common controls' classes (again: nothing happens).
VELMORA_UI_API void WINAPI InitCommonControls();
} // extern "C"
