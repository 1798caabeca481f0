// Keeping a control's placement up to date and carrying each change outward:
// repaints of the old and new area, resized looks, the children, the later
// siblings and the parent; the placement questions; the scroll offset.
#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"
#include "Application/WindowOSServices.h"
#include "ControlBase/Descriptors.h"
#include "ControlBase/Look.h"
#include "ControlBase/RootWindow.h"
#include "Notification/Notification.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace HV {
namespace {

// A width or height that changes by less than this does not count as a resize in SetPlacementRect,
// so the children are not laid out again for it.
constexpr double kSizeTolerance = 2.220446049250313e-15;

double RoundHalfAway(double v)
{
    return std::trunc(v < 0 ? v - 0.5 : v + 0.5);
}

// The control's whole area, and with it what it shows outside that area.
void RepaintArea(LControl& control)
{
    const RectT<double>& rect = control.GetPlacementRectangle();
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    // A control without a layout descriptor is repainted as a clipped one.
    control.Invalidate({0, 0, rect.width, rect.height}, !layout || layout->GetClipToParent());
    if (control.GetUnclippedDescendantCount() > 0)
        control.InvalidateUnclipped();
}

// The parent's paint and hit order depends on the docked axes.
void MarkParentForResort(LControl& control)
{
    if (const RCPtr<LControl>& parent = control.GetParent())
        parent->GetChildren().MarkChanged();
}

// One axis's position and size rules as a caller asks for them, for the
// answer of the setters that change the stored rules in place: whether the
// stored rules differ from them once the control is placed again. A rule
// compares its name only while it names a sibling, so only such a name is
// kept, and a move or a resize copies no string.
class AskedAxisRules
{
public:
    // Taken from the stored rules before the setter writes to them; the With calls then replace
    // just the fields the caller asked to change, so the snapshot equals what the caller asked
    // for.
    explicit AskedAxisRules(const LayoutAxis& rules)
        : m_anchor(rules.position.anchor),
          m_positionKind(rules.position.kind),
          m_positionRel(rules.position.rel),
          m_positionAbs(rules.position.abs),
          m_docked(rules.position.docked),
          m_sizeKind(rules.size.kind),
          m_sizeRel(rules.size.rel),
          m_sizeAbs(rules.size.abs)
    {
        if (m_positionKind == PositionReferenceNamed)
            m_positionName = rules.position.name;
        if (m_sizeKind == SizeReferenceNamed)
            m_sizeName = rules.size.name;
    }

    AskedAxisRules& WithPositionOffset(double offset)
    {
        m_positionAbs = offset;
        return *this;
    }
    // Mirrors the writes of SetAxisAbsoluteSize: a self-referenced size with no name, no relative
    // part and the given absolute part.
    AskedAxisRules& WithAbsoluteSize(double size)
    {
        m_sizeKind = SizeReferenceSelf;
        m_sizeName.reset();
        m_sizeRel = 0;
        m_sizeAbs = size;
        return *this;
    }

    // The comparisons of PositionRule and PlacementRule.
    bool DiffersFrom(const LayoutAxis& stored) const
    {
        const PositionRule& position = stored.position;
        const PlacementRule& size = stored.size;
        // The kind is compared first, so the optional name is read only when both the stored and
        // the asked kind are named, which is exactly when the constructor filled it.
        const bool samePosition = position.anchor == m_anchor && position.kind == m_positionKind &&
                                  (position.kind != PositionReferenceNamed || position.name == *m_positionName) &&
                                  position.rel == m_positionRel && position.abs == m_positionAbs &&
                                  position.docked == m_docked;
        const bool sameSize = size.kind == m_sizeKind && (size.kind != SizeReferenceNamed || size.name == *m_sizeName) &&
                              size.rel == m_sizeRel && size.abs == m_sizeAbs;
        return !samePosition || !sameSize;
    }

private:
    float m_anchor;
    PositionReference m_positionKind;
    std::optional<String> m_positionName;
    float m_positionRel;
    double m_positionAbs;
    bool m_docked;
    SizeReference m_sizeKind;
    std::optional<String> m_sizeName;
    float m_sizeRel;
    double m_sizeAbs;
};

// A control without a layout descriptor counts as not docked.
bool DockedOnEither(const LControl& control)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    return layout && (layout->Axis(0).position.docked || layout->Axis(1).position.docked);
}

} // namespace

