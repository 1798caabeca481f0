// Inside the windowing platform: the X11 side of the window table. When the
// process uses X11 (see platform/WindowBackend.h), every top-level window has
// an X window of its client size at its position, mapped while the window is
// visible, showing the window's screen image. This is the one place that
// holds the connection and the X state of each window; Xlib's own types stay
// in its source file.
#pragma once

#include "UiControl.h"
#include "ui/Windows.h"

#include <optional>

struct _XDisplay;

namespace velmora::platform::x11 {

// The process's connection to the X server, or null when windows are
// headless. The first call fixes the backend; when the X11 backend is chosen
// but the display cannot be opened, windows are headless for the process.
_XDisplay* Connection();

// The X window of a new top-level window (client size at least 1 x 1).
void Create(HWND window, int x, int y, int width, int height, bool visible);
void Destroy(HWND window);
void MoveResize(HWND window, int x, int y, int width, int height);
void Show(HWND window, bool visible);
// Puts `image` (the window's whole screen image) on the X window.
void Put(HWND window, const PixelImage& image);
// What the X server shows of the window, or nullopt when it has no X window
// or is not on screen.
std::optional<PixelImage> Get(HWND window);
// The X window's id, or 0 when the window has none.
unsigned long WindowId(HWND window);
// Gives the X window the visual `visualId` of depth `depth` (OpenGL draws
// through a visual of the pixel format's); the X window is made anew when its
// visual differs, showing `image` again. False when the window has no X
// window or the visual cannot be used.
bool UseVisual(HWND window, unsigned long visualId, int depth, const PixelImage& image);

} // namespace velmora::platform::x11
