// GDI+ text: families through fontconfig, faces, layout and metrics through
// FreeType, glyphs drawn by Cairo from the same FreeType face.
//
// FreeType (one FT_Library) and fontconfig (one configuration) are set up on
// first use and released by ReleaseFontLibraries. Family names are resolved and
// faces matched and opened once per family and style; fonts share those faces,
// which are kept until ReleaseFontLibraries.
#include "GdiplusDraw.h"
#include "UiControl.h"
#include "gdiplus.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Gdiplus;
using velmora::platform::gdiplus::Live;
using velmora::platform::gdiplus::ObjectsLock;

namespace velmora::platform {
namespace {

// Faces named by the shipped skins that this system lacks, and the installed
// family each is drawn in.
constexpr std::pair<const char*, const char*> kSubstitutes[] = {
    {"arial", "Liberation Sans"},
    {"segoe ui", "DejaVu Sans"},
};
constexpr const char* kSansSerif = "DejaVu Sans";

struct Libraries {
    FT_Library freetype = nullptr;
    FcConfig* fontconfig = nullptr;
};

struct Family {
    std::string name; // as installed, UTF-8
};

// The design metrics GDI+ reports for a face, in font units:
// - em height: the head table's units per em;
// - cell ascent and descent: the OS/2 table's usWinAscent and usWinDescent
//   (the extent a Windows rasteriser reserves), or the hhea ascender and
//   negated descender for a face without an OS/2 table;
// - line spacing: the larger of the hhea line height (ascender - descender +
//   line gap) and the cell height (ascent + descent).
struct Metrics {
    int em = 2048;
    int ascent = 0;
    int descent = 0;
    int lineSpacing = 0;
    // Underline and strikeout, font units from the baseline, upwards.
    int underlinePosition = 0;
    int underlineThickness = 0;
    int strikeoutPosition = 0;
    int strikeoutThickness = 0;
};

// A family's face for a style, opened once: the FreeType face, the Cairo
// face that owns it (with what Cairo must synthesize set) and its metrics.
// Every font of that family and style shares it; each holds a reference to
// the Cairo face, and the FreeType face goes when Cairo lets go of it.
struct Face {
    FT_Face face = nullptr;
    cairo_font_face_t* cairoFace = nullptr;
    Metrics metrics;
};

struct Font {
    std::string family;
    REAL size = 0;
    INT style = 0;
    Unit unit = UnitPixel;
    FT_Face face = nullptr;
    cairo_font_face_t* cairoFace = nullptr;
    Metrics metrics;
    // Unhinted advances in pixels at `advancesAt` pixels, by glyph.
    double advancesAt = -1;
    std::unordered_map<FT_UInt, double> advances;

