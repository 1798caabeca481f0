// The program's version block (compiled from ProgramResources.txt) read back
// through the version functions.
#include "platform/FailureInjection.h"
#include "platform/ModuleTable.h"
#include "ui/Version.h"
#include "win32/Errors.h"
#include "win32/Libraries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A null module gives the running program's full path. The buffer starts zeroed, so the returned
// string ends at the first zero.
std::u16string ProgramPath()
{
    char16_t path[260] = {};
    EXPECT_GT(GetModuleFileNameW(nullptr, path, 260), 0u);
    return path;
}

// Keeps the part after the last backslash. With no backslash, find_last_of gives npos, and npos +
// 1 wraps to 0, so the whole path is kept.
std::u16string ProgramFileName()
{
    const std::u16string path = ProgramPath();
    return path.substr(path.find_last_of(u'\\') + 1);
}

// Asks for the block's size, then fills a buffer of exactly that size. The handle starts at 77 so
// the check proves that the size call writes 0 into it. On a zero size the && skips the read, the
// block stays empty, and the caller sees this through block.empty().
std::vector<unsigned char> ReadBlock(const std::u16string& file)
{
    DWORD handle = 77;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<unsigned char> block(size);
    EXPECT_TRUE(size > 0 && GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
    return block;
}

std::u16string Text(const std::vector<unsigned char>& block, const char16_t* path)
{
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path, &value, &length))
        return u"<none>";
    const auto* text = static_cast<const char16_t*>(value);
    // The length counts the terminating zero.
    EXPECT_EQ(text[length - 1], u'\0') << std::string(path, path + std::char_traits<char16_t>::length(path));
    return std::u16string(text, length - 1);
}

TEST(VersionBlock, FixedPartTranslationsAndTexts)
{
    // The file name alone finds the program's own file, so does its full path.
    for (const std::u16string& file : {ProgramFileName(), ProgramPath()}) {
        // Both the bare file name and the full path have to give the same block, so every check
        // below runs twice.
        const std::vector<unsigned char> block = ReadBlock(file);
        ASSERT_FALSE(block.empty());

        LPVOID value = nullptr;
        UINT length = 0;
        // The root path yields the fixed part. Its length must equal VS_FIXEDFILEINFO before it is
        // copied into a local struct, which reads the fields without casting the returned pointer.
        ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
        ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
        VS_FIXEDFILEINFO fixed;
        std::memcpy(&fixed, value, sizeof fixed);
        EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
        EXPECT_EQ(fixed.dwStrucVersion, VS_FFI_STRUCVERSION);
        EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
        EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);
        EXPECT_EQ(fixed.dwProductVersionMS, 0x00050006u);
        EXPECT_EQ(fixed.dwProductVersionLS, 0x00070008u);
        EXPECT_EQ(fixed.dwFileFlagsMask, VS_FFI_FILEFLAGSMASK);
        EXPECT_EQ(fixed.dwFileFlags, VS_FF_PRERELEASE);
        EXPECT_EQ(fixed.dwFileOS, VOS_NT_WINDOWS32);
        EXPECT_EQ(fixed.dwFileType, VFT_APP);

        // The translation value is a list of WORD pairs, each a language and a code page. Eight
        // bytes means two pairs.
        ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
        ASSERT_EQ(length, 8u);
        WORD pairs[4];
        std::memcpy(pairs, value, sizeof pairs);
        EXPECT_EQ(pairs[0], 0x0407);
        EXPECT_EQ(pairs[1], 1200);
        EXPECT_EQ(pairs[2], 0x040C);
        EXPECT_EQ(pairs[3], 1200);

        // A table's name is its language and code page as eight hex digits: 0x0407 and 1200
        // (0x04b0) give 040704b0. The 040C04B0 and productversion row shows that table and value
        // names match in any case.
        const struct {
            const char16_t* path;
            std::u16string text;
        } texts[] = {
            {u"\\StringFileInfo\\040704b0\\CompanyName", u"Müller & Söhne"},
            {u"\\StringFileInfo\\040704b0\\ProductName", u"Prüfprogramm"},
            {u"\\StringFileInfo\\040704b0\\ProductVersion", u"5.6.7.8"},
            {u"\\StringFileInfo\\040c04b0\\CompanyName", u"Société Générale d'Essais"},
            {u"\\StringFileInfo\\040c04b0\\ProductName", u"Programme d'essai"},
            {u"\\StringFileInfo\\040C04B0\\productversion", u"5.6.7.8-fr"},
            // Nothing under a translation the block does not have, or a name it lacks.
            {u"\\StringFileInfo\\040904b0\\CompanyName", u"<none>"},
            {u"\\StringFileInfo\\040704b0\\FileDescription", u"<none>"},
            {u"\\StringFileInfo\\040704b0\\CompanyName\\More", u"<none>"},
        };
        for (const auto& c : texts)
            EXPECT_EQ(Text(block, c.path), c.text);
    }
}

