/*
 * Lays out and draws one appearance of a control. Create checks the descriptor, and Initialize
 * takes the parts from it and clears the stored size, so SetSize lays everything out again.
 * SetSize places the client rectangle from the client part's offsets, each non-client part through
 * DockedSpan, and the label box from the descriptor's text rectangle. The three drawing calls all
 * go through ForEachPiece, which cuts the update region into pieces that meet both the part and
 * the current clip and draws each piece under its own clip. A process-wide atomic counter follows
 * how many looks are alive.
 */
#include "ControlBase/Look.h"

#include "ObjectBase/Exception.h"
#include "Renderer/Renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace HV {

namespace {

// Relaxed ordering is enough, since the value is only a count and orders no other data.
std::atomic<std::int32_t> g_liveLooks{0};

// Clamps a 64-bit edge into LONG, so 3000000000 becomes 2147483647 instead of wrapping.
LONG Saturated(std::int64_t v)
{
    return static_cast<LONG>(std::clamp<std::int64_t>(v, std::numeric_limits<LONG>::min(),
                                                      std::numeric_limits<LONG>::max()));
}

// v held within 0..high.
std::int64_t Held(std::int64_t v, std::int64_t high)
{
    // Held(-5, 100) is 0 and Held(120, 100) is 100; a negative high also gives 0, because the
    // outer max wins.
    return std::max<std::int64_t>(0, std::min(v, high));
}

// Truncated toward zero, pinned to the 32-bit range (NaN to its low end).
LONG TruncatedToLong(float v)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also takes
    // the low end.
    if (!(v >= -2147483648.0f))
        return std::numeric_limits<LONG>::min();
    // 2^31 is exactly representable as a float, so every float at or above it saturates and every
    // float below it converts in range.
    if (v >= 2147483648.0f)
        return std::numeric_limits<LONG>::max();
    return static_cast<LONG>(v);
}

// One axis of a docked part: the near edge at its offset when docked there,
// the far edge at the size plus its offset when docked there, a free edge
// derived from the other by the extent, and a part docked on neither side
// centred.
void DockedSpan(bool nearDocked, bool farDocked, std::int64_t nearOffset, std::int64_t farOffset,
                std::int64_t extent, std::int64_t size, std::int64_t& low, std::int64_t& high)
{
    low = nearDocked ? nearOffset : 0;
    high = farDocked ? size + farOffset : size;
    // Example with size 100 and extent 20: docked on neither side gives 40..60; near only with
    // offset 5 gives 5..25; far only with offset -5 gives 75..95. Docked on both sides ignores the
    // extent.
    if (!nearDocked && !farDocked) {
        // Integer division, so with size 101 and extent 20 the part starts at 40.
        low = (size - extent) / 2;
        high = low + extent;
    } else if (!nearDocked) {
        low = high - extent;
    } else if (!farDocked) {
        high = low + extent;
    }
}

} // namespace

// --- The descriptor's text rectangle ------------------------------------------

RectT<float> LLookDescriptor::GetTextRect(float width, float height) const
{
    if (!m_hasText)
        return {};
    // Each edge is abs + rel * dimension, and the size is far edge minus near edge. For width 200
    // with leftAbs 4 and rightAbs -4, rightRel 1: x is 4 and the width is 196 - 4 = 192.
    const float x = static_cast<float>(m_text.leftAbs) + m_text.leftRel * width;
    const float y = static_cast<float>(m_text.topAbs) + m_text.topRel * height;
    return {x, y, static_cast<float>(m_text.rightAbs) + m_text.rightRel * width - x,
            static_cast<float>(m_text.bottomAbs) + m_text.bottomRel * height - y};
}

// --- LLook ----------------------------------------------------------------------

LLook::LLook()
{
    g_liveLooks.fetch_add(1, std::memory_order_relaxed);
}

LLook::~LLook()
{
    g_liveLooks.fetch_sub(1, std::memory_order_relaxed);
}

std::int32_t LLook::GetLiveCount()
{
    return g_liveLooks.load(std::memory_order_relaxed);
}

RCPtr<LLook> LLook::Create(const RCPtr<LLookDescriptor>& descriptor, bool wordWrap)
{
    // Throws before allocating, so a failed Create never changes the live count.
    if (!descriptor)
        HV_THROW(std::logic_error, "HV::LLook::Create", "Null Pointer");
    RCPtr<LLook> look(new LLook);
    look->Initialize(descriptor, wordWrap);
    return look;
}

