#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Renderer/OpenGL/GLPixelImage.h"
#include "ui/Wgl.h"

#include <GL/gl.h>

namespace HV {

class LBitmap;

// A power-of-two OpenGL texture holding one image in its top-left corner,
// drawn as textured quads. Needs the renderer's context current.
class LGLTexture : public virtual LRefCountedObject
{
public:
    // The texture name of a texture that has none yet.
    static constexpr GLuint kNoTexture = 0xFFFFFFFFu;

    // Flags of Create.
    static constexpr int kNearest = 1;  // nearest filtering, else linear
    static constexpr int kRepeat = 2;   // repeating coordinates, image scaled to the texture
    static constexpr int kMipmaps = 4;  // every mipmap level built at upload

    LGLTexture() = default;
    // Deletes the texture in the context that made it and lets the bitmap
    // go.
    ~LGLTexture() override;

    // (Re)builds the texture from `image`, which it may rescale or convert
    // in place. GL_ALPHA8 and GL_ALPHA4 take a 32-bit image and store its
    // darkness as alpha. The logical size is the image size / `scale`.
    void Create(LGLPixelImage& image, GLint internalFormat, int flags, float scale);
    // Shrinks the texture size by halves until the driver accepts it;
    // returns the reduction factor (1 when it fits as it is).
    int FitToLimits(GLint internalFormat, GLenum format, GLenum type);
    // The texture of the bitmap's whole image (its parent's, for a view),
    // keeping the bitmap.
    void SetFromBitmap(const ConstRCPtr<LBitmap>& bitmap);
    // One quad over the destination edges (left, top, right, bottom) showing
    // the source edges, given in image pixels.
    void Draw(float sourceLeft, float sourceTop, float sourceRight, float sourceBottom, float left, float top,
              float right, float bottom) const;

    GLenum GetTarget() const { return m_target; }
    GLuint GetTextureName() const { return m_textureName; }
    float GetTextureWidth() const { return m_textureWidth; }
    float GetTextureHeight() const { return m_textureHeight; }
    float GetImageWidth() const { return m_imageWidth; }
    float GetImageHeight() const { return m_imageHeight; }
    float GetLogicalWidth() const { return m_logicalWidth; }
    float GetLogicalHeight() const { return m_logicalHeight; }
    const ConstRCPtr<LBitmap>& GetSourceBitmap() const { return m_sourceBitmap; }

protected:
    // Binds the texture, first generating a name when it has no texture in
    // the current context.
    void Bind();

    GLenum m_target = GL_TEXTURE_2D;
    GLuint m_textureName = kNoTexture;
    // The context the name belongs to.
    HGLRC m_owner = nullptr;
    float m_textureWidth = 0;
    float m_textureHeight = 0;
    float m_imageWidth = 0;
    float m_imageHeight = 0;
    float m_logicalWidth = 0;
    float m_logicalHeight = 0;
    ConstRCPtr<LBitmap> m_sourceBitmap;
};

} // namespace HV
