// Drag and drop: a control dragged with the left button either moves freely
// over its parent and is dropped on a control that accepts it (mode 1), or
// moves along the axes of its drag flags inside the range its parent offers
// (mode 3). Either way the control that the pointer nears the edge of
// scrolls automatically, and the dragged control follows the content.

#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlLayoutFlags.h"
#include "ControlBase/RootWindow.h"

#include <cmath>

namespace HV {

namespace {

// How near an edge, in pixels, the pointer starts automatic scrolling, and
// how fast it scrolls per pixel of depth into that zone.
constexpr double kEdgeZone = 30;
constexpr double kScrollSpeedPerPixel = 15;

// Edge bits a drop target answers from GetAutoScrollEdges.
constexpr std::uint32_t kEdgeRight = 0x4;
constexpr std::uint32_t kEdgeLeft = 0x8;
constexpr std::uint32_t kEdgeTop = 0x10;
constexpr std::uint32_t kEdgeBottom = 0x20;

// The scrolling one drag move asks for on one axis: toward the far end
// (right or down) or the near end, and how deep into the edge zone.
struct EdgeMark
{
    bool far = false;
    bool near = false;
    double depth = 0;

    bool IsSet() const { return far || near; }
    void Clear() { far = near = false; }
};

double& Along(PointT<double>& point, int axis)
{
    return axis == 0 ? point.x : point.y;
}

double Along(const PointT<double>& point, int axis)
{
    return axis == 0 ? point.x : point.y;
}

double Start(const RectT<double>& rect, int axis)
{
    return axis == 0 ? rect.x : rect.y;
}

double Extent(const RectT<double>& rect, int axis)
{
    return axis == 0 ? rect.width : rect.height;
}

// A window point as whole pixels and back, as the hit tests see it.
PointT<double> RoundedPoint(const PointT<double>& point)
{
    return point.ToLong().ToDouble();
}

bool IsListed(const LControl::ControlList& list, const LControl* control)
{
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        if (list.GetAt(i)->Get() == control)
            return true;
    }
    return false;
}

void SetExcluded(const LControl::ControlList& list, bool excluded)
{
    for (std::uint32_t i = 0; i < list.GetCount(); ++i)
        (*list.GetAt(i))->SetHitTestExcluded(excluded);
}

void StopBothAxes(LControl& control)
{
    control.StopKineticScroll(0);
    control.StopKineticScroll(1);
}

} // namespace

int LControl::SetDragMode(std::int32_t mode, std::uint32_t flags)
{
    m_dragMode = mode;
    m_dragFlags = flags;
    return 0;
}

void LControl::BeginDrag()
{
    if (!m_parent)
        return;
    const RCPtr<LControl> self(this);
    if (m_dragging[0])
        m_dragStartParentOffset = m_parent->GetClientOffset();
    if (m_dragMode == 1) {
        m_dropTarget = nullptr;
        m_dragWasUnclipped = !ClipsToParent(*this);
        // Unclipped, the control can be drawn and hit anywhere over its
        // parent while it moves.
        SetClipToParent(false);
        // Docked, it stays under the pointer while the parent scrolls.
        for (int axis = 0; axis < 2; ++axis) {
            bool& wasDocked = axis == 0 ? m_dragXWasDocked : m_dragYWasDocked;
            wasDocked = false;
            if (!m_layoutDescriptor)
                continue;
            PositionRule position;
            PlacementRule size;
            m_layoutDescriptor->GetPlacement(axis, position, size);
            wasDocked = position.docked;
            if (wasDocked)
                continue;
            position.docked = true;
            position.abs = (axis == 0 ? m_placement.x : m_placement.y) - Along(m_parent->GetClientOffset(), axis);
            SetAxisPlacement(axis, position, size);
        }
    }
    if (m_layoutDescriptor)
        m_dragStartRuleValues = {m_layoutDescriptor->Axis(0).position.abs, m_layoutDescriptor->Axis(1).position.abs};
}

void LControl::AccumulateDragStep()
{
    m_pressPoint = {m_pressPoint.x + m_dragDelta.x, m_pressPoint.y + m_dragDelta.y};
    if (m_parent)
        m_dragStartParentOffset = m_parent->GetClientOffset();
    if (m_layoutDescriptor)
        m_dragStartRuleValues = {m_layoutDescriptor->Axis(0).position.abs, m_layoutDescriptor->Axis(1).position.abs};
}

