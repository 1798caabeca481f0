// Looks, painting and invalidation of a control. Simple bodies: the look
// list itself works; painting and repaint requests do nothing yet.

#include "ControlBase/Control.h"

#include "ControlBase/Look.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Region.h"

namespace HV {

RCPtr<LLook> LControl::GetLook(std::int32_t index) const
{
    const std::uint32_t count = m_looks.GetCount();
    if (index >= 0 && static_cast<std::uint32_t>(index) < count)
        return *const_cast<RCPtrArray<LLook, 1, 0>&>(m_looks).GetAt(static_cast<std::uint32_t>(index));
    const std::int32_t weighted = GetFirstWeightedLook();
    if (weighted >= 0)
        return *const_cast<RCPtrArray<LLook, 1, 0>&>(m_looks).GetAt(static_cast<std::uint32_t>(weighted));
    for (std::uint32_t i = 0; i < count; ++i) {
        const RCPtr<LLook>& look = *const_cast<RCPtrArray<LLook, 1, 0>&>(m_looks).GetAt(i);
        if (look)
            return look;
    }
    return nullptr;
}

std::int32_t LControl::GetFirstWeightedLook() const
{
    const std::uint32_t count = m_looks.GetCount();
    for (std::uint32_t i = 0; i < count && i < m_lookWeights.GetCount(); ++i) {
        if (*const_cast<RCPtrArray<LLook, 1, 0>&>(m_looks).GetAt(i) && *m_lookWeights.GetAt(i) > 0)
            return static_cast<std::int32_t>(i);
    }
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
    if (index < 0 || static_cast<std::uint32_t>(index) >= m_lookWeights.GetCount())
        return E_INVALIDARG;
    if (weight >= 0 && weight <= 1)
        *m_lookWeights.GetAt(static_cast<std::uint32_t>(index)) = weight;
    if (exclusive) {
        for (std::uint32_t i = 0; i < m_lookWeights.GetCount(); ++i) {
            if (i != static_cast<std::uint32_t>(index))
                *m_lookWeights.GetAt(i) = 0.0f;
        }
    }
    return 0;
}

HRESULT LControl::SetLookRegion(std::int32_t, const LRectRegion&) { return 0; }
HRESULT LControl::SetLookRegionComplement(std::int32_t, std::int32_t) { return 0; }
void LControl::ResetLookRegion(std::int32_t) {}
void LControl::ResetLookRegions() {}
HRESULT LControl::SetLookImage(const ConstRCPtr<LBitmap>&, ResizeType, std::int32_t, bool) { return 1; }
HRESULT LControl::SetLookVisualPart(const RCPtr<LVisualPart>&, std::int32_t) { return 0; }

DWORD& LControl::GetColorAtPoint(DWORD& color, const PointT<LONG>&, std::int32_t)
{
    color = 0x00FFFFFF;
    return color;
}

RectT<double>& LControl::GetRect(RectT<double>& out, std::int32_t)
{
    out = {0, 0, m_placement.width, m_placement.height};
    return out;
}

RectT<double>& LControl::GetClientRect(RectT<double>& out)
{
    out = {m_clientOffset.x, m_clientOffset.y, m_placement.width, m_placement.height};
    return out;
}

RectT<double>& LControl::GetContentRect(RectT<double>& out)
{
    out = {0, 0, m_placement.width, m_placement.height};
    return out;
}

bool LControl::IsTextTruncated() { return false; }
void LControl::MapPointFromControl(const RCPtr<LControl>&, PointT<double>&) {}

HRESULT LControl::Paint(const RCPtr<LRenderer>&, const LRectRegion&, ControlList&, bool) { return 0; }
int LControl::PaintBetweenLookPasses(const RCPtr<LRenderer>&) { return 0; }
int LControl::PaintAfterLooks(const RCPtr<LRenderer>&) { return 0; }
void LControl::PaintChildren(const RCPtr<LRenderer>&, const LRectRegion&, std::int32_t, ControlList&) {}
void LControl::PaintUndockedChildren(const RCPtr<LRenderer>&, const LRectRegion&, const ClipSpec&, std::uint32_t&,
                                     ControlList&)
{
}
void LControl::PaintSingleDockedChildren(const RCPtr<LRenderer>&, const LRectRegion&, const ClipSpec&,
                                         std::uint32_t&, ControlList&)
{
}
void LControl::PaintDoubleDockedChildren(const RCPtr<LRenderer>&, const LRectRegion&, const ClipSpec&,
                                         std::uint32_t&, ControlList&)
{
}
ClipSpec LControl::BuildChildClip(bool, std::int32_t) { return {}; }
std::int32_t LControl::CollectUnclippedDescendants(ControlList&, bool, bool) { return 0; }

HRESULT LControl::Invalidate(const RectT<double>&, bool) { return 1; }
HRESULT LControl::InvalidateWindowRect(const RectT<double>&, bool, const RectT<double>&) { return 1; }
void LControl::InvalidateUnclipped() {}

CAutoClip::CAutoClip(const RCPtr<LRenderer>& renderer, const ClipSpec& spec) : m_renderer(renderer)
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