// Returns what SetPlacementRect returns: 1 when the rectangle is unchanged, 0 when it moved. It
// returns E_FAIL when there is no layout descriptor, or when a top-level control has no root
// window to measure against.
HRESULT LControl::RecalcPlacement()
{
    // Nothing below lets go of the layout or the parent before the new
    // rectangle is known, so neither is held for it.
    const LLayoutDescriptor* layout = m_layoutDescriptor.Get();
    if (layout == nullptr)
        return E_FAIL;
    RectT<double> rect;
    if (LControl* parent = m_parent.Get()) {
        ComputePlacement(*layout, parent, {}, {}, {}, rect);
    } else {
        // A created top-level control must have its own root window. One not yet created measures
        // against the active root window, or else the first one the application lists.
        if (IsCreated() && !m_rootWindow)
            return E_FAIL;
        LFrameworkApp* application = LFrameworkApp::GetInstance();
        RCPtr<LRootWindow> root = m_rootWindow;
        if (!root && application != nullptr)
            root = application->GetActiveRootWindow();
        if (!root && application != nullptr && !application->GetRootWindows().empty())
            root = application->GetRootWindows().front();
        if (!root)
            return E_FAIL;
        RectT<double> screen;
        PointT<double> clientExtent;
        PointT<double> pointer;
        root->GetPlacementReferences(screen, clientExtent, pointer);
        ComputePlacement(*layout, nullptr, screen, clientExtent, pointer, rect);
    }
    PointT<double> position{rect.x, rect.y};
    PointT<double> size{rect.width, rect.height};
    // The limits act on the computed position and size before the rectangle is normalized and
    // stored.
    ApplyMinSize(position, size);
    ApplyMaxSize(position, size);
    RectT<double> normal{position.x, position.y, size.x, size.y};
    normal.Normalize();
    return SetPlacementRect({normal.x, normal.y}, {normal.width, normal.height});
}

