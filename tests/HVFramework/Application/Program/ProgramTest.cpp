// The probe program from its entry to its exit: in this process through
// wWinMain (headless, virtual time), and as processes of its own for the
// single instance and the exit code.
#include "ProbeProgram.h"

#include "Application/OSWindow.h"
#include "Application/SettingsStore.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"

#include "PlatformControl.h"
#include "RegistryControl.h"
#include "ShellControl.h"
#include "UiControl.h"
#include "win32/Process.h"
#include "winreg.h"

#include "ProbeProcess.h"
#include "RectCompare.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using velmora::platform::MessageBoxCall;

constexpr char16_t kClassName[] = u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}_ControlPanel";
constexpr char16_t kStartupText[] = u"The application encountered problems during startup and will now close.";

class ProgramTest : public testing::Test
{
protected:
    void SetUp() override
    {
        velmora::platform::UseVirtualTime(10s);
        velmora::platform::ClearMessageBoxCalls();
        Script() = ProbeScript();
    }
    void TearDown() override
    {
        // The single-instance mutex lives as long as the process; each run
        // made one.
        for (const velmora::platform::HandleInfo& handle : velmora::platform::LiveHandles())
            if (handle.description.find("Prevent") != std::string::npos)
                CloseHandle(handle.handle);
    }

    static int Run(const std::vector<std::string>& arguments = {})
    {
        velmora::platform::SetCommandLine(arguments);
        return wWinMain(GetModuleHandleW(nullptr), nullptr, velmora::platform::CommandLineArguments(),
                        SW_SHOWDEFAULT);
    }

    // The main window's saved placement, when there is one.
    static std::optional<WINDOWPLACEMENT> SavedPlacement()
    {
        LPBYTE bytes = nullptr;
        UINT size = 0;
        if (!ProbeHost().GetProfileBinary(kClassName, u"WP", &bytes, &size))
            return std::nullopt;
        const std::unique_ptr<BYTE[]> owned(bytes);
        EXPECT_EQ(size, 44u);
        WINDOWPLACEMENT placement{};
        std::memcpy(&placement, bytes, std::min<std::size_t>(size, sizeof placement));
        return placement;
    }

    // The user ends the program through its main window at idle pass
    // `pass`: the application is asked at the next pass, which queues the
    // main window's WM_CLOSE ahead of the quit.
    struct ExitWatch {
        int passes = 0;
        int askedAt = 0;
        bool closeQueued = false;
    };
    static std::function<bool(ProbeApplication&, bool, bool)> EndThrough(ExitWatch& watch, int pass,
                                                                        std::function<void(HWND)> road)
    {
        return [&watch, pass, road](ProbeApplication& application, bool, bool more) {
            ++watch.passes;
            const bool asked = std::find(Script().events.begin(), Script().events.end(), "can exit") !=
                               Script().events.end();
            if (asked && watch.askedAt == 0) {
                watch.askedAt = watch.passes;
                MSG message{};
                watch.closeQueued = application.IsExiting() &&
                                    PeekMessageW(&message, application.GetMainWindowHandle(), WM_CLOSE, WM_CLOSE,
                                                 PM_NOREMOVE) != FALSE;
            }
            if (watch.passes == pass)
                road(application.GetMainWindowHandle());
            return more;
        };
    }
    static void PressAltF4(HWND)
    {
        velmora::platform::InjectKey(VK_MENU, true);
        velmora::platform::InjectKeyStroke(VK_F4);
        velmora::platform::InjectKey(VK_MENU, false);
    }
    static void SystemClose(HWND main) { PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0); }

    static std::vector<MessageBoxCall> StartupBox()
    {
        return {{nullptr, kStartupText, u"Error", MB_ICONERROR}};
    }
};

