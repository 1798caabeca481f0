// The drawing and text operations of the GDI+ renderer. Every one draws
// through the front surface's graphics of the current context, whose world
// transform and clip carry the drawing state's origin and clip; outside a
// frame they draw nothing (DrawBitmap raises).
#include "Renderer/Gdi/GDIRenderer.h"

#include "ObjectBase/Exception.h"
#include "Utilities/Graphics/Font.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace HV {

using namespace Gdiplus;

namespace {

// Half away from zero.
double Round(double v)
{
    return std::trunc(v < 0 ? v - 0.5 : v + 0.5);
}

// Rounded, and cut to the int32 range (NaN gives 0).
std::int32_t RoundToInt32(double v)
{
    if (std::isnan(v))
        return 0;
    const double r = Round(v);
    return static_cast<std::int32_t>(std::clamp(r, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
}

// The family and font of one call, made the way a GDI+ font object is made
// from a family name: the named family (installed, or its substitute), else
// the generic sans-serif family.
class CallFont
{
public:
    CallFont(const LFont& font, REAL size, Unit unit)
    {
        if (GdipCreateFontFamilyFromName(font.GetFaceName().GetData(), nullptr, &m_family) != Ok)
            m_family = nullptr;
        if (m_family == nullptr || GdipCreateFont(m_family, size, font.GetStyle(), unit, &m_font) != Ok) {
            Release();
            GdipGetGenericFontFamilySansSerif(&m_family);
            GdipCreateFont(m_family, size, font.GetStyle(), unit, &m_font);
        }
    }
    ~CallFont() { Release(); }
    CallFont(const CallFont&) = delete;
    CallFont& operator=(const CallFont&) = delete;

    GpFontFamily* Family() const { return m_family; }
    GpFont* Font() const { return m_font; }

private:
    void Release()
    {
        if (m_font != nullptr)
            GdipDeleteFont(m_font);
        if (m_family != nullptr)
            GdipDeleteFontFamily(m_family);
        m_font = nullptr;
        m_family = nullptr;
    }

    GpFontFamily* m_family = nullptr;
    GpFont* m_font = nullptr;
};

// A GDI+ object of one call, deleted at the end of its scope.
template <class T, Status(WINAPI* Delete)(T*)>
class CallObject
{
public:
    CallObject() = default;
    ~CallObject()
    {
        if (m_object != nullptr)
            Delete(m_object);
    }
    CallObject(const CallObject&) = delete;
    CallObject& operator=(const CallObject&) = delete;
    T* Get() const { return m_object; }

protected:
    T* m_object = nullptr;
};

class CallPen : public CallObject<GpPen, &GdipDeletePen>
{
public:
    CallPen(const ColorT& color, REAL width) { GdipCreatePen1(color.ToARGB(), width, UnitWorld, &m_object); }
};

// An image with a graphics on it, deleted together at the end of a scope.
class ScratchImage
{
public:
    ScratchImage() = default;
    ~ScratchImage()
    {
        graphics.Reset();
        if (image != nullptr)
            GdipDisposeImage(image);
    }
    ScratchImage(const ScratchImage&) = delete;
    ScratchImage& operator=(const ScratchImage&) = delete;

    // Makes a graphics on the image; false without image or graphics.
    bool Open()
    {
        GpGraphics* g = nullptr;
        if (image == nullptr || GdipGetImageGraphicsContext(image, &g) != Ok)
            return false;
        graphics.Reset(g);
        return true;
    }

    GpBitmap* image = nullptr;
    GdiGraphics graphics;
};

} // namespace

// Returns 0 for a null font and leaves the outputs as they were; otherwise it also returns 0,
// whatever the GDI+ calls report. Ascent comes out negative (upwards) and descent positive, both
// in pixels at 96 dots per inch.
int LGDIRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& height, LONG& ascent, LONG& descent) const
{
    if (font == nullptr)
        return 0;
    const CallFont f(*font, font->GetSize(), UnitPixel);
    const INT style = font->GetStyle();
    // The font's size counts as points shown at 96 dots per inch.
    REAL h = 0;
    GdipGetFontHeightGivenDPI(f.Font(), 72.0f, &h);
    // Adding 0.499 before rounding half away from zero works almost as a ceiling: h = 12.1 gives
    // 16.13, then 16.63, then 17, while h = 12 gives 16, then 16.499, which stays 16.
    height = static_cast<LONG>(Round(h * 96.0 / 72.0 + 0.499));
    REAL size = 0;
    GdipGetFontSize(f.Font(), &size);
    USHORT cellAscent = 0;
    USHORT cellDescent = 0;
    USHORT em = 0;
    GdipGetCellAscent(f.Family(), style, &cellAscent);
    GdipGetEmHeight(f.Family(), style, &em);
    const double emPoints = double(em) * 72.0;
    // With em 0 the ratio would divide by zero, so both edges fall back to 0. Example: cell ascent
    // 1854, em 2048, size 12 gives 14.48; negated and lowered by 0.499 that is -14.98, which
    // rounds to -15.
    ascent = em != 0 ? static_cast<LONG>(Round(cellAscent * size * -96.0 / emPoints - 0.499)) : 0;
    GdipGetCellDescent(f.Family(), style, &cellDescent);
    descent = em != 0 ? static_cast<LONG>(Round(cellDescent * size * 96.0 / emPoints + 0.499)) : 0;
    return 0;
}

// Empty text or a null font measures as an empty rectangle. Here the font is made in points, while
// GetFontMetrics makes its own in pixels for the vertical values.
RectT<float> LGDIRenderer::MeasureString(const String& text, const ConstRCPtr<LFont>& font) const
{
    if (text.IsEmpty() || font == nullptr)
        return {0, 0, 0, 0};
    const CallFont f(*font, font->GetSize(), UnitPoint);
    LONG height = 0;
    LONG ascent = 0;
    LONG descent = 0;
    GetFontMetrics(font, height, ascent, descent);

    GpGraphics* g = nullptr;
    // The measuring bitmap records the status of getting its graphics, and GdiGraphics's Check
    // reports the later measurement through it.
    m_measuringBitmap.SetStatus(GdipGetImageGraphicsContext(m_measuringBitmap.GetImage(), &g));
    const GdiGraphics graphics(g);
    const GpRectF layout{0, 0, 9999, 9999};
    const INT n = text.GetLength();
    GpStringFormat* format = nullptr;
    GdipCreateStringFormat(0, 0, &format);
    // One range spanning the whole string, so region 0 holds the bounds of all the text.
    const CharacterRange range{0, n};
    GdipSetStringFormatMeasurableCharacterRanges(format, 1, &range);
    GdipSetStringFormatTrimming(format, StringTrimmingNone);
    GdipSetStringFormatFlags(format, StringFormatFlagsMeasureTrailingSpaces);

    INT count = 0;
    GdipGetStringFormatMeasurableCharacterRangeCount(format, &count);
    // The count is read back from the format, and a negative answer is treated as no regions.
    std::vector<GpRegion*> regions(static_cast<std::size_t>(std::max(count, 0)), nullptr);
    for (GpRegion*& region : regions)
        GdipCreateRegion(&region);
    GpRectF bounds{};
    // Bounds are read only when the measurement succeeded and a region exists; otherwise they stay
    // zero and the width comes out 0.
    if (graphics.Check(GdipMeasureCharacterRanges(graphics.Get(), text.GetData(), n, f.Font(), &layout, format, count,
                                                  regions.data())) == Ok &&
        !regions.empty())
        GdipGetRegionBounds(regions[0], graphics.Get(), &bounds);
    for (GpRegion* region : regions)
        GdipDeleteRegion(region);
    GdipDeleteStringFormat(format);

    // Measured at the screen's resolution, expressed at 96 dots per inch;
    // a width is rounded up to whole pixels (a fraction below 0.0001 is
    // dropped) and widened by 3.
    REAL right = bounds.X + bounds.Width;
    // Example: at 120 dots per inch a right edge of 50 becomes 80 × 50 / 100 = 40.
    if (m_screenResolution != 96)
        right = 9600.0f / static_cast<REAL>(m_screenResolution) * (bounds.X + bounds.Width) / 100.0f;
    // 40.2 gives 41.1999, which truncates to 41; 40.00005 gives 40.99995, which truncates to 40. A
    // width of 41 then becomes 44.
    REAL width = static_cast<REAL>(static_cast<std::int32_t>(right + 0.9999f));
    if (width > 0)
        width += 3.0f;
    // The rectangle's top is the ascent, which is negative, so it reaches above the baseline; its
    // height is GetFontMetrics's height.
    return {0, static_cast<float>(ascent), width, static_cast<float>(height)};
}

void LGDIRenderer::DrawString(const String& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& position,
                              const ColorT& color)
{
    // Without a current context nothing is drawn, in the same way as the other drawing calls here.
    if (m_current == nullptr || font == nullptr)
        return;
    const GdiGraphics& graphics = Target();
    // The font's size is multiplied by the renderer's font scale, which MeasureString does not
    // apply.
    const CallFont f(*font, font->GetSize() * m_fontScale, UnitPoint);
    // A zero-sized layout rectangle sets no bounds on the text, and the position is lifted by one
    // pixel. The length -1 has GDI+ stop at the string's terminator.
    const GpRectF layout{static_cast<REAL>(position.x), static_cast<REAL>(position.y - 1), 0, 0};
    graphics.Check(GdipDrawString(graphics.Get(), text.GetData(), -1, f.Font(), &layout, nullptr, SolidBrush(color)));
}

void LGDIRenderer::DrawRectOutline(const RectT<LONG>& rect, const ColorT& color, float penWidth)
{
    if (m_current == nullptr)
        return;
    const GdiGraphics& graphics = Target();
    const CallPen pen(color, penWidth);
    graphics.Check(GdipDrawRectangleI(graphics.Get(), pen.Get(), rect.x, rect.y, rect.width, rect.height));
}

void LGDIRenderer::FillRect(const RectT<LONG>& rect, const ColorT& color, bool blend)
{
    if (m_current == nullptr)
        return;
    // A blended fill draws through a graphics, so the transform and the clip apply. When
    // TargetKeepingOrigin yields no graphics, the current target draws the rectangle as
    // TargetKeepingOrigin left it.
    if (blend) {
        RectT<LONG> placed = rect;
        const GdiGraphics* keeping = TargetKeepingOrigin(placed);
        const GdiGraphics& graphics = keeping != nullptr ? *keeping : Target();
        graphics.Check(
            GdipFillRectangleI(graphics.Get(), SolidBrush(color), placed.x, placed.y, placed.width, placed.height));
        return;
    }
    // The pixels are set as they are, at the rectangle's own coordinates on
    // the front surface: neither the world transform nor the clip applies.
    // Those inside the surface are written in one lock; any outside makes
    // the refusal a per-pixel write would have given.
    const NativeBitmap& bitmap = m_current->GetFrontSurface()->GetBitmap();
    // 64-bit edges keep x + width from overflowing LONG. Negative sizes count as 0, so they return
    // at the empty check.
    const std::int64_t x0 = rect.x;
    const std::int64_t y0 = rect.y;
    const std::int64_t x1 = x0 + std::max<LONG>(rect.width, 0);
    const std::int64_t y1 = y0 + std::max<LONG>(rect.height, 0);
    if (x0 >= x1 || y0 >= y1)
        return;
    // A surface without an image has zero size, so the cut is empty and any non-empty rectangle
    // counts as outside.
    const std::int64_t width = bitmap.GetImage() != nullptr ? bitmap.GetWidth() : 0;
    const std::int64_t height = bitmap.GetImage() != nullptr ? bitmap.GetHeight() : 0;
    // Example: on a 100 × 50 surface, x -10, width 30, y 5, height 10 gives a cut at (0, 5) of 20
    // × 10. The 10 columns left of 0 then set InvalidParameter after the fill.
    const GpRect inside{static_cast<INT>(std::clamp<std::int64_t>(x0, 0, width)),
                        static_cast<INT>(std::clamp<std::int64_t>(y0, 0, height)), 0, 0};
    const GpRect cut{inside.X, inside.Y, static_cast<INT>(std::clamp<std::int64_t>(x1, 0, width) - inside.X),
                     static_cast<INT>(std::clamp<std::int64_t>(y1, 0, height) - inside.Y)};
    if (cut.Width > 0 && cut.Height > 0) {
        BitmapData data{};
        if (bitmap.SetStatus(GdipBitmapLockBits(bitmap.GetImage(), &cut, ImageLockModeWrite, PixelFormat32bppARGB,
                                                &data)) == Ok) {
            const ARGB argb = color.ToARGB();
            for (INT y = 0; y < cut.Height; ++y) {
                // Rows are Stride bytes apart, which need not be Width × 4; the offset is computed
                // in ptrdiff_t.
                auto* row =
                    reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(data.Scan0) + std::ptrdiff_t{y} * data.Stride);
                std::fill(row, row + cut.Width, argb);
            }
            bitmap.SetStatus(GdipBitmapUnlockBits(bitmap.GetImage(), &data));
        }
    }
    if (x0 < 0 || y0 < 0 || x1 > width || y1 > height)
        bitmap.SetStatus(InvalidParameter);
}

