// The framework's loops and application object: the modal loop, what starts
// idling, the message loop's idle counts, the main-window pointer, the
// registry profile, the framework's start and end on a thread, and the
// host's entry.
#include "ChildProcess.h"
#include "WindowTestSupport.h"
#include "afxwin.h"
#include "platform/Clock.h"
#include "platform/FailureInjection.h"
#include "win32/Threads.h"
#include "winreg.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

using velmora::test::RecordingWindows;

// The handlers of Modal and Owner log here. SetUp clears it, so each test sees only its own
// events.
std::vector<std::string> g_events;

// The modal window: its idle answers and its timer end the loop.
class Modal : public CWnd {
public:
    // The timer tick on which the loop ends.
    int timersToEnd = 2;
    // Passed to EndModalLoop, so RunModalLoop returns it.
    int result = 5;
    int timers = 0;
    LONG idleRounds = 2; // WM_KICKIDLE answers 1 for counts below this

protected:
    afx_msg LRESULT OnKickIdle(WPARAM wParam, LPARAM count)
    {
        // A wParam other than MSGF_DIALOGBOX marks the entry with " ?". With idleRounds 2, count 0
        // answers 1 and count 1 answers 0, giving "kick 0" then "kick 1".
        g_events.push_back("kick " + std::to_string(count) + (wParam == MSGF_DIALOGBOX ? "" : " ?"));
        return count + 1 < idleRounds ? 1 : 0;
    }
    afx_msg void OnTimer(UINT_PTR)
    {
        g_events.push_back("timer");
        // On tick number timersToEnd this ends both the framework's modal loop and the dialog.
        if (++timers == timersToEnd) {
            EndModalLoop(result);
            ::EndDialog(m_hWnd, result);
        }
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Modal, CWnd)
ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
ON_WM_TIMER()
END_MESSAGE_MAP()

class Owner : public CWnd {
public:
    HWND modal = nullptr;

protected:
    afx_msg LRESULT OnEnterIdle(WPARAM wParam, LPARAM lParam)
    {
        // Logs a plain "enteridle" only when lParam names the modal window and wParam is
        // MSGF_DIALOGBOX.
        g_events.push_back(reinterpret_cast<HWND>(lParam) == modal && wParam == MSGF_DIALOGBOX ? "enteridle"
                                                                                              : "enteridle ?");
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Owner, CWnd)
ON_MESSAGE(WM_ENTERIDLE, OnEnterIdle)
END_MESSAGE_MAP()

// Counts its idle calls; each call's answer and side effect come from a
// script.
class ScriptedApp : public CWinApp {
public:
    std::vector<LONG> counts;
    std::function<BOOL(LONG)> script;

