// The GDI+ subset of the control panel: start-up, and bitmaps as 32-bit
// images in our own memory, non-premultiplied, each pixel B, G, R, A in
// memory (a little-endian ARGB word), which is the layout LockBits hands out.
//
// Every image is in PixelFormat32bppARGB: PNG files and streams are decoded
// into it whatever their own format, and clones keep it. Image handles are
// values of a process-wide counter, never reused; a null handle or one that
// names no live image answers InvalidParameter. Functions need no start-up
// call to work (GdiplusStartup only counts its users).
#pragma once

#include "WinTypes.h"
#include "ui/Streams.h"
#include "ui/UiExport.h"

#include <cstdint>

namespace Gdiplus {

enum Status : INT {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

using REAL = float;
using ARGB = DWORD;
using PixelFormat = INT;

constexpr PixelFormat PixelFormatDontCare = 0;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;

enum ImageLockMode : UINT {
    ImageLockModeRead = 1,
    ImageLockModeWrite = 2,
    ImageLockModeUserInputBuf = 4,
};

enum Unit : INT {
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};
using GpUnit = Unit;

struct GpRect {
    INT X;
    INT Y;
    INT Width;
    INT Height;
};
struct GpRectF {
    REAL X;
    REAL Y;
    REAL Width;
    REAL Height;
};

struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;
    Gdiplus::PixelFormat PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

using DebugEventProc = void(WINAPI*)(INT level, CHAR* message);
struct GdiplusStartupInput {
    UINT GdiplusVersion = 1;
    DebugEventProc DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
using NotificationHookProc = Status(WINAPI*)(ULONG_PTR* token);
using NotificationUnhookProc = void(WINAPI*)(ULONG_PTR token);
struct GdiplusStartupOutput {
    NotificationHookProc NotificationHook;
    NotificationUnhookProc NotificationUnhook;
};

// Opaque: a handle is never dereferenced.
struct GpImage {};
struct GpBitmap : GpImage {};

} // namespace Gdiplus

extern "C" {

// Version 1 only (else UnsupportedGdiplusVersion); the token is never 0.
VELMORA_UI_API Gdiplus::Status WINAPI GdiplusStartup(ULONG_PTR* token, const Gdiplus::GdiplusStartupInput* input,
                                                     Gdiplus::GdiplusStartupOutput* output);
VELMORA_UI_API void WINAPI GdiplusShutdown(ULONG_PTR token);

// Decodes a PNG image read from the stream's current position.
// UnknownImageFormat when the bytes are no PNG, GenericError when the image
// is damaged or cut short; *bitmap is null on failure.
VELMORA_UI_API Gdiplus::Status WINAPI GdipCreateBitmapFromStream(IStream* stream, Gdiplus::GpBitmap** bitmap);
// Decodes the PNG file at a Windows path: FileNotFound when there is no such
// file, else as from a stream.
VELMORA_UI_API Gdiplus::Status WINAPI GdipCreateBitmapFromFile(LPCWSTR fileName, Gdiplus::GpBitmap** bitmap);
// A 32-bit ARGB image at the screen DPI: with null `scan0` in memory of its
// own, black and transparent; otherwise over the caller's rows (`stride`
// bytes apart, a multiple of 4), which must outlive the image.
VELMORA_UI_API Gdiplus::Status WINAPI GdipCreateBitmapFromScan0(INT width, INT height, INT stride,
                                                                 Gdiplus::PixelFormat format, BYTE* scan0,
                                                                 Gdiplus::GpBitmap** bitmap);
// A copy of an area that lies inside the image, in memory of its own.
VELMORA_UI_API Gdiplus::Status WINAPI GdipCloneBitmapAreaI(INT x, INT y, INT width, INT height,
                                                            Gdiplus::PixelFormat format, Gdiplus::GpBitmap* source,
                                                            Gdiplus::GpBitmap** clone);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDisposeImage(Gdiplus::GpImage* image);

// InvalidParameter outside the image; WrongState while the image is locked.
VELMORA_UI_API Gdiplus::Status WINAPI GdipBitmapGetPixel(Gdiplus::GpBitmap* bitmap, INT x, INT y,
                                                          Gdiplus::ARGB* color);
VELMORA_UI_API Gdiplus::Status WINAPI GdipBitmapSetPixel(Gdiplus::GpBitmap* bitmap, INT x, INT y,
                                                          Gdiplus::ARGB color);
// Hands out the rows of a rectangle (the whole image for null) as they lie in
// the image, for reading and, with ImageLockModeWrite, writing. A rectangle
// not inside the image, a format other than 32-bit ARGB, a mode without read
// or write, or the user-buffer mode is refused with InvalidParameter, an
// image already locked with WrongState; a refused lock fills `data` with
// zeros.
VELMORA_UI_API Gdiplus::Status WINAPI GdipBitmapLockBits(Gdiplus::GpBitmap* bitmap, const Gdiplus::GpRect* rect,
                                                          UINT flags, Gdiplus::PixelFormat format,
                                                          Gdiplus::BitmapData* data);
// WrongState when the image is not locked.
VELMORA_UI_API Gdiplus::Status WINAPI GdipBitmapUnlockBits(Gdiplus::GpBitmap* bitmap, Gdiplus::BitmapData* data);

VELMORA_UI_API Gdiplus::Status WINAPI GdipGetImageWidth(Gdiplus::GpImage* image, UINT* width);
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetImageHeight(Gdiplus::GpImage* image, UINT* height);
// (0, 0, width, height) in pixels.
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetImageBounds(Gdiplus::GpImage* image, Gdiplus::GpRectF* bounds,
                                                          Gdiplus::GpUnit* unit);
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetImagePixelFormat(Gdiplus::GpImage* image, Gdiplus::PixelFormat* format);
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetImageHorizontalResolution(Gdiplus::GpImage* image, Gdiplus::REAL* dpi);
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetImageVerticalResolution(Gdiplus::GpImage* image, Gdiplus::REAL* dpi);

} // extern "C"

#include "ui/GdiplusGraphics.h"
#include "ui/GdiplusText.h"
