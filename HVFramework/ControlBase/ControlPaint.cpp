// A control's looks and how it paints through them, and how it asks for a
// repaint: a rectangle of the control is carried up the tree, clipped by
// each ancestor it is clipped to, into its root window's invalid region.

#include "ControlBase/Control.h"
#include "ControlBase/ControlLayoutFlags.h"

#include "ControlBase/Look.h"
#include "ControlBase/RootWindow.h"
#include "ObjectBase/Exception.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/FontText.h"
#include "Utilities/Graphics/Region.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace HV {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;       // 2^-52
constexpr double kCoordinateLimit = 4503599627370496.0;  // 2^52

// A look's integer rectangle in layout space.
RectT<double> ToLayout(const RectT<LONG>& r)
{
    const auto held = [](LONG v) { return std::clamp(static_cast<double>(v), -kCoordinateLimit, kCoordinateLimit); };
    return {held(r.x), held(r.y), held(r.width), held(r.height)};
}

RectT<double> Rounded(RectT<double> r)
{
    r.Round();
    return r;
}

// Draws under a look's weight: the alpha is scaled for the guard's lifetime.
// Everything that draws below it puts back the clip and origin it changes,
// so the alpha alone is saved instead of the whole drawing state.
// The alpha is the current context's own: a context's current state stays
// in place while states are pushed and popped, and a frame opened below ends
// before the guard does.
class WeightedAlpha
{
public:
    WeightedAlpha(LRenderer& renderer, float weight)
        : m_alpha(renderer.GetCurrentState().alpha), m_saved(m_alpha)
    {
        m_alpha = m_saved * weight;
    }
    ~WeightedAlpha() { m_alpha = m_saved; }
    WeightedAlpha(const WeightedAlpha&) = delete;
    WeightedAlpha& operator=(const WeightedAlpha&) = delete;

private:
    float& m_alpha;
    const float m_saved;
};

ClipSpec ClipTo(const RectT<double>& area, const RectT<double>& clip, const ConstRCPtr<LStencil>& stencil,
                bool relative)
{
    ClipSpec spec;
    spec.flavor = 1;
    spec.area = area;
    spec.clip = clip;
    spec.stencil = stencil;
    spec.relative = relative;
    return spec;
}

ClipSpec TranslateBy(const PointT<double>& translation)
{
    ClipSpec spec;
    spec.flavor = 2;
    spec.translation = translation;
    return spec;
}

bool IsShown(const LControl& control)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    const RectT<double>& rect = control.GetPlacementRectangle();
    return layout && layout->GetIsVisible() && rect.width > 0 && rect.height > 0;
}

// What every change of what a control shows does: the whole control is
// painted again, clipped as the control is.
void RepaintWhole(LControl& control)
{
    const RectT<double>& rect = control.GetPlacementRectangle();
    control.Invalidate({0, 0, rect.width, rect.height}, ClipsToParent(control));
}

// Calls `hook` once for each rectangle of the region that meets the current
// clip, under a clip of that piece; the origin stays at the control's corner.
template <class Hook>
void ForEachInvalidPiece(const RCPtr<LRenderer>& renderer, const LRectRegion& region, const RectT<double>& whole,
                         Hook hook)
{
    for (const LRectRegion::Node* node = region.GetHead(); node != nullptr; node = node->next) {
        const RenderState& state = renderer->GetCurrentState();
        const RectT<double> piece{node->left - state.origin.x, node->top - state.origin.y,
                                  static_cast<double>(node->right) - node->left,
                                  static_cast<double>(node->bottom) - node->top};
        RectT<double> inside;
        RectT<double>::Intersect(inside, piece, state.clip);
        if (inside.width <= kEpsilon || inside.height <= kEpsilon)
            continue;
        // A piece that covers the whole current clip inside the control
        // would push a state equal to the current one.
        RectT<double> narrowed;
        RectT<double>::Intersect(narrowed, inside, whole);
        if (narrowed == state.clip) {
            hook();
            continue;
        }
        const CScopedClip clip(*renderer, whole, inside, nullptr, true);
        hook();
    }
}

