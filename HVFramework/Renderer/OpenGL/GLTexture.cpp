/*
 * Keeps one image in the top-left corner of a power-of-two OpenGL texture and draws parts of it as
 * textured quads. Bind ties the texture name to the WGL context that generated it, and makes a new
 * name when drawing moves to another context. Create picks filtering and wrapping from its flags
 * and lets FitToLimits halve the size until the driver accepts it. It then allocates the full
 * texture and uploads the image, rescaled when the texture shrank or must repeat. SetFromBitmap
 * feeds a bitmap's 32-bit BGRA pixels through Create, and Draw turns source edges in image pixels
 * into texture coordinates.
 */
#include "Renderer/OpenGL/GLTexture.h"

#include "Renderer/OpenGL/GLObjects.h"
#include "Utilities/Graphics/Bitmap.h"

namespace HV {
namespace {

// A source coordinate in image pixels as a texture coordinate.
float TextureCoordinate(float v, float imageSize, float textureSize)
{
    // Zero sizes give 0 rather than dividing by zero; otherwise the result is v over the texture
    // size, e.g. v 30 in a 100-pixel image on a 128-pixel texture gives about 0.234.
    if (imageSize == 0 || textureSize == 0)
        return 0;
    return v / imageSize * imageSize / textureSize;
}

} // namespace

LGLTexture::~LGLTexture()
{
    // Deleted through the owning context, since the name means nothing in another.
    if (m_textureName != kNoTexture)
        DeleteGLObject(m_owner, GLObjectKind::kTexture, m_textureName);
    m_textureWidth = m_textureHeight = 0;
    m_imageWidth = m_imageHeight = 0;
    m_logicalWidth = m_logicalHeight = 0;
    m_sourceBitmap = nullptr;
}

void LGLTexture::Bind()
{
    const HGLRC current = wglGetCurrentContext();
    if (m_textureName != kNoTexture && m_owner != current) {
        // The name means another texture here: this one is made anew.
        DeleteGLObject(m_owner, GLObjectKind::kTexture, m_textureName);
        m_textureName = kNoTexture;
    }
    // A name the current context no longer knows as a texture is replaced as well.
    if (m_textureName == kNoTexture || !glIsTexture(m_textureName)) {
        glGenTextures(1, &m_textureName);
        m_owner = current;
    }
    glBindTexture(m_target, m_textureName);
}

void LGLTexture::Create(LGLPixelImage& image, GLint internalFormat, int flags, float scale)
{
    Bind();
    // Alpha-only formats upload single bytes, so the image is converted after any rescale.
    const bool alpha = internalFormat == GL_ALPHA8 || internalFormat == GL_ALPHA4;
    const GLenum format = alpha ? GLenum{GL_ALPHA} : image.format;
    const GLenum type = alpha ? GLenum{GL_UNSIGNED_BYTE} : image.type;

    m_imageWidth = static_cast<float>(image.width);
    m_imageHeight = static_cast<float>(image.height);
    // e.g. a 200-pixel image at scale 2 is 100 logical pixels wide, and its texture is 256 wide.
    m_logicalWidth = m_imageWidth / scale;
    m_logicalHeight = m_imageHeight / scale;
    m_textureWidth = static_cast<float>(NextPowerOfTwo(image.width));
    m_textureHeight = static_cast<float>(NextPowerOfTwo(image.height));

    const bool nearest = (flags & kNearest) != 0;
    const bool mipmaps = (flags & kMipmaps) != 0;
    const GLint minify = nearest ? (mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST)
                                 : (mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    const GLint wrap = (flags & kRepeat) != 0 ? GL_REPEAT : GL_CLAMP;
    glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, minify);
    glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_T, wrap);

    // Must come before allocation: it may halve m_textureWidth and m_textureHeight, which the
    // glTexImage2D below uses.
    const int factor = FitToLimits(internalFormat, format, type);
    const auto textureWidth = static_cast<GLsizei>(m_textureWidth);
    const auto textureHeight = static_cast<GLsizei>(m_textureHeight);
    // Storage of the full power-of-two size is allocated with no pixels; the image goes in at
    // Upload.
    glTexImage2D(m_target, 0, internalFormat, textureWidth, textureHeight, 0, format, type, nullptr);

