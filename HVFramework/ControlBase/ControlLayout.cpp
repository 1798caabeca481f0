// The layout engine: a control's rectangle from its placement rules, then
// enlarged by its minimum rules (text fit included) and cut by its maximum
// rules. Each axis is worked out on its own, X before Y.

#include "ControlBase/Control.h"

#include "ControlBase/Look.h"
#include "Utilities/Graphics/FontText.h"

#include <algorithm>
#include <cmath>

namespace HV {
namespace {

// ApplyMaxSize uses a reference rectangle only when its width and its height both exceed this, so
// an empty or degenerate reference sets no maximum.
constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52
// ApplyMinSize clamps the text box's width and height to plus or minus this before subtracting
// them from the measured text.
constexpr float kTextLimit = 8388608.0f;            // 2^23

// Halves away from zero, as v + 0.5 or v - 0.5 truncated.
double RoundHalfAway(double v)
{
    // For example, 2.5 gives trunc(3.0) = 3, -2.5 gives trunc(-3.0) = -3, and 2.4 gives 2.
    return std::trunc(v < 0 ? v - 0.5 : v + 0.5);
}

// A rule's reference along one axis: its origin and its extent.
struct Reference
{
    // The rule's rel is multiplied by extent, and origin is added to the result.
    double origin = 0;
    double extent = 0;
};

// What the placement of a control is measured against.
struct Surroundings
{
    // A null parent selects the screen, clientExtent and pointer fields. ComputePlacement fills
    // only the group that matches.
    LControl* parent = nullptr;
    RectT<double> parentClient;     // the parent's current client rectangle
    RectT<double> parentPlacement;  // the parent's placement rectangle
    PointT<double> parentOffset;    // the parent's client (scroll) offset
    RectT<double> screen;           // without a parent
    PointT<double> clientExtent;    // without a parent
    PointT<double> pointer;         // without a parent
};

// Axis 0 is X (x, width). Any other value is taken as Y, here and in Origin.
double Extent(const RectT<double>& rect, int axis)
{
    return axis == 0 ? rect.width : rect.height;
}

double Origin(const RectT<double>& rect, int axis)
{
    return axis == 0 ? rect.x : rect.y;
}

// A control without a layout descriptor counts as not docked.
bool IsDockedOn(const LControl& control, int axis)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    return layout && layout->Axis(axis).position.docked;
}

// With a parent, origin is the negated client origin and extent the placement extent. For example,
// client x 4 and placement width 200 give {-4, 200}.
Reference ParentReference(const Surroundings& s, int axis)
{
    if (s.parent != nullptr)
        return {-Origin(s.parentClient, axis), Extent(s.parentPlacement, axis)};
    return {Origin(s.screen, axis), Extent(s.screen, axis)};
}

// The origin is always 0, so a client-relative rule measures from the client area's own corner.
Reference ClientReference(const Surroundings& s, int axis)
{
    if (s.parent != nullptr)
        return {0, Extent(s.parentClient, axis)};
    return {0, s.clientExtent.GetAxis(axis)};
}

// A sibling named by a rule; a missing one measures 0 from 0. A top-level
// control's named reference is the pointer.
Reference NamedReference(const Surroundings& s, const String& name, int axis)
{
    // A top-level control measures from the pointer with zero extent, so the rule's rel part adds
    // nothing.
    if (s.parent == nullptr)
        return {s.pointer.GetAxis(axis), 0};
    const RCPtr<LControl>& sibling = s.parent->FindChildControl(name);
    if (!sibling)
        return {};
    const RectT<double>& placement = sibling->GetPlacementRectangle();
    double origin = Origin(placement, axis);
    // This undoes the parent offset that PlaceAxis adds to a docked control, so the sibling is
    // measured where it stands before scrolling.
    if (IsDockedOn(*sibling, axis))
        origin -= s.parentOffset.GetAxis(axis);
    return {origin, Extent(placement, axis)};
}

// The near edge and extent of one axis.
void PlaceAxis(const LayoutAxis& rules, const Surroundings& s, int axis, double& near, double& size)
{
    const PositionRule& position = rules.position;
    const double anchor = position.anchor;
    double point = 0;
    // Example with a parent reference: rel 0.5, extent 200, abs 10 and origin -4 give point = 100
    // + 10 - 4 = 106.
    switch (position.kind) {
    case PositionReferenceParent: {
        const Reference r = ParentReference(s, axis);
        point = RoundHalfAway(double(position.rel) * r.extent) + position.abs + r.origin;
        break;
    }
    case PositionReferenceClient: {
        const Reference r = ClientReference(s, axis);
        point = RoundHalfAway(double(position.rel) * r.extent) + position.abs;
        break;
    }
    default: {
        const Reference r = NamedReference(s, position.name, axis);
        point = RoundHalfAway(double(position.rel) * r.extent) + r.origin + position.abs;
        break;
    }
    }

    const PlacementRule& extent = rules.size;
    // A self-sized axis takes abs directly, with negative values clamped to 0.
    if (extent.kind == SizeReferenceSelf) {
        size = extent.abs < 0 ? 0 : extent.abs;
    } else {
        Reference r;
        if (extent.kind == SizeReferenceParent)
            r = ParentReference(s, axis);
        else if (extent.kind == SizeReferenceClient)
            r = ClientReference(s, axis);
        else
            r = NamedReference(s, extent.name, axis);
        // The rule's far point. The size is chosen so that the anchor sits on point and the
        // opposite edge lands on far.
        const double far = RoundHalfAway(double(extent.rel) * r.extent) + r.origin + extent.abs;
        const double d = far - point;
        const float a = position.anchor;
        // Example: anchor 0.5 and d = 50 give size 100 and near = point - 50, so the far edge is
        // point + 50. With anchor 1 and d = -30, size is 30 and near is point - 30. Every other
        // case, including d = 0, gives size 0.
        if (d > 0 && a >= 0 && a < 1)
            size = d * double(1.0f / (1.0f - a));
        else if (d < 0 && a > 0 && a <= 1)
            size = d * double(1.0f / -a);
        else
            size = 0;
    }
    near = point - anchor * size;
    // A docked control moves with the parent's client offset. NamedReference subtracts the same
    // offset back out.
    if (position.docked && s.parent != nullptr)
        near += s.parentOffset.GetAxis(axis);
}

} // namespace

