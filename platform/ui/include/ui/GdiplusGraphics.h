// The drawing half of the GDI+ subset: graphics on a window's screen image or
// on an image, pens, brushes, paths, matrices and cached bitmaps.
//
// Drawing is aliased (smoothing HighSpeed): a fill covers the pixels whose
// centres lie inside the shape, so GdipFillRectangleI covers
// [x, x + w) x [y, y + h); outlines and lines are moved by half a pixel so a
// 1-pixel pen lights the pixel row or column its coordinate names, as GDI+
// puts it. Images are drawn nearest-neighbour. Every handle is checked
// against the live objects of its kind: null or foreign answers
// InvalidParameter. Pixels a call does not touch keep their bytes exactly.
#pragma once

#include "WinTypes.h"
#include "ui/UiExport.h"
#include "ui/Windows.h"

namespace Gdiplus {

enum SmoothingMode : INT { SmoothingModeDefault = 0, SmoothingModeHighSpeed = 1 };
enum InterpolationMode : INT { InterpolationModeDefault = 0, InterpolationModeNearestNeighbor = 5 };
enum PixelOffsetMode : INT { PixelOffsetModeDefault = 0, PixelOffsetModeHighSpeed = 1 };
enum CompositingMode : INT { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum MatrixOrder : INT { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum CombineMode : INT { CombineModeReplace = 0, CombineModeIntersect = 1 };
enum FillMode : INT { FillModeAlternate = 0, FillModeWinding = 1 };
enum FlushIntention : INT { FlushIntentionFlush = 0, FlushIntentionSync = 1 };
enum WrapMode : INT { WrapModeTile = 0 };

struct GpPointF {
    REAL X;
    REAL Y;
};

// Opaque: a handle is never dereferenced.
struct GpGraphics {};
struct GpPen {};
struct GpBrush {};
struct GpSolidFill : GpBrush {};
struct GpTexture : GpBrush {};
struct GpPath {};
struct GpMatrix {};
struct GpCachedBitmap {};
struct GpImageAttributes {};
using DrawImageAbort = BOOL(WINAPI*)(void*);

} // namespace Gdiplus

extern "C" {

// A graphics drawing into the window's screen image, at the screen DPI.
VELMORA_UI_API Gdiplus::Status WINAPI GdipCreateFromHWND(HWND window, Gdiplus::GpGraphics** graphics);
// A graphics drawing into an image, at the image's DPI. The image must
// outlive it; a graphics whose image is gone answers InvalidParameter.
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetImageGraphicsContext(Gdiplus::GpImage* image,
                                                                  Gdiplus::GpGraphics** graphics);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDeleteGraphics(Gdiplus::GpGraphics* graphics);
// A transparent 32-bit ARGB image at the graphics' DPI.
VELMORA_UI_API Gdiplus::Status WINAPI GdipCreateBitmapFromGraphics(INT width, INT height, Gdiplus::GpGraphics* graphics,
                                                                   Gdiplus::GpBitmap** bitmap);
VELMORA_UI_API Gdiplus::Status WINAPI GdipBitmapSetResolution(Gdiplus::GpBitmap* bitmap, Gdiplus::REAL dpiX,
                                                              Gdiplus::REAL dpiY);
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetDpiX(Gdiplus::GpGraphics* graphics, Gdiplus::REAL* dpi);
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetDpiY(Gdiplus::GpGraphics* graphics, Gdiplus::REAL* dpi);

// Modes: only the values this subset draws with are taken (smoothing and
// pixel offset Default or HighSpeed, interpolation Default or
// NearestNeighbor, compositing SourceOver or SourceCopy); others answer
// NotImplemented.
VELMORA_UI_API Gdiplus::Status WINAPI GdipSetSmoothingMode(Gdiplus::GpGraphics* graphics, Gdiplus::SmoothingMode mode);
VELMORA_UI_API Gdiplus::Status WINAPI GdipSetInterpolationMode(Gdiplus::GpGraphics* graphics,
                                                               Gdiplus::InterpolationMode mode);
VELMORA_UI_API Gdiplus::Status WINAPI GdipSetPixelOffsetMode(Gdiplus::GpGraphics* graphics,
                                                             Gdiplus::PixelOffsetMode mode);
VELMORA_UI_API Gdiplus::Status WINAPI GdipSetCompositingMode(Gdiplus::GpGraphics* graphics,
                                                             Gdiplus::CompositingMode mode);

VELMORA_UI_API Gdiplus::Status WINAPI GdipResetWorldTransform(Gdiplus::GpGraphics* graphics);
VELMORA_UI_API Gdiplus::Status WINAPI GdipTranslateWorldTransform(Gdiplus::GpGraphics* graphics, Gdiplus::REAL dx,
                                                                  Gdiplus::REAL dy, Gdiplus::MatrixOrder order);
// The clip is a device-space rectangle: the given world rectangle through the
// world transform of the moment, so later transforms do not move it. Replace
// or Intersect.
VELMORA_UI_API Gdiplus::Status WINAPI GdipSetClipRect(Gdiplus::GpGraphics* graphics, Gdiplus::REAL x, Gdiplus::REAL y,
                                                      Gdiplus::REAL width, Gdiplus::REAL height,
                                                      Gdiplus::CombineMode mode);
VELMORA_UI_API Gdiplus::Status WINAPI GdipResetClip(Gdiplus::GpGraphics* graphics);
// Sets every pixel inside the clip to the colour, without blending.
VELMORA_UI_API Gdiplus::Status WINAPI GdipGraphicsClear(Gdiplus::GpGraphics* graphics, Gdiplus::ARGB color);
// Drawing is done when each call returns: nothing waits.
VELMORA_UI_API Gdiplus::Status WINAPI GdipFlush(Gdiplus::GpGraphics* graphics, Gdiplus::FlushIntention intention);

// Pens of a solid colour; width in world units (UnitWorld or UnitPixel).
VELMORA_UI_API Gdiplus::Status WINAPI GdipCreatePen1(Gdiplus::ARGB color, Gdiplus::REAL width, Gdiplus::GpUnit unit,
                                                     Gdiplus::GpPen** pen);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDeletePen(Gdiplus::GpPen* pen);
VELMORA_UI_API Gdiplus::Status WINAPI GdipCreateSolidFill(Gdiplus::ARGB color, Gdiplus::GpSolidFill** brush);
// A brush repeating a copy of an area of the image (cut to the image),
// anchored at the world origin of the graphics it fills on.
VELMORA_UI_API Gdiplus::Status WINAPI GdipCreateTextureIA(Gdiplus::GpImage* image,
                                                          Gdiplus::GpImageAttributes* attributes, Gdiplus::REAL x,
                                                          Gdiplus::REAL y, Gdiplus::REAL width, Gdiplus::REAL height,
                                                          Gdiplus::GpTexture** texture);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDeleteBrush(Gdiplus::GpBrush* brush);

VELMORA_UI_API Gdiplus::Status WINAPI GdipFillRectangleI(Gdiplus::GpGraphics* graphics, Gdiplus::GpBrush* brush, INT x,
                                                         INT y, INT width, INT height);
VELMORA_UI_API Gdiplus::Status WINAPI GdipFillRectangle(Gdiplus::GpGraphics* graphics, Gdiplus::GpBrush* brush,
                                                        Gdiplus::REAL x, Gdiplus::REAL y, Gdiplus::REAL width,
                                                        Gdiplus::REAL height);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDrawRectangleI(Gdiplus::GpGraphics* graphics, Gdiplus::GpPen* pen, INT x,
                                                         INT y, INT width, INT height);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDrawLine(Gdiplus::GpGraphics* graphics, Gdiplus::GpPen* pen, Gdiplus::REAL x1,
                                                   Gdiplus::REAL y1, Gdiplus::REAL x2, Gdiplus::REAL y2);

// Paths: figures of points, open or closed.
VELMORA_UI_API Gdiplus::Status WINAPI GdipCreatePath(Gdiplus::FillMode mode, Gdiplus::GpPath** path);
VELMORA_UI_API Gdiplus::Status WINAPI GdipClonePath(Gdiplus::GpPath* path, Gdiplus::GpPath** clone);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDeletePath(Gdiplus::GpPath* path);
// A line joins the current figure, from its last point when it has one.
VELMORA_UI_API Gdiplus::Status WINAPI GdipAddPathLine(Gdiplus::GpPath* path, Gdiplus::REAL x1, Gdiplus::REAL y1,
                                                      Gdiplus::REAL x2, Gdiplus::REAL y2);
VELMORA_UI_API Gdiplus::Status WINAPI GdipAddPathLine2(Gdiplus::GpPath* path, const Gdiplus::GpPointF* points,
                                                       INT count);
// A closed figure of its own.
VELMORA_UI_API Gdiplus::Status WINAPI GdipAddPathPolygon(Gdiplus::GpPath* path, const Gdiplus::GpPointF* points,
                                                         INT count);
VELMORA_UI_API Gdiplus::Status WINAPI GdipStartPathFigure(Gdiplus::GpPath* path);
VELMORA_UI_API Gdiplus::Status WINAPI GdipTransformPath(Gdiplus::GpPath* path, Gdiplus::GpMatrix* matrix);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDrawPath(Gdiplus::GpGraphics* graphics, Gdiplus::GpPen* pen,
                                                   Gdiplus::GpPath* path);
VELMORA_UI_API Gdiplus::Status WINAPI GdipFillPath(Gdiplus::GpGraphics* graphics, Gdiplus::GpBrush* brush,
                                                   Gdiplus::GpPath* path);

// Matrices: the identity, scaled.
VELMORA_UI_API Gdiplus::Status WINAPI GdipCreateMatrix(Gdiplus::GpMatrix** matrix);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDeleteMatrix(Gdiplus::GpMatrix* matrix);
VELMORA_UI_API Gdiplus::Status WINAPI GdipScaleMatrix(Gdiplus::GpMatrix* matrix, Gdiplus::REAL scaleX,
                                                      Gdiplus::REAL scaleY, Gdiplus::MatrixOrder order);

// Images at 1:1 from a source rectangle (pixels), and from a source rectangle
// onto a destination rectangle; the source is cut to the image, and the
// destination shrinks with it, so nothing outside the image is read.
VELMORA_UI_API Gdiplus::Status WINAPI GdipDrawImagePointRectI(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image,
                                                              INT x, INT y, INT srcX, INT srcY, INT srcWidth,
                                                              INT srcHeight, Gdiplus::GpUnit srcUnit);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDrawImageRectRect(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image,
                                                            Gdiplus::REAL dstX, Gdiplus::REAL dstY,
                                                            Gdiplus::REAL dstWidth, Gdiplus::REAL dstHeight,
                                                            Gdiplus::REAL srcX, Gdiplus::REAL srcY,
                                                            Gdiplus::REAL srcWidth, Gdiplus::REAL srcHeight,
                                                            Gdiplus::GpUnit srcUnit,
                                                            const Gdiplus::GpImageAttributes* attributes,
                                                            Gdiplus::DrawImageAbort callback, void* callbackData);

// A copy of the image made ready to draw at 1:1 (translation only).
VELMORA_UI_API Gdiplus::Status WINAPI GdipCreateCachedBitmap(Gdiplus::GpBitmap* bitmap, Gdiplus::GpGraphics* graphics,
                                                             Gdiplus::GpCachedBitmap** cached);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDeleteCachedBitmap(Gdiplus::GpCachedBitmap* cached);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDrawCachedBitmap(Gdiplus::GpGraphics* graphics,
                                                           Gdiplus::GpCachedBitmap* cached, INT x, INT y);

} // extern "C"
