// Window objects: bound to their windows before the first message, message
// maps with their parameters, default handling, creation through
// PreCreateWindow, and the end of an object with its window.
#include "WindowTestSupport.h"
#include "afxwin.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using velmora::test::RecordingWindows;

// Formats up to four integers into at most 127 characters. Callers widen every value to long long
// so each %lld or %llx reads an argument of its own type, and unused trailing arguments are
// ignored. Example: Text("OnMove %lld %lld", -5, 7) gives "OnMove -5 7".
std::string Text(const char* format, long long a = 0, long long b = 0, long long c = 0, long long d = 0)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// Records what reaches its handlers; every handler but the key's gives the
// message its default handling (the "Recording" class logs what arrives
// there).
class Probe : public CWnd {
public:
    // One line per handler call, in arrival order. Tests clear it just before the message they
    // check, so creation's own lines don't count.
    std::vector<std::string> seen;
    // Stays 0 until WindowProc sees its first message, which is then kept for good.
    UINT firstMessage = 0;
    bool boundAtNcCreate = false;
    bool boundAtCreate = false;
    // PreCreateWindow's answer. False makes creation fail before any window exists, yet
    // PostNcDestroy still runs once.
    bool allowCreate = true;
    // A nonzero value is returned from OnCreate in place of the base's answer; -1 makes the
    // creation fail.
    int createAnswer = 0;
    // Counts PostNcDestroy calls so the tests can check that each ending of a window runs it
    // exactly once.
    int postNcDestroys = 0;
    bool destroyOnClose = false;
    // Holds Default()'s result after OnClose destroyed the window. It stays -1 if that path never
    // ran.
    LRESULT defaultAfterDestroy = -1;
    bool throwOnTimer = false;

    // Position 10,20, size 200 x 100, no parent. The class name passes through PreCreateWindow,
    // which replaces it.
    BOOL Create(LPCWSTR className = u"Recording", DWORD style = 0)
    {
        return CreateEx(0, className, u"probe", style, 10, 20, 200, 100, nullptr, nullptr);
    }

    // Always switches to the "Recording" class, so Create(u"NoSuchClass") still succeeds. The two
    // clip styles are added to whatever style the caller gave.
    BOOL PreCreateWindow(CREATESTRUCT& create) override
    {
        create.lpszClass = u"Recording";
        create.style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
        return allowCreate ? TRUE : FALSE;
    }
    void PostNcDestroy() override { ++postNcDestroys; }
    // Records the first message before it is dispatched through the message map. This shows that
    // WM_GETMINMAXINFO arrives before WM_NCCREATE.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (firstMessage == 0)
            firstMessage = message;
        return CWnd::WindowProc(message, wParam, lParam);
    }

