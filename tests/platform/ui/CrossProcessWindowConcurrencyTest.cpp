// A second process of the same data root meets the first one's window, as a
// program's second start does: the name its first start holds, the window
// found by its class, raised and restored, and the command line handed over
// with WM_COPYDATA. The first process is this test program run again with
// the owner selected.
#include "PlatformControl.h"
#include "ThisProgram.h"
#include "ui/Windows.h"
#include "win32/Errors.h"
#include "win32/Synchronization.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr char16_t kClass[] = u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}_CrossProcess";
constexpr char16_t kMutex[] = u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}_CrossProcessPrevent";
constexpr const char* kOwnerVariable = "VELMORA_WINDOW_OWNER"; // the data root
// A command line in UTF-8, with its terminating zero.
constexpr char kCommandLine[] = "\"C:\\Program Files\\Velmora\\Velmora.exe\" -open \xC3\xA9t\xC3\xA9.xml";
constexpr LRESULT kHandled = 0x5EED;

struct Owner {
    HWND main = nullptr;
    HWND popup = nullptr;
    bool copied = false; // the data arrived whole, to a restored window
};
Owner owner;

LRESULT CrossProcessOwnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA && window == owner.main) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        owner.copied = wParam == 1125 && data->dwData == 1125 && data->cbData == sizeof kCommandLine &&
                       std::memcmp(data->lpData, kCommandLine, sizeof kCommandLine) == 0 && !IsIconic(window);
        PostQuitMessage(0);
        return kHandled;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The first start: holds the name, shows its window minimised with a popup,
// and runs its message loop until the second start's data arrived.
TEST(CrossProcessWindowOwner, RunsUntilItsCommandLineArrives)
{
    const char* root = std::getenv(kOwnerVariable);
    if (root == nullptr)
        GTEST_SKIP() << "run by the tests below";
    std::error_code ignored;
    std::filesystem::remove_all(std::getenv("VELMORA_ROOT"), ignored); // the root made for this process
    ::setenv("VELMORA_ROOT", root, 1);                                 // before the platform reads it
    velmora::platform::UseRealTime();

    HANDLE name = CreateMutexW(nullptr, TRUE, kMutex);
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = CrossProcessOwnerProcedure;
    windowClass.lpszClassName = kClass;
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    owner.main = CreateWindowExW(0, kClass, u"Velmora", WS_OVERLAPPED, 10, 10, 200, 100, nullptr, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(owner.main, nullptr);
    ShowWindow(owner.main, SW_SHOWMINIMIZED);
    owner.popup = CreateWindowExW(0, kClass, u"Options", WS_POPUP, 20, 20, 50, 50, owner.main, nullptr, nullptr,
                                  nullptr);
    ShowWindow(owner.popup, SW_SHOW);
    ASSERT_EQ(GetLastActivePopup(owner.main), owner.popup);

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    EXPECT_TRUE(owner.copied);
    DestroyWindow(owner.main);
    CloseHandle(name);
}

TEST(CrossProcessWindowTest, ASecondStartFindsRaisesAndHandsOverToTheFirst)
{
    velmora::platform::UseRealTime();
    const std::string variable = std::string(kOwnerVariable) + "=" + velmora::platform::DataRoot().string();
    velmora::test::ThisProgram first("CrossProcessWindowOwner.*", variable);
    ASSERT_TRUE(first.Started()) << first.SpawnError();
    HWND window = nullptr;
    ASSERT_TRUE(first.WaitFor([&] { return (window = FindWindowW(kClass, nullptr)) != nullptr; }))
        << "the first start shows its window";

    HANDLE name = CreateMutexW(nullptr, TRUE, kMutex);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(name);
    EXPECT_EQ(FindWindowW(kClass, nullptr), window) << "one handle for one window";
    EXPECT_EQ(FindWindowA("{DE34D962-35A4-4FDA-BD01-3C7FDB93D721}_CROSSPROCESS", "velmora"), window);

    const HWND popup = GetLastActivePopup(window);
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(popup, window);
    EXPECT_TRUE(BringWindowToTop(window));
    EXPECT_TRUE(IsIconic(window));
    EXPECT_TRUE(ShowWindow(window, SW_RESTORE)) << "it was visible";
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(BringWindowToTop(popup));
    EXPECT_TRUE(SetForegroundWindow(popup));

    EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED) << "only WM_COPYDATA crosses";
    RECT rect{};
    EXPECT_FALSE(GetWindowRect(window, &rect));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    COPYDATASTRUCT data{1125, sizeof kCommandLine, const_cast<char*>(kCommandLine)};
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 1125, reinterpret_cast<LPARAM>(&data)), kHandled);
    EXPECT_EQ(first.Wait(), 0) << "the first start saw the data whole";

    for (HWND gone : {window, popup}) {
        EXPECT_FALSE(IsIconic(gone));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << "its process ended";
        EXPECT_FALSE(IsWindow(gone));
    }
    EXPECT_EQ(FindWindowW(kClass, nullptr), nullptr);
}

} // namespace
