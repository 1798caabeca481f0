// The hive's file shared with other processes (here: other hive objects over
// the same file), a damaged file, and saving through a temporary file.
#include "RegistryHive.h"
#include "platform/DebugOutput.h"
#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora::platform;

namespace {

std::filesystem::path Folder() { return std::filesystem::path(std::getenv("VELMORA_ROOT")); }

using registry_test::ReadWholeFile;
using registry_test::WriteWholeFile;

// Packs the number low byte first, as REG_DWORD data is stored: Dword(0x01020304) gives {0x04,
// 0x03, 0x02, 0x01}, so tests compare raw value bytes against it.
std::vector<BYTE> Dword(DWORD number) { return {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)}; }

// Creates the path under CurrentUser along with any missing parents. A failure is only a non-fatal
// expectation, so the test goes on with whatever key CreateKey left.
RegistryKey Create(RegistryHive& hive, std::u16string_view path)
{
    RegistryKey key;
    EXPECT_EQ(ERROR_SUCCESS, hive.CreateKey(hive.Root(RegistryRoot::CurrentUser), path, RegistryView::Native,
                                            RegistryCreateMode::WithParents, key));
    return key;
}

DWORD Query(RegistryHive& hive, std::u16string_view path, std::u16string_view name, std::vector<BYTE>* data = nullptr)
{
    RegistryKey key;
    if (const DWORD error = hive.OpenKey(hive.Root(RegistryRoot::CurrentUser), path, RegistryView::Native, key))
        return error;
    RegistryValue value;
    const DWORD error = hive.QueryValue(key, name, value);
    if (data)
        *data = value.data;
    return error;
}

// The files "<name>.bad-*" beside the hive.
std::vector<std::filesystem::path> SetAside(const std::filesystem::path& file)
{
    std::vector<std::filesystem::path> found;
    // Matches by name prefix, so for "damaged.reg" any "damaged.reg.bad-<suffix>" counts, whatever
    // the suffix.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string() + ".bad-"))
            found.push_back(entry.path());
    return found;
}

// Swaps in a sink that appends every piece to `text` and puts the earlier sink back on
// destruction. Its lifetime must cover the hive calls whose reports a test counts.
class DebugOutputCapture {
public:
    DebugOutputCapture()
    {
        previous_ = SetDebugOutputSink([this](std::string_view piece) { text += piece; });
    }
    ~DebugOutputCapture() { SetDebugOutputSink(std::move(previous_)); }

    std::string text;

private:
    DebugOutputSink previous_;
};

std::size_t Count(std::string_view text, std::string_view piece)
{
    std::size_t count = 0;
    // Resumes at `at + 1` rather than past the match, so overlapping matches count: Count("aaa",
    // "aa") is 2.
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// Three hive objects stand in for three processes sharing one file.
TEST(HiveFileTest, HivesOnOneFileSeeAndKeepEachOthersWrites)
{
    const std::filesystem::path file = Folder() / "shared.reg";
    RegistryHive first{file};
    RegistryHive second{file};
    const RegistryKey firstKey = Create(first, u"Software\\Shared");
    ASSERT_EQ(ERROR_SUCCESS, first.SetValue(firstKey, u"one", REG_DWORD, Dword(1)));

    // The second sees the first's write at its next read, and its own write
    // keeps it.
    std::vector<BYTE> data;
    EXPECT_EQ(ERROR_SUCCESS, Query(second, u"Software\\Shared", u"one", &data));
    EXPECT_EQ(Dword(1), data);
    const RegistryKey secondKey = Create(second, u"Software\\Shared");
    ASSERT_EQ(ERROR_SUCCESS, second.SetValue(secondKey, u"two", REG_DWORD, Dword(2)));
    // The first writes from a key it opened before the second's write, without
    // reading in between.
    ASSERT_EQ(ERROR_SUCCESS, first.SetValue(firstKey, u"three", REG_DWORD, Dword(3)));

    RegistryHive third{file};
    for (const char16_t* name : {u"one", u"two", u"three"})
        EXPECT_EQ(ERROR_SUCCESS, Query(third, u"Software\\Shared", name)) << std::string(name, name + 3);

    // A key another process deletes is a deleted key here too.
    const RegistryKey doomed = Create(first, u"Software\\Doomed");
    RegistryKey seen;
    ASSERT_EQ(ERROR_SUCCESS,
              second.OpenKey(second.Root(RegistryRoot::CurrentUser), u"Software\\Doomed", RegistryView::Native, seen));
    ASSERT_EQ(ERROR_SUCCESS, second.DeleteKey(seen));
    // The handle `doomed` was opened before the second hive deleted the key, and the write through
    // it is refused as a write to a deleted key.
    EXPECT_EQ(DWORD(ERROR_KEY_DELETED), first.SetValue(doomed, u"v", REG_DWORD, Dword(0)));
    RegistryKeyInfo info;
    EXPECT_EQ(ERROR_SUCCESS, first.QueryInfo(firstKey, info));
    // Counts "one", "two" and "three", even though firstKey predates "two".
    EXPECT_EQ(3u, info.values);
}

TEST(HiveFileTest, AnEditByHandIsReadBeforeTheNextChange)
{
    const std::filesystem::path file = Folder() / "edited.reg";
    RegistryHive hive{file};
    const RegistryKey key = Create(hive, u"Software\\Edited");
    ASSERT_EQ(ERROR_SUCCESS, hive.SetValue(key, u"old", REG_DWORD, Dword(1)));
    // Replaces the whole file behind the hive's back. The hive's next change reads it first, so
    // "old" is gone and "byHand" survives beside "new".
    WriteWholeFile(file, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Edited]\n\"byHand\"=dword:7\n");
    ASSERT_EQ(ERROR_SUCCESS, hive.SetValue(key, u"new", REG_DWORD, Dword(2)));
    RegistryHive restarted{file};
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), Query(restarted, u"Software\\Edited", u"old"));
    EXPECT_EQ(ERROR_SUCCESS, Query(restarted, u"Software\\Edited", u"byHand"));
    EXPECT_EQ(ERROR_SUCCESS, Query(restarted, u"Software\\Edited", u"new"));
}

