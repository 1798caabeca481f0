// The shell scenario on an X server (run under Xvfb): the same window, made
// as the application makes it, as a window manager and other clients see it
// (class, title, size limits, the pixels the server holds), driven by input
// the server delivers (a click and keys given through XTest, the window
// manager's close request), and drawn at the server's DPI unless one is set.
#include "ScenarioWindow.h"

#include "Notification/NotificationCenter.h"
#include "Renderer/Gdi/GDIRenderer.h"
#include "System/Keys/GlobalHotKeyManager.h"
#include "X11Server.h"

#include "platform/WindowBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

// Chooses the X11 backend before the scenario makes its window, which is
// made as the application's main window, of the main window class.
struct OnTheXServer {
    OnTheXServer() : forced(velmora::platform::ForceWindowBackend(velmora::platform::WindowBackend::X11))
    {
        HV::OSWindow::SetMainWindowClassName(u"ScenarioWindow");
    }
    ~OnTheXServer() { HV::OSWindow::SetMainWindowClassName(u""); }
    bool forced;
};

class ShellScenarioX11Test : public ::testing::TestWithParam<int>, protected OnTheXServer, protected ScenarioWindow
{
protected:
    ShellScenarioX11Test() : ScenarioWindow(GetParam()) {}

    void SetUp() override
    {
        ASSERT_TRUE(forced);
        ASSERT_NE(server.get(), nullptr) << "no X display: run under xvfb-run";
        ASSERT_NE(XWindow(), 0u);
        // Shown, the window is active and holds the X input focus.
        ASSERT_TRUE(PumpUntil([&] { return server.FocusedWindow() == XWindow(); }));
    }

    Window XWindow() const { return velmora::platform::X11WindowOf(handle); }

    // Handles the thread's messages until `done` holds.
    static bool PumpUntil(const std::function<bool()>& done)
    {
        return WaitUntil([&] {
            Pump();
            return done();
        });
    }

    // Idle passes of the application, with the messages between them, until
    // `done` holds.
    bool IdleUntil(const std::function<bool()>& done)
    {
        return PumpUntil([&] {
            app.OnIdle(true);
            return done();
        });
    }

    static std::vector<std::string> Ids(const HV::RCPtr<NotificationRecorder>& recorder)
    {
        std::vector<std::string> ids;
        for (const RecordedNotification& record : recorder->Take())
            ids.push_back(record.id);
        return ids;
    }

    Server server;
};

TEST_P(ShellScenarioX11Test, TheServerHoldsTheWindowAsTheApplicationMadeIt)
{
    EXPECT_EQ(server.ClassOf(XWindow()), "ScenarioWindow/ScenarioWindow");
    // The root control's text is the title.
    root->GetRootControl()->SetText(HV::String(u"Sc\u00e9nario \u266b"), false);
    Pump();
    EXPECT_EQ(server.NameOf(XWindow()), "Sc\u00e9nario \u266b");
    // A window without a sizing border cannot be made larger or smaller.
    EXPECT_EQ(server.SizeLimitsOf(XWindow()), (Server::SizeLimits{true, 300, 200, 300, 200}));

    RedrawWindow(handle, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    // The server shows a frame when it has drawn it, in its own time.
    velmora::platform::PixelImage shown;
    const auto showsTheSkin = [&] {
        shown = server.ImageOf(XWindow());
        if (shown.width != 300 || shown.height != 200)
            return false;
        for (const ScenarioPoint& p : kScenarioPoints)
            if (shown.At(p.x, p.y) != p.colour)
                return false;
        return true;
    };
    if (!PumpUntil(showsTheSkin)) {
        ASSERT_EQ(shown.width, 300);
        ASSERT_EQ(shown.height, 200);
        for (const ScenarioPoint& p : kScenarioPoints)
            EXPECT_EQ(shown.At(p.x, p.y), p.colour) << p.x << "," << p.y;
    }
    // Pixel for pixel what the window layer holds as the window's screen:
    // the image GDI+ frames are put from; OpenGL frames go to the server
    // only, and the window's screenshot reads them back from it.
    const std::optional<velmora::platform::PixelImage> screen =
        GetParam() == 1 ? velmora::platform::WindowImage(handle)
                        : velmora::platform::DecodePng(velmora::platform::WindowScreenshotPng(handle));
    ASSERT_TRUE(screen.has_value());
    EXPECT_TRUE(shown == *screen) << "the server shows another image";
}

INSTANTIATE_TEST_SUITE_P(Renderers, ShellScenarioX11Test, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("Gdiplus") : std::string("OpenGL");
                         });

