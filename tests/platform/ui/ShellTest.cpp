// Message boxes answered from a script, system error texts, the version, the
// fonts folder, and the framework window class.
#include "PlatformControl.h"
#include "ShellControl.h"
#include "UiControl.h"
#include "afxwin.h"
#include "platform/PathMapping.h"
#include "ui/Shell.h"
#include "win32/Errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using velmora::platform::MessageBoxCall;

// Clears the recorded calls after each test, so no test sees another test's calls.
class MessageBoxes : public ::testing::Test {
protected:
    void TearDown() override { velmora::platform::ClearMessageBoxCalls(); }
};

TEST_F(MessageBoxes, RecordedAndAnsweredFromTheScript)
{
    // The owner is only a value to be recorded; no window is created for it.
    const HWND owner = reinterpret_cast<HWND>(0x40);
    // The scripted answers are used in order, one per call, whatever buttons the box has.
    velmora::platform::ScriptMessageBoxAnswers({IDNO, IDCANCEL});
    EXPECT_EQ(MessageBoxW(owner, u"Save changes?", u"Velmora", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"Really?", nullptr, MB_OKCANCEL), IDCANCEL);
    // The script used up: each type's first button.
    const std::vector<std::pair<UINT, int>> defaults{{MB_OK | MB_ICONEXCLAMATION, IDOK},
                                                     {MB_OKCANCEL, IDOK},
                                                     {MB_ABORTRETRYIGNORE, IDABORT},
                                                     {MB_YESNOCANCEL, IDYES},
                                                     {MB_YESNO, IDYES},
                                                     {MB_RETRYCANCEL, IDRETRY}};
    // Once the script is used up, each box answers with its type's first button.
    for (const auto& [type, answer] : defaults)
        EXPECT_EQ(MessageBoxW(nullptr, nullptr, u"", type), answer) << type;

    const auto calls = velmora::platform::MessageBoxCalls();
    // The count is the 2 scripted boxes plus the 6 default ones.
    ASSERT_EQ(calls.size(), 8u);
    // 0x23 is MB_YESNOCANCEL (3) combined with MB_ICONQUESTION (0x20).
    EXPECT_EQ(calls[0], (MessageBoxCall{owner, u"Save changes?", u"Velmora", 0x23}));
    // A null caption is recorded as an empty string.
    EXPECT_EQ(calls[1], (MessageBoxCall{nullptr, u"Really?", u"", MB_OKCANCEL}));
    // 0x30 is MB_OK (0) combined with MB_ICONEXCLAMATION (0x30).
    EXPECT_EQ(calls[2].type, 0x30u);

    velmora::platform::ScriptMessageBoxAnswers({IDRETRY});
    velmora::platform::ClearMessageBoxCalls();
    EXPECT_TRUE(velmora::platform::MessageBoxCalls().empty());
    EXPECT_EQ(MessageBoxW(nullptr, u"", u"", MB_RETRYCANCEL), IDRETRY); // the script went too
}