    // Records every count and returns the script's answer, so a test steers Run through its idle
    // phases.
    BOOL OnIdle(LONG count) override
    {
        counts.push_back(count);
        return script(count);
    }
};

class WinAppTest : public RecordingWindows {
protected:
    void SetUp() override
    {
        RecordingWindows::SetUp();
        g_events.clear();
    }
};

TEST_F(WinAppTest, TheModalLoopIdlesUntilEndModalLoopAndReturnsItsResult)
{
    Owner owner;
    ASSERT_TRUE(owner.CreateEx(0, u"Recording", u"owner", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    Modal modal;
    ASSERT_TRUE(modal.CreateEx(0, u"Recording", u"modal", 0, 10, 10, 50, 50, owner.m_hWnd, nullptr));
    owner.modal = modal.m_hWnd;
    // A 50 ms timer. The loop ends on the second tick and returns result 5.
    modal.SetTimer(1, 50, nullptr);
    EXPECT_EQ(modal.RunModalLoop(MLF_SHOWONIDLE), 5);
    // Each idle time: the owner hears of it once, the window is kicked until
    // it answers 0; a timer message starts the next idle time.
    EXPECT_EQ(g_events, (std::vector<std::string>{"enteridle", "kick 0", "kick 1", "timer", "enteridle", "kick 0",
                                                  "kick 1", "timer"}));
    // After the loop both modal flags are cleared, and ContinueModal reports false.
    EXPECT_EQ(modal.m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL), 0u);
    EXPECT_FALSE(modal.ContinueModal());
    EXPECT_TRUE(modal.IsWindowVisible() == FALSE); // shown on the first idle, hidden by EndDialog
    // The log must hold at least one WM_SHOWWINDOW with TRUE for the modal window.
    EXPECT_NE(std::count(Log().begin(), Log().end(),
                         velmora::test::Logged{modal.m_hWnd, WM_SHOWWINDOW, TRUE, 0}),
              0);
    modal.KillTimer(1);
}

TEST_F(WinAppTest, AQuitEndsTheModalLoopWithMinusOneAndStaysQueued)
{
    Modal modal;
    ASSERT_TRUE(modal.CreateEx(0, u"Recording", u"modal", 0, 10, 10, 50, 50, nullptr, nullptr));
    // With 1, the first kick (count 0) answers 0.
    modal.idleRounds = 1;
    // The quit is posted before the loop starts. The loop returns -1, and the quit with code 3 is
    // still queued afterwards.
    PostQuitMessage(3);
    EXPECT_EQ(modal.RunModalLoop(), -1);
    EXPECT_EQ(modal.m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL), 0u);
    MSG quit{};
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(quit.message, WM_QUIT);
    EXPECT_EQ(quit.wParam, 3u);
    EXPECT_TRUE(IsWindow(modal.m_hWnd)); // left to its owner
}

// Timers, keys and user messages start idling, while paint and the system timer do not. A mouse
// move starts idling only when its message or position differs from the previous mouse move. The
// WM_PAINT in between does not reset that.
TEST_F(WinAppTest, WhatStartsIdling)
{
    struct Case {
        UINT message;
        POINT at;
        BOOL idle;
    };
    // In order: the mouse-move cases depend on the move before.
    const Case cases[] = {
        {WM_TIMER, {0, 0}, TRUE},         {WM_PAINT, {0, 0}, FALSE},       {WM_SYSTIMER, {0, 0}, FALSE},
        {WM_KEYDOWN, {0, 0}, TRUE},       {WM_MOUSEMOVE, {5, 5}, TRUE},    {WM_MOUSEMOVE, {5, 5}, FALSE},
        {WM_PAINT, {9, 9}, FALSE},        {WM_MOUSEMOVE, {5, 5}, FALSE},   {WM_MOUSEMOVE, {6, 5}, TRUE},
        {WM_NCMOUSEMOVE, {6, 5}, TRUE},   {WM_NCMOUSEMOVE, {6, 5}, FALSE}, {WM_USER, {6, 5}, TRUE},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index++);
        // The MSG fields in order are window, message, wParam, lParam, time and point.
        MSG message{nullptr, c.message, 0, 0, 0, c.at};
        EXPECT_EQ(AfxIsIdleMessage(&message), c.idle);
    }
}

TEST_F(WinAppTest, RunRestartsTheIdleCountAfterAMessageThatStartsIdling)
{
    ScriptedApp app;
    ASSERT_TRUE(AfxWinInit(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW));
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, nullptr);
    int calls = 0;
    // Calls 0 and 1 use counts 0 and 1. The posted WM_SYSTIMER does not reset the count, so call 2
    // gets 2 and answers FALSE. The timer restarts at 0. Call 4 (count 1) waits for the timer
    // again, and call 5 (count 0) posts the quit.
    app.script = [&](LONG count) -> BOOL {
        switch (calls++) {
        case 1: PostThreadMessageW(GetCurrentThreadId(), WM_SYSTIMER, 0, 0); return TRUE; // does not restart
        case 2: return FALSE; // waits for the timer
        case 4: return FALSE;
        case 5: PostQuitMessage(9); return TRUE;
        default: return TRUE;
        }
    };
    EXPECT_EQ(app.Run(), 9); // ExitInstance: the quit's code
    EXPECT_EQ(app.counts, (std::vector<LONG>{0, 1, 2, 0, 1, 0}));
    KillTimer(nullptr, timer);
}

TEST_F(WinAppTest, TheMainWindowPointerGoesWithItsWindow)
{
    CWinApp app;
    ASSERT_TRUE(AfxWinInit(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW));
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(AfxGetThread(), &app);
    // The main-window pointer is cleared when its own window is destroyed, not when some other
    // window is.
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, u"Recording", u"main", 0, 0, 0, 100, 100, nullptr, nullptr));
    app.m_pMainWnd = &main;
    EXPECT_EQ(AfxGetMainWnd(), &main);
    CWnd other;
    ASSERT_TRUE(other.CreateEx(0, u"Recording", u"other", 0, 0, 0, 100, 100, nullptr, nullptr));
    other.DestroyWindow();
    EXPECT_EQ(app.m_pMainWnd, &main);
    main.DestroyWindow();
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

TEST_F(WinAppTest, TheProfileKeepsBytesUnderTheCompanyAndApplication)
{
    CWinApp app;
    ASSERT_TRUE(AfxWinInit(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW));
    EXPECT_EQ(std::u16string(app.m_pszAppName), u"test_platform_ui"); // the module's name
    // i * 7 + 1 gives 44 distinct bytes, so a shifted or partial copy would show.
    std::array<BYTE, 44> placement{};
    for (std::size_t i = 0; i < placement.size(); ++i)
        placement[i] = static_cast<BYTE>(i * 7 + 1);
    const char16_t* section = u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}_ControlPanel";
    // Until SetRegistryKey is called, the write fails.
    EXPECT_FALSE(app.WriteProfileBinary(section, u"WP", placement.data(), 44)); // no registry key yet
    app.SetRegistryKey(u"Wrenfield Audio");
    ASSERT_TRUE(app.WriteProfileBinary(section, u"WP", placement.data(), 44));

    HKEY key = nullptr;
    // The value lands under Software, then the key name given, the application name and the
    // section.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                            u"Software\\Wrenfield Audio\\test_platform_ui\\"
                            u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}_ControlPanel",
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    std::array<BYTE, 64> stored{};
    DWORD type = 0;
    DWORD size = stored.size();
    EXPECT_EQ(RegQueryValueExW(key, u"WP", nullptr, &type, stored.data(), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_BINARY);
    ASSERT_EQ(size, 44u);
    EXPECT_TRUE(std::equal(placement.begin(), placement.end(), stored.begin()));

    LPBYTE data = nullptr;
    UINT bytes = 0;
    // GetProfileBinary hands back a new[] copy that the caller frees. A missing value returns
    // FALSE with a null pointer and 0 bytes.
    ASSERT_TRUE(app.GetProfileBinary(section, u"WP", &data, &bytes));
    ASSERT_EQ(bytes, 44u);
    EXPECT_TRUE(std::equal(placement.begin(), placement.end(), data));
    delete[] data;
    EXPECT_FALSE(app.GetProfileBinary(section, u"Missing", &data, &bytes));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(bytes, 0u);
}

