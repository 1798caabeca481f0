// A flag set for the life of a scope: the views mark what they show from
// the device (not the user's choice) this way, and the earlier value comes
// back however the scope ends. The framework's controls guard their own
// flags with the same class.
#pragma once

#include "Controls/ControlKit.h"

namespace HV {

using FlagScope = ScopedFlag;

} // namespace HV
