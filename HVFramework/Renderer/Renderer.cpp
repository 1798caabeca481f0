/*
 * Keeps the drawing state that every renderer shares: a stack of open frames, each on a render
 * context, and for the innermost one a current state (origin, clip, alpha, stencil) plus a stack
 * of saved copies. RenderStart and RenderFinish push and pop contexts. PushTranslation, PushClip
 * and PushState save the current state before changing it, and PopState restores the last saved
 * copy. Origin and clip changes go through the virtual SetOrigin, which adds an offset, and
 * SetClipRect, so a renderer can follow them with its device work.
 */
#include "Renderer/Renderer.h"

#include "ObjectBase/Exception.h"
#include "Renderer/D3D9Renderer.h"
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "Renderer/Gdi/GDIRenderer.h"
#include "Renderer/OpenGL/GLGlyphRenderer.h"
#include "Renderer/OpenGL/GLRenderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace HV {
namespace {

// Half away from zero, kept in layout space.
double RoundCoordinate(double v)
{
    // Adding or subtracting a half before truncating rounds halves outward: 2.5 gives trunc(3.0) =
    // 3, -2.5 gives trunc(-3.0) = -3, and 1.4 gives trunc(1.9) = 1.
    return std::trunc(v < 0 ? v - 0.5 : v + 0.5);
}

PointT<double> RoundPoint(double x, double y)
{
    return {RoundCoordinate(x), RoundCoordinate(y)};
}

// The clip a relative PushClip sets before the origin moves: `clip` within
// the area and the current clip, normalised.
RectT<double> RelativeClip(const RectT<double>& area, const RectT<double>& clip, const RectT<double>& current)
{
    // The clip is narrowed in place, first to the area and then to the current clip, all in the
    // current origin's coordinates; PushClipAt shifts the result once the origin has moved.
    RectT<double> r = clip;
    RectT<double>::Intersect(r, r, area);
    RectT<double>::Intersect(r, r, current);
    // Without an overlap the extent comes out negative, and normalising
    // would turn it into the gap between the two; an empty clip is meant.
    r.width = std::max(r.width, 0.0);
    r.height = std::max(r.height, 0.0);
    r.Normalize();
    return r;
}

} // namespace

ConstRCPtr<LStencil> LStencil::Create(LONG width, LONG height)
{
    return ConstRCPtr<LStencil>(new LStencil(width, height));
}

ConstRCPtr<LStencil> LStencil::CreateSameSize(const ConstRCPtr<LStencil>& other)
{
    return Create(other->GetWidth(), other->GetHeight());
}

LRenderContextInfo::LRenderContextInfo(const RectT<LONG>& paintRect, HWND window, bool offscreen)
    : m_window(window), m_offscreen(offscreen ? 1 : 0), m_paintRect(paintRect),
      m_deviceContext(window != nullptr ? GetDC(window) : nullptr)
{
}

ConstRCPtr<LRenderer> LRenderer::Create(int type, HWND window)
{
    switch (type) {
    case 0: {
        // Text goes through FreeType into the glyph atlases of the OpenGL
        // renderer's glyph processor, which both draws and measures.
        const RCPtr<LGlyphProcessor> glyphs(new LGLGlyphRenderer);
        // The same object fills both of the font renderer's glyph parameters, so drawing and
        // measuring share one set of atlases.
        const ConstRCPtr<LFontRenderer> fonts(new LFreetypeFontRenderer(glyphs, glyphs));
        return ConstRCPtr<LRenderer>(new LGLRenderer(fonts, window));
    }
    case 1:
        return ConstRCPtr<LRenderer>(new LGDIRenderer);
    case 2:
        return ConstRCPtr<LRenderer>(new LD3D9Renderer);
    default:
        HV_THROW(std::domain_error, "HV::LRenderer::Create");
    }
}

const LRenderContextInfo* LRenderer::GetCurrentContext() const
{
    return CurrentContext();
}

RenderState& LRenderer::ResetScratchState()
{
    // The scratch state is reset on every call, so anything a caller writes to it without an open
    // frame is gone by the next call.
    m_scratchState = RenderState();
    return m_scratchState;
}

int LRenderer::SetPaintRect(const RectT<LONG>& rect)
{
    if (LRenderContextInfo* context = CurrentContext())
        context->SetPaintRect(rect);
    return 0;
}

int LRenderer::SetStencil(const ConstRCPtr<LStencil>& stencil)
{
    if (LRenderContextInfo* context = CurrentContext()) {
        RenderState& state = context->GetCurrentState();
        if (state.stencil != stencil)
            state.stencil = stencil;
    }
    return 0;
}

int LRenderer::RenderStart(const ConstRCPtr<LRenderContextInfo>& context)
{
    if (context == nullptr)
        HV_THROW(std::runtime_error, "HV::LRenderer::RenderStart", "Render context is NULL");
    // A context can be open only once in the stack; starting it again while its frame is still
    // open throws, even with other frames above it.
    if (std::find(m_contexts.begin(), m_contexts.end(), context) != m_contexts.end())
        HV_THROW(std::runtime_error, "HV::LRenderer::RenderStart", "Render context reentered.");
    m_contexts.push_back(context);
    return 0;
}

