/*
 * Wraps a block of consecutive display-list names, generated lazily on the first BeginList in
 * whichever context is current then; that context is remembered as the owner. Compiling and
 * replaying go through HasBlock or an owner check, so calls from another context fail, and the
 * destructor hands the block to DeleteGLObject.
 */
#include "Renderer/OpenGL/GLDisplayList.h"

#include "Renderer/OpenGL/GLObjects.h"
#include "Renderer/OpenGL/GLPixelImage.h"

#include <GL/gl.h>

namespace HV {

RCPtr<LGLDisplayList> LGLDisplayList::Create(std::int32_t count)
{
    if (count == 0)
        return nullptr;
    return RCPtr<LGLDisplayList>(new LGLDisplayList(count));
}

LGLDisplayList::~LGLDisplayList()
{
    if (m_base != -1)
        DeleteGLObject(m_owner, GLObjectKind::kDisplayLists, static_cast<GLuint>(m_base), m_count);
}

bool LGLDisplayList::HasBlock() const
{
    // Another context's lists of these numbers are not this block.
    return m_base != -1 && m_owner == wglGetCurrentContext() && glIsList(static_cast<GLuint>(m_base));
}

int LGLDisplayList::BeginList(std::int32_t index)
{
    if (m_base == -1) {
        // glGenLists answers 0 when it cannot allocate; that and a count of 0 both leave m_base at
        // -1, so a later BeginList tries again.
        const GLuint base = m_count > 0 ? glGenLists(m_count) : 0;
        m_base = base == 0 ? -1 : static_cast<std::int32_t>(base);
        m_owner = wglGetCurrentContext();
    }
    if (!HasBlock())
        return E_FAIL;
    glNewList(static_cast<GLuint>(m_base + index), GL_COMPILE);
    return 0;
}

int LGLDisplayList::EndList()
{
    if (!HasBlock())
        return E_FAIL;
    glEndList();
    return 0;
}

int LGLDisplayList::CallLists(std::int32_t start, std::int32_t n) const
{
    if (m_base == -1 || m_owner != wglGetCurrentContext())
        return E_FAIL;
    if (std::int64_t{start} + n > m_count)
        return E_INVALIDARG;
    for (std::int32_t i = start; i < start + n; ++i) {
        const auto list = static_cast<GLuint>(m_base + i);
        if (!glIsList(list))
            return E_FAIL;
        glCallList(list);
    }
    return 0;
}

} // namespace HV
