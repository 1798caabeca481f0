// Loading modules by their Windows names through the module table.
#include "PlatformControl.h"
#include "platform/DataRoot.h"
#include "platform/Text.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

using ProbeAnswer = int (*)();
using ProbeCreateEvent = HANDLE (*)();

// Writes raw bytes on the host file system, creating the parent folders first.
void WriteHostFile(const std::filesystem::path& file, std::string_view bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(ModuleTest, LoadsARegisteredModuleByNameInAnyCaseOrByAPathIntoTheModuleFolder)
{
    // The names are: exact, other letter case, no extension (".dll" is added), the full path, and
    // forward slashes with a doubled separator and no extension.
    const char* names[] = {"PlatformProbe.dll", "platformprobe.DLL", "PlatformProbe",
                           "C:\\Program Files\\Velmora\\PlatformProbe.dll", "c:/program files/VELMORA//PLATFORMPROBE"};
    HMODULE first = nullptr;
    for (const char* name : names) {
        HMODULE module = LoadLibraryA(name);
        ASSERT_NE(module, nullptr) << name;
        if (first == nullptr)
            first = module;
        EXPECT_EQ(module, first) << "every load of one module gives the same handle: " << name;
        const auto answer = reinterpret_cast<ProbeAnswer>(GetProcAddress(module, "ProbeAnswer"));
        ASSERT_NE(answer, nullptr) << name;
        EXPECT_EQ(answer(), 42);
    }
    // One free for each of the five loads; a sixth free finds no load left and fails with
    // ERROR_INVALID_HANDLE.
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_TRUE(FreeLibrary(first));
    EXPECT_FALSE(FreeLibrary(first)) << "the last load was freed";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ModuleTest, UnknownNamesAndSymbolsFail)
{
    // ".dl" is not completed to ".dll", and a path outside the module folder to an uninstalled
    // file is not found either.
    for (const char16_t* name : {u"Missing.dll", u"PlatformProbe.dl", u"C:\\Missing\\Probe.dll"}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(name), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
    HMODULE module = LoadLibraryW(u"PlatformProbe.dll");
    EXPECT_EQ(GetProcAddress(module, "NotExported"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    FreeLibrary(module);
}

TEST(ModuleTest, AModuleSharesTheProcessHandleTable)
{
    HMODULE module = LoadLibraryA("PlatformProbe.dll");
    const auto create = reinterpret_cast<ProbeCreateEvent>(GetProcAddress(module, "ProbeCreateEvent"));
    HANDLE event = create();
    ASSERT_NE(event, nullptr);
    // An event made inside the module appears as the newest entry in the process's handle list.
    // After SetEvent, a wait with a timeout of 0 returns WAIT_OBJECT_0.
    EXPECT_EQ(velmora::platform::LiveHandles().back().handle, event);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
    FreeLibrary(module);
}

TEST(ModuleTest, ModuleFileNamesAreWindowsPathsBesideTheProgram)
{
    char program[260];
    const DWORD length = GetModuleFileNameA(nullptr, program, 260);
    ASSERT_GT(length, 0u);
    // MatchesRegex must match the whole string, so nothing may follow ".exe".
    EXPECT_THAT(std::string(program, length), ::testing::MatchesRegex(R"(C:\\Program Files\\Velmora\\test_platform\.exe)"));

    // The program's folder and a module name make a path LoadLibrary takes.
    std::string path(program, length);
    // rfind('\\') + 1 keeps the trailing backslash, giving "C:\\Program
    // Files\\Velmora\\PlatformProbe.dll".
    path = path.substr(0, path.rfind('\\') + 1) + "PlatformProbe.dll";
    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr);
    WCHAR name[260];
    const DWORD nameLength = GetModuleFileNameW(module, name, 260);
    EXPECT_EQ(std::u16string(name, nameLength), u"C:\\Program Files\\Velmora\\PlatformProbe.dll");

    char small[5];
    SetLastError(0);
    // With room for 5 characters, the call returns 5, copies four characters plus a terminator
    // ("C:\\P") and sets ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameA(module, small, 5), 5u);
    EXPECT_STREQ(small, "C:\\P");
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    velmora::platform::SetModuleFolder(u"D:\\Tools\\");
    // The folder's trailing backslash is not doubled: "D:\\Tools\\PlatformProbe.dll" is 26
    // characters. The folder is set back afterwards so later tests see the original one.
    EXPECT_EQ(GetModuleFileNameW(module, name, 260), 26u);
    EXPECT_EQ(std::u16string(name), u"D:\\Tools\\PlatformProbe.dll");
    velmora::platform::SetModuleFolder(u"C:\\Program Files\\Velmora");
    FreeLibrary(module);
}

TEST(ModuleTest, RegistrationAtRunTimeAddsAndRemovesNames)
{
    // The library found here is registered under a second name, and under its own name again at
    // the end so later tests can still load it.
    const auto library = velmora::platform::FindModule(u"PlatformProbe.dll");
    ASSERT_TRUE(library);
    velmora::platform::RegisterModule(u"Other.dll", *library);
    HMODULE module = LoadLibraryA("OTHER.DLL");
    EXPECT_NE(module, nullptr);
    FreeLibrary(module);

    velmora::platform::UnregisterModule(u"Other.dll");
    EXPECT_EQ(LoadLibraryA("Other.dll"), nullptr);
    velmora::platform::UnregisterModule(u"PlatformProbe.dll");
    EXPECT_EQ(LoadLibraryA("PlatformProbe.dll"), nullptr);
    velmora::platform::RegisterModule(u"PlatformProbe.dll", *library);
}

// A path outside the module folder loads only a module installed there.
TEST(ModuleTest, PathsOutsideTheModuleFolderLoadOnlyInstalledModules)
{
    using velmora::platform::InstallModuleFile;
    // Bridge.dll is installed as PlatformProbe, Twin as ProbeTwin, and Gone.dll under a name no
    // module is registered with. Text.dll and Empty.dll are plain host files that were never
    // installed.
    const auto library = velmora::platform::FindModule(u"PlatformProbe.dll");
    ASSERT_TRUE(library);
    velmora::platform::RegisterModule(u"ProbeTwin.dll", *library);
    ASSERT_TRUE(InstallModuleFile(u"C:\\Vendor\\Bin\\Bridge.dll", u"PlatformProbe.dll"));
    ASSERT_TRUE(InstallModuleFile(u"C:\\Vendor\\Twin", u"ProbeTwin"));  // ".dll" added to both
    ASSERT_TRUE(InstallModuleFile(u"C:\\Vendor\\Gone.dll", u"Unregistered.dll"));
    WriteHostFile(velmora::platform::DataRoot() / "C" / "Vendor" / "Text.dll", "MZ not ours");
    WriteHostFile(velmora::platform::DataRoot() / "C" / "Vendor" / "Empty.dll", "");

    struct Case {
        const char16_t* path;
        DWORD error;                 // ERROR_SUCCESS: loads
        const char16_t* fileName;    // GetModuleFileNameW of the module loaded
    };
    // The expected file name keeps the drive letter as the caller gave it ("c:") but takes the
    // folder and file names as they are spelled on disk.
    const Case cases[] = {
        {u"C:\\Vendor\\Bin\\Bridge.dll", ERROR_SUCCESS, u"C:\\Vendor\\Bin\\Bridge.dll"},
        {u"c:/vendor/bin/BRIDGE.DLL", ERROR_SUCCESS, u"c:\\Vendor\\Bin\\Bridge.dll"},  // as loaded, spelled as on disk
        {u"C:\\Vendor\\Twin.dll", ERROR_SUCCESS, u"C:\\Vendor\\Twin.dll"},
        {u"C:\\Vendor\\Twin", ERROR_SUCCESS, u"C:\\Vendor\\Twin.dll"},
        // The file name alone no longer finds a registered module elsewhere.
        {u"C:\\Vendor\\Bin\\PlatformProbe.dll", ERROR_MOD_NOT_FOUND, nullptr},
        {u"C:\\Program Files\\Other\\PlatformProbe.dll", ERROR_MOD_NOT_FOUND, nullptr},
        {u"E:\\Missing\\Bridge.dll", ERROR_MOD_NOT_FOUND, nullptr},
        {u"C:\\Vendor", ERROR_MOD_NOT_FOUND, nullptr},  // a folder, not a file
        {u"C:\\Vendor\\Gone.dll", ERROR_BAD_EXE_FORMAT, nullptr},
        {u"C:\\Vendor\\Text.dll", ERROR_BAD_EXE_FORMAT, nullptr},
        {u"C:\\Vendor\\Empty.dll", ERROR_BAD_EXE_FORMAT, nullptr},
    };
    for (const Case& test : cases) {
        const std::string label = velmora::platform::Utf16ToUtf8(test.path);
        SetLastError(0);
        HMODULE module = LoadLibraryW(test.path);
        if (test.error != ERROR_SUCCESS) {
            EXPECT_EQ(module, nullptr) << label;
            EXPECT_EQ(GetLastError(), test.error) << label;
            continue;
        }
        ASSERT_NE(module, nullptr) << label;
        const auto answer = reinterpret_cast<ProbeAnswer>(GetProcAddress(module, "ProbeAnswer"));
        ASSERT_NE(answer, nullptr) << label;
        EXPECT_EQ(answer(), 42) << label;
        WCHAR name[260];
        const DWORD length = GetModuleFileNameW(module, name, 260);
        EXPECT_EQ(std::u16string(name, length), test.fileName) << label;
        // Each row that loads frees its load again, so no load carries over to the next row.
        EXPECT_TRUE(FreeLibrary(module)) << label;
    }

    // Unregistering the named module makes its installed file no module.
    velmora::platform::UnregisterModule(u"ProbeTwin.dll");
    // With ProbeTwin unregistered, its installed file fails the way Gone.dll does, with
    // ERROR_BAD_EXE_FORMAT.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"C:\\Vendor\\Twin.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);

    // A name with '|' and a "\\\\server\\share" path are both refused for installation.
    EXPECT_FALSE(InstallModuleFile(u"C:\\Vendor\\Bad|Name.dll", u"PlatformProbe.dll"));
    EXPECT_FALSE(InstallModuleFile(u"\\\\server\\share\\Bridge.dll", u"PlatformProbe.dll"));
}

TEST(ModuleTest, LoadingFailsWhenInjected)
{
    // The expectations show that the injected failure hits only the next LoadLibrary call: the
    // load after it succeeds.
    velmora::platform::InjectFailure("LoadLibrary");
    EXPECT_EQ(LoadLibraryA("PlatformProbe.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    HMODULE module = LoadLibraryA("PlatformProbe.dll");
    EXPECT_NE(module, nullptr);
    FreeLibrary(module);
}

} // namespace