// A null layout returns E_INVALIDARG and leaves out untouched.
HRESULT ComputePlacement(const ConstRCPtr<LLayoutDescriptor>& layout, const RCPtr<LControl>& parent,
                         const RectT<double>& screen, const PointT<double>& clientExtent,
                         const PointT<double>& pointer, RectT<double>& out)
{
    if (!layout)
        return E_INVALIDARG;
    return ComputePlacement(*layout, parent.Get(), screen, clientExtent, pointer, out);
}

HRESULT ComputePlacement(const LLayoutDescriptor& layout, LControl* parent, const RectT<double>& screen,
                         const PointT<double>& clientExtent, const PointT<double>& pointer, RectT<double>& out)
{
    Surroundings s;
    s.parent = parent;
    // With a parent, the screen, clientExtent and pointer arguments are ignored.
    if (parent != nullptr) {
        parent->GetRect(s.parentClient, -1);
        s.parentPlacement = parent->GetPlacementRectangle();
        s.parentOffset = parent->GetClientOffset();
    } else {
        s.screen = screen;
        s.clientExtent = clientExtent;
        s.pointer = pointer;
    }
    RectT<double> rect;
    // The axes are placed independently: rules on one axis never read the other axis's result.
    PlaceAxis(layout.Axis(0), s, 0, rect.x, rect.width);
    PlaceAxis(layout.Axis(1), s, 1, rect.y, rect.height);
    // Rounding happens only after both axes are placed, so the size arithmetic above works on
    // unrounded values.
    rect.Round();
    out = rect;
    return S_OK;
}