void LControl::OnDragMove(const ConstRCPtr<LPointWithModifiersParam>& event)
{
    if (!m_parent || !event)
        return;
    const RCPtr<LControl> self(this);
    const RCPtr<LControl> parent = m_parent;

    const PointT<double> own = event->GetPoint().ToDouble();
    const PointT<double> origin = GetAbsolutePosition();
    const PointT<double> pointer{own.x + origin.x, own.y + origin.y};
    PointT<double> delta{m_placement.x + own.x - m_pressPoint.x, m_placement.y + own.y - m_pressPoint.y};

    EdgeMark marks[2];
    if (m_dragMode == 3) {
        const PointT<double>& parentOffset = parent->GetClientOffset();
        RectT<double> content;
        parent->GetContentRect(content);
        content.x += parentOffset.x;
        content.y += parentOffset.y;
        RectT<double> range = content;
        GetDragRange(range);

        PointT<double> inParent = own;
        parent->MapPointFromControl(self, inParent);
        inParent = {inParent.x + parentOffset.x, inParent.y + parentOffset.y};

        for (int axis = 0; axis < 2; ++axis) {
            const double press = Along(m_pressPoint, axis);
            const double contentStart = Start(content, axis);
            const double contentEnd = contentStart + Extent(content, axis);
            const double rangeStart = Start(range, axis);
            const double rangeEnd = rangeStart + Extent(range, axis);
            double& d = Along(delta, axis);
            EdgeMark& mark = marks[axis];

            if (m_dragFlags & (axis == 0 ? 0x1u : 0x2u)) {
                // The zone narrows by as much as the drag range reaches
                // past the content's edge, so the range's end is where
                // scrolling begins.
                const bool farHalf = Along(inParent, axis) > contentStart + Extent(content, axis) / 2;
                const double farEnd = contentEnd - press;
                const double nearEnd = contentStart - press;
                if (farHalf) {
                    const double zone = std::clamp(std::trunc(contentEnd) - std::trunc(rangeEnd) + kEdgeZone, 0.0, kEdgeZone);
                    if (d >= farEnd - zone) {
                        mark.far = true;
                        mark.depth = d - (farEnd - zone);
                    }
                } else {
                    const double zone = std::clamp(kEdgeZone - std::trunc(std::trunc(contentStart) - rangeStart), 0.0, kEdgeZone);
                    if (d <= nearEnd + zone) {
                        mark.near = true;
                        mark.depth = nearEnd + zone - d;
                    }
                }
            }

            // Held at the end of its range, the control does not scroll
            // the parent on that axis.
            const double clamped = std::max(std::min(d, rangeEnd - press), rangeStart - press);
            if (clamped != d) {
                d = clamped;
                mark.Clear();
            }
        }
        m_dragDelta = delta;
    }

    if ((m_dragMode == 1 || m_dragMode == 3) && m_layoutDescriptor) {
        for (int axis = 0; axis < 2; ++axis) {
            if (!(m_dragFlags & (axis == 0 ? 0x1u : 0x2u)))
                continue;
            PositionRule position;
            PlacementRule size;
            m_layoutDescriptor->GetPlacement(axis, position, size);
            // A docked rule counts from the visible part, which the parent's
            // scrolling since the drag began has moved.
            const double scrolled = position.docked ? Along(parent->GetClientOffset(), axis) -
                                                          Along(m_dragStartParentOffset, axis)
                                                    : 0;
            position.abs = Along(m_dragStartRuleValues, axis) + Along(delta, axis) - scrolled;
            SetAxisPlacement(axis, position, size);
        }
    }

    RCPtr<LControl> scroller = parent;
    if (m_dragMode == 1) {
        RCPtr<LControl> target;
        PointT<double> inTarget;
        if (const RCPtr<LRootWindow> window = GetRootWindow()) {
            PointT<LONG> local;
            RCPtr<LControl> hit;
            {
                const CHitTestExclusion hidden(self);
                hit = window->HitTest(pointer.ToLong(), false, local);
            }
            if (hit) {
                target = hit->FindDropTarget(self, pointer);
                inTarget = local.ToDouble();
                if (target && target != hit) {
                    target->MapPointFromControl(hit, inTarget);
                    inTarget = RoundedPoint(inTarget);
                }
            }
        }

        if (target != m_dropTarget) {
            if (const RCPtr<LControl> previous = m_dropTarget) {
                StopBothAxes(*previous);
                previous->OnDropEnd(self);
            }
            m_dropTarget = target;
            if (target) {
                SetRootCursor(GetCursorByName(u"UI_CURSOR_DROP_MOVE"));
                target->OnDragEnter(self);
            }
        }
        if (const RCPtr<LControl> current = m_dropTarget)
            current->OnDragOver(self, pointer);
        else
            SetRootCursor(GetCursorByName(u"UI_CURSOR_NO_DROP"));

        if (const RCPtr<LControl> current = m_dropTarget) {
            scroller = current;
            const std::uint32_t edges = current->GetAutoScrollEdges(self);
            if (edges != 0) {
                RectT<double> client;
                current->GetRect(client, -1);
                const PointT<double>& offset = current->GetClientOffset();
                const PointT<double> p{inTarget.x + offset.x - client.x, inTarget.y + offset.y - client.y};
                const std::uint32_t farBits[2] = {kEdgeRight, kEdgeBottom};
                const std::uint32_t nearBits[2] = {kEdgeLeft, kEdgeTop};
                for (int axis = 0; axis < 2; ++axis) {
                    const double s = Along(offset, axis);
                    const double at = Along(p, axis);
                    const double farEdge = s + Extent(client, axis) - kEdgeZone;
                    EdgeMark& mark = marks[axis];
                    if (at >= farEdge) {
                        if (edges & farBits[axis]) {
                            mark.far = true;
                            mark.depth = at - farEdge;
                        }
                    } else if (at <= s + kEdgeZone) {
                        if (edges & nearBits[axis]) {
                            mark.near = true;
                            mark.depth = s + kEdgeZone - at;
                        }
                    }
                }
            }
        }
    }

    if (!marks[0].IsSet() && !marks[1].IsSet()) {
        StopBothAxes(*scroller);
    } else {
        const RectT<double> extent = scroller->GetContentExtent(self);
        for (int axis = 0; axis < 2; ++axis) {
            const EdgeMark& mark = marks[axis];
            if (!mark.IsSet()) {
                scroller->StopKineticScroll(axis);
                continue;
            }
            const double speed = (mark.depth + 1) * kScrollSpeedPerPixel;
            const double minimum = Start(extent, axis);
            scroller->StartKineticScroll(axis, mark.far ? speed : -speed, minimum + Extent(extent, axis), minimum,
                                         self);
        }
    }

    OnDragStep(event);
}

