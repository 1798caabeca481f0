// The C runtime's descriptors and file status, folders, deletion and the
// find-files search, over Windows paths under the data root.
#include "CrtFiles.h"
#include "FileControl.h"
#include "PlatformControl.h"
#include "platform/PathMapping.h"
#include "platform/Text.h"
#include "WholeFiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velmora::platform::DataRoot;
using velmora::platform::Utf16ToUtf8;

using velmora::test::WriteWholeFile;

// Each test starts with Existing.bin holding the ten bytes "0123456789" and an empty Folder.
// TearDown fails the test if the count of open C runtime descriptors differs from the count SetUp
// took, so every descriptor a test body opens must be closed before it returns.
class CrtFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Written again in every SetUp, so the bytes one test writes over
        // (ReadsWritesAndSeeksWithin32Bits ends with "01234567ABCD") never reach the next test.
        WriteWholeFile(DataRoot() / "C" / "Data" / "Existing.bin", "0123456789");
        fs::create_directories(DataRoot() / "C" / "Data" / "Folder");
        // Taken after the setup's writes, so only descriptors the test body itself leaves open
        // make TearDown fail.
        baseline = velmora::platform::OpenCrtDescriptorCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(velmora::platform::OpenCrtDescriptorCount(), baseline) << "a descriptor was left open";
    }

    std::size_t baseline = 0;
};

TEST_F(CrtFilesTest, OpenFollowsTheCreateAndExclusiveFlags)
{
    struct Case {
        const char16_t* path;
        int oflag;
        int error;
    };
    // An error of 0 means the open succeeds; any other value is the errno that _wsopen_s must
    // return. The rows cover letter case ignored in the path, _O_EXCL on an existing file
    // (EEXIST), a missing parent folder (ENOENT), a folder (EACCES), a '|' in the name and the
    // _O_TEXT flag (both EINVAL).
    const Case cases[] = {
        {u"C:\\Data\\Existing.bin", _O_BINARY | _O_RDONLY, 0},
        {u"c:\\DATA\\existing.BIN", _O_BINARY | _O_RDWR, 0},
        {u"C:\\Data\\Existing.bin", _O_BINARY | _O_RDWR | _O_CREAT, 0},
        {u"C:\\Data\\Existing.bin", _O_BINARY | _O_RDWR | _O_CREAT | _O_EXCL, EEXIST},
        {u"C:\\Data\\Missing.bin", _O_BINARY | _O_RDONLY, ENOENT},
        {u"C:\\Data\\Created.bin", _O_BINARY | _O_RDWR | _O_CREAT | _O_EXCL, 0},
        {u"C:\\NoFolder\\Created.bin", _O_BINARY | _O_RDWR | _O_CREAT, ENOENT},
        {u"C:\\Data\\Folder", _O_BINARY | _O_RDONLY, EACCES},
        {u"C:\\Data\\Bad|Name", _O_BINARY | _O_RDWR | _O_CREAT, EINVAL},
        {u"C:\\Data\\Existing.bin", _O_TEXT | _O_RDONLY, EINVAL},
    };
    for (const Case& c : cases) {
        // Starts at a value no open gives, so the check below shows that a failed open writes -1
        // rather than leaving the descriptor as it was.
        int fd = 1234;
        EXPECT_EQ(_wsopen_s(&fd, c.path, c.oflag, _SH_DENYNO, _S_IREAD | _S_IWRITE), c.error) << Utf16ToUtf8(c.path);
        if (c.error == 0) {
            // Numbers below 3 are never handed out; the next test relies on the same rule when it
            // expects its first descriptor to be 3.
            EXPECT_GE(fd, 3);
            EXPECT_EQ(_close(fd), 0);
        } else {
            EXPECT_EQ(fd, -1);
        }
    }
    // Only the sixth row creates this file, so its presence shows that _O_CREAT | _O_EXCL made it
    // on the host.
    EXPECT_TRUE(fs::is_regular_file(DataRoot() / "C" / "Data" / "Created.bin"));
}

TEST_F(CrtFilesTest, DescriptorsAreTheLowestFreeNumbersAndCloseOnce)
{
    int a = -1, b = -1, c = -1;
    ASSERT_EQ(_wsopen_s(&a, u"C:\\Data\\Existing.bin", _O_BINARY | _O_RDONLY, _SH_DENYNO, _S_IREAD), 0);
    ASSERT_EQ(_wsopen_s(&b, u"C:\\Data\\Existing.bin", _O_BINARY | _O_RDONLY, _SH_DENYNO, _S_IREAD), 0);
    // The lowest free number is taken each time: 3 and 4 here, so no descriptor other than these
    // two may be open when the test begins.
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(velmora::platform::OpenCrtDescriptorCount(), baseline + 2);
    EXPECT_EQ(_close(a), 0);
    // Closing a descriptor a second time fails with EBADF, and so does any read through the closed
    // number.
    EXPECT_EQ(_close(a), -1);
    EXPECT_EQ(errno, EBADF);
    char byte = 0;
    EXPECT_EQ(_read(a, &byte, 1), -1);
    EXPECT_EQ(errno, EBADF);
    ASSERT_EQ(_wsopen_s(&c, u"C:\\Data\\Existing.bin", _O_BINARY | _O_RDONLY, _SH_DENYNO, _S_IREAD), 0);
    // After 3 is closed, the next open gets 3 and not 5.
    EXPECT_EQ(c, 3) << "the freed number comes back first";
    EXPECT_EQ(_close(b), 0);
    EXPECT_EQ(_close(c), 0);
}