TEST(FormatMessage, SystemTextsInAnAllocatedBlockOrTheCallersBuffer)
{
    LPWSTR text = nullptr;
    // With ALLOCATE_BUFFER, the buffer argument is the address of a pointer that receives the
    // allocated block.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                        ERROR_PROC_NOT_FOUND, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&text), 0,
                                        nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"The specified procedure could not be found.\r\n");
    // The text is 43 characters plus "\r\n", which makes 45. The terminating null is not counted.
    EXPECT_EQ(length, 45u);
    // The allocated text counts as one live global block until LocalFree releases it.
    EXPECT_EQ(velmora::platform::LiveGlobalBlockCount(), 1u);
    EXPECT_EQ(LocalFree(text), nullptr);
    EXPECT_EQ(velmora::platform::LiveGlobalBlockCount(), 0u);
    // Freed twice, or never allocated: the block comes back.
    EXPECT_EQ(LocalFree(text), text);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(LocalFree(nullptr), nullptr);

    std::array<WCHAR, 64> buffer{};
    // The 29 returned is the 27 characters of the message plus "\r\n".
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INVALID_PARAMETER, 0, buffer.data(),
                             buffer.size(), nullptr),
              29u);
    EXPECT_EQ(std::u16string(buffer.data()), u"The parameter is incorrect.\r\n");
    // A buffer of exactly 29 leaves no room for the terminating null, so the call fails.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INVALID_PARAMETER, 0, buffer.data(), 29,
                             nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    text = nullptr;
    // An id with no system text returns 0 and leaves the pointer null.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x12345678u,
                             LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&text), 0, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(text, nullptr);
    // FORMAT_MESSAGE_FROM_STRING is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"x", 0, 0, buffer.data(), buffer.size(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Version, BothStructuresByTheirSize)
{
    OSVERSIONINFOEXW extended{};
    // 284 is the size of OSVERSIONINFOEXW, and it selects the extended answer.
    extended.dwOSVersionInfoSize = 284;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&extended)));
    EXPECT_EQ((std::array{extended.dwMajorVersion, extended.dwMinorVersion, extended.dwBuildNumber,
                          extended.dwPlatformId}),
              (std::array<DWORD, 4>{6, 1, 7601, VER_PLATFORM_WIN32_NT}));
    EXPECT_EQ(std::u16string(extended.szCSDVersion), u"Service Pack 1");
    EXPECT_EQ(extended.wServicePackMajor, 1);
    EXPECT_EQ(extended.wProductType, VER_NT_WORKSTATION);

    // The basic structure: nothing written past its 276 bytes.
    std::array<std::uint8_t, 284> bytes;
    // The buffer is filled with 0xEE so that any byte the call writes shows up.
    bytes.fill(0xEE);
    // 276 is the size of the basic OSVERSIONINFOW structure.
    const DWORD basicSize = 276;
    std::memcpy(bytes.data(), &basicSize, sizeof(basicSize));
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(bytes.data())));
    // Byte 4 is where dwMajorVersion begins, right after the 4-byte size field.
    EXPECT_EQ(bytes[4], 6);
    // Bytes 276 to 283 are the extra bytes of the extended structure, and they must stay 0xEE.
    EXPECT_EQ(bytes[276], 0xEE);
    EXPECT_EQ(bytes[283], 0xEE);

    // Any size other than 276 or 284 is refused with ERROR_INSUFFICIENT_BUFFER.
    for (DWORD size : {0u, 275u, 280u, 300u}) {
        OSVERSIONINFOEXW wrong{};
        wrong.dwOSVersionInfoSize = size;
        EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&wrong))) << size;
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
}

TEST(FontsFolder, FilledWithTheSystemsTrueTypeFilesKeepingFixtures)
{
    // A fixture put there before the first use stays as it is.
    const auto folder = velmora::platform::MapWindowsPath(u"C:\\Windows\\Fonts").host;
    // MapWindowsPath gives the host directory behind the Windows path. The fixture is written
    // there before SHGetFolderPathW runs.
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "DejaVuSans.ttf") << "fixture";

    std::array<WCHAR, MAX_PATH> path{};
    // A token of -1 with SHGFP_TYPE_DEFAULT still answers S_OK.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, reinterpret_cast<HANDLE>(-1), SHGFP_TYPE_DEFAULT, path.data()),
              S_OK);
    EXPECT_EQ(std::u16string(path.data()), u"C:\\Windows\\Fonts");
    // "fixture" is 7 bytes, so this size shows that the file was not replaced.
    EXPECT_EQ(std::filesystem::file_size(folder / "DejaVuSans.ttf"), 7u);

    // Fonts the build needs are there, as files our file calls can open.
    bool liberation = false;
    // Every entry is a real .ttf or .ttc file, and at least one of them is a LiberationSans file.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        EXPECT_TRUE(extension == ".ttf" || extension == ".ttc") << name;
        EXPECT_FALSE(entry.is_symlink()) << name;
        liberation = liberation || name.starts_with("LiberationSans");
    }
    EXPECT_TRUE(liberation);

    // A second call finds the folder as it is.
    std::filesystem::remove(folder / "DejaVuSans.ttf");
    // The file removed above does not come back, even when CSIDL_FLAG_CREATE is set.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path.data()),
              S_OK);
    EXPECT_FALSE(std::filesystem::exists(folder / "DejaVuSans.ttf"));

    // A folder id outside those it serves, and a null buffer, are both refused with E_INVALIDARG.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0027, nullptr, SHGFP_TYPE_CURRENT, path.data()), E_INVALIDARG);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_CURRENT, nullptr), E_INVALIDARG);
}

