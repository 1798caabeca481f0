/*
 * Tests HV::File and the folder helpers against real files on the host. Host maps a path under
 * drive C: to its place under the data root, and WriteHostFile and ReadHostFile set up and check
 * file contents directly on disk. The fixture writes a ten-byte skin file and an empty folder. Its
 * TearDown checks that the count of open C runtime descriptors has returned to the level seen in
 * SetUp, so every test must release what it opens. Failures are provoked through InjectFailure and
 * checked by their exception messages. Copies of a File share one descriptor, and releasing the
 * last copy closes it and, with kDeleteOnClose, deletes the file.
 */
#include "Utilities/Storage/HVFile.h"

#include "FileControl.h"
#include "PlatformControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HV::File;
using HV::String;
using testing::MatchesRegex;
using velmora::platform::DataRoot;

fs::path Host(const char* relative) { return DataRoot() / "C" / relative; }

void WriteHostFile(const fs::path& file, std::string_view bytes)
{
    // The parent folders are created first so any nested path can be written.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadHostFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Utf8(const String& text) { return HV::NarrowString(text).GetData(); }

class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteHostFile(Host("Skins/Default.skin"), "0123456789");
        fs::create_directories(Host("Skins/Empty"));
        // The count is taken after the setup files are written and closed, so only descriptors the
        // test opens are counted.
        baseline = velmora::platform::OpenCrtDescriptorCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(velmora::platform::OpenCrtDescriptorCount(), baseline) << "a descriptor was left open";
    }

    std::size_t baseline = 0;
};

TEST_F(FileTest, OpensByFolderAndNameWithTheCreateFlags)
{
    struct Case {
        const char16_t* name;
        std::uint32_t flags;
        bool opens;
    };
    // Names match regardless of case, kCreate opens an existing file, and kCreate with kCreateNew
    // fails when the file exists.
    const Case cases[] = {
        {u"Default.skin", 0, true},
        {u"default.SKIN", File::kReadWrite, true},
        {u"Default.skin", File::kCreate, true},
        {u"Default.skin", File::kCreate | File::kCreateNew, false},
        {u"Missing.skin", 0, false},
        {u"Missing.skin", File::kCreateNew, false}, // exclusive alone creates nothing
        {u"New.skin", File::kReadWrite | File::kCreate | File::kCreateNew, true},
    };
    for (const Case& c : cases) {
        File file(u"C:\\Skins", c.name, c.flags);
        EXPECT_EQ(file.IsOpen(), c.opens) << Utf8(c.name);
        // GetPath joins the folder and the name with a backslash whether or not the open
        // succeeded.
        EXPECT_EQ(Utf8(file.GetPath()), "C:\\Skins\\" + Utf8(c.name));
        // Open on an already built File returns 1 when the open succeeds and E_FAIL when it fails.
        EXPECT_EQ(file.Open(u"C:\\Skins", c.name, c.flags), c.opens ? 1 : E_FAIL) << Utf8(c.name);
    }
    EXPECT_TRUE(fs::exists(Host("Skins/New.skin")));

    File byFolder(u"C:\\Skins\\Default.skin", u"", 0);
    EXPECT_TRUE(byFolder.IsOpen()) << "an empty name takes the folder as the path";
}

TEST_F(FileTest, ReadsAndWritesAtOffsetsOrTheCurrentPosition)
{
    File file(u"C:\\Skins", u"Default.skin", File::kReadWrite);
    ASSERT_TRUE(file.IsOpen());
    char buffer[16] = {};
    // Read(buffer, count, offset) reads from the given offset: 3 bytes from offset 2 are 234.
    EXPECT_EQ(file.Read(buffer, 3, 2), 3);
    EXPECT_EQ(std::string(buffer, 3), "234");
    EXPECT_EQ(file.Read(buffer, 2, -1), 2) << "-1 reads on from the current position";
    EXPECT_EQ(std::string(buffer, 2), "56");
    // Reading at offset 100, past the ten bytes, returns 0 instead of throwing.
    EXPECT_EQ(file.Read(buffer, 4, 100), 0) << "beyond the end";

    // Writing AB at offset 8 and then CD at the current position extends the file from 10 to 12
    // bytes.
    EXPECT_EQ(file.Write("AB", 2, 8), 2);
    EXPECT_EQ(file.Write("CD", 2, -1), 2);
    EXPECT_EQ(file.GetLength(), 12);
    // Seek returns the new offset, 12 - 3 = 9, or -1 when the target would lie before the start.
    EXPECT_EQ(file.Seek(-3, SEEK_END), 9);
    EXPECT_EQ(file.Seek(-20, SEEK_SET), -1);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadHostFile(Host("Skins/Default.skin")), "01234567ABCD");
}

