// The settings-store library's ini files: what it reads from files written by
// hand or damaged, what it writes, arrays and the text protocol.
#include "settingsstore/SettingsStore.h"

#include "platform/FailureInjection.h"
#include "platform/PathMapping.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kPath = "C:\\ProgramData\\Velmora\\Settings.ini";

// The host file the library maps kPath to, so tests can write damaged bytes or read the saved
// bytes without going through the library. The literal repeats kPath as UTF-16 text, so the two
// must name the same file.
std::filesystem::path HostPath()
{
    return velmora::platform::MapWindowsPath(u"C:\\ProgramData\\Velmora\\Settings.ini").host;
}

// Reads the whole file as raw bytes; binary mode keeps "\r\n" and any zero bytes exactly as
// stored.
std::string ReadHost(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// This thread without the privilege to read, write or change what a file's
// mode forbids, as a user runs the program, for as long as it lives.
class WithoutFileOverride {
public:
    // Reads the thread's capability sets into m_saved, then clears three bits in the effective set
    // only. Capability numbers below 32 sit in element 0, so only that word is masked. The
    // permitted set is left alone, so the destructor can raise them again.
    WithoutFileOverride()
    {
        ::syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        ::syscall(SYS_capset, &m_header, dropped);
    }
    // Restores the saved sets, which works because the permitted set still holds the dropped
    // capabilities.
    ~WithoutFileOverride() { ::syscall(SYS_capset, &m_header, m_saved); }
    // Copying is refused because each copy's destructor would restore the capabilities again.
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

private:
    // Version 3 of the header pairs with two data structs, one for each 32 capabilities; pid 0
    // means the calling thread.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
};

class SettingsFileTest : public ::testing::Test {
protected:
    // Closing the handle and deleting the file gives each test a start with no file. The
    // error_code keeps remove from throwing when a test never created it.
    void TearDown() override
    {
        if (m_handle != 0)
            CloseIniFile(m_handle, 0);
        std::error_code ignored;
        std::filesystem::remove(HostPath(), ignored);
    }

    // Opens the file afresh, as a new run of a program does.
    std::uint32_t Reopen()
    {
        // Only one handle is kept open at a time. Zeroing it before opening means a failed open
        // leaves no stale handle for TearDown to close. The version and product given here appear
        // in the header lines checked below.
        if (m_handle != 0)
            CloseIniFile(m_handle, 0);
        m_handle = 0;
        EXPECT_EQ(OpenIniFile(kPath, "1_0_0", "Velmora", &m_handle), kSettingsOk);
        return m_handle;
    }

    // Writes the exact bytes, including zero bytes and "\r", and creates the folder in case the
    // library has not made it yet.
    void WriteFile(const std::string& bytes)
    {
        std::filesystem::create_directories(HostPath().parent_path());
        std::ofstream(HostPath(), std::ios::binary) << bytes;
    }

    // The 4096-byte buffer is large enough for every text these tests read, so the needed size is
    // not looked at. The result stops at the first zero byte.
    std::string Text(const char* key, const char* defaultText = "-")
    {
        char buffer[4096];
        std::uint32_t required = 0;
        EXPECT_EQ(GetIniValueStr(m_handle, key, defaultText, buffer, sizeof buffer, &required), kSettingsOk);
        return buffer;
    }

    // The default of -99 is the value Case uses to mean "the default came back".
    std::int32_t Int(const char* key, std::int32_t defaultValue = -99)
    {
        std::int32_t value = 0;
        EXPECT_EQ(GetIniValueInt(m_handle, key, defaultValue, &value), kSettingsOk);
        return value;
    }

    std::uint32_t m_handle = 0;
};

TEST_F(SettingsFileTest, HandWrittenAndDamagedFilesReadAsFarAsTheyGo)
{
    struct Case {
        const char* what;
        std::string file;
        const char* key;
        std::int32_t value; // -99: the default
    };
    const Case cases[] = {
        {"a key before any node", "CurrentSkinIndex=1\n", "CurrentSkinIndex", 1},
        {"a key in a node", "[View]\nRendererType=0\n", "View\\RendererType", 0},
        {"the other separator", "[View]\nRendererType=2\n", "View/RendererType", 2},
        {"spaces around the sign", "  Index  =  7  \n", "Index", 7},
        {"line ends of Windows", "A=1\r\nB=2\r\n", "B", 2},
        {"the last of repeated keys", "A=1\nA=3\n", "A", 3},
        {"a line that is no key", "garbage\nA=4\n", "A", 4},
        {"an unclosed node", "[Broken\nA=5\n", "A", 5},
        {"a line holding a zero byte", std::string("A=6\0junk\nB=8\n", 14), "A", -99},
        {"after it", std::string("A=6\0junk\nB=8\n", 14), "B", 8},
        {"a key without name", "=5\n", "", -99},
        {"no number", "A=abc\n", "A", -99},
        {"beyond 32 bits", "A=4294967296\n", "A", -99},
        {"bytes that are no text", "\xff\xfe\x00\x01[\x80]\n=\xc3\n", "A", -99},
        {"no final line end", "A=9", "A", 9},
        {"comments", "; A=1\n# A=2\nA=3\n", "A", 3},
    };
    // Each case replaces the file and reopens, so each lookup sees only its own file. The strings
    // built with an explicit length keep the bytes after the embedded zero. A line holding a zero
    // byte is dropped whole, while the lines after it still read.
    for (const Case& c : cases) {
        WriteFile(c.file);
        Reopen();
        EXPECT_EQ(Int(c.key), c.value) << c.what;
    }
}

TEST_F(SettingsFileTest, EveryChangeIsOnDiskWithTheHeaderAndReadsBackWhole)
{
    Reopen();
    // Holds leading and trailing spaces, a newline, a backslash and a two-byte UTF-8 letter. The
    // expected file below stores the newline as "\n" and the backslash as "\\", and keeps the
    // spaces.
    const std::string awkward = "  two\nlines with a \\ and \xc3\xa9  ";
    ASSERT_EQ(SetIniValueStr(m_handle, "Paths\\Last", awkward.c_str()), kSettingsOk);
    ASSERT_EQ(SetIniValueInt(m_handle, "CurrentSkinIndex", -3), kSettingsOk);
    // Setting the key twice leaves only the last value in the file.
    ASSERT_EQ(SetIniValueInt(m_handle, "CurrentSkinIndex", 1), kSettingsOk);

    // The third line, after the two that name the product and the version,
    // names the save (16 hexadecimal digits, another at each save), which
    // tells other processes that the file changed.
    std::string file = ReadHost(HostPath());
    // The start of the line that begins "; save ". The assertion after it checks that this is the
    // third line: the second find gives the end of line two, plus one.
    const std::size_t saveLine = file.find("\n; save ") + 1;
    ASSERT_EQ(saveLine, file.find('\n', file.find('\n') + 1) + 1);
    // "; save " is 7 characters, so the id runs from there to the line end.
    const std::string id = file.substr(saveLine + 7, file.find('\n', saveLine) - saveLine - 7);
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // Removes the whole save line with its newline so the rest can be compared byte for byte. Keys
    // outside any node come first, then a blank line, then each node.
    file.erase(saveLine, 7 + id.size() + 1);
    EXPECT_EQ(file, "; Settings of Velmora\n; version 1_0_0\nCurrentSkinIndex=1\n\n[Paths]\n"
                    "Last=  two\\nlines with a \\\\ and \xc3\xa9  \n");
    // Only the file and its lock may remain, so no temporary file is left behind by a save.
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(HostPath().parent_path()))
        beside.push_back(entry.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"Settings.ini", "Settings.ini.lock"}))
        << "nothing left beside the file but its lock";

    Reopen();
    EXPECT_EQ(Text("Paths\\Last"), awkward);
    EXPECT_EQ(Int("CurrentSkinIndex"), 1);
    EXPECT_EQ(Text("Paths\\Missing", "fallback"), "fallback");
    EXPECT_TRUE(DoesNodeExist(m_handle, "Paths"));
    // The empty name is the part before any node, which always exists.
    EXPECT_TRUE(DoesNodeExist(m_handle, ""));
    EXPECT_FALSE(DoesNodeExist(m_handle, "Nowhere"));
}

