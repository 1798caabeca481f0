// Inside the windowing platform: which window a device context belongs to,
// and a window's screen image in place.
#pragma once

#include "UiControl.h"
#include "ui/Windows.h"

#include <functional>

namespace velmora::platform {

// The window whose device context `dc` is; null for the screen's and for
// what is no device context.
HWND WindowOfDc(HDC dc);

// Runs `use` on the window's screen image in place, under the window table's
// lock (so `use` must not call into the window table); false for a handle
// that is no window. The image must stay opaque: `use` leaves every pixel's
// alpha at 255.
bool WithWindowImage(HWND window, const std::function<void(PixelImage&)>& use);
// Called by the window table after `dc`'s window changed size: an OpenGL
// context current on this thread and drawing into it draws at the new size
// from then on (the window table's lock is not held).
void WindowResized(HDC dc);
// Called by the window table before `dc`'s window goes (its lock not held).
void WindowDestroying(HDC dc);

} // namespace velmora::platform
