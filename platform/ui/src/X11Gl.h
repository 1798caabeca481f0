// Inside the windowing platform: OpenGL contexts on X windows through GLX,
// for WGL under the X11 backend. Xlib's and GLX's types stay in the source
// file; contexts are opaque pointers here.
#pragma once

#include "ui/Wgl.h"

#include <optional>

namespace velmora::platform::glx {

struct XVisual {
    unsigned long id;
    int depth;
};

// The visual that draws as `format` describes: double-buffered or not as its
// flag says, with at least its colour, alpha, depth and stencil bits (alpha
// dropped when no visual offers it). nullopt when there is none.
std::optional<XVisual> ChooseVisual(const PIXELFORMATDESCRIPTOR& format);
// A context for windows of that visual, or null.
void* CreateContext(const PIXELFORMATDESCRIPTOR& format);
void DestroyContext(void* context);
// Makes `context` current on this thread, drawing into X window `window`.
bool MakeCurrent(unsigned long window, void* context);
// Releases this thread's current context.
void Release();
// After X window `window` changed size: contexts draw into it at the new size
// from their next binding; `current`, this thread's context drawing into it
// (or null), at once.
void Resized(unsigned long window, void* current);
// Whether a context has drawn into X window `window`: what it shows then
// comes from GL, not from the window's image.
bool Draws(unsigned long window);
// Before X window `window` goes: frees what GLX made over it.
void Forget(unsigned long window);
// Shows the back buffer of X window `window` (nothing for one
// single-buffered), and waits until the server has it.
void SwapBuffers(unsigned long window);
// An OpenGL entry by name.
void* ProcAddress(const char* name);

} // namespace velmora::platform::glx
