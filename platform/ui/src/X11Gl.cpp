// GLX over the window table's X connection (nothing once it broke). Contexts
// draw into GLX windows made over the X windows: Mesa reads a drawable's size
// when it is made, so a window that changes size gets a new one (at the next
// swap alone Mesa would notice, one frame late).
#include "X11Gl.h"

#include "X11Windows.h"

#include <GL/glx.h>

#include <map>
#include <mutex>
#include <vector>

namespace velmora::platform::glx {

namespace {

// glXChooseVisual's attribute list for `format`, with or without its alpha.
std::vector<int> Attributes(const PIXELFORMATDESCRIPTOR& format, bool withAlpha)
{
    // Each colour channel asks for at least 8 bits when the format has 24 or more colour bits, and
    // for at least 1 otherwise. For example, cColorBits 32 gives 8, while 16 gives 1, which any
    // RGBA visual meets.
    const int channel = format.cColorBits >= 24 ? 8 : 1;
    std::vector<int> attributes{GLX_RGBA,         GLX_RED_SIZE,   channel,           GLX_GREEN_SIZE,
                                channel,          GLX_BLUE_SIZE,  channel,           GLX_DEPTH_SIZE,
                                format.cDepthBits, GLX_STENCIL_SIZE, format.cStencilBits};
    // Alpha is requested only on the first pass and only when the format asks for some, so a
    // format with zero alpha bits gives the same list on both passes.
    if (withAlpha && format.cAlphaBits > 0)
        attributes.insert(attributes.end(), {GLX_ALPHA_SIZE, format.cAlphaBits});
    if ((format.dwFlags & PFD_DOUBLEBUFFER) != 0)
        attributes.push_back(GLX_DOUBLEBUFFER);
    // glXChooseVisual reads the list up to this terminator.
    attributes.push_back(None);
    return attributes;
}

// The visual's description, to be freed with XFree, or null.
XVisualInfo* ChooseVisualInfo(Display* display, const PIXELFORMATDESCRIPTOR& format)
{
    // The first pass asks for alpha. For example, a format asking for 8 alpha bits on a server
    // with no alpha visuals fails the first pass and gets an opaque visual on the second.
    for (const bool withAlpha : {true, false}) {
        std::vector<int> attributes = Attributes(format, withAlpha);
        if (XVisualInfo* info = glXChooseVisual(display, DefaultScreen(display), attributes.data()))
            return info;
    }
    return nullptr;
}

// Shared by every thread that binds, swaps or forgets. All access to the map goes through `lock`.
struct Drawables {
    std::mutex lock;
    // The GLX window over each X window a context has drawn into.
    std::map<Window, GLXWindow> byWindow;
};

Drawables& State()
{
    // Never deleted, so the map and mutex stay usable even during static destruction at exit.
    static auto* drawables = new Drawables;
    return *drawables;
}

// The configuration of the X window's visual.
GLXFBConfig ConfigOf(Display* display, Window window)
{
    XWindowAttributes attributes{};
    // A failed query yields a null config, so DrawableLocked returns None and MakeCurrent fails
    // for that window.
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return nullptr;
    const VisualID visual = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    // The loop stops at the first config whose visual matches the window's. The list is freed
    // whatever the outcome, but the handle taken from it is kept.
    GLXFBConfig* configs = glXGetFBConfigs(display, DefaultScreen(display), &count);
    GLXFBConfig found = nullptr;
    for (int i = 0; i < count && found == nullptr; ++i) {
        int id = 0;
        if (glXGetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &id) == Success &&
            static_cast<VisualID>(id) == visual)
            found = configs[i];
    }
    if (configs != nullptr)
        XFree(configs);
    return found;
}

// The GLX window over `window`, made when missing or `remake`.
GLXWindow DrawableLocked(Display* display, Drawables& drawables, Window window, bool remake)
{
    // The caller must hold drawables.lock, since the map is read and changed here.
    const auto found = drawables.byWindow.find(window);
    if (found != drawables.byWindow.end()) {
        if (!remake)
            return found->second;
        // GLX frees it once no thread has it current.
        glXDestroyWindow(display, found->second);
        // The entry is erased before the remake. If making the new drawable fails, the window then
        // has no entry: Draws reports false and the next MakeCurrent tries again.
        drawables.byWindow.erase(found);
    }
    const GLXFBConfig config = ConfigOf(display, window);
    if (config == nullptr)
        return None;
    // The new drawable takes the window's size at creation. A None result is not stored, so a
    // later call retries.
    const GLXWindow drawable = glXCreateWindow(display, config, window, nullptr);
    if (drawable != None)
        drawables.byWindow.emplace(window, drawable);
    return drawable;
}

} // namespace