// The control's corner in its parent's coordinates as the parent shows it:
// moved back by the parent's scroll offset, into the parent's client part.
PointT<double> CornerInParent(const LControl& control, LControl& parent)
{
    RectT<double> client;
    parent.GetRect(client, -1);
    const RectT<double>& rect = control.GetPlacementRectangle();
    const PointT<double>& offset = parent.GetClientOffset();
    return {rect.x - offset.x + client.x, rect.y - offset.y + client.y};
}

// The look GetLook answers, without taking a reference: the layout and
// invalidation walks ask for it at every level.
LLook* LookOf(const LControl& control, std::int32_t index)
{
    auto& looks = const_cast<RCPtrArray<LLook, 1, 0>&>(control.GetLooks());
    const std::uint32_t count = looks.GetCount();
    if (index >= 0 && static_cast<std::uint32_t>(index) < count)
        return looks.GetAt(static_cast<std::uint32_t>(index))->Get();
    const std::int32_t weighted = control.GetFirstWeightedLook();
    if (weighted >= 0)
        return looks.GetAt(static_cast<std::uint32_t>(weighted))->Get();
    for (std::uint32_t i = 0; i < count; ++i)
        if (LLook* look = looks.GetAt(i)->Get())
            return look;
    return nullptr;
}

// The scratch list of InvalidateUnclipped, one for the program.
LControl::ControlList& UnclippedScratch()
{
    static auto* list = new LControl::ControlList;
    return *list;
}

} // namespace

RCPtr<LLook> LControl::GetLook(std::int32_t index) const
{
    return RCPtr<LLook>(LookOf(*this, index));
}

