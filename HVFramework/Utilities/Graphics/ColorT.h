#pragma once

#include "WinTypes.h"

namespace HV {

// The framework's colour: four channels from 0 to 1, straight (not
// premultiplied) alpha. Every renderer operation takes its colours in this
// form; skins write them as hexadecimal texts and GDI+ wants packed ARGB.
struct ColorT
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr ColorT() = default;
    constexpr ColorT(float red, float green, float blue, float alpha)
        : r(red), g(green), b(blue), a(alpha)
    {
    }

    // Sets every channel from a packed value (alpha in bits 24-31, then red,
    // green, blue). Returns the colour itself.
    ColorT& FromARGB(DWORD argb);

    // Sets channels from a skin's colour text: "AA" (alpha only), "RRGGBB"
    // (colour only) or "AARRGGBB", each with an optional "0x". A null text or
    // any other length leaves the colour as it is. Returns the colour itself.
    ColorT& FromHexText(const char* text);

    // Packs the channels, each rounded half away from zero and held to 0..255.
    DWORD ToARGB() const;

    friend constexpr bool operator==(const ColorT&, const ColorT&) = default;
};

}  // namespace HV