protected:
    // Mapped with ON_MESSAGE because it is checked as a raw message. Default forwards it to the
    // class procedure so the window goes on being created.
    afx_msg LRESULT OnNcCreateMessage(WPARAM, LPARAM)
    {
        boundAtNcCreate = FromHandlePermanent(m_hWnd) == this;
        return Default();
    }
    afx_msg int OnCreate(LPCREATESTRUCT create)
    {
        boundAtCreate = FromHandlePermanent(m_hWnd) == this;
        // The style is logged in hex. Example: WS_POPUP plus the two clip styles gives the string
        // the PreCreateWindow test compares.
        seen.push_back(Text("OnCreate %llx", static_cast<DWORD>(create->style)));
        return createAnswer != 0 ? createAnswer : CWnd::OnCreate(create);
    }
    // The type comes from wParam and the size from lParam's low and high words. Default then lets
    // the class procedure see WM_SIZE too.
    afx_msg void OnSize(UINT type, int width, int height)
    {
        seen.push_back(Text("OnSize %lld %lld %lld", type, width, height));
        Default();
    }
    afx_msg void OnMove(int x, int y)
    {
        seen.push_back(Text("OnMove %lld %lld", x, y));
        Default();
    }
    afx_msg void OnLButtonDown(UINT flags, CPoint point)
    {
        seen.push_back(Text("OnLButtonDown %lld %lld %lld", flags, point.x, point.y));
        Default();
    }
    // Reaches the class through the base handler rather than Default, which is why the wheel case
    // still expects reachesClass.
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point)
    {
        seen.push_back(Text("OnMouseWheel %lld %lld %lld %lld", flags, delta, point.x, point.y));
        return CWnd::OnMouseWheel(flags, delta, point);
    }
    // This handler and those for WM_KEYDOWN, WM_SYSCOMMAND, WM_COPYDATA, WM_TIMER, WM_KICKIDLE and
    // command 42 only record, so their messages stop here.
    afx_msg void OnMouseHWheel(UINT flags, short delta, CPoint point)
    {
        seen.push_back(Text("OnMouseHWheel %lld %lld %lld %lld", flags, delta, point.x, point.y));
    }
    afx_msg void OnKeyDown(UINT key, UINT repeatCount, UINT flags)
    {
        // The flags are logged in hex. For lParam 0x203E0001 the repeat count is 1 and the flags
        // are 203e.
        seen.push_back(Text("OnKeyDown %lld %lld %llx", key, repeatCount, flags));
    }
    afx_msg void OnChar(UINT character, UINT repeatCount, UINT flags)
    {
        seen.push_back(Text("OnChar %lld %lld %llx", character, repeatCount, flags));
        Default();
    }
    afx_msg void OnSysCommand(UINT id, LPARAM lParam)
    {
        // The id is logged in hex, so SC_CLOSE shows as f060. lParam is logged whole:
        // MAKELPARAM(9, 9) is 9 + 9 * 65536 = 589833.
        seen.push_back(Text("OnSysCommand %llx %lld", id, lParam));
    }
    afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data)
    {
        // The sender is null when wParam is 0, so the test expects a 0 here.
        seen.push_back(Text("OnCopyData %lld %lld %lld", sender != nullptr, static_cast<long long>(data->dwData),
                            data->cbData));
        return TRUE;
    }
    afx_msg void OnSetFocus(CWnd* oldWindow)
    {
        seen.push_back(Text("OnSetFocus %lld", oldWindow == nullptr));
        CWnd::OnSetFocus(oldWindow);
    }
    afx_msg void OnTimer(UINT_PTR id)
    {
        seen.push_back(Text("OnTimer %lld", static_cast<long long>(id)));
        // Throws after recording, so the line exists even for the call that throws.
        if (throwOnTimer)
            throw std::runtime_error("timer");
    }
    afx_msg LRESULT OnKickIdle(WPARAM wParam, LPARAM lParam)
    {
        seen.push_back(Text("OnKickIdle %lld %lld", static_cast<long long>(wParam), lParam));
        return 0;
    }
    afx_msg void OnCommand42() { seen.push_back("OnCommand42"); }
    // With destroyOnClose set, the window is destroyed inside its own handler and Default is
    // called afterwards. The test expects that Default returns 0 and does not forward WM_CLOSE.
    afx_msg void OnClose()
    {
        seen.push_back("OnClose");
        if (destroyOnClose) {
            DestroyWindow();
            defaultAfterDestroy = Default();
        } else {
            Default();
        }
    }
    DECLARE_MESSAGE_MAP()
};

// Messages without an entry, such as WM_USER + 5, go to default handling and so to the class
// procedure.
BEGIN_MESSAGE_MAP(Probe, CWnd)
ON_MESSAGE(WM_NCCREATE, OnNcCreateMessage)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_MOVE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEWHEEL()
ON_WM_MOUSEHWHEEL()
ON_WM_KEYDOWN()
ON_WM_CHAR()
ON_WM_SYSCOMMAND()
ON_WM_COPYDATA()
ON_WM_SETFOCUS()
ON_WM_TIMER()
ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
ON_COMMAND(42, OnCommand42)
ON_WM_CLOSE()
END_MESSAGE_MAP()