TEST_F(ProgramTest, ANormalRunOpensTheMainWindowIdlesAndExitsWithZeroKeepingItsPlaceAndSkin)
{
    HWND main = nullptr;
    ExitWatch watch;
    Script().beforeLoop = [&](ProbeApplication& application) {
        main = application.GetMainWindowHandle();
        EXPECT_TRUE(IsWindowVisible(main));
        EXPECT_EQ(GetActiveWindow(), main);
        EXPECT_EQ(application.GetControlFactory()->GetCurrentSkinIndex(), 0);
        ASSERT_EQ(application.GetRootWindows().size(), 1u);
        EXPECT_TRUE(application.GetRootWindows().front()->GetRootControl());
        // The main control's label is the window's title.
        char16_t title[32]{};
        GetWindowTextW(main, title, 32);
        EXPECT_EQ(std::u16string(title), u"Probe Grüße");
        // Another place and size, and the other skin, for the next run.
        MoveWindow(main, 100, 80, 500, 400, TRUE);
        application.SetSkin(1);
    };
    // The 33 ms timer wakes the loop; after a few wakes the user presses
    // Alt+F4.
    Script().afterIdle = EndThrough(watch, 6, PressAltF4);
    EXPECT_EQ(Run({"-first"}), 0);
    EXPECT_EQ(Script().events, (std::vector<std::string>{"startup", "main window", "loop", "can exit", "shutdown"}));
    EXPECT_EQ(watch.askedAt, 7);
    EXPECT_TRUE(watch.closeQueued);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(HV::LFrameworkApp::GetInstance(), nullptr);
    EXPECT_TRUE(velmora::platform::MessageBoxCalls().empty());
    EXPECT_EQ(velmora::platform::LiveGdiplusImageCount(), 0u);
    // The profile lives under the version block's company and the module's
    // name.
    EXPECT_EQ(std::u16string(ProbeHost().m_pszRegistryKey), u"Velmora Probes");
    const std::optional<WINDOWPLACEMENT> saved = SavedPlacement();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->rcNormalPosition.left, 100);
    EXPECT_EQ(saved->rcNormalPosition.right - saved->rcNormalPosition.left, 500);

    // The second run comes back where the first left, in its skin, and ends
    // through the system close command.
    Script() = ProbeScript();
    watch = ExitWatch();
    Script().afterIdle = EndThrough(watch, 2, SystemClose);
    Script().beforeLoop = [&](ProbeApplication& application) {
        main = application.GetMainWindowHandle();
        RECT rect{};
        GetWindowRect(main, &rect);
        EXPECT_EQ(rect.left, 100);
        EXPECT_EQ(rect.top, 80);
        EXPECT_EQ(rect.right - rect.left, 500);
        EXPECT_EQ(rect.bottom - rect.top, 400);
        EXPECT_EQ(application.GetControlFactory()->GetCurrentSkinIndex(), 1);
        // The main control fills the restored window, not its skin's size.
        RECT client{};
        GetClientRect(main, &client);
        const HV::RectT<double> placed =
            application.GetRootWindows().front()->GetRootControl()->GetPlacementRectangle();
        EXPECT_EQ(placed.width, client.right);
        EXPECT_EQ(placed.height, client.bottom);
        MoveWindow(main, 60, 40, 400, 300, TRUE);
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Script().events, (std::vector<std::string>{"startup", "main window", "loop", "can exit", "shutdown"}));
    EXPECT_EQ(watch.askedAt, 3);
    EXPECT_TRUE(watch.closeQueued);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_TRUE(velmora::platform::MessageBoxCalls().empty());
    const std::optional<WINDOWPLACEMENT> again = SavedPlacement();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rcNormalPosition.left, 60);
    EXPECT_EQ(again->rcNormalPosition.right - again->rcNormalPosition.left, 400);
}

TEST_F(ProgramTest, WindowsAQuitLeftOpenEndWithTheProgramAndKeepNoPlace)
{
    // No placement kept from an earlier run.
    velmora::platform::ResetRegistryForTests();
    // The main window, a window beside it and a dialog it owns are all open
    // when the loop ends: the dialog's modal loop saw the quit first and
    // left the dialog for the main loop to end.
    std::vector<HWND> windows;
    std::vector<HV::RCPtr<HV::LRootWindow>> roots;
    Script().beforeLoop = [&](ProbeApplication& application) {
        const auto control = [&] {
            return application.GetControlFactory()->CreateRootControl(u"mainControl", HV::RCPtr<HV::LRootWindow>());
        };
        EXPECT_EQ(application.OpenWindow(control(), true, false, false), 1);
        PostQuitMessage(0);
        EXPECT_EQ(application.DoModal(control(), true), -1);
        roots = application.GetRootWindows();
        for (const HV::RCPtr<HV::LRootWindow>& root : roots)
            windows.push_back(HV::GetRootWindowHandle(*root));
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Script().events, (std::vector<std::string>{"startup", "main window", "loop", "shutdown"}));
    ASSERT_EQ(roots.size(), 3u);
    for (std::size_t i = 0; i < roots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(IsWindow(windows[i]));
        // The window's object ended, and its root window was let go of.
        EXPECT_EQ(roots[i]->GetOSWindow(), nullptr);
    }
    roots.clear();
    EXPECT_EQ(velmora::platform::LiveGdiplusImageCount(), 0u);
    EXPECT_FALSE(SavedPlacement());
    EXPECT_TRUE(velmora::platform::MessageBoxCalls().empty());
}