TEST_F(WinAppTest, TheFrameworkStartsAndEndsOnAThread)
{
    CWinApp app(u"Named");
    // The first AfxWinInit fails once. The retry with a null instance still gets the program's
    // module handle.
    velmora::platform::InjectFailure("AfxWinInit");
    EXPECT_FALSE(AfxWinInit(nullptr, nullptr, nullptr, SW_SHOW));
    char16_t commandLine[] = u"-x \"y z\"";
    ASSERT_TRUE(AfxWinInit(nullptr, nullptr, commandLine, SW_SHOWMAXIMIZED));
    EXPECT_EQ(std::u16string(app.m_lpCmdLine), u"-x \"y z\"");
    EXPECT_EQ(app.m_nCmdShow, SW_SHOWMAXIMIZED);
    EXPECT_EQ(app.m_hInstance, GetModuleHandleW(nullptr));
    EXPECT_EQ(std::u16string(app.m_pszAppName), u"Named");
    velmora::platform::InjectFailure("AfxOleInit");
    EXPECT_FALSE(AfxOleInit());
    EXPECT_TRUE(AfxOleInit());

    // AfxWinTerm destroys every window the thread still has; a window
    // object ends once.
    struct Counted : CWnd {
        int* ended;
        explicit Counted(int* e) : ended(e) {}
        void PostNcDestroy() override
        {
            ++*ended;
            delete this;
        }
    };
    int ended = 0;
    auto* object = new Counted(&ended);
    ASSERT_TRUE(object->CreateEx(0, u"Recording", u"", 0, 0, 0, 50, 50, nullptr, nullptr));
    // An owner, its child and an owned window, all of which AfxWinTerm must destroy.
    const HWND owner = Make();
    const HWND child = Make(WS_CHILD, owner);
    const HWND owned = Make(0, owner);
    app.m_pMainWnd = object;
    AfxWinTerm();
    for (HWND window : {owner, child, owned})
        EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

// Runs the probe program with `arguments`; its output and exit code (-1
// when it did not end by itself).
std::pair<std::string, int> RunProbe(std::vector<std::string> arguments)
{
    // The probe's own path goes first, as argument zero.
    arguments.insert(arguments.begin(), WINMAIN_PROBE);
    velmora::test::ChildProcess::Options piped;
    piped.piped = true;
    velmora::test::ChildProcess probe(std::move(arguments), piped);
    // If the probe cannot start, the result is the spawn error text with -1.
    if (!probe.Started())
        return {probe.SpawnError(), -1};
    // All output is read before waiting for the exit code.
    std::string output = probe.RestOfText().value_or("");
    return {std::move(output), probe.Wait().value_or(-1)};
}

TEST(WinMainHostTest, TheProgramGetsTheWindowsCommandLine)
{
    const auto [output, exitCode] = RunProbe({"one", "two words", "a\"b", "", "c:\\dir\\"});
    EXPECT_EQ(exitCode, 7);
    const std::string arguments = "one \"two words\" \"a\\\"b\" \"\" c:\\dir\\";
    const std::size_t firstEnd = output.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    const std::string whole = output.substr(0, firstEnd);
    // The program's quoted Windows path, then the arguments.
    ASSERT_GE(whole.size(), arguments.size() + 3);
    EXPECT_EQ(whole.front(), '"');
    EXPECT_EQ(whole.substr(whole.size() - arguments.size() - 2), "\" " + arguments);
    // The path starts after the opening quote and ends before the closing quote, the space and the
    // arguments.
    const std::string path = whole.substr(1, whole.size() - arguments.size() - 3);
    EXPECT_EQ(path.find('"'), std::string::npos);
    EXPECT_NE(path.find("winmain_probe"), std::string::npos);
    EXPECT_EQ(output.substr(firstEnd + 1), arguments + "\n1 0 10\n");

    const auto [bare, bareExit] = RunProbe({});
    EXPECT_EQ(bareExit, 7);
    // With no arguments, the first line ends right after the closing quote and the next line is
    // empty.
    EXPECT_NE(bare.find("\"\n\n1 0 10\n"), std::string::npos); // no arguments: an empty command line
}

} // namespace
