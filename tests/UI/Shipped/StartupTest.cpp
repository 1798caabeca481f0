// The control panel started with its shipped documents and no device: what
// the window shows before and after the first idle pass, in both skins.
#include "ShippedPanel.h"

#include "Controls/ComboBox.h"
#include "Controls/Label.h"
#include "Controls/Slider.h"

#include "ControlPaths.h"
#include "PlatformControl.h"
#include "ShellControl.h"
#include "UiControl.h"
#include "win32/Files.h"
#include "win32/Process.h"
#include "Utilities/Storage/HVFile.h"
#include "ui/Shell.h"

#include <regex>

namespace velmora::test {
namespace {

using StartupTest = ShippedPanel;

constexpr char16_t kBuffer[] = u"viewDevice/panelDriverStandardProperties/panelBufferSize";

TEST_F(StartupTest, WithoutADeviceTheEnginesDefaultsShowAtTheFirstIdlePass)
{
    for (int dpi : {96, 192}) {
        SCOPED_TRACE(testing::Message() << dpi << " dpi");
        InstallLibrary(false);
        ASSERT_GE(OpenShipped(dpi), 0);
        const HV::RCPtr<HV::LControl> main = root->GetRootControl();
        const HV::RCPtr<HV::LControl> buffer = FindByPath(main, kBuffer);
        ASSERT_TRUE(buffer);
        const HV::RCPtr<HV::LControl> value = FindByPath(buffer, u"labelValue");
        EXPECT_EQ(Narrow(value->GetText()), "0");
        EXPECT_FALSE(value->IsVisible(0));

        IdlePass();
        const HV::RCPtr<HV::LControl> rate =
            FindByPath(main, u"viewDevice/panelDriverStandardProperties/panelSampleRate/comboBoxSampleRate");
        EXPECT_EQ(Narrow(rate->GetText()), "44100");
        EXPECT_FALSE(rate->IsEnabled(false));
        EXPECT_EQ(rate->GetFirstWeightedLook(), 6);
        // Granularity mode: the slider with the size beside it, the combo
        // box hidden.
        EXPECT_TRUE(FindByPath(buffer, u"slider")->IsVisible(0));
        EXPECT_FALSE(FindByPath(buffer, u"comboBoxBuffer")->IsVisible(0));
        EXPECT_TRUE(value->IsVisible(0));
        EXPECT_EQ(Narrow(value->GetText()), "256");
        EXPECT_GT(value->GetPlacementRectangle().width, 0);
        EXPECT_EQ(Narrow(FindByPath(main, u"viewDevice/panelDriverStandardProperties/comboBoxClockSource")->GetText()),
                  "Internal");
        EXPECT_EQ(Narrow(FindByPath(main, u"viewDevice/labelVersionNumber")->GetText()), "N/A");
        // Both indicators off.
        EXPECT_EQ(FindByPath(main, u"viewDevice/buttonHardwareAttachedState")->GetValue(), 0.0);
        EXPECT_EQ(FindByPath(main, u"viewDevice/buttonStreamingStatus")->GetValue(), 0.0);
        Close();
        velmora::platform::ResetRegistryForTests();
    }
}

TEST_F(StartupTest, TheInstalledPackagesVersionReplacesNotAvailable)
{
    engine_test::LoadRegistry(
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Brightwell\\Audio\\Drivers\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}]\n"
        "\"ProductCode\"=\"{P-7}\"\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{P-7}]\n"
        "\"DisplayVersion\"=\"1.4.2\"\n");
    ASSERT_GE(OpenShipped(96), 0);
    IdlePass();
    const HV::RCPtr<HV::LControl> number = FindByPath(root->GetRootControl(), u"viewDevice/labelVersionNumber");
    EXPECT_EQ(Narrow(number->GetText()), "1.4.2");
    EXPECT_GT(number->GetPlacementRectangle().width, 0);
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

constexpr char16_t kClassName[] = u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}_ControlPanel";
constexpr char16_t kStartupText[] = u"The application encountered problems during startup and will now close.";