// Compares exactly, not within kSizeTolerance: any change at all goes on, and an identical
// rectangle returns 1 with nothing repainted or told.
int LControl::SetPlacementRect(const PointT<double>& position, const PointT<double>& size)
{
    RectT<double>& rect = m_placement;
    if (rect.x == position.x && rect.y == position.y && rect.width == size.x && rect.height == size.y)
        return 1;
    // Kept alive to the end: a parent told below may let go of it.
    const RCPtr<LControl> self(this);
    BeginLayoutUpdate();
    const bool resized =
        std::fabs(rect.width - size.x) >= kSizeTolerance || std::fabs(rect.height - size.y) >= kSizeTolerance;
    // Runs before m_placement is overwritten, because RepaintArea reads the placement: this call
    // covers the area being left, and the one at the end covers the new area.
    RepaintArea(*this);
    rect = {position.x, position.y, size.x, size.y};
    // The looks get the new size in whole pixels, on a move as well as on a resize.
    const PointT<LONG> pixels = size.ToLong();
    for (std::uint32_t i = 0; i < m_looks.GetCount(); ++i)
        if (const RCPtr<LLook>& look = *m_looks.GetAt(i))
            look->SetSize(pixels.x, pixels.y);
    // The children follow the new size, and limits taken from them may move
    // this control again. Without children only the parent and siblings
    // place it, and they have not changed meanwhile.
    if (resized && !m_reapplying && m_children.GetCount() > 0) {
        // While set, this control's OnChildPlacementChanged skips its own recalculation, so
        // children moved by OnParentResized do not re-enter it; the single RecalcPlacement below
        // does it once for all of them.
        m_reapplying = true;
        const PointT<LONG> parentSize = size.ToLong();
        for (std::uint32_t i = 0; i < m_children.GetCount(); ++i) {
            const RCPtr<LControl> child = m_children.GetAt(i, 0);
            child->OnParentResized(parentSize.x, parentSize.y);
        }
        RecalcPlacement();
        m_reapplying = false;
    }
    if (const RCPtr<LControl> parent = GetParent()) {
        ChildControlList& siblings = parent->GetChildren();
        // A control missing from its parent's list tells neither the later siblings nor the
        // parent.
        if (const std::int32_t index = siblings.IndexOf(*this); index >= 0) {
            // A sibling that changed has carried the change on already.
            for (std::uint32_t i = static_cast<std::uint32_t>(index) + 1; i < siblings.GetCount(); ++i) {
                const RCPtr<LControl> sibling = siblings.GetAt(i, 0);
                // Walks on only while siblings stay put (1). A sibling that moved (0) has run this
                // same loop from its own SetPlacementRect, and a failure also ends the walk.
                if (sibling->RecalcPlacement() != 1)
                    break;
            }
            // The parent recalculates its own placement unless it is in its own resize pass, and
            // then marks this child dirty.
            parent->OnChildPlacementChanged(self);
        }
    } else if (m_rootWindow) {
        // A top-level control resizes its window's client area to its new pixel size, keeping the
        // client area's position on screen.
        const RectT<LONG> client = m_rootWindow->GetClientRectOnScreen();
        const PointT<LONG> pixelSize = size.ToLong();
        m_rootWindow->SetClientRect({client.x, client.y, pixelSize.x, pixelSize.y});
    }
    // A control shrunk to no area cannot keep the focus, so a parent takes it over; without a
    // parent the focus stays where it is.
    if ((rect.width <= 0 || rect.height <= 0) && (m_hasFocus || m_containsFocus)) {
        if (const RCPtr<LControl> parent = GetParent())
            parent->SetFocus(true);
    }
    RepaintArea(*this);
    EndLayoutUpdate();
    return 0;
}

// Returns true when no layout descriptor exists, or when the stored rules, after the
// recalculation, differ from those passed in.
bool LControl::SetPlacement(const PositionRule& xPosition, const PlacementRule& xSize, const PositionRule& yPosition,
                            const PlacementRule& ySize)
{
    if (!m_layoutDescriptor)
        return true;
    LLayoutDescriptor& layout = *m_layoutDescriptor;
    // A change of docking changes the parent's paint and hit order, so it is detected against the
    // rules still stored.
    if (xPosition.docked != layout.Axis(0).position.docked || yPosition.docked != layout.Axis(1).position.docked)
        MarkParentForResort(*this);
    layout.SetAxisRules(0, xPosition, xSize);
    layout.SetAxisRules(1, yPosition, ySize);
    RecalcPlacement();
    return !(layout.Axis(0).position == xPosition) || !(layout.Axis(0).size == xSize) ||
           !(layout.Axis(1).position == yPosition) || !(layout.Axis(1).size == ySize);
}

bool LControl::SetAxisPlacement(int axis, const PositionRule& position, const PlacementRule& size)
{
    if (!m_layoutDescriptor)
        return true;
    LLayoutDescriptor& layout = *m_layoutDescriptor;
    if ((axis == 0 || axis == 1) && position.docked != layout.Axis(axis).position.docked)
        MarkParentForResort(*this);
    layout.SetAxisRules(axis, position, size);
    RecalcPlacement();
    // For an axis other than 0 or 1 no resort is asked for, and the answer compares with default
    // rules.
    if (axis != 0 && axis != 1) {
        // Nothing was stored: the answer compares with the default rules.
        return !(PositionRule() == position) || !(PlacementRule() == size);
    }
    return !(layout.Axis(axis).position == position) || !(layout.Axis(axis).size == size);
}

