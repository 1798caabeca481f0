/*
 * Implements the GDI+ renderer's frame handling, deferred clip and origin state, and surface
 * copies. RenderStart and RenderFinish bracket each frame, point m_current at the innermost
 * context, and forget what is known about the target graphics. SetClipRect and SetOrigin only
 * record changes. ApplyPendingState replays them in their order through ApplyOrigin and PlaceClip
 * whenever Target() hands out the graphics; TargetKeepingOrigin can carry the origin change
 * forward to whatever is drawn next. Both appliers skip the GDI+ call when m_appliedOrigin or
 * m_appliedClip shows that the graphics already carries the value. Solid brushes persist for the
 * renderer's life, and the bitmap cache is purged at a frame's end at most once per
 * kPurgeIntervalMs.
 */
#include "Renderer/Gdi/GDIRenderer.h"

#include "Application/FrameworkApp.h"

#include <algorithm>
#include <cmath>

#include <windows.h>

namespace HV {

using namespace Gdiplus;

namespace {

GpBitmap* CreateMeasuringBitmap()
{
    GpBitmap* image = nullptr;
    // Stride 0 with no pixel buffer lets GDI+ allocate the 1 x 1 ARGB pixels itself.
    GdipCreateBitmapFromScan0(1, 1, 0, PixelFormat32bppARGB, nullptr, &image);
    return image;
}

} // namespace

LGDIRenderer::LCachedBitmap::LCachedBitmap(GpBitmap* image, GpGraphics* graphics)
{
    // m_cached starts null, and the destructor deletes it only when GDI+ set it.
    GdipCreateCachedBitmap(image, graphics, &m_cached);
}

LGDIRenderer::LCachedBitmap::~LCachedBitmap()
{
    if (m_cached != nullptr)
        GdipDeleteCachedBitmap(m_cached);
}

LGDIRenderer::LGraphicsPath::LGraphicsPath()
{
    GdipCreatePath(FillModeAlternate, &m_path);
}

LGDIRenderer::LGraphicsPath::~LGraphicsPath()
{
    if (m_path != nullptr)
        GdipDeletePath(m_path);
}

namespace {

// Fills or outlines `path` with `tool`, or a copy of it transformed by
// `matrix`.
template <class Tool>
void PaintPath(const GdiGraphics& graphics, GpPath* path, Tool* tool, GpMatrix* matrix,
               Status(WINAPI* paint)(GpGraphics*, Tool*, GpPath*))
{
    // Without a matrix, the cached path is painted directly.
    if (matrix == nullptr) {
        graphics.Check(paint(graphics.Get(), tool, path));
        return;
    }
    GpPath* copy = nullptr;
    // If the clone fails, the failure is recorded and nothing is drawn. Transforming only the
    // clone keeps the cached path's coordinates for later frames.
    if (graphics.Check(GdipClonePath(path, &copy)) != Ok)
        return;
    graphics.Check(GdipTransformPath(copy, matrix));
    graphics.Check(paint(graphics.Get(), tool, copy));
    // The copy is deleted whether or not the transform and the paint succeeded.
    GdipDeletePath(copy);
}

} // namespace

void LGDIRenderer::LGraphicsPath::Fill(const GdiGraphics& graphics, GpBrush* brush, GpMatrix* matrix) const
{
    // GdipFillPath and GdipDrawPath differ only in the tool type, so one template serves both.
    PaintPath(graphics, m_path, brush, matrix, &GdipFillPath);
}

void LGDIRenderer::LGraphicsPath::Draw(const GdiGraphics& graphics, GpPen* pen, GpMatrix* matrix) const
{
    PaintPath(graphics, m_path, pen, matrix, &GdipDrawPath);
}

LGDIRenderer::LGDIRenderer() : m_measuringBitmap(CreateMeasuringBitmap()), m_lastPurge(Now())
{
    const HDC screen = GetDC(nullptr);
    // The screen DC is released as soon as its horizontal resolution has been read.
    m_screenResolution = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
}

LGDIRenderer::~LGDIRenderer()
{
    // Slots never filled stay null and are skipped.
    for (const CachedBrush& cached : m_brushes)
        if (cached.brush != nullptr)
            GdipDeleteBrush(cached.brush);
}

GpBrush* LGDIRenderer::SolidBrush(const ColorT& color)
{
    const ARGB argb = color.ToARGB();
    // A linear search of the eight slots, compared by ARGB value.
    for (const CachedBrush& cached : m_brushes)
        if (cached.brush != nullptr && cached.color == argb)
            return cached.brush;
    GpSolidFill* brush = nullptr;
    // On failure the cache is left as it was and null is returned.
    if (GdipCreateSolidFill(argb, &brush) != Ok || brush == nullptr)
        return nullptr;
    // The oldest colour makes room.
    CachedBrush& slot = m_brushes[m_nextBrush];
    // Round robin: after eight colours the index is back at 0, so the ninth new colour deletes
    // slot 0's brush and the index moves to 1.
    m_nextBrush = (m_nextBrush + 1) % m_brushes.size();
    if (slot.brush != nullptr)
        GdipDeleteBrush(slot.brush);
    slot = {argb, brush};
    return brush;
}

void LGDIRenderer::ForgetAppliedState()
{
    // Unknown state makes the next ApplyOrigin reset the transform and the next PlaceClip call
    // GdipSetClipRect.
    m_appliedOrigin = PendingOrigin();
    m_appliedClip = AppliedClip();
}

std::uint32_t LGDIRenderer::Now()
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    // Both clocks count milliseconds in 32 bits and wrap, which RenderFinish allows for.
    return application != nullptr ? application->GetMilliseconds() : timeGetTime();
}

