#pragma once

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ui/Wgl.h"

#include <cstdint>

namespace HV {

// A block of consecutive OpenGL display lists, allocated when the first one
// is compiled. Needs the renderer's context current.
class LGLDisplayList : public virtual LRefCountedObject
{
public:
    // A block of `count` lists, none allocated yet; null for 0.
    static RCPtr<LGLDisplayList> Create(std::int32_t count);
    // Deletes the block in the context that made it.
    ~LGLDisplayList() override;

    // Starts compiling list `index` (GL_COMPILE): 0, or E_FAIL when no
    // block could be allocated.
    int BeginList(std::int32_t index);
    // Ends the compilation: 0, or E_FAIL without a block.
    int EndList();
    // Replays lists start .. start + n - 1: 0; E_FAIL without a block (in
    // the current context) or when one of them is no list, E_INVALIDARG
    // past the block's end.
    int CallLists(std::int32_t start, std::int32_t n) const;

    std::int32_t GetBase() const { return m_base; }
    std::int32_t GetCount() const { return m_count; }

private:
    explicit LGLDisplayList(std::int32_t count) : m_count(count) {}
    bool HasBlock() const;

    std::int32_t m_base = -1;
    std::int32_t m_count;
    // The context the block belongs to.
    HGLRC m_owner = nullptr;
};

} // namespace HV
