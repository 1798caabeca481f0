// The application's clipboard against the system's, with a window of the
// test playing the other program.
#include "System/ClipBoard.h"

#include "ControlBase/Control.h"
#include "Notification/NotificationCenter.h"
#include "Utilities/Storage/LWrapperStringable.h"

#include "WindowFixture.h"

#include "ui/Clipboard.h"
#include "win32/Errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using HV::ConstRCPtr;
using HV::LRefCountedObject;
using HV::String;

// A control that edits for itself: the edits it allows, and those it was
// asked to perform.
class EditControl : public HV::LControl
{
public:
    EditControl() : HV::LControl(nullptr, u"edit", true) {}
    bool IsEditTarget() const override { return true; }
    bool CanPerformEdit(int code) override { return (allowed & (1 << code)) != 0; }
    int PerformEdit(int code) override
    {
        performed.push_back(code);
        return 0;
    }
    unsigned allowed = 0xF;
    std::vector<int> performed;
};

// A child that does not edit itself: its parent does.
class PlainControl : public HV::LControl
{
public:
    explicit PlainControl(const HV::RCPtr<HV::LControl>& parent) : HV::LControl(parent, u"plain", true) {}
};

HV::LClipboard* s_clipboard = nullptr;

// The OS window's part: another program's emptying empties the cache.
LRESULT CALLBACK ProgramWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROYCLIPBOARD && s_clipboard != nullptr) {
        s_clipboard->SetContents(nullptr);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

ConstRCPtr<LRefCountedObject> Text(const char16_t* text)
{
    return ConstRCPtr<LRefCountedObject>(new HV::LStringWrapper(String(text)));
}

std::string TextOf(const ConstRCPtr<LRefCountedObject>& value)
{
    const auto* text = dynamic_cast<const HV::LStringWrapper*>(value.Get());
    return text != nullptr ? std::string(text->GetValue().ToNarrow().GetData()) : std::string("<not text>");
}

class ClipboardTest : public velmora::test::WindowFixture
{
protected:
    void SetUp() override
    {
        MakeWindow(200, 100);
        SetWindowLongPtrW(window->GetWindowHandle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProgramWindowProc));
        clipboard = HV::LClipboard::Create();
        s_clipboard = clipboard.Get();
        ASSERT_EQ(Clipboard().Initialize(), 0);
        other = CreateWindowExW(0, u"STATIC", u"other", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        s_clipboard = nullptr;
        Clipboard().UnregisterAll();
        DestroyWindow(other);
    }

    HV::LClipboard& Clipboard() { return *clipboard; }

    // The other program copies a text.
    void OtherCopies(const char16_t* text)
    {
        ASSERT_TRUE(OpenClipboard(other));
        ASSERT_TRUE(EmptyClipboard());
        const std::size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        std::memcpy(GlobalLock(block), text, bytes);
        GlobalUnlock(block);
        ASSERT_NE(SetClipboardData(CF_UNICODETEXT, block), nullptr);
        ASSERT_TRUE(CloseClipboard());
    }

    // The size of a format's block as the other program reads it.
    SIZE_T BlockSize(UINT format)
    {
        EXPECT_TRUE(OpenClipboard(other));
        HANDLE data = GetClipboardData(format);
        const SIZE_T size = data != nullptr ? GlobalSize(data) : 0;
        CloseClipboard();
        return size;
    }

    HV::RCPtr<HV::LClipboard> clipboard;
    HWND other = nullptr;
};

TEST_F(ClipboardTest, AnotherProgramsCopyIsReadAndItsEmptyingClearsTheCache)
{
    EXPECT_EQ(Clipboard().SetContents(Text(u"mine")), 0);
    EXPECT_EQ(TextOf(Clipboard().GetContents()), "mine");

    OtherCopies(u"theirs");
    EXPECT_EQ(TextOf(Clipboard().GetContents()), "theirs");

    // The other program takes the clipboard over while the program owns it.
    EXPECT_EQ(Clipboard().SetContents(Text(u"again")), 0);
    ASSERT_TRUE(OpenClipboard(other));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(Clipboard().GetContents(), nullptr);
    // A later write works as ever.
    EXPECT_EQ(Clipboard().SetContents(Text(u"later")), 0);
    EXPECT_EQ(BlockSize(CF_UNICODETEXT), 12u);
    EXPECT_EQ(TextOf(Clipboard().GetContents()), "later");
}

TEST_F(ClipboardTest, TextBlocksAreSizedWithTheirTerminators)
{
    struct Case {
        const char16_t* text;
        SIZE_T wideBytes;
        SIZE_T narrowBytes;
    };
    const Case cases[] = {
        {u"abc", 8, 4},
        {u"Grüße", 12, 8},     // ü and ß take two bytes each in UTF-8
        {u"\u20AC", 4, 4},     // the euro sign takes three
        {u"", 2, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Clipboard().SetContents(Text(c.text)), 0);
        EXPECT_EQ(BlockSize(CF_UNICODETEXT), c.wideBytes);
        EXPECT_EQ(BlockSize(CF_TEXT), c.narrowBytes);
    }
}

TEST_F(ClipboardTest, AValueThatIsNotTextComesBackFromTheCache)
{
    const ConstRCPtr<LRefCountedObject> value(new HV::LTaggableObject);
    // An error left from earlier does not make the write fail.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(Clipboard().SetContents(value), 0);
    EXPECT_TRUE(IsClipboardFormatAvailable(HV::LClipboard::kPrivateFormat));
    EXPECT_EQ(Clipboard().GetContents(), value);
    // The other program gets nothing for it.
    EXPECT_EQ(BlockSize(HV::LClipboard::kPrivateFormat), 0u);
    EXPECT_EQ(Clipboard().GetContents(), value);
}

TEST_F(ClipboardTest, TheProgramsOwnEmptyingLeavesTheCacheAlone)
{
    ASSERT_EQ(Clipboard().SetContents(Text(u"first")), 0);
    // Emptying to write the second sends this program's window
    // WM_DESTROYCLIPBOARD, which comes back into SetContents.
    ASSERT_EQ(Clipboard().SetContents(Text(u"second")), 0);
    EXPECT_EQ(TextOf(Clipboard().GetContents()), "second");
    // Without a window to open it for, no delayed format can be announced.
    Close();
    const ConstRCPtr<LRefCountedObject> value(new HV::LTaggableObject);
    EXPECT_EQ(Clipboard().SetContents(value), E_FAIL);
    EXPECT_EQ(Clipboard().GetContents(), value);
}

TEST_F(ClipboardTest, EditRequestsReachTheFocusedEditTarget)
{
    const HV::RCPtr<EditControl> edit(new EditControl);
    const HV::RCPtr<HV::LControl> child(new PlainControl(HV::RCPtr<HV::LControl>(edit.Get())));
    root->SetFocusControl(child);
    const auto center = HV::GetApplicationNotificationCenter();
    struct Case {
        const char16_t* request;
        int code;
    };
    const Case cases[] = {
        {u"NID_EDIT_CUT_REQ", 1},
        {u"NID_EDIT_COPY_REQ", 2},
        {u"NID_EDIT_PASTE_REQ", 3},
        {u"NID_EDIT_DELETE_REQ", 0},
    };
    for (const Case& c : cases) {
        edit->performed.clear();
        center->Distribute(HV::LNotification::Create(c.request, nullptr));
        EXPECT_EQ(edit->performed, std::vector<int>{c.code}) << c.code;
        EXPECT_TRUE(Clipboard().CanPerformEdit(c.code));
    }

    // A target that cannot cut: not handled, nothing done.
    edit->allowed = ~2u;
    edit->performed.clear();
    EXPECT_EQ(Clipboard().OnNotification(ConstRCPtr<HV::LNotificationDistributor>(center.Get()),
                                         HV::LNotification::Create(u"NID_EDIT_CUT_REQ", nullptr)),
              1);
    EXPECT_TRUE(edit->performed.empty());
    EXPECT_FALSE(Clipboard().CanPerformEdit(1));

    // No active window: nothing is asked.
    window->SetActive(false);
    EXPECT_FALSE(Clipboard().CanPerformEdit(2));
    EXPECT_EQ(Clipboard().OnNotification(ConstRCPtr<HV::LNotificationDistributor>(center.Get()),
                                         HV::LNotification::Create(u"NID_EDIT_COPY_REQ", nullptr)),
              1);
    EXPECT_TRUE(edit->performed.empty());
    window->SetActive(true);
    root->SetFocusControl(nullptr);
}

} // namespace
