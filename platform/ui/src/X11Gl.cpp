// GLX over the window table's X connection.
#include "X11Gl.h"

#include "X11Windows.h"

#include <GL/glx.h>

#include <array>
#include <vector>

namespace velmora::platform::glx {

namespace {

// glXChooseVisual's attribute list for `format`, with or without its alpha.
std::vector<int> Attributes(const PIXELFORMATDESCRIPTOR& format, bool withAlpha)
{
    const int channel = format.cColorBits >= 24 ? 8 : 1;
    std::vector<int> attributes{GLX_RGBA,         GLX_RED_SIZE,   channel,           GLX_GREEN_SIZE,
                                channel,          GLX_BLUE_SIZE,  channel,           GLX_DEPTH_SIZE,
                                format.cDepthBits, GLX_STENCIL_SIZE, format.cStencilBits};
    if (withAlpha && format.cAlphaBits > 0)
        attributes.insert(attributes.end(), {GLX_ALPHA_SIZE, format.cAlphaBits});
    if ((format.dwFlags & PFD_DOUBLEBUFFER) != 0)
        attributes.push_back(GLX_DOUBLEBUFFER);
    attributes.push_back(None);
    return attributes;
}

// The visual's description, to be freed with XFree, or null.
XVisualInfo* ChooseVisualInfo(Display* display, const PIXELFORMATDESCRIPTOR& format)
{
    for (const bool withAlpha : {true, false}) {
        std::vector<int> attributes = Attributes(format, withAlpha);
        if (XVisualInfo* info = glXChooseVisual(display, DefaultScreen(display), attributes.data()))
            return info;
    }
    return nullptr;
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
    const GLXContext context = glXCreateContext(display, info, nullptr, True);
    XFree(info);
    return context;
}

void DestroyContext(void* context)
{
    glXDestroyContext(x11::Connection(), static_cast<GLXContext>(context));
}

bool MakeCurrent(unsigned long window, void* context)
{
    return glXMakeCurrent(x11::Connection(), window, static_cast<GLXContext>(context)) == True;
}

void Release()
{
    glXMakeCurrent(x11::Connection(), None, nullptr);
}

void SwapBuffers(unsigned long window)
{
    Display* display = x11::Connection();
    glXSwapBuffers(display, window);
    XSync(display, False);
}

void* ProcAddress(const char* name)
{
    return reinterpret_cast<void*>(glXGetProcAddress(reinterpret_cast<const GLubyte*>(name)));
}

} // namespace velmora::platform::glx