std::int32_t LControl::GetFirstWeightedLook() const
{
    auto& looks = const_cast<RCPtrArray<LLook, 1, 0>&>(m_looks);
    const std::uint32_t count = std::min(looks.GetCount(), m_lookWeights.GetCount());
    for (std::uint32_t i = 0; i < count; ++i)
        if (*looks.GetAt(i) && *m_lookWeights.GetAt(i) > 0)
            return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t LControl::AddLook(const RCPtr<LLook>& look)
{
    const std::int32_t index = m_looks.Append(look);
    while (m_lookWeights.GetCount() < m_looks.GetCount())
        m_lookWeights.Append(0.0f);
    return index;
}

HRESULT LControl::SelectLook(std::int32_t index, std::int32_t)
{
    return SetLookWeight(index, 1.0f, true);
}

HRESULT LControl::SetLookWeight(std::int32_t index, float weight, bool exclusive)
{
    const std::uint32_t count = m_lookWeights.GetCount();
    if (index < 0 || static_cast<std::uint32_t>(index) >= count)
        return E_INVALIDARG;
    bool changed = false;
    float& stored = *m_lookWeights.GetAt(static_cast<std::uint32_t>(index));
    // A weight outside [0, 1] keeps the old one.
    if (weight >= 0 && weight <= 1) {
        changed = stored != weight;
        stored = weight;
    }
    if (exclusive) {
        for (std::uint32_t i = 0; i < count; ++i) {
            float& other = *m_lookWeights.GetAt(i);
            if (i != static_cast<std::uint32_t>(index) && other != 0) {
                other = 0;
                changed = true;
            }
        }
    }
    if (changed)
        RepaintWhole(*this);
    return 0;
}

HRESULT LControl::SetLookRegion(std::int32_t index, const LRectRegion& region)
{
    const RCPtr<LLook> look = GetLook(index);
    if (!look)
        return E_INVALIDARG;
    LRectRegion& own = look->GetOwnRegion();
    if (&own != &region) {
        own.Clear();
        own.AddRegion(region);
    }
    RepaintWhole(*this);
    return 0;
}

HRESULT LControl::SetLookRegionComplement(std::int32_t indexA, std::int32_t indexB)
{
    const RCPtr<LLook> a = GetLook(indexA);
    const RCPtr<LLook> b = GetLook(indexB);
    if (!a || !b)
        return E_INVALIDARG;
    // Worked out aside: a and b may be the same look.
    LRectRegion complement;
    complement.AddRect(RegionRect{0, 0, static_cast<LONG>(m_placement.width + 0.5),
                                  static_cast<LONG>(m_placement.height + 0.5)});
    complement.Subtract(b->GetOwnRegion());
    complement.Normalize();
    LRectRegion& own = a->GetOwnRegion();
    own.Clear();
    own.AddRegion(complement);
    RepaintWhole(*this);
    return 0;
}

void LControl::ResetLookRegion(std::int32_t index)
{
    if (const RCPtr<LLook> look = GetLook(index))
        look->GetOwnRegion().Clear();
}

void LControl::ResetLookRegions()
{
    for (std::int32_t i = static_cast<std::int32_t>(m_looks.GetCount()) - 1; i >= 0; --i)
        ResetLookRegion(i);
}

HRESULT LControl::SetLookImage(const ConstRCPtr<LBitmap>& bitmap, ResizeType resizeType, std::int32_t lookIndex,
                               bool replace)
{
    HRESULT result = E_FAIL;
    if (const RCPtr<LLook> look = GetLook(lookIndex)) {
        // true: there was nothing to take away.
        if (look->SetImagePart(bitmap, resizeType, replace))
            return 1;
        result = 0;
    }
    if (GetFirstWeightedLook() == lookIndex)
        RepaintWhole(*this);
    return result;
}

HRESULT LControl::SetLookVisualPart(const RCPtr<LVisualPart>& part, std::int32_t lookIndex)
{
    const RCPtr<LLook> look = GetLook(lookIndex);
    if (!look)
        return E_FAIL;
    if (!part)
        return E_INVALIDARG;
    look->SetTextForegroundPart(part);
    return 0;
}

DWORD& LControl::GetColorAtPoint(DWORD& color, const PointT<LONG>& point, std::int32_t lookIndex)
{
    const RCPtr<LLook> look = GetLook(lookIndex);
    color = look ? look->GetColorAtPoint(point) : 0x00FFFFFFu;
    return color;
}

RectT<double>& LControl::GetRect(RectT<double>& out, std::int32_t lookIndex)
{
    if (const LLook* look = LookOf(*this, lookIndex))
        out = ToLayout(look->GetClientRect());
    else
        out = {0, 0, m_placement.width, m_placement.height};
    return out;
}

RectT<double>& LControl::GetClientRect(RectT<double>& out)
{
    RectT<double> client;
    GetRect(client, -1);
    out = {m_clientOffset.x, m_clientOffset.y, client.width, client.height};
    return out;
}

RectT<double>& LControl::GetContentRect(RectT<double>& out)
{
    RectT<double> client;
    GetRect(client, -1);
    out = {0, 0, client.width, client.height};
    return out;
}

bool LControl::IsTextTruncated()
{
    const RCPtr<LLook> look = GetLook(-1);
    if (!look)
        return false;
    const double width = std::clamp(m_placement.width, -8388608.0, 8388608.0);
    double available = 0;
    const RCPtr<LLookDescriptor>& descriptor = look->GetDescriptor();
    if (descriptor && descriptor->HasText()) {
        const LookTextProperties& text = descriptor->GetTextProperties();
        available = static_cast<double>(text.rightRel) * width + text.rightAbs -
                    (static_cast<double>(text.leftRel) * width + text.leftAbs);
    }
    double needed = 0;
    if (const RCPtr<LFontText>& laidOut = look->GetText()) {
        if (laidOut->GetLineCount() > 0)
            needed = laidOut->GetLine(0).width;
    } else if (!m_text.IsEmpty()) {
        return true;
    }
    return available < needed;
}

void LControl::MapPointFromControl(const RCPtr<LControl>& other, PointT<double>& point)
{
    if (!other)
        return;
    const PointT<LONG> theirs = other->GetAbsolutePosition().ToLong();
    const PointT<LONG> mine = GetAbsolutePosition().ToLong();
    point.x += static_cast<double>(theirs.x) - mine.x;
    point.y += static_cast<double>(theirs.y) - mine.y;
}

HRESULT LControl::Paint(const RCPtr<LRenderer>& renderer, const LRectRegion& region, ControlList& deferred,
                        bool unclippedPass)
{
    if (ClipsToParent(*this) == unclippedPass)
        return E_INVALIDARG;
    if (!IsShown(*this))
        return 0;
    RectT<double> visible = m_placement;
    if (!unclippedPass)
        RectT<double>::Intersect(visible, m_placement, renderer->GetCurrentState().clip);
    if (visible.width <= kEpsilon || visible.height <= kEpsilon) {
        if (m_unclippedDescendants > 0)
            CollectUnclippedDescendants(deferred, true, false);
        return 0;
    }
    const CScopedClip clip(*renderer, Rounded(m_placement), visible, nullptr, true);
    renderer->GetCurrentState().alpha *= m_opacity;
    const RectT<double> whole{0, 0, m_placement.width, m_placement.height};
    if (!region.IntersectsRectF(whole, renderer->GetCurrentState().origin)) {
        if (m_unclippedDescendants > 0)
            CollectUnclippedDescendants(deferred, true, false);
        return 0;
    }
    const std::uint32_t count = std::min(m_looks.GetCount(), m_lookWeights.GetCount());
    // The hooks of a plain control draw nothing: no clip is set up for them.
    const bool hooks = typeid(*this) != typeid(LControl);
    // Client parts first, then the borders over them.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const RCPtr<LLook>& look = *m_looks.GetAt(i);
            const float weight = *m_lookWeights.GetAt(i);
            if (!look || weight <= 0)
                continue;
            // A look without borders (most of them) draws nothing there.
            if (pass == 1 && look->GetNonClientPartCount() == 0)
                continue;
            const WeightedAlpha weighted(*renderer, weight);
            if (pass == 0)
                look->DrawClientPart(*renderer, region);
            else
                look->DrawNonClientParts(*renderer, region);
        }
    }
    if (hooks)
        ForEachInvalidPiece(renderer, region, whole, [&] { PaintBetweenLookPasses(renderer); });
    // The labels, and the children under each look's weight: with two looks
    // blended the children are drawn once under each.
    const PointT<double> textOffset = m_looksFollowClientOffset ? m_clientOffset : PointT<double>{0, 0};
    for (std::uint32_t i = 0; i < count; ++i) {
        const float weight = *m_lookWeights.GetAt(i);
        if (weight <= 0)
            continue;
        // A look without a label draws none.
        LLook* look = m_looks.GetAt(i)->Get();
        const bool label = look != nullptr && look->GetText();
        if (!label && m_children.GetCount() == 0)
            continue;
        const WeightedAlpha weighted(*renderer, weight);
        if (label)
            look->DrawLabelText(*renderer, region, textOffset);
        if (m_children.GetCount() > 0)
            PaintChildren(renderer, region, static_cast<std::int32_t>(i), deferred);
    }
    if (hooks)
        ForEachInvalidPiece(renderer, region, whole, [&] { PaintAfterLooks(renderer); });
    // Children that do not clip to this control are counted among its
    // unclipped descendants.
    if (m_unclippedDescendants > 0) {
        for (std::uint32_t i = 0; i < m_children.GetCount(); ++i) {
            const RCPtr<LControl>& child = m_children.GetAt(i, 1);
            if (IsShown(*child) && !ClipsToParent(*child))
                deferred.Append(child);
        }
    }
    return 0;
}