TEST(ShellFolders, DataFoldersAreMadeWhenAskedAndFoundAfterwards)
{
    struct Case {
        int folder;
        std::u16string path;
    };
    const Case cases[] = {
        {CSIDL_PERSONAL, u"C:\\Users\\User\\Documents"},
        {CSIDL_LOCAL_APPDATA, u"C:\\Users\\User\\AppData\\Local"},
        {CSIDL_COMMON_APPDATA, u"C:\\ProgramData"},
    };
    for (const Case& c : cases) {
        std::array<WCHAR, MAX_PATH> path{};
        // Until it is created, the folder is refused with E_FAIL.
        EXPECT_EQ(SHGetFolderPathW(nullptr, c.folder, nullptr, SHGFP_TYPE_CURRENT, path.data()), E_FAIL)
            << "not made yet";
        // CSIDL_FLAG_CREATE makes the host directory and returns the Windows path.
        ASSERT_EQ(SHGetFolderPathW(nullptr, c.folder | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path.data()),
                  S_OK);
        EXPECT_EQ(std::u16string(path.data()), c.path);
        EXPECT_TRUE(std::filesystem::is_directory(velmora::platform::MapWindowsPath(c.path).host));
        // The buffer is cleared, so the next call must write the path itself.
        path.fill(0);
        EXPECT_EQ(SHGetFolderPathW(nullptr, c.folder, nullptr, SHGFP_TYPE_CURRENT, path.data()), S_OK);
        EXPECT_EQ(std::u16string(path.data()), c.path);
    }
}

TEST(FrameworkWindow, TemporaryPopupLivesInTheWindowTable)
{
    {
        CWnd temporary;
        // With a 1×1 size, the client area comes out as the full 1×1.
        ASSERT_TRUE(temporary.CreateEx(0, u"STATIC", u"", WS_POPUPWINDOW, 0, 0, 1, 1, nullptr, nullptr));
        const HWND window = temporary.GetSafeHwnd();
        RECT client{};
        ASSERT_TRUE(GetClientRect(window, &client));
        EXPECT_EQ((std::array{client.right, client.bottom}), (std::array<LONG, 2>{1, 1}));
        // WS_POPUPWINDOW is WS_POPUP, WS_BORDER and WS_SYSMENU combined.
        EXPECT_EQ(WS_POPUPWINDOW, 0x80880000u);
        EXPECT_NE(GetDC(window), nullptr);
        // One window per object.
        EXPECT_FALSE(temporary.CreateEx(0, u"STATIC", u"", WS_POPUPWINDOW, 0, 0, 1, 1, nullptr, nullptr));
        EXPECT_EQ(temporary.m_hWnd, window);

        // Destroying the window clears m_hWnd, so a second DestroyWindow has nothing to destroy
        // and fails.
        ASSERT_TRUE(temporary.DestroyWindow());
        EXPECT_EQ(temporary.m_hWnd, nullptr);
        EXPECT_FALSE(GetClientRect(window, &client));
        EXPECT_FALSE(temporary.DestroyWindow());
    }

    // The destructor removes a window still there.
    HWND left = nullptr;
    {
        CWnd framed;
        // The rectangle {2, 3, 12, 8} gives a window 10 wide, which HORZRES reports below.
        ASSERT_TRUE(framed.CreateEx(0, u"STATIC", u"", WS_POPUPWINDOW, RECT{2, 3, 12, 8}, nullptr, 0));
        // The CWnd converts to its HWND, which is kept so it can be checked after the destructor
        // runs.
        left = framed;
        EXPECT_EQ(GetDeviceCaps(GetDC(left), HORZRES), 10);
    }
    // After the destructor, the old handle no longer gives a DC.
    EXPECT_EQ(GetDC(left), nullptr);

    // The failure injected into CreateWindowEx makes the CreateEx below fail and leave m_hWnd
    // null.
    velmora::platform::InjectFailure("CreateWindowEx");
    CWnd failing;
    EXPECT_FALSE(failing.CreateEx(0, u"STATIC", u"", WS_POPUPWINDOW, 0, 0, 1, 1, nullptr, nullptr));
    EXPECT_EQ(failing.m_hWnd, nullptr);
}

} // namespace