void LGDIRenderer::DrawRect(const RectT<LONG>& rect, const ColorT& fill, const ColorT& outline, float outlineWidth)
{
    // A fully transparent fill or outline is skipped. The fill goes through the blended path, so
    // it follows the transform and the clip.
    if (fill.a > 0)
        FillRect(rect, fill, true);
    if (outline.a > 0)
        DrawRectOutline(rect, outline, outlineWidth);
}

void LGDIRenderer::DrawColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset, bool)
{
    if (m_current == nullptr)
        return;
    // Every rectangle is placed relative to offset, and the origin is moved back by the negated
    // offset afterwards.
    SetOrigin(offset);
    const double sx = list.GetScaleX();
    const double sy = list.GetScaleY();
    // Counts down from GetCount() - 1 to 0, so the rectangles are drawn last to first and an empty
    // list draws nothing.
    for (std::uint32_t i = list.GetCount(); i-- > 0;) {
        const RectT<float>& r = list.GetRect(i);
        // Each coordinate is scaled, then rounded half away from zero. Example: x 2.5 at scale 2
        // gives 5, and 1.25 at scale 1 gives 1.
        const RectT<LONG> rect{RoundToInt32(r.x * sx), RoundToInt32(r.y * sy), RoundToInt32(r.width * sx),
                               RoundToInt32(r.height * sy)};
        ColorT color;
        color.FromARGB(list.GetColor(i));
        FillRect(rect, color, true);
    }
    SetOrigin({-offset.x, -offset.y});
}

