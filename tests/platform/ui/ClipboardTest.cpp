// The process's clipboard, with windows of the test standing in for the
// programs that share it.
#include "PlatformControl.h"
#include "UiControl.h"
#include "ThreadTestSupport.h"
#include "ui/Clipboard.h"
#include "ui/Windows.h"
#include "win32/Errors.h"
#include "win32/Process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Defaulted equality lets whole message logs be compared as vectors.
struct Message {
    HWND window;
    UINT message;
    WPARAM wParam;
    friend bool operator==(const Message&, const Message&) = default;
};

// Clipboard messages in arrival order, for all windows. TearDown clears it.
std::vector<Message> g_messages;
// What a window does on a clipboard message, besides recording it.
std::map<std::pair<HWND, UINT>, std::function<void(WPARAM)>> g_handlers;

// Only the three clipboard messages are logged and answered with 0; all others go to
// DefWindowProcW. The test's handler runs inside the message, so a SetClipboardData there counts
// as rendering.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROYCLIPBOARD || message == WM_RENDERFORMAT || message == WM_RENDERALLFORMATS) {
        g_messages.push_back({window, message, wParam});
        if (const auto found = g_handlers.find({window, message}); found != g_handlers.end())
            found->second(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class ClipboardTest : public ::testing::Test {
protected:
    // Registers the class and makes two windows that stand for two programs sharing the clipboard.
    void SetUp() override
    {
        velmora::platform::UseVirtualTime();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.lpszClassName = u"ClipboardTestWindow";
        ASSERT_NE(RegisterClassW(&windowClass), 0);
        first_ = Window();
        second_ = Window();
    }

    void TearDown() override
    {
        // The test's handlers may hold its locals, which are gone by now.
        g_handlers.clear();
        // The clipboard outlives the test's windows: nothing left on it.
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }
        // A test may already have destroyed a window, as the delayed-format test does with first_.
        for (HWND window : {first_, second_})
            if (IsWindow(window))
                DestroyWindow(window);
        UnregisterClassW(u"ClipboardTestWindow", nullptr);
        g_messages.clear();
        // Every GlobalAlloc block must be freed by now; blocks set on the clipboard are freed when
        // it is emptied.
        EXPECT_EQ(velmora::platform::LiveGlobalBlockCount(), 0u);
    }

    static HWND Window()
    {
        return CreateWindowExW(0, u"ClipboardTestWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
    }

    template <typename Unit>
    static HGLOBAL Block(const std::basic_string<Unit>& text)
    {
        // The text plus its terminating zero, e.g. u"abc" takes (3 + 1) * 2 = 8 bytes. The block
        // is returned unlocked, and once it is set, the clipboard frees it.
        const SIZE_T bytes = (text.size() + 1) * sizeof(Unit);
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        std::memcpy(GlobalLock(block), text.c_str(), bytes);
        GlobalUnlock(block);
        return block;
    }

    // A window's copy: it opens, empties and sets each format.
    static void Copy(HWND window, std::vector<std::pair<UINT, HGLOBAL>> formats)
    {
        ASSERT_TRUE(OpenClipboard(window));
        ASSERT_TRUE(EmptyClipboard());
        for (const auto& [format, data] : formats)
            SetClipboardData(format, data);
        ASSERT_TRUE(CloseClipboard());
    }

    // The bytes of a format as another program reads them.
    static std::string Paste(HWND window, UINT format)
    {
        EXPECT_TRUE(OpenClipboard(window));
        const HANDLE data = GetClipboardData(format);
        std::string bytes;
        if (data != nullptr) {
            const auto* begin = static_cast<const char*>(GlobalLock(data));
            // Reads the block's whole size, so any padding past the text would show. The result is
            // empty when the format is absent or was never rendered.
            bytes.assign(begin, GlobalSize(data));
            GlobalUnlock(data);
        }
        EXPECT_TRUE(CloseClipboard());
        return bytes;
    }

    static std::string Utf16Bytes(const std::u16string& text)
    {
        // The UTF-16 bytes including the two-byte zero, the same form Block stores.
        return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
    }

    HWND first_ = nullptr;
    HWND second_ = nullptr;
};

TEST_F(ClipboardTest, TextIsOfferedInBothFormsAndConvertedOnReading)
{
    // Converting to narrow text is expected to give UTF-8, so the active code page must be UTF-8.
    EXPECT_EQ(GetACP(), CP_UTF8);
    const struct {
        UINT format;
        HGLOBAL data;
        std::string unicodeBytes;
        std::string narrowBytes;
    } cases[] = {
        // Three characters: 8 bytes of UTF-16 with the zero.
        {CF_UNICODETEXT, Block(std::u16string(u"abc")), Utf16Bytes(u"abc"), std::string("abc", 4)},
        // Non-ASCII: the narrow form is its UTF-8, plus one for the zero.
        {CF_UNICODETEXT, Block(std::u16string(u"Grüße €")), Utf16Bytes(u"Grüße €"),
         std::string("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", 12)},
        {CF_TEXT, Block(std::string("Gr\xC3\xBC\xC3\x9F" "e")), Utf16Bytes(u"Grüße"),
         std::string("Gr\xC3\xBC\xC3\x9F" "e", 8)},
    };
    // Copying either form alone must offer both text formats. The format 0x200 is never set here.
    for (const auto& c : cases) {
        Copy(first_, {{c.format, c.data}});
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
        EXPECT_FALSE(IsClipboardFormatAvailable(0x200));
        EXPECT_EQ(Paste(second_, CF_UNICODETEXT), c.unicodeBytes);
        EXPECT_EQ(Paste(second_, CF_TEXT), c.narrowBytes);
        // A second read gives the same converted bytes.
        EXPECT_EQ(Paste(second_, CF_TEXT), c.narrowBytes) << "read again";
    }
    // Text stops at its first zero, whatever the block's size.
    const HGLOBAL padded = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
    std::memcpy(GlobalLock(padded), u"hi", 4);
    GlobalUnlock(padded);
    Copy(first_, {{CF_UNICODETEXT, padded}});
    EXPECT_EQ(Paste(second_, CF_TEXT), std::string("hi", 3));
}

TEST_F(ClipboardTest, SequenceNumberCountsEveryEmptyingAndEverySet)
{
    // Compared with the starting value rather than an absolute number.
    const DWORD start = GetClipboardSequenceNumber();
    ASSERT_TRUE(OpenClipboard(first_));
    EXPECT_EQ(GetClipboardSequenceNumber(), start) << "opening changes nothing";
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardSequenceNumber(), start + 1);
    SetClipboardData(CF_UNICODETEXT, Block(std::u16string(u"x")));
    EXPECT_EQ(GetClipboardSequenceNumber(), start + 2);
    // Offering a delayed format counts as a set too.
    SetClipboardData(0x200, nullptr);
    EXPECT_EQ(GetClipboardSequenceNumber(), start + 3);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardSequenceNumber(), start + 3);

    // Reading, converting and rendering a delayed format are no changes.
    g_handlers[{first_, WM_RENDERFORMAT}] = [](WPARAM format) {
        // Renders any requested format with a 4-byte block. Rendering must not move the sequence
        // number.
        SetClipboardData(static_cast<UINT>(format), GlobalAlloc(GMEM_MOVEABLE, 4));
    };
    // CF_TEXT is converted from the stored UTF-16 text and needs no rendering. The 0x200 read
    // below sends WM_RENDERFORMAT to first_.
    Paste(second_, CF_TEXT);
    Paste(second_, 0x200);
    EXPECT_EQ(GetClipboardSequenceNumber(), start + 3);
}

