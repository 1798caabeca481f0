/*
 * A label that turns unfocusable after initialization and, when its text is cut off, shows the
 * whole text as its tool tip.
 */
#include "Controls/Label.h"

#include "Controls/ControlKit.h"

namespace HV {

LLabel::LLabel(const RCPtr<LControl>& parent, const String& name, bool) : LControl(parent, name, false) {}

HRESULT LLabel::PostInitialize()
{
    SetNotFocusable(true);
    return 0;
}

String LLabel::GetToolTipText()
{
    return TruncatedTextToolTip(*this, LControl::GetToolTipText());
}

} // namespace HV
