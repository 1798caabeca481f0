#include "Utilities/Graphics/ColorT.h"

#include <cstdio>
#include <cstring>

namespace HV {

namespace {

// 1/255 in single precision (0x3B808081). Channels are scaled by multiplying
// with it, not by dividing, so a byte read back from a skin or a bitmap gives
// exactly the float every renderer computed the same way.
constexpr float kByteScale = 1.0f / 255.0f;

float ChannelOfByte(DWORD value, int shift)
{
    return static_cast<float>((value >> shift) & 0xFFu) * kByteScale;
}

DWORD ByteOfChannel(float channel)
{
    const float v = channel * 255.0f;
    const float rounded = v < 0.0f ? v - 0.5f : v + 0.5f;
    // Held to the byte range before the conversion, which keeps NaN and huge
    // values defined: NaN fails both tests and becomes 0.
    if (!(rounded > 0.0f))
        return 0;
    if (rounded >= 255.0f)
        return 255;
    return static_cast<DWORD>(rounded);  // truncation toward zero
}

}  // namespace

ColorT& ColorT::FromARGB(DWORD argb)
{
    a = ChannelOfByte(argb, 24);
    r = ChannelOfByte(argb, 16);
    g = ChannelOfByte(argb, 8);
    b = ChannelOfByte(argb, 0);
    return *this;
}

ColorT& ColorT::FromHexText(const char* text)
{
    if (text == nullptr)
        return *this;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;

    const size_t length = std::strlen(text);
    if (length != 2 && length != 6 && length != 8)
        return *this;

    // What does not parse leaves the value at 0; only the low 32 bits count,
    // as with the 32-bit long the texts were written for.
    unsigned long parsed = 0;
    std::sscanf(text, "%8lx", &parsed);
    const DWORD value = static_cast<DWORD>(parsed);

    switch (length) {
    case 2:
        a = ChannelOfByte(value, 0);
        break;
    case 6:
        r = ChannelOfByte(value, 16);
        g = ChannelOfByte(value, 8);
        b = ChannelOfByte(value, 0);
        break;
    default:
        FromARGB(value);
        break;
    }
    return *this;
}

DWORD ColorT::ToARGB() const
{
    return ByteOfChannel(a) << 24 | ByteOfChannel(r) << 16 | ByteOfChannel(g) << 8 | ByteOfChannel(b);
}

}  // namespace HV
