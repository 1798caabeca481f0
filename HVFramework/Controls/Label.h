#pragma once

#include "ControlBase/Control.h"
#include "ObjectBase/TypeName.h"

namespace HV {

// A text or a picture and nothing else: the control's text and look. It
// never takes the keyboard focus, and when its text is cut off its tool tip
// is the whole text.
class LLabel : public LControl
{
public:
    LLabel(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);

    // Not focusable from here on, whatever the layout's tab stop says.
    HRESULT PostInitialize() override;
    String GetToolTipText() override;
};

HV_TYPE_NAME("class HV::LLabel", LLabel);

} // namespace HV
