#pragma once

#include "ControlBase/Control.h"
#include "ObjectBase/TypeName.h"

namespace HV {

// A drag token: the left button pressed on it starts a move drag of the
// token itself, which follows the pointer from the first pixel and can be
// dropped on any control that accepts it. When the drag ends the token is
// hidden at once and leaves its parent at the parent's next idle pass.
class LFileDropper : public LControl
{
public:
    LFileDropper(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LFileDropper() override;

    HRESULT PostInitialize() override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& record) override;
    void EndDrag() override;
};

HV_TYPE_NAME("class HV::LFileDropper", LFileDropper);

} // namespace HV
