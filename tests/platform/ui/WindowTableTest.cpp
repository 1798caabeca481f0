// The headless window table: client sizes, moving and sizing, device
// contexts, the screen DPI, screenshots, FindWindowA/ShowWindow on it, and
// the rule that chooses headless or X11 windows.
#include "PlatformControl.h"
#include "UiControl.h"
#include "ui/Windows.h"
#include "win32/Errors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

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
    // The client rectangle starts at 0,0 and spans the created width and height; the window
    // position of 10,20 plays no part in it.
    EXPECT_EQ((std::array{rect.left, rect.top, rect.right, rect.bottom}), (std::array<LONG, 4>{0, 0, 320, 200}));

    const std::optional<PixelImage> image = velmora::platform::WindowImage(window);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 320);
    // A new window's image holds 320 * 200 = 64000 pixels, each opaque black with alpha 0xFF.
    EXPECT_EQ(image->pixels, std::vector<std::uint32_t>(320 * 200, 0xFF000000u)) << "black at first";

    ASSERT_TRUE(DestroyWindow(window));
    // A destroyed handle leaves the table, so later calls on it fail with
    // ERROR_INVALID_WINDOW_HANDLE, and a second DestroyWindow also returns false.
    EXPECT_FALSE(GetClientRect(window, &rect));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(DestroyWindow(window));
    // An empty class name makes creation fail and return null.
    EXPECT_EQ(CreateWindowExW(0, u"", nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowTable, OneDeviceContextPerWindowAndTheScreens)
{
    const HWND a = Create(u"Panel", nullptr, 30, 20);
    const HWND b = Create(u"Panel", nullptr, 40, 10);
    const HDC dcA = GetDC(a);
    ASSERT_NE(dcA, nullptr);
    // Repeated GetDC calls on one window return the same context; another window, or the screen
    // through a null window, gets a different one.
    EXPECT_EQ(GetDC(a), dcA);
    EXPECT_NE(GetDC(b), dcA);
    const HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(screen, dcA);
    // HORZRES and VERTRES report the window's client size, here 30 wide for a and 10 high for b.
    EXPECT_EQ(GetDeviceCaps(dcA, HORZRES), 30);
    EXPECT_EQ(GetDeviceCaps(GetDC(b), VERTRES), 10);

    EXPECT_EQ(ReleaseDC(a, dcA), 1);
    // ReleaseDC returns 0 when the context belongs to a different window than the one named.
    EXPECT_EQ(ReleaseDC(b, dcA), 0) << "another window's";
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    DestroyWindow(a);
    // Once its window is destroyed, the context answers 0 to every capability asked here.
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
    // A DPI of 0 is ignored: the 144 set just before stays in force, as the loop below checks.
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
    // A handle that is not in the table yields an empty PNG, not an image.
    EXPECT_TRUE(velmora::platform::WindowScreenshotPng(reinterpret_cast<HWND>(8)).empty());
}

TEST_F(WindowTable, FindWindowAndShowWindowUseTheTable)
{
    EXPECT_EQ(FindWindowA("ControlPanel", nullptr), nullptr);
    // A failed lookup sets ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    const HWND first = Create(u"ControlPanel", u"Velmora", 10, 10);
    const HWND second = Create(u"ControlPanel", u"Other", 10, 10);
    // Class and title compare without regard to case, and the first-created match wins when
    // several windows fit.
    EXPECT_EQ(FindWindowA("controlpanel", nullptr), first);
    EXPECT_EQ(FindWindowA("ControlPanel", "OTHER"), second);
    EXPECT_EQ(FindWindowA("ControlPanel", "None"), nullptr);

    // ShowWindow returns the earlier visibility. A window created with style 0 starts hidden, so
    // this call returns FALSE and the SW_HIDE after it returns nonzero.
    EXPECT_EQ(ShowWindow(first, SW_SHOW), FALSE) << "hidden before";
    EXPECT_NE(ShowWindow(first, SW_HIDE), FALSE) << "shown before";
    EXPECT_EQ(ShowWindow(first, SW_HIDE), FALSE);
    DestroyWindow(first);
    EXPECT_EQ(ShowWindow(first, SW_SHOW), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // The destroyed window no longer matches, so the lookup falls through to the second window.
    EXPECT_EQ(FindWindowA("ControlPanel", nullptr), second);
}

TEST_F(WindowTable, MovingAndSizingKeepWhatTheWindowShows)
{
    const HWND window = Create(u"Panel", u"", 3, 2);
    ASSERT_TRUE(velmora::platform::SetWindowImage(window, PixelImage{3, 2, {1, 2, 3, 4, 5, 6}}));
    const auto clientSize = [window] {
        RECT rect{};
        GetClientRect(window, &rect);
        return std::array{rect.right, rect.bottom};
    };

    ASSERT_TRUE(MoveWindow(window, 0, 0, 4, 1, TRUE));
    EXPECT_EQ(clientSize(), (std::array<LONG, 2>{4, 1}));
    // Resizing keeps the top-left corner. Row 0 {1,2,3} survives as opaque pixels, and the new
    // fourth column is black. Row 1 {4,5,6} is dropped because the height is now 1.
    EXPECT_EQ(velmora::platform::WindowImage(window),
              (PixelImage{4, 1, {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000000u}}));
    EXPECT_EQ(GetDeviceCaps(GetDC(window), HORZRES), 4);

    // SWP_NOSIZE keeps the size; sizes below 0 count as 0.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 7, 8, 100, 100, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_EQ(clientSize(), (std::array<LONG, 2>{4, 1}));
    // A width of -5 becomes 0, and SWP_NOMOVE keeps the position while the size still changes.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, -5, 2, SWP_NOMOVE | SWP_SHOWWINDOW));
    EXPECT_EQ(clientSize(), (std::array<LONG, 2>{0, 2}));
    EXPECT_EQ(ShowWindow(window, SW_HIDE), TRUE) << "SWP_SHOWWINDOW showed it";

    // A handle absent from the table fails and sets ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(MoveWindow(reinterpret_cast<HWND>(0x7FF0), 0, 0, 1, 1, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(SetWindowPos(nullptr, nullptr, 0, 0, 1, 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(WindowBackend, X11WhenDisplayIsNamedUnlessForced)
{
    using velmora::platform::ChooseWindowBackend;
    using velmora::platform::WindowBackend;
    struct Case {
        std::optional<WindowBackend> forced;
        const char* display;
        WindowBackend chosen;
    };
    // A forced backend always wins. Without one, X11 is chosen only when the display names
    // something, so a null or empty display gives Headless and ":0" gives X11.
    for (const Case& c : {Case{std::nullopt, nullptr, WindowBackend::Headless},
                          Case{std::nullopt, "", WindowBackend::Headless},
                          Case{std::nullopt, ":0", WindowBackend::X11},
                          Case{WindowBackend::Headless, ":0", WindowBackend::Headless},
                          Case{WindowBackend::X11, nullptr, WindowBackend::X11}})
        EXPECT_EQ(ChooseWindowBackend(c.forced, c.display), c.chosen) << (c.display ? c.display : "unset");
}

TEST(WindowBackend, TestProgramsForceHeadlessWhateverDisplaySays)
{
    ::setenv("DISPLAY", ":99", 1);
    const HWND window =
        CreateWindowExW(0, u"Panel", u"", WS_VISIBLE, 0, 0, 4, 4, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Although DISPLAY is set, the test program runs headless, so the window has no X window and
    // the call returns 0.
    EXPECT_EQ(velmora::platform::X11WindowOf(window), 0u);
    // Fixed by the first window: only the backend in use is accepted now.
    EXPECT_FALSE(velmora::platform::ForceWindowBackend(velmora::platform::WindowBackend::X11));
    EXPECT_TRUE(velmora::platform::ForceWindowBackend(velmora::platform::WindowBackend::Headless));
    DestroyWindow(window);
}

} // namespace
