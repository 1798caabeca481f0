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
