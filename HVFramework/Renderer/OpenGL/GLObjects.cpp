/*
 * Queues the names of GL objects that die while their own context is not current, one queue per
 * registered context, and deletes them when that context is current again. Renderers register
 * contexts with AddGLContext and drop them with RemoveGLContext before deleting them;
 * DeleteGLObject deletes at once or queues, and DeletePendingGLObjects drains the current
 * context's queue. A mutex guards the list, and an atomic total lets the drain skip the lock when
 * nothing is owed. Framebuffer entry points are resolved here too.
 */
#include "Renderer/OpenGL/GLObjects.h"

#include "Renderer/OpenGL/GLPixelImage.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace HV {
namespace {

struct Owed {
    GLObjectKind kind;
    GLuint name;
    GLsizei count;
};

struct OwedList {
    HGLRC context;
    std::vector<Owed> objects;
};

struct Owners {
    std::mutex lock;
    // One entry per context the renderers made; few, so a plain list.
    std::vector<OwedList> contexts;
    // Objects owed by all of them: a frame start looks no further when 0.
    std::atomic<std::size_t> owed{0};

    std::vector<OwedList>::iterator FindLocked(HGLRC context)
    {
        return std::ranges::find(contexts, context, &OwedList::context);
    }
};

// Leaked: objects may die while statics are destroyed at exit.
Owners& State()
{
    static auto* owners = new Owners;
    return *owners;
}

// With the owner current.
void DeleteNow(const Owed& object)
{
    switch (object.kind) {
    case GLObjectKind::kTexture:
        // Textures and lists are checked first, so names the context no longer has are skipped.
        if (glIsTexture(object.name))
            glDeleteTextures(1, &object.name);
        break;
    case GLObjectKind::kDisplayLists:
        if (glIsList(object.name))
            glDeleteLists(object.name, object.count);
        break;
    case GLObjectKind::kFramebuffer:
        if (const auto remove = GLFramebuffers().remove)
            remove(1, &object.name);
        break;
    }
    ClearGLErrors();
}

template <class F>
void Resolve(F& entry, const char* name)
{
    // wglGetProcAddress answers null for a name it cannot find, which leaves Complete false, so
    // the lookup runs again next call.
    entry = reinterpret_cast<F>(wglGetProcAddress(name));
}

} // namespace

const GLFramebufferEntries& GLFramebuffers()
{
    static GLFramebufferEntries entries;
    if (!entries.Complete()) {
        Resolve(entries.gen, "glGenFramebuffers");
        Resolve(entries.remove, "glDeleteFramebuffers");
        Resolve(entries.bind, "glBindFramebuffer");
        Resolve(entries.texture2D, "glFramebufferTexture2D");
        Resolve(entries.status, "glCheckFramebufferStatus");
    }
    return entries;
}

void DeleteGLObject(HGLRC owner, GLObjectKind kind, GLuint name, GLsizei count)
{
    const Owed object{kind, name, count};
    // A null owner never deletes at once and, since AddGLContext never lists null, is dropped
    // below.
    if (owner != nullptr && owner == wglGetCurrentContext()) {
        DeleteNow(object);
        return;
    }
    Owners& owners = State();
    std::lock_guard guard(owners.lock);
    const auto found = owners.FindLocked(owner);
    if (found == owners.contexts.end())
        return; // deleted with its context, or of one no renderer made
    found->objects.push_back(object);
    ++owners.owed;
}

void DeletePendingGLObjects()
{
    Owners& owners = State();
    // The atomic total is read without the lock: at 0 there is nothing to find.
    if (owners.owed == 0)
        return;
    std::vector<Owed> objects;
    {
        std::lock_guard guard(owners.lock);
        const auto found = owners.FindLocked(wglGetCurrentContext());
        if (found == owners.contexts.end())
            return;
        // The queue is swapped out under the lock and deleted after it is released, so no GL call
        // runs while the lock is held.
        objects.swap(found->objects);
        owners.owed -= objects.size();
    }
    for (const Owed& object : objects)
        DeleteNow(object);
}

void AddGLContext(HGLRC context)
{
    Owners& owners = State();
    std::lock_guard guard(owners.lock);
    if (context != nullptr && owners.FindLocked(context) == owners.contexts.end())
        owners.contexts.push_back({context, {}});
}

void RemoveGLContext(HGLRC context)
{
    Owners& owners = State();
    std::lock_guard guard(owners.lock);
    const auto found = owners.FindLocked(context);
    if (found == owners.contexts.end())
        return;
    // The total drops by what this context still owed, keeping it the sum of all queues.
    owners.owed -= found->objects.size();
    owners.contexts.erase(found);
}

} // namespace HV
