// Loading modules by their Windows names through the module table.
#include "PlatformControl.h"
#include "platform/Text.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ProbeAnswer = int (*)();
using ProbeCreateEvent = HANDLE (*)();

TEST(ModuleTest, LoadsARegisteredModuleByNameInAnyCaseOrByAFullPath)
{
    const char* names[] = {"PlatformProbe.dll", "platformprobe.DLL", "PlatformProbe",
                           "C:\\Program Files\\Velmora\\PlatformProbe.dll", "D:/elsewhere/PLATFORMPROBE.dll"};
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
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_TRUE(FreeLibrary(first));
    EXPECT_FALSE(FreeLibrary(first)) << "the last load was freed";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ModuleTest, UnknownNamesAndSymbolsFail)
{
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
    EXPECT_THAT(std::string(program, length), ::testing::MatchesRegex(R"(C:\\Program Files\\Velmora\\test_platform\.exe)"));

    // The program's folder and a module name make a path LoadLibrary takes.
    std::string path(program, length);
    path = path.substr(0, path.rfind('\\') + 1) + "PlatformProbe.dll";
    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr);
    WCHAR name[260];
    const DWORD nameLength = GetModuleFileNameW(module, name, 260);
    EXPECT_EQ(std::u16string(name, nameLength), u"C:\\Program Files\\Velmora\\PlatformProbe.dll");

    char small[5];
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(module, small, 5), 5u);
    EXPECT_STREQ(small, "C:\\P");
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    velmora::platform::SetModuleFolder(u"D:\\Tools\\");
    EXPECT_EQ(GetModuleFileNameW(module, name, 260), 26u);
    EXPECT_EQ(std::u16string(name), u"D:\\Tools\\PlatformProbe.dll");
    velmora::platform::SetModuleFolder(u"C:\\Program Files\\Velmora");
    FreeLibrary(module);
}

TEST(ModuleTest, RegistrationAtRunTimeAddsAndRemovesNames)
{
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

TEST(ModuleTest, LoadingFailsWhenInjected)
{
    velmora::platform::InjectFailure("LoadLibrary");
    EXPECT_EQ(LoadLibraryA("PlatformProbe.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    HMODULE module = LoadLibraryA("PlatformProbe.dll");
    EXPECT_NE(module, nullptr);
    FreeLibrary(module);
}

} // namespace
