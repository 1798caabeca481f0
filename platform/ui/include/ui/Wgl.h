// Pixel formats and OpenGL rendering contexts of windows. OpenGL itself is
// the system's (Mesa); this layer binds its contexts to our windows: headless,
// each window draws into an off-screen buffer of its client size; under X11 a
// top-level window draws into its X window through GLX.
#pragma once

#include "WinTypes.h"
#include "ui/UiExport.h"
#include "ui/Windows.h"
#include "win32/Libraries.h"

#include <cstdint>

struct HGLRC__;
using HGLRC = HGLRC__*;
using PROC = FARPROC;

// The 40-byte description of a pixel format.
struct PIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);
using PPIXELFORMATDESCRIPTOR = PIXELFORMATDESCRIPTOR*;
using LPPIXELFORMATDESCRIPTOR = PIXELFORMATDESCRIPTOR*;

constexpr DWORD PFD_DOUBLEBUFFER = 0x00000001u;
constexpr DWORD PFD_STEREO = 0x00000002u;
constexpr DWORD PFD_DRAW_TO_WINDOW = 0x00000004u;
constexpr DWORD PFD_DRAW_TO_BITMAP = 0x00000008u;
constexpr DWORD PFD_SUPPORT_GDI = 0x00000010u;
constexpr DWORD PFD_SUPPORT_OPENGL = 0x00000020u;
constexpr DWORD PFD_GENERIC_FORMAT = 0x00000040u;
constexpr DWORD PFD_SWAP_EXCHANGE = 0x00000200u;
constexpr DWORD PFD_SWAP_COPY = 0x00000400u;
constexpr DWORD PFD_GENERIC_ACCELERATED = 0x00001000u;
constexpr DWORD PFD_SUPPORT_COMPOSITION = 0x00008000u;
constexpr DWORD PFD_DOUBLEBUFFER_DONTCARE = 0x40000000u;
constexpr DWORD PFD_STEREO_DONTCARE = 0x80000000u;
constexpr BYTE PFD_TYPE_RGBA = 0;
constexpr BYTE PFD_TYPE_COLORINDEX = 1;
constexpr BYTE PFD_MAIN_PLANE = 0;
constexpr UINT WGL_SWAP_MAIN_PLANE = 0x00000001u;

constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_INVALID_PIXEL_FORMAT = 2000;

// Attributes of wglChoosePixelFormatARB.
constexpr int WGL_DRAW_TO_WINDOW_ARB = 0x2001;
constexpr int WGL_SWAP_METHOD_ARB = 0x2007;
constexpr int WGL_DOUBLE_BUFFER_ARB = 0x2011;
constexpr int WGL_PIXEL_TYPE_ARB = 0x2013;
constexpr int WGL_SWAP_EXCHANGE_ARB = 0x2028;
constexpr int WGL_SWAP_COPY_ARB = 0x2029;
constexpr int WGL_TYPE_RGBA_ARB = 0x202B;

// The extension entries wglGetProcAddress gives.
using PFNWGLGETEXTENSIONSSTRINGARBPROC = const char*(WINAPI*)(HDC dc);
using PFNWGLCHOOSEPIXELFORMATARBPROC = BOOL(WINAPI*)(HDC dc, const int* intAttributes,
                                                     const FLOAT* floatAttributes, UINT maxFormats,
                                                     int* formats, UINT* formatCount);

extern "C" {

// The 1-based index of the format of the table that matches `descriptor`
// best: it must draw where asked (window, bitmap, GDI, OpenGL) in the pixel
// type asked; double buffering, stereo, swap method and bit depths only rank
// the candidates. 0 with ERROR_INVALID_PIXEL_FORMAT when none qualifies,
// ERROR_INVALID_PARAMETER for a null descriptor, ERROR_INVALID_HANDLE for a
// device context that is no window's.
VELMORA_UI_API int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor);
// The number of formats in the table; with a descriptor, also copies the
// first `bytes` bytes (at most 40) of format `index`'s description. 0 with
// ERROR_INVALID_PARAMETER for an index not in the table.
VELMORA_UI_API int WINAPI DescribePixelFormat(HDC dc, int index, UINT bytes, LPPIXELFORMATDESCRIPTOR descriptor);
// Gives the window of `dc` its pixel format, once: setting the same format
// again succeeds, another fails with ERROR_INVALID_PIXEL_FORMAT (as does an
// index not in the table). The descriptor is not used.
VELMORA_UI_API BOOL WINAPI SetPixelFormat(HDC dc, int index, const PIXELFORMATDESCRIPTOR* descriptor);
// The format set on `dc`'s window, or 0.
VELMORA_UI_API int WINAPI GetPixelFormat(HDC dc);

// A new OpenGL context for windows of `dc`'s pixel format; null with
// ERROR_INVALID_PIXEL_FORMAT when the window has none.
VELMORA_UI_API HGLRC WINAPI wglCreateContext(HDC dc);
// Deletes the context, first releasing it when it is current on this thread.
VELMORA_UI_API BOOL WINAPI wglDeleteContext(HGLRC context);
// Makes `context` current on this thread, drawing into `dc`'s window; (null,
// null), or a null context, releases the current one. The window must have
// the context's pixel format (ERROR_INVALID_PIXEL_FORMAT).
VELMORA_UI_API BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC context);
VELMORA_UI_API HGLRC WINAPI wglGetCurrentContext();
VELMORA_UI_API HDC WINAPI wglGetCurrentDC();
// "wglGetExtensionsStringARB" and "wglChoosePixelFormatARB" where the driver
// offers them, OpenGL entries beyond 1.1 by their names; needs a current
// context. Missing: null with ERROR_PROC_NOT_FOUND.
VELMORA_UI_API PROC WINAPI wglGetProcAddress(LPCSTR name);
// Presents the window's frame (main plane). Headless this copies what GL drew
// into the window's screen image; under X11 it swaps the X window's buffers.
VELMORA_UI_API BOOL WINAPI wglSwapLayerBuffers(HDC dc, UINT planes);
VELMORA_UI_API BOOL WINAPI SwapBuffers(HDC dc);

} // extern "C"
