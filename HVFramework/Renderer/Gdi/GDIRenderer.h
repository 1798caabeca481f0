#pragma once

#include "ObjectBase/RCPtr.h"
#include "Renderer/Gdi/GDIRenderContext.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/ObjectCache.h"
#include "Utilities/Storage/HashedList.h"

#include <gdiplus.h>

#include <array>
#include <cstdint>

namespace HV {

// The renderer of type 1, on the GDI+ flat API. Every frame is drawn into
// the front surface of its render context; the frame's end copies the paint
// region of it to the window. Scaled and tiled bitmaps are composed once per
// (bitmap, size) and kept as cached bitmaps; paths are built once per
// polyline. Drawing happens on the user-interface thread only.
class LGDIRenderer : public LRenderer
{
public:
    // The key of the bitmap cache: a bitmap and the size it is drawn at.
    // The resize type is no part of it, so one bitmap at one size shows its
    // first composition while the entry lives.
    template <unsigned Bits>
    class CashableBitmapDescriptor
    {
    public:
        CashableBitmapDescriptor() = default;
        CashableBitmapDescriptor(const ConstRCPtr<LBitmap>& bitmap, std::int32_t width, std::int32_t height)
            : m_bitmap(bitmap), m_width(width), m_height(height)
        {
        }

        // Bits 4 to 11 of the GDI+ image behind the bitmap: a bitmap and
        // the sub-bitmaps cut from it share a bucket.
        static std::uint32_t GetHashBits(const CashableBitmapDescriptor& key)
        {
            const NativeBitmap* native = key.m_bitmap != nullptr ? key.m_bitmap->GetNativeBitmap() : nullptr;
            const auto address = reinterpret_cast<std::uintptr_t>(native != nullptr ? native->GetImage() : nullptr);
            return GetBits<Bits, 4>(address);
        }

        bool operator==(const CashableBitmapDescriptor& other) const
        {
            return m_bitmap.Get() == other.m_bitmap.Get() && m_width == other.m_width && m_height == other.m_height;
        }

    private:
        ConstRCPtr<LBitmap> m_bitmap;
        std::int32_t m_width = 0;
        std::int32_t m_height = 0;
    };

    // A bitmap composed at its target size, ready to draw at 1:1.
    class LCachedBitmap : public virtual LRefCountedObject
    {
    public:
        // Null inside when GDI+ could not make it.
        LCachedBitmap(Gdiplus::GpBitmap* image, Gdiplus::GpGraphics* graphics);
        ~LCachedBitmap() override;
        Gdiplus::GpCachedBitmap* Get() const { return m_cached; }

    private:
        Gdiplus::GpCachedBitmap* m_cached = nullptr;
    };

    // A GDI+ path built from a polyline, filled in alternate mode.
    class LGraphicsPath : public virtual LRefCountedObject
    {
    public:
        LGraphicsPath();
        ~LGraphicsPath() override;
        Gdiplus::GpPath* Get() const { return m_path; }

        // Fills or outlines the path; with a matrix, a transformed copy of
        // it, so the cached path keeps its coordinates. Failures go to the
        // graphics' last status.
        void Fill(const GdiGraphics& graphics, Gdiplus::GpBrush* brush, Gdiplus::GpMatrix* matrix = nullptr) const;
        void Draw(const GdiGraphics& graphics, Gdiplus::GpPen* pen, Gdiplus::GpMatrix* matrix = nullptr) const;

    private:
        Gdiplus::GpPath* m_path = nullptr;
    };

    using BitmapCache = PurgableObjectCache<LCachedBitmap, CashableBitmapDescriptor<8>, CashableBitmapDescriptor<8>,
                                            &GetSelf<CashableBitmapDescriptor<8>>, 8,
                                            &CashableBitmapDescriptor<8>::GetHashBits>;
    using PathCache = PurgableObjectCache<LGraphicsPath, PolylineT<float>, ObjectHandle, &PolylineT<float>::GetHandle,
                                          8, &GetBits<8, 4, ObjectHandle>>;

    // Cached bitmaps not used within this time are dropped at a frame's end.
    static constexpr std::int32_t kPurgeIntervalMs = 300000;

    LGDIRenderer();
    ~LGDIRenderer() override;

    int GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& height, LONG& ascent, LONG& descent) const override;
    RectT<float> MeasureString(const String& text, const ConstRCPtr<LFont>& font) const override;

    int GetRendererType() const override;
    int InitRenderContextInfo(const RectT<LONG>& paintRect, HWND window, bool offscreen,
                              ConstRCPtr<LRenderContextInfo>& context) override;
    // E_INVALIDARG, changing nothing, for a context another renderer made.
    int RenderStart(const ConstRCPtr<LRenderContextInfo>& context) override;
    int RenderFinish(const ConstRCPtr<LRenderContextInfo>& context) override;

