// Placement and scrolling of a control. Simple bodies: the stored rules and
// flags change, nothing is recomputed.

#include "ControlBase/Control.h"

#include <cmath>

namespace HV {

void LControl::BeginLayoutUpdate()
{
    m_layoutUpdate = true;
}

void LControl::EndLayoutUpdate()
{
    m_layoutUpdate = false;
}

void LControl::ScrollRenderCache(const PointT<double>&, const PointT<double>&) {}
int LControl::MarkChildDirty(const RCPtr<LControl>&) { return 0; }
PointT<double> LControl::GetNaturalSize() { return {m_placement.width, m_placement.height}; }
PointT<double> LControl::GetMaximumSize() { return {}; }

bool LControl::SetClipToParent(bool clip)
{
    if (!m_layoutDescriptor || m_layoutDescriptor->GetClipToParent() == clip)
        return m_layoutDescriptor ? clip : true;
    m_layoutDescriptor->SetClipToParent(clip);
    if (m_parent) {
        m_parent->m_children.MarkChanged();
        if (clip)
            m_parent->DecrementUnclippedCount();
        else
            m_parent->IncrementUnclippedCount();
    }
    return clip;
}

PointT<double> LControl::SetScrollOffset(const PointT<double>& offset)
{
    m_scrolling = true;
    const PointT<double> rounded{std::round(offset.x), std::round(offset.y)};
    if (!(rounded == m_clientOffset)) {
        m_clientOffset = rounded;
        Distribute(LNotification::Create(u"NID_SCROLL_OFFSET_CHANGE", nullptr));
    }
    m_scrolling = false;
    return m_clientOffset;
}

int LControl::OnParentScrolled(const PointT<double>&, const PointT<double>&) { return 0; }
int LControl::OnChildPlacementChanged(const RCPtr<LControl>&) { return 0; }

HRESULT LControl::RecalcPlacement()
{
    return m_layoutDescriptor ? 1 : E_FAIL;
}

int LControl::SetPlacementRect(const PointT<double>& position, const PointT<double>& size)
{
    const RectT<double> rect{position.x, position.y, size.x, size.y};
    if (rect == m_placement)
        return 1;
    m_placement = rect;
    return 0;
}

bool LControl::SetPlacement(const PositionRule& xPosition, const PlacementRule& xSize, const PositionRule& yPosition,
                            const PlacementRule& ySize)
{
    if (!m_layoutDescriptor)
        return true;
    m_layoutDescriptor->SetAxisRules(0, xPosition, xSize);
    m_layoutDescriptor->SetAxisRules(1, yPosition, ySize);
    return false;
}

bool LControl::SetAxisPlacement(int axis, const PositionRule& position, const PlacementRule& size)
{
    return !m_layoutDescriptor || m_layoutDescriptor->SetAxisRules(axis, position, size) < 0;
}

bool LControl::SetSizeLimits(int axis, const SizeLimitRule& minimum, const SizeLimitRule& maximum)
{
    return !m_layoutDescriptor || m_layoutDescriptor->SetSizeLimits(axis, minimum, maximum) < 0;
}

RectT<double> LControl::GetChildrenBounds() const { return {}; }
PointT<double> LControl::GetPositionInParent() const { return {m_placement.x, m_placement.y}; }
PointT<double> LControl::GetAbsolutePosition() const { return {m_placement.x, m_placement.y}; }

bool LControl::IsVisible(int withAncestors) const
{
    for (const LControl* control = this; control != nullptr; control = control->m_parent.Get()) {
        if (!control->m_layoutDescriptor || !control->m_layoutDescriptor->GetIsVisible() ||
            control->m_placement.width <= 0 || control->m_placement.height <= 0)
            return false;
        if (withAncestors != 1)
            break;
    }
    return true;
}

bool LControl::IsRenderCached() const { return false; }

HRESULT ShellOpen(const String&) { return E_FAIL; }

} // namespace HV