int LControl::PaintBetweenLookPasses(const RCPtr<LRenderer>&)
{
    return 0;
}

int LControl::PaintAfterLooks(const RCPtr<LRenderer>&)
{
    return 0;
}

namespace {

bool InRun(const LControl& child, int axes)
{
    return ClipsToParent(child) && DockedAxes(child) == axes;
}

// One run of children in paint order from `cursor`: those that clip to the
// parent and are docked on `axes` axes. A run whose clip misses the current
// clip is skipped whole, handing on only what does not clip to the parent.
// The run is walked once, under its clip; a clip within the parent's that
// would change nothing (a client area over the whole control) is left out.
void PaintRun(LControl::ChildControlList& children, int axes, const RCPtr<LRenderer>& renderer,
              const LRectRegion& region, const ClipSpec& spec, bool alwaysPaint, std::uint32_t& cursor,
              LControl::ControlList& deferred)
{
    const std::uint32_t count = children.GetCount();
    if (!alwaysPaint) {
        const RectT<double>& current = renderer->GetCurrentState().clip;
        const RectT<double>& c = spec.clip;
        const bool overlaps = c.x + c.width > current.x && current.x + current.width > c.x &&
                              c.y + c.height > current.y && current.y + current.height > c.y;
        if (c.width <= kEpsilon || c.height <= kEpsilon || !overlaps) {
            for (; cursor < count; ++cursor) {
                LControl& child = *children.GetAt(cursor, 1);
                if (!InRun(child, axes))
                    break;
                if (child.GetUnclippedDescendantCount() > 0)
                    child.CollectUnclippedDescendants(deferred, true, false);
            }
            return;
        }
    }
    if (cursor == count || !InRun(*children.GetAt(cursor, 1), axes))
        return;
    // Painting changes no child list, so the list's own references hold
    // the children meanwhile.
    const auto paintRun = [&] {
        for (; cursor < count; ++cursor) {
            LControl& child = *children.GetAt(cursor, 1);
            if (!InRun(child, axes))
                break;
            child.Paint(renderer, region, deferred, false);
        }
    };
    if (spec.flavor == 1 && spec.relative) {
        const CScopedClip clip = CScopedClip::IfChanging(*renderer, spec.area, spec.clip, spec.stencil);
        paintRun();
    } else {
        const CAutoClip clip(renderer, spec);
        paintRun();
    }
}

} // namespace

