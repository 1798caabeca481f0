// The drawing slots of the OpenGL renderer. Coordinates are pixels of the
// current context, y downwards, with the state's origin already applied as
// the modelview translation.
#include "Renderer/OpenGL/GLRenderer.h"

#include "ObjectBase/Exception.h"
#include "Renderer/OpenGL/GLPixelImage.h"
#include "Renderer/OpenGL/GLPolygon.h"
#include "Renderer/OpenGL/GLRenderContextInfo.h"

#include <GL/gl.h>

namespace HV {
namespace {

// Sets the colour with its alpha, so translucent colours mix with what is below under the alpha
// blending that ClearAndDrawSurface restores.
void SetColor(const ColorT& color)
{
    glColor4f(color.r, color.g, color.b, color.a);
}

// Widens the integer rectangle to double and normalizes it before the rectangle drawers take its
// corners.
RectT<double> Normalized(const RectT<LONG>& rect)
{
    RectT<double> r{static_cast<double>(rect.x), static_cast<double>(rect.y), static_cast<double>(rect.width),
                    static_cast<double>(rect.height)};
    r.Normalize();
    return r;
}

// The points as a tightly packed vertex array, drawn as `mode`.
void DrawPointArray(const PolylineT<float>& line, GLenum mode)
{
    // The vertex pointer below uses stride 0, which is right only if each point is exactly its x
    // and y floats side by side.
    static_assert(sizeof(PointT<float>) == 2 * sizeof(float));
    // Client array state is on only around the draw. In a display list being compiled,
    // glDrawArrays takes the vertices at compile time, so a cached list no longer depends on the
    // line's memory.
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, line.GetData());
    glDrawArrays(mode, 0, static_cast<GLsizei>(line.GetCount()));
    glDisableClientState(GL_VERTEX_ARRAY);
}

} // namespace

void LGLRenderer::DrawRectOutline(const RectT<LONG>& rect, const ColorT& color, float penWidth)
{
    // The line width stays in effect for later lines until another call sets it.
    glLineWidth(penWidth);
    SetColor(color);
    const RectT<double> r = Normalized(rect);
    // Five vertices end at the first corner, so the strip closes the outline.
    glBegin(GL_LINE_STRIP);
    glVertex2d(r.x, r.y);
    glVertex2d(r.x + r.width, r.y);
    glVertex2d(r.x + r.width, r.y + r.height);
    glVertex2d(r.x, r.y + r.height);
    glVertex2d(r.x, r.y);
    glEnd();
}

void LGLRenderer::FillRect(const RectT<LONG>& rect, const ColorT& color, bool blend)
{
    // The blended path paints a quad with texturing off, so a texture left bound cannot show
    // through the fill colour.
    if (blend) {
        SetColor(color);
        glDisable(GL_TEXTURE_2D);
        const RectT<double> r = Normalized(rect);
        glBegin(GL_QUADS);
        glVertex2d(r.x, r.y);
        glVertex2d(r.x + r.width, r.y);
        glVertex2d(r.x + r.width, r.y + r.height);
        glVertex2d(r.x, r.y + r.height);
        glEnd();
        return;
    }
    // Cleared, not painted: glClear writes the clear colour (transparent)
    // into the scissor box without blending, whatever the clip.
    const RenderState& state = GetCurrentState();
    // The scissor box is in surface coordinates, so the state's origin is added; e.g. origin (10,
    // 20) and rect (5, 5, 30, 10) clear the box (15, 25, 30, 10).
    SetScissor({state.origin.x + rect.x, state.origin.y + rect.y, static_cast<double>(rect.width),
                static_cast<double>(rect.height)});
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Puts back the scissor of the current clip, which the clear replaced.
    ApplyClip();
}

void LGLRenderer::DrawRect(const RectT<LONG>& rect, const ColorT& fill, const ColorT& outline, float outlineWidth)
{
    // A fully transparent fill or outline is skipped; the fill always takes the blended path, so
    // it never clears.
    if (fill.a > 0)
        FillRect(rect, fill, true);
    if (outline.a > 0)
        DrawRectOutline(rect, outline, outlineWidth);
}