void LLook::Initialize(const RCPtr<LLookDescriptor>& descriptor, bool wordWrap)
{
    m_descriptor = descriptor;
    const RCPtr<LVisualPartDescriptor>& foreground = descriptor->GetTextForegroundPart();
    m_textForegroundPart = foreground ? foreground->GetVisualPart() : nullptr;

    if (descriptor->HasText()) {
        // An existing LFontText is kept on a repeat Initialize, so its text and font survive a
        // change of descriptor.
        if (!m_text)
            m_text = new LFontText(String(), nullptr);
        const LookTextProperties& text = descriptor->GetTextProperties();
        m_text->SetWordWrap(wordWrap);
        m_text->SetAlignment(text.hAlign, text.vAlign);
    } else {
        m_text = nullptr;
    }

    const RCPtr<LDockedPart>& client = descriptor->GetClientPart();
    m_clientPart = client ? client->GetVisualPart() : nullptr;

    const std::uint32_t count = descriptor->GetNonClientParts().GetCount();
    // Both vectors are resized to the descriptor's count and cleared; the parts stay null until
    // SetSize fills them.
    m_nonClientRects.assign(count, RectT<LONG>{});
    m_nonClientParts.assign(count, nullptr);

    // Laid out again in full for the size it had; a new look waits for its
    // control's first size.
    const std::int32_t width = m_width;
    const std::int32_t height = m_height;
    // Zeroing is needed because SetSize returns early on an unchanged size, which would otherwise
    // leave the previous descriptor's rectangles in place.
    m_width = 0;
    m_height = 0;
    SetSize(width, height);
}

int LLook::SetSize(std::int32_t width, std::int32_t height)
{
    // An unchanged size skips all layout and reports 1 like a real relayout.
    if (width == m_width && height == m_height)
        return 1;
    m_width = width;
    m_height = height;
    // Edges in 64 bits: offsets come from the skin and may be anything.
    const std::int64_t w = width;
    const std::int64_t h = height;

    const RCPtr<LDockedPart>& client = m_descriptor->GetClientPart();
    const DockedPartPlacement clientPlacement = client ? client->GetPlacement() : DockedPartPlacement{};
    // Left and top are offsets from the near edges; right and bottom are added to the size, so
    // they measure from the far edges.
    const std::int64_t x = Held(clientPlacement.left, w);
    const std::int64_t y = Held(clientPlacement.top, h);
    // With w 100, left 4 and right -4, the result is x 4 and width 92. A right of 10 would give
    // 106, held to 96, and a left of 150 gives x 100 and width 0.
    m_clientRect = {static_cast<LONG>(x), static_cast<LONG>(y),
                    static_cast<LONG>(Held(w + clientPlacement.right - x, w - x)),
                    static_cast<LONG>(Held(h + clientPlacement.bottom - y, h - y))};

    const RCPtrArray<LDockedPart, 1, 0>& nonClient = m_descriptor->GetNonClientParts();
    // Bounded by both counts in case the descriptor's list differs from the vectors sized in
    // Initialize.
    for (std::uint32_t i = 0; i < m_nonClientParts.size() && i < nonClient.GetCount(); ++i) {
        const RCPtr<LDockedPart>& docked = *nonClient.GetAt(i);
        RCPtr<LVisualPart> part = docked ? docked->GetVisualPart() : nullptr;
        const DockedPartPlacement placement = docked ? docked->GetPlacement() : DockedPartPlacement{};
        // An explicit width wins; otherwise the part's own width is used, or 0 when there is no
        // part.
        const std::int64_t extentX = placement.hasWidth ? placement.width : (part ? part->GetWidth() : 0);
        const std::int64_t extentY = placement.hasHeight ? placement.height : (part ? part->GetHeight() : 0);
        std::int64_t left, right, top, bottom;
        DockedSpan(placement.edgeMask & kDockLeft, placement.edgeMask & kDockRight, placement.left, placement.right,
                   extentX, w, left, right);
        DockedSpan(placement.edgeMask & kDockTop, placement.edgeMask & kDockBottom, placement.top, placement.bottom,
                   extentY, h, top, bottom);
        // The width and height are taken in 64 bits and only then saturated, so extreme skin
        // offsets cannot overflow.
        m_nonClientRects[i] = {Saturated(left), Saturated(top), Saturated(right - left), Saturated(bottom - top)};
        m_nonClientParts[i] = std::move(part);
    }

    if (m_text) {
        // Measured against the whole control, not the client rectangle.
        const RectT<float> text = m_descriptor->GetTextRect(static_cast<float>(width), static_cast<float>(height));
        // x and y are truncated toward zero, so 3.7 gives 3.
        m_textRect = {TruncatedToLong(text.x), TruncatedToLong(text.y), CoordinateToLong(text.width),
                      CoordinateToLong(text.height)};
        // The label's lines are laid out for the box's whole-pixel size.
        m_text->SetLayoutSize(m_textRect.width, m_textRect.height);
    }

    // Every relayout drops the stencil and resets the children's clip to the client rectangle.
    m_clipStencil = nullptr;
    m_childrenClipRect = m_clientRect;
    return 1;
}