void LControl::PaintChildren(const RCPtr<LRenderer>& renderer, const LRectRegion& region, std::int32_t lookIndex,
                             ControlList& deferred)
{
    std::uint32_t cursor = 0;
    const ClipSpec spec = BuildChildClip(true, lookIndex);
    PaintUndockedChildren(renderer, region, spec, cursor, deferred);
    if (cursor < m_children.GetCount())
        PaintSingleDockedChildren(renderer, region, spec, cursor, deferred);
    if (cursor < m_children.GetCount())
        PaintDoubleDockedChildren(renderer, region, BuildChildClip(false, lookIndex), cursor, deferred);
}

void LControl::PaintUndockedChildren(const RCPtr<LRenderer>& renderer, const LRectRegion& region,
                                     const ClipSpec& spec, std::uint32_t& cursor, ControlList& deferred)
{
    PaintRun(m_children, 0, renderer, region, spec, false, cursor, deferred);
}

void LControl::PaintSingleDockedChildren(const RCPtr<LRenderer>& renderer, const LRectRegion& region,
                                         const ClipSpec& spec, std::uint32_t& cursor, ControlList& deferred)
{
    PaintRun(m_children, 1, renderer, region, spec, false, cursor, deferred);
}

void LControl::PaintDoubleDockedChildren(const RCPtr<LRenderer>& renderer, const LRectRegion& region,
                                         const ClipSpec& spec, std::uint32_t& cursor, ControlList& deferred)
{
    PaintRun(m_children, 2, renderer, region, spec, true, cursor, deferred);
}

ClipSpec LControl::BuildChildClip(bool clientClip, std::int32_t lookIndex)
{
    const LLook* look = LookOf(*this, lookIndex);
    const RectT<double> c = Rounded(look ? ToLayout(look->GetClientRect())
                                         : RectT<double>{0, 0, m_placement.width, m_placement.height});
    // The children's origin is the client area's corner moved back by the
    // scroll offset; the clip still ends at the client area's far edges.
    if (!clientClip)
        return TranslateBy({c.x - m_clientOffset.x, c.y - m_clientOffset.y});
    return ClipTo({c.x - m_clientOffset.x, c.y - m_clientOffset.y, c.width + m_clientOffset.x,
                   c.height + m_clientOffset.y},
                  look ? ToLayout(look->GetChildrenClipRect()) : c, look ? look->GetClipStencil() : nullptr, true);
}

std::int32_t LControl::CollectUnclippedDescendants(ControlList& list, bool onlyVisible, bool addSelf)
{
    const std::uint32_t before = list.GetCount();
    const bool shown = IsShown(*this);
    if (onlyVisible && !shown)
        return 0;
    if (!ClipsToParent(*this) && addSelf)
        list.Append(RCPtr<LControl>(this));
    for (std::uint32_t i = 0; i < m_children.GetCount(); ++i) {
        const RCPtr<LControl> child = m_children.GetAt(i, 1);
        child->CollectUnclippedDescendants(list, onlyVisible, true);
    }
    return static_cast<std::int32_t>(list.GetCount() - before);
}