TEST_F(FileTest, FailuresThrowRuntimeErrorsWithTheirDetail)
{
    File readOnly(u"C:\\Skins", u"Default.skin", 0);
    File readWrite(u"C:\\Skins", u"Default.skin", File::kReadWrite);
    // Missing.skin does not exist and no create flag is given, so notOpen stays unopened and its
    // reads and length fail at the runtime call.
    File notOpen(u"C:\\Skins", u"Missing.skin", File::kReadWrite);
    char buffer[4];
    struct Case {
        const char* injected; // a C runtime function made to fail, or null
        std::function<void()> call;
        const char* message;
    };
    // Each case makes one call fail, through a negative offset other than -1, a read-only or
    // unopened file, an empty path, or a runtime function made to fail, and expects a message
    // naming the failing step and the method.
    const Case cases[] = {
        {nullptr, [&] { readOnly.Write("x", 1, 0); }, "file is read only : HV::File::Write"},
        {nullptr, [&] { readOnly.Read(buffer, 1, -5); }, "lseek : HV::File::Read"},
        {nullptr, [&] { readWrite.Write("x", 1, -5); }, "lseek : HV::File::Write"},
        {"_read", [&] { readOnly.Read(buffer, 1, 0); }, "read : HV::File::Read"},
        {"_write", [&] { readWrite.Write("x", 1, 0); }, "write : HV::File::Write"},
        {"_fstat64i32", [&] { readOnly.GetLength(); }, "fstat : HV::File::GetLength"},
        {nullptr, [&] { File(u"", u"", 0); }, "invalid pathname : HV::File::Open"},
        {nullptr, [&] { notOpen.Read(buffer, 1, -1); }, "read : HV::File::Read"},
        {nullptr, [&] { notOpen.GetLength(); }, "fstat : HV::File::GetLength"},
    };
    for (const Case& c : cases) {
        if (c.injected != nullptr)
            velmora::platform::InjectFailure(c.injected);
        try {
            c.call();
            ADD_FAILURE() << "no throw: " << c.message;
        } catch (const HV::Exception<std::runtime_error>& e) {
            EXPECT_THAT(e.what(), MatchesRegex(std::string("Runtime Error : ") + c.message +
                                               " : HVFramework/Utilities/Storage/HVFile.cpp : Line [0-9]+"));
        }
    }
    EXPECT_TRUE(readOnly.IsOpen()) << "a failure leaves the file open";
    EXPECT_EQ(readOnly.Read(buffer, 4, 0), 4);
}

TEST_F(FileTest, CopiesShareTheDescriptorAndTheLastClosesAndDeletes)
{
    auto original = std::make_unique<File>(u"C:\\Skins", u"Temp.bin",
                                           File::kReadWrite | File::kCreate | File::kDeleteOnClose);
    ASSERT_TRUE(original->IsOpen());
    original->Write("data", 4, 0);
    // Copy construction shares the open descriptor instead of opening a second one.
    auto copy = std::make_unique<File>(*original);
    EXPECT_EQ(velmora::platform::OpenCrtDescriptorCount(), baseline + 1) << "one descriptor for both";

    EXPECT_EQ(original->Close(), 0);
    EXPECT_TRUE(original->IsOpen()) << "a copy still uses the descriptor";
    original.reset();
    EXPECT_TRUE(fs::exists(Host("Skins/Temp.bin")));
    char buffer[4];
    EXPECT_EQ(copy->Read(buffer, 4, 0), 4);

    // Releasing the last copy closes the descriptor and deletes the file.
    copy.reset();
    EXPECT_FALSE(fs::exists(Host("Skins/Temp.bin")));
    EXPECT_EQ(velmora::platform::OpenCrtDescriptorCount(), baseline);

    // Assignment lets go of the descriptor the file held.
    File next(u"C:\\Skins", u"Default.skin", 0);
    File assigned(u"C:\\Skins", u"Default.skin", 0);
    assigned = next;
    EXPECT_EQ(velmora::platform::OpenCrtDescriptorCount(), baseline + 1) << "assignment let go of the old one";
    EXPECT_EQ(next.Read(buffer, 4, 0), 4);
}

