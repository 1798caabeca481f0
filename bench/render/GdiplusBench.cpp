// The GDI+ subset against Cairo alone: a 100 x 100 opaque GdipFillRectangleI
// on a 324 x 219 image against cairo_rectangle + cairo_fill on a Cairo ARGB32
// surface of that size (goal: at most 3 times), and GdipDrawString of a
// 20-character line in DejaVu Sans 9 pt against cairo_show_glyphs of the same
// glyphs with the same FreeType face and size (goal: at most 3 times).
#include "BenchRatio.h"
#include "gdiplus.h"

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <string>
#include <vector>

using namespace Gdiplus;

namespace {

// Both libraries draw into an image of this size, so the fill and the string cover the same pixels
// on either side.
constexpr int Width = 324;
constexpr int Height = 219;
constexpr const char16_t* Line = u"Velmora output 1-2 L";
// In points. The Cairo side turns this into pixels at 96 per inch (9 x 96 / 72 = 12), while GDI+
// gets the point size itself through UnitPoint.
constexpr double PointSize = 9;

// Ends the process on any failed setup or drawing call, so a failed call stops the run instead of
// being timed.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void BM_CairoFillRectangle(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.6, 1);
    for (auto _ : state) {
        // cairo_fill consumes the path, so the rectangle is built again on each pass. It spans
        // 100,50 to 200,150, the same rectangle GdipFillRectangleI fills.
        cairo_rectangle(cr, 100, 50, 100, 100);
        cairo_fill(cr);
        // Flushes so that pending drawing reaches the surface's pixels inside the timed loop.
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// A GDI+ target: a 32-bit ARGB bitmap of the benchmark's size, a graphics context on it cleared to
// white, and one solid brush of the given colour. The destructor frees them in reverse order of
// creation.
struct Target {
    GpBitmap* image = nullptr;
    GpGraphics* graphics = nullptr;
    GpSolidFill* brush = nullptr;

    explicit Target(ARGB color)
    {
        // Stride 0 and a null scan0 buffer let GDI+ allocate the pixels itself.
        Check(GdipCreateBitmapFromScan0(Width, Height, 0, PixelFormat32bppARGB, nullptr, &image) == Ok);
        Check(GdipGetImageGraphicsContext(image, &graphics) == Ok);
        Check(GdipGraphicsClear(graphics, 0xFFFFFFFF) == Ok);
        Check(GdipCreateSolidFill(color, &brush) == Ok);
    }
    ~Target()
    {
        GdipDeleteBrush(brush);
        GdipDeleteGraphics(graphics);
        GdipDisposeImage(image);
    }
};

void BM_GdipFillRectangleI(benchmark::State& state)
{
    Target target(0xFF336699);
    for (auto _ : state) {
        Check(GdipFillRectangleI(target.graphics, target.brush, 100, 50, 100, 100) == Ok);
        benchmark::ClobberMemory();
    }
}

// The glyphs of the line laid out with FreeType's advances, as the baseline
// draws them.
std::vector<cairo_glyph_t> LaidOut(FT_Face face, double pixels)
{
    // The size is in 26.6 fixed point: 12 pixels become 768.5, truncated to 768 sixty-fourths. At
    // 72 dpi a point equals a pixel, so the face is sized in pixels.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(pixels * 64 + 0.5), 72, 72);
    std::vector<cairo_glyph_t> glyphs;
    // The pen starts 2 pixels in, at the x of the GDI+ layout rectangle. Each glyph sits on a
    // baseline at y 20.
    double x = 2;
    for (const char16_t* c = Line; *c != 0; ++c) {
        const FT_UInt index = FT_Get_Char_Index(face, *c);
        // Unhinted outlines, matching the font options set on the Cairo context, so the advances
        // are not snapped to whole pixels.
        FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        glyphs.push_back({index, x, 20});
        // linearHoriAdvance is in 16.16 fixed point; dividing by 65536 gives the advance in
        // pixels.
        x += face->glyph->linearHoriAdvance / 65536.0;
    }
    return glyphs;
}

void BM_CairoShowGlyphs(benchmark::State& state)
{
    FT_Library library = nullptr;
    Check(FT_Init_FreeType(&library) == 0);
    // Fontconfig resolves the family name to a font file, applying its usual substitutions first.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    Check(match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch);
    FT_Face face = nullptr;
    Check(FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &face) == 0);
    const double pixels = PointSize * 96 / 72;
    const std::vector<cairo_glyph_t> glyphs = LaidOut(face, pixels);
    // The Cairo face wraps the FreeType face, so the FreeType face is freed only after the Cairo
    // face is destroyed and Cairo's static caches are reset below.
    cairo_font_face_t* fontFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, fontFace);
    cairo_set_font_size(cr, pixels);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    for (auto _ : state) {
        // The layout is done once above, so only the drawing of the glyphs is timed here.
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(fontFace);
    cairo_debug_reset_static_data();
    FT_Done_Face(face);
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    FT_Done_FreeType(library);
}

void BM_GdipDrawString(benchmark::State& state)
{
    // Opaque black, the same colour as the Cairo source.
    Target target(0xFF000000);
    GpFontFamily* family = nullptr;
    GpFont* font = nullptr;
    Check(GdipCreateFontFamilyFromName(u"DejaVu Sans", nullptr, &family) == Ok);
    Check(GdipCreateFont(family, static_cast<REAL>(PointSize), FontStyleRegular, UnitPoint, &font) == Ok);
    // A zero-size layout rectangle places the string from 2,10 without wrapping. The length -1
    // means the line is read up to its terminating zero.
    const GpRectF at{2, 10, 0, 0};
    for (auto _ : state) {
        Check(GdipDrawString(target.graphics, Line, -1, font, &at, nullptr, target.brush) == Ok);
        benchmark::ClobberMemory();
    }
    GdipDeleteFont(font);
    GdipDeleteFontFamily(family);
}

} // namespace

BENCHMARK(BM_CairoFillRectangle);
BENCHMARK(BM_GdipFillRectangleI);
BENCHMARK(BM_CairoShowGlyphs);
BENCHMARK(BM_GdipDrawString);
// Each ratio is registered at static initialisation, with the GDI+ benchmark as the first name and
// the Cairo baseline as the second.
[[maybe_unused]] const bool fillRatio = velmora::bench::RegisterRatio(
    "BM_GdipFillRectangleI", "BM_CairoFillRectangle", "GdipFillRectangleI within 3x of a Cairo fill", 3.0);
[[maybe_unused]] const bool textRatio = velmora::bench::RegisterRatio(
    "BM_GdipDrawString", "BM_CairoShowGlyphs", "GdipDrawString within 3x of cairo_show_glyphs", 3.0);
