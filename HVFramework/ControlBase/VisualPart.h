#pragma once

#include "ControlBase/Descriptors.h"
#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/Colorizer.h"
#include "Utilities/PointT.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"

#include <cstdint>

namespace HV {

class LRenderer;

// What a colour query answers where nothing is: transparent white.
constexpr DWORD kNoColor = 0x00FFFFFF;

// One piece of a look: a region of an image, or a colour fill, drawn into a
// target size by its resize type. Parts built from a skin are shared by every
// look that names them (LVisualPartDescriptor::GetVisualPart).
class LVisualPart : public virtual LRefCountedObject
{
public:
    // Null without an image. The part takes the image's size. A colorizer
    // tints the image (through a private copy).
    static RCPtr<LVisualPart> CreateFromBitmap(const String& name, const ConstRCPtr<LBitmap>& image,
                                               ResizeType resizeType, const ConstRCPtr<LColorizer>& colorizer,
                                               float alphaModifier, const ConstRCPtr<LBitmap>& mask);
    // A fill of the given size; null without a colorizer. A solid colorizer
    // without mask stays a plain colour; a mask or a gradient become an image.
    static RCPtr<LVisualPart> CreateFromColorizer(const String& name, const ConstRCPtr<LColorizer>& colorizer,
                                                  std::int32_t width, std::int32_t height, ResizeType resizeType,
                                                  float alphaModifier, const ConstRCPtr<LBitmap>& mask);

    // Draws the part into (0, 0, width, height) at the renderer's origin;
    // 0. A colour whose alpha comes to 0 draws nothing.
    virtual int Draw(LRenderer& renderer, float width, float height);

    // The packed colour (0xAARRGGBB) of the part's own pixel; kNoColor
    // outside the part.
    DWORD GetColorAtPoint(const PointT<LONG>& point) const;
    // The packed colour at a point of the part drawn at the target size. A
    // part shrunk by stretching answers the first pixel that is not fully
    // transparent among those the point covers (column by column from the
    // left, top to bottom within a column), so thin opaque lines stay
    // hittable at any size.
    DWORD GetColorAtPoint(const PointT<float>& point, float targetWidth, float targetHeight) const;

    // Lets go of the descriptor's cache of this part when only that cache
    // holds it besides the caller.
    HRESULT ReleaseInternalReferences() override;

    const String& GetName() const { return m_name; }
    const ConstRCPtr<LBitmap>& GetImage() const { return m_image; }
    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    ResizeType GetResizeType() const { return m_resizeType; }
    const ConstRCPtr<LColorizer>& GetColorizer() const { return m_colorizer; }
    float GetAlphaModifier() const { return m_alphaModifier; }
    const ConstRCPtr<LBitmap>& GetMask() const { return m_mask; }

private:
    LVisualPart(const String& name, const ConstRCPtr<LBitmap>& image, std::int32_t width, std::int32_t height,
                ResizeType resizeType, const ConstRCPtr<LColorizer>& colorizer, float alphaModifier,
                const ConstRCPtr<LBitmap>& mask);

    // The first visible pixel of the part's block (x, y, width, height),
    // column by column.
    DWORD FirstVisiblePixel(RectT<float> block) const;

    String m_name;
    ConstRCPtr<LBitmap> m_image;
    std::int32_t m_width;
    std::int32_t m_height;
    ResizeType m_resizeType;
    ConstRCPtr<LColorizer> m_colorizer;
    float m_alphaModifier;
    ConstRCPtr<LBitmap> m_mask;
    // The descriptor that built and caches this part.
    RCPtr<LVisualPartDescriptor> m_owner;
    friend class LVisualPartDescriptor;
};

HV_TYPE_NAME("class HV::LVisualPart", LVisualPart);

} // namespace HV
