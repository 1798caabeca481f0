// The layout engine. Simple bodies: no rule is evaluated yet.

#include "ControlBase/Control.h"

namespace HV {

HRESULT ComputePlacement(const ConstRCPtr<LLayoutDescriptor>& layout, const RCPtr<LControl>&, const RectT<double>&,
                         const PointT<double>&, const PointT<double>&, RectT<double>&)
{
    return layout ? S_OK : E_INVALIDARG;
}

int LControl::ApplyMinSize(PointT<double>&, PointT<double>&) { return 0; }
int LControl::ApplyMaxSize(PointT<double>&, PointT<double>&) { return 0; }

} // namespace HV