// A derived map comes first; what it lacks, its base's map handles.
class DerivedProbe : public Probe {
protected:
    // Does not call Default or Probe's OnMove, so WM_MOVE ends here and never reaches the class.
    afx_msg void OnMove(int x, int y) { seen.push_back(Text("Derived OnMove %lld %lld", x, y)); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedProbe, Probe)
ON_WM_MOVE()
END_MESSAGE_MAP()

// Deletes itself when its window goes, counting.
class SelfDeleting : public CWnd {
public:
    // Static, so they survive the object's self-deletion. The test resets them before each way of
    // ending.
    static inline int destructed = 0;
    static inline int postNcDestroys = 0;
    ~SelfDeleting() override { ++destructed; }
    void PostNcDestroy() override
    {
        ++postNcDestroys;
        // Deletes the object after counting; nothing may use the object once its window is gone.
        delete this;
    }
};

// Messages, Clear and Make come from RecordingWindows, which logs what reaches the class's own
// procedure.
class CWndTest : public RecordingWindows {};

TEST_F(CWndTest, TheObjectIsBoundBeforeItsWindowSeesAMessage)
{
    Probe probe;
    ASSERT_TRUE(probe.Create());
    // Seen before WM_NCCREATE, yet the object is already bound at both creation messages.
    EXPECT_EQ(probe.firstMessage, WM_GETMINMAXINFO);
    EXPECT_TRUE(probe.boundAtNcCreate);
    EXPECT_TRUE(probe.boundAtCreate);
    EXPECT_EQ(CWnd::FromHandlePermanent(probe.m_hWnd), &probe);
    EXPECT_EQ(CWnd::FromHandle(probe.m_hWnd), &probe);
    // Default handling reached the class's own procedure.
    const std::vector<UINT> atClass = Messages(probe.m_hWnd);
    // Exactly one of each: Default forwarded the creation messages once.
    EXPECT_EQ(std::count(atClass.begin(), atClass.end(), WM_NCCREATE), 1);
    EXPECT_EQ(std::count(atClass.begin(), atClass.end(), WM_CREATE), 1);
}

TEST_F(CWndTest, PreCreateWindowChoosesClassAndStyles)
{
    Probe probe;
    ASSERT_TRUE(probe.Create(u"NoSuchClass", WS_POPUP));
    EXPECT_EQ(probe.GetStyle() & (WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS),
              WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
    ASSERT_FALSE(probe.seen.empty());
    EXPECT_EQ(probe.seen.front(), Text("OnCreate %llx", WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS));
    EXPECT_FALSE(Messages(probe.m_hWnd).empty()); // the "Recording" class's procedure runs under it

    Probe refused;
    refused.allowCreate = false;
    EXPECT_FALSE(refused.Create());
    EXPECT_EQ(refused.m_hWnd, nullptr);
    // No window was made, but the object's end still ran once.
    EXPECT_EQ(refused.postNcDestroys, 1);
}

TEST_F(CWndTest, AFailedCreationEndsTheObjectOnce)
{
    Probe probe;
    probe.createAnswer = -1;
    EXPECT_FALSE(probe.Create());
    EXPECT_EQ(probe.m_hWnd, nullptr);
    EXPECT_EQ(probe.postNcDestroys, 1);
    // The object is reusable after a failed creation, and each failure counts again: 2.
    EXPECT_FALSE(probe.Create()); // still refused, and the object can try again
    EXPECT_EQ(probe.postNcDestroys, 2);
}

TEST_F(CWndTest, MessageMapsUnpackTheParameters)
{
    // The derived class checks that the derived map is searched first and that the base map
    // handles everything else.
    DerivedProbe probe;
    ASSERT_TRUE(probe.Create());
    probe.seen.clear();
    // dwData is 1125 and cbData is 6: "hello" plus its zero.
    COPYDATASTRUCT data{1125, 6, const_cast<char*>("hello")};
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::string seen;
        bool reachesClass; // default handling ran
    };
    // MAKELPARAM with negative values checks that coordinates come back signed, e.g. (-5, 7).
    // reachesClass is true only for handlers that call default handling.
    const Case cases[] = {
        {WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(300, 200), "OnSize 2 300 200", true},
        {WM_MOVE, 0, MAKELPARAM(-5, 7), "Derived OnMove -5 7", false},
        {WM_LBUTTONDOWN, MK_SHIFT | MK_LBUTTON, MAKELPARAM(-3, 4), "OnLButtonDown 5 -3 4", true},
        {WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, -120), MAKELPARAM(50, 60), "OnMouseWheel 8 -120 50 60", true},
        {WM_MOUSEHWHEEL, MAKEWPARAM(0, 240), MAKELPARAM(-1, -2), "OnMouseHWheel 0 240 -1 -2", false},
        {WM_KEYDOWN, VK_F4, 0x203E0001, "OnKeyDown 115 1 203e", false},
        {WM_CHAR, 'c', 0x002E0003, "OnChar 99 3 2e", true},
        {WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(9, 9), "OnSysCommand f060 589833", false},
        {WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), "OnCopyData 0 1125 6", false},
        {WM_KICKIDLE, MSGF_DIALOGBOX, 2, "OnKickIdle 0 2", false},
        {WM_COMMAND, 42, 0, "OnCommand42", false},
        {WM_TIMER, 7, 0, "OnTimer 7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seen);
        probe.seen.clear();
        // Empties the class log so each case sees only its own message.
        Clear();
        SendMessageW(probe.m_hWnd, c.message, c.wParam, c.lParam);
        EXPECT_EQ(probe.seen, std::vector<std::string>{c.seen});
        const std::vector<UINT> atClass = Messages(probe.m_hWnd);
        EXPECT_EQ(std::find(atClass.begin(), atClass.end(), c.message) != atClass.end(), c.reachesClass);
    }
    // A command without a handler and a message without an entry go to the
    // class.
    Clear();
    probe.seen.clear();
    // Command 43 has no ON_COMMAND entry and WM_USER + 5 has no map entry, so both reach the class
    // with no handler line.
    SendMessageW(probe.m_hWnd, WM_COMMAND, 43, 0);
    SendMessageW(probe.m_hWnd, WM_USER + 5, 1, 2);
    EXPECT_TRUE(probe.seen.empty());
    EXPECT_EQ(Messages(probe.m_hWnd), (std::vector<UINT>{WM_COMMAND, WM_USER + 5}));
}