TEST_F(StartupTest, DamagedDocumentsEndTheStartWithItsErrorBoxAndWriteNothing)
{
    const std::string skins = ShippedDocument(u"APP_SKINS");
    const std::string strings = ShippedDocument(u"APP_STRINGS");
    char16_t local[MAX_PATH] = {};
    ASSERT_GE(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, local), 0);
    const HV::String settingsFolder =
        HV::String(local) + HV::String(u"\\Corvane Professional\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}");
    const HV::String settingsFile = settingsFolder + HV::String(u"\\UserSettings.ini");
    // The user's settings as stored, empty without a file.
    const auto userSettings = [&] {
        HV::File file(settingsFolder, HV::String(u"UserSettings.ini"), 0);
        char text[512] = {};
        const int read = file.IsOpen() ? file.Read(text, sizeof text - 1, 0) : 0;
        return std::string(text, read > 0 ? static_cast<std::size_t>(read) : 0);
    };
    struct Case {
        const char* what;
        std::string skins;
        std::string strings;
        bool box;
        int dpi = 96;
    };
    const std::string unknownClass = std::regex_replace(
        skins, std::regex(R"(Class="ControlPanel.View.Device")"), R"(Class="ControlPanel.View.Devices")");
    const Case cases[] = {
        {"skins cut short", skins.substr(0, skins.size() / 3), strings, true},
        {"skins missing", "", strings, true},
        // The main window is made before its tree fails: it closes without
        // its placement, and the skin chosen is not kept.
        {"a row of an unknown class", unknownClass, strings, true},
        {"a row of an unknown class, large skin", unknownClass, strings, true, 192},
        // The reader keeps the texts before the fault, but the program does
        // not start with half its texts or none.
        {"strings cut short", skins, strings.substr(0, strings.size() / 2), true},
        {"strings with a stray end tag", skins,
         std::regex_replace(strings, std::regex("</StringTable>"), "</StringTable></Locale>",
                            std::regex_constants::format_first_only),
         true},
        {"strings missing", skins, "", true},
        {"intact", skins, strings, false, 96},
        {"intact, large skin", skins, strings, false, 192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velmora::platform::ResetRegistryForTests();
        velmora::platform::ClearMessageBoxCalls();
        DeleteFileW(settingsFile.GetData());
        UseDocuments(c.skins, c.strings);
        velmora::platform::SetScreenDpi(c.dpi);
        // A quit asked for before the start: the intact documents end the
        // loop at once, and a start that wrongly went on cannot hang here.
        PostQuitMessage(0);
        velmora::platform::SetCommandLine({});
        EXPECT_EQ(wWinMain(GetModuleHandleW(nullptr), nullptr, velmora::platform::CommandLineArguments(),
                           SW_SHOWDEFAULT),
                  0);
        for (MSG left{}; PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE) != FALSE;) {
        }
        std::vector<velmora::platform::MessageBoxCall> boxes;
        if (c.box)
            boxes.push_back({nullptr, kStartupText, u"Error", MB_ICONERROR});
        EXPECT_EQ(velmora::platform::MessageBoxCalls(), boxes);
        // Nothing of the run is left, however it ended: no window, no
        // application, and none of the images its window tree drew with.
        EXPECT_EQ(FindWindowW(kClassName, nullptr), nullptr);
        EXPECT_EQ(HV::LFrameworkApp::GetInstance(), nullptr);
        EXPECT_EQ(velmora::platform::LiveGdiplusImageCount(), 0u);
        // No placement is stored: a start that fails saves none, and the
        // quit ends an intact one before its window is closed.
        LPBYTE placement = nullptr;
        UINT size = 0;
        EXPECT_FALSE(AfxGetApp()->GetProfileBinary(kClassName, u"WP", &placement, &size));
        delete[] placement;
        if (c.box) {
            // Nor does a start that fails store a skin index.
            EXPECT_EQ(userSettings().find("CurrentSkinIndex"), std::string::npos) << userSettings();
        } else {
            // The skin chosen by the screen's resolution.
            EXPECT_NE(userSettings().find(c.dpi > 159 ? "CurrentSkinIndex=1" : "CurrentSkinIndex=0"),
                      std::string::npos)
                << userSettings();
        }
        // The single-instance mutex lives as long as the process; each run
        // made one.
        for (const velmora::platform::HandleInfo& handle : velmora::platform::LiveHandles())
            if (handle.description.find("Prevent") != std::string::npos)
                CloseHandle(handle.handle);
    }
}

} // namespace
} // namespace velmora::test
