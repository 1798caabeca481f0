// Inside the windowing platform: which window a device context belongs to.
#pragma once

#include "ui/Windows.h"

namespace velmora::platform {

// The window whose device context `dc` is; null for the screen's and for
// what is no device context.
HWND WindowOfDc(HDC dc);

// Called by the window table after `dc`'s window changed size: an OpenGL
// context current on this thread and drawing into it draws at the new size
// from then on (the window table's lock is not held).
void WindowResized(HDC dc);
// Called by the window table before `dc`'s window goes (its lock not held).
void WindowDestroying(HDC dc);

} // namespace velmora::platform
