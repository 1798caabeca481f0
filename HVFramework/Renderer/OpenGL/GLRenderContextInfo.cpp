/*
 * Keeps a render target's largest viewport and, for an offscreen context, a framebuffer with two
 * textures of the paint size. BindSurface makes them in the current OpenGL context, or makes them
 * again, and attaches the content texture. BeginSurfaceCopy attaches the other texture, cleared,
 * and returns the content texture; EndSurfaceCopy then swaps the two roles. DeleteSurface frees
 * all three through the context that made them.
 */
#include "Renderer/OpenGL/GLRenderContextInfo.h"

#include "Renderer/OpenGL/GLObjects.h"
#include "Renderer/OpenGL/GLPixelImage.h"

#include <algorithm>

namespace HV {
namespace {

constexpr GLenum kFramebuffer = 0x8D40;       // GL_FRAMEBUFFER
constexpr GLenum kColorAttachment0 = 0x8CE0;  // GL_COLOR_ATTACHMENT0
constexpr GLenum kFramebufferComplete = 0x8CD5;

} // namespace

LGLRenderContextInfo::LGLRenderContextInfo(const RectT<LONG>& paintRect, HWND window, bool offscreen)
    : LRenderContextInfo(paintRect, window, offscreen)
{
    ReadMaximumViewport();
}

LGLRenderContextInfo::~LGLRenderContextInfo()
{
    DeleteSurface();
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
    // The query may fail; its error is cleared so a caller does not take it for its own.
    ClearGLErrors();
    m_maxViewportWidth = dimensions[0];
    m_maxViewportHeight = dimensions[1];
}

void LGLRenderContextInfo::SwapBuffers() const
{
    if (!IsOffscreen())
        wglSwapLayerBuffers(GetDeviceContext(), WGL_SWAP_MAIN_PLANE);
}

void LGLRenderContextInfo::DeleteSurface()
{
    if (m_framebuffer != 0) {
        DeleteGLObject(m_surfaceOwner, GLObjectKind::kFramebuffer, m_framebuffer);
        for (GLuint texture : m_surfaceTextures)
            DeleteGLObject(m_surfaceOwner, GLObjectKind::kTexture, texture);
    }
    m_framebuffer = 0;
    m_surfaceTextures[0] = m_surfaceTextures[1] = 0;
    m_content = 0;
    // A null owner makes the next BindSurface build the surface again.
    m_surfaceOwner = nullptr;
}

void LGLRenderContextInfo::Attach(GLuint texture) const
{
    const GLFramebufferEntries& fb = GLFramebuffers();
    fb.bind(kFramebuffer, m_framebuffer);
    fb.texture2D(kFramebuffer, kColorAttachment0, GL_TEXTURE_2D, texture, 0);
}

bool LGLRenderContextInfo::BindSurface()
{
    const HGLRC current = wglGetCurrentContext();
    const GLFramebufferEntries& fb = GLFramebuffers();
    if (current == nullptr || !fb.Complete())
        return false;
    const RectT<LONG>& paint = GetPaintRect();
    // An empty paint area still gets a 1 x 1 surface.
    const LONG width = std::max<LONG>(paint.width, 1);
    const LONG height = std::max<LONG>(paint.height, 1);
    // Built again when there is none, when another context is current, or when the size changed.
    // For example, going from 800 x 600 to 800 x 601 loses the content and resets it to texture 0.
    if (m_framebuffer == 0 || m_surfaceOwner != current || width != m_surfaceWidth || height != m_surfaceHeight) {
        DeleteSurface();
        m_surfaceOwner = current;
        m_surfaceWidth = width;
        m_surfaceHeight = height;
        // The caller's texture binding is saved here and restored after both textures are set up.
        GLint boundTexture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
        glGenTextures(2, m_surfaceTextures);
        // Transparent to begin with, as a new offscreen bitmap is.
        for (GLuint texture : m_surfaceTextures) {
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
            // Storage only, with no pixels; it is cleared through the framebuffer below.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
        fb.gen(1, &m_framebuffer);
        for (GLuint texture : m_surfaceTextures) {
            Attach(texture);
            // The scissor test and the clear colour are set aside so that the whole texture is
            // cleared to zero, then put back.
            GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
            glDisable(GL_SCISSOR_TEST);
            GLfloat clear[4] = {};
            glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glClearColor(clear[0], clear[1], clear[2], clear[3]);
            if (scissor)
                glEnable(GL_SCISSOR_TEST);
        }
        // Checked with the last texture attached; on failure the window becomes the target again.
        if (fb.status(kFramebuffer) != kFramebufferComplete) {
            DeleteSurface();
            fb.bind(kFramebuffer, 0);
            ClearGLErrors();
            return false;
        }
        ClearGLErrors();
    }
    // Attached on every call, since BeginSurfaceCopy may have left the other texture attached.
    Attach(m_surfaceTextures[m_content]);
    return true;
}

void LGLRenderContextInfo::UnbindSurface() const
{
    const GLFramebufferEntries& fb = GLFramebuffers();
    if (m_framebuffer != 0 && fb.Complete())
        fb.bind(kFramebuffer, 0);
}

GLuint LGLRenderContextInfo::BeginSurfaceCopy()
{
    if (m_framebuffer == 0)
        return 0;
    // 1 - m_content flips between 0 and 1.
    Attach(m_surfaceTextures[1 - m_content]);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // Without the scissor test, the clear covers the whole texture.
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    return m_surfaceTextures[m_content];
}

void LGLRenderContextInfo::EndSurfaceCopy()
{
    // With no surface there is nothing to swap.
    if (m_framebuffer != 0)
        m_content = 1 - m_content;
}

} // namespace HV