// Writes v0..v2 into model.reg and returns the saved text. Tests cut this text or append to it.
// Each call reuses the same file and rewrites the same three values.
std::string Saved()
{
    RegistryHive hive{Folder() / "model.reg"};
    const RegistryKey key = Create(hive, u"Software\\Model");
    for (DWORD i = 0; i < 3; ++i)
        EXPECT_EQ(ERROR_SUCCESS, hive.SetValue(key, u"v" + std::u16string(1, char16_t(u'0' + i)), REG_DWORD, Dword(i)));
    return ReadWholeFile(hive.File());
}

std::string TooDeep()
{
    std::string path = "HKEY_CURRENT_USER";
    for (int i = 0; i < 513; ++i)
        path += "\\k";
    return "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"v\"=dword:1\n\n[" + path + "]\n";
}

// For each damage, the case's `line` is the line number expected in the single report.
TEST(HiveFileTest, ADamagedFileIsReportedOnceCopiedAsideAndNeverOverwritten)
{
    const std::string saved = Saved();
    const struct {
        const char* what;
        std::string text;
        const char* line;
    } cases[] = {
        {"a faulty line", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"v\"=dword:zz\n", "line 4:"},
        {"no header", "[HKEY_CURRENT_USER\\A]\n", "line 1:"},
        {"an empty file", "", "line 1:"},
        {"a saved file cut inside a line", saved.substr(0, saved.find("dword:00000001") + 10), "line 8:"},
        {"a saved file cut after a line", saved.substr(0, saved.find("\"v2\"")), "line 8:"},
        {"a key 513 levels deep", TooDeep(), "line 6:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = Folder() / "damaged.reg";
        WriteWholeFile(file, c.text);
        DebugOutputCapture output;
        {
            RegistryHive hive{file};
            // Every change below is refused. The third check shows the file is rejected whole: key
            // A, which precedes the fault in several cases, is not loaded either.
            const RegistryKey key = hive.Root(RegistryRoot::CurrentUser);
            EXPECT_EQ(DWORD(ERROR_REGISTRY_CORRUPT), hive.SetValue(key, u"new", REG_DWORD, Dword(1)));
            RegistryKey created;
            EXPECT_EQ(DWORD(ERROR_REGISTRY_CORRUPT),
                      hive.CreateKey(key, u"B", RegistryView::Native, RegistryCreateMode::WithParents, created));
            EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), Query(hive, u"A", u"v"));
        }
        // Three calls on one hive still yield exactly one report naming the file.
        EXPECT_EQ(1u, Count(output.text, "registry: " + file.string())) << output.text;
        EXPECT_EQ(1u, Count(output.text, c.line)) << output.text;
        // The damaged file is left byte for byte as written.
        EXPECT_EQ(c.text, ReadWholeFile(file));

        // A second reader copies it again, under a name of its own.
        RegistryHive again{file};
        const std::vector<std::filesystem::path> copies = SetAside(file);
        // Each non-empty damaged file is copied once by `hive` and once by `again`, giving two
        // copies. An empty file gets no copy.
        ASSERT_EQ(c.text.empty() ? 0u : 2u, copies.size()) << output.text;
        for (const std::filesystem::path& copy : copies) {
            EXPECT_EQ(c.text, ReadWholeFile(copy));
            // Copies are limited to owner read and write.
            EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                      std::filesystem::status(copy).permissions());
            std::filesystem::remove(copy);
        }

        // Once the file is removed the hive is writable again.
        std::filesystem::remove(file);
        // With the file gone, `again` writes to a fresh file instead of refusing as corrupt.
        EXPECT_EQ(ERROR_SUCCESS, again.SetValue(again.Root(RegistryRoot::CurrentUser), u"new", REG_DWORD, Dword(1)));
        std::filesystem::remove(file);
    }
}