template <class Draw>
void LLook::ForEachPiece(LRenderer& renderer, const LRectRegion& region, const RectT<LONG>& part,
                         const RectT<LONG>& area, const ConstRCPtr<LStencil>& stencil, Draw draw) const
{
    const RectT<double> partRect = part.ToDouble();
    const RectT<double> areaRect = area.ToDouble();

    const LRectRegion* pieces = &region;
    LRectRegion limited;
    // The own region is in control coordinates, so a copy is shifted by the renderer's origin into
    // window coordinates before it limits the region; the stored region is left unchanged.
    if (!m_ownRegion.IsEmpty()) {
        const PointT<LONG> origin = renderer.GetCurrentState().origin.ToLong();
        limited.AddRegion(m_ownRegion);
        limited.Offset(origin.x, origin.y);
        limited.Intersect(region);
        pieces = &limited;
    }

    for (const LRectRegion::Node* node = pieces->GetHead(); node != nullptr; node = node->next) {
        const RenderState& state = renderer.GetCurrentState();
        // The window-coordinate node becomes control coordinates. The sizes are taken in double so
        // that right - left cannot overflow LONG.
        const RectT<double> piece{node->left - state.origin.x, node->top - state.origin.y,
                                  static_cast<double>(node->right) - node->left,
                                  static_cast<double>(node->bottom) - node->top};
        // Pieces thinner than 2^-52 count as missing the part.
        RectT<double> cut;
        if (!RectT<double>::Intersect(cut, piece, partRect))
            continue;
        RectT<double> visible;
        if (!RectT<double>::Intersect(visible, cut, state.clip))
            continue;
        // A part over the whole current clip at the control's corner (a
        // plain control's client part) draws under the state as it is.
        const CScopedClip clip = CScopedClip::IfChanging(renderer, areaRect, cut, stencil);
        // Runs once per surviving piece, so a part can be drawn several times per call.
        draw();
    }
}

int LLook::DrawClientPart(LRenderer& renderer, const LRectRegion& region)
{
    // The image hides the client part only when an image exists and replace was set.
    const bool drawClient = m_clientPart && !(m_imagePart && m_imageReplacesClientPart);
    if (!drawClient && !m_imagePart)
        return 0;
    const float width = static_cast<float>(m_clientRect.width);
    const float height = static_cast<float>(m_clientRect.height);
    int result = 0;
    // Both are drawn in the same clip at the client size, the client part first so the image lies
    // over it.
    ForEachPiece(renderer, region, m_clientRect, m_clientRect, m_clipStencil, [&] {
        if (drawClient && m_clientPart->Draw(renderer, width, height) != 0)
            result = 1;
        if (m_imagePart && m_imagePart->Draw(renderer, width, height) != 0)
            result = 1;
    });
    return result;
}

int LLook::DrawNonClientParts(LRenderer& renderer, const LRectRegion& region)
{
    int result = 0;
    for (std::size_t i = 0; i < m_nonClientParts.size(); ++i) {
        const RCPtr<LVisualPart>& part = m_nonClientParts[i];
        if (!part)
            continue;
        const RectT<LONG>& rect = m_nonClientRects[i];
        // Each non-client part's own rectangle is its clip area; these parts use no stencil.
        ForEachPiece(renderer, region, rect, rect, nullptr, [&] {
            if (part->Draw(renderer, static_cast<float>(rect.width), static_cast<float>(rect.height)) != 0)
                result = 1;
        });
    }
    return result;
}