TEST_F(ProgramTest, ADamagedSavedPlacementNeverBlocksAStartAndTheWindowLiesOnTheDesktop)
{
    constexpr LONG kMax = std::numeric_limits<LONG>::max();
    constexpr LONG kMin = std::numeric_limits<LONG>::min();
    struct Case {
        const char* what;
        RECT saved;
        RECT placed; // on the desktop of 1920 x 1080
    };
    const Case cases[] = {
        {"huge", {0, 0, 2000000000, 2000000000}, {0, 0, 1920, 1080}},
        {"from the far top left to the far bottom right", {kMin, kMin, kMax, kMax}, {0, 0, 1920, 1080}},
        {"far past the bottom right", {kMax - 300, kMax - 200, kMax, kMax}, {1620, 880, 1920, 1080}},
        {"far past the top left", {kMin, kMin, kMin + 300, kMin + 200}, {0, 0, 300, 200}},
        {"wider than the desktop", {100, 50, 3100, 550}, {0, 50, 1920, 550}},
        // Empty, and then as small as the root window lets a client area be.
        {"inverted", {500, 400, 100, 50}, {500, 400, 501, 401}},
    };
    // Where the program keeps its profile.
    ProbeHost().SetRegistryKey(u"Velmora Probes");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script() = ProbeScript();
        WINDOWPLACEMENT saved{};
        saved.length = sizeof saved;
        saved.showCmd = SW_SHOWNORMAL;
        saved.rcNormalPosition = c.saved;
        ASSERT_TRUE(ProbeHost().WriteProfileBinary(kClassName, u"WP", reinterpret_cast<LPBYTE>(&saved), sizeof saved));
        RECT placed{};
        Script().beforeLoop = [&](ProbeApplication& application) {
            GetWindowRect(application.GetMainWindowHandle(), &placed);
            SystemClose(application.GetMainWindowHandle());
        };
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(Script().events,
                  (std::vector<std::string>{"startup", "main window", "loop", "can exit", "shutdown"}));
        EXPECT_TRUE(velmora::platform::MessageBoxCalls().empty());
        EXPECT_EQ(placed, c.placed);
    }
}

TEST_F(ProgramTest, EveryStartUpFailureEndsInTheStartUpBoxOrSilenceAndZero)
{
    const std::vector<std::string> quietEnd{"startup", "shutdown"};
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool box;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"AfxWinInit fails", [] { velmora::platform::InjectFailure("AfxWinInit"); }, false, {}},
        {"no version block", [] { velmora::platform::InjectFailure("GetFileVersionInfoSize"); }, true, {}},
        {"AfxOleInit fails", [] { velmora::platform::InjectFailure("AfxOleInit"); }, true, {}},
        {"quiet 0x8000A000", [] { Script().startupResult = static_cast<HRESULT>(0x8000A000); }, false, quietEnd},
        {"quiet 0x8000A001", [] { Script().startupResult = static_cast<HRESULT>(0x8000A001); }, false, quietEnd},
        {"quiet 0x8000A002", [] { Script().startupResult = static_cast<HRESULT>(0x8000A002); }, false, quietEnd},
        {"quiet 0x8000A003", [] { Script().startupResult = static_cast<HRESULT>(0x8000A003); }, false, quietEnd},
        {"quiet 0x8000A010", [] { Script().startupResult = static_cast<HRESULT>(0x8000A010); }, false, quietEnd},
        {"quiet 0x8000A020", [] { Script().startupResult = static_cast<HRESULT>(0x8000A020); }, false, quietEnd},
        {"start-up fails", [] { Script().startupResult = E_UNEXPECTED; }, true, quietEnd},
        {"no main window", [] { Script().createMainWindowFails = true; }, true, quietEnd},
        {"unknown main control", [] { Script().mainControl = u"missing"; }, true, quietEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script() = ProbeScript();
        velmora::platform::ClearMessageBoxCalls();
        c.arrange();
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(velmora::platform::MessageBoxCalls(), c.box ? StartupBox() : std::vector<MessageBoxCall>{});
        EXPECT_EQ(Script().events, c.events);
        // Nothing is left behind: no window, no application, no image.
        EXPECT_EQ(FindWindowW(kClassName, nullptr), nullptr);
        EXPECT_EQ(HV::LFrameworkApp::GetInstance(), nullptr);
        EXPECT_EQ(velmora::platform::LiveGdiplusImageCount(), 0u);
    }
}