// Text appended after the saved content is parsed too, and the result is not treated as damaged,
// since the write succeeds.
TEST(HiveFileTest, KeysAddedByHandAfterTheLastLineAreRead)
{
    const std::filesystem::path file = Folder() / "appended.reg";
    WriteWholeFile(file, Saved() + "\n[HKEY_CURRENT_USER\\Added]\n\"v\"=dword:2\n");
    RegistryHive hive{file};
    EXPECT_EQ(ERROR_SUCCESS, Query(hive, u"Added", u"v"));
    EXPECT_EQ(ERROR_SUCCESS, Query(hive, u"Software\\Model", u"v2"));
    EXPECT_EQ(ERROR_SUCCESS, hive.SetValue(hive.Root(RegistryRoot::CurrentUser), u"w", REG_DWORD, Dword(1)));
}

TEST(HiveFileTest, AFileOverTheSizeLimitIsRefused)
{
    const std::filesystem::path file = Folder() / "huge.reg";
    WriteWholeFile(file, "Windows Registry Editor Version 5.00\n\n");
    // Zero-pads the file to 65 MiB, one MiB over the limit the report names.
    std::filesystem::resize_file(file, 65ull << 20);
    DebugOutputCapture output;
    RegistryHive hive{file};
    EXPECT_NE(std::string::npos, output.text.find("larger than 64 MiB")) << output.text;
    EXPECT_EQ(DWORD(ERROR_REGISTRY_CORRUPT),
              hive.SetValue(hive.Root(RegistryRoot::CurrentUser), u"v", REG_DWORD, Dword(1)));
    // The file keeps its size, so the refusal neither rewrote nor truncated it.
    EXPECT_EQ(65ull << 20, std::filesystem::file_size(file));
}

TEST(HiveFileTest, SavesGoThroughAFreshTemporaryFileAndStaleOnesAreRemoved)
{
    const std::filesystem::path file = Folder() / "saved.reg";
    // A process that no longer runs.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const std::filesystem::path stale = Folder() / ("saved.reg.tmp" + std::to_string(dead));
    WriteWholeFile(stale, "half a save");

    RegistryHive hive{file};
    // Constructing the hive alone removes the stale file.
    EXPECT_FALSE(std::filesystem::exists(stale));

    // A link planted at the temporary file's name is replaced, not written
    // through: links at each name the process's next saves take.
    const std::filesystem::path outside = Folder() / "outside.txt";
    WriteWholeFile(outside, "keep me");
    // Plants links at saved.reg.tmp<pid>.0 through .63 so that whichever name the next save takes
    // is occupied.
    constexpr int Planted = 64;
    auto mine = [](int save) {
        return Folder() / ("saved.reg.tmp" + std::to_string(::getpid()) + "." + std::to_string(save));
    };
    for (int save = 0; save < Planted; ++save)
        std::filesystem::create_symlink(outside, mine(save));
    // The save must replace the link at its name instead of writing through it, which the
    // unchanged outside.txt confirms.
    ASSERT_EQ(ERROR_SUCCESS, hive.SetValue(hive.Root(RegistryRoot::CurrentUser), u"v", REG_DWORD, Dword(1)));
    EXPECT_EQ("keep me", ReadWholeFile(outside));
    int left = 0;
    for (int save = 0; save < Planted; ++save)
        left += std::filesystem::exists(std::filesystem::symlink_status(mine(save))) ? 1 : 0;
    // One save consumes exactly one name, so 63 of the 64 links remain.
    EXPECT_EQ(Planted - 1, left);
    EXPECT_NE(std::string::npos, ReadWholeFile(file).find("\"v\"=dword:00000001"));
    // The saved file ends up with owner read and write only.
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(file).permissions());
}

} // namespace