void LGLRenderer::DrawColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset, bool keepCached)
{
    // The offset is issued before any list begins, so one cached list can be replayed at different
    // offsets; every return pops it.
    glPushMatrix();
    glTranslatef(static_cast<float>(offset.x), static_cast<float>(offset.y), 0);
    LGLDisplayList* compiling = nullptr;
    if (keepCached) {
        // The changed flag is the cache's bookkeeping, not part of the list.
        auto& changing = const_cast<ColorRectListT<float>&>(list);
        const bool changed = changing.IsChanged();
        changing.SetChanged(false);
        // A held entry is the list compiled at an earlier call and is replayed without walking the
        // rectangles.
        RCPtr<LGLDisplayList>& entry = m_colorRectCache.Get(list, changed);
        if (entry != nullptr) {
            entry->CallLists(0, 1);
            glPopMatrix();
            return;
        }
        entry = LGLDisplayList::Create(1);
        // BeginList returns 0 on success; otherwise the rectangles are still drawn directly below,
        // just not recorded.
        compiling = entry->BeginList(0) == 0 ? entry.Get() : nullptr;
    } else {
        // Drawn uncached: any list held for this object is dropped, so a later cached call
        // rebuilds it from the current rectangles.
        m_colorRectCache.Invalidate(list);
    }
    // Walks from the last index down, so where rectangles overlap, the first one in the list is
    // drawn last and ends on top.
    for (std::uint32_t i = list.GetCount(); i-- > 0;) {
        const RectT<float>& r = list.GetRect(i);
        // Each rectangle is scaled by the list's factors before it becomes whole pixels; e.g. x
        // 2.5 with scale 2 gives 5.
        const RectT<double> scaled{static_cast<double>(r.x * list.GetScaleX()),
                                   static_cast<double>(r.y * list.GetScaleY()),
                                   static_cast<double>(r.width * list.GetScaleX()),
                                   static_cast<double>(r.height * list.GetScaleY())};
        ColorT color;
        color.FromARGB(list.GetColor(i));
        // Always blended, so quads, never a clear, go into the list.
        FillRect(scaled.ToLong(), color, true);
    }
    if (compiling != nullptr) {
        compiling->EndList();
        // The closed list is replayed once, so the frame that built it shows the rectangles too.
        compiling->CallLists(0, 1);
    }
    glPopMatrix();
}

void LGLRenderer::DrawLine(const PointT<float>& from, const PointT<float>& to, const ColorT& color, float width)
{
    glLineWidth(width);
    SetColor(color);
    glBegin(GL_LINES);
    glVertex2f(from.x, from.y);
    glVertex2f(to.x, to.y);
    glEnd();
}

void LGLRenderer::DrawLineSegments(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                                   const PointT<float>& scale, bool keepCached)
{
    DrawPolylineSlot(PolylineSlot::kSegments, line, color, offset, scale, keepCached);
}

void LGLRenderer::DrawPolyline(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                               const PointT<float>& scale, bool keepCached)
{
    DrawPolylineSlot(PolylineSlot::kPolyline, line, color, offset, scale, keepCached);
}

void LGLRenderer::DrawPolygon(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                              const PointT<float>& scale, bool keepCached)
{
    DrawPolylineSlot(PolylineSlot::kOutline, line, color, offset, scale, keepCached);
}

void LGLRenderer::FillPolygon(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                              const PointT<float>& scale, bool keepCached)
{
    DrawPolylineSlot(PolylineSlot::kFill, line, color, offset, scale, keepCached);
}