TEST_F(SettingsFileTest, TextsComeWithTheSizeTheyNeedWhenTheBufferIsShort)
{
    Reopen();
    ASSERT_EQ(SetIniValueStr(m_handle, "K", "abcd"), kSettingsOk);
    char buffer[8] = "xxxxxxx";
    std::uint32_t required = 0;
    // "abcd" needs 5 bytes with its terminating zero, so a buffer of 4 is refused and left
    // untouched.
    EXPECT_EQ(GetIniValueStr(m_handle, "K", "", buffer, 4, &required), kSettingsBufferTooSmall);
    EXPECT_EQ(required, 5u) << "the zero counts";
    EXPECT_EQ(std::string(buffer), "xxxxxxx") << "nothing written";
    EXPECT_EQ(GetIniValueStr(m_handle, "K", "", buffer, 5, &required), kSettingsOk);
    EXPECT_EQ(std::string(buffer), "abcd");

    std::int32_t count = 0;
    EXPECT_EQ(GetKeyCount(m_handle, "", &count), kSettingsOk);
    EXPECT_EQ(count, 1);
    // The single key's name, "K", needs 2 bytes. Index 1 equals the count, so it is past the end.
    EXPECT_EQ(GetKeyNameAt(m_handle, "", 0, buffer, 1, &required), kSettingsBufferTooSmall);
    EXPECT_EQ(required, 2u);
    EXPECT_EQ(GetKeyNameAt(m_handle, "", 1, buffer, sizeof buffer, &required), kSettingsNotFound);
    EXPECT_EQ(GetKeyCount(m_handle, "Nowhere", &count), kSettingsNotFound);
}