HRESULT LControl::Invalidate(const RectT<double>& rect, bool clip)
{
    // A hidden control, or a tree in no window, has nothing to repaint. A
    // tree being built asks for repaints at every control it builds: the
    // way up is only followed here, without placing the rectangle at each
    // step.
    if (!IsShown(*this))
        return 1;
    const LControl* top = this;
    while (top->m_parent)
        top = top->m_parent.Get();
    if (!top->m_rootWindow)
        return 0;
    PointT<double> corner{0, 0};
    const LControl* control = this;
    for (LControl* parent = m_parent.Get(); parent != nullptr; parent = parent->m_parent.Get()) {
        const PointT<double> step = CornerInParent(*control, *parent);
        corner = {corner.x + step.x, corner.y + step.y};
        control = parent;
    }
    corner.x += control->m_placement.x;
    corner.y += control->m_placement.y;
    return InvalidateWindowRect({rect.x + corner.x, rect.y + corner.y, rect.width, rect.height}, clip, rect);
}

HRESULT LControl::InvalidateWindowRect(const RectT<double>& windowRect, bool clip, const RectT<double>& localRect)
{
    if (!IsShown(*this))
        return 1;
    RectT<double> r = localRect;
    // Held by this control, which outlives the call.
    LControl* const parent = m_parent.Get();
    const PointT<double> corner = parent ? CornerInParent(*this, *parent) : PointT<double>{0, 0};
    // Read once: the root window cuts the rectangle to it again.
    PointT<LONG> client{0, 0};
    bool clientRead = false;
    if (clip && ClipsToParent(*this)) {
        RectT<double> area{0, 0, m_placement.width, m_placement.height};
        if (parent) {
            area = {-corner.x, -corner.y, parent->m_placement.width, parent->m_placement.height};
        } else if (m_rootWindow) {
            client = m_rootWindow->GetClientSize();
            clientRead = true;
            area = {-m_placement.x, -m_placement.y, static_cast<double>(client.x), static_cast<double>(client.y)};
        }
        if (!RectT<double>::Intersect(r, r, area))
            return 1;
    } else {
        clip = false;
    }
    if (parent)
        return parent->InvalidateWindowRect(windowRect, clip, {r.x + corner.x, r.y + corner.y, r.width, r.height});
    if (!m_rootWindow)
        return 0;
    RectT<double> out = windowRect;
    // The top-level control's rectangle, seen in the window.
    if (clip)
        RectT<double>::Intersect(out, windowRect,
                                 {r.x + m_placement.x, r.y + m_placement.y, r.width, r.height});
    out.Round();
    if (clientRead)
        m_rootWindow->InvalidateRect(out.ToLong(), client);
    else
        m_rootWindow->InvalidateRect(out.ToLong());
    return 0;
}

void LControl::InvalidateUnclipped()
{
    if (m_unclippedDescendants < 1) {
        if (!ClipsToParent(*this))
            Invalidate({0, 0, m_placement.width, m_placement.height}, false);
        return;
    }
    ControlList& scratch = UnclippedScratch();
    // Appended after what an outer call may still hold.
    const std::uint32_t start = scratch.GetCount();
    CollectUnclippedDescendants(scratch, true, true);
    for (std::uint32_t i = scratch.GetCount(); i-- > start;) {
        const RCPtr<LControl> control = *scratch.GetAt(i);
        const RectT<double>& rect = control->GetPlacementRectangle();
        control->Invalidate({0, 0, rect.width, rect.height}, ClipsToParent(*control));
    }
    scratch.SetCount(start);
}

CAutoClip::CAutoClip(const RCPtr<LRenderer>& renderer, const ClipSpec& spec) : m_renderer(renderer.Get())
{
    switch (spec.flavor) {
    case 0:
        m_renderer->PushState();
        break;
    case 1:
        m_renderer->PushClip(spec.area, spec.clip, spec.stencil, spec.relative);
        break;
    case 2:
        m_renderer->PushTranslation(spec.translation);
        break;
    default:
        HV_THROW(std::runtime_error, "HV::CAutoClip::CAutoClip", "Unknown PushClip flavor");
    }
}

CAutoClip::~CAutoClip()
{
    m_renderer->PopState();
}

} // namespace HV