namespace {

// A child's rectangle in the coordinates of this control's parent, for a
// control placed at `position`.
RectT<double> ChildInParent(LControl& self, const LControl& child, const PointT<double>& position)
{
    RectT<double> client;
    self.GetRect(client, -1);
    const PointT<double>& offset = self.GetClientOffset();
    const RectT<double>& c = child.GetPlacementRectangle();
    // The child's placement is moved out of this control's scrolled client space and onto the
    // client origin, then shifted by the control's position.
    return {c.x - offset.x + client.x + position.x, c.y - offset.y + client.y + position.y, c.width, c.height};
}

// The rectangle a limit rule with a reference measures against, in the
// parent's coordinates; false when the rule is to be skipped. "Children" is
// the union of the children along the axis, seeded by the first child; a
// docked child is seen as the scrolled content sees it.
bool LimitReference(LControl& self, const SizeLimitRule& rule, int axis, const PointT<double>& position,
                    float anchor, bool maximum, RectT<double>& out)
{
    LControl::ChildControlList& children = self.GetChildren();
    const std::uint32_t count = children.GetCount();
    // Without children, every referenced limit is skipped, including one naming a child.
    if (count == 0)
        return false;
    const PointT<double>& offset = self.GetClientOffset();
    const auto docked = [&](const LControl& child, RectT<double>& rect) {
        if (IsDockedOn(child, axis)) {
            rect.x -= offset.x;
            rect.y -= offset.y;
        }
    };
    // A child whose name matches is used first, even when the rule's name is "Children".
    if (const RCPtr<LControl>& named = self.FindChildControl(rule.name)) {
        out = ChildInParent(self, *named, position);
        docked(*named, out);
        return true;
    }
    if (!(rule.name == u"Children"))
        return false;
    const LControl& first = *children.GetAt(0, 0);
    // For a maximum, a first child docked on both axes makes the "Children" rule skip.
    if (maximum && IsDockedOn(first, 0) && IsDockedOn(first, 1))
        return false;
    RectT<double> united = ChildInParent(self, first, position);
    double lo = Origin(united, axis);
    double hi = lo + Extent(united, axis);
    // The first child seeds the union. The loop visits the rest from last down to index 1. With
    // one child, i starts at 0 and the loop body never runs.
    for (std::uint32_t i = count - 1; i >= 1; --i) {
        const LControl& child = *children.GetAt(i, 0);
        const RCPtr<LLayoutDescriptor>& childLayout = child.GetLayoutDescriptor();
        // A minimum counts only children that clip to this control. A maximum counts them all.
        if (!maximum && childLayout && !childLayout->GetClipToParent())
            continue;
        RectT<double> rect = ChildInParent(self, child, position);
        docked(child, rect);
        lo = std::min(lo, Origin(rect, axis));
        hi = std::max(hi, Origin(rect, axis) + Extent(rect, axis));
    }
    const double extent = hi - lo;
    if (axis == 0)
        united.width = extent;
    else
        united.height = extent;
    // This puts the union so that the control's anchor falls on position. For example, position.x
    // 100, anchor 0.5 and extent 80 give x = 60.
    united.x = position.x - anchor * extent;
    united.y = position.y - anchor * extent;
    out = united;
    return true;
}

// The border around the client area of the current look along the axis,
// which a "Children" limit adds to the children's extent.
void AddChildrenBorder(const LControl& self, int axis, double& size)
{
    const RCPtr<LLook> look = self.GetLook(-1);
    if (!look)
        return;
    const RectT<LONG>& client = look->GetClientRect();
    const double lookExtent = axis == 0 ? client.width : client.height;
    // This adds the gap between the placement extent and the look's client extent. For example,
    // width 120 against a client width of 100 adds 20.
    size += RoundHalfAway(Extent(self.GetPlacementRectangle(), axis) - lookExtent);
}

// How much a label needs beyond its text box along the axis, in the
// control's pixels; 0 when it fits or the box cannot grow.
double TextGrowth(double need, float span)
{
    // A zero span is checked to avoid dividing by zero. Need 15 with span 0.5 gives 30.
    if (need <= 0 || span == 0)
        return 0;
    return std::ceil(need / double(span));
}

} // namespace