TEST_F(CWndTest, HandlersReceiveWindowObjects)
{
    Probe probe;
    ASSERT_TRUE(probe.Create(u"Recording", WS_VISIBLE));
    probe.seen.clear();
    // A plain window with no object of its own, made visible so it can take the focus.
    const HWND plain = Make(WS_VISIBLE);
    SetFocus(plain);
    probe.seen.clear();
    // SetFocus returns the previous focus window's object, a temporary one for the plain window.
    // Because that window is not null, the line ends in 0.
    EXPECT_EQ(probe.SetFocus(), CWnd::FromHandle(plain));
    EXPECT_EQ(probe.seen, std::vector<std::string>{"OnSetFocus 0"});
    // A window without object gets a temporary one, the same each time.
    CWnd* temporary = CWnd::FromHandle(plain);
    EXPECT_EQ(temporary, CWnd::FromHandle(plain));
    EXPECT_EQ(temporary->m_hWnd, plain);
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
}

TEST_F(CWndTest, DefaultDoesNothingOnceAHandlerDestroyedTheWindow)
{
    Probe probe;
    probe.destroyOnClose = true;
    ASSERT_TRUE(probe.Create());
    const HWND window = probe.m_hWnd;
    Clear();
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(probe.m_hWnd, nullptr);
    // Default after DestroyWindow returns 0 and does not forward WM_CLOSE, as the class log below
    // confirms.
    EXPECT_EQ(probe.defaultAfterDestroy, 0);
    EXPECT_EQ(probe.postNcDestroys, 1);
    const std::vector<UINT> atClass = Messages(window);
    EXPECT_EQ(std::find(atClass.begin(), atClass.end(), WM_CLOSE), atClass.end());
    // No message stays current once dispatch has returned.
    EXPECT_EQ(AfxGetCurrentMessage(), nullptr);
}