TEST_F(ClipboardTest, EmptyingTellsThePreviousOwnerBeforeItReturns)
{
    bool dataThereWhenTold = false;
    // Captures a local by reference; TearDown clears the handlers before such locals could be
    // reached.
    g_handlers[{first_, WM_DESTROYCLIPBOARD}] = [&](WPARAM) {
        dataThereWhenTold = IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
    };
    Copy(first_, {{CF_UNICODETEXT, Block(std::u16string(u"first"))}});
    EXPECT_EQ(GetClipboardOwner(), first_);
    EXPECT_TRUE(g_messages.empty()) << "there was no owner before";

    // Another program's copy: the first owner hears of it within EmptyClipboard.
    ASSERT_TRUE(OpenClipboard(second_));
    ASSERT_TRUE(EmptyClipboard());
    // The old owner is told while EmptyClipboard runs, and its data is still there at that moment.
    EXPECT_EQ(g_messages, (std::vector<Message>{{first_, WM_DESTROYCLIPBOARD, 0}}));
    EXPECT_TRUE(dataThereWhenTold);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(GetClipboardOwner(), second_);
    SetClipboardData(CF_UNICODETEXT, Block(std::u16string(u"second")));
    ASSERT_TRUE(CloseClipboard());
    // Only the "second" block is still alive.
    EXPECT_EQ(velmora::platform::LiveGlobalBlockCount(), 1u) << "the first copy's block was freed";

    // The owner emptying the clipboard itself is told too.
    g_messages.clear();
    ASSERT_TRUE(OpenClipboard(second_));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(g_messages, (std::vector<Message>{{second_, WM_DESTROYCLIPBOARD, 0}}));
    ASSERT_TRUE(CloseClipboard());

    // Emptied with no window open: no owner, and nobody is told the next time.
    g_messages.clear();
    // Emptying with no window tells second_ as the current owner and leaves no owner behind.
    Copy(nullptr, {{CF_UNICODETEXT, Block(std::u16string(u"nobody's"))}});
    EXPECT_EQ(g_messages, (std::vector<Message>{{second_, WM_DESTROYCLIPBOARD, 0}}));
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    g_messages.clear();
    // With no owner, the next emptying tells nobody.
    Copy(first_, {});
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(ClipboardTest, DelayedFormatsAreRenderedByTheOwnerWhenRead)
{
    const UINT privateFormat = RegisterClipboardFormatW(u"Velmora Test Format");
    g_handlers[{first_, WM_RENDERFORMAT}] = [&](WPARAM format) {
        if (format == CF_UNICODETEXT)
            SetClipboardData(CF_UNICODETEXT, Block(std::u16string(u"late")));
        if (format == 0x200)
            SetClipboardData(0x200, Block(std::string("private")));
        // The registered format is never rendered.
    };
    // All three formats are offered without data, to be rendered on reading.
    Copy(first_, {{CF_UNICODETEXT, nullptr}, {0x200, nullptr}, {privateFormat, nullptr}});
    // Even offered without data, UTF-16 text makes the narrow form available.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(0x200));
    EXPECT_TRUE(g_messages.empty()) << "nothing rendered until read";

    // "private" plus its zero: 8 bytes.
    EXPECT_EQ(Paste(second_, 0x200), std::string("private", 8));
    // Once rendered, the data stays, and no second render message is sent.
    EXPECT_EQ(Paste(second_, 0x200), std::string("private", 8)) << "rendered once";
    // The narrow text comes from the rendered UTF-16 text.
    EXPECT_EQ(Paste(second_, CF_TEXT), std::string("late", 5));
    // The owner was asked but set nothing, so the read is empty.
    EXPECT_EQ(Paste(second_, privateFormat), "");
    // The render requests follow the order of the reads.
    EXPECT_EQ(g_messages, (std::vector<Message>{{first_, WM_RENDERFORMAT, 0x200},
                                                {first_, WM_RENDERFORMAT, CF_UNICODETEXT},
                                                {first_, WM_RENDERFORMAT, privateFormat}}));

    // An owner that is gone takes what it never rendered with it.
    DestroyWindow(first_);
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_FALSE(IsClipboardFormatAvailable(privateFormat));
    EXPECT_TRUE(IsClipboardFormatAvailable(0x200));
}

TEST_F(ClipboardTest, CallsOutOfTurnFailWithTheirReason)
{
    // Made ahead and freed at the end, because none of the calls below take it.
    const HGLOBAL block = Block(std::u16string(u"x"));
    const struct {
        std::function<bool()> call;
        DWORD error;
    } closed[] = {
        {[] { return EmptyClipboard() != FALSE; }, ERROR_CLIPBOARD_NOT_OPEN},
        {[] { return CloseClipboard() != FALSE; }, ERROR_CLIPBOARD_NOT_OPEN},
        {[&] { return SetClipboardData(CF_UNICODETEXT, block) != nullptr; }, ERROR_CLIPBOARD_NOT_OPEN},
        {[] { return GetClipboardData(CF_UNICODETEXT) != nullptr; }, ERROR_CLIPBOARD_NOT_OPEN},
        {[] { return OpenClipboard(reinterpret_cast<HWND>(0x7FFFFFF0)) != FALSE; }, ERROR_INVALID_WINDOW_HANDLE},
        {[] { return RegisterClipboardFormatW(u"") != 0; }, ERROR_INVALID_PARAMETER},
    };
    // SetLastError(0) first, so the expected code proves the failing call set it.
    for (const auto& c : closed) {
        SetLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), c.error);
    }

    // Opened with no window, so a delayed format would have no one to render it.
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    int local = 0;
    const struct {
        UINT format;
        HANDLE data;
        DWORD error;
    } refused[] = {
        {CF_UNICODETEXT, &local, ERROR_INVALID_HANDLE},
        {0, block, ERROR_INVALID_PARAMETER},
        // Nobody would render it: no window opened the clipboard.
        {0x200, nullptr, ERROR_INVALID_PARAMETER},
    };
    // A local's address is not a global block, so it gets ERROR_INVALID_HANDLE; format 0 is
    // refused as a parameter.
    for (const auto& c : refused) {
        SetLastError(0);
        EXPECT_EQ(SetClipboardData(c.format, c.data), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "nothing there";

    // Open on one thread, the clipboard is closed to every other.
    DWORD otherError = 0;
    // The other thread's attempt fails while this thread holds the clipboard open.
    ASSERT_TRUE(velmora::test::JoinThread(velmora::test::StartThread([&] {
        EXPECT_FALSE(OpenClipboard(nullptr));
        otherError = GetLastError();
    })));
    EXPECT_EQ(otherError, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseClipboard());
    // The clipboard never took this block, so the test frees it.
    GlobalFree(block);
}

TEST_F(ClipboardTest, RegisteredFormatsAreOnePerName)
{
    const UINT format = RegisterClipboardFormatW(u"Velmora Format");
    // Registered formats start at 0xC000, and names match without regard to case.
    EXPECT_GE(format, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatW(u"VELMORA format"), format);
    EXPECT_NE(RegisterClipboardFormatW(u"Another Format"), format);
}

} // namespace
