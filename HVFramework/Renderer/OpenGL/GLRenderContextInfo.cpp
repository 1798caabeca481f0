#include "Renderer/OpenGL/GLRenderContextInfo.h"

#include "Renderer/OpenGL/GLPixelImage.h"
#include "ui/Wgl.h"

namespace HV {

LGLRenderContextInfo::LGLRenderContextInfo(const RectT<LONG>& paintRect, HWND window, bool offscreen)
    : LRenderContextInfo(paintRect, window, offscreen)
{
    ReadMaximumViewport();
}

void LGLRenderContextInfo::GetMaximumSize(LONG& width, LONG& height) const
{
    width = m_maxViewportWidth;
    height = m_maxViewportHeight;
}

void LGLRenderContextInfo::ReadMaximumViewport()
{
    if (wglGetCurrentContext() == nullptr)
        return;
    GLint dimensions[2] = {};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dimensions);
    ClearGLErrors();
    m_maxViewportWidth = dimensions[0];
    m_maxViewportHeight = dimensions[1];
}

void LGLRenderContextInfo::SwapBuffers() const
{
    if (!IsOffscreen())
        wglSwapLayerBuffers(GetDeviceContext(), WGL_SWAP_MAIN_PLANE);
}

} // namespace HV