int LGDIRenderer::GetRendererType() const
{
    return 1;
}

int LGDIRenderer::InitRenderContextInfo(const RectT<LONG>& paintRect, HWND window, bool offscreen,
                                        ConstRCPtr<LRenderContextInfo>& context)
{
    context = ConstRCPtr<LRenderContextInfo>(new LGDIRenderContextInfo(paintRect, window, offscreen));
    return context != nullptr ? 0 : E_FAIL;
}

int LGDIRenderer::RenderStart(const ConstRCPtr<LRenderContextInfo>& context)
{
    // A null context is passed on to the base class unchanged.
    if (context != nullptr && dynamic_cast<const LGDIRenderContextInfo*>(context.Get()) == nullptr)
        return E_INVALIDARG;
    // What the current target still owes is drawn into it before another
    // target takes its place.
    ApplyPendingState();
    ForgetAppliedState();
    LRenderer::RenderStart(context);
    // The base class holds the context as const; BeginFrame and EndFrame need a mutable one.
    m_current = const_cast<LGDIRenderContextInfo*>(static_cast<const LGDIRenderContextInfo*>(GetCurrentContext()));
    m_current->BeginFrame();

    const GdiGraphics& graphics = m_current->GetGraphics();
    REAL dpi = 96;
    graphics.Check(GdipGetDpiX(graphics.Get(), &dpi));
    // For example, 120 dpi gives 0.8 and 96 dpi gives 1; a resolution of zero or less gives 1.
    m_fontScale = dpi > 0 ? 96.0f / dpi : 1.0f;
    // Set every frame, because a kept surface's graphics may have had these modes changed since.
    graphics.Check(GdipSetSmoothingMode(graphics.Get(), SmoothingModeHighSpeed));
    graphics.Check(GdipSetInterpolationMode(graphics.Get(), InterpolationModeNearestNeighbor));
    graphics.Check(GdipSetPixelOffsetMode(graphics.Get(), PixelOffsetModeHighSpeed));
    graphics.Check(GdipSetCompositingMode(graphics.Get(), CompositingModeSourceOver));
    // Only the outermost frame sets the transform here; nested frames leave the origin unknown.
    if (GetContextDepth() == 1) {
        // A kept surface's graphics still carries the translation the
        // previous frame ended with; the state's origin is applied afresh.
        const bool reset = graphics.Check(GdipResetWorldTransform(graphics.Get())) == Ok;
        const PointT<double>& origin = m_current->GetCurrentState().origin;
        const PendingOrigin start{true, static_cast<REAL>(origin.x), static_cast<REAL>(origin.y)};
        bool moved = true;
        // An origin of (0, 0) needs only the reset.
        if (origin.x != 0 || origin.y != 0)
            moved = graphics.Check(GdipTranslateWorldTransform(graphics.Get(), start.x, start.y, MatrixOrderAppend)) ==
                    Ok;
        m_appliedOrigin = start;
        // The origin counts as known only if both calls succeeded; otherwise the next ApplyOrigin
        // starts from a reset.
        m_appliedOrigin.set = reset && moved;
    }
    return 0;
}

