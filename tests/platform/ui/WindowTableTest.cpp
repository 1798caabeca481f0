// The headless window table: client sizes, device contexts, the screen DPI,
// screenshots, and FindWindowA/ShowWindow on it.
#include "UiControl.h"
#include "ui/Windows.h"
#include "win32/Errors.h"

#include <gtest/gtest.h>

namespace {

using velmora::platform::PixelImage;

class WindowTable : public ::testing::Test {
protected:
    HWND Create(const char16_t* className, const char16_t* title, int width, int height, DWORD style = 0)
    {
        HWND window = CreateWindowExW(0, className, title, style, 10, 20, width, height, nullptr, nullptr, nullptr,
                                      nullptr);
        EXPECT_NE(window, nullptr);
        created_.push_back(window);
        return window;
    }

    void TearDown() override
    {
        for (HWND window : created_)
            DestroyWindow(window);
        velmora::platform::SetScreenDpi(96);
    }

private:
    std::vector<HWND> created_;
};

TEST_F(WindowTable, ClientRectIsTheCreatedSize)
{
    const HWND window = Create(u"Panel", u"Velmora", 320, 200);
    RECT rect{-1, -1, -1, -1};
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ((std::array{rect.left, rect.top, rect.right, rect.bottom}), (std::array<LONG, 4>{0, 0, 320, 200}));

    const std::optional<PixelImage> image = velmora::platform::WindowImage(window);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 320);
    EXPECT_EQ(image->pixels, std::vector<std::uint32_t>(320 * 200, 0xFF000000u)) << "black at first";

    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(GetClientRect(window, &rect));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(CreateWindowExW(0, u"", nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowTable, OneDeviceContextPerWindowAndTheScreens)
{
    const HWND a = Create(u"Panel", nullptr, 30, 20);
    const HWND b = Create(u"Panel", nullptr, 40, 10);
    const HDC dcA = GetDC(a);
    ASSERT_NE(dcA, nullptr);
    EXPECT_EQ(GetDC(a), dcA);
    EXPECT_NE(GetDC(b), dcA);
    const HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(screen, dcA);
    EXPECT_EQ(GetDeviceCaps(dcA, HORZRES), 30);
    EXPECT_EQ(GetDeviceCaps(GetDC(b), VERTRES), 10);

    EXPECT_EQ(ReleaseDC(a, dcA), 1);
    EXPECT_EQ(ReleaseDC(b, dcA), 0) << "another window's";
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    DestroyWindow(a);
    EXPECT_EQ(GetDeviceCaps(dcA, LOGPIXELSX), 0) << "gone with its window";
}

TEST_F(WindowTable, ScreenDpiIs96UnlessSet)
{
    const HDC window = GetDC(Create(u"Panel", nullptr, 1, 1));
    const HDC screen = GetDC(nullptr);
    for (HDC dc : {window, screen}) {
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    }
    velmora::platform::SetScreenDpi(144);
    velmora::platform::SetScreenDpi(0);
    for (HDC dc : {window, screen}) {
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 144);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 144);
    }
}

TEST_F(WindowTable, ScreenshotReadsBackEqual)
{
    const HWND window = Create(u"Panel", nullptr, 5, 3);
    PixelImage drawn;
    drawn.width = 5;
    drawn.height = 3;
    for (int i = 0; i < 15; ++i)
        drawn.pixels.push_back(0xFF000000u | static_cast<std::uint32_t>(i * 0x0D1F2B));
    ASSERT_TRUE(velmora::platform::SetWindowImage(window, drawn));

    const std::vector<std::uint8_t> png = velmora::platform::WindowScreenshotPng(window);
    const std::optional<PixelImage> read = velmora::platform::DecodePng(png);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, drawn);
    EXPECT_EQ(*velmora::platform::WindowImage(window), drawn);
    EXPECT_TRUE(velmora::platform::WindowScreenshotPng(reinterpret_cast<HWND>(8)).empty());
}

TEST_F(WindowTable, FindWindowAndShowWindowUseTheTable)
{
    EXPECT_EQ(FindWindowA("ControlPanel", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    const HWND first = Create(u"ControlPanel", u"Velmora", 10, 10);
    const HWND second = Create(u"ControlPanel", u"Other", 10, 10);
    EXPECT_EQ(FindWindowA("controlpanel", nullptr), first);
    EXPECT_EQ(FindWindowA("ControlPanel", "OTHER"), second);
    EXPECT_EQ(FindWindowA("ControlPanel", "None"), nullptr);

    EXPECT_EQ(ShowWindow(first, SW_SHOW), FALSE) << "hidden before";
    EXPECT_NE(ShowWindow(first, SW_HIDE), FALSE) << "shown before";
    EXPECT_EQ(ShowWindow(first, SW_HIDE), FALSE);
    DestroyWindow(first);
    EXPECT_EQ(ShowWindow(first, SW_SHOW), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(FindWindowA("ControlPanel", nullptr), second);
}

} // namespace