void LGLRenderer::DrawPolylineSlot(PolylineSlot slot, const PolylineT<float>& line, const ColorT& color,
                                   const PointT<float>& offset, const PointT<float>& scale, bool keepCached)
{
    // Offset, scale, texture switch and colour come before any list begins, so they are not
    // recorded and each replay uses this call's values.
    glPushMatrix();
    glTranslatef(offset.x, offset.y, 0);
    glScalef(scale.x, scale.y, 1);
    if (slot != PolylineSlot::kOutline)
        glDisable(GL_TEXTURE_2D);
    SetColor(color);
    // The outline width is set outside the list, so replays use the line's current width; segments
    // and polylines set theirs inside the switch, where it is recorded.
    if (slot == PolylineSlot::kOutline)
        glLineWidth(line.GetLineWidth());

    // Each slot keeps its own cache, so the same line can hold a segments, a polyline, an outline
    // and a fill list at once.
    PolylineCache& own = slot == PolylineSlot::kSegments ? m_lineSegmentsCache
                         : slot == PolylineSlot::kPolyline ? m_polylineCache
                         : slot == PolylineSlot::kOutline  ? m_polygonOutlineCache
                                                           : m_fillPolygonCache;
    LGLDisplayList* compiling = nullptr;
    if (keepCached) {
        // The changed flag is the caches' bookkeeping, not part of the line.
        auto& changing = const_cast<PolylineT<float>&>(line);
        const bool changed = changing.IsChanged();
        changing.SetChanged(false);
        // Whichever of the outline and the fill sees the change first
        // consumes the flag, so it also drops the other's stale list.
        if (changed && slot == PolylineSlot::kOutline)
            m_fillPolygonCache.Invalidate(line);
        if (changed && slot == PolylineSlot::kFill)
            m_polygonOutlineCache.Invalidate(line);
        RCPtr<LGLDisplayList>& entry = own.Get(line, changed);
        if (entry != nullptr) {
            if (slot == PolylineSlot::kOutline)
                SetColor(color);
            entry->CallLists(0, 1);
            glPopMatrix();
            return;
        }
        entry = LGLDisplayList::Create(1);
        compiling = entry->BeginList(0) == 0 ? entry.Get() : nullptr;
    } else {
        // Drawn uncached: this slot's list for the line is dropped, and so is the partner list of
        // an outline or fill, so a later cached call recompiles from the current points.
        own.Invalidate(line);
        if (slot == PolylineSlot::kOutline)
            m_fillPolygonCache.Invalidate(line);
        if (slot == PolylineSlot::kFill)
            m_polygonOutlineCache.Invalidate(line);
    }

    switch (slot) {
    case PolylineSlot::kSegments:
        glLineWidth(line.GetLineWidth());
        DrawPointArray(line, GL_LINES);
        break;
    case PolylineSlot::kPolyline:
        glLineWidth(line.GetLineWidth());
        DrawPointArray(line, GL_LINE_STRIP);
        break;
    case PolylineSlot::kOutline:
        // Open: a closed outline repeats its first point at the end.
        glBegin(GL_LINE_STRIP);
        for (std::uint32_t i = 0; i < line.GetCount(); ++i)
            glVertex2f(line.GetAt(i).x, line.GetAt(i).y);
        glEnd();
        break;
    case PolylineSlot::kFill:
        // The fill is handed to a temporary CGLPolygon to tessellate; what it issues is recorded
        // like the other slots' vertices.
        CGLPolygon().Tessellate(line);
        break;
    }
    if (compiling != nullptr) {
        compiling->EndList();
        // Replayed once after closing, so the frame that built the list shows the line too.
        compiling->CallLists(0, 1);
    }
    glPopMatrix();
}

void LGLRenderer::DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, int resizeType)
{
    // A null bitmap is refused by throwing with E_INVALIDARG.
    if (bitmap == nullptr)
        HV_THROW_FAILED_RESULT("HV::LGLRenderer::DrawBitmap", E_INVALIDARG);
    // The source edges are the bitmap's place in the image the texture holds, so a view samples
    // its own part of its parent's texture.
    const auto sx = static_cast<float>(bitmap->GetX());
    const auto sy = static_cast<float>(bitmap->GetY());
    const LONG sw = bitmap->GetWidth();
    const LONG sh = bitmap->GetHeight();

    // Looked up with no change flag; the texture is rebuilt when there is no entry, it has no
    // name, or the name is not a texture in the current context.
    RCPtr<LGLTexture>& entry = m_bitmapTextureCache.Get(bitmap, false);
    if (entry == nullptr || entry->GetTextureName() == LGLTexture::kNoTexture ||
        !glIsTexture(entry->GetTextureName())) {
        entry = new LGLTexture;
        entry->SetFromBitmap(bitmap);
    }
    const LGLTexture& texture = *entry;
    // White, so the current colour does not tint the texels.
    glColor4f(1, 1, 1, 1);

    const LONG dx = destination.x;
    const LONG dy = destination.y;
    const LONG dw = destination.width;
    const LONG dh = destination.height;
    // At equal sizes every mode gives the same single image, so the plain stretch is used.
    if (sw == dw && sh == dh)
        resizeType = 0;
    const float right = sx + static_cast<float>(sw);
    const float bottom = sy + static_cast<float>(sh);
    // Positions are summed in 64 bits before conversion, so dx + dw cannot overflow a LONG.
    auto at = [](std::int64_t v) { return static_cast<float>(v); };
    switch (resizeType) {
    case 0:
        texture.Draw(sx, sy, right, bottom, at(dx), at(dy), at(std::int64_t{dx} + dw), at(std::int64_t{dy} + dh));
        break;
    case 1:
        // Whole tiles; the last column and row reach past the destination
        // and only the clip cuts them. An empty bitmap draws nothing.
        if (dw <= 0 || sw <= 0 || sh <= 0)
            break;
        // e.g. dx 0, dw 100, sw 30: tiles start at 0, 30, 60 and 90, and the last reaches 120.
        for (std::int64_t x = dx; x < std::int64_t{dx} + dw; x += sw) {
            for (std::int64_t y = dy; y < std::int64_t{dy} + dh; y += sh)
                texture.Draw(sx, sy, right, bottom, at(x), at(y), at(x + sw), at(y + sh));
        }
        break;
    case 2: {
        // Centered at natural size; e.g. dw 100, sw 30 gives cx = dx + 35, and a bitmap wider than
        // the destination gets a negative offset such as (20 - 30) / 2 = -5.
        const std::int64_t cx = dx + (std::int64_t{dw} - sw) / 2;
        const std::int64_t cy = dy + (std::int64_t{dh} - sh) / 2;
        texture.Draw(sx, sy, right, bottom, at(cx), at(cy), at(cx + sw), at(cy + sh));
        break;
    }
    default:
        HV_THROW(std::logic_error, "HV::LGLRenderer::DrawBitmap", "Invalid ResizeType passed to DrawBitmap!");
    }
}

