// The text half of the GDI+ subset: font families found through fontconfig,
// fonts drawn and measured through FreeType, string formats and the regions
// GdipMeasureCharacterRanges fills.
//
// A family name is looked up among the installed families ignoring case,
// else through the platform's substitution table for faces the shipped skins
// name but this system lacks ("Arial" is drawn in "Liberation Sans",
// "Segoe UI" in "DejaVu Sans"); the generic sans-serif family is
// "DejaVu Sans".
#pragma once

#include "WinTypes.h"
#include "ui/UiExport.h"

#include <string>

namespace Gdiplus {

using LANGID = WORD;

enum FontStyle : INT {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};
enum StringFormatFlags : INT { StringFormatFlagsMeasureTrailingSpaces = 0x800 };
enum StringTrimming : INT { StringTrimmingNone = 0 };

struct CharacterRange {
    INT First;
    INT Length;
};

// Opaque: a handle is never dereferenced.
struct GpFontFamily {};
struct GpFontCollection {};
struct GpFont {};
struct GpStringFormat {};
struct GpRegion {};

} // namespace Gdiplus

extern "C" {

// FontFamilyNotFound for a name neither installed nor substituted.
VELMORA_UI_API Gdiplus::Status WINAPI GdipCreateFontFamilyFromName(LPCWSTR name, Gdiplus::GpFontCollection* collection,
                                                                   Gdiplus::GpFontFamily** family);
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetGenericFontFamilySansSerif(Gdiplus::GpFontFamily** family);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDeleteFontFamily(Gdiplus::GpFontFamily* family);
// The family's design metrics in font units, for the face of that style.
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetEmHeight(const Gdiplus::GpFontFamily* family, INT style, USHORT* value);
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetCellAscent(const Gdiplus::GpFontFamily* family, INT style,
                                                        USHORT* value);
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetCellDescent(const Gdiplus::GpFontFamily* family, INT style,
                                                         USHORT* value);
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetLineSpacing(const Gdiplus::GpFontFamily* family, INT style,
                                                         USHORT* value);

// A font of the family in UnitPixel or UnitPoint (points are converted with
// the DPI of the graphics drawn or measured on). Bold and italic choose the
// family's face, synthesised when it has none.
VELMORA_UI_API Gdiplus::Status WINAPI GdipCreateFont(const Gdiplus::GpFontFamily* family, Gdiplus::REAL emSize,
                                                     INT style, Gdiplus::Unit unit, Gdiplus::GpFont** font);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDeleteFont(Gdiplus::GpFont* font);
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetFontSize(Gdiplus::GpFont* font, Gdiplus::REAL* size);
// The line spacing in pixels at `dpi`: a pixel font's is size x line spacing
// / em height whatever the DPI.
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetFontHeightGivenDPI(const Gdiplus::GpFont* font, Gdiplus::REAL dpi,
                                                                Gdiplus::REAL* height);

VELMORA_UI_API Gdiplus::Status WINAPI GdipCreateStringFormat(INT flags, Gdiplus::LANGID language,
                                                             Gdiplus::GpStringFormat** format);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDeleteStringFormat(Gdiplus::GpStringFormat* format);
VELMORA_UI_API Gdiplus::Status WINAPI GdipSetStringFormatFlags(Gdiplus::GpStringFormat* format, INT flags);
// Only StringTrimmingNone: text is never cut.
VELMORA_UI_API Gdiplus::Status WINAPI GdipSetStringFormatTrimming(Gdiplus::GpStringFormat* format,
                                                                  Gdiplus::StringTrimming trimming);
VELMORA_UI_API Gdiplus::Status WINAPI GdipSetStringFormatMeasurableCharacterRanges(
    Gdiplus::GpStringFormat* format, INT count, const Gdiplus::CharacterRange* ranges);
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetStringFormatMeasurableCharacterRangeCount(
    const Gdiplus::GpStringFormat* format, INT* count);

// Regions here are rectangles: what a measurement gives.
VELMORA_UI_API Gdiplus::Status WINAPI GdipCreateRegion(Gdiplus::GpRegion** region);
VELMORA_UI_API Gdiplus::Status WINAPI GdipDeleteRegion(Gdiplus::GpRegion* region);
VELMORA_UI_API Gdiplus::Status WINAPI GdipGetRegionBounds(Gdiplus::GpRegion* region, Gdiplus::GpGraphics* graphics,
                                                          Gdiplus::GpRectF* rect);

// Lays the text out (FreeType advances and kerning at the font's pixel size,
// lines broken at line feeds only) from the layout rectangle's corner and
// gives each of the format's ranges its box, without padding. `length` -1
// measures up to the terminator.
VELMORA_UI_API Gdiplus::Status WINAPI GdipMeasureCharacterRanges(Gdiplus::GpGraphics* graphics, LPCWSTR text,
                                                                 INT length, const Gdiplus::GpFont* font,
                                                                 const Gdiplus::GpRectF* layout,
                                                                 const Gdiplus::GpStringFormat* format,
                                                                 INT regionCount, Gdiplus::GpRegion** regions);
// Draws the text with its first line's top at the layout rectangle's corner,
// antialiased grey coverage in the brush's colour (a solid brush).
VELMORA_UI_API Gdiplus::Status WINAPI GdipDrawString(Gdiplus::GpGraphics* graphics, LPCWSTR text, INT length,
                                                     const Gdiplus::GpFont* font, const Gdiplus::GpRectF* layout,
                                                     const Gdiplus::GpStringFormat* format,
                                                     const Gdiplus::GpBrush* brush);

} // extern "C"

namespace velmora::platform {

// The installed family a face name is drawn in: the name itself when
// installed (in the installed spelling), else its substitute; empty when
// neither. The OpenGL renderer's font lookup reads the same table.
VELMORA_UI_API std::u16string ResolveFontFamily(const std::u16string& name);
// Releases FreeType and fontconfig when no font object is alive (they come
// back on next use); GdiplusShutdown calls it.
VELMORA_UI_API void ReleaseFontLibraries();

} // namespace velmora::platform
