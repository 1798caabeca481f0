// Drag and drop. The drag operations do nothing yet and no control accepts
// a drop.

#include "ControlBase/Control.h"

namespace HV {

int LControl::SetDragMode(std::int32_t, std::uint32_t) { return 0; }
void LControl::BeginDrag() {}
void LControl::AccumulateDragStep() {}
void LControl::OnDragMove(const ConstRCPtr<LPointWithModifiersParam>&) {}
void LControl::OnDragStep(const ConstRCPtr<LPointWithModifiersParam>&) {}
void LControl::EndDrag() {}
RCPtr<LControl> LControl::FindDropTarget(const RCPtr<LControl>&, const PointT<double>&) { return nullptr; }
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
void LControl::CollectDescendants(ControlList&) {}

} // namespace HV
