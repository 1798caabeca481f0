/*
 * Checks ColorT's parsing of hex text and its packing into a 32-bit ARGB value. FromHexText runs
 * on a starting colour, so each row shows which channels a text length replaces and which inputs
 * leave the colour alone. ToARGB is checked for rounding, clamping and NaN, and then for an exact
 * round trip through FromARGB.
 */
#include "Utilities/Graphics/ColorT.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using HV::ColorT;

// One step of an 8-bit channel as a float, so expected channels read as byte counts; for example,
// 180 * kByte stands for 0xB4.
constexpr float kByte = 1.0f / 255.0f;

// The text is parsed into a copy of before, and the result must equal after.
struct HexCase
{
    const char* text;
    ColorT before;
    ColorT after;
};

class ColorFromHexText : public testing::TestWithParam<HexCase> {};

TEST_P(ColorFromHexText, SetsTheChannelsItsLengthNames)
{
    ColorT color = GetParam().before;
    color.FromHexText(GetParam().text);
    EXPECT_EQ(color, GetParam().after);
}

// The starting colour for the partial and rejected rows; any channel a row does not name must keep
// this value.
const ColorT kOpaqueRed{1.0f, 0.0f, 0.0f, 1.0f};

INSTANTIATE_TEST_SUITE_P(Texts, ColorFromHexText, testing::Values(
    HexCase{"0xFFB4B4B4", {}, {180 * kByte, 180 * kByte, 180 * kByte, 1.0f}},
    HexCase{"ffb4b4b4", {}, {180 * kByte, 180 * kByte, 180 * kByte, 1.0f}},
    // Two digits set alpha alone, six the colour alone.
    HexCase{"80", kOpaqueRed, {1.0f, 0.0f, 0.0f, 128 * kByte}},
    HexCase{"0X102030", kOpaqueRed, {16 * kByte, 32 * kByte, 48 * kByte, 1.0f}},
    // Other lengths and a null text change nothing.
    HexCase{"0xABC", kOpaqueRed, kOpaqueRed},
    HexCase{"", kOpaqueRed, kOpaqueRed},
    HexCase{"0x", kOpaqueRed, kOpaqueRed},
    HexCase{"123456789", kOpaqueRed, kOpaqueRed},
    HexCase{nullptr, kOpaqueRed, kOpaqueRed},
    // What does not parse reads as 0 for the channels the length names.
    HexCase{"zz", kOpaqueRed, {1.0f, 0.0f, 0.0f, 0.0f}},
    HexCase{"12zz56", kOpaqueRed, {0.0f, 0.0f, 18 * kByte, 1.0f}}));

TEST(ColorToARGB, RoundsHalfAwayFromZeroAndClampsEachChannel)
{
    // Red 1.2 clamps to 0xFF, green -0.1 to 0x00, and blue 0.5 gives 127.5, which rounds up to
    // 0x80; alpha 1 fills the top byte.
    EXPECT_EQ(ColorT(1.2f, -0.1f, 0.5f, 1.0f).ToARGB(), 0xFFFF0080u);
    EXPECT_EQ(ColorT(-5.0f, 300.0f, 1e30f, -1e30f).ToARGB(), 0x0000FFFFu);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN in every channel packs to 0 in every byte.
    EXPECT_EQ(ColorT(nan, nan, nan, nan).ToARGB(), 0u);
}

TEST(ColorToARGB, GivesBackEveryPackedValueOfEachChannel)
{
    for (uint32_t byte = 0; byte < 256; ++byte) {
        for (int shift : {0, 8, 16, 24}) {
            // Puts byte in one channel and 0x5A in the next one up, wrapping from alpha round to
            // blue, so every packed value has two channels set in different places.
            const DWORD packed = byte << shift | (0x5Au << ((shift + 8) % 32));
            // Streaming the value in hex names the packed value that failed.
            ASSERT_EQ(ColorT().FromARGB(packed).ToARGB(), packed) << std::hex << packed;
        }
    }
}

}  // namespace