bool LControl::SetPositionOffsets(const PointT<double>& offset)
{
    if (!m_layoutDescriptor)
        return true;
    LLayoutDescriptor& layout = *m_layoutDescriptor;
    // Both snapshots are taken before either axis is written. Only the offsets are written in
    // place, bypassing SetAxisRules, and the answer tells whether the recalculation left the rules
    // as asked.
    const AskedAxisRules askedX = AskedAxisRules(layout.Axis(0)).WithPositionOffset(offset.x);
    const AskedAxisRules askedY = AskedAxisRules(layout.Axis(1)).WithPositionOffset(offset.y);
    layout.Axis(0).position.abs = offset.x;
    layout.Axis(1).position.abs = offset.y;
    RecalcPlacement();
    return askedX.DiffersFrom(layout.Axis(0)) || askedY.DiffersFrom(layout.Axis(1));
}

bool LControl::SetAxisPositionOffset(int axis, double offset)
{
    if (!m_layoutDescriptor)
        return true;
    // For an axis other than 0 or 1 this goes through SetAxisPlacement with default rules carrying
    // only the offset.
    if (axis != 0 && axis != 1) {
        PositionRule position;
        position.abs = offset;
        return SetAxisPlacement(axis, position, PlacementRule());
    }
    LayoutAxis& rules = m_layoutDescriptor->Axis(axis);
    const AskedAxisRules asked = AskedAxisRules(rules).WithPositionOffset(offset);
    rules.position.abs = offset;
    RecalcPlacement();
    return asked.DiffersFrom(rules);
}

bool LControl::SetAxisAbsoluteSize(int axis, double size)
{
    if (!m_layoutDescriptor)
        return true;
    if (axis != 0 && axis != 1)
        return SetAxisPlacement(axis, PositionRule(), PlacementRule{SizeReferenceSelf, String(), 0, size});
    LayoutAxis& rules = m_layoutDescriptor->Axis(axis);
    const AskedAxisRules asked = AskedAxisRules(rules).WithAbsoluteSize(size);
    rules.size.kind = SizeReferenceSelf;
    // Emptied only when it holds something.
    if (!rules.size.name.IsEmpty())
        rules.size.name.Empty();
    rules.size.rel = 0;
    rules.size.abs = size;
    RecalcPlacement();
    return asked.DiffersFrom(rules);
}

bool LControl::SetSizeLimits(int axis, const SizeLimitRule& minimum, const SizeLimitRule& maximum)
{
    if (!m_layoutDescriptor)
        return true;
    LLayoutDescriptor& layout = *m_layoutDescriptor;
    layout.SetSizeLimits(axis, minimum, maximum);
    RecalcPlacement();
    // The limits are read back after the recalculation; true means the stored limits are not the
    // ones passed in.
    SizeLimitRule storedMinimum;
    SizeLimitRule storedMaximum;
    layout.GetSizeLimits(axis, storedMinimum, storedMaximum);
    return !(storedMinimum == minimum) || !(storedMaximum == maximum);
}

// For each axis the size rule is set to an absolute zero, the resulting placed size is read, and
// the stored rule is put back. So the answer is what RecalcPlacement yields for a zero absolute
// size. Each axis costs two full placements, each with repaints and notifications.
PointT<double> LControl::GetNaturalSize()
{
    PointT<double> natural{0, 0};
    const RCPtr<LLayoutDescriptor> layout = GetLayoutDescriptor();
    if (!layout)
        return natural;
    for (int axis = 0; axis < 2; ++axis) {
        PositionRule position;
        PlacementRule stored;
        layout->GetPlacement(axis, position, stored);
        SetAxisPlacement(axis, position, PlacementRule{SizeReferenceSelf, String(), 0, 0});
        natural.GetAxis(axis) = axis == 0 ? m_placement.width : m_placement.height;
        SetAxisPlacement(axis, position, stored);
    }
    return natural;
}

PointT<double> LControl::GetMaximumSize()
{
    PointT<double> maximum{0, 0};
    const RCPtr<LLayoutDescriptor>& layout = GetLayoutDescriptor();
    if (!layout)
        return maximum;
    for (int axis = 0; axis < 2; ++axis) {
        const SizeLimitRule& rule = layout->Axis(axis).maximum;
        // A maximum that refers to something else answers 0, not a measured size.
        maximum.GetAxis(axis) = rule.hasReference ? 0 : rule.abs;
    }
    return maximum;
}

