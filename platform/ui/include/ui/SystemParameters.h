// System parameters (SystemParametersInfoW) and the font description they
// hand out.
#pragma once

#include "WinTypes.h"
#include "ui/UiExport.h"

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

constexpr UINT SPI_GETICONTITLELOGFONT = 0x001F;

extern "C" {

// SPI_GETICONTITLELOGFONT: the icon titles' font into the LOGFONTW at
// `value`, `param` its size ("Segoe UI", 12 pixels high, normal weight
// unless velmora::platform::SetIconTitleFont set another). FALSE with
// ERROR_INVALID_PARAMETER for a null `value`, a wrong size or an action not
// served here. `winIni` is not used.
VELMORA_UI_API BOOL WINAPI SystemParametersInfoW(UINT action, UINT param, PVOID value, UINT winIni);

} // extern "C"

namespace velmora::platform {

// The font SPI_GETICONTITLELOGFONT reports from now on.
VELMORA_UI_API void SetIconTitleFont(const LOGFONTW& font);

} // namespace velmora::platform
