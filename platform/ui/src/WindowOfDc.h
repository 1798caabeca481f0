// Inside the windowing platform: which window a device context belongs to.
#pragma once

#include "ui/Windows.h"

namespace velmora::platform {

// The window whose device context `dc` is; null for the screen's and for
// what is no device context.
HWND WindowOfDc(HDC dc);

} // namespace velmora::platform
