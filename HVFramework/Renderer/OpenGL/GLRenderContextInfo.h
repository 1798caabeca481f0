#pragma once

#include "Renderer/Renderer.h"

#include <GL/gl.h>

namespace HV {

// The render context of the OpenGL renderer: a window's surface, or an
// offscreen surface, with the driver's largest viewport.
class LGLRenderContextInfo : public LRenderContextInfo
{
public:
    // Reads the largest viewport from the current OpenGL context, if any.
    LGLRenderContextInfo(const RectT<LONG>& paintRect, HWND window, bool offscreen);

    // The largest viewport.
    void GetMaximumSize(LONG& width, LONG& height) const override;
    // Reads the largest viewport again, with the renderer's context current.
    void ReadMaximumViewport();
    // Presents the frame of a window context (main plane); nothing for an
    // offscreen one.
    void SwapBuffers() const;

private:
    std::int32_t m_maxViewportWidth = 0;
    std::int32_t m_maxViewportHeight = 0;
};

} // namespace HV
