#pragma once

#include "ControlBase/Control.h"

namespace HV {

// Places `control` with its top-left corner at the pointer, moved down by
// `below` pixels, and kept inside the root window's client area: a
// rectangle that would reach past the right or bottom edge is moved back
// until it meets the edge, and never to a negative coordinate. The result
// is stored as the control's absolute position rule on both axes (anchor
// 0, no relative part) against its parent's client origin. Nothing happens
// without a root window.
void PlaceAtPointer(LControl& control, double below);

} // namespace HV