void LGDIRenderer::DrawLine(const PointT<float>& from, const PointT<float>& to, const ColorT& color, float width)
{
    if (m_current == nullptr)
        return;
    const GdiGraphics& graphics = Target();
    const CallPen pen(color, width);
    graphics.Check(GdipDrawLine(graphics.Get(), pen.Get(), from.x, from.y, to.x, to.y));
}

void LGDIRenderer::DrawLineSegments(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                                    const PointT<float>& scale, bool keepCached)
{
    DrawPath(PathKind::Segments, line, color, offset, scale, keepCached);
}

void LGDIRenderer::DrawPolyline(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                                const PointT<float>& scale, bool keepCached)
{
    DrawPath(PathKind::Polyline, line, color, offset, scale, keepCached);
}

void LGDIRenderer::DrawPolygon(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                               const PointT<float>& scale, bool keepCached)
{
    DrawPath(PathKind::Polygon, line, color, offset, scale, keepCached);
}

void LGDIRenderer::FillPolygon(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                               const PointT<float>& scale, bool keepCached)
{
    DrawPath(PathKind::Filled, line, color, offset, scale, keepCached);
}

void LGDIRenderer::DrawPath(PathKind kind, const PolylineT<float>& line, const ColorT& color,
                            const PointT<float>& offset, const PointT<float>& scale, bool keepCached)
{
    if (m_current == nullptr)
        return;
    // The cached path follows the polyline: a change since it was built
    // (which the polyline's owner marks) builds it anew. The key is the
    // polyline alone, so the four kinds share one entry.
    const bool changed = line.IsChanged();
    // Clearing the mark makes the next call with an unchanged polyline reuse the path built now.
    if (changed)
        const_cast<PolylineT<float>&>(line).SetChanged(false);
    RCPtr<LGraphicsPath>& entry = m_pathCache.Get(line, changed);
    if (entry == nullptr) {
        entry = RCPtr<LGraphicsPath>(new LGraphicsPath);
        GpPath* path = entry->Get();
        const auto* points = reinterpret_cast<const GpPointF*>(line.GetData());
        const INT count = static_cast<INT>(line.GetCount());
        switch (kind) {
        case PathKind::Segments:
            // Points pair up as (0, 1), (2, 3) and so on, each pair a figure of its own so
            // consecutive segments are not joined. With five points the fifth is not used.
            for (INT i = 0; i + 1 < count; i += 2) {
                GdipStartPathFigure(path);
                GdipAddPathLine(path, points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y);
            }
            break;
        case PathKind::Polyline:
            GdipAddPathLine2(path, points, count);
            break;
        case PathKind::Polygon:
        case PathKind::Filled:
            GdipAddPathPolygon(path, points, count);
            break;
        }
    }
    const RCPtr<LGraphicsPath> path = entry;

    // The pen's width is in world units and is used only by the kinds that are drawn, not filled.
    const CallPen pen(color, line.GetLineWidth());
    // Only a filled polygon needs a brush; the other kinds draw with the pen alone.
    GpBrush* const brush = kind == PathKind::Filled ? SolidBrush(color) : nullptr;
    constexpr double kFarthest = 4503599627370496.0; // 2^52
    // The offset is clamped to ±2^52, and the same clamped value is negated at the end, so the
    // origin returns to where it was.
    const PointT<double> moved{std::clamp<double>(offset.x, -kFarthest, kFarthest),
                               std::clamp<double>(offset.y, -kFarthest, kFarthest)};
    SetOrigin(moved);
    const GdiGraphics& graphics = Target();
    constexpr float kUnit = 1.1920929e-06f;
    // A scale within about 1.2e-6 of 1 on both axes draws the path without a matrix.
    if (std::fabs(scale.x - 1.0f) < kUnit && std::fabs(scale.y - 1.0f) < kUnit) {
        if (kind == PathKind::Filled)
            path->Fill(graphics, brush);
        else
            path->Draw(graphics, pen.Get());
    } else {
        GpMatrix* matrix = nullptr;
        GdipCreateMatrix(&matrix);
        GdipScaleMatrix(matrix, scale.x, scale.y, MatrixOrderPrepend);
        if (kind == PathKind::Filled)
            path->Fill(graphics, brush, matrix);
        else
            path->Draw(graphics, pen.Get(), matrix);
        GdipDeleteMatrix(matrix);
    }
    SetOrigin({-moved.x, -moved.y});
    // Without keepCached the entry is dropped after this one draw, so the next call builds the
    // path again.
    if (!keepCached)
        entry = nullptr;
}

