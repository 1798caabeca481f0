// The application object's skins, start-up, exit request and shutdown.
#include "Application/ApplicationBaseWin.h"
#include "Application/SettingsStore.h"
#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"
#include "ObjectBase/Exception.h"
#include "System/ClipBoard.h"

#include "HeadlessWindow.h"
#include "SkinDocuments.h"
#include "TestApplication.h"

#include "platform/Clock.h"
#include "platform/ModuleTable.h"
#include "platform/Records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using HV::String;
using velmora::test::HeadlessWindow;

// Tests the application object: choosing and storing the skin index in a per-user settings file,
// reapplying a skin to every root window, holding the stored choice until start-up completes, a
// failing system font, status text, the exit request and shutdown. SkinApplication brings in the
// real settings store library through an installed module and owns headless root windows, which
// its destructor detaches and removes before closing the settings file and unloading the store.
// ExitApplication builds three root windows over one recording renderer and lets the test decide
// CanExit. kUserFile is the file OpenSettings opens.
constexpr const char16_t* kUserFile = u"C:\\Users\\User\\AppData\\Local\\SkinTest\\UserSettings.ini";

// Two skins, the second with a larger font and other colours.
std::string TwoSkins()
{
    // Both skins hold the same main control; they differ in font name and size.
    const std::string main = R"(<SubControl Class="Test.Control" Name="main"><Skin Name="Main" LookList="Red"/>)"
                             R"(</SubControl>)";
    return velmora::test::SkinDocument(R"(<Skin Name="Default" FontName="Segoe UI" FontSize="9">)" + main +
                                       R"(</Skin><Skin Name="Large" FontName="Arial" FontSize="14">)" + main +
                                       "</Skin>");
}

// The test application with the user's settings file in the real settings
// library, root windows of its own and a system font that may fail.
class SkinApplication : public velmora::test::TestApplication
{
public:
    SkinApplication()
    {
        // The library must be on the simulated module table before Load can find it in the program
        // folder.
        EXPECT_TRUE(velmora::platform::InstallModuleFile(u"C:\\Program Files\\SkinTest\\SettingsStore.dll",
                                                         u"SettingsStore.dll"));
        EXPECT_EQ(store->Load(u"C:\\Program Files\\SkinTest"), 0);
    }
    ~SkinApplication() override
    {
        // Each window is detached from its root before the root leaves the application.
        for (const auto& window : windows) {
            window.first->Detach();
            RemoveRootWindow(window.second.Get());
        }
        // Only a file that OpenSettings opened is closed.
        if (handle != 0)
            store->CloseIniFile(handle, 0);
        store->Unload();
    }

    void OpenSettings()
    {
        // Opens the user file under a version and an application name; the handle is kept for
        // Stored and GetSettingsHandle.
        ASSERT_EQ(store->OpenIniFile(kUserFile, u"1_0_0", u"SkinTest", handle), 0);
    }
    std::int32_t Stored()
    {
        // The default of -99 shows when no value is stored.
        std::int32_t value = -99;
        store->GetIniValueInt(handle, u"CurrentSkinIndex", -99, value);
        return value;
    }
    void AddWindow(bool withControl)
    {
        // A 100 x 60 headless window, whose whole-area repaint later shows as "Invalidate 0 0 100
        // 60".
        auto window = std::make_unique<HeadlessWindow>(100, 60);
        const HV::RCPtr<HV::LRootWindow> root =
            HV::LRootWindow::Create(HV::RCPtr<HV::LRenderer>(&Renderer()), window.get());
        window->Attach(root.Get(), &Renderer());
        AddRootWindow(root);
        if (withControl) {
            // Loads the skin's main control; a window without it serves tests where no control
            // matters.
            EXPECT_EQ(root->LoadRootControl(u"main"), 0);
        }
        // Keeps the window and its root alive for the test and for the destructor.
        windows.emplace_back(std::move(window), root);
    }

    HV::ISettingsStore* GetSettingsStore() const override { return store.Get(); }
    // Only scope 1 has a settings file; every other scope gets handle 0.
    std::uint32_t GetSettingsHandle(int scope) const override { return scope == 1 ? handle : 0; }
    // Fails with E_FAIL while fontFails is set, otherwise gives a fixed face, size 8 and style 1.
    HRESULT GetSystemDefaultFont(String& face, float& size, int& style) const override
    {
        if (fontFails)
            return E_FAIL;
        face = u"System Sans";
        size = 8;
        style = 1;
        return 0;
    }

    HV::RCPtr<HV::LSettingsStore> store = HV::LSettingsStore::Create();
    std::uint32_t handle = 0;
    bool fontFails = false;
    std::vector<std::pair<std::unique_ptr<HeadlessWindow>, HV::RCPtr<HV::LRootWindow>>> windows;
};