TEST_F(CWndTest, AnObjectIsDeletedOnceWhicheverWayItsWindowGoes)
{
    enum class Way { Member, Platform, Close, Delete };
    for (const Way way : {Way::Member, Way::Platform, Way::Close, Way::Delete}) {
        SCOPED_TRACE(static_cast<int>(way));
        SelfDeleting::destructed = 0;
        SelfDeleting::postNcDestroys = 0;
        // Allocated on the heap because PostNcDestroy deletes it.
        auto* object = new SelfDeleting;
        ASSERT_TRUE(object->CreateEx(0, u"Recording", u"", 0, 0, 0, 50, 50, nullptr, nullptr));
        const HWND window = object->m_hWnd;
        switch (way) {
        case Way::Member: EXPECT_TRUE(object->DestroyWindow()); break;
        case Way::Platform: EXPECT_TRUE(DestroyWindow(window)); break;
        case Way::Close: SendMessageW(window, WM_CLOSE, 0, 0); break;
        // Deleting the object still takes the window down, as the IsWindow check below shows.
        case Way::Delete: delete object; break;
        }
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
        EXPECT_EQ(SelfDeleting::destructed, 1);
        // Deleting the object itself runs CWnd's PostNcDestroy, not the class's.
        EXPECT_EQ(SelfDeleting::postNcDestroys, way == Way::Delete ? 0 : 1);
    }
}

TEST_F(CWndTest, AHandlersExceptionLeavesThroughTheDispatch)
{
    Probe probe;
    probe.throwOnTimer = true;
    ASSERT_TRUE(probe.Create());
    // The exception passes out through SendMessageW, and the current message is cleared
    // afterwards.
    EXPECT_THROW(SendMessageW(probe.m_hWnd, WM_TIMER, 1, 0), std::runtime_error);
    EXPECT_EQ(AfxGetCurrentMessage(), nullptr);
    probe.throwOnTimer = false;
    probe.seen.clear();
    // The window still dispatches normally after the throw.
    SendMessageW(probe.m_hWnd, WM_TIMER, 2, 0);
    EXPECT_EQ(probe.seen, std::vector<std::string>{"OnTimer 2"});
}

TEST_F(CWndTest, CalcWindowRectAddsTheFrameOfTheStyles)
{
    // Nonzero caption and frame sizes make the adjustment visible. They are reset to 0 at the end
    // for later tests.
    velmora::platform::SetSystemMetric(SM_CYCAPTION, 20);
    velmora::platform::SetSystemMetric(SM_CXFIXEDFRAME, 3);
    velmora::platform::SetSystemMetric(SM_CYFIXEDFRAME, 3);
    Probe probe;
    ASSERT_TRUE(probe.Create(u"Recording", WS_CAPTION));
    RECT rect{100, 100, 300, 200};
    RECT expected = rect;
    // The expected rectangle comes from AdjustWindowRectEx with the window's own styles;
    // CalcWindowRect must agree on top and bottom.
    AdjustWindowRectEx(&expected, probe.GetStyle(), FALSE, probe.GetExStyle());
    probe.CalcWindowRect(&rect);
    EXPECT_EQ(rect.top, expected.top);
    EXPECT_EQ(rect.bottom, expected.bottom);
    EXPECT_LT(rect.top, 100);
    velmora::platform::SetSystemMetric(SM_CYCAPTION, 0);
    velmora::platform::SetSystemMetric(SM_CXFIXEDFRAME, 0);
    velmora::platform::SetSystemMetric(SM_CYFIXEDFRAME, 0);
}

} // namespace