int LGDIRenderer::RenderFinish(const ConstRCPtr<LRenderContextInfo>& context)
{
    // On a mismatch, none of this renderer's state is touched.
    if (GetContextDepth() == 0 || GetCurrentContext() != context.Get())
        return LRenderer::RenderFinish(context); // raises the mismatch
    // Changes still owed belong to this frame, so they are replayed before EndFrame flushes and
    // copies.
    ApplyPendingState();
    ForgetAppliedState();
    m_current->EndFrame();
    m_current = nullptr;
    LRenderer::RenderFinish(context);
    // After a nested frame, the outer context becomes current again.
    if (GetContextDepth() != 0)
        m_current = const_cast<LGDIRenderContextInfo*>(static_cast<const LGDIRenderContextInfo*>(GetCurrentContext()));

    const std::uint32_t now = Now();
    // The unsigned difference cast to signed survives a clock wrap: a last purge at 4294967000 and
    // now at 200 gives 496.
    if (static_cast<std::int32_t>(now - m_lastPurge) > kPurgeIntervalMs) {
        // Entries that PurgeOlderThan counts as older than the mark set at the previous purge are
        // dropped, and a new mark is taken from the cache's use clock.
        m_bitmapCache.PurgeOlderThan(m_bitmapCache.GetPurgeMark());
        m_bitmapCache.SetPurgeMark(m_bitmapCache.GetUseClock());
        m_lastPurge = now;
    }
    return 0;
}

void LGDIRenderer::SetClipRect(const RectT<double>& rect)
{
    LRenderer::SetClipRect(rect);
    if (m_current == nullptr)
        return;
    const RectT<double>& clip = m_current->GetCurrentState().clip;
    const GpRectF device{static_cast<REAL>(clip.x), static_cast<REAL>(clip.y), static_cast<REAL>(clip.width),
                         static_cast<REAL>(clip.height)};
    // GDI+ refuses a NaN clip, so it is sent at once, after the earlier owed changes to keep the
    // order. The applied clip then becomes unknown.
    if (std::isnan(device.X) || std::isnan(device.Y) || std::isnan(device.Width) || std::isnan(device.Height)) {
        // Refused by GDI+: the refusal is recorded now, in its order.
        ApplyPendingState();
        const GdiGraphics& graphics = m_current->GetGraphics();
        graphics.Check(GdipSetClipRect(graphics.Get(), device.X, device.Y, device.Width, device.Height,
                                       CombineModeReplace));
        m_appliedClip = AppliedClip();
        return;
    }
    // A new clip replaces the pending one, so an origin set after the old clip now comes before
    // the new clip: clip A, origin O, clip B leaves origin O owed before clip B.
    if (m_clipPending && m_originAfterClip.set) {
        m_originBeforeClip.Take(m_originAfterClip);
        m_originAfterClip = PendingOrigin();
    }
    m_clipPending = true;
    m_pendingClip.X = device.X;
    m_pendingClip.Y = device.Y;
    m_pendingClip.Width = device.Width;
    m_pendingClip.Height = device.Height;
}

void LGDIRenderer::SetOrigin(const PointT<double>& offset)
{
    LRenderer::SetOrigin(offset);
    if (m_current == nullptr)
        return;
    const PointT<double>& origin = m_current->GetCurrentState().origin;
    const auto x = static_cast<REAL>(origin.x);
    const auto y = static_cast<REAL>(origin.y);
    // A non-finite origin is applied at once, after the earlier owed changes.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        ApplyPendingState();
        ApplyOrigin({true, x, y});
        return;
    }
    // Field by field: this runs for every state pushed and popped.
    PendingOrigin& pending = m_clipPending ? m_originAfterClip : m_originBeforeClip;
    pending.set = true;
    pending.x = x;
    pending.y = y;
}

