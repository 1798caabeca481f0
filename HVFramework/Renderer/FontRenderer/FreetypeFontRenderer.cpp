#include "Renderer/FontRenderer/FreetypeFontRenderer.h"

#include "Renderer/FontRenderer/FontFileInfo.h"
#include "Utilities/Graphics/Font.h"

#include <platform/PathMapping.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_GLYPH_H

#include <algorithm>
#include <cstdint>
#include <string>

namespace HV {
namespace {

// The cache manager's bounds: open faces, sizes, bytes of cached data.
constexpr FT_UInt kMaxFaces = 8;
constexpr FT_UInt kMaxSizes = 16;
constexpr FT_ULong kMaxBytes = 4194304;
constexpr FT_UInt kResolution = 96;
// Below this size in points glyphs are rasterised in black and white.
constexpr float kGreyLevelsFromPoints = 8.0f;

// The process-wide FreeType state. Renderers share it; the count says how
// many are alive, and the last one closes it.
struct FreetypeState
{
    FT_Library library = nullptr;
    FTC_Manager manager = nullptr;
    FTC_CMapCache charmapCache = nullptr;
    FTC_ImageCache glyphCache = nullptr;
    int renderers = 0;
};

FreetypeState& State()
{
    static FreetypeState s_state;
    return s_state;
}

// Opens the FreeType library and its cache manager; a step that fails
// leaves it and the later ones unset, and size look-ups then fail.
void OpenFreetype(FreetypeState& state)
{
    if (FT_Init_FreeType(&state.library) != 0) {
        state.library = nullptr;
        return;
    }
    if (FTC_Manager_New(state.library, kMaxFaces, kMaxSizes, kMaxBytes, &LFreetypeFontRenderer::RequestFace,
                        nullptr, &state.manager) != 0) {
        state.manager = nullptr;
        return;
    }
    if (FTC_CMapCache_New(state.manager, &state.charmapCache) != 0) {
        state.charmapCache = nullptr;
        return;
    }
    if (FTC_ImageCache_New(state.manager, &state.glyphCache) != 0)
        state.glyphCache = nullptr;
}

void CloseFreetype(FreetypeState& state)
{
    // The manager's caches go with it.
    if (state.manager != nullptr)
        FTC_Manager_Done(state.manager);
    if (state.library != nullptr)
        FT_Done_FreeType(state.library);
    state = FreetypeState{};
}

// The font's size on its face (which the look-up makes the face's active
// size), or null when the face cannot be had. Throws when the font has no
// catalogue record.
FT_Size LookupSize(const ConstRCPtr<LFont>& font)
{
    const std::int32_t faceID = LFontFileInfo::GetFileID(font);
    const float height = font->GetSize() * 64.0f;
    FreetypeState& state = State();
    // Sizes beyond 26.6's range have no face size.
    if (state.manager == nullptr || !(height >= 0.0f && height < 2147483648.0f))
        return nullptr;
    FTC_ScalerRec scaler{};
    scaler.face_id = reinterpret_cast<FTC_FaceID>(static_cast<std::intptr_t>(faceID));
    scaler.width = 0;
    scaler.height = static_cast<FT_UInt>(static_cast<std::int32_t>(height));
    scaler.pixel = 0;
    scaler.x_res = kResolution;
    scaler.y_res = kResolution;
    FT_Size size = nullptr;
    if (FTC_Manager_LookupSize(state.manager, &scaler, &size) != 0)
        return nullptr;
    return size;
}

// The slot's bitmap in a buffer of its own, one byte of coverage a pixel:
// black-and-white bitmaps are expanded to 0 and 255, others copied as they
// are (rows × pitch bytes).
RCPtr<LPixelBuffer<unsigned char>> CopyBitmap(const FT_Bitmap& bitmap)
{
    const int width = static_cast<int>(bitmap.width);
    const int rows = static_cast<int>(bitmap.rows);
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
        return RCPtr<LPixelBuffer<unsigned char>>(new LPixelBuffer<unsigned char>(width, rows, bitmap.pitch, bitmap.buffer));
    RCPtr<LPixelBuffer<unsigned char>> pixels(new LPixelBuffer<unsigned char>(width, rows, width, nullptr));
    for (int y = 0; y < rows; ++y) {
        const unsigned char* source = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
        unsigned char* row = pixels->GetPixelAddress(0, y);
        for (int x = 0; x < width; ++x)
            row[x] = (source[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
    }
    return pixels;
}

} // namespace

LFreetypeFontRenderer::LFreetypeFontRenderer(const RCPtr<LGlyphProcessor>& processor,
                                             const RCPtr<LGlyphProcessor>& measureProcessor)
    : LFontRenderer(processor, measureProcessor)
{
    // A second renderer shares what the first built: rebuilding would
    // renumber the catalogue under the faces the cache manager holds.
    FreetypeState& state = State();
    if (state.renderers == 0) {
        LFontFileInfo::BuildCatalogue();
        OpenFreetype(state);
    }
    ++state.renderers;
}

LFreetypeFontRenderer::~LFreetypeFontRenderer()
{
    FreetypeState& state = State();
    if (--state.renderers > 0)
        return;
    CloseFreetype(state);
    LFontFileInfo::EmptyCatalogue();
}

int LFreetypeFontRenderer::RequestFace(void* faceID, FT_LibraryRec_* library, void* /*requestData*/,
                                       FT_FaceRec_** face)
{
    const String& path = LFontFileInfo::GetFileName(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(faceID)));
    if (path.IsEmpty())
        return FT_Err_Cannot_Open_Resource;
    // FreeType opens the file itself, so it needs the file's path here.
    const velmora::platform::MappedPath mapped = velmora::platform::MapWindowsPath(path.GetData());
    if (mapped.status != velmora::platform::MappedPath::Status::Found)
        return FT_Err_Cannot_Open_Resource;
    return FT_New_Face(library, mapped.host.string().c_str(), 0, face);
}

int LFreetypeFontRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& height, LONG& ascent,
                                          LONG& descent) const
{
    const FT_Size size = LookupSize(font);
    if (size == nullptr)
        return E_FAIL;
    const FT_Size_Metrics& metrics = size->metrics;
    ascent = -static_cast<LONG>(metrics.ascender >> 6);
    descent = -static_cast<LONG>(metrics.descender >> 6);
    const LONG emPixels = static_cast<LONG>(96.0f * font->GetSize() / 72.0f);
    height = std::max(static_cast<LONG>(metrics.height >> 6), emPixels);
    if (height < descent - ascent)
        height = descent - ascent;
    return S_OK;
}

int LFreetypeFontRenderer::RenderString(const String& text, const ConstRCPtr<LFont>& font,
                                        const RCPtr<LGlyphProcessor>& processor, int start, float maxWidth,
                                        int mode) const
{
    const FT_Size size = LookupSize(font);
    if (size == nullptr || processor == nullptr)
        return 0;
    const FT_Face face = size->face;
    const bool kerning = FT_HAS_KERNING(face);
    const FT_Render_Mode renderMode =
        font->GetSize() >= kGreyLevelsFromPoints ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
    const FT_Render_Mode otherMode =
        renderMode == FT_RENDER_MODE_NORMAL ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;

    LGlyphProcessor::SGlyphInfo glyph;
    glyph.flags = start;
    FT_UInt previous = 0;
    processor->BeginString(font, mode);

    const int count = text.GetLength();
    const char16_t* units = text.GetData();
    int i = 0;
    for (; i < count; ++i) {
        glyph.character = units[i];
        glyph.glyphIndex = 0;
        glyph.bitmap = nullptr;
        glyph.box = {};
        glyph.advance = {};

        const int needs = processor->IsGlyphCached(glyph);
        const FT_UInt index = needs != 0 ? FT_Get_Char_Index(face, units[i]) : static_cast<FT_UInt>(glyph.glyphIndex);
        if (index == 0)
            continue;

        FT_Glyph loaded = nullptr;
        if (needs != 0) {
            if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 || FT_Get_Glyph(face->glyph, &loaded) != 0) {
                glyph.flags = i + 1;
                continue;
            }
            glyph.glyphIndex = static_cast<std::int32_t>(index);
            glyph.advance.x = static_cast<std::int16_t>(face->glyph->advance.x);
            glyph.advance.y = static_cast<std::int16_t>(face->glyph->advance.y);
        }
        if ((needs & (LGlyphProcessor::kNeedBox | LGlyphProcessor::kNeedBitmap)) != 0) {
            FT_BBox box{};
            FT_Glyph_Get_CBox(loaded, FT_GLYPH_BBOX_PIXELS, &box);
            // Edges are kept in a byte each; glyphs of more than 127 pixels
            // do not occur at the sizes drawn.
            glyph.box.left = static_cast<std::int8_t>(box.xMin);
            glyph.box.top = static_cast<std::int8_t>(-box.yMax);
            glyph.box.right = static_cast<std::int8_t>(box.xMax);
            glyph.box.bottom = static_cast<std::int8_t>(-box.yMin);
        }
        if ((needs & LGlyphProcessor::kNeedBitmap) != 0) {
            if (FT_Render_Glyph(face->glyph, renderMode) != 0 && FT_Render_Glyph(face->glyph, otherMode) != 0) {
                FT_Done_Glyph(loaded);
                glyph.flags = i + 1;
                continue;
            }
            glyph.bitmap = CopyBitmap(face->glyph->bitmap);
        }

        if (kerning) {
            if (previous != 0) {
                FT_Vector delta{};
                FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &delta);
                glyph.penX += static_cast<float>(delta.x) / 64.0f;
            } else if (glyph.box.left < 0) {
                // The first glyph starts at its ink.
                glyph.penX -= glyph.box.left;
            }
        }

        if (maxWidth > 0.0f && glyph.box.right + glyph.penX > maxWidth) {
            if (loaded != nullptr)
                FT_Done_Glyph(loaded);
            glyph.bitmap = nullptr;
            break;
        }

        processor->ProcessGlyph(glyph);
        if (loaded != nullptr)
            FT_Done_Glyph(loaded);

        glyph.penX += static_cast<float>(glyph.advance.x) / 64.0f;
        glyph.penY += static_cast<float>(glyph.advance.y) / 64.0f;
        glyph.bitmap = nullptr;
        previous = index;
        glyph.flags = i + 1;
    }

    processor->EndString();
    return i;
}

} // namespace HV
