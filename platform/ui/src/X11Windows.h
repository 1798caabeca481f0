// Inside the windowing platform: the X11 side of the window table. When the
// process uses X11 (see platform/WindowBackend.h), every top-level window has
// an X window of its client size at its position, mapped while the window is
// visible, showing the window's screen image. This is the one place that
// holds the connection and the X state of each window; Xlib's own types stay
// in its source file.
#pragma once

#include "UiControl.h"
#include "ui/Windows.h"

#include "X11InputControl.h"

#include <optional>
#include <string_view>
#include <vector>

struct _XDisplay;

namespace velmora::platform::x11 {

// The process's connection to the X server, or null when windows are
// headless. The first call fixes the backend; when the X11 backend is chosen
// but the display cannot be opened, windows are headless for the process.
_XDisplay* Connection();
// Whether the connection broke (the server went away or the link to it
// failed), on any thread. From then on Xlib answers calls on it at once with
// nothing, but waiting for an event would never come back.
bool ConnectionBroken();
// Drops the broken connection: windows are headless from then on, and no
// Xlib call is made on it again. The windows that had an X window.
std::vector<HWND> ForgetBrokenConnection();

// What a window manager and other clients learn of a window: WM_CLASS (both
// halves) is the window class, WM_NAME the title; a window that cannot be
// sized (no sizing border) has minimum and maximum size hints of its size.
struct Description {
    std::u16string_view className;
    std::u16string_view title;
    bool sizable = true;
};

// The X window of a new top-level window (client size at least 1 x 1). It
// offers the WM_DELETE_WINDOW protocol and reports the input events the pump
// translates.
void Create(HWND window, int x, int y, int width, int height, bool visible, const Description& description = {});
// WM_NAME (and _NET_WM_NAME) after the title changed.
void SetTitle(HWND window, std::u16string_view title);
// Raises the window and gives it the X input focus: with no window manager
// to do it, activating a window is ours. Nothing while it is not mapped.
void Activate(HWND window);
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

// The screen's DPI from its size in pixels and millimetres, or nullopt when
// windows are headless.
std::optional<int> ScreenDpi();
// The window whose X window is `id`, or null.
HWND WindowOfXWindow(unsigned long id);
// Reads every event waiting on the connection and gives the window layer
// what each means (X11Pump.cpp); nothing when windows are headless. The
// window layer calls it before it looks at a thread's queue.
void PumpEvents();
// Whether an event to the window's X window still tells something new: not
// a focus event from before our last focus request, nor a configure event
// from before our last move or size of the window or giving the geometry it
// has (which then becomes the X window's known geometry).
bool IsCurrent(HWND window, const _XEvent& event);
// The atoms of the close request.
ProtocolAtoms Atoms();

} // namespace velmora::platform::x11