TEST_F(SettingsFileTest, ArraysGrowShrinkAndCloseUpOverARemovedItem)
{
    Reopen();
    const char* list = "Recent\\Files";
    std::int32_t count = -1;
    EXPECT_EQ(GetArrayCount(m_handle, list, &count), kSettingsOk);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(SetArrayCount(m_handle, list, 3), kSettingsOk);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(SetArrayItemAt(m_handle, list, i, std::string(1, char('a' + i)).c_str()), kSettingsOk);
    // Index 3 equals the count, so it is out of range; SetArrayItemAt does not grow the array.
    EXPECT_EQ(SetArrayItemAt(m_handle, list, 3, "d"), kSettingsNotFound);
    // Removing index 1 moves "c" down to index 1 and drops the count to 2, as the reads after the
    // reopen show.
    ASSERT_EQ(RemoveArrayItemAt(m_handle, list, 1), kSettingsOk);

    Reopen();
    char item[8];
    std::uint32_t required = 0;
    EXPECT_EQ(GetArrayCount(m_handle, list, &count), kSettingsOk);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(GetArrayItemAt(m_handle, list, 1, item, sizeof item, &required), kSettingsOk);
    EXPECT_EQ(std::string(item), "c");
    EXPECT_EQ(GetArrayItemAt(m_handle, list, 2, item, sizeof item, &required), kSettingsNotFound);
    // A negative index counts as not found, not as a bad argument.
    EXPECT_EQ(RemoveArrayItemAt(m_handle, list, -1), kSettingsNotFound);

    // Shrinking to 1 drops "c", so growing back to 2 yields an empty item at index 1.
    ASSERT_EQ(SetArrayCount(m_handle, list, 1), kSettingsOk);
    ASSERT_EQ(SetArrayCount(m_handle, list, 2), kSettingsOk);
    EXPECT_EQ(GetArrayItemAt(m_handle, list, 1, item, sizeof item, &required), kSettingsOk);
    EXPECT_EQ(std::string(item), "") << "a dropped item does not come back";
    // Negative counts and 1 << 20 (1048576) are refused; the largest array held is 65536 items, as
    // the next test shows.
    EXPECT_EQ(SetArrayCount(m_handle, list, -1), kSettingsBadArgument);
    EXPECT_EQ(SetArrayCount(m_handle, list, 1 << 20), kSettingsBadArgument);

    // A count edited by hand past the items leaves the missing ones empty.
    WriteFile("[Recent]\nFiles.count=3\nFiles.0=x\n");
    Reopen();
    EXPECT_EQ(GetArrayItemAt(m_handle, list, 2, item, sizeof item, &required), kSettingsOk);
    EXPECT_EQ(std::string(item), "");
}

