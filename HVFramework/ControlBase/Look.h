#pragma once

#include "ControlBase/Descriptors.h"
#include "ControlBase/VisualPart.h"
#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/Graphics/FontText.h"
#include "Utilities/Graphics/Region.h"
#include "Utilities/PointT.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"

#include <cstdint>
#include <vector>

namespace HV {

class LRenderer;
class LStencil;

// One appearance of a control, built from a look descriptor: a client part
// over the client rectangle, non-client parts docked to the edges, an
// optional label placed by the text properties, and an optional image part
// set at run time. A look is laid out for its control's size by SetSize and
// draws in the control's coordinates (the renderer's origin at the control's
// top-left corner).
class LLook : public virtual LRefCountedObject
{
public:
    // A new look, not laid out yet: until the first SetSize to a size other
    // than (0, 0) its rectangles are empty and its non-client parts null.
    static RCPtr<LLook> Create(const RCPtr<LLookDescriptor>& descriptor, bool wordWrap);
    // The looks alive in the process, made and not yet destroyed.
    static std::int32_t GetLiveCount();
    ~LLook() override;

    // Lays the look out for a control of this size; 1.
    int SetSize(std::int32_t width, std::int32_t height);

    // Each drawing call draws once per rectangle of the region (window
    // coordinates) that meets the part's rectangle and the current clip,
    // under a clip of that piece. A look's own region, when it has one,
    // limits the region first.
    // 0, or 1 when a part's Draw reported non-zero.
    virtual int DrawNonClientParts(LRenderer& renderer, const LRectRegion& region);
    virtual int DrawClientPart(LRenderer& renderer, const LRectRegion& region);
    // The label's lines in the text foreground part's colour, moved back by
    // `textOffset` (a scrolled client area); 0, or 1 without a label.
    virtual int DrawLabelText(LRenderer& renderer, const LRectRegion& region, const PointT<double>& textOffset);

    // The packed colour at a point of the control: the non-client parts in
    // order, then the image part, then the client part; the first that is
    // not fully transparent.
    DWORD GetColorAtPoint(const PointT<LONG>& point) const;

    // Whether the label changed; true for a look without a label.
    bool SetText(const String& text);
    bool SetFont(const ConstRCPtr<LFont>& font);
    // With an image: shows it over the client area (instead of the client
    // part when `replace` is set); false. Without: drops the image part,
    // false, or true when there was none.
    bool SetImagePart(const ConstRCPtr<LBitmap>& image, ResizeType resizeType, bool replace);

    const RCPtr<LLookDescriptor>& GetDescriptor() const { return m_descriptor; }
    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    const RectT<LONG>& GetClientRect() const { return m_clientRect; }
    const RectT<LONG>& GetChildrenClipRect() const { return m_childrenClipRect; }
    const ConstRCPtr<LStencil>& GetClipStencil() const { return m_clipStencil; }
    std::uint32_t GetNonClientPartCount() const { return static_cast<std::uint32_t>(m_nonClientParts.size()); }
    const RectT<LONG>& GetNonClientRect(std::uint32_t index) const { return m_nonClientRects[index]; }
    const RCPtr<LVisualPart>& GetNonClientPart(std::uint32_t index) const { return m_nonClientParts[index]; }
    const RCPtr<LVisualPart>& GetClientPart() const { return m_clientPart; }
    const RCPtr<LVisualPart>& GetImagePart() const { return m_imagePart; }
    bool GetImageReplacesClientPart() const { return m_imageReplacesClientPart; }
    const RCPtr<LVisualPart>& GetTextForegroundPart() const { return m_textForegroundPart; }
    void SetTextForegroundPart(const RCPtr<LVisualPart>& part) { m_textForegroundPart = part; }
    // Null for a look without a label.
    const RCPtr<LFontText>& GetText() const { return m_text; }
    // The label's box: its origin, and its layout size in whole pixels.
    const RectT<LONG>& GetTextRect() const { return m_textRect; }
    PointT<LONG> GetTextOrigin() const { return {m_textRect.x, m_textRect.y}; }
    // Set by the control; empty means the look draws wherever it is asked.
    LRectRegion& GetOwnRegion() { return m_ownRegion; }
    const LRectRegion& GetOwnRegion() const { return m_ownRegion; }

private:
    LLook();
    void Initialize(const RCPtr<LLookDescriptor>& descriptor, bool wordWrap);

    // Calls `draw` under a clip for each piece of the region within `part`
    // (control coordinates), the clip's origin at `area`'s corner.
    template <class Draw>
    void ForEachPiece(LRenderer& renderer, const LRectRegion& region, const RectT<LONG>& part,
                      const RectT<LONG>& area, const ConstRCPtr<LStencil>& stencil, Draw draw) const;
    // The label's colour from the text foreground part; false when it gives
    // none.
    bool GetLabelColor(ColorT& color) const;

    RCPtr<LLookDescriptor> m_descriptor;
    RCPtr<LVisualPart> m_textForegroundPart;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    RectT<LONG> m_clientRect;
    std::vector<RectT<LONG>> m_nonClientRects;
    std::vector<RCPtr<LVisualPart>> m_nonClientParts;
    RCPtr<LVisualPart> m_clientPart;
    RCPtr<LVisualPart> m_imagePart;
    bool m_imageReplacesClientPart = false;
    ConstRCPtr<LStencil> m_clipStencil;
    RectT<LONG> m_childrenClipRect;
    RCPtr<LFontText> m_text;
    RectT<LONG> m_textRect;
    LRectRegion m_ownRegion;
};

HV_TYPE_NAME("class HV::LLook", LLook);

} // namespace HV