    void DrawString(const String& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& position,
                    const ColorT& color) override;
    void DrawRectOutline(const RectT<LONG>& rect, const ColorT& color, float penWidth) override;
    void FillRect(const RectT<LONG>& rect, const ColorT& color, bool blend) override;
    void DrawRect(const RectT<LONG>& rect, const ColorT& fill, const ColorT& outline, float outlineWidth) override;
    void DrawColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset, bool keepCached) override;
    void DrawLine(const PointT<float>& from, const PointT<float>& to, const ColorT& color, float width) override;
    void DrawLineSegments(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                          const PointT<float>& scale, bool keepCached) override;
    void DrawPolyline(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                      const PointT<float>& scale, bool keepCached) override;
    void DrawPolygon(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                     const PointT<float>& scale, bool keepCached) override;
    void FillPolygon(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                     const PointT<float>& scale, bool keepCached) override;
    // Raises a failed result (E_INVALIDARG) for a null bitmap; a bitmap of
    // width or height 0 draws nothing.
    void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, int resizeType) override;
    int DrawSurface(const ConstRCPtr<LRenderContextInfo>& source, const PointT<LONG>& destination,
                    const RectT<LONG>& sourceRect) override;
    int ClearAndDrawSurface(const ConstRCPtr<LRenderContextInfo>& source, const PointT<LONG>& offset) override;

    void SetClipRect(const RectT<double>& rect) override;
    void SetOrigin(const PointT<double>& offset) override;

    // 96 divided by the horizontal resolution of the current target.
    float GetFontScale() const { return m_fontScale; }
    // The screen's horizontal resolution, read at construction.
    std::int32_t GetScreenResolution() const { return m_screenResolution; }
    // The current context, or null outside a frame.
    LGDIRenderContextInfo* GetCurrentGdiContext() const { return m_current.Get(); }
    BitmapCache& GetBitmapCache() { return m_bitmapCache; }
    PathCache& GetPathCache() { return m_pathCache; }

private:
    enum class PathKind { Segments, Polyline, Polygon, Filled };

    void DrawPath(PathKind kind, const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                  const PointT<float>& scale, bool keepCached);
    // The bitmap composed at the target size; null when GDI+ could not.
    RCPtr<LCachedBitmap> Compose(const GdiGraphics& graphics, const LBitmap& bitmap, std::int32_t width,
                                 std::int32_t height, int resizeType) const;
    static std::uint32_t Now();
    // A solid brush of the colour, kept for the renderer's life: a paint pass
    // fills with a handful of colours over and over. Null when GDI+ could not
    // make one.
    Gdiplus::GpBrush* SolidBrush(const ColorT& color);

    // The current target's graphics, with the clip and origin set since the
    // last drawing call applied to it first.
    const GdiGraphics& Target();
    void ApplyPendingState();

    // A world origin for the graphics, as the renderer's state gave it.
    struct PendingOrigin
    {
        bool set = false;
        Gdiplus::REAL x = 0;
        Gdiplus::REAL y = 0;

        // Field by field: a copy of the whole would read back as one what
        // was just written in parts, which stalls on the hot paint path.
        void Take(const PendingOrigin& other)
        {
            set = other.set;
            x = other.x;
            y = other.y;
        }
    };
    void ApplyOrigin(const PendingOrigin& origin);

    float m_fontScale = 1.0f;
    RCPtr<LGDIRenderContextInfo> m_current;
    // Clip and origin changes reach the current graphics only before
    // something is drawn: a paint pass sets and puts back a clip and origin
    // for every control and region piece, most of which draw nothing. They
    // are replayed in their order: the clip is placed with the origin that
    // was in force when it was set, and an origin set after it comes last.
    PendingOrigin m_originBeforeClip;
    bool m_clipPending = false;
    Gdiplus::GpRectF m_pendingClip{};
    PendingOrigin m_originAfterClip;
    // The origin the current graphics is known to have (set: false when not
    // known): setting it again changes nothing and is left out.
    PendingOrigin m_appliedOrigin;
    // The clip last given to the current graphics and the origin it was
    // placed with (set: false when not known): giving it again under the
    // same origin changes nothing and is left out.
    struct AppliedClip
    {
        bool set = false;
        // No clip at all (GdipResetClip): every pixel of the target.
        bool none = false;
        Gdiplus::GpRectF rect{};
        PendingOrigin origin;
    };
    AppliedClip m_appliedClip;
    // Forgets what the current graphics is known to carry, before another
    // graphics takes its place or something else sets it.
    void ForgetAppliedState();
    // Gives the graphics the clip (under the origin it has now) unless it
    // has that one already.
    void PlaceClip(const Gdiplus::GpRectF& rect);
    // The current graphics with the pending clip applied but its origin left
    // as it is, `rect` moved to where the state's origin puts it: for a fill
    // of whole pixels at whole-number origins, the same pixels without a new
    // transform for every control. Null, changing nothing, when the numbers
    // are not whole or too large for that to be exact (Target() then).
    const GdiGraphics* TargetKeepingOrigin(RectT<LONG>& rect);
    // Whether the clip the graphics has keeps every pixel of `rect` (at the
    // applied origin, whole pixels).
    bool AppliedClipHolds(const RectT<LONG>& rect) const;
    struct CachedBrush
    {
        Gdiplus::ARGB color = 0;
        Gdiplus::GpSolidFill* brush = nullptr;
    };
    std::array<CachedBrush, 8> m_brushes{};
    std::uint32_t m_nextBrush = 0;
    // 1 x 1: text is measured on a graphics of it, never on the target.
    NativeBitmap m_measuringBitmap;
    std::int32_t m_screenResolution = 96;
    BitmapCache m_bitmapCache{256};
    PathCache m_pathCache{256};
    std::uint32_t m_lastPurge = 0;
};

} // namespace HV
