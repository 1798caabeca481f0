// Threads changing one settings file through two handles of this process, one
// opened by the file's name and one through a link inside the data root that
// leads to it: every change is kept, and the link stays a link.
#include "settingsstore/SettingsStore.h"

#include "platform/PathMapping.h"
#include "WholeFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

namespace {

TEST(SettingsStoreLinkTest, ChangesThroughTheNameAndThroughALinkAreAllKept)
{
    const std::filesystem::path file =
        velmora::platform::MapWindowsPath(u"C:\\ProgramData\\Velmora\\Twin.ini").host;
    velmora::test::WriteWholeFile(file, "[Start]\r\nK=1\r\n");
    // Spelled with "..", so that the two handles are two: the file's lock
    // must still be one.
    std::filesystem::create_symlink("../Velmora/Twin.ini", file.parent_path() / "Alias.ini");

    constexpr int Changes = 100;
    auto change = [](const char* path, const char* node) {
        std::uint32_t handle = 0;
        ASSERT_EQ(kSettingsOk, OpenIniFile(path, "1_0_0", "Velmora", &handle));
        for (int i = 0; i < Changes; ++i)
            EXPECT_EQ(kSettingsOk, SetIniValueInt(handle, (std::string(node) + "\\K" + std::to_string(i)).c_str(), i));
        EXPECT_EQ(kSettingsOk, CloseIniFile(handle, 0));
    };
    std::thread byName(change, "C:\\ProgramData\\Velmora\\Twin.ini", "Name");
    std::thread byLink(change, "C:\\ProgramData\\Velmora\\Alias.ini", "Link");
    byName.join();
    byLink.join();

    EXPECT_TRUE(std::filesystem::is_symlink(file.parent_path() / "Alias.ini"));
    std::uint32_t handle = 0;
    ASSERT_EQ(kSettingsOk, OpenIniFile("C:\\ProgramData\\Velmora\\Twin.ini", "1_0_0", "Velmora", &handle));
    int kept = 0;
    for (const char* node : {"Name", "Link"})
        for (int i = 0; i < Changes; ++i) {
            std::int32_t value = -1;
            EXPECT_EQ(kSettingsOk,
                      GetIniValueInt(handle, (std::string(node) + "\\K" + std::to_string(i)).c_str(), -1, &value));
            kept += value == i ? 1 : 0;
        }
    EXPECT_EQ(2 * Changes, kept);
    CloseIniFile(handle, 0);
}

} // namespace