int LGLRenderer::DrawSurface(const ConstRCPtr<LRenderContextInfo>& source, const PointT<LONG>& destination,
                             const RectT<LONG>& sourceRect)
{
    // Only an offscreen context of this renderer has a surface texture; anything else gives
    // E_INVALIDARG.
    const auto* surface = dynamic_cast<const LGLRenderContextInfo*>(source.Get());
    if (surface == nullptr || !surface->IsOffscreen())
        return E_INVALIDARG;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, surface->GetSurfaceTexture());
    glColor4f(1, 1, 1, 1);
    const auto w = static_cast<float>(surface->GetPaintRect().width);
    const auto h = static_cast<float>(surface->GetPaintRect().height);
    const auto sx = static_cast<float>(sourceRect.x);
    const auto sy = static_cast<float>(sourceRect.y);
    const auto sw = static_cast<float>(sourceRect.width);
    const auto sh = static_cast<float>(sourceRect.height);
    // Texture rows run bottom-up, so t is measured from the top; e.g. w 200, h 100 and source (20,
    // 10, 50, 30) give s from 0.1 to 0.35 and t from 0.9 to 0.6.
    const float s0 = sx / w;
    const float s1 = (sx + sw) / w;
    const float t0 = (h - sy) / h;
    const float t1 = (h - sy - sh) / h;
    const auto dx = static_cast<float>(destination.x);
    const auto dy = static_cast<float>(destination.y);
    // The quad has the source rectangle's size at the destination, so nothing is scaled.
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(dx, dy);
    glTexCoord2f(s0, t1);
    glVertex2f(dx, dy + sh);
    glTexCoord2f(s1, t1);
    glVertex2f(dx + sw, dy + sh);
    glTexCoord2f(s1, t0);
    glVertex2f(dx + sw, dy);
    glEnd();
    return 0;
}

int LGLRenderer::ClearAndDrawSurface(const ConstRCPtr<LRenderContextInfo>& source, const PointT<LONG>& offset)
{
    const auto* surface = dynamic_cast<const LGLRenderContextInfo*>(source.Get());
    if (surface == nullptr || !surface->IsOffscreen())
        return E_INVALIDARG;
    // The copy calls change the surface's textures, so the const context is used writably.
    auto& target = const_cast<LGLRenderContextInfo&>(*surface);
    // Draws into the surface itself, clipped to its whole paint area; PopState and RenderFinish
    // below undo these in reverse order.
    RenderStart(source);
    const RectT<LONG>& paint = surface->GetPaintRect();
    const RectT<double> area = paint.ToDouble();
    PushClip(area, area, nullptr, false);
    // The surface cannot be read while it is drawn into: its content goes
    // into the second texture, which then becomes the content.
    const GLuint content = target.BeginSurfaceCopy();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, content);
    glColor4f(1, 1, 1, 1);
    const auto x = static_cast<float>(paint.x);
    const auto w = static_cast<float>(paint.width);
    const auto h = static_cast<float>(paint.height);
    const auto ox = static_cast<float>(offset.x);
    const auto oy = static_cast<float>(offset.y);
    // Blending is replaced by plain copying, so the old content's alpha overwrites what is there
    // instead of mixing; the usual alpha blending is restored right after.
    glBlendFunc(GL_ONE, GL_ZERO);
    glBegin(GL_QUADS);
    // The content is shifted by offset, its rows flipped as t runs from 1 at the top to 0 at the
    // bottom.
    glTexCoord2f(x / w, 1);
    glVertex2f(ox, oy);
    glTexCoord2f(x / w, 0);
    glVertex2f(ox, oy + h);
    glTexCoord2f((x + w) / w, 0);
    glVertex2f(ox + w, oy + h);
    glTexCoord2f((x + w) / w, 1);
    glVertex2f(ox + w, oy);
    glEnd();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    PopState();
    RenderFinish(source);
    // Ends the copy only after RenderFinish has closed the frame drawn into the surface.
    target.EndSurfaceCopy();
    return 0;
}

} // namespace HV