int LRenderer::RenderFinish(const ConstRCPtr<LRenderContextInfo>& context)
{
    // Frames close in reverse order of opening; finishing on an empty stack throws as well.
    if (m_contexts.empty() || m_contexts.back() != context)
        HV_THROW(std::runtime_error, "HV::LRenderer::RenderFinish",
                 "RenderFinish context does not match RenderStart context");
    m_contexts.pop_back();
    return 0;
}

void LRenderer::SaveState(LRenderContextInfo& context)
{
    context.GetSavedStates().push_back(context.GetCurrentState());
}

void LRenderer::PushState()
{
    if (LRenderContextInfo* context = CurrentContext())
        SaveState(*context);
}

void LRenderer::PushTranslation(const PointT<double>& offset)
{
    LRenderContextInfo* context = CurrentContext();
    if (context == nullptr)
        return;
    PushState();
    // For an offset of (10.6, -3.5) the origin moves by (11, -4) and the clip by (-11, +4), so the
    // clip keeps its place on the target.
    const PointT<double> p = RoundPoint(offset.x, offset.y);
    SetOrigin(p);
    RectT<double>& clip = context->GetCurrentState().clip;
    clip.x -= p.x;
    clip.y -= p.y;
}

void LRenderer::PushClip(const RectT<double>& area, const RectT<double>& clip, const ConstRCPtr<LStencil>& stencil,
                         bool relative)
{
    LRenderContextInfo* context = CurrentContext();
    if (context == nullptr)
        return;
    const RenderState& state = context->GetCurrentState();
    if (relative) {
        PushClipAt(*context, RoundPoint(area.x, area.y), RelativeClip(area, clip, state.clip), stencil, true);
        return;
    }
    // The area here is in target coordinates. Its corner minus the current origin is the offset
    // that SetOrigin adds: with the origin at (5, 5) and the area at (12.4, 7), the offset is (7,
    // 2) and the new origin is (12, 7). The clip is only normalised, not shifted.
    RectT<double> r = clip;
    r.Normalize();
    PushClipAt(*context, RoundPoint(area.x - state.origin.x, area.y - state.origin.y), r, stencil, false);
}

bool LRenderer::PushRelativeClipIfChanging(const RectT<double>& area, const RectT<double>& clip,
                                           const ConstRCPtr<LStencil>& stencil)
{
    LRenderContextInfo* context = CurrentContext();
    if (context == nullptr)
        return false;
    const RenderState& state = context->GetCurrentState();
    const PointT<double> p = RoundPoint(area.x, area.y);
    const RectT<double> r = RelativeClip(area, clip, state.clip);
    if (stencil == nullptr && p.x == 0 && p.y == 0 && r == state.clip)
        return false;
    PushClipAt(*context, p, r, stencil, true);
    return true;
}

void LRenderer::PushClipAt(LRenderContextInfo& context, const PointT<double>& corner, const RectT<double>& clip,
                           const ConstRCPtr<LStencil>& stencil, bool relative)
{
    // The state is saved first so that the copy holds the clip and origin from before the push.
    // The clip is set before the origin moves, so renderers see them in that order.
    SaveState(context);
    SetClipRect(clip);
    SetOrigin(corner);
    // The context's own state: the saved states may move in memory as they
    // grow, the current state does not.
    RenderState& state = context.GetCurrentState();
    // A relative clip was computed before the move; subtracting the corner puts it in the new
    // origin's coordinates.
    if (relative) {
        state.clip.x -= corner.x;
        state.clip.y -= corner.y;
    }
    if (stencil != nullptr) {
        // When a stencil is already active, a new stencil with the given one's size replaces it.
        // Only a push into an inactive state installs the given stencil itself and marks it
        // active.
        if (state.stencilActive) {
            SetStencil(LStencil::CreateSameSize(stencil));
        } else {
            SetStencil(stencil);
            state.stencilActive = true;
        }
    }
}

void LRenderer::PopState()
{
    LRenderContextInfo* context = CurrentContext();
    if (context == nullptr || context->GetSavedStates().empty())
        return;
    // The saved state's fields are taken out and its stencil reference moved,
    // rather than the state copied: no reference is counted for it.
    RenderState& top = context->GetSavedStates().back();
    const PointT<double> origin = top.origin;
    const RectT<double> clip = top.clip;
    const float alpha = top.alpha;
    const bool stencilActive = top.stencilActive;
    const ConstRCPtr<LStencil> stencil = std::move(top.stencil);
    context->GetSavedStates().pop_back();

    RenderState& state = context->GetCurrentState();
    // SetOrigin adds, so the difference is passed: a current origin of (12, 7) and a saved one of
    // (5, 5) give (-7, -2), which brings the origin back to (5, 5).
    SetOrigin({origin.x - state.origin.x, origin.y - state.origin.y});
    state.alpha = alpha;
    SetClipRect(clip);
    SetStencil(stencil);
    state.stencilActive = stencilActive;
}

void LRenderer::SetClipRect(const RectT<double>& rect)
{
    if (LRenderContextInfo* context = CurrentContext())
        context->GetCurrentState().clip = rect;
}

void LRenderer::SetOrigin(const PointT<double>& offset)
{
    if (LRenderContextInfo* context = CurrentContext()) {
        PointT<double>& origin = context->GetCurrentState().origin;
        origin.x += offset.x;
        origin.y += offset.y;
    }
}

} // namespace HV