void LGDIRenderer::ApplyOrigin(const PendingOrigin& origin)
{
    // Applying the same known origin again changes nothing.
    if (m_appliedOrigin.set && m_appliedOrigin.x == origin.x && m_appliedOrigin.y == origin.y)
        return;
    const GdiGraphics& graphics = m_current->GetGraphics();
    if (m_appliedOrigin.set) {
        // The transform is a translation: moving it by the difference lands
        // on the very same one when the difference is a float and adding it
        // back gives the new origin exactly. One call instead of two.
        const double dx = double(origin.x) - double(m_appliedOrigin.x);
        const double dy = double(origin.y) - double(m_appliedOrigin.y);
        const auto stepX = static_cast<REAL>(dx);
        const auto stepY = static_cast<REAL>(dy);
        // For example, applied (10, 0) and new (25.5, 0) give dx = 15.5, which is exact, and 10 +
        // 15.5 = 25.5, so one translation by 15.5 is prepended.
        if (double(stepX) == dx && double(stepY) == dy && double(m_appliedOrigin.x) + double(stepX) == double(origin.x) &&
            double(m_appliedOrigin.y) + double(stepY) == double(origin.y)) {
            const bool moved =
                graphics.Check(GdipTranslateWorldTransform(graphics.Get(), stepX, stepY, MatrixOrderPrepend)) == Ok;
            m_appliedOrigin.Take(origin);
            // A failed translation leaves the origin unknown, so the next call resets the
            // transform.
            m_appliedOrigin.set = moved;
            return;
        }
    }
    // Starting from identity, the translation gives the new origin directly.
    const bool reset = graphics.Check(GdipResetWorldTransform(graphics.Get())) == Ok;
    const bool moved =
        graphics.Check(GdipTranslateWorldTransform(graphics.Get(), origin.x, origin.y, MatrixOrderPrepend)) == Ok;
    m_appliedOrigin.Take(origin);
    m_appliedOrigin.set = reset && moved;
}

void LGDIRenderer::PlaceClip(const GpRectF& rect)
{
    const GpRectF& a = m_appliedClip.rect;
    // A clip rectangle is given in world coordinates, so it is skipped only when the same
    // rectangle was placed under the same known origin.
    if (m_appliedClip.set && !m_appliedClip.none && m_appliedOrigin.set && m_appliedClip.origin.x == m_appliedOrigin.x &&
        m_appliedClip.origin.y == m_appliedOrigin.y && a.X == rect.X && a.Y == rect.Y && a.Width == rect.Width &&
        a.Height == rect.Height)
        return;
    const GdiGraphics& graphics = m_current->GetGraphics();
    const bool placed = graphics.Check(GdipSetClipRect(graphics.Get(), rect.X, rect.Y, rect.Width, rect.Height,
                                                       CombineModeReplace)) == Ok;
    // The clip counts as known only when it was placed and the origin it was placed under is
    // known.
    m_appliedClip = {placed && m_appliedOrigin.set, false, rect, m_appliedOrigin};
}

void LGDIRenderer::ApplyPendingState()
{
    // Without a current context, owed changes are dropped.
    if (m_current != nullptr) {
        if (m_originBeforeClip.set)
            ApplyOrigin(m_originBeforeClip);
        if (m_clipPending)
            PlaceClip(m_pendingClip);
        if (m_originAfterClip.set)
            ApplyOrigin(m_originAfterClip);
    }
    m_originBeforeClip = PendingOrigin();
    m_clipPending = false;
    m_originAfterClip = PendingOrigin();
}

const GdiGraphics& LGDIRenderer::Target()
{
    // Every drawing call that goes through here gets the owed clip and origin applied before it
    // draws.
    ApplyPendingState();
    return m_current->GetGraphics();
}

namespace {

// Whole numbers up to this size, and sums of two of them, are exact in a
// float.
constexpr double kExactWhole = 4194304; // 2^22

bool SmallWhole(double v)
{
    // The range is checked before the int32 cast so that the cast stays in range. For example, 3.0
    // passes, while 3.5 and 5000000 fail.
    return v >= -kExactWhole && v <= kExactWhole && v == static_cast<double>(static_cast<std::int32_t>(v));
}

bool SmallWhole(const Gdiplus::REAL x, const Gdiplus::REAL y)
{
    return SmallWhole(double(x)) && SmallWhole(double(y));
}

} // namespace