bool LLook::GetLabelColor(ColorT& color) const
{
    const LVisualPart* part = m_textForegroundPart.Get();
    if (part == nullptr)
        return false;
    if (part->GetImage())
        HV_THROW(std::domain_error, "HV::LLook::DrawLabelText", "Bitmap fill for text foreground part not yet implemented.");
    if (!part->GetColorizer())
        return false;
    if (part->GetColorizer()->GetType() != ColorizerTypeSolid)
        HV_THROW(std::domain_error, "HV::LLook::DrawLabelText",
                 "Gradient fill for text foreground part not yet implemented.");
    // Sampled at the part's origin.
    color.FromARGB(part->GetColorAtPoint(PointT<LONG>{0, 0}));
    return true;
}

int LLook::DrawLabelText(LRenderer& renderer, const LRectRegion& region, const PointT<double>& textOffset)
{
    if (!m_text)
        return 1;
    const RectT<double> textRect = m_textRect.ToDouble();
    // The clip area is the whole control, so its origin is the control's corner, while only pieces
    // meeting the label box draw.
    ForEachPiece(renderer, region, m_textRect, RectT<LONG>{0, 0, m_width, m_height}, m_clipStencil, [&] {
        ColorT color;
        // Without a colour, the piece draws no text.
        if (!GetLabelColor(color))
            return;
        // The lines are placed relative to the text box.
        const CScopedClip box = CScopedClip::IfChanging(renderer, textRect, textRect, nullptr);
        const int count = m_text->GetLineCount();
        for (int i = 0; i < count; ++i) {
            const RectT<float>& line = m_text->GetLine(i);
            // Line positions are moved back by the scroll offset, and each coordinate is pinned to
            // LONG.
            const PointT<LONG> at{CoordinateToLong(line.x - textOffset.x), CoordinateToLong(line.y - textOffset.y)};
            renderer.DrawString(m_text->GetLineText(i), m_text->GetFont(), at, color);
        }
    });
    // 0 even when no piece met the label box.
    return 0;
}

DWORD LLook::GetColorAtPoint(const PointT<LONG>& point) const
{
    DWORD color = kNoColor;
    // A colour counts as visible when its top (alpha) byte is non-zero; the loop stops at the
    // first visible one.
    const auto visible = [&color] { return (color >> 24) != 0; };
    for (std::size_t i = 0; i < m_nonClientParts.size() && !visible(); ++i) {
        if (!m_nonClientParts[i])
            continue;
        const RectT<LONG>& rect = m_nonClientRects[i];
        // The point is moved into the part's own coordinates, and the part is sampled at its
        // laid-out size.
        color = m_nonClientParts[i]->GetColorAtPoint(
            PointT<float>{static_cast<float>(point.x - rect.x), static_cast<float>(point.y - rect.y)},
            static_cast<float>(rect.width), static_cast<float>(rect.height));
    }
    const PointT<float> inClient{static_cast<float>(point.x - m_clientRect.x),
                                 static_cast<float>(point.y - m_clientRect.y)};
    const float clientWidth = static_cast<float>(m_clientRect.width);
    const float clientHeight = static_cast<float>(m_clientRect.height);
    // The image part is asked before the client part because it is drawn on top.
    if (!visible() && m_imagePart)
        color = m_imagePart->GetColorAtPoint(inClient, clientWidth, clientHeight);
    if (!visible() && m_clientPart)
        color = m_clientPart->GetColorAtPoint(inClient, clientWidth, clientHeight);
    return color;
}

bool LLook::SetText(const String& text)
{
    return m_text ? m_text->SetText(text) : true;
}

bool LLook::SetFont(const ConstRCPtr<LFont>& font)
{
    return m_text ? m_text->SetFont(font) : true;
}

bool LLook::SetImagePart(const ConstRCPtr<LBitmap>& image, ResizeType resizeType, bool replace)
{
    if (image) {
        // Each call builds a new part, replacing any earlier image.
        m_imagePart = LVisualPart::CreateFromBitmap(String(), image, resizeType, nullptr, 1.0f, nullptr);
        m_imageReplacesClientPart = replace;
        return false;
    }
    if (m_imagePart) {
        m_imagePart = nullptr;
        return false;
    }
    return true;
}

} // namespace HV