TEST(ApplicationObject, TheStoredSkinIsSelectedWithinTheSkinsThereAre)
{
    struct Case {
        std::optional<int> stored; // none: no settings file
        int selected;
    };
    // With two skins the valid indices are 0 and 1: 5 falls to the last, negatives to the first,
    // and no file gives the first.
    const Case cases[] = {{5, 1}, {1, 1}, {0, 0}, {-1, 0}, {-7, 0}, {std::nullopt, 0}};
    for (const Case& c : cases) {
        SkinApplication app;
        ASSERT_EQ(app.LoadDocuments(TwoSkins()), 0);
        // Setting 7 beforehand shows that the selection really replaces the index.
        app.GetControlFactory()->SetCurrentSkinIndex(7);
        if (c.stored) {
            app.OpenSettings();
            app.store->SetIniValueInt(app.handle, u"CurrentSkinIndex", *c.stored);
        }
        app.SelectStoredSkin();
        EXPECT_EQ(app.GetControlFactory()->GetCurrentSkinIndex(), c.selected) << c.stored.value_or(99);
        if (c.stored) {
            // The corrected index is written back to the file.
            EXPECT_EQ(app.Stored(), c.selected);
        }
    }

    // Without skins nothing is selected, and nothing stored.
    SkinApplication app;
    app.OpenSettings();
    app.store->SetIniValueInt(app.handle, u"CurrentSkinIndex", -1);
    // No documents were loaded, so there are no skins and the stored -1 stays.
    app.SelectStoredSkin();
    EXPECT_EQ(app.Stored(), -1);
}

TEST(ApplicationObject, SetSkinReappliesToEveryRootWindowAndStoresTheIndex)
{
    SkinApplication app;
    ASSERT_EQ(app.LoadDocuments(TwoSkins()), 0);
    velmora::test::RegisterPlainControls(*app.GetControlFactory());
    app.OpenSettings();
    app.AddWindow(true);
    app.AddWindow(true);
    // Clears what the windows recorded so far, so only calls made by SetSkin are checked.
    for (const auto& window : app.windows)
        window.first->calls.clear();

    EXPECT_EQ(app.SetSkin(1), 0);
    EXPECT_EQ(app.GetControlFactory()->GetCurrentSkinIndex(), 1);
    EXPECT_EQ(app.Stored(), 1);
    // The skin's face and size over the system's style.
    String face;
    float size = 0;
    int style = 0;
    app.GetDefaultFont(face, size, style);
    EXPECT_EQ(face, String(u"Arial"));
    EXPECT_EQ(size, 14.0f);
    // Face and size come from the Large skin, style 1 from the system font.
    EXPECT_EQ(style, 1);
    for (const auto& window : app.windows) {
        const std::vector<std::string>& calls = window.first->calls;
        // Each root window repaints its whole 100 x 60 area.
        EXPECT_NE(std::find(calls.begin(), calls.end(), "Invalidate 0 0 100 60"), calls.end());
    }
}

TEST(ApplicationObject, ASkinChosenDuringTheHostsStartIsStoredOnlyOnceItCompletes)
{
    SkinApplication app;
    ASSERT_EQ(app.LoadDocuments(TwoSkins()), 0);
    app.OpenSettings();
    app.store->SetIniValueInt(app.handle, u"CurrentSkinIndex", 0);

    // Until CommitStartupSettings, skin choices are kept in memory instead of being written.
    app.HoldSettingsUntilStarted();
    EXPECT_EQ(app.SetSkin(1), 0);
    EXPECT_EQ(app.GetControlFactory()->GetCurrentSkinIndex(), 1);
    // The choice is answered while held, and the stored one stays.
    EXPECT_EQ(app.GetCurrentSkinIndex(), 1);
    EXPECT_EQ(app.Stored(), 0);
    // The commit writes the held choice.
    app.CommitStartupSettings();
    EXPECT_EQ(app.Stored(), 1);

    // Committed, SetSkin stores at once again; a commit with nothing held
    // leaves the store alone.
    EXPECT_EQ(app.SetSkin(0), 0);
    EXPECT_EQ(app.Stored(), 0);
    // Writing 1 directly, then holding and committing with no choice in between, must leave it at
    // 1.
    app.store->SetIniValueInt(app.handle, u"CurrentSkinIndex", 1);
    app.HoldSettingsUntilStarted();
    app.CommitStartupSettings();
    EXPECT_EQ(app.Stored(), 1);
}

