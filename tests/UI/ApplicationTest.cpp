// The control panel's application class: the renderer switch and setting,
// the skin chosen by the screen's resolution, the settings files and their
// folders, its own cursors, and the start-up's views and engine.
#include "PanelTestSupport.h"

#include "ControlBase/ControlFactory.h"
#include "Utilities/Storage/HVFile.h"

#include "ui/Icons.h"
#include "ui/Shell.h"

namespace velmora::test {
namespace {

using ApplicationTest = PanelFixture;

constexpr char16_t kDataFolder[] = u"\\Bright_well_Audio\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}";

// Reads RendererType from the settings behind handle 0, which the folders test treats as the
// machine handle. The value -5 is both the default passed in and the starting value, so it comes
// back whenever the key is absent. The renderer test relies on this before anything is stored.
std::int32_t StoredRendererType(LApplication& app)
{
    std::int32_t type = -5;
    app.GetSettingsStore()->GetIniValueInt(app.GetSettingsHandle(0), u"RendererType", -5, type);
    return type;
}

// A skins document of `count` empty skins.
std::string SkinsOf(int count)
{
    std::string skins;
    for (int i = 0; i < count; ++i)
        skins += "<Skin Name=\"S" + std::to_string(i) + "\" FontName=\"Segoe UI\" FontSize=\"9\"></Skin>";
    // Every skin is identical except for its name (S0, S1, …). The skin-choice test therefore
    // depends only on how many skins there are; a count of 0 gives an empty Skins element.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Halvard_Skin_Definitions><Application Name=\"Tandrel\"/>"
           "<Skins>" + skins + "</Skins></Halvard_Skin_Definitions>";
}

// CSIDL_FLAG_CREATE makes the folder when it is absent. A failing call only marks the test failed,
// and the zeroed buffer then yields an empty path.
std::u16string ShellFolder(int csidl)
{
    char16_t path[MAX_PATH] = {};
    EXPECT_GE(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), 0);
    return path;
}

// A file that won't open returns "<missing>", so later comparisons fail with a readable value
// instead of stopping the test.
std::string FileText(const std::u16string& folder, const char16_t* name)
{
    HV::File file(HV::String(folder.c_str()), HV::String(name), 0);
    if (!file.IsOpen())
        return "<missing>";
    char buffer[256] = {};
    // At most 255 bytes are read, enough for the header checks; a read of 0 or less gives an empty
    // string.
    const int read = file.Read(buffer, sizeof buffer - 1, 0);
    return std::string(buffer, read > 0 ? static_cast<std::size_t>(read) : 0);
}

TEST_F(ApplicationTest, TheGdiSwitchAfterADashOrSlashStoresTheGdiRenderer)
{
    struct Case {
        const char16_t* commandLine;
        std::int32_t stored;
    };
    // The switch is matched without regard to case, and only as a whole word right after a dash or
    // slash, anywhere on the line. Even the slash inside "-x/Renderer_Gdi" counts. A bare word, a
    // longer word or a lone dash store nothing and leave 0.
    const Case cases[] = {
        {u"\"Velmora.exe\" /RENDERER_GDI", 1},
        {u"\"Velmora.exe\" -renderer_gdi -x", 1},
        {u"\"Velmora.exe\" x -renderer_gdi", 1},
        {u"\"Velmora.exe\" -x/Renderer_Gdi", 1},
        {u"\"Velmora.exe\" renderer_gdi", 0},
        {u"\"Velmora.exe\" -renderer_gdix", 0},
        {u"\"Velmora.exe\" -", 0},
    };
    LApplication& app = Make(SkinsOf(1));
    for (const Case& c : cases) {
        // Resetting to 0 before each case keeps a value left by an earlier case from passing a
        // case that should store nothing.
        ASSERT_TRUE(app.SetRendererType(0));
        EXPECT_EQ(app.ProcessCommandLine(HV::String(c.commandLine)), 0);
        EXPECT_EQ(StoredRendererType(app), c.stored) << Narrow(HV::String(c.commandLine));
    }
}

// With nothing stored the renderer is 1. The stored 0 never shows, not even in a new application
// after Close, because the first value read is kept for the rest of the process.
TEST_F(ApplicationTest, TheRendererIsGdiWithoutASettingAndIsReadOncePerProcess)
{
    LApplication& app = Make(SkinsOf(1));
    EXPECT_EQ(StoredRendererType(app), -5);
    EXPECT_EQ(app.GetRendererType(), 1);
    ASSERT_TRUE(app.SetRendererType(0));
    EXPECT_EQ(app.GetRendererType(), 1);
    Close();
    EXPECT_EQ(Make(SkinsOf(1)).GetRendererType(), 1);
}

TEST_F(ApplicationTest, TwoSkinsAreChosenByTheScreensResolutionOtherCountsKeepTheStoredOne)
{
    struct Case {
        int skins;
        int dpi;
        std::int32_t stored;
        std::int32_t current;
    };
    // With two skins, any stored index is replaced by the screen's choice: below 160 dpi stored 1
    // becomes 0, and at 160 dpi stored 0 becomes 1. With three skins, or with one, the stored
    // index stays (2 stays 2, 0 stays 0).
    const Case cases[] = {
        {2, 96, 1, 0}, {2, 159, 1, 0}, {2, 160, 0, 1}, {3, 160, 2, 2}, {3, 96, 2, 2}, {1, 160, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.skins << " skins at " << c.dpi << " dpi");
        velmora::platform::SetScreenDpi(c.dpi);
        LApplication& app = Make(SkinsOf(c.skins));
        // The index is stored before RunApplicationStartup, because the choice is made during
        // startup.
        app.GetSettingsStore()->SetIniValueInt(app.GetSettingsHandle(1), u"CurrentSkinIndex", c.stored);
        EXPECT_GE(app.RunApplicationStartup(), 0);
        EXPECT_EQ(app.GetControlFactory()->GetCurrentSkinIndex(), c.current);
        EXPECT_EQ(app.GetCurrentSkinIndex(), c.current);
        Close();
    }
}

TEST_F(ApplicationTest, SettingsFilesLieInTheCompanysDeviceFolderOfEachDataFolder)
{
    LApplication& app = Make(SkinsOf(1));
    const std::u16string common = ShellFolder(CSIDL_COMMON_APPDATA) + kDataFolder;
    const std::u16string local = ShellFolder(CSIDL_LOCAL_APPDATA) + kDataFolder;
    EXPECT_EQ(std::u16string(app.GetFolder(HV::FolderCommonData).GetData()), common);
    EXPECT_EQ(std::u16string(app.GetFolder(HV::FolderLocalData).GetData()), local);
    // The resources folder is reported as "::" rather than as a path.
    EXPECT_EQ(std::u16string(app.GetFolder(HV::FolderResources).GetData()), u"::");

    // Handle 2 names no settings file and gives 0. Handles 1 and 0 are distinct and nonzero, and
    // asking again returns the same handle.
    EXPECT_EQ(app.GetSettingsHandle(2), 0u);
    const std::uint32_t user = app.GetSettingsHandle(1);
    const std::uint32_t machine = app.GetSettingsHandle(0);
    EXPECT_NE(user, 0u);
    EXPECT_NE(machine, 0u);
    EXPECT_NE(user, machine);
    EXPECT_EQ(app.GetSettingsHandle(1), user);
    EXPECT_EQ(app.GetSettingsVersion(), HV::String(u"1_0_0"));

    // Writing through either handle produces its file. Machine settings go to AppSettings.ini in
    // the common folder and user settings to UserSettings.ini in the local folder. Each file opens
    // with two comment lines naming the program and the settings version.
    ASSERT_TRUE(app.SetRendererType(2));
    app.GetSettingsStore()->SetIniValueInt(user, u"CurrentSkinIndex", 0);
    const std::string header = "; Settings of Velmora Test\n; version 1_0_0\n";
    EXPECT_EQ(FileText(common, u"AppSettings.ini").substr(0, header.size()), header);
    EXPECT_EQ(FileText(local, u"UserSettings.ini").substr(0, header.size()), header);
    EXPECT_NE(FileText(common, u"AppSettings.ini").find("RendererType=2"), std::string::npos);
}

TEST_F(ApplicationTest, DropCursorsAreTheProgramsOwnAndSomeNamesHaveNone)
{
    LApplication& app = Make(SkinsOf(1));
    // The drop cursors come from the test program's own resources, so their handles equal
    // LoadCursorW on the same module. The six names listed below have no cursor and give 0, while
    // the arrow, hand and I-beam follow HV::GetCursorForName.
    const HMODULE program = GetModuleHandleW(nullptr);
    const HV::CursorHandle move = app.GetCursorByName(HV::kCursorDropMove);
    const HV::CursorHandle copy = app.GetCursorByName(HV::String(u"UI_CURSOR_DROP_COPY"));
    EXPECT_NE(move, 0u);
    EXPECT_EQ(move, reinterpret_cast<HV::CursorHandle>(LoadCursorW(program, MAKEINTRESOURCEW(102))));
    EXPECT_EQ(copy, reinterpret_cast<HV::CursorHandle>(LoadCursorW(program, MAKEINTRESOURCEW(103))));
    EXPECT_NE(copy, move);
    for (const HV::String* none : {&HV::kCursorSplitV, &HV::kCursorSplitH, &HV::kCursorRotate, &HV::kCursorMag,
                                   &HV::kCursorMagPlus, &HV::kCursorMagMinus})
        EXPECT_EQ(app.GetCursorByName(*none), 0u) << Narrow(*none);
    for (const HV::String* system : {&HV::kCursorArrow, &HV::kCursorHand, &HV::kCursorIBeam})
        EXPECT_EQ(app.GetCursorByName(*system), reinterpret_cast<HV::CursorHandle>(HV::GetCursorForName(*system)))
            << Narrow(*system);
}

TEST_F(ApplicationTest, StartupRegistersTheViewsAfterTheStandardClassesAndMakesTheEngine)
{
    // The panel's view classes, in the order they are registered.
    const std::vector<std::u16string> order = {u"ControlPanel.MainControl",
                                               u"ControlPanel.Panel.DriverStandardProperties",
                                               u"ControlPanel.View.Device", u"ControlPanel.Panel.SampleRate",
                                               u"ControlPanel.Panel.BufferSize"};
    std::vector<std::u16string> names;
    for (const HV::StandardControlClass& entry : GetControlPanelViewClasses())
        names.emplace_back(entry.name);
    EXPECT_EQ(names, order);

    // No engine exists before Open and none remains after Close, so the engine lives only while
    // the application is open.
    EXPECT_FALSE(GetRootModuleEngine());
    ASSERT_GE(Open(), 0);
    HV::ControlCreateFunction creator = nullptr;
    app->GetControlFactory()->GetControlCreateFunction(u"ControlPanel.MainControl", creator);
    EXPECT_EQ(creator, &HV::CreateControlOfClass<HV::LMainControl>);
    app->GetControlFactory()->GetControlCreateFunction(u"ControlPanel.View.Device", creator);
    EXPECT_EQ(creator, &HV::CreateControlOfClass<HV::LDeviceView>);
    // Framework classes stay registered next to the panel's own views.
    app->GetControlFactory()->GetControlCreateFunction(u"Framework.Button", creator);
    EXPECT_NE(creator, nullptr);
    EXPECT_TRUE(MainControl());
    EXPECT_TRUE(DeviceView());

    const HV::RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    ASSERT_TRUE(engine);
    // The engine's parameters start at ID 0.
    EXPECT_EQ(engine->GetFirstParamID(), 0);
    EXPECT_EQ(app->GetMainControlName(), HV::String(u"mainControl"));
    EXPECT_TRUE(app->CanExit());
    Close();
    EXPECT_FALSE(GetRootModuleEngine());
}

} // namespace
} // namespace velmora::test