TEST_F(ProgramTest, TheSplashShowsWhileTheProgramStartsAndEndsBeforeTheLoop)
{
    // The framework looks for "::/Splash.png" as a file, which it never is.
    EXPECT_TRUE(ProbeHost().MFCFrameworkApp::GetSplashImagePath().IsEmpty());

    Script().splashImage = u"::splash.png";
    HWND splash = nullptr;
    Script().duringStartup = [&](ProbeApplication&) { splash = FindWindowW(u"SplashWnd", nullptr); };
    Script().beforeLoop = [&](ProbeApplication& application) {
        EXPECT_FALSE(IsWindow(splash));
        SystemClose(application.GetMainWindowHandle());
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(splash, nullptr);
    EXPECT_EQ(Script().events, (std::vector<std::string>{"startup", "main window", "loop", "can exit", "shutdown"}));

    // A start-up failure ends the splash before the box.
    Script() = ProbeScript();
    Script().splashImage = u"::splash.png";
    Script().startupResult = E_UNEXPECTED;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(FindWindowW(u"SplashWnd", nullptr), nullptr);
    EXPECT_EQ(velmora::platform::MessageBoxCalls(), StartupBox());
}

TEST(DebugConsoleSwitch, IsReadFromTheUpperCasedCommandLine)
{
    struct Case {
        const char* commandLine;
        bool console;
        bool udp;
        int port;
        const char* host;
    };
    const Case cases[] = {
        {"\"C:\\PROBE.EXE\" -DEBUG_CONSOLE", true, false, 0, ""},
        {"\"C:\\PROBE.EXE\" -DEBUG_CONSOLE:5000:LOCALHOST", false, true, 5000, "LOCALHOST"},
        {"\"C:\\PROBE.EXE\" -DEBUG_CONSOLE:5000:LOCALHOST -X", false, true, 5000, "LOCALHOST"},
        {"\"C:\\PROBE.EXE\" -DEBUG_CONSOLE:5000", false, true, 5000, ""},
        {"\"C:\\PROBE.EXE\" -DEBUG_CONSOLE:5000: -X", false, true, 5000, ""},
        {"\"C:\\PROBE.EXE\" -DEBUG_CONSOLE:5", false, false, 0, ""},
        {"\"C:\\PROBE.EXE\" -DEBUG_CONSOLE:", false, false, 0, ""},
        {"\"C:\\PROBE.EXE\" -DEBUG", false, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        const HV::DebugConsoleSwitch parsed = HV::ParseDebugConsoleSwitch(c.commandLine);
        EXPECT_EQ(parsed.attachConsole, c.console);
        EXPECT_EQ(parsed.udp, c.udp);
        EXPECT_EQ(parsed.port, c.port);
        EXPECT_EQ(parsed.host, c.host);
    }
}

TEST_F(ProgramTest, TheSwitchIsMatchedWithoutRegardToCase)
{
    // The lower-case switch runs the program as usual; what the switch does
    // to the diagnostics is the table above.
    Script().beforeLoop = [](ProbeApplication& application) { SystemClose(application.GetMainWindowHandle()); };
    EXPECT_EQ(Run({"-debug_console:5000:localhost"}), 0);
    EXPECT_EQ(Script().events, (std::vector<std::string>{"startup", "main window", "loop", "can exit", "shutdown"}));
}

// A host whose application the test gives: the idle rule through the
// framework's own message loop.
class IdleHost : public HV::MFCFrameworkHost
{
public:
    HV::LFrameworkApp* application = nullptr;
    HV::LFrameworkApp* GetApplication() const override { return application; }

protected:
    void ReleaseApplication() override {}
};

class ScriptedIdle : public TestApplication
{
public:
    std::vector<bool> firstPasses;
    std::function<bool(std::size_t call)> answer;
    bool OnIdle(bool firstPass) override
    {
        firstPasses.push_back(firstPass);
        return answer(firstPasses.size());
    }
};

TEST(IdleRule, ThreeCallsWhileThereIsWorkOneWhenThereIsNoneNoneOnceExiting)
{
    velmora::platform::UseVirtualTime(10s);
    IdleHost host;
    EXPECT_FALSE(host.OnIdle(0)); // no application
    ScriptedIdle application;
    host.application = &application;
    const UINT_PTR timer = SetTimer(nullptr, 0, 33, nullptr);
    // The first idle period always has work; the timer starts the second,
    // which has none, and the third, which ends the loop.
    application.answer = [](std::size_t call) {
        if (call == 5)
            PostQuitMessage(0);
        return call <= 3;
    };
    host.CWinApp::Run();
    KillTimer(nullptr, timer);
    EXPECT_EQ(application.firstPasses, (std::vector<bool>{true, false, false, true, true}));

    application.firstPasses.clear();
    application.OnExitRequest();
    EXPECT_FALSE(host.OnIdle(0));
    EXPECT_TRUE(application.firstPasses.empty());
}

// --- As processes ---------------------------------------------------------------

TEST(ProgramProcess, ExitsWithZeroOnEveryRoad)
{
    struct Case {
        const char* script;
        std::vector<std::string> output;
    };
    // Alt+F4 and the system close command leave through the main window,
    // which keeps its place for the next start.
    const Case cases[] = {
        {"move=100:80,alt-f4", {"ready"}},
        {"rect,close", {"rect 100 80 600 480", "ready"}},
        {"rect,alt-f4", {"rect 100 80 600 480", "ready"}},
        {"startup=8000A001", {}},
        {"startup=80004005", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Probe probe(c.script);
        ASSERT_TRUE(probe.Started());
        EXPECT_EQ(probe.RestOfOutput(), c.output);
        EXPECT_EQ(probe.Wait(), 0);
    }
}

TEST(ProgramProcess, ASecondStartHandsItsCommandLineToTheFirstAndEnds)
{
    Probe first("minimise");
    ASSERT_TRUE(first.Started());
    ASSERT_EQ(first.ReadLine(), "ready");

    Probe second("", {"--open", "two words", "Grüße"});
    ASSERT_TRUE(second.Started());
    EXPECT_TRUE(second.RestOfOutput().empty()); // no window, no box
    EXPECT_EQ(second.Wait(), 0);

    // The first was raised from its minimised state before the text came.
    const std::optional<std::string> copied = first.ReadLine();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->rfind("copy data \"", 0), 0u) << *copied;
    const std::string tail = " --open \"two words\" Grüße";
    ASSERT_GE(copied->size(), tail.size());
    EXPECT_EQ(copied->substr(copied->size() - tail.size()), tail);
    EXPECT_NE(copied->find("probe_program"), std::string::npos);
    EXPECT_EQ(first.ReadLine(), "iconic 0");
    EXPECT_EQ(first.Wait(), 0);
}

TEST(ProgramProcess, ASecondStartBeforeTheFirstHasItsWindowRunsAsAFullInstance)
{
    Probe first("hold,close");
    ASSERT_TRUE(first.Started());
    ASSERT_EQ(first.ReadLine(), "starting"); // the mutex is there, the window not yet

    Probe second("close");
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.RestOfOutput(), std::vector<std::string>{"ready"});
    EXPECT_EQ(second.Wait(), 0);

    first.WriteLine();
    EXPECT_EQ(first.RestOfOutput(), std::vector<std::string>{"ready"});
    EXPECT_EQ(first.Wait(), 0);
}

} // namespace
} // namespace velmora::test
