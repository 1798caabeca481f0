// Test and program controls of the windowing platform: the screen DPI, a
// window's screen image and its screenshot, and PNG coding as the platform
// does it.
#pragma once

#include "ui/UiExport.h"
#include "ui/Windows.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace velmora::platform {

// The screen DPI (both directions) that GetDeviceCaps reports and new images
// take: once set, what was set; before, under X11 the screen's (its width in
// pixels over its width in millimetres, rounded), headless 96. Values of 0 or
// below are ignored.
VELMORA_UI_API void SetScreenDpi(int dpi);
VELMORA_UI_API int GetScreenDpi();

// A 32-bit image in rows: each pixel a little-endian ARGB word (B, G, R, A in
// memory), non-premultiplied.
struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // width * height, row after row

    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    friend bool operator==(const PixelImage&, const PixelImage&) = default;
};

// The screen image of a window (the client area, fully opaque), or nullopt
// for a handle that is no window.
VELMORA_UI_API std::optional<PixelImage> WindowImage(HWND window);
// Replaces the window's screen image by `image`, cut or padded with black to
// the client size, alpha forced opaque. False for a handle that is no window.
VELMORA_UI_API bool SetWindowImage(HWND window, const PixelImage& image);
// The window's screen image as a PNG file (8-bit RGB), or empty for a handle
// that is no window. Under X11 it is what the X server shows of a visible
// top-level window (OpenGL frames included).
VELMORA_UI_API std::vector<std::uint8_t> WindowScreenshotPng(HWND window);

// The X window showing `window` under X11 (an Xlib window id, for tools and
// tests reading the X server themselves), or 0 when windows are headless or
// it has none (child windows).
VELMORA_UI_API unsigned long X11WindowOf(HWND window);

// --- The screen ---------------------------------------------------------------
// The screen's size (1920 x 1080 unless set), the work area (the whole screen
// unless set; nullopt goes back to that) and the non-client metrics
// GetSystemMetrics reports (0 unless set, as on an X server without a window
// manager: frames and captions then take no room).
VELMORA_UI_API void SetScreenSize(int width, int height);
VELMORA_UI_API void SetWorkArea(std::optional<RECT> area);
VELMORA_UI_API void SetSystemMetric(int index, int value);

// --- Input, as a person gives it -------------------------------------------------
// Each call queues the messages Windows would for the window it reaches, with
// their parameters, and keeps the key state and the pointer in step. Mouse
// input goes to the capture, else to the enabled window under the point (the
// frame and caption give the WM_NC... messages, in screen coordinates), and a
// press first activates the top-level window it lands in. Wheel and key input
// goes to the foreground thread's focus window; without one, keys reach the
// active window as system keys. Keys are virtual keys; VK_SHIFT, VK_CONTROL
// and VK_MENU mean the left ones. With Alt down (but not Ctrl) and for F10 key
// messages are the system ones; lParam carries the repeat count 1, the scan
// code, the extended bit, the context code (bit 29, Alt down), the previous
// state (bit 30: a key pressed again while down repeats) and the transition.
enum class MouseButton { Left, Right, Middle };
VELMORA_UI_API void InjectMouseMove(POINT screen);
// Moves the pointer to `screen` first when it is elsewhere.
VELMORA_UI_API void InjectMouseButton(MouseButton button, bool down, POINT screen);
// `delta` in WHEEL_DELTA units of 120 per notch, at the pointer.
VELMORA_UI_API void InjectWheel(int delta, bool horizontal = false);
VELMORA_UI_API void InjectKey(BYTE virtualKey, bool down);
// Down, then up.
VELMORA_UI_API void InjectKeyStroke(BYTE virtualKey);
// The user drags an edge (WMSZ_...) of the window's frame to `proposed`
// (screen coordinates): WM_SIZING with the rectangle, which the window may
// change, then the window takes it.
VELMORA_UI_API void DragWindowEdge(HWND window, WPARAM edge, RECT proposed);
// The input calls above may come from any thread: they queue to the window's
// thread and return. WaitUntilSettled waits, on the wall clock, until the
// thread of `window` has taken everything queued for it, has run its idle
// passes and waits in GetMessage with nothing to paint. False when that did
// not happen within `timeout`, or for a handle that is no window.
VELMORA_UI_API bool WaitUntilSettled(HWND window, std::chrono::milliseconds timeout);

// PNG encoding (8-bit RGBA, or RGB when `withAlpha` is false) and decoding
// into 32-bit pixels, any PNG colour type and depth; nullopt for bytes that
// are no intact PNG.
VELMORA_UI_API std::vector<std::uint8_t> EncodePng(const PixelImage& image, bool withAlpha);
VELMORA_UI_API std::optional<PixelImage> DecodePng(std::span<const std::uint8_t> bytes);

// The box GdipMeasureCharacterRanges gives a range, in pixels.
struct MeasuredRange {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};
// Tests of text measurement: every range's box, once measured, becomes what
// `hook` makes of it (it runs under the GDI+ objects' lock and must call no
// GDI+ function). An empty function measures as usual again.
VELMORA_UI_API void SetMeasurementHook(std::function<MeasuredRange(const MeasuredRange&)> hook);

// GDI+ images and movable memory blocks alive now (leak checks in tests).
VELMORA_UI_API std::size_t LiveGdiplusImageCount();
VELMORA_UI_API std::size_t LiveGlobalBlockCount();
// Threads with a message queue now (a thread's queue ends with it).
VELMORA_UI_API std::size_t LiveMessageQueueCount();

// --- The application framework (afxwin.h) ---------------------------------------------
// AfxWinInit and AfxOleInit fail on demand like the platform's own calls:
// InjectFailure("AfxWinInit") and InjectFailure("AfxOleInit")
// (platform/FailureInjection.h) make their next call answer FALSE.

} // namespace velmora::platform
