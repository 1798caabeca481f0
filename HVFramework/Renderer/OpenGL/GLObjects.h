#pragma once

#include "ui/Wgl.h"

#include <GL/gl.h>

namespace HV {

// OpenGL names belong to the context that made them: texture 1 of one
// context is not texture 1 of another, and a context's objects die with it.
// So objects keep the context they were made in and are deleted there: at
// once when it is current on this thread, otherwise when the renderer next
// makes it current; once the context is gone, nothing is left to delete.
enum class GLObjectKind { kTexture, kDisplayLists, kFramebuffer };

// Framebuffer objects are beyond OpenGL 1.1: their entries come from the
// driver by name, once a context is current. Resolved once a process, at the
// first call with a context current, and again until every entry is found.
struct GLFramebufferEntries {
    void(APIENTRY* gen)(GLsizei, GLuint*) = nullptr;
    void(APIENTRY* remove)(GLsizei, const GLuint*) = nullptr;
    void(APIENTRY* bind)(GLenum, GLuint) = nullptr;
    void(APIENTRY* texture2D)(GLenum, GLenum, GLenum, GLuint, GLint) = nullptr;
    GLenum(APIENTRY* status)(GLenum) = nullptr;

    bool Complete() const { return gen && remove && bind && texture2D && status; }
};
const GLFramebufferEntries& GLFramebuffers();

// Deletes the object `name` of `owner` (for display lists the block of
// `count` lists from `name` on).
void DeleteGLObject(HGLRC owner, GLObjectKind kind, GLuint name, GLsizei count = 1);
// Deletes what was left to the current context to delete.
void DeletePendingGLObjects();
// A context whose objects wait for it when they die while it is not
// current; only the renderer that made it knows when it becomes current.
void AddGLContext(HGLRC context);
// Before the context is deleted: what it still has to delete goes with it.
void RemoveGLContext(HGLRC context);

} // namespace HV