void LControl::OnDragStep(const ConstRCPtr<LPointWithModifiersParam>&) {}

void LControl::EndDrag()
{
    if (!m_parent)
        return;
    const RCPtr<LControl> self(this);
    const RCPtr<LControl> parent = m_parent;
    if (m_dragMode != 1) {
        StopBothAxes(*parent);
        return;
    }

    SetRootCursor(GetCursorByName(u"UI_CURSOR_ARROW"));
    if (!m_dragWasUnclipped)
        SetClipToParent(true);
    // Undocked again, the control stays where it was dropped within the
    // parent's content.
    for (int axis = 0; axis < 2; ++axis) {
        if ((axis == 0 ? m_dragXWasDocked : m_dragYWasDocked) || !m_layoutDescriptor)
            continue;
        PositionRule position;
        PlacementRule size;
        m_layoutDescriptor->GetPlacement(axis, position, size);
        position.docked = false;
        position.abs += Along(parent->GetClientOffset(), axis);
        SetAxisPlacement(axis, position, size);
    }
    if (const RCPtr<LControl> target = std::exchange(m_dropTarget, nullptr)) {
        StopBothAxes(*target);
        // A target that refuses the control leaves nothing to undo.
        target->OnDrop(self);
        target->OnDropEnd(self);
    }
}

RCPtr<LControl> LControl::FindDropTarget(const RCPtr<LControl>& dragged, const PointT<double>& pointer)
{
    RCPtr<LControl> candidate(this);
    ControlList tried;
    while (candidate && !candidate->AcceptsDrop(dragged)) {
        if (ClipsToParent(*candidate)) {
            candidate = candidate->GetParent();
            continue;
        }
        // A floating control: what lies beneath it on the screen is next.
        // Each floating control is passed once, with everything it holds.
        if (IsListed(tried, candidate.Get()))
            return nullptr;
        tried.Append(candidate);
        candidate->CollectDescendants(tried);
        const RCPtr<LRootWindow> window = GetRootWindow();
        if (!window)
            return nullptr;
        if (dragged)
            dragged->SetHitTestExcluded(true);
        SetExcluded(tried, true);
        PointT<LONG> local;
        const RCPtr<LControl> found = window->HitTest(pointer.ToLong(), true, local);
        SetExcluded(tried, false);
        if (dragged)
            dragged->SetHitTestExcluded(false);
        if (found && IsListed(tried, found.Get()))
            return nullptr;
        candidate = found;
    }
    return candidate;
}

bool LControl::AcceptsDrop(const RCPtr<LControl>&) { return false; }
std::uint32_t LControl::GetAutoScrollEdges(const RCPtr<LControl>&) { return 0; }

RectT<double> LControl::GetContentExtent(const RCPtr<LControl>&)
{
    constexpr double kUnbounded = 4503599627370496.0;  // 2^52
    return {0, 0, kUnbounded, kUnbounded};
}

void LControl::GetDragRange(RectT<double>&) {}
void LControl::OnDragEnter(const RCPtr<LControl>&) {}
void LControl::OnDragOver(const RCPtr<LControl>&, const PointT<double>&) {}
void LControl::OnDropEnd(const RCPtr<LControl>&) {}
HRESULT LControl::OnDrop(const RCPtr<LControl>&) { return E_FAIL; }

void LControl::CollectDescendants(ControlList& list)
{
    for (std::uint32_t i = 0; i < m_children.GetCount(); ++i) {
        const RCPtr<LControl> child = m_children.GetAt(i, 0);
        list.Append(child);
        child->CollectDescendants(list);
    }
}

} // namespace HV