bool LGDIRenderer::AppliedClipHolds(const RectT<LONG>& rect) const
{
    // An empty rectangle has no pixels to lose.
    if (rect.width <= 0 || rect.height <= 0)
        return true;
    if (!m_appliedClip.set)
        return false;
    if (m_appliedClip.none)
        return true;
    // Where GdipSetClipRect put the clip, and where the fill lands.
    const GpRectF& clip = m_appliedClip.rect;
    // The clip's device position is its rectangle moved by the origin it was placed under.
    const double x0 = double(clip.X) + m_appliedClip.origin.x;
    const double y0 = double(clip.Y) + m_appliedClip.origin.y;
    const double left = double(rect.x) + m_appliedOrigin.x;
    const double top = double(rect.y) + m_appliedOrigin.y;
    // For example, clip (0, 0, 100, 50) placed at origin (10, 10) covers device x 10..110. Rect
    // (5, 5, 20, 20) at applied origin (10, 10) covers 15..35 and 15..35, so the clip holds it.
    return clip.Width >= 0 && clip.Height >= 0 && x0 <= left && y0 <= top &&
           left + rect.width <= x0 + clip.Width && top + rect.height <= y0 + clip.Height;
}

const GdiGraphics* LGDIRenderer::TargetKeepingOrigin(RectT<LONG>& rect)
{
    // Without a known applied origin, the shift cannot be worked out.
    if (!m_appliedOrigin.set)
        return nullptr;
    const PendingOrigin& applied = m_appliedOrigin;
    // The clip uses the origin owed before it, or the applied one; the drawing uses the latest
    // owed origin.
    const PendingOrigin& clipOrigin = m_originBeforeClip.set ? m_originBeforeClip : applied;
    const PendingOrigin& drawOrigin = m_originAfterClip.set ? m_originAfterClip : clipOrigin;
    if (!SmallWhole(applied.x, applied.y) || !SmallWhole(drawOrigin.x, drawOrigin.y) ||
        !SmallWhole(double(rect.x)) || !SmallWhole(double(rect.y)))
        return nullptr;
    // For example, applied (0, 0) and draw origin (30, 40) move rect (5, 5) to (35, 45).
    const LONG shiftX = static_cast<LONG>(drawOrigin.x - applied.x);
    const LONG shiftY = static_cast<LONG>(drawOrigin.y - applied.y);
    if (m_clipPending) {
        if (!SmallWhole(clipOrigin.x, clipOrigin.y) || !SmallWhole(m_pendingClip.X, m_pendingClip.Y))
            return nullptr;
        // The clip as the graphics' own origin places it where the state's
        // origin would.
        const GpRectF clip{m_pendingClip.X + (clipOrigin.x - applied.x), m_pendingClip.Y + (clipOrigin.y - applied.y),
                           m_pendingClip.Width, m_pendingClip.Height};
        if (SmallWhole(clip.Width, clip.Height) && clip.Width >= 0 && clip.Height >= 0) {
            // Whole pixels both: the fill cut to the clip covers exactly the
            // pixels the clip would leave of it. Drawn under a clip that keeps
            // all of them (none at all, if need be), it needs no clip of its
            // own, and the clip and the origins stay owed to whatever is drawn
            // next.
            const auto cut = [](std::int64_t from, std::int64_t extent, double clipFrom, double clipExtent,
                                LONG& outFrom, LONG& outExtent) {
                // For example, a rect at x 35 with width 10 under a clip at X 40 with width 100
                // gives x 40 with width 5; no overlap gives width 0.
                const std::int64_t low = std::max<std::int64_t>(from, static_cast<std::int64_t>(clipFrom));
                const std::int64_t high = std::min<std::int64_t>(from + extent,
                                                                 static_cast<std::int64_t>(clipFrom + clipExtent));
                outFrom = static_cast<LONG>(low);
                outExtent = static_cast<LONG>(std::max<std::int64_t>(high - low, 0));
            };
            RectT<LONG> inside;
            cut(std::int64_t{rect.x} + shiftX, rect.width, clip.X, clip.Width, inside.x, inside.width);
            cut(std::int64_t{rect.y} + shiftY, rect.height, clip.Y, clip.Height, inside.y, inside.height);
            // If the graphics' clip would cut some of `inside`, the clip is removed entirely and
            // recorded as none.
            if (!AppliedClipHolds(inside)) {
                const GdiGraphics& graphics = m_current->GetGraphics();
                const bool reset = graphics.Check(GdipResetClip(graphics.Get())) == Ok;
                m_appliedClip = {reset, true, {}, PendingOrigin()};
                // If the reset fails, null is returned and the caller falls back to Target().
                if (!reset)
                    return nullptr;
            }
            rect = inside;
            return &m_current->GetGraphics();
        }
        // A clip that is not whole pixels is placed, converted to the applied origin.
        PlaceClip(clip);
    }
    rect.x += shiftX;
    rect.y += shiftY;
    // The origin stays owed to whatever is drawn next.
    const bool moved = drawOrigin.x != applied.x || drawOrigin.y != applied.y;
    if (moved)
        m_originBeforeClip.Take(drawOrigin);
    else
        m_originBeforeClip = PendingOrigin();
    m_clipPending = false;
    m_originAfterClip = PendingOrigin();
    return &m_current->GetGraphics();
}