TEST_F(SettingsFileTest, AnArrayCountInTheFileIsHeldToTheLargestArrayAndItsItemsAreWalkedAsThereAre)
{
    // A damaged or edited file may promise any number of items.
    WriteFile("[Recent]\nFiles.count=2000000000\nFiles.0=a\nFiles.1=b\nFiles.2=c\n");
    Reopen();
    const char* list = "Recent\\Files";
    std::int32_t count = 0;
    EXPECT_EQ(GetArrayCount(m_handle, list, &count), kSettingsOk);
    // The count of 2000000000 read from the file is held to 65536. Index 65535 is the last valid
    // one and reads empty because no such key exists.
    EXPECT_EQ(count, 65536);
    char item[8];
    std::uint32_t required = 0;
    EXPECT_EQ(GetArrayItemAt(m_handle, list, 65535, item, sizeof item, &required), kSettingsOk);
    EXPECT_EQ(std::string(item), "");
    EXPECT_EQ(GetArrayItemAt(m_handle, list, 65536, item, sizeof item, &required), kSettingsNotFound);

    // Removing an item moves the items there are; the ones only promised are
    // not written out.
    ASSERT_EQ(RemoveArrayItemAt(m_handle, list, 0), kSettingsOk);
    EXPECT_EQ(GetArrayCount(m_handle, list, &count), kSettingsOk);
    EXPECT_EQ(count, 65535);
    EXPECT_EQ(GetArrayItemAt(m_handle, list, 1, item, sizeof item, &required), kSettingsOk);
    EXPECT_EQ(std::string(item), "c");
    EXPECT_LT(ReadHost(HostPath()).size(), 200u);

    // Emptying it leaves the count alone.
    ASSERT_EQ(SetArrayCount(m_handle, list, 0), kSettingsOk);
    // After emptying, the node still holds one key, the array's count.
    EXPECT_EQ(GetKeyCount(m_handle, "Recent", &count), kSettingsOk);
    EXPECT_EQ(count, 1);
}

TEST_F(SettingsFileTest, RefusesWhatWouldNotReadBackAndKeepsTheFileAsItWas)
{
    Reopen();
    ASSERT_EQ(SetIniValueInt(m_handle, "A", 1), kSettingsOk);
    const std::string before = ReadHost(HostPath());
    // Each of these keys would not read back as the same key, by its separator, sign, line break,
    // spacing, brackets or comment mark, so each is refused without touching the file.
    for (const char* key : {"", "Node\\", "a=b", "line\nbreak", " spaced", "[bracket", ";comment", "No]de\\A"})
        EXPECT_EQ(SetIniValueInt(m_handle, key, 2), kSettingsBadArgument) << key;
    EXPECT_EQ(ReadHost(HostPath()), before);

    // A file that cannot be written keeps the old value, on disk and in memory.
    velmora::platform::InjectFailure("fsync");
    EXPECT_EQ(SetIniValueInt(m_handle, "A", 5), kSettingsWriteFailed);
    velmora::platform::ClearInjectedFailures();
    EXPECT_EQ(Int("A"), 1);
    EXPECT_EQ(ReadHost(HostPath()), before);

    // Starting at 7 shows that a failed open sets the handle to 0.
    std::uint32_t handle = 7;
    EXPECT_EQ(OpenIniFile("C:\\bad|name.ini", "1", "P", &handle), kSettingsBadPath);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(OpenIniFile("C:\\ProgramData", "1", "P", &handle), kSettingsBadPath) << "a folder";
    EXPECT_EQ(OpenIniFile(nullptr, "1", "P", &handle), kSettingsBadArgument);
    std::int32_t value = 0;
    // A handle that was never opened is refused, but the default still comes back in value.
    EXPECT_EQ(GetIniValueInt(m_handle + 100, "A", 4, &value), kSettingsBadArgument);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(CloseIniFile(m_handle + 100, 0), kSettingsBadArgument);
    EXPECT_EQ(DoesNodeExist(m_handle, nullptr), 0);
}

// A lock file made read-only (by hand, or by a copy of the folder) still
// locks: a lock asks no more than reading. It stays as it is.
TEST_F(SettingsFileTest, AReadOnlyLockFileStillLocks)
{
    WriteFile("A=1\r\n");
    const std::filesystem::path lock = HostPath().string() + ".lock";
    // Creates an empty lock file before the library opens the settings.
    std::ofstream{lock};
    constexpr auto kReadOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                               std::filesystem::perms::others_read;
    std::filesystem::permissions(lock, kReadOnly);
    Reopen();
    EXPECT_EQ(Int("A"), 1);
    {
        // Without these capabilities the read-only mode applies to this thread, as it would for a
        // user. The save must still succeed, so taking the lock needs only read access.
        const WithoutFileOverride user;
        EXPECT_EQ(SetIniValueInt(m_handle, "A", 2), kSettingsOk);
    }
    Reopen();
    EXPECT_EQ(Int("A"), 2);
    // The library leaves the lock's mode unchanged. The lock is removed by hand because TearDown
    // removes only the settings file.
    EXPECT_EQ(std::filesystem::status(lock).permissions(), kReadOnly);
    std::filesystem::remove(lock);
}

} // namespace
