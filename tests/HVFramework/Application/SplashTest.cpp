// The splash window and its progress bar on virtual time, and the busy
// scope.
#include "Application/Splash.h"

#include "Application/WindowOSServices.h"
#include "ControlBase/RootWindow.h"
#include "Utilities/Graphics/Bitmap.h"

#include "HeadlessWindow.h"
#include "TestApplication.h"
#include "TestResources.h"

#include "UiControl.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "ui/CommCtrl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using velmora::platform::PixelImage;

// Fills a width by height image with one ARGB colour and returns its PNG bytes as a string, the
// form TestResources takes. The pixel count is computed in size_t so the multiplication is not
// done in int.
std::string SolidPng(int width, int height, std::uint32_t colour)
{
    PixelImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height, colour);
    const std::vector<std::uint8_t> png = velmora::platform::EncodePng(image, false);
    return std::string(png.begin(), png.end());
}

// Each test gets virtual time, unless a time mode was already chosen. It also gets two PNG
// resources, which GetCachedBitmap reaches as "::splash.png" (200x120) and "::other.png" (50x40).
// Debug output is collected in `debug`, and the previous sink comes back in the destructor.
class SplashTest : public testing::Test
{
protected:
    SplashTest()
    {
        if (velmora::platform::CurrentTimeMode() == velmora::platform::TimeMode::Unchosen)
            velmora::platform::UseVirtualTime(10s);
        InitCommonControls();
        resources.Add(u"GDIPLUS", u"SPLASH_PNG", SolidPng(200, 120, 0xFF3366CCu));
        resources.Add(u"GDIPLUS", u"OTHER_PNG", SolidPng(50, 40, 0xFFFFFFFFu));
        // SetDebugOutputSink returns the sink it replaces. The destructor puts that sink back.
        previousSink = velmora::platform::SetDebugOutputSink([this](std::string_view text) { debug += text; });
    }
    ~SplashTest() override { velmora::platform::SetDebugOutputSink(previousSink); }

    // For PBM_GETRANGE, a wParam of TRUE asks for the low limit and FALSE for the high limit.
    static LRESULT Ask(HWND window, UINT message, WPARAM wParam = 0)
    {
        return SendMessageW(window, message, wParam, 0);
    }

    velmora::test::TestResources resources;
    velmora::platform::DebugOutputSink previousSink;
    std::string debug;
};

TEST_F(SplashTest, AnimationStepsFourTimesASecondThenTheEndIsSet)
{
    HV::SplashWnd splash;
    splash.SetImage(*HV::LBitmap::GetCachedBitmap(u"::splash.png"));
    splash.Start();
    const HWND window = splash.GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(debug.empty()) << debug;
    // Centred in the work area, exactly as large as the image.
    RECT rect{};
    GetWindowRect(window, &rect);
    // With a 1920-wide work area and a 200-wide image, the left edge is (1920 - 200) / 2 = 860.
    EXPECT_EQ(rect.left, (1920 - 200) / 2);
    EXPECT_EQ(rect.right - rect.left, 200);
    EXPECT_EQ(rect.bottom - rect.top, 120);

    // The animation runs from 0 to 100 over 8 seconds at four steps a second, which is 32 steps of
    // 100 / 32 truncated to 3. After 1 + 250 ms the position is 3. At 8001 ms it is 32 * 3 = 96,
    // so it never reaches 100 on its own.
    ASSERT_TRUE(splash.Animate(0, 100, 8));
    // The command is only posted. This 1 ms lets the splash thread handle it and create the bar.
    velmora::platform::RunFor(1ms);
    const HWND bar = splash.GetProgressBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Ask(bar, PBM_GETPOS), 0);
    EXPECT_EQ(Ask(bar, PBM_GETRANGE, TRUE), 0);
    EXPECT_EQ(Ask(bar, PBM_GETRANGE, FALSE), 100);
    velmora::platform::RunFor(250ms);
    EXPECT_EQ(Ask(bar, PBM_GETPOS), 3);
    velmora::platform::RunFor(7750ms);
    EXPECT_EQ(Ask(bar, PBM_GETPOS), 96);
    velmora::platform::RunFor(2s);
    EXPECT_EQ(Ask(bar, PBM_GETPOS), 96) << "the animation ends after its 32 steps";

    ASSERT_TRUE(splash.SetProgress(100));
    velmora::platform::RunFor(1ms);
    EXPECT_EQ(Ask(bar, PBM_GETPOS), 100);
    // The bar lies along the bottom of the image, drawn full.
    const std::optional<PixelImage> image = velmora::platform::WindowImage(window);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->At(100, 50), 0xFF3366CCu);
    // Row 120 - 12 = 108 lies inside the bar. x = 2 lies left of the bar, which the next test
    // measures as 192 wide in this 200-wide image.
    EXPECT_EQ(image->At(100, 120 - 12), 0xFF06B025u);
    EXPECT_EQ(image->At(2, 120 - 12), 0xFF3366CCu);

    // Stop ends the thread and destroys the window before it returns. That is why the window is
    // already gone on the next lines.
    splash.Stop();
    EXPECT_FALSE(splash.IsRunning());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(splash.GetWindow(), nullptr);
}

