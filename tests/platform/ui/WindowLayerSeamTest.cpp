// What the window layer's peers call: another process's windows through the
// cross-process seam, input posted as the devices deliver it, and the modal
// result EndDialog leaves.
#include "WindowLayer.h"
#include "WindowTestSupport.h"
#include "win32/Errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velmora::test::Logged;
using velmora::test::RecordingWindows;

// A fake other process with one window, recording what reaches it.
const HWND kForeign = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5001));
// Each fake callback that acts appends its name here, so a test can check which calls crossed the
// seam and in what order; TearDown empties it for the next test.
std::vector<std::string> foreignCalls;

// The answers are fixed: only the class name Elsewhere is found, only kForeign counts as a window,
// and a WM_COPYDATA send returns the struct's dwData, so a caller sees its own value come back.
const velmora::platform::ForeignWindows kFake{
    [](const char16_t* className, const char16_t*) -> HWND {
        foreignCalls.push_back("find");
        return std::u16string(className) == u"Elsewhere" ? kForeign : nullptr;
    },
    [](HWND window) { return window == kForeign; },
    [](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        foreignCalls.push_back("send");
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // Any other message, or a null lParam, gives 0.
        return message == WM_COPYDATA && data != nullptr ? static_cast<LRESULT>(data->dwData) : 0;
    },
    [](HWND, int) {
        foreignCalls.push_back("show");
        return 0;
    },
    [](HWND) -> BOOL {
        foreignCalls.push_back("foreground");
        return TRUE;
    },
    [](HWND) -> BOOL {
        foreignCalls.push_back("top");
        return TRUE;
    },
    [](HWND) -> BOOL { return TRUE; },
    [](HWND window) { return window; },
};

class WindowLayerSeam : public RecordingWindows {
protected:
    void TearDown() override
    {
        // Uninstalling keeps later tests from reaching the fake; the first check of the
        // cross-process test relies on no layer being installed when it starts.
        velmora::platform::InstallForeignWindows(nullptr);
        foreignCalls.clear();
        RecordingWindows::TearDown();
    }
};

TEST_F(WindowLayerSeam, AnotherProcessesWindowsAreAskedAfterOurOwn)
{
    EXPECT_EQ(FindWindowW(u"Elsewhere", nullptr), nullptr) << "no cross-process layer yet";
    velmora::platform::InstallForeignWindows(&kFake);
    const HWND local = Make();
    EXPECT_EQ(FindWindowW(u"recording", nullptr), local);
    EXPECT_TRUE(foreignCalls.empty()) << "our own windows first";
    // None of our windows has the class Elsewhere, so this lookup goes on to the fake; the A
    // variant below reaches it too and adds a second find.
    EXPECT_EQ(FindWindowW(u"Elsewhere", nullptr), kForeign);
    EXPECT_EQ(FindWindowA("Elsewhere", nullptr), kForeign);
    EXPECT_EQ(FindWindowW(u"Nowhere", nullptr), nullptr);
    // A name that neither our windows nor the fake know gives null and ERROR_FILE_NOT_FOUND, after
    // a third find.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    COPYDATASTRUCT data{1125, 0, nullptr};
    // 1125 goes in as dwData and comes back as the send's result through the fake.
    EXPECT_EQ(SendMessageW(kForeign, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1125);
    EXPECT_TRUE(IsWindow(kForeign));
    EXPECT_TRUE(IsIconic(kForeign));
    EXPECT_EQ(ShowWindow(kForeign, SW_RESTORE), FALSE);
    EXPECT_TRUE(BringWindowToTop(kForeign));
    EXPECT_TRUE(SetForegroundWindow(kForeign));
    EXPECT_EQ(GetLastActivePopup(kForeign), kForeign);
    // IsWindow, IsIconic and GetLastActivePopup leave no entry, so seven remain, in call order:
    // top before foreground.
    EXPECT_EQ(foreignCalls, (std::vector<std::string>{"find", "find", "find", "send", "show", "top", "foreground"}));
}

TEST_F(WindowLayerSeam, PostedInputKeepsStateAndMakesDoubleClicks)
{
    const HWND window = Make(WS_VISIBLE, nullptr, RECT{100, 100, 200, 200});
    Pump();
    Clear();
    // Key state changes as the input is posted, before any pumping: the left button already reads
    // as down.
    ASSERT_TRUE(velmora::platform::PostInputMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4)));
    EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);
    POINT cursor{};
    GetCursorPos(&cursor);
    // The window was made at (100, 100) and client (3, 4) lands at (103, 104), so here the client
    // area starts at the window's corner.
    EXPECT_EQ((std::pair{cursor.x, cursor.y}), (std::pair{103, 104})) << "client point on the screen";
    velmora::platform::PostInputMessage(window, WM_LBUTTONUP, 0, MAKELPARAM(3, 4));
    // A second press one pixel from the first, with no time run between them, arrives as
    // WM_LBUTTONDBLCLK.
    velmora::platform::PostInputMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    velmora::platform::PostInputMessage(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 4));
    velmora::platform::PostInputMessage(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(6, 4));
    Pump();
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_MOUSEMOVE}))
        << "a move replaces the one still queued";
    EXPECT_EQ(Log().back().lParam, MAKELPARAM(6, 4));
    // The last press had no release, so the button still reads as down.
    EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
    EXPECT_FALSE(velmora::platform::PostInputMessage(reinterpret_cast<HWND>(0x7FF0), WM_MOUSEMOVE, 0, 0));
}

TEST_F(WindowLayerSeam, EndDialogLeavesItsResultForTheModalLoop)
{
    const HWND dialog = Make(WS_VISIBLE);
    EXPECT_EQ(velmora::platform::DialogResult(dialog), std::nullopt);
    EndDialog(dialog, 2);
    // EndDialog stores 2 for this window; it stays readable until ClearDialogResult drops it.
    EXPECT_EQ(velmora::platform::DialogResult(dialog), INT_PTR{2});
    velmora::platform::ClearDialogResult(dialog);
    EXPECT_EQ(velmora::platform::DialogResult(dialog), std::nullopt);
}

} // namespace
