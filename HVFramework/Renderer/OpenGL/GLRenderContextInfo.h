#pragma once

#include "Renderer/Renderer.h"
#include "ui/Wgl.h"

#include <GL/gl.h>

namespace HV {

// The render context of the OpenGL renderer: a window's surface, or an
// offscreen surface, with the driver's largest viewport.
//
// An offscreen context draws into a texture of its paint size through a
// framebuffer object. It keeps two such textures: copying the surface onto
// itself (scrolling) draws the content into the other one, which then
// becomes the content, since OpenGL cannot read a texture it draws into.
class LGLRenderContextInfo : public LRenderContextInfo
{
public:
    // Reads the largest viewport from the current OpenGL context, if any.
    LGLRenderContextInfo(const RectT<LONG>& paintRect, HWND window, bool offscreen);
    // Deletes the surface in the OpenGL context that made it.
    ~LGLRenderContextInfo() override;

    // The largest viewport.
    void GetMaximumSize(LONG& width, LONG& height) const override;
    // Reads the largest viewport again, with the renderer's context current.
    void ReadMaximumViewport();
    // Presents the frame of a window context (main plane); nothing for an
    // offscreen one.
    void SwapBuffers() const;

    // Directs drawing at the offscreen surface's content, made on first use
    // and made again (empty) when the paint size changed. false when the
    // driver has no framebuffer objects; drawing then goes to the window.
    bool BindSurface();
    // Directs drawing at the window again.
    void UnbindSurface() const;
    // The texture that holds the surface's content; 0 before its first frame.
    GLuint GetSurfaceTexture() const { return m_surfaceTextures[m_content]; }
    // Directs drawing at the other texture, cleared to transparent, and
    // returns the content's texture to draw from.
    GLuint BeginSurfaceCopy();
    // What was drawn since BeginSurfaceCopy becomes the content.
    void EndSurfaceCopy();

private:
    void DeleteSurface();
    void Attach(GLuint texture) const;

    std::int32_t m_maxViewportWidth = 0;
    std::int32_t m_maxViewportHeight = 0;
    HGLRC m_surfaceOwner = nullptr;
    GLuint m_framebuffer = 0;
    GLuint m_surfaceTextures[2] = {0, 0};
    int m_content = 0;
    LONG m_surfaceWidth = 0;
    LONG m_surfaceHeight = 0;
};

} // namespace HV