TEST(ApplicationObject, AFailingSystemFontFailsSetSkinAndTheStartUp)
{
    SkinApplication app;
    ASSERT_EQ(app.LoadDocuments(TwoSkins()), 0);
    app.fontFails = true;
    try {
        // The system font's failure comes out of SetSkin as an exception naming its location.
        app.SetSkin(0);
        ADD_FAILURE() << "nothing raised";
    } catch (const HV::Exception<HV::FailedResultException>& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("Failed Result : ", 0), 0u) << message;
        EXPECT_NE(message.find(" : HV::LFrameworkApp::SetSkin : Application\\FrameworkApp : Line 228"),
                  std::string::npos)
            << message;
    }
    // Start-up reports the same failure as E_FAIL instead of throwing.
    EXPECT_EQ(app.RunApplicationStartup(), E_FAIL);
    app.fontFails = false;
    EXPECT_EQ(app.RunApplicationStartup(), 0);
    // A successful start-up has initialised the clipboard.
    EXPECT_TRUE(app.GetClipboard()->IsInitialized());
}

TEST(ApplicationObject, StatusTextHasNoStatusBarToGoTo)
{
    SkinApplication app;
    // A root window with no control in it, so there is no status bar for the texts.
    app.AddWindow(false);
    EXPECT_EQ(app.SetStatusText(u"Loading Skin...", true), E_FAIL);
    EXPECT_EQ(app.ResetStatusText(false), E_FAIL);
}

// An application of the platform's services whose CanExit the test decides,
// with three root windows.
class ExitApplication : public HV::LApplicationBase<ExitApplication>
{
public:
    ExitApplication() : LApplicationBase(HV::RCPtr<HV::LControlFactory>(), String(u"\"test.exe\""))
    {
        // The first root added is the one the exit request treats as the main window.
        for (int i = 0; i < 3; ++i) {
            windows.push_back(std::make_unique<HeadlessWindow>(50, 50));
            roots.push_back(
                HV::LRootWindow::Create(HV::RCPtr<HV::LRenderer>(renderer.Get()), windows.back().get()));
            windows.back()->Attach(roots.back().Get(), renderer.Get());
            AddRootWindow(roots.back());
        }
    }
    ~ExitApplication() override
    {
        for (std::size_t i = 0; i < roots.size(); ++i) {
            windows[i]->Detach();
            RemoveRootWindow(roots[i].Get());
        }
    }
    bool CanExit() override { return canExit; }

    bool canExit = true;
    HV::RCPtr<velmora::test::RecordingRenderer> renderer{new velmora::test::RecordingRenderer};
    std::vector<std::unique_ptr<HeadlessWindow>> windows;
    std::vector<HV::RCPtr<HV::LRootWindow>> roots;
};

// The application's clock reads the platform's, which a test run alone has
// not chosen yet.
void UseVirtualTimeUnlessChosen()
{
    if (velmora::platform::CurrentTimeMode() == velmora::platform::TimeMode::Unchosen)
        velmora::platform::UseVirtualTime(std::chrono::seconds(10));
}

bool QuitPosted()
{
    MSG message{};
    bool quit = false;
    // Drains the whole queue, so no message is left for a later test, and remembers whether any
    // was WM_QUIT.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        quit = quit || message.message == WM_QUIT;
    return quit;
}

TEST(ApplicationObject, TheExitRequestClosesEveryWindowButTheMainOneWhenTheApplicationAgrees)
{
    UseVirtualTimeUnlessChosen();
    {
        // Scoped, so this refusing application is destroyed before the agreeing one is built.
        ExitApplication app;
        app.canExit = false;
        app.OnExitRequest();
        EXPECT_FALSE(app.IsExiting());
        for (const auto& root : app.roots)
            EXPECT_FALSE(root->IsCloseRequested());
        EXPECT_FALSE(QuitPosted());
    }
    ExitApplication app;
    app.OnExitRequest();
    EXPECT_TRUE(app.IsExiting());
    // The first root stays open; the other two are asked to close, and a quit is posted.
    EXPECT_FALSE(app.roots[0]->IsCloseRequested());
    EXPECT_TRUE(app.roots[1]->IsCloseRequested());
    EXPECT_TRUE(app.roots[2]->IsCloseRequested());
    EXPECT_TRUE(QuitPosted());
}

TEST(ApplicationObject, ShutdownLetsTheServicesGoAndGivesTheTimerResolutionBack)
{
    UseVirtualTimeUnlessChosen();
    velmora::platform::ClearRecordedCalls();
    ExitApplication app;
    EXPECT_EQ(app.RunApplicationStartup(), 0);
    // Start-up takes one timer period, which Shutdown must give back.
    EXPECT_EQ(velmora::platform::ActiveTimerPeriods(), 1);
    ASSERT_TRUE(app.GetClipboard());
    EXPECT_EQ(app.Shutdown(), 0);
    EXPECT_EQ(app.GetClipboard(), nullptr);
    EXPECT_EQ(app.GetControlFactory(), nullptr);
    EXPECT_EQ(velmora::platform::ActiveTimerPeriods(), 0);
    // Shutdown releases the services but leaves the three root windows registered.
    EXPECT_EQ(app.GetRootWindows().size(), 3u) << "the windows stay until the application goes";
}

} // namespace