// Input and DPI do not depend on the renderer: GDI+ only.
class ShellScenarioX11InputTest : public ShellScenarioX11Test
{
};

TEST_P(ShellScenarioX11InputTest, AClickAndKeysGivenThroughTheServerReachTheTree)
{
    const HV::RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(Find(u"b"), {u"NID_MOUSE_DOWN", u"NID_MOUSE_UP", u"NID_LEFT_CLICK"});
    const POINT onB = Screen(220, 60);
    server.Click(onB.x, onB.y, 1);
    std::vector<std::string> ids;
    ASSERT_TRUE(PumpUntil([&] {
        for (std::string& id : Ids(recorder))
            ids.push_back(std::move(id));
        return ids.size() >= 3;
    }));
    EXPECT_EQ(ids, (std::vector<std::string>{"NID_MOUSE_DOWN", "NID_MOUSE_UP", "NID_LEFT_CLICK"}));
    recorder->UnregisterAll();

    ASSERT_GE(Find(u"a")->SetFocus(true), 0);
    server.Key(XK_Tab, true);
    server.Key(XK_Tab, false);
    ASSERT_TRUE(PumpUntil([&] { return root->GetFocusControl() == Find(u"b"); }));

    const HV::RCPtr<CountingClient> counter(new CountingClient);
    root->RegisterClient(HV::ConstRCPtr<HV::LNotificationReceiver>(counter), u"NID_SCENARIO_KEY", 0);
    root->GetHotKeys()->GetBindings().AddBinding(HV::KeyCode::FromString(u"Ctrl+VKEY_G"), u"NID_SCENARIO_KEY");
    server.Key(XK_Control_L, true);
    server.Key(XK_g, true);
    server.Key(XK_g, false);
    server.Key(XK_Control_L, false);
    EXPECT_TRUE(IdleUntil([&] { return counter->count == 1; }));
    root->UnregisterClient(HV::ConstRCPtr<HV::LNotificationReceiver>(counter), u"NID_SCENARIO_KEY");
}

TEST_P(ShellScenarioX11InputTest, TheWindowManagersCloseRequestAsksTheApplicationToExit)
{
    const HV::RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(HV::GetApplicationNotificationCenter()),
                       u"NID_APP_EXIT_REQ", 0);
    server.RequestClose(XWindow());
    std::vector<std::string> ids;
    ASSERT_TRUE(IdleUntil([&] {
        ids = Ids(recorder);
        return !ids.empty();
    }));
    EXPECT_EQ(ids, std::vector<std::string>{"NID_APP_EXIT_REQ"});
    EXPECT_TRUE(IsWindow(handle)) << "the application decides whether to exit";
    recorder->UnregisterAll();
}

TEST_P(ShellScenarioX11InputTest, TheWindowDrawsAtTheServersDpiUntilOneIsSet)
{
    auto* renderer = dynamic_cast<HV::LGDIRenderer*>(window->GetRenderer().Get());
    ASSERT_NE(renderer, nullptr);
    const int screen = DefaultScreen(server.get());
    const int serverDpi = static_cast<int>(
        std::lround(DisplayWidth(server.get(), screen) * 25.4 / DisplayWidthMM(server.get(), screen)));
    // ./test.sh runs the server at 120 dpi, so this is not the headless 96.
    EXPECT_EQ(renderer->GetScreenResolution(), serverDpi);
    RedrawWindow(handle, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_FLOAT_EQ(renderer->GetFontScale(), 96.0f / static_cast<float>(serverDpi));

    // Set, it holds for what the window draws from then on and for new
    // renderers, whatever the server says.
    velmora::platform::SetScreenDpi(144);
    RedrawWindow(handle, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_FLOAT_EQ(renderer->GetFontScale(), 96.0f / 144.0f);
    EXPECT_EQ(GetDeviceCaps(GetDC(handle), LOGPIXELSX), 144);
    const HV::ConstRCPtr<HV::LRenderer> fresh = HV::LRenderer::Create(1, handle);
    const auto* freshGdi = dynamic_cast<const HV::LGDIRenderer*>(fresh.Get());
    ASSERT_NE(freshGdi, nullptr);
    EXPECT_EQ(freshGdi->GetScreenResolution(), 144);
    for (const ScenarioPoint& p : kScenarioPoints)
        EXPECT_EQ(Pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
}

INSTANTIATE_TEST_SUITE_P(Gdiplus, ShellScenarioX11InputTest, ::testing::Values(1));

} // namespace
} // namespace velmora::test
