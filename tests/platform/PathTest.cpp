// Windows paths under the data root, and GetLongPathNameW.
#include "PlatformControl.h"
#include "platform/PathMapping.h"
#include "platform/Text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using velmora::platform::DataRoot;
using velmora::platform::Utf16ToUtf8;

TEST(DataRootTest, IsTheFolderTheTestMainChoseWithDriveC)
{
    // Checked first so the comparison below never builds a path from a null pointer.
    ASSERT_NE(std::getenv("VELMORA_ROOT"), nullptr);
    EXPECT_EQ(DataRoot(), fs::path(std::getenv("VELMORA_ROOT")));
    // Drive C is the folder "C" directly under the data root; every Windows path below resolves
    // inside it.
    EXPECT_TRUE(fs::is_directory(DataRoot() / "C"));
}

class LongPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host names keep this mixed case. The lookups below must match them whatever case the
        // Windows path uses.
        fs::create_directories(DataRoot() / "C" / "Program Files" / "Velmora" / "Skins");
        std::ofstream(DataRoot() / "C" / "Program Files" / "Velmora" / "Data.TXT") << "x";
    }

    // GetLongPathNameW into a buffer of 260, as the framework calls it.
    static std::u16string LongPath(const char16_t* path, DWORD& error)
    {
        // 260 wide characters, the Windows MAX_PATH, as the framework passes.
        WCHAR buffer[260];
        // Cleared first, so a success that leaves the last error alone reads back as 0.
        SetLastError(0);
        const DWORD length = GetLongPathNameW(path, buffer, 260);
        error = GetLastError();
        // Zero means failure. Otherwise the return is the character count without the terminator,
        // so exactly that many characters are taken.
        return length == 0 ? std::u16string() : std::u16string(buffer, length);
    }
};

struct FoundCase {
    const char16_t* path;
    const char16_t* longPath;
};

TEST_F(LongPathTest, SpellsExistingPathsAsOnDisk)
{
    // Existing components take their spelling on disk while the drive letter stays as given ("c:"
    // remains lower case). Slashes become backslashes and a trailing one is kept. "." and ".." and
    // doubled separators collapse, ".." stops at the root, and a path without a drive gets "C:".
    const FoundCase cases[] = {
        {u"C:\\Program Files\\Velmora\\Data.TXT", u"C:\\Program Files\\Velmora\\Data.TXT"},
        {u"c:\\PROGRAM FILES\\velmora\\data.txt", u"c:\\Program Files\\Velmora\\Data.TXT"},
        {u"C:/Program Files/Velmora/Skins/", u"C:\\Program Files\\Velmora\\Skins\\"},
        {u"C:\\Program Files\\.\\Velmora\\..\\Velmora\\\\Skins", u"C:\\Program Files\\Velmora\\Skins"},
        {u"C:\\..\\program files", u"C:\\Program Files"},
        {u"\\Program Files\\Velmora", u"C:\\Program Files\\Velmora"},
        {u"C:\\", u"C:\\"},
    };
    for (const FoundCase& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(Utf16ToUtf8(LongPath(c.path, error)), Utf16ToUtf8(c.longPath)) << Utf16ToUtf8(c.path);
        // Success must leave the last error at the 0 that LongPath set.
        EXPECT_EQ(error, 0u) << Utf16ToUtf8(c.path);
    }
}

struct MissingCase {
    const char16_t* path;
    DWORD error;
};

TEST_F(LongPathTest, FailsForMissingPathsWithTheWindowsErrors)
{
    // A missing last component gives ERROR_FILE_NOT_FOUND. A missing or non-folder component
    // before it, even one followed only by a trailing backslash, or a drive other than C, gives
    // ERROR_PATH_NOT_FOUND. Wildcards, server shares and the empty path are invalid names.
    const MissingCase cases[] = {
        {u"C:\\Program Files\\Velmora\\Missing.txt", ERROR_FILE_NOT_FOUND},
        {u"C:\\Program Files\\Missing\\Data.TXT", ERROR_PATH_NOT_FOUND},
        {u"C:\\Program Files\\Velmora\\Data.TXT\\Inside", ERROR_PATH_NOT_FOUND},
        {u"C:\\Program Files\\Velmora\\Data.TXT\\", ERROR_PATH_NOT_FOUND},
        {u"D:\\Program Files", ERROR_PATH_NOT_FOUND},
        {u"C:\\Program Files\\Vel?ora", ERROR_INVALID_NAME},
        {u"\\\\server\\share\\Data.TXT", ERROR_INVALID_NAME},
        {u"", ERROR_INVALID_NAME},
    };
    for (const MissingCase& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(LongPath(c.path, error), u"") << Utf16ToUtf8(c.path);
        EXPECT_EQ(error, c.error) << Utf16ToUtf8(c.path);
    }
}