namespace {

// The GDI+ render context behind `context` when it is an offscreen one of
// this renderer's kind.
const LGDIRenderContextInfo* OffscreenSource(const ConstRCPtr<LRenderContextInfo>& context)
{
    // Only offscreen contexts of this renderer can be used as a source.
    const auto* gdi = dynamic_cast<const LGDIRenderContextInfo*>(context.Get());
    return gdi != nullptr && gdi->IsOffscreen() ? gdi : nullptr;
}

} // namespace

int LGDIRenderer::DrawSurface(const ConstRCPtr<LRenderContextInfo>& source, const PointT<LONG>& destination,
                              const RectT<LONG>& sourceRect)
{
    const LGDIRenderContextInfo* from = OffscreenSource(source);
    if (from == nullptr)
        return E_INVALIDARG;
    // Outside a frame there is no target to draw into.
    if (m_current == nullptr)
        return E_FAIL;
    // Target() applies the owed state first, so the copy lands under the current clip and origin.
    const GdiGraphics& graphics = Target();
    const Status status = graphics.Check(GdipDrawImagePointRectI(
        graphics.Get(), from->GetFrontSurface()->GetBitmap().GetImage(), destination.x, destination.y, sourceRect.x,
        sourceRect.y, sourceRect.width, sourceRect.height, UnitPixel));
    return status == Ok ? 0 : E_FAIL;
}

int LGDIRenderer::ClearAndDrawSurface(const ConstRCPtr<LRenderContextInfo>& source, const PointT<LONG>& offset)
{
    const LGDIRenderContextInfo* from = OffscreenSource(source);
    if (from == nullptr)
        return E_INVALIDARG;
    // The surfaces change places: the current target gets what it owes first.
    ApplyPendingState();
    // The source may be the current context, whose front graphics is about to change, so what was
    // known about it is forgotten.
    ForgetAppliedState();
    auto* context = const_cast<LGDIRenderContextInfo*>(from);
    // The RCPtr keeps the old front surface alive while it is drawn from as the back surface.
    const RCPtr<LGDIRendererOffscreenSurface> previous = context->GetFrontSurface();
    context->SwapSurfaces();
    const GdiGraphics& graphics = context->GetGraphics();
    GpBitmap* image = previous->GetBitmap().GetImage();
    UINT width = 0;
    UINT height = 0;
    // ARGB 0 clears the new front to fully transparent.
    Status status = graphics.Check(GdipGraphicsClear(graphics.Get(), 0));
    if (status == Ok)
        status = previous->GetBitmap().SetStatus(GdipGetImageWidth(image, &width));
    if (status == Ok)
        status = previous->GetBitmap().SetStatus(GdipGetImageHeight(image, &height));
    if (status == Ok)
        status = graphics.Check(GdipDrawImagePointRectI(graphics.Get(), image, offset.x, offset.y, 0, 0,
                                                        static_cast<INT>(width), static_cast<INT>(height), UnitPixel));
    return status == Ok ? 0 : E_FAIL;
}

} // namespace HV