int LControl::ApplyMinSize(PointT<double>& position, PointT<double>& size)
{
    // The result is 1 when a limit changed the size, E_FAIL when the anchor cannot move toward the
    // limit, and 0 otherwise. A later axis overwrites an earlier axis's result.
    int result = 0;
    const RCPtr<LLayoutDescriptor>& layout = GetLayoutDescriptor();
    if (!layout)
        return 0;
    for (int axis = 0; axis < 2; ++axis) {
        const LayoutAxis& rules = layout->Axis(axis);
        const SizeLimitRule& minimum = rules.minimum;
        const float anchor = rules.position.anchor;
        double& near = position.GetAxis(axis);
        double& extent = size.GetAxis(axis);
        if (!minimum.hasReference) {
            double m = minimum.abs;
            // Only text that may grow the control asks for its look.
            const RCPtr<LLook> look = rules.overflow != TextOverflowClip ? GetLook(-1) : nullptr;
            LFontText* text = look ? look->GetText().Get() : nullptr;
            if (text != nullptr) {
                // The text box is derived from the current size, which earlier steps may have
                // changed.
                RectT<float> box = look->GetDescriptor()->GetTextRect(static_cast<float>(size.x),
                                                                      static_cast<float>(size.y));
                box.width = std::clamp(box.width, -kTextLimit, kTextLimit);
                box.height = std::clamp(box.height, -kTextLimit, kTextLimit);
                const LookTextProperties& props = look->GetDescriptor()->GetTextProperties();
                if (axis == 0 && rules.overflow == TextOverflowExpand) {
                    // Word wrap is turned off so that the longest line measures the full unwrapped
                    // width.
                    text->SetWordWrap(false);
                    const double need = std::ceil(double(text->GetMaxLineWidth()) - double(box.width));
                    const double grow = TextGrowth(need, props.rightRel - props.leftRel);
                    if (grow > 0) {
                        m = std::max(m, extent + grow);
                        const SizeLimitRule& maximum = rules.maximum;
                        if (!maximum.hasReference && maximum.abs > 0 && m > maximum.abs) {
                            m = maximum.abs;
                            // Capped at the maximum, the text wraps again. The Y pass that follows
                            // then measures the wrapped height.
                            text->SetWordWrap(true);
                        }
                    }
                } else if (axis == 1) {
                    // The width is clamped to the int32 range before conversion, so a huge size
                    // cannot overflow the cast.
                    const auto width = static_cast<std::int32_t>(std::clamp(size.x, -2147483648.0, 2147483647.0));
                    const double need = std::ceil(double(text->GetHeightForWidth(width)) - double(box.height));
                    const double grow = TextGrowth(need, props.bottomRel - props.topRel);
                    if (grow > 0)
                        m = std::max(m, extent + grow);
                }
            }
            // The control grows around its anchor. For example, anchor 0.5 and extent 100 raised
            // to 130 move near back by 15.
            if (m > extent) {
                const double delta = m - extent;
                extent = m;
                near -= RoundHalfAway(anchor * delta);
                result = 1;
            }
            continue;
        }
        RectT<double> reference;
        if (!LimitReference(*this, minimum, axis, position, anchor, false, reference))
            continue;
        const double refExtent = Extent(reference, axis);
        // A zero or negative reference extent skips the limit, but a "Children" rule still adds
        // the border below.
        if (refExtent > 0) {
            const double limit = double(minimum.rel) * refExtent + Origin(reference, axis) + minimum.abs;
            // Example: near 50, limit 40 and anchor 0.5 give near 40 and extent + 20. The anchor
            // point stays at 50 + extent/2.
            if (limit < near) {
                if (anchor > 0 && anchor <= 1) {
                    const double d = near - limit;
                    near = limit;
                    extent += RoundHalfAway(d / anchor);
                    result = 1;
                } else {
                    // An anchor of 0 cannot move the near edge back, so the limit fails and the
                    // next axis is still tried.
                    result = E_FAIL;
                }
            } else if (limit > near + extent) {
                if (anchor >= 0 && anchor < 1) {
                    // Example: near 0, extent 100, limit 130 and anchor 0.5 give e = 30, near -30
                    // and extent 160. The anchor point stays at 50.
                    const double e = RoundHalfAway(anchor * (limit - (near + extent)) / (1 - anchor));
                    near -= e;
                    extent = RoundHalfAway(limit) - near;
                    result = 1;
                } else {
                    result = E_FAIL;
                }
            }
        }
        if (minimum.name == u"Children")
            AddChildrenBorder(*this, axis, extent);
    }
    return result;
}

int LControl::ApplyMaxSize(PointT<double>& position, PointT<double>& size)
{
    int result = 0;
    const RCPtr<LLayoutDescriptor>& layout = GetLayoutDescriptor();
    if (!layout)
        return 0;
    for (int axis = 0; axis < 2; ++axis) {
        const LayoutAxis& rules = layout->Axis(axis);
        const SizeLimitRule& maximum = rules.maximum;
        const float anchor = rules.position.anchor;
        double& near = position.GetAxis(axis);
        double& extent = size.GetAxis(axis);
        if (!maximum.hasReference) {
            // Abs 0 is no limit.
            if (maximum.abs != 0 && extent > maximum.abs) {
                // The delta is negative, so near moves forward. For example, anchor 1, extent 150
                // and maximum 100 move near on by 50.
                const double delta = maximum.abs - extent;
                extent = maximum.abs;
                near -= RoundHalfAway(anchor * delta);
                result = 1;
            }
            continue;
        }
        RectT<double> reference;
        if (!LimitReference(*this, maximum, axis, position, anchor, true, reference))
            continue;
        // Both the width and the height are checked, even though the limit uses only this axis.
        if (reference.width > kEpsilon && reference.height > kEpsilon) {
            const double limit = double(maximum.rel) * Extent(reference, axis) + Origin(reference, axis) + maximum.abs;
            // The far edge moves back to the limit, whatever the anchor.
            if (near < limit && limit < near + extent) {
                // This applies only when the limit falls strictly inside the control. A limit at
                // or before the near edge leaves the size unchanged.
                extent = RoundHalfAway(limit) - near;
                result = 1;
            }
        }
        // The border is added after the limit, so a "Children" maximum can end up above the
        // children's own extent.
        if (maximum.name == u"Children")
            AddChildrenBorder(*this, axis, extent);
    }
    return result;
}

} // namespace HV