TEST_F(LongPathTest, ReportsTheSizeItNeedsWhenTheBufferIsTooSmall)
{
    const std::u16string path = u"C:\\Program Files\\Velmora\\Data.TXT";
    // 33 characters; every size below counts from this.
    const auto length = static_cast<DWORD>(path.size());
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'#');

    // A buffer of exactly 33 has no room for the terminator, so the call returns the needed size
    // 34, terminator included, and writes nothing.
    EXPECT_EQ(GetLongPathNameW(path.c_str(), buffer, length), length + 1);
    EXPECT_EQ(buffer[0], u'#') << "a buffer too small is left alone";
    EXPECT_EQ(GetLongPathNameW(path.c_str(), nullptr, 0), length + 1);
    // With 34 the result fits, and the return is 33, without the terminator.
    EXPECT_EQ(GetLongPathNameW(path.c_str(), buffer, length + 1), length);
    EXPECT_EQ(std::u16string(buffer), path);

    // Builds an all-capital copy in the buffer itself, C:\PROGRAM FILES\VELMORA\DATA.TXT, to pass
    // the same buffer as both input and output.
    std::copy(path.begin(), path.end(), buffer);
    buffer[length] = 0;
    // Subtracting 32 maps ASCII a to z onto A to Z; every other character passes unchanged.
    std::transform(buffer, buffer + length, buffer, [](WCHAR c) { return c >= u'a' && c <= u'z' ? c - 32 : c; });
    EXPECT_EQ(GetLongPathNameW(buffer, buffer, 64), length) << "the buffers may be the same";
    EXPECT_EQ(std::u16string(buffer), u"C:\\Program Files\\Velmora\\Data.TXT");

    SetLastError(0);
    // A null path is a parameter error, not a name error.
    EXPECT_EQ(GetLongPathNameW(nullptr, buffer, 64), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(LongPathTest, MapsToTheHostFolderUnderTheDataRoot)
{
    using velmora::platform::MappedPath;
    // Each existing component resolves to its on-disk name under the data root's C folder.
    const MappedPath found = velmora::platform::MapWindowsPath(u"c:\\program files\\velmora\\data.txt");
    EXPECT_EQ(found.status, MappedPath::Status::Found);
    EXPECT_EQ(found.host, DataRoot() / "C" / "Program Files" / "Velmora" / "Data.TXT");

    const MappedPath missing = velmora::platform::MapWindowsPath(u"C:\\PROGRAM FILES\\Velmora\\New Folder\\New.txt");
    // Only "New Folder" is missing, so the status is PathMissing rather than a missing file, and
    // the existing prefix still takes the disk spelling "Program Files".
    EXPECT_EQ(missing.status, MappedPath::Status::PathMissing);
    EXPECT_EQ(missing.host, DataRoot() / "C" / "Program Files" / "Velmora" / "New Folder" / "New.txt")
        << "missing names are kept as given";
}

TEST_F(LongPathTest, AnExactSpellingWinsOverOthersOfDifferentCase)
{
    // Two folders that differ only in case can coexist here only on a case-sensitive host file
    // system.
    fs::create_directories(DataRoot() / "C" / "Case" / "name");
    fs::create_directories(DataRoot() / "C" / "Case" / "NAME");
    DWORD error = 0;
    EXPECT_EQ(LongPath(u"C:\\Case\\NAME", error), u"C:\\Case\\NAME");
    EXPECT_EQ(LongPath(u"C:\\Case\\name", error), u"C:\\Case\\name");
    // Neither folder matches exactly. 'N' (0x4E) sorts before 'n' (0x6E), so NAME is chosen.
    EXPECT_EQ(LongPath(u"C:\\Case\\Name", error), u"C:\\Case\\NAME") << "else the first in byte order";
}

} // namespace

// A colon belongs only after a drive letter: "::" names the program's own
// resources, never a file, even when a file of that name lies in the
// current folder.
TEST(ColonPathTest, AColonAnywhereButAfterADriveLetterIsNeverFound)
{
    // A real file sits at C:\Splash.png, so each refusal below comes from the name, not from a
    // missing file.
    std::ofstream(DataRoot() / "C" / "Splash.png") << "x";
    // True when FindFirstFileW finds a match; the search handle is closed before returning.
    const auto found = [](const char16_t* path) {
        WIN32_FIND_DATAW data{};
        const HANDLE search = FindFirstFileW(path, &data);
        if (search == INVALID_HANDLE_VALUE)
            return false;
        FindClose(search);
        return true;
    };
    // The control case: with its only colon right after the drive letter, the file is found.
    EXPECT_TRUE(found(u"C:/Splash.png"));
    // A leading "::", a colon inside a folder name or at the end, and a digit before the colon
    // each make the name invalid.
    for (const char16_t* path : {u"::/Splash.png", u"::\\Splash.png", u"::Splash.png", u"C:\\a:b\\Splash.png",
                                 u"C:Splash.png:x", u"1:\\Splash.png"}) {
        const std::u16string text(path);
        EXPECT_EQ(velmora::platform::MapWindowsPath(path).status, velmora::platform::MappedPath::Status::InvalidName)
            << Utf16ToUtf8(text);
        // The search agrees with the mapping and finds nothing.
        EXPECT_FALSE(found(path)) << Utf16ToUtf8(text);
    }
    // Removed by hand, since nothing else here deletes this file.
    fs::remove(DataRoot() / "C" / "Splash.png");
}
