/*
 * Builds and queries the pieces a look is drawn from. A descriptor creates its part once, from an
 * image region or from a colorizer, caches it and adds an internal reference; the part keeps a
 * reference back to that descriptor until ReleaseInternalReferences clears the cache. At
 * construction, a tinted image, a mask or a non-solid colorizer is rendered once into a bitmap, so
 * afterwards a part is drawn either as an image by the renderer or as a plain colour fill. Colour
 * queries map a point of the drawn size back to the part's own pixels by the resize type, so hit
 * tests can look at transparency.
 */
#include "ControlBase/VisualPart.h"

#include "ObjectBase/Exception.h"
#include "Renderer/Renderer.h"

#include <algorithm>
#include <cmath>

namespace HV {

namespace {

// Tolerance within which a target size counts as the part's own size, so that the resize mapping
// is skipped.
constexpr float kSizeEpsilon = 1.1920929e-6f;
// Sizes beyond 2^23 no longer count whole pixels in single precision.
constexpr float kSizeLimit = 8388608.0f;

// The part's own width or height as a float, clamped before it is compared with a target size or
// rounded into a tile size.
float HeldSize(std::int32_t size)
{
    return std::clamp(static_cast<float>(size), -kSizeLimit, kSizeLimit);
}

DWORD Alpha(DWORD color)
{
    // The top byte of a packed 0xAARRGGBB colour; 0 means fully transparent.
    return color >> 24;
}

} // namespace

// --- Descriptors' side ------------------------------------------------------

ConstRCPtr<LBitmap> ImageSource::LoadBitmap() const
{
    // Null when the cache has no bitmap for the path; otherwise the region (x, y, width, height)
    // is cut from it.
    const ConstRCPtr<LBitmap> image = LBitmap::GetCachedBitmap(path);
    if (!image)
        return nullptr;
    return image->CreateSubBitmap(x, y, width, height);
}

LVisualPartDescriptor::~LVisualPartDescriptor() = default;

RCPtr<LVisualPart> LVisualPartDescriptor::GetVisualPart()
{
    // Built once: later calls return the cached part, whatever the descriptor's fields hold by
    // then.
    if (m_visualPart)
        return m_visualPart;

    ConstRCPtr<LBitmap> mask;
    // An empty mask path means the part has no mask.
    if (!m_mask.path.IsEmpty())
        mask = m_mask.LoadBitmap();
    RCPtr<LVisualPart> part;
    // An image path wins over the colorizer fields. m_width and m_height are used only for a
    // colour part, because an image part takes its image's size.
    if (!m_image.path.IsEmpty())
        part = LVisualPart::CreateFromBitmap(m_name, m_image.LoadBitmap(), m_resizeType, m_colorizer,
                                             m_alphaModifier, mask);
    else
        part = LVisualPart::CreateFromColorizer(m_name, m_colorizer, m_width, m_height, m_resizeType,
                                                m_alphaModifier, mask);
    // On null (no image loaded, no colorizer) nothing is cached, so the next call builds again.
    if (part) {
        // The descriptor and the part now reference each other; the internal reference added here
        // is the one ReleaseInternalReferences gives back when it clears the cache.
        part->m_owner = this;
        m_visualPart = part;
        part->AddInternalReferences(1);
    }
    return part;
}

RCPtr<LVisualPart> LDockedPart::GetVisualPart() const
{
    return m_part ? m_part->GetVisualPart() : nullptr;
}

// --- LVisualPart --------------------------------------------------------------

LVisualPart::LVisualPart(const String& name, const ConstRCPtr<LBitmap>& image, std::int32_t width,
                         std::int32_t height, ResizeType resizeType, const ConstRCPtr<LColorizer>& colorizer,
                         float alphaModifier, const ConstRCPtr<LBitmap>& mask)
    : m_name(name), m_image(image), m_width(width), m_height(height), m_resizeType(resizeType),
      m_colorizer(colorizer), m_alphaModifier(alphaModifier), m_mask(mask)
{
    // An image's own size overrides the width and height passed in.
    if (m_image) {
        m_width = m_image->GetWidth();
        m_height = m_image->GetHeight();
    }
    // Only a plain solid colour is filled as it is drawn; tinted images,
    // masks and gradients become pixels once, here.
    if (m_colorizer && (m_image || m_mask || m_colorizer->GetType() != ColorizerTypeSolid))
        m_image = LBitmap::CreatePartBitmap(m_colorizer, m_alphaModifier, m_width, m_height, m_image, m_mask);
}

RCPtr<LVisualPart> LVisualPart::CreateFromBitmap(const String& name, const ConstRCPtr<LBitmap>& image,
                                                 ResizeType resizeType, const ConstRCPtr<LColorizer>& colorizer,
                                                 float alphaModifier, const ConstRCPtr<LBitmap>& mask)
{
    if (!image)
        return nullptr;
    return new LVisualPart(name, image, image->GetWidth(), image->GetHeight(), resizeType, colorizer, alphaModifier,
                           mask);
}

RCPtr<LVisualPart> LVisualPart::CreateFromColorizer(const String& name, const ConstRCPtr<LColorizer>& colorizer,
                                                    std::int32_t width, std::int32_t height, ResizeType resizeType,
                                                    float alphaModifier, const ConstRCPtr<LBitmap>& mask)
{
    if (!colorizer)
        return nullptr;
    return new LVisualPart(name, nullptr, width, height, resizeType, colorizer, alphaModifier, mask);
}

HRESULT LVisualPart::ReleaseInternalReferences()
{
    // With no internal reference left, 1 is returned and the cache is left as it is.
    if (GetInternalReferenceCount() <= 0)
        return 1;
    // Clearing the cache drops the descriptor's reference to this part; the
    // caller's keeps it alive until its own release finishes.
    if (m_owner && m_owner->m_visualPart.Get() == this)
        m_owner->m_visualPart = nullptr;
    AddInternalReferences(-1);
    return 0;
}

int LVisualPart::Draw(LRenderer& renderer, float width, float height)
{
    // Target size rounded to whole pixels by CoordinateToLong.
    const LONG targetWidth = CoordinateToLong(width);
    const LONG targetHeight = CoordinateToLong(height);
    // An image, including one rendered from a colorizer, is drawn by the renderer, which applies
    // the resize type.
    if (m_image) {
        renderer.DrawBitmap(m_image, {0, 0, targetWidth, targetHeight}, m_resizeType);
        return 0;
    }
    if (!m_colorizer)
        HV_THROW(std::runtime_error, "HV::LVisualPart::Draw");

    ColorT color = m_colorizer->GetColor();
    // The alpha modifier scales the colour's alpha: a modifier of 0.5 halves it.
    color.a *= m_alphaModifier;
    if (!(color.a > 0))
        return 0;
    RectT<LONG> rect{0, 0, targetWidth, targetHeight};
    // Centre keeps the part's own size, centred: a 10x10 part in a 30x20 target fills (10, 5, 10,
    // 10). Every other type fills the whole target.
    if (m_resizeType == ResizeTypeCenter)
        rect = {(targetWidth - m_width) / 2, (targetHeight - m_height) / 2, m_width, m_height};
    renderer.FillRect(rect, color, true);
    return 0;
}

DWORD LVisualPart::GetColorAtPoint(const PointT<LONG>& point) const
{
    // Outside 0..width-1 and 0..height-1 the answer is kNoColor, before the image or colorizer are
    // looked at.
    if (point.x < 0 || point.x >= m_width || point.y < 0 || point.y >= m_height)
        return kNoColor;
    if (m_image)
        return m_image->GetPixel(point.x, point.y).ToARGB();
    if (!m_colorizer)
        HV_THROW(std::runtime_error, "HV::LVisualPart::GetColorAtPoint");
    // The constructor renders non-solid colorizers into m_image, so this switch sees a gradient
    // only if that gave no image, and then throws.
    switch (m_colorizer->GetType()) {
    case ColorizerTypeSolid: {
        ColorT color = m_colorizer->GetColor();
        // The same alpha scaling as Draw, so the queried colour matches the drawn one.
        color.a *= m_alphaModifier;
        return color.ToARGB();
    }
    case ColorizerTypeLinearGradient:
        HV_THROW(std::runtime_error, "HV::LVisualPart::GetColorAtPoint");
    case ColorizerTypeRadialGradient:
        HV_THROW(std::runtime_error, "HV::LVisualPart::GetColorAtPoint");
    }
    HV_THROW(std::runtime_error, "HV::LVisualPart::GetColorAtPoint");
}

DWORD LVisualPart::GetColorAtPoint(const PointT<float>& point, float targetWidth, float targetHeight) const
{
    const float w = HeldSize(m_width);
    const float h = HeldSize(m_height);
    // A target equal to the part's size is answered from the part's own pixels with the point
    // rounded, whatever the resize type.
    if (std::fabs(targetWidth - w) <= kSizeEpsilon && std::fabs(targetHeight - h) <= kSizeEpsilon)
        return GetColorAtPoint(PointT<LONG>{CoordinateToLong(point.x), CoordinateToLong(point.y)});
    // Written as a negation, so NaN coordinates also give kNoColor.
    if (!(point.x >= 0 && point.x < targetWidth && point.y >= 0 && point.y < targetHeight))
        return kNoColor;

    switch (m_resizeType) {
    case ResizeTypeTile: {
        // Tiles repeat every rounded part width and height: a 16-wide part at x 37.2 samples
        // column 37 % 16 = 5.
        const int tileWidth = static_cast<int>(w + 0.5f);
        const int tileHeight = static_cast<int>(h + 0.5f);
        // A part without pixels repeats nothing (and must not divide by 0).
        if (tileWidth <= 0 || tileHeight <= 0)
            return kNoColor;
        return GetColorAtPoint(PointT<LONG>{static_cast<int>(point.x + 0.5f) % tileWidth,
                                            static_cast<int>(point.y + 0.5f) % tileHeight});
    }
    case ResizeTypeCenter:
        // Centre shifts the point by half the margin: a 10-wide part in a 30-wide target maps x 15
        // to 5. Points in the margin land outside the part and give kNoColor.
        return GetColorAtPoint(PointT<LONG>{CoordinateToLong(point.x - (targetWidth - w) * 0.5f),
                                            CoordinateToLong(point.y - (targetHeight - h) * 0.5f)});
    case ResizeTypeStretch: {
        // Part pixels per target pixel, in each direction.
        const float sx = w / targetWidth;
        const float sy = h / targetHeight;
        // Enlarged both ways, a target point covers under one part pixel and samples it: a 10-wide
        // part at width 40 maps x 25 to 25 * 0.25 = 6.
        if (targetWidth >= w && targetHeight >= h)
            return GetColorAtPoint(PointT<LONG>{static_cast<LONG>(sx * point.x), static_cast<LONG>(sy * point.y)});
        // Shrunk in either direction, the point covers a block at least one pixel wide: a 100-wide
        // part at width 25 makes x 3 cover columns 12 to 15.
        return FirstVisiblePixel(
            {std::floor(sx * point.x), std::floor(sy * point.y), std::max(sx, 1.0f), std::max(sy, 1.0f)});
    }
    }
    HV_THROW(std::runtime_error, "HV::LVisualPart::GetColorAtPoint");
}

DWORD LVisualPart::FirstVisiblePixel(RectT<float> block) const
{
    block.Normalize();
    // Pixels beyond the part are transparent anyway: the walk stays on the
    // part, however far a tiny target stretches the block.
    const LONG left = static_cast<LONG>(std::max(block.x, 0.0f));
    const LONG top = static_cast<LONG>(std::max(block.y, 0.0f));
    // Right and bottom are exclusive: a block at x 12, width 4 walks columns 12 to 15.
    const LONG right = static_cast<LONG>(std::min(block.x + block.width, static_cast<float>(m_width)));
    const LONG bottom = static_cast<LONG>(std::min(block.y + block.height, static_cast<float>(m_height)));
    // The first pixel with nonzero alpha wins, so a visible pixel in an earlier column beats one
    // higher up in a later column.
    for (LONG x = left; x < right; ++x) {
        for (LONG y = top; y < bottom; ++y) {
            const DWORD color = GetColorAtPoint(PointT<LONG>{x, y});
            if (Alpha(color) != 0)
                return color;
        }
    }
    // Every covered pixel is fully transparent, or the block lies wholly off the part.
    return kNoColor;
}

} // namespace HV