TEST_F(SplashTest, APositionBeforeAnyAnimationMakesTheBarThere)
{
    HV::SplashWnd splash;
    splash.SetImage(*HV::LBitmap::GetCachedBitmap(u"::splash.png"));
    // A second image changes nothing.
    splash.SetImage(*HV::LBitmap::GetCachedBitmap(u"::other.png"));
    splash.Start();
    const HWND window = splash.GetWindow();
    ASSERT_NE(window, nullptr);
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 200);

    // A second start changes nothing either.
    splash.Start();
    EXPECT_EQ(splash.GetWindow(), window);

    // There is no bar until a progress or animation command arrives.
    EXPECT_EQ(splash.GetProgressBar(), nullptr);
    splash.SetProgress(40);
    velmora::platform::RunFor(1ms);
    const HWND bar = splash.GetProgressBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Ask(bar, PBM_GETPOS), 40);
    GetWindowRect(bar, &rect);
    EXPECT_EQ(rect.right - rect.left, 192);
    EXPECT_EQ(rect.bottom - rect.top, 16);

    // A colour command on a running animation: the bar turns red, the
    // animation goes on.
    splash.Animate(40, 80, 1);
    velmora::platform::RunFor(1ms);
    // A colour command posted straight to the splash thread, with a COLORREF in lParam. The bar
    // pixel at (10, 108) turns red.
    PostThreadMessageW(splash.GetThreadID(), HV::kSplashSetBarColor, 0, MakeColorRef(255, 0, 0));
    velmora::platform::RunFor(1s);
    EXPECT_EQ(Ask(bar, PBM_GETPOS), 80);
    EXPECT_EQ(velmora::platform::WindowImage(window)->At(10, 120 - 12), 0xFFFF0000u);
    splash.Stop();
}

TEST_F(SplashTest, WithoutAnImageNothingShowsAndStartGivesUpAfterFiveSeconds)
{
    HV::SplashWnd splash;
    const auto before = velmora::platform::Now();
    // With no image, Start waits 5 virtual seconds, writes the error line and leaves no window.
    splash.Start();
    EXPECT_EQ(velmora::platform::Now() - before, 5s);
    EXPECT_EQ(debug, "Error starting SplashThread\n");
    EXPECT_EQ(splash.GetWindow(), nullptr);
    splash.Stop();
    EXPECT_FALSE(splash.IsRunning());
    // Nothing to post to.
    EXPECT_FALSE(splash.SetProgress(10));
}

// A counting application and one window: what the busy scope does to them.
class BusyApplication : public velmora::test::TestApplication
{
public:
    // Counts each idle pass and then runs the base pass unchanged.
    bool OnIdle(bool firstPass) override
    {
        ++idlePasses;
        return TestApplication::OnIdle(firstPass);
    }
    int idlePasses = 0;
};

TEST(BusyScope, ShowsTheWaitCursorForItsLifeAndRunsOneIdlePass)
{
    BusyApplication app;
    {
        HV::CBusyScope scope(u"Loading Skin...");
        EXPECT_EQ(app.idlePasses, 1) << "without a root window only the text and the idle pass";
    }
    velmora::test::HeadlessWindow window(100, 50);
    const HV::RCPtr<HV::LRootWindow> root =
        HV::LRootWindow::Create(HV::RCPtr<HV::LRenderer>(&app.Renderer()), &window);
    window.Attach(root.Get(), &app.Renderer());
    app.AddRootWindow(root);
    // The window is made inactive, yet the scope below still changes its cursor.
    window.SetActive(false);
    const HV::CursorHandle before = 0x77;
    // The cursor the scope must put back when it ends.
    root->SetCursor(before);
    {
        HV::CBusyScope scope(u"Loading Skin...");
        // While the scope lives, the window shows the application's UI_CURSOR_WAIT cursor. The
        // scope also runs exactly one more idle pass, so the count is 2.
        EXPECT_EQ(window.GetCurrentCursor(), app.GetCursorByName(u"UI_CURSOR_WAIT"));
        EXPECT_EQ(app.idlePasses, 2);
    }
    // On exit the earlier cursor returns and no further idle pass runs.
    EXPECT_EQ(window.GetCurrentCursor(), before);
    EXPECT_EQ(app.idlePasses, 2);
    // The window is detached from its root before the root leaves the application's list.
    window.Detach();
    app.RemoveRootWindow(root.Get());
}

} // namespace
