// Two processes writing one settings file, as two instances of the program
// share the machine's settings: neither undoes the other's changes.
#include "settingsstore/SettingsStore.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using velmora::test::ChildProcess;

constexpr const char* kPath = "C:\\ProgramData\\Velmora\\AppSettings.ini";
constexpr const char* kWriterVariable = "VELMORA_SETTINGS_WRITER"; // "<data root>|<name>|<keys>"

void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Opens the file and says "open"; at a line on its standard input sets the
// keys "<name>\K0" ... to 0 ... and says "set".
TEST(SettingsStoreProcesses, Writer)
{
    const char* setting = std::getenv(kWriterVariable);
    if (setting == nullptr)
        GTEST_SKIP() << "run by the tests below";
    const std::string text = setting;
    const std::size_t first = text.find('|');
    const std::size_t second = text.find('|', first + 1);
    ::setenv("VELMORA_ROOT", text.substr(0, first).c_str(), 1); // before the platform reads it
    const std::string name = text.substr(first + 1, second - first - 1);
    const int keys = std::stoi(text.substr(second + 1));

    std::uint32_t handle = 0;
    ASSERT_EQ(OpenIniFile(kPath, "1_0_0", "Velmora", &handle), kSettingsOk);
    Say("open");
    char go[8];
    ASSERT_NE(std::fgets(go, sizeof go, stdin), nullptr);
    for (int i = 0; i < keys; ++i)
        ASSERT_EQ(SetIniValueInt(handle, (name + "\\K" + std::to_string(i)).c_str(), i), kSettingsOk);
    Say("set");
    CloseIniFile(handle, 0);
}

class SettingsStoreProcessTest : public ::testing::Test
{
protected:
    // A writer of `keys` keys in this test's data root, once it has the file
    // open.
    static std::unique_ptr<ChildProcess> OpenWriter(const std::string& name, int keys)
    {
        const std::string root = std::getenv("VELMORA_ROOT");
        ChildProcess::Options options;
        options.environment.push_back(std::string(kWriterVariable) + "=" + root + "|" + name + "|" +
                                      std::to_string(keys));
        options.output = root + "/writer-" + name + ".err";
        options.piped = true;
        auto writer = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/proc/self/exe", "--gtest_filter=SettingsStoreProcesses.Writer"}, options);
        EXPECT_TRUE(writer->Started());
        EXPECT_TRUE(Said(*writer, "open"));
        return writer;
    }

    // Whether the writer said `line` (among what the test framework prints).
    static bool Said(ChildProcess& writer, const std::string& line)
    {
        for (std::optional<std::string> said = writer.ReadLine(); said; said = writer.ReadLine())
            if (*said == line)
                return true;
        return false;
    }

    static void ExpectSetAndDone(ChildProcess& writer)
    {
        EXPECT_TRUE(Said(writer, "set"));
        EXPECT_EQ(writer.Wait(), 0) << writer.Output();
    }

    // The keys the file holds of each writer, read as a new process would.
    static void ExpectKeys(const std::vector<std::string>& names, int keys)
    {
        std::uint32_t handle = 0;
        ASSERT_EQ(OpenIniFile(kPath, "1_0_0", "Velmora", &handle), kSettingsOk);
        for (const std::string& name : names) {
            int missing = 0;
            for (int i = 0; i < keys; ++i) {
                std::int32_t value = -1;
                EXPECT_EQ(GetIniValueInt(handle, (name + "\\K" + std::to_string(i)).c_str(), -1, &value), kSettingsOk);
                missing += value == i ? 0 : 1;
            }
            EXPECT_EQ(missing, 0) << "of " << name << "'s " << keys << " keys";
        }
        CloseIniFile(handle, 0);
    }
};

TEST_F(SettingsStoreProcessTest, AChangeKeepsWhatAnotherProcessWroteSinceThisOneReadTheFile)
{
    // Both have read the (empty) file before either writes.
    const std::unique_ptr<ChildProcess> first = OpenWriter("First", 1);
    const std::unique_ptr<ChildProcess> second = OpenWriter("Second", 1);
    first->WriteLine();
    ExpectSetAndDone(*first);
    second->WriteLine();
    ExpectSetAndDone(*second);
    ExpectKeys({"First", "Second"}, 1);
}

TEST_F(SettingsStoreProcessTest, WritersAtTheSameTimeLoseNothing)
{
    constexpr int kKeys = 60;
    const std::unique_ptr<ChildProcess> first = OpenWriter("First", kKeys);
    const std::unique_ptr<ChildProcess> second = OpenWriter("Second", kKeys);
    first->WriteLine();
    second->WriteLine();
    ExpectSetAndDone(*first);
    ExpectSetAndDone(*second);
    ExpectKeys({"First", "Second"}, kKeys);
}

} // namespace