TEST(VersionBlock, ACutCopyIsReadOnlyAsFarAsItGoes)
{
    // The buffer is filled with 0xEE and cut at 0x150 bytes. Values wholly inside the copy are
    // still found, while the table and VarFileInfo lying past the cut report nothing.
    const std::u16string file = ProgramFileName();
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
    ASSERT_GT(size, 0x100u);
    // The first string table ends before 0x150; the French one lies past the cut.
    std::vector<unsigned char> block(0x150, 0xEE);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040704b0\\ProductName"), u"Prüfprogramm");
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040c04b0\\ProductName"), u"<none>");
    EXPECT_EQ(Text(block, u"\\VarFileInfo\\Translation"), u"<none>");
}

// Each bad file must fail the same way in both the size call and the read call, with the same last
// error. The handle must be zeroed even on failure.
TEST(VersionBlock, LookupsFailWithTheirReason)
{
    const struct {
        std::u16string file;
        DWORD error;
    } files[] = {
        {u"NoSuchProgram.exe", ERROR_FILE_NOT_FOUND},
        {u"", ERROR_FILE_NOT_FOUND},
        // The program's name in another folder is another file.
        {u"D:\\Elsewhere\\" + ProgramFileName(), ERROR_FILE_NOT_FOUND},
        // A loaded module without a version block.
        {u"SettingsStore.dll", ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    // SettingsStore.dll is loaded first, so the name finds a loaded module that has no version
    // resource. That gives ERROR_RESOURCE_TYPE_NOT_FOUND, not a missing file. It is freed after
    // the loop.
    const HMODULE store = LoadLibraryW(u"SettingsStore.dll");
    ASSERT_NE(store, nullptr);
    for (const auto& c : files) {
        SetLastError(0);
        DWORD handle = 5;
        EXPECT_EQ(GetFileVersionInfoSizeW(c.file.c_str(), &handle), 0u);
        EXPECT_EQ(handle, 0u);
        EXPECT_EQ(GetLastError(), c.error);
        unsigned char block[64];
        EXPECT_FALSE(GetFileVersionInfoW(c.file.c_str(), 0, sizeof block, block));
        EXPECT_EQ(GetLastError(), c.error);
    }
    FreeLibrary(store);
    SetLastError(0);
    // A null file name is a parameter error, unlike the empty string, which counts as a file that
    // is not found.
    EXPECT_EQ(GetFileVersionInfoSizeW(nullptr, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    const std::vector<unsigned char> block = ReadBlock(ProgramFileName());
    LPVOID value = nullptr;
    // length starts at 9 to show that a failed query resets it to 0.
    UINT length = 9;
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\NoSuchBlock", &value, &length));
    EXPECT_EQ(length, 0u);
    // Checks that a null block and a null path each make the query fail. The length is not checked
    // for these two.
    EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &value, &length));
    EXPECT_FALSE(VerQueryValueW(block.data(), nullptr, &value, &length));
}

TEST(VersionBlock, EachStepFailsOnDemand)
{
    // Each InjectFailure makes the next call of the named function fail once with its own error.
    // The call repeated right after it succeeds.
    const std::u16string file = ProgramFileName();
    char16_t path[260];
    velmora::platform::InjectFailure("GetModuleFileName");
    EXPECT_EQ(GetModuleFileNameW(nullptr, path, 260), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // GetModuleHandleW(nullptr) names the same module as a null handle, so the path must equal
    // ProgramPath().
    EXPECT_GT(GetModuleFileNameW(GetModuleHandleW(nullptr), path, 260), 0u) << "the failure is used up";
    EXPECT_EQ(path, ProgramPath());

    velmora::platform::InjectFailure("GetFileVersionInfoSize");
    EXPECT_EQ(GetFileVersionInfoSizeW(file.c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
    ASSERT_GT(size, 0u);

    std::vector<unsigned char> block(size);
    velmora::platform::InjectFailure("GetFileVersionInfo");
    EXPECT_FALSE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
}

} // namespace
