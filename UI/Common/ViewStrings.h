// The texts the control panel's views show. A view's own string table
// ("<owner class>|<view name>") holds its label and tool tip; the messages,
// state names and addresses the views share live in the application-wide
// table ("|" and the application name), so a view looks there when its own
// table lacks the ID.
#pragma once

#include "ControlBase/Control.h"
#include "Utilities/Storage/StringT.h"

namespace HV {

// The entry of the application-wide table; empty when there is none.
String GetApplicationString(const String& id);
// The view's own entry, else the application-wide one; empty when neither
// has it.
String GetViewString(const LControl& view, const String& id);

} // namespace HV