TEST_F(CrtFilesTest, ReadsWritesAndSeeksWithin32Bits)
{
    int fd = -1;
    ASSERT_EQ(_wsopen_s(&fd, u"C:\\Data\\Existing.bin", _O_BINARY | _O_RDWR, _SH_DENYNO, _S_IREAD | _S_IWRITE), 0);
    char buffer[16] = {};
    // Trace: seek to 4 and read "456", leaving the position at 7; SEEK_END -2 gives 10 - 2 = 8;
    // writing four bytes there replaces "89" and grows the file to 12 bytes with the position at
    // 12, so a read returns 0.
    EXPECT_EQ(_lseek(fd, 4, SEEK_SET), 4);
    EXPECT_EQ(_read(fd, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "456");
    EXPECT_EQ(_lseek(fd, -2, SEEK_END), 8);
    EXPECT_EQ(_write(fd, "ABCD", 4), 4);
    EXPECT_EQ(_lseek(fd, 0, SEEK_CUR), 12);
    EXPECT_EQ(_read(fd, buffer, 16), 0) << "at the end";

    // Refused seeks leave the position where it was.
    EXPECT_EQ(_lseek(fd, -13, SEEK_CUR), -1);
    // -13 from 12 would fall below zero, and 12 + 0x7FFFFFFF overflows a signed 32-bit offset;
    // both seeks are refused with EINVAL and the position stays at 12. Whence 7 is none of
    // SEEK_SET, SEEK_CUR or SEEK_END.
    EXPECT_EQ(_lseek(fd, 0x7FFFFFFF, SEEK_CUR), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_lseek(fd, 0, SEEK_CUR), 12);
    EXPECT_EQ(_lseek(fd, 0, 7), -1);

    // The 64i32 form has 64-bit times and a 32-bit size; the size of 12 confirms that the write
    // past the old end grew the file.
    struct _stat64i32 status {};
    ASSERT_EQ(_fstat64i32(fd, &status), 0);
    EXPECT_EQ(status.st_size, 12);
    EXPECT_EQ(status.st_mode & _S_IFMT, _S_IFREG);
    EXPECT_EQ(_close(fd), 0);

    std::ifstream in(DataRoot() / "C" / "Data" / "Existing.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "01234567ABCD");
}

TEST_F(CrtFilesTest, AReadOnlyDescriptorRefusesWrites)
{
    int fd = -1;
    ASSERT_EQ(_wsopen_s(&fd, u"C:\\Data\\Existing.bin", _O_BINARY | _O_RDONLY, _SH_DENYNO, _S_IREAD), 0);
    // A descriptor opened _O_RDONLY refuses writes with EBADF, not EACCES.
    EXPECT_EQ(_write(fd, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(_close(fd), 0);
}

TEST_F(CrtFilesTest, StatusByWideAndNarrowPath)
{
    WriteWholeFile(DataRoot() / "C" / "Data" / "Grüße.txt", "abc");
    struct _stat64i32 status {};
    // A narrow path is read as UTF-8, and letter case is ignored beyond ASCII too: "grÜße" finds
    // "Grüße".
    ASSERT_EQ(_stat64i32("C:\\DATA\\grÜße.TXT", &status), 0) << "UTF-8, letter case ignored";
    EXPECT_EQ(status.st_size, 3);
    EXPECT_EQ(status.st_mode & (_S_IFMT | _S_IREAD | _S_IWRITE), _S_IFREG | _S_IREAD | _S_IWRITE);
    ASSERT_EQ(_wstat64i32(u"C:\\Data\\Folder", &status), 0);
    EXPECT_EQ(status.st_mode & _S_IFMT, _S_IFDIR);
    EXPECT_EQ(_wstat64i32(u"C:\\Data\\Missing", &status), -1);
    EXPECT_EQ(errno, ENOENT);

    // A file made without write permission is read-only.
    int fd = -1;
    // _S_IREAD without _S_IWRITE, given at creation, makes the file read-only once it is closed,
    // even though this descriptor was opened _O_RDWR.
    ASSERT_EQ(_wsopen_s(&fd, u"C:\\Data\\ReadOnly.txt", _O_BINARY | _O_RDWR | _O_CREAT, _SH_DENYNO, _S_IREAD), 0);
    EXPECT_EQ(_close(fd), 0);
    ASSERT_EQ(_wstat64i32(u"C:\\Data\\ReadOnly.txt", &status), 0);
    EXPECT_EQ(status.st_mode & _S_IWRITE, 0);
}

// C:\Fonts holds five files of four bytes each and a folder named Sub.ttf. x.ttfx checks that
// "*.ttf" does not match a longer extension, and Sub.ttf checks that folders match patterns too.
class FindFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path fonts = DataRoot() / "C" / "Fonts";
        for (const char* name : {"Arial.ttf", "b.TTF", "c.ttc", "README", "x.ttfx"})
            WriteWholeFile(fonts / name, "font");
        fs::create_directories(fonts / "Sub.ttf");
    }

    // Every name a search gives, or the error of FindFirstFileW.
    static std::vector<std::string> Find(const char16_t* path, DWORD& error)
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAW data;
        // Cleared first, so after a successful FindFirstFileW the error stays 0, which the tests
        // check.
        SetLastError(0);
        const HANDLE search = FindFirstFileW(path, &data);
        error = GetLastError();
        if (search == INVALID_HANDLE_VALUE)
            return names;
        // A do-while loop, because FindFirstFileW has already filled data with the first entry.
        do
            names.push_back(Utf16ToUtf8(data.cFileName));
        while (FindNextFileW(search, &data));
        // A search that ends normally stops only with ERROR_NO_MORE_FILES.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(search));
        return names;
    }
};

TEST_F(FindFilesTest, MatchesWildcardsIgnoringCaseInVolumeOrder)
{
    struct Case {
        const char16_t* path;
        std::vector<std::string> names;
    };
    // The rows expect names in case-insensitive name order, with "." and ".." first in a folder.
    // Sub.ttf comes before x.ttfx, although the folder was made after that file. "*.*" also
    // matches README, which has no dot. "?.tt?" matches only one-letter names. Forward slashes are
    // accepted, and "Sub.ttf\\.." resolves back to Fonts.
    const Case cases[] = {
        {u"C:\\Fonts\\*.ttf", {"Arial.ttf", "b.TTF", "Sub.ttf"}},
        {u"c:\\fonts\\*.TTC", {"c.ttc"}},
        {u"C:\\Fonts\\?.tt?", {"b.TTF", "c.ttc"}},
        {u"C:\\Fonts\\*", {".", "..", "Arial.ttf", "b.TTF", "c.ttc", "README", "Sub.ttf", "x.ttfx"}},
        {u"C:\\Fonts\\*.*", {".", "..", "Arial.ttf", "b.TTF", "c.ttc", "README", "Sub.ttf", "x.ttfx"}},
        {u"C:/Fonts/readme", {"README"}},
        {u"C:\\Fonts\\Sub.ttf\\..\\a*", {"Arial.ttf"}},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(Find(c.path, error), c.names) << Utf16ToUtf8(c.path);
        EXPECT_EQ(error, 0u) << Utf16ToUtf8(c.path);
    }
    DWORD error = 0;
    const std::vector<std::string> root = Find(u"C:\\*", error);
    ASSERT_FALSE(root.empty());
    EXPECT_NE(root.front(), ".") << "a drive root has no dot entries";
    EXPECT_NE(std::find(root.begin(), root.end(), "Fonts"), root.end());
}

TEST_F(FindFilesTest, FailsWithTheWindowsErrors)
{
    struct Case {
        const char16_t* path;
        DWORD error;
    };
    // A pattern that matches nothing, or an empty pattern after a trailing separator, gives
    // ERROR_FILE_NOT_FOUND. A missing folder, or a file used as a folder, gives
    // ERROR_PATH_NOT_FOUND. A '|' gives ERROR_INVALID_NAME.
    const Case cases[] = {
        {u"C:\\Fonts\\*.otf", ERROR_FILE_NOT_FOUND},
        {u"C:\\Fonts\\", ERROR_FILE_NOT_FOUND},
        {u"C:\\Missing\\*.ttf", ERROR_PATH_NOT_FOUND},
        {u"C:\\Fonts\\Arial.ttf\\*", ERROR_PATH_NOT_FOUND},
        {u"C:\\Fonts\\a|b", ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        EXPECT_TRUE(Find(c.path, error).empty()) << Utf16ToUtf8(c.path);
        EXPECT_EQ(error, c.error) << Utf16ToUtf8(c.path);
    }
}

TEST_F(FindFilesTest, EntriesCarryAttributesAndSizeAndHandlesCloseOnce)
{
    WIN32_FIND_DATAW data;
    // In name order, "*.ttf" yields Arial.ttf, b.TTF and Sub.ttf, so two FindNextFileW calls move
    // from Arial.ttf to the folder. Arial.ttf's size of 4 is the length of "font".
    const HANDLE search = FindFirstFileW(u"C:\\Fonts\\*.ttf", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"Arial.ttf");
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(data.nFileSizeLow, 4u);
    ASSERT_TRUE(FindNextFileW(search, &data));
    ASSERT_TRUE(FindNextFileW(search, &data));
    EXPECT_EQ(std::u16string(data.cFileName), u"Sub.ttf");
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(FindClose(search));
    // A handle is closed only once: a second FindClose, and any FindNextFileW on the closed
    // handle, fail with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(FindClose(search));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindNextFileW(search, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(FolderFunctionsTest, CreateAndDeleteAnswerWithTheWindowsErrors)
{
    WriteWholeFile(DataRoot() / "C" / "Data" / "File.txt", "x");
    struct Case {
        // The lambdas below capture nothing, so they convert to this plain function pointer.
        BOOL (*call)(const char16_t*);
        const char16_t* path;
        DWORD error; // 0: succeeds
    };
    auto create = [](const char16_t* path) { return CreateDirectoryW(path, nullptr); };
    auto remove = [](const char16_t* path) { return DeleteFileW(path); };
    // The rows run in order and depend on one another. The first row creates New, so the second
    // row (other case, trailing separator) finds it already there. The sixth row deletes File.txt,
    // so the seventh fails with ERROR_FILE_NOT_FOUND. DeleteFileW on a folder fails with
    // ERROR_ACCESS_DENIED.
    const Case cases[] = {
        {create, u"C:\\Data\\New", 0},
        {create, u"c:\\data\\NEW\\", ERROR_ALREADY_EXISTS},
        {create, u"C:\\Data\\File.txt", ERROR_ALREADY_EXISTS},
        {create, u"C:\\Data\\Missing\\New", ERROR_PATH_NOT_FOUND},
        {create, u"C:\\Data\\Bad*Name", ERROR_INVALID_NAME},
        {remove, u"C:\\DATA\\file.TXT", 0},
        {remove, u"C:\\Data\\File.txt", ERROR_FILE_NOT_FOUND},
        {remove, u"C:\\Missing\\File.txt", ERROR_PATH_NOT_FOUND},
        {remove, u"C:\\Data\\New", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        // Cleared before each call, so rows that succeed can check that the error stays 0.
        SetLastError(0);
        EXPECT_EQ(c.call(c.path), c.error == 0 ? TRUE : FALSE) << Utf16ToUtf8(c.path);
        EXPECT_EQ(GetLastError(), c.error) << Utf16ToUtf8(c.path);
    }
    EXPECT_TRUE(fs::is_directory(DataRoot() / "C" / "Data" / "New"));
    EXPECT_FALSE(fs::exists(DataRoot() / "C" / "Data" / "File.txt"));
}

TEST(PathMappingTest, TheLastNameLosesTrailingPeriodsAndSpaces)
{
    using velmora::platform::MappedPath;
    fs::create_directories(DataRoot() / "C" / "Brightwell Inc" / "Velmora");
    struct Case {
        const char16_t* path;
        MappedPath::Status status;
        const char16_t* windows;
    };
    // Trailing periods and spaces are dropped from the last name only, and the Windows spelling
    // comes back as it is on disk, so "brightwell inc. . " maps to "C:\\Brightwell Inc". In the
    // last row the name " ." is dropped whole, which leaves the parent folder.
    const Case cases[] = {
        {u"C:\\Brightwell Inc.", MappedPath::Status::Found, u"C:\\Brightwell Inc"},
        {u"C:\\brightwell inc. . ", MappedPath::Status::Found, u"C:\\Brightwell Inc"},
        {u"C:\\Brightwell Inc\\Velmora...", MappedPath::Status::Found, u"C:\\Brightwell Inc\\Velmora"},
        // A separator after the name keeps it as it is; inner names keep theirs.
        {u"C:\\Brightwell Inc.\\", MappedPath::Status::FileMissing, u"C:\\Brightwell Inc.\\"},
        {u"C:\\Brightwell Inc.\\Velmora", MappedPath::Status::PathMissing, u"C:\\Brightwell Inc.\\Velmora"},
        {u"C:\\Brightwell Inc\\ .", MappedPath::Status::Found, u"C:\\Brightwell Inc"},
    };
    for (const Case& c : cases) {
        const MappedPath mapped = velmora::platform::MapWindowsPath(c.path);
        EXPECT_EQ(mapped.status, c.status) << Utf16ToUtf8(c.path);
        EXPECT_EQ(Utf16ToUtf8(mapped.windows), Utf16ToUtf8(c.windows)) << Utf16ToUtf8(c.path);
    }
}

} // namespace
