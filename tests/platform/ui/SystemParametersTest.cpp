// System parameters: the icon titles' font.
#include "ui/SystemParameters.h"
#include "win32/Errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The unset check has to come before SetIconTitleFont, because after that call the same query is
// expected to return the set font.
TEST(SystemParameters, IconTitleFontIsTwelvePixelsUnlessSet)
{
    LOGFONTW font{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0));
    EXPECT_EQ(font.lfHeight, -12);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_EQ(font.lfItalic | font.lfUnderline | font.lfStrikeOut, 0);
    EXPECT_EQ(std::u16string(font.lfFaceName), u"Segoe UI");

    // The values follow LOGFONTW's field order: height 16, three zero sizes and angles, bold
    // weight, italic 1, underline 0, strike-out 1, the charset, four zero fields, then the face
    // name.
    LOGFONTW bold{16, 0, 0, 0, FW_BOLD, 1, 0, 1, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans"};
    velmora::platform::SetIconTitleFont(bold);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0));
    EXPECT_EQ(font.lfHeight, 16);
    EXPECT_EQ(font.lfWeight, FW_BOLD);
    EXPECT_EQ(font.lfItalic, 1);
    EXPECT_EQ(font.lfStrikeOut, 1);
    EXPECT_EQ(std::u16string(font.lfFaceName), u"DejaVu Sans");
}

TEST(SystemParameters, WrongSizesAndUnknownActionsFail)
{
    LOGFONTW font{};
    // 99 marks the buffer, so the last check shows that none of the failing calls wrote into it.
    font.lfHeight = 99;
    const struct {
        UINT action;
        UINT size;
        PVOID value;
    } cases[] = {
        {SPI_GETICONTITLELOGFONT, sizeof font - 1, &font},
        {SPI_GETICONTITLELOGFONT, sizeof font, nullptr},
        {0x7FFF, sizeof font, &font},
    };
    for (const auto& c : cases) {
        // Clearing the error first shows that each failing call sets ERROR_INVALID_PARAMETER
        // itself and is not just leaving an older value in place.
        SetLastError(0);
        EXPECT_FALSE(SystemParametersInfoW(c.action, c.size, c.value, 0));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(font.lfHeight, 99) << "nothing written";
}

} // namespace