std::optional<XVisual> ChooseVisual(const PIXELFORMATDESCRIPTOR& format)
{
    Display* display = x11::Connection();
    if (display == nullptr)
        return std::nullopt;
    XVisualInfo* info = ChooseVisualInfo(display, format);
    if (info == nullptr)
        return std::nullopt;
    // Only the id and depth are kept, so the XVisualInfo can be freed at once.
    const XVisual visual{info->visualid, info->depth};
    XFree(info);
    return visual;
}

void* CreateContext(const PIXELFORMATDESCRIPTOR& format)
{
    Display* display = x11::Connection();
    if (display == nullptr)
        return nullptr;
    XVisualInfo* info = ChooseVisualInfo(display, format);
    if (info == nullptr)
        return nullptr;
    // No share list is given, and direct rendering is requested.
    const GLXContext context = glXCreateContext(display, info, nullptr, True);
    XFree(info);
    return context;
}

void DestroyContext(void* context)
{
    if (Display* display = x11::Connection())
        glXDestroyContext(display, static_cast<GLXContext>(context));
}

bool MakeCurrent(unsigned long window, void* context)
{
    Display* display = x11::Connection();
    if (display == nullptr)
        return false;
    Drawables& drawables = State();
    std::lock_guard guard(drawables.lock);
    // This reuses the existing drawable, so repeated binds do not make new GLX windows.
    const GLXWindow drawable = DrawableLocked(display, drawables, window, false);
    return drawable != None &&
           glXMakeContextCurrent(display, drawable, drawable, static_cast<GLXContext>(context)) == True;
}

void Release()
{
    if (Display* display = x11::Connection())
        glXMakeContextCurrent(display, None, None, nullptr);
}

void Resized(unsigned long window, void* current)
{
    Display* display = x11::Connection();
    if (display == nullptr)
        return;
    Drawables& drawables = State();
    std::lock_guard guard(drawables.lock);
    // Windows without an entry need no work, because their drawable is first made at a bind,
    // already at the new size.
    if (!drawables.byWindow.contains(window))
        return;
    // This thread's context is released first so the old drawable is no longer current here when
    // it is destroyed.
    if (current != nullptr)
        glXMakeContextCurrent(display, None, None, nullptr);
    const GLXWindow drawable = DrawableLocked(display, drawables, window, true);
    // If the remake fails, the context stays released and is not rebound.
    if (current != nullptr && drawable != None)
        glXMakeContextCurrent(display, drawable, drawable, static_cast<GLXContext>(current));
}

bool Draws(unsigned long window)
{
    Drawables& drawables = State();
    std::lock_guard guard(drawables.lock);
    return drawables.byWindow.contains(window);
}

void Forget(unsigned long window)
{
    Display* display = x11::Connection();
    if (display == nullptr)
        return;
    Drawables& drawables = State();
    std::lock_guard guard(drawables.lock);
    const auto found = drawables.byWindow.find(window);
    if (found == drawables.byWindow.end())
        return;
    glXDestroyWindow(display, found->second);
    drawables.byWindow.erase(found);
}

void SwapBuffers(unsigned long window)
{
    Display* display = x11::Connection();
    if (display == nullptr)
        return;
    // The drawable is copied out so the swap runs without the lock, and other threads' binds are
    // not held up by it.
    GLXWindow drawable = None;
    {
        Drawables& drawables = State();
        std::lock_guard guard(drawables.lock);
        const auto found = drawables.byWindow.find(window);
        if (found == drawables.byWindow.end())
            return; // nothing ever drew into it
        drawable = found->second;
    }
    glXSwapBuffers(display, drawable);
    // False keeps queued events; the call returns once the server has handled the swap.
    XSync(display, False);
}

void* ProcAddress(const char* name)
{
    // GL entry points are looked up by their unsigned-char name and returned as a plain pointer
    // that the caller casts back.
    return reinterpret_cast<void*>(glXGetProcAddress(reinterpret_cast<const GLubyte*>(name)));
}

} // namespace velmora::platform::glx