TEST(FolderFunctionsTest, TestAndMakeFolders)
{
    WriteHostFile(Host("Data/File.txt"), "x");
    struct ExistsCase {
        const char16_t* path;
        bool file;
        bool directory;
    };
    // Names match regardless of case, and a trailing backslash still names a folder, but after a
    // file name it matches neither a file nor a folder.
    const ExistsCase exists[] = {
        {u"C:\\Data\\File.txt", true, false}, {u"c:\\DATA\\file.txt", true, false},
        {u"C:\\Data", false, true},           {u"C:\\Data\\", false, true},
        {u"C:\\", false, true},               {u"C:\\Missing", false, false},
        {u"C:\\Data\\File.txt\\", false, false},
    };
    for (const ExistsCase& c : exists) {
        EXPECT_EQ(HV::FileExists(c.path), c.file) << Utf8(c.path);
        EXPECT_EQ(HV::DirectoryExists(c.path), c.directory) << Utf8(c.path);
    }

    // EnsureDirectory returns 1 when the folder already exists and 0 when it creates the missing
    // chain; it returns E_FAIL when a file stands in the way, at the end of the path or partway
    // along it.
    EXPECT_EQ(HV::EnsureDirectory(u"C:\\Data"), 1);
    EXPECT_EQ(HV::EnsureDirectory(u"C:\\Data\\File.txt"), E_FAIL);
    EXPECT_EQ(HV::EnsureDirectory(u"C:\\Users\\Brightwell\\Velmora"), 0);
    EXPECT_TRUE(fs::is_directory(Host("Users/Brightwell/Velmora")));
    EXPECT_EQ(HV::EnsureDirectory(u"C:\\Data\\File.txt\\Inside"), E_FAIL);

    // The final part, settings.xml, is not created as a folder, forward slashes work as
    // separators, a path with no separator succeeds, and a path on a missing drive fails.
    EXPECT_TRUE(HV::CreateDirectoryPath(u"C:/Settings/Velmora/settings.xml", true));
    EXPECT_TRUE(fs::is_directory(Host("Settings/Velmora")));
    EXPECT_FALSE(fs::exists(Host("Settings/Velmora/settings.xml"))) << "the file's name is no folder";
    EXPECT_TRUE(HV::CreateDirectoryPath(u"settings.xml", true)) << "no separator";
    EXPECT_FALSE(HV::CreateDirectoryPath(u"Q:\\Settings", false)) << "no such drive";
}

TEST(FolderFunctionsTest, MakeValidFileNameReplacesTheFifteenCharacters)
{
    EXPECT_EQ(HV::MakeValidFileName(u"Brightwell: Audio?"), String(u"Brightwell_ Audio_"));
    // Each of the fifteen characters in this input becomes an underscore, while letters, spaces
    // and dots stay.
    EXPECT_EQ(HV::MakeValidFileName(u"\\/:*?\"<>|&;,^()x.y"), String(u"_______________x.y"));
}

class FindFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"Fonts/Arial.ttf", "Fonts/b.TTF", "Fonts/c.ttc", "Fonts/x.ttfx"})
            WriteHostFile(Host(name), "font");
        // This folder's name matches *.ttf, so the listing must show that folders are left out.
        fs::create_directories(Host("Fonts/Folder.ttf"));
        fs::create_directories(Host("Empty"));
    }

    // Converts the found paths to UTF-8 in array order.
    static std::vector<std::string> Paths(const HV::StringArray& files)
    {
        std::vector<std::string> paths;
        for (std::uint32_t i = 0; i < files.GetCount(); ++i)
            paths.push_back(Utf8(*files.GetAt(i)));
        return paths;
    }
};

TEST_F(FindFilesTest, ListsTheMatchingFilesWithTheirFolder)
{
    HV::StringArray files;
    // The leftover entry shows that FindFiles clears the array before listing.
    files.Append(u"left over");
    // FindFiles returns the number found and gives each path with its folder; the match ignores
    // case, so b.TTF counts while c.ttc and x.ttfx do not.
    EXPECT_EQ(HV::FindFiles(u"C:\\Fonts", u"*.ttf", files), 2);
    EXPECT_EQ(Paths(files), (std::vector<std::string>{"C:\\Fonts\\Arial.ttf", "C:\\Fonts\\b.TTF"}))
        << "folders left out";
    EXPECT_EQ(HV::FindFiles(u"C:\\Fonts", u"*.ttc", files), 1);
    EXPECT_EQ(Paths(files), std::vector<std::string>{"C:\\Fonts\\c.ttc"});

    struct Case {
        const char16_t* folder;
        const char16_t* pattern;
        int result;
    };
    // No match or an empty folder gives 0, a missing folder or a file given as the folder gives
    // E_NOTIMPL, and a pattern holding a bar gives E_FAIL; every case leaves files empty, clearing
    // the earlier result.
    const Case cases[] = {
        {u"C:\\Fonts", u"*.otf", 0},
        {u"C:\\Empty", u"*", 0},
        {u"C:\\Missing", u"*.ttf", E_NOTIMPL},
        {u"C:\\Fonts\\Arial.ttf", u"*", E_NOTIMPL},
        {u"C:\\Fonts", u"a|b", E_FAIL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HV::FindFiles(c.folder, c.pattern, files), c.result) << Utf8(c.folder) << " " << Utf8(c.pattern);
        EXPECT_EQ(files.GetCount(), 0u);
    }
}

TEST_F(FindFilesTest, AListingThatBreaksOffFailsAndClosesTheSearch)
{
    HV::StringArray files;
    // FindNextFile is made to fail once the listing has begun, so one file has already been
    // collected when the search breaks off.
    velmora::platform::InjectFailure("FindNextFile", 1, 2);
    EXPECT_EQ(HV::FindFiles(u"C:\\Fonts", u"*", files), E_FAIL);
    EXPECT_EQ(files.GetCount(), 1u) << "what was found stays";
    EXPECT_EQ(velmora::platform::LiveHandleCount(), 0u) << "the search is closed";
}

} // namespace