    ~Font()
    {
        if (cairoFace != nullptr)
            cairo_font_face_destroy(cairoFace);
    }
};

struct StringFormat {
    INT flags = 0;
    std::vector<CharacterRange> ranges;
};

struct Region {
    GpRectF bounds{0, 0, 0, 0};
};

struct TextObjects {
    Libraries libraries;
    // Families as named by callers, to their installed spelling (empty:
    // not installed).
    std::unordered_map<std::string, std::string> resolved;
    std::unordered_map<std::string, std::string> installed;
    // Faces opened, by installed family and style ("<style>:<family>").
    std::unordered_map<std::string, Face> faces;
    Live<Family> families;
    Live<Font> fonts;
    Live<StringFormat> formats;
    Live<Region> regions;
};

TextObjects& Text()
{
    static auto* objects = new TextObjects;
    return *objects;
}

// With ObjectsLock held.
Libraries* Open()
{
    Libraries& libs = Text().libraries;
    if (libs.freetype == nullptr && FT_Init_FreeType(&libs.freetype) != 0)
        libs.freetype = nullptr;
    if (libs.fontconfig == nullptr)
        libs.fontconfig = FcInitLoadConfigAndFonts();
    return libs.freetype != nullptr && libs.fontconfig != nullptr ? &libs : nullptr;
}

// Converts UTF-16 to UTF-8, joining a high surrogate with the low one after it into one code
// point; e.g. D83D DE00 gives 0x1F600, written as four bytes F0 9F 98 80, and U+00E9 gives C3 A9.
std::string ToUtf8(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Converts UTF-8 to UTF-16: the lead byte gives the count of continuation bytes, and code points
// from 0x10000 up are split into a surrogate pair.
std::u16string ToUtf16(const std::string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // E.g. bytes E2 82 AC: extra is 2, the lead keeps 0xE2 & 0x0F = 2, then (2 << 6 | 0x02) <<
        // 6 | 0x2C = 0x20AC.
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        // Stops at the end of the string, so a sequence cut short yields only the bits read so
        // far.
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += extra + 1;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// Lowercases byte by byte with std::tolower, so the comparisons below ignore case in single-byte
// letters.
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The installed spelling of a family, or empty, as fontconfig lists it.
std::string ListInstalledFamily(Libraries& libs, const std::string& name)
{
    // Lists the fonts whose family matches the name and asks only for their family names, which is
    // all that is read below.
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(libs.fontconfig, pattern, objects);
    std::string found;
    const std::string wanted = Lower(name);
    // A font can carry several family names, so each is compared without case, and the first equal
    // one is returned with its listed spelling; e.g. "liberation sans" gives "Liberation Sans".
    for (int i = 0; fonts != nullptr && i < fonts->nfont && found.empty(); ++i) {
        FcChar8* family = nullptr;
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
            if (Lower(reinterpret_cast<const char*>(family)) == wanted) {
                found = reinterpret_cast<const char*>(family);
                break;
            }
    }
    // The pattern, object set and font set are all destroyed before returning, after `found` has
    // copied the string it points into.
    if (fonts != nullptr)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// The installed spelling of a family, or empty; listed once per name. With
// ObjectsLock held.
std::string InstalledFamily(Libraries& libs, const std::string& name)
{
    // An empty name is answered empty without being listed or remembered.
    if (name.empty())
        return {};
    auto& installed = Text().installed;
    const auto known = installed.find(name);
    if (known != installed.end())
        return known->second;
    // A miss is remembered too (as an empty string), so an absent name is listed once until
    // ForgetFaces clears the map.
    return installed.emplace(name, ListInstalledFamily(libs, name)).first->second;
}

// A name installed under its own spelling wins; only otherwise is kSubstitutes searched, without
// case, so "Arial" on a system without it gives "Liberation Sans" when that is installed, and
// empty when it is not.
std::string ResolveUncached(Libraries& libs, const std::string& name)
{
    std::string found = InstalledFamily(libs, name);
    if (!found.empty())
        return found;
    const std::string lower = Lower(name);
    for (const auto& [face, substitute] : kSubstitutes)
        if (lower == face)
            return InstalledFamily(libs, substitute);
    return {};
}

// The installed family drawn for a requested name, or empty; resolved once
// per name. With ObjectsLock held.
std::string Resolve(Libraries& libs, const std::string& name)
{
    // Kept apart from `installed`: this map holds the end result after substitution, that one only
    // what fontconfig lists for a name as given.
    auto& resolved = Text().resolved;
    const auto known = resolved.find(name);
    if (known != resolved.end())
        return known->second;
    return resolved.emplace(name, ResolveUncached(libs, name)).first->second;
}

// The family's face for the style, opened at no size; `synthesize` gets what
// Cairo must make up. With ObjectsLock held.
FT_Face OpenFace(Libraries& libs, const std::string& family, INT style, int& synthesize)
{
    // Only the bold and italic bits take part in matching; underline and strikeout are drawn as
    // rules by GdipDrawString.
    const bool bold = (style & FontStyleBold) != 0;
    const bool italic = (style & FontStyleItalic) != 0;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // The config and default substitutions fill in the pattern as fontconfig expects before
    // FcFontMatch, which returns the closest font and so may return another family.
    FcConfigSubstitute(libs.fontconfig, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(libs.fontconfig, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr)
        return nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    // These reads leave the defaults in place when the match lacks a value, so a missing weight or
    // slant counts as regular or roman.
    FcPatternGetString(match, FC_FILE, 0, &file);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    FT_Face face = nullptr;
    // FT_New_Face must run before FcPatternDestroy(match), because `file` points into the match.
    if (file == nullptr || FT_New_Face(libs.freetype, reinterpret_cast<const char*>(file), index, &face) != 0)
        face = nullptr;
    FcPatternDestroy(match);
    // Bold asked for but a matched weight below demibold has Cairo embolden the face; italic asked
    // for but an upright match has it slant the face. An oblique match counts as slanted and is
    // not slanted again.
    synthesize = 0;
    if (bold && weight < FC_WEIGHT_DEMIBOLD)
        synthesize |= CAIRO_FT_SYNTHESIZE_BOLD;
    if (italic && slant == FC_SLANT_ROMAN)
        synthesize |= CAIRO_FT_SYNTHESIZE_OBLIQUE;
    return face;
}

Metrics ReadMetrics(FT_Face face)
{
    Metrics m;
    // A face that reports zero units per em is given 2048, so the divisions by em elsewhere never
    // divide by zero.
    m.em = face->units_per_EM != 0 ? face->units_per_EM : 2048;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    // The hhea values fall back to FreeType's own ascender and descender when the table is absent;
    // descenders are negative below the baseline, so they are negated to give positive depths.
    const int hheaAscent = hhea != nullptr ? hhea->Ascender : face->ascender;
    const int hheaDescent = hhea != nullptr ? -hhea->Descender : -face->descender;
    const int hheaGap = hhea != nullptr ? hhea->Line_Gap : 0;
    // An OS/2 table with version 0xFFFF is handled as if the face had none.
    if (os2 != nullptr && os2->version != 0xFFFF) {
        m.ascent = os2->usWinAscent;
        m.descent = os2->usWinDescent;
        m.strikeoutPosition = os2->yStrikeoutPosition;
        m.strikeoutThickness = os2->yStrikeoutSize;
    } else {
        m.ascent = hheaAscent;
        m.descent = hheaDescent;
        // Without OS/2 values, strikeout is placed at 26% of the em above the baseline, e.g. 532
        // units on a 2048-unit em, and as thick as the underline.
        m.strikeoutPosition = m.em * 26 / 100;
        m.strikeoutThickness = face->underline_thickness;
    }
    // E.g. hhea 1854 + 434 + 67 = 2355 against cell 1854 + 434 = 2288 gives 2355.
    m.lineSpacing = std::max(hheaAscent + hheaDescent + hheaGap, m.ascent + m.descent);
    m.underlinePosition = face->underline_position;
    // The underline is at least one font unit thick; GdipDrawString also makes each rule at least
    // one pixel.
    m.underlineThickness = std::max<int>(face->underline_thickness, 1);
    return m;
}

// The family's face for the style, opened on first use and kept until the
// font libraries are released; null when no face matches or it cannot be
// opened (tried again on the next request). With ObjectsLock held.
const Face* SharedFace(Libraries& libs, const std::string& family, INT style)
{
    // The key holds the whole style, e.g. "1:Liberation Sans" for bold, so styles that differ only
    // in underline or strikeout get their own entries for the same face file.
    const std::string key = std::to_string(style) + ':' + family;
    auto& faces = Text().faces;
    const auto known = faces.find(key);
    if (known != faces.end())
        return &known->second;
    int synthesize = 0;
    FT_Face face = OpenFace(libs, family, style, synthesize);
    // A failure is not stored, so the next request tries fontconfig and FreeType again.
    if (face == nullptr)
        return nullptr;
    Face opened;
    opened.face = face;
    opened.metrics = ReadMetrics(face);
    // Cairo does not take over the FreeType face, so the user data below ties FT_Done_Face to the
    // Cairo face's destruction; from then on the FreeType face lives as long as the last reference
    // to the Cairo face.
    opened.cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    static const cairo_user_data_key_t ownsFace{};
    if (cairo_font_face_set_user_data(opened.cairoFace, &ownsFace, face,
                                      [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); }) !=
        CAIRO_STATUS_SUCCESS) {
        // If the user data could not be attached, the Cairo face is dropped first and the FreeType
        // face freed by hand, since nothing else would free it.
        cairo_font_face_destroy(opened.cairoFace);
        FT_Done_Face(face);
        return nullptr;
    }
    cairo_ft_font_face_set_synthesize(opened.cairoFace, static_cast<unsigned>(synthesize));
    // The map keeps the reference from cairo_ft_font_face_create_for_ft_face; ForgetFaces releases
    // it.
    return &faces.emplace(key, opened).first->second;
}

// Lets go of the shared faces and the remembered family names. With
// ObjectsLock held.
void ForgetFaces(TextObjects& text)
{
    // Drops only the map's reference to each Cairo face; fonts still holding theirs keep the face,
    // and its FreeType face, alive.
    for (auto& [key, face] : text.faces)
        cairo_font_face_destroy(face.cairoFace);
    text.faces.clear();
    text.resolved.clear();
    text.installed.clear();
}

// The font's size in pixels on a graphics of this DPI.
double PixelSize(const Font& font, REAL dpi)
{
    // Points become pixels at the graphics DPI, e.g. 9 pt at 96 DPI is 12 px; pixel sizes pass
    // through unchanged.
    return font.unit == UnitPoint ? font.size * dpi / 72.0 : font.size;
}

struct PlacedGlyph {
    // The glyph index in the font's face, passed to Cairo as is.
    unsigned long index = 0;
    // Pen position in pixels from the start of its line, kerning included.
    double x = 0;
    double advance = 0;
    // Zero-based line number, counted in line feeds.
    int line = 0;
    // For a surrogate pair this is the high surrogate's position, so ranges are matched in UTF-16
    // units.
    int first = 0; // the first UTF-16 unit of its character
    // Set for spaces and tabs, which GdipMeasureCharacterRanges may leave out at a line's end.
    bool space = false;
};

struct Layout {
    std::vector<PlacedGlyph> glyphs;
    int lines = 1;
    // The widest line's end in pixels; lineHeight and ascent are pixels from the face metrics at
    // the laid-out size.
    double width = 0;
    double lineHeight = 0;
    double ascent = 0;
};

// Lays the text out in lines broken at line feeds, with FreeType's unhinted
// advances and kerning at the pixel size. With ObjectsLock held.
Layout LayOut(Font& font, double pixels, const char16_t* text, int length)
{
    Layout layout;
    // E.g. at 12 px with line spacing 2355 on a 2048-unit em, lines are 12 × 2355 / 2048 ≈ 13.8 px
    // apart.
    layout.lineHeight = pixels * font.metrics.lineSpacing / font.metrics.em;
    layout.ascent = pixels * font.metrics.ascent / font.metrics.em;
    // The advance cache holds one pixel size only; laying out at another size empties it, so
    // alternating sizes relays every glyph.
    if (font.advancesAt != pixels) {
        font.advances.clear();
        font.advancesAt = pixels;
    }
    const double perUnit = pixels / font.metrics.em;
    double x = 0;
    FT_UInt previous = 0;
    for (int i = 0; i < length; ++i) {
        const int first = i;
        char32_t c = text[i];
        // A high surrogate followed by a low one is joined into one code point, and `i` moves past
        // both.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c == u'\n') {
            ++layout.lines;
            x = 0;
            // Clearing `previous` keeps kerning from joining the last glyph of a line to the first
            // of the next.
            previous = 0;
            continue;
        }
        // A carriage return makes no glyph, so CR LF breaks a line once.
        if (c == u'\r')
            continue;
        // A character the face lacks maps to glyph 0, which is still placed with the advance
        // FreeType gives it, and takes no kerning.
        const FT_UInt index = FT_Get_Char_Index(font.face, c);
        if (previous != 0 && index != 0 && FT_HAS_KERNING(font.face)) {
            FT_Vector kern{};
            // Kerning comes in font units and is scaled like the advances, e.g. -150 units at 12
            // px on a 2048 em moves the pen 0.88 px left.
            if (FT_Get_Kerning(font.face, previous, index, FT_KERNING_UNSCALED, &kern) == 0)
                x += kern.x * perUnit;
        }
        const auto known = font.advances.find(index);
        double advance = 0;
        if (known != font.advances.end()) {
            advance = known->second;
        } else {
            // Cairo sets the face's size to its own liking between calls.
            FT_Set_Char_Size(font.face, 0, static_cast<FT_F26Dot6>(std::lround(pixels * 64)), 72, 72);
            // Unhinted loading gives the advance at exactly this size; linearHoriAdvance is 16.16
            // fixed point, hence the division by 65536. A glyph that fails to load advances zero
            // and that zero is kept.
            if (FT_Load_Glyph(font.face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
                advance = font.face->glyph->linearHoriAdvance / 65536.0;
            font.advances.emplace(index, advance);
        }
        layout.glyphs.push_back({index, x, advance, layout.lines - 1, first, c == u' ' || c == u'\t'});
        x += advance;
        layout.width = std::max(layout.width, x);
        previous = index;
    }
    return layout;
}

std::function<MeasuredRange(const MeasuredRange&)>& MeasurementHook()
{
    // Created on first use and kept for the process; empty until SetMeasurementHook sets it.
    static auto* hook = new std::function<MeasuredRange(const MeasuredRange&)>;
    return *hook;
}

// A length of -1 (callers reject anything lower) means the text ends at its first NUL, which is
// counted here.
int TextLength(const char16_t* text, INT length)
{
    if (length >= 0)
        return length;
    int n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

} // namespace

std::u16string ResolveFontFamily(const std::u16string& name)
{
    std::lock_guard guard(ObjectsLock());
    Libraries* libs = Open();
    // Empty when either library could not be set up or the name resolves to no installed family.
    return libs != nullptr ? ToUtf16(Resolve(*libs, ToUtf8(name))) : std::u16string{};
}

void SetMeasurementHook(std::function<MeasuredRange(const MeasuredRange&)> hook)
{
    std::lock_guard guard(gdiplus::ObjectsLock());
    MeasurementHook() = std::move(hook);
}

void ReleaseFontLibraries()
{
    std::lock_guard guard(ObjectsLock());
    TextObjects& text = Text();
    // Nothing is released while any font object lives, since each font uses a face that belongs to
    // these libraries.
    if (!text.fonts.objects.empty())
        return;
    ForgetFaces(text);
    // Cairo's caches still hold faces of fonts already deleted.
    cairo_debug_reset_static_data();
    if (text.libraries.freetype != nullptr)
        FT_Done_FreeType(text.libraries.freetype);
    if (text.libraries.fontconfig != nullptr)
        FcConfigDestroy(text.libraries.fontconfig);
    // Resetting the handles makes the next Open set both libraries up again.
    text.libraries = {};
}

} // namespace velmora::platform

using namespace velmora::platform;

extern "C" {

Status WINAPI GdipCreateFontFamilyFromName(LPCWSTR name, GpFontCollection* collection, GpFontFamily** family)
{
    // The out pointer is cleared before the other checks, so it is null after every failure past
    // this one.
    if (family == nullptr)
        return InvalidParameter;
    *family = nullptr;
    // Only system fonts are looked up; a font collection is refused.
    if (name == nullptr || collection != nullptr)
        return InvalidParameter;
    std::lock_guard guard(ObjectsLock());
    Libraries* libs = Open();
    if (libs == nullptr)
        return GenericError;
    std::string found = Resolve(*libs, ToUtf8(name));
    if (found.empty())
        return FontFamilyNotFound;
    return Text().families.Add(std::make_unique<Family>(Family{std::move(found)}), family);
}

Status WINAPI GdipGetGenericFontFamilySansSerif(GpFontFamily** family)
{
    if (family == nullptr)
        return InvalidParameter;
    *family = nullptr;
    std::lock_guard guard(ObjectsLock());
    Libraries* libs = Open();
    if (libs == nullptr)
        return GenericError;
    // The generic sans-serif family goes straight to the installed list, without the substitute
    // table.
    std::string found = InstalledFamily(*libs, kSansSerif);
    if (found.empty())
        return FontFamilyNotFound;
    return Text().families.Add(std::make_unique<Family>(Family{std::move(found)}), family);
}

Status WINAPI GdipDeleteFontFamily(GpFontFamily* family)
{
    std::lock_guard guard(ObjectsLock());
    return Text().families.Remove(family);
}

} // extern "C"

namespace {

// Runs `use` on the metrics of the family's face for the style.
template <class Use>
Status WithFamilyMetrics(const GpFontFamily* handle, INT style, USHORT* value, Use use)
{
    // Shared by the four family metric queries; `use` picks one field of the face's design
    // metrics, in font units.
    if (value == nullptr)
        return InvalidParameter;
    std::lock_guard guard(ObjectsLock());
    const Family* family = Text().families.Find(handle);
    Libraries* libs = Open();
    if (family == nullptr || libs == nullptr)
        return InvalidParameter;
    // The face is opened on demand, so a metric query may be the first thing that opens this
    // family and style.
    const Face* face = SharedFace(*libs, family->name, style);
    if (face == nullptr)
        return FontStyleNotFound;
    *value = static_cast<USHORT>(use(face->metrics));
    return Ok;
}

} // namespace

extern "C" {

Status WINAPI GdipGetEmHeight(const GpFontFamily* family, INT style, USHORT* value)
{
    return WithFamilyMetrics(family, style, value, [](const Metrics& m) { return m.em; });
}

Status WINAPI GdipGetCellAscent(const GpFontFamily* family, INT style, USHORT* value)
{
    return WithFamilyMetrics(family, style, value, [](const Metrics& m) { return m.ascent; });
}

Status WINAPI GdipGetCellDescent(const GpFontFamily* family, INT style, USHORT* value)
{
    return WithFamilyMetrics(family, style, value, [](const Metrics& m) { return m.descent; });
}

Status WINAPI GdipGetLineSpacing(const GpFontFamily* family, INT style, USHORT* value)
{
    return WithFamilyMetrics(family, style, value, [](const Metrics& m) { return m.lineSpacing; });
}

Status WINAPI GdipCreateFont(const GpFontFamily* family, REAL emSize, INT style, Unit unit, GpFont** font)
{
    if (font == nullptr)
        return InvalidParameter;
    *font = nullptr;
    // Sizes must be finite and positive, only pixels and points are taken, and only the four low
    // style bits (bold, italic, underline, strikeout) may be set.
    if (!(emSize > 0) || !std::isfinite(emSize) || (unit != UnitPixel && unit != UnitPoint) ||
        (style & ~0xF) != 0)
        return InvalidParameter;
    std::lock_guard guard(ObjectsLock());
    const Family* f = Text().families.Find(family);
    Libraries* libs = Open();
    if (f == nullptr || libs == nullptr)
        return InvalidParameter;
    auto created = std::make_unique<Font>();
    created->family = f->name;
    created->size = emSize;
    created->style = style;
    created->unit = unit;
    const Face* face = SharedFace(*libs, f->name, style);
    if (face == nullptr)
        return FontStyleNotFound;
    // The FreeType face is borrowed from the shared face; the Cairo reference taken next keeps it
    // alive for this font.
    created->face = face->face;
    created->metrics = face->metrics;
    created->cairoFace = cairo_font_face_reference(face->cairoFace);
    return Text().fonts.Add(std::move(created), font);
}

Status WINAPI GdipDeleteFont(GpFont* font)
{
    std::lock_guard guard(ObjectsLock());
    return Text().fonts.Remove(font);
}

Status WINAPI GdipGetFontSize(GpFont* font, REAL* size)
{
    if (size == nullptr)
        return InvalidParameter;
    std::lock_guard guard(ObjectsLock());
    const Font* f = Text().fonts.Find(font);
    if (f == nullptr)
        return InvalidParameter;
    *size = f->size;
    return Ok;
}

Status WINAPI GdipGetFontHeightGivenDPI(const GpFont* font, REAL dpi, REAL* height)
{
    if (height == nullptr)
        return InvalidParameter;
    std::lock_guard guard(ObjectsLock());
    const Font* f = Text().fonts.Find(font);
    if (f == nullptr)
        return InvalidParameter;
    *height = static_cast<REAL>(PixelSize(*f, dpi) * f->metrics.lineSpacing / f->metrics.em);
    return Ok;
}

Status WINAPI GdipCreateStringFormat(INT flags, LANGID, GpStringFormat** format)
{
    if (format == nullptr)
        return InvalidParameter;
    std::lock_guard guard(ObjectsLock());
    // The language argument is ignored; only flags and the measurable ranges are kept.
    return Text().formats.Add(std::make_unique<StringFormat>(StringFormat{flags, {}}), format);
}

Status WINAPI GdipDeleteStringFormat(GpStringFormat* format)
{
    std::lock_guard guard(ObjectsLock());
    return Text().formats.Remove(format);
}

Status WINAPI GdipSetStringFormatFlags(GpStringFormat* format, INT flags)
{
    std::lock_guard guard(ObjectsLock());
    StringFormat* f = Text().formats.Find(format);
    if (f == nullptr)
        return InvalidParameter;
    f->flags = flags;
    return Ok;
}

Status WINAPI GdipSetStringFormatTrimming(GpStringFormat* format, StringTrimming trimming)
{
    std::lock_guard guard(ObjectsLock());
    if (Text().formats.Find(format) == nullptr)
        return InvalidParameter;
    // The format must exist; only no trimming is accepted, and any other trimming is reported as
    // not implemented.
    return trimming == StringTrimmingNone ? Ok : NotImplemented;
}

Status WINAPI GdipSetStringFormatMeasurableCharacterRanges(GpStringFormat* format, INT count,
                                                           const CharacterRange* ranges)
{
    std::lock_guard guard(ObjectsLock());
    StringFormat* f = Text().formats.Find(format);
    // At most 32 ranges are taken, and a null array only when the count is zero.
    if (f == nullptr || count < 0 || (count > 0 && ranges == nullptr) || count > 32)
        return InvalidParameter;
    // Replaces any ranges set before.
    f->ranges.assign(ranges, ranges + count);
    return Ok;
}

Status WINAPI GdipGetStringFormatMeasurableCharacterRangeCount(const GpStringFormat* format, INT* count)
{
    if (count == nullptr)
        return InvalidParameter;
    std::lock_guard guard(ObjectsLock());
    const StringFormat* f = Text().formats.Find(format);
    if (f == nullptr)
        return InvalidParameter;
    *count = static_cast<INT>(f->ranges.size());
    return Ok;
}

Status WINAPI GdipCreateRegion(GpRegion** region)
{
    if (region == nullptr)
        return InvalidParameter;
    std::lock_guard guard(ObjectsLock());
    return Text().regions.Add(std::make_unique<Region>(), region);
}

Status WINAPI GdipDeleteRegion(GpRegion* region)
{
    std::lock_guard guard(ObjectsLock());
    return Text().regions.Remove(region);
}

Status WINAPI GdipGetRegionBounds(GpRegion* region, GpGraphics*, GpRectF* rect)
{
    if (rect == nullptr)
        return InvalidParameter;
    std::lock_guard guard(ObjectsLock());
    const Region* r = Text().regions.Find(region);
    if (r == nullptr)
        return InvalidParameter;
    *rect = r->bounds;
    return Ok;
}

Status WINAPI GdipMeasureCharacterRanges(GpGraphics* graphics, LPCWSTR text, INT length, const GpFont* font,
                                         const GpRectF* layoutRect, const GpStringFormat* format, INT regionCount,
                                         GpRegion** regions)
{
    if (text == nullptr || layoutRect == nullptr || regions == nullptr || length < -1)
        return InvalidParameter;
    std::lock_guard guard(ObjectsLock());
    Font* f = Text().fonts.Find(font);
    const StringFormat* sf = Text().formats.Find(format);
    REAL dpi = 0;
    if (f == nullptr || sf == nullptr || gdiplus::GraphicsDpi(graphics, &dpi) != Ok)
        return InvalidParameter;
    // Each range fills the region at its own index, so the caller must pass at least one region
    // per range, and all of them are checked before anything is laid out.
    if (regionCount < static_cast<INT>(sf->ranges.size()))
        return InvalidParameter;
    for (std::size_t i = 0; i < sf->ranges.size(); ++i)
        if (Text().regions.Find(regions[i]) == nullptr)
            return InvalidParameter;
    const int n = TextLength(text, length);
    const Layout layout = LayOut(*f, PixelSize(*f, dpi), text, n);
    const bool trailing = (sf->flags & StringFormatFlagsMeasureTrailingSpaces) != 0;
    for (std::size_t i = 0; i < sf->ranges.size(); ++i) {
        const CharacterRange range = sf->ranges[i];
        // A range may end at the text's end but not beyond; the test is written as Length > n -
        // First so the sum cannot overflow.
        if (range.First < 0 || range.Length < 0 || range.First > n || range.Length > n - range.First)
            return InvalidParameter;
        double x0 = INFINITY, x1 = -INFINITY;
        int line0 = INT_MAX, line1 = -1;
        for (std::size_t k = 0; k < layout.glyphs.size(); ++k) {
            const PlacedGlyph& g = layout.glyphs[k];
            if (g.first < range.First || g.first >= range.First + range.Length)
                continue;
            if (g.space && !trailing) {
                // A space counts only when something follows it on its line.
                bool followed = false;
                // Scans the rest of the line; one glyph that is not a space or tab after this one
                // keeps it, so with the flag clear, "ab " measured over its last character gives
                // an empty rectangle.
                for (std::size_t j = k + 1; j < layout.glyphs.size() && layout.glyphs[j].line == g.line; ++j)
                    followed = followed || !layout.glyphs[j].space;
                if (!followed)
                    continue;
            }
            x0 = std::min(x0, g.x);
            x1 = std::max(x1, g.x + g.advance);
            line0 = std::min(line0, g.line);
            line1 = std::max(line1, g.line);
        }
        Region* region = Text().regions.Find(regions[i]);
        // A range with no counted glyph, such as an empty one or one of only line feeds, gets a
        // zero rectangle at the origin.
        if (line1 < 0) {
            region->bounds = GpRectF{0, 0, 0, 0};
            continue;
        }
        region->bounds = GpRectF{static_cast<REAL>(layoutRect->X + x0),
                                 static_cast<REAL>(layoutRect->Y + line0 * layout.lineHeight),
                                 static_cast<REAL>(x1 - x0), static_cast<REAL>((line1 - line0 + 1) * layout.lineHeight)};
        // When a hook is set it receives each rectangle and its return replaces the bounds.
        if (MeasurementHook()) {
            const GpRectF b = region->bounds;
            const MeasuredRange m = MeasurementHook()({b.X, b.Y, b.Width, b.Height});
            region->bounds = GpRectF{m.x, m.y, m.width, m.height};
        }
    }
    return Ok;
}

Status WINAPI GdipDrawString(GpGraphics* graphics, LPCWSTR text, INT length, const GpFont* font,
                             const GpRectF* layoutRect, const GpStringFormat* format, const GpBrush* brush)
{
    if (text == nullptr || layoutRect == nullptr || length < -1)
        return InvalidParameter;
    std::lock_guard guard(ObjectsLock());
    Font* f = Text().fonts.Find(font);
    REAL dpi = 0;
    // The format is optional here and only checked for existence; drawing reads none of its
    // settings.
    if (f == nullptr || (format != nullptr && Text().formats.Find(format) == nullptr) ||
        gdiplus::GraphicsDpi(graphics, &dpi) != Ok)
        return InvalidParameter;
    const double pixels = PixelSize(*f, dpi);
    const Layout layout = LayOut(*f, pixels, text, TextLength(text, length));
    if (layout.glyphs.empty())
        return gdiplus::PaintWorld(graphics, brush, 0, 0, 0, 0, [](cairo_t*) {});
    const double left = layoutRect->X;
    const double top = layoutRect->Y;
    // The cell ascent and descent bound every glyph of the face vertically
    // (emboldening adds a pixel); sideways glyphs overhang their advances by
    // a fraction of the size at most.
    const double margin = pixels / 3 + 2;
    const double rim = 2;
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(layout.glyphs.size());
    for (const PlacedGlyph& g : layout.glyphs)
        glyphs.push_back({g.index, left + g.x, top + layout.ascent + g.line * layout.lineHeight});
    const Metrics& m = f->metrics;
    const double unit = pixels / m.em;
    return gdiplus::PaintWorld(
        graphics, brush, left - margin, top - rim, left + layout.width + margin,
        top + layout.lines * layout.lineHeight + rim, [&](cairo_t* cr) {
            cairo_set_font_face(cr, f->cairoFace);
            cairo_set_font_size(cr, pixels);
            cairo_font_options_t* options = cairo_font_options_create();
            cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
            // Hinting is off for outlines and metrics alike, so Cairo draws glyphs at the unhinted
            // positions LayOut computed.
            cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
            cairo_set_font_options(cr, options);
            cairo_font_options_destroy(options);
            cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
            // Lines under or through each line of text, from the face's own
            // metrics.
            const auto rule = [&](double above, double thickness) {
                for (int line = 0; line < layout.lines; ++line) {
                    // Each line's rule spans from its first glyph's pen position to its last
                    // glyph's advance end; a line with no glyphs gets none.
                    double x0 = INFINITY, x1 = -INFINITY;
                    for (const PlacedGlyph& g : layout.glyphs)
                        if (g.line == line) {
                            x0 = std::min(x0, g.x);
                            x1 = std::max(x1, g.x + g.advance);
                        }
                    if (x0 < x1) {
                        const double baseline = top + layout.ascent + line * layout.lineHeight;
                        // E.g. a thickness of 150 units at 12 px on a 2048 em is 0.88 px, raised
                        // to one pixel; top and height are then rounded to whole pixels.
                        const double h = std::max(1.0, thickness * unit);
                        cairo_rectangle(cr, left + x0, std::round(baseline - above * unit - h / 2), x1 - x0,
                                        std::round(h));
                    }
                }
                // All lines' rectangles are filled in one go with the brush the callback paints
                // in.
                cairo_fill(cr);
            };
            if ((f->style & FontStyleUnderline) != 0)
                rule(m.underlinePosition, m.underlineThickness);
            if ((f->style & FontStyleStrikeout) != 0)
                rule(m.strikeoutPosition, m.strikeoutThickness);
        });
}

} // extern "C"
