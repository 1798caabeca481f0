// The system parameters that describe fonts (SystemParametersInfoW, in
// ui/Windows.h), and the font description they hand out.
#pragma once

#include "WinTypes.h"
#include "ui/UiExport.h"
#include "ui/Windows.h"

constexpr int LF_FACESIZE = 32;

constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE DEFAULT_CHARSET = 1;

struct LOGFONTW {
    LONG lfHeight; // below 0: the characters' height in pixels
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92);

// SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(LOGFONTW), &font, 0):
// the icon titles' font ("Segoe UI", 12 pixels high, normal weight unless
// velmora::platform::SetIconTitleFont set another). FALSE with
// ERROR_INVALID_PARAMETER for a null font or another size.
constexpr UINT SPI_GETICONTITLELOGFONT = 0x001F;

namespace velmora::platform {

// The font SPI_GETICONTITLELOGFONT reports from now on.
VELMORA_UI_API void SetIconTitleFont(const LOGFONTW& font);

} // namespace velmora::platform