// Bounds of the children that are docked on neither axis. The sums are done in 64 bits and clamped
// to 32-bit range: children at (10, 5, 20×20) and (0, 40, 5×5) give left 0, top 5, right 30,
// bottom 45, so {0, 5, 30, 40}.
RectT<double> LControl::GetChildrenBounds() const
{
    bool any = false;
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    for (std::uint32_t i = 0; i < m_children.GetCount(); ++i) {
        const LControl& child = *m_children.GetAt(i, 0);
        const RCPtr<LLayoutDescriptor>& layout = child.GetLayoutDescriptor();
        if (layout && (layout->Axis(0).position.docked || layout->Axis(1).position.docked))
            continue;
        const RectT<LONG> r = child.GetPlacementRectangle().ToLong();
        const std::int64_t r0 = std::int64_t{r.x} + r.width;
        const std::int64_t b0 = std::int64_t{r.y} + r.height;
        if (!any) {
            left = r.x;
            top = r.y;
            right = r0;
            bottom = b0;
            any = true;
            continue;
        }
        left = std::min<std::int64_t>(left, r.x);
        top = std::min<std::int64_t>(top, r.y);
        right = std::max(right, r0);
        bottom = std::max(bottom, b0);
    }
    // No child counts: an empty extent at the origin.
    const auto clamp32 = [](std::int64_t v) {
        return static_cast<double>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return {clamp32(left), clamp32(top), clamp32(right - left), clamp32(bottom - top)};
}

PointT<double> LControl::GetPositionInParent() const
{
    PointT<double> position{m_placement.x, m_placement.y};
    if (const RCPtr<LControl>& parent = m_parent) {
        RectT<double> client;
        parent->GetRect(client, -1);
        // Adds the parent's client corner, moved back by the parent's scroll offset.
        position.x += client.x - parent->m_clientOffset.x;
        position.y += client.y - parent->m_clientOffset.y;
    }
    return position;
}

PointT<double> LControl::GetAbsolutePosition() const
{
    PointT<double> position{m_placement.x, m_placement.y};
    // At each ancestor the position loses its scroll offset, gains the corner of its look's client
    // part if it has a look, and gains the ancestor's placement. The top-level control's own
    // placement is included too.
    for (const LControl* ancestor = m_parent.Get(); ancestor != nullptr; ancestor = ancestor->m_parent.Get()) {
        position.x -= ancestor->m_clientOffset.x;
        position.y -= ancestor->m_clientOffset.y;
        if (const RCPtr<LLook> look = ancestor->GetLook(-1)) {
            const RectT<LONG>& client = look->GetClientRect();
            position.x += CoordinateToDouble(client.x);
            position.y += CoordinateToDouble(client.y);
        }
        position.x += ancestor->m_placement.x;
        position.y += ancestor->m_placement.y;
    }
    return position;
}

bool LControl::IsVisible(int withAncestors) const
{
    for (const LControl* control = this; control != nullptr; control = control->m_parent.Get()) {
        const RCPtr<LLayoutDescriptor>& layout = control->GetLayoutDescriptor();
        if (!layout || !layout->GetIsVisible() || control->m_placement.width <= 0 ||
            control->m_placement.height <= 0)
            return false;
        // Only the value 1 walks the ancestors; any other value checks this control alone.
        if (withAncestors != 1)
            break;
    }
    return true;
}

PointT<double> LControl::SetScrollOffset(const PointT<double>& point)
{
    m_scrolling = true;
    // Rounded before the comparison, so an offset that rounds to the current one changes and
    // repaints nothing.
    const PointT<double> offset{RoundHalfAway(point.x), RoundHalfAway(point.y)};
    if (offset == m_clientOffset) {
        m_scrolling = false;
        return m_clientOffset;
    }
    const RCPtr<LControl> self(this);
    // Done before the offset changes: descendants not clipped to this control may lie outside it,
    // so the repaint of the whole control below would not cover where they were.
    if (m_unclippedDescendants > 0)
        InvalidateUnclipped();
    const PointT<double> old = m_clientOffset;
    m_clientOffset = offset;
    for (std::uint32_t i = 0; i < m_children.GetCount(); ++i) {
        const RCPtr<LControl> child = m_children.GetAt(i, 0);
        // Set only while one child is told, and only when that child is docked.
        m_scrollingDockedChild = DockedOnEither(*child);
        child->OnParentScrolled(old, offset);
        m_scrollingDockedChild = false;
    }
    Invalidate({0, 0, m_placement.width, m_placement.height}, !m_layoutDescriptor || m_layoutDescriptor->GetClipToParent());
    ScrollRenderCache(old, offset);
    Distribute(LNotification::Create(u"NID_SCROLL_OFFSET_CHANGE", nullptr));
    if (const RCPtr<LRootWindow> root = GetRootWindow()) {
        const PointT<LONG> cursor = root->GetCursorPos();
        const PointT<LONG> top = GetTopLevelControl()->GetAbsolutePosition().ToLong();
        const PointT<LONG> mine = GetAbsolutePosition().ToLong();
        // Takes the cursor as relative to the top-level control and moves it into this control's
        // coordinates. When it lies inside, the hit test is run again so that what is under the
        // pointer after the scroll is looked up anew.
        const double x = double(cursor.x) + top.x - mine.x;
        const double y = double(cursor.y) + top.y - mine.y;
        if (x >= 0 && x < m_placement.width && y >= 0 && y < m_placement.height) {
            PointT<LONG> local;
            root->HitTest(cursor, true, local);
        }
    }
    m_scrolling = false;
    return m_clientOffset;
}

int LControl::OnParentScrolled(const PointT<double>&, const PointT<double>&)
{
    // Only docked controls are placed again after their parent scrolls.
    if (DockedOnEither(*this))
        RecalcPlacement();
    return 0;
}

int LControl::OnChildPlacementChanged(const RCPtr<LControl>& child)
{
    if (!m_reapplying)
        RecalcPlacement();
    MarkChildDirty(child);
    return 0;
}

bool LControl::SetClipToParent(bool clip)
{
    const RCPtr<LLayoutDescriptor> layout = GetLayoutDescriptor();
    // Answers the current setting, and false without a layout descriptor.
    if (!layout || layout->GetClipToParent() == clip)
        return layout && layout->GetClipToParent();
    const RectT<double> whole{0, 0, m_placement.width, m_placement.height};
    // Turning clipping on repaints before the change, and turning it off repaints after it; both
    // repaints are unclipped and made while the control is still or already unclipped.
    if (clip)
        Invalidate(whole, false);
    layout->SetClipToParent(clip);
    if (const RCPtr<LControl> parent = GetParent()) {
        // Paint runs group the children by whether they clip, and the parent counts its unclipped
        // children.
        parent->GetChildren().MarkChanged();
        if (clip)
            parent->DecrementUnclippedCount();
        else
            parent->IncrementUnclippedCount();
    }
    if (!clip)
        Invalidate(whole, false);
    return layout->GetClipToParent();
}

void LControl::BeginLayoutUpdate()
{
    // The client rectangle as it was when the update began.
    GetRect(m_layoutUpdateStart, -1);
    m_layoutUpdate = true;
}

void LControl::EndLayoutUpdate()
{
    m_layoutUpdate = false;
}

void LControl::ScrollRenderCache(const PointT<double>&, const PointT<double>&) {}

int LControl::MarkChildDirty(const RCPtr<LControl>&)
{
    return 0;
}

bool LControl::IsRenderCached() const
{
    return false;
}

// Asks the shell to open the target with its open verb, shown normally.
HRESULT ShellOpen(const String& target)
{
    const HINSTANCE answer = ShellExecuteW(nullptr, u"open", target.GetData(), nullptr, nullptr, SW_SHOWNORMAL);
    // The shell answers a value above 32 for success; the value is a
    // handle only in name.
    const auto code = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(answer));
    return code >= 0 && code <= 32 ? E_FAIL : 0;
}

} // namespace HV