    // A shrunk texture cannot hold the image, and a repeating one must be filled by it for the
    // wrap to tile it, so then the image is scaled to the texture and the texture's size is
    // recorded as the image size.
    if ((factor > 1 || (flags & kRepeat) != 0) && (textureWidth != image.width || textureHeight != image.height)) {
        image.Rescale(textureWidth, textureHeight);
        m_imageWidth = m_textureWidth;
        m_imageHeight = m_textureHeight;
    }
    if (alpha)
        image.MakeAlpha(image.width, image.height);
    image.Upload(m_target, internalFormat, mipmaps);
    // Errors left by the upload are discarded, so a later glGetError sees only newer calls.
    ClearGLErrors();
}

int LGLTexture::FitToLimits(GLint internalFormat, GLenum format, GLenum type)
{
    Bind();
    // Cleared first so glGetError below reports only the proxy call.
    ClearGLErrors();
    int factor = 1;
    GLint tryFormat = internalFormat;
    // e.g. 4096 x 1024 refused once becomes 2048 x 512 with factor 2; the loop stops when either
    // side reaches 1.
    while (m_textureWidth > 1 && m_textureHeight > 1) {
        const auto width = static_cast<GLsizei>(m_textureWidth);
        const auto height = static_cast<GLsizei>(m_textureHeight);
        glTexImage2D(GL_PROXY_TEXTURE_2D, 0, tryFormat, width, height, 0, format, type, nullptr);
        if (glGetError() == GL_NO_ERROR)
            break;
        GLint proxyWidth = 0;
        GLint proxyHeight = 0;
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &proxyHeight);
        // The next attempt uses the internal format the driver reports for the proxy.
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &tryFormat);
        if (proxyWidth == width && proxyHeight == height)
            break;
        m_textureWidth /= 2;
        m_textureHeight /= 2;
        factor *= 2;
    }
    ClearGLErrors();
    return factor;
}

void LGLTexture::SetFromBitmap(const ConstRCPtr<LBitmap>& bitmap)
{
    m_sourceBitmap = bitmap;
    // A null bitmap leaves the image empty and still builds a texture from it.
    LGLPixelImage image;
    // Locked until the upload is done. The lock of a view covers its
    // parent's whole image, so the texture serves every view of that image.
    ConstRCPtr<LBitmapData> pixels;
    if (bitmap != nullptr) {
        pixels = bitmap->GetBitmapData();
        // Four bytes per pixel in BGRA order, read through the data's own stride.
        image.SetExternal(const_cast<LONG*>(pixels->GetPixelAddress(0, 0)), pixels->GetStride(), 4,
                          pixels->GetWidth(), pixels->GetHeight(), GL_BGRA, GL_UNSIGNED_BYTE);
    }
    Create(image, GL_RGBA8, 0, 1.0f);
}

void LGLTexture::Draw(float sourceLeft, float sourceTop, float sourceRight, float sourceBottom, float left,
                      float top, float right, float bottom) const
{
    const float s0 = TextureCoordinate(sourceLeft, m_imageWidth, m_textureWidth);
    const float s1 = TextureCoordinate(sourceRight, m_imageWidth, m_textureWidth);
    const float t0 = TextureCoordinate(sourceTop, m_imageHeight, m_textureHeight);
    const float t1 = TextureCoordinate(sourceBottom, m_imageHeight, m_textureHeight);
    // Texturing is on only for this quad, so later untextured drawing is not affected.
    glEnable(m_target);
    glBindTexture(m_target, m_textureName);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(left, top);
    glTexCoord2f(s0, t1);
    glVertex2f(left, bottom);
    glTexCoord2f(s1, t1);
    glVertex2f(right, bottom);
    glTexCoord2f(s1, t0);
    glVertex2f(right, top);
    glEnd();
    glDisable(m_target);
}

} // namespace HV