void LGDIRenderer::DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, int resizeType)
{
    // Unlike the other calls, drawing a bitmap outside a frame throws rather than doing nothing,
    // and a null bitmap throws E_INVALIDARG.
    if (m_current == nullptr)
        HV_THROW(std::runtime_error, "HV::LGDIRenderer::DrawBitmap");
    if (bitmap == nullptr)
        HV_THROW_FAILED_RESULT("HV::LGDIRenderer::DrawBitmap", E_INVALIDARG);
    if (bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0)
        return;
    const GdiGraphics& graphics = Target();
    // The cache key combines the bitmap with the destination's width and height; the position is
    // not part of it.
    RCPtr<LCachedBitmap>& entry =
        m_bitmapCache.Get(CashableBitmapDescriptor<8>(bitmap, destination.width, destination.height), false);
    // When composing fails the entry stays null, so nothing is drawn and the next call tries to
    // compose again.
    if (entry == nullptr)
        entry = Compose(graphics, *bitmap, destination.width, destination.height, resizeType);
    if (entry != nullptr)
        graphics.Check(GdipDrawCachedBitmap(graphics.Get(), entry->Get(), destination.x, destination.y));
}

RCPtr<LGDIRenderer::LCachedBitmap> LGDIRenderer::Compose(const GdiGraphics& graphics, const LBitmap& bitmap,
                                                         std::int32_t width, std::int32_t height, int resizeType) const
{
    ScratchImage target;
    // The target image is made from the current graphics at the destination's size, and the
    // scratch object disposes of it on every way out, including the throw.
    graphics.Check(GdipCreateBitmapFromGraphics(width, height, graphics.Get(), &target.image));
    target.Open();
    const GdiGraphics& g = target.graphics;

    const NativeBitmap* native = bitmap.GetNativeBitmap();
    GpImage* source = native != nullptr ? native->GetImage() : nullptr;
    const REAL sx = static_cast<REAL>(bitmap.GetX());
    const REAL sy = static_cast<REAL>(bitmap.GetY());
    const REAL sw = static_cast<REAL>(bitmap.GetWidth());
    const REAL sh = static_cast<REAL>(bitmap.GetHeight());
    const REAL tw = static_cast<REAL>(width);
    const REAL th = static_cast<REAL>(height);
    const auto draw = [&](const GdiGraphics& on, GpImage* image, REAL x, REAL y, REAL w, REAL h, REAL fromX,
                          REAL fromY, REAL fromW, REAL fromH) {
        on.Check(GdipDrawImageRectRect(on.Get(), image, x, y, w, h, fromX, fromY, fromW, fromH, UnitPixel, nullptr,
                                       nullptr, nullptr));
    };
    // When the sizes already match, every resize type reduces to a plain one-to-one copy.
    if (sw == tw && sh == th)
        resizeType = 0;
    switch (resizeType) {
    case 0:
        draw(g, source, 0, 0, tw, th, sx, sy, sw, sh);
        break;
    case 1:
        // Fewer than three repetitions on both axes are drawn copy by copy. Example: target 100,
        // source 40 gives copies at 0, 40 and 80, and the last is cut off at the target's edge.
        if (tw / sw < 3 && th / sh < 3) {
            constexpr REAL kLongestStep = 8388608.0f; // 2^23
            const REAL stepX = std::clamp(sw, -kLongestStep, kLongestStep);
            const REAL stepY = std::clamp(sh, -kLongestStep, kLongestStep);
            for (REAL x = 0; x < tw; x += stepX)
                for (REAL y = 0; y < th; y += stepY)
                    draw(g, source, x, y, sw, sh, sx, sy, sw, sh);
        } else {
            // Three or more repetitions: one fill with the image as texture.
            ScratchImage tiles;
            // A null scan0 has GDI+ allocate the 32-bit ARGB image's memory itself. The tiled
            // image is then drawn into the target one to one.
            GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &tiles.image);
            GpTexture* texture = nullptr;
            // The texture holds the source's own sub-rectangle, so the pattern repeats only that
            // part of the image.
            if (tiles.Open() && g.Check(GdipCreateTextureIA(source, nullptr, sx, sy, sw, sh, &texture)) == Ok) {
                tiles.graphics.Check(GdipFillRectangle(tiles.graphics.Get(), texture, 0, 0, tw, th));
                GdipDeleteBrush(texture);
            }
            draw(g, tiles.image, 0, 0, tw, th, 0, 0, tw, th);
        }
        break;
    case 2:
        // Centres without scaling: target 100 and source 40 give an offset of 30. A larger source
        // gets a negative offset and is cropped on both sides.
        draw(g, source, (tw - sw) * 0.5f, (th - sh) * 0.5f, sw, sh, sx, sy, sw, sh);
        break;
    default:
        HV_THROW(std::invalid_argument, "HV::LGDIRenderer::DrawBitmap", "Invalid ResizeType passed to DrawBitmap.");
    }
    RCPtr<LCachedBitmap> cached(new LCachedBitmap(target.image, g.Get()));
    // A cached bitmap that could not be made gives null, which DrawBitmap treats as nothing to
    // draw.
    return cached->Get() != nullptr ? cached : nullptr;
}

} // namespace HV
