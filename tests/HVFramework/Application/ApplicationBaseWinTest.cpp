// The application's operating-system services: version texts, folders,
// cursors, the system font, the clock, the main window's style and its
// restored place.
#include "Application/ApplicationBaseWin.h"
#include "ControlBase/Descriptors.h"
#include "ObjectBase/Exception.h"
#include "Utilities/Storage/HVFile.h"

#include "RectCompare.h"
#include "UiControl.h"
#include "platform/Clock.h"
#include "platform/FailureInjection.h"
#include "ui/SystemParameters.h"
#include "win32/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using HV::String;
using namespace std::chrono_literals;

// Tests the Windows side of the application base against a simulated platform: version texts
// chosen by language, folders by kind, cursors by name, the icon title font, the clock across the
// millisecond counter's wrap, the main window style from size limits, and restoring a window's
// placement. Each test runs under a fixture that picks virtual time when none is chosen yet, and
// puts the languages and injected failures back afterwards, so one test's settings do not leak
// into the next. TestApp is a minimal concrete application with no control factory, a fixed
// command line and an exit that is always allowed.
class TestApp : public HV::LApplicationBase<TestApp>
{
public:
    TestApp() : LApplicationBase(HV::RCPtr<HV::LControlFactory>(), String(u"\"test.exe\" -x")) {}
    bool CanExit() override { return true; }
};

// Converts to a narrow std::string so expectations compare against plain literals and print
// readably on failure.
std::string Narrow(const String& text)
{
    return text.ToNarrow().GetData();
}

// English user and system unless a test says otherwise.
class ApplicationBaseWin : public testing::Test
{
protected:
    void SetUp() override
    {
        // Only when no time mode has been chosen, so a mode set earlier in the run is kept; the
        // argument is the starting virtual time.
        if (velmora::platform::CurrentTimeMode() == velmora::platform::TimeMode::Unchosen)
            velmora::platform::UseVirtualTime(10s);
    }
    void TearDown() override
    {
        // Both user and system go back to English, which the next test assumes.
        velmora::platform::SetLanguages(0x0409, 0x0409);
        // A failure left injected would make the next Version construction throw.
        velmora::platform::ClearInjectedFailures();
    }
};

TEST_F(ApplicationBaseWin, VersionTextsFollowTheUsersThenTheSystemsLanguage)
{
    struct Case {
        LCID user;
        LANGID system;
        const char* company;
    };
    const Case cases[] = {
        {0x0409, 0x0409, "A/B&C"},         // neither, and no English: the first
        {0x040C, 0x0409, "Essais & Fils"}, // the user's
        {0x080C, 0x0407, "Essais & Fils"}, // the user's primary language
        {0x0409, 0x040C, "Essais & Fils"}, // the system's
        {0x0407, 0x040C, "A/B&C"},         // the user's before the system's
    };
    for (const Case& c : cases) {
        velmora::platform::SetLanguages(c.user, c.system);
        const HV::Version version(nullptr);
        // The user and system IDs in hex identify the failing case.
        EXPECT_EQ(Narrow(version.GetCompanyName()), c.company) << std::hex << c.user << " " << c.system;
    }
    velmora::platform::SetLanguages(0x0409, 0x0409);
    const HV::Version version(nullptr);
    // With English on both sides no translation matches, so the first one in the block is used,
    // and these are its language and code page.
    EXPECT_EQ(version.GetLanguage(), 0x0407);
    EXPECT_EQ(version.GetCodePage(), 0x04b0);
    EXPECT_EQ(Narrow(version.GetProductName()), "Prüfer");
    EXPECT_EQ(Narrow(version.GetProductVersion()), "2.0.1");
    // A text the chosen translation lacks gives an empty string rather than an error.
    EXPECT_TRUE(version.GetText(u"LegalCopyright").IsEmpty());

    // The application reads the block anew at each question.
    TestApp app;
    // The application name is the product name from the version block.
    EXPECT_EQ(Narrow(app.GetApplicationName()), "Prüfer");
    // Changing the language after the application is built changes its next answers.
    velmora::platform::SetLanguages(0x040C, 0x0409);
    EXPECT_EQ(Narrow(app.GetProductName()), "Vérificateur");
    EXPECT_EQ(Narrow(app.GetProductVersion()), "2.0.1-fr");
}

TEST_F(ApplicationBaseWin, VersionFailuresRaiseTheStartupErrorText)
{
    struct Case {
        const char* operation;
        int code;
        int line;
    };
    // Each platform call is made to fail in turn; the error code and the line in the message tell
    // which step of Version's constructor stopped.
    const Case cases[] = {
        {"GetModuleFileName", 903, 148},
        {"GetFileVersionInfoSize", 902, 143},
        {"GetFileVersionInfo", 901, 133},
        {"VerQueryValue", 900, 128}, // the first query asks for the translations
    };
    // Injects the failure, builds a Version and returns what it raised; failures are cleared on
    // both paths so the next case starts clean.
    const auto messageOf = [](const char* operation) {
        velmora::platform::InjectFailure(operation);
        try {
            const HV::Version version(nullptr);
        } catch (const HV::Exception<std::runtime_error>& error) {
            velmora::platform::ClearInjectedFailures();
            return std::string(error.what());
        }
        velmora::platform::ClearInjectedFailures();
        return std::string("<nothing raised>");
    };
    for (const Case& c : cases) {
        // The location suffix names the constructor and the source line of the failing step.
        const std::string tail =
            " : HV::Version::Version : Application\\Version : Line " + std::to_string(c.line);
        EXPECT_EQ(messageOf(c.operation),
                  "Runtime Error : The application encountered problems during startup and will now close.  "
                  "(Error code = " + std::to_string(c.code) + ")" + tail);
        // Once an application exists, its framework string table supplies the message text.
        TestApp app;
        // An application without the text keeps the built-in one.
        EXPECT_NE(messageOf(c.operation).find("(Error code = "), std::string::npos);
        // Only %d is replaced by the code; the literal 100% passes through unchanged.
        app.GetFrameworkStringTable()->SetString(u"EXCEPTION_ID", u"Error ID %d, 100% sure.");
        EXPECT_EQ(messageOf(c.operation),
                  "Runtime Error : Error ID " + std::to_string(c.code) + ", 100% sure." + tail);
    }
}

TEST_F(ApplicationBaseWin, FoldersByKind)
{
    TestApp app;
    char16_t program[261] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, program, 261), 0u);
    const String programPath(program);
    // The program folder has no trailing backslash, so one is added before comparing with the
    // module path cut just after its last backslash.
    EXPECT_EQ(app.GetFolder(HV::FolderProgram) + String(u"\\"),
              programPath.Left(static_cast<std::uint32_t>(programPath.ReverseFind('\\') + 1)));
    // Resources are reported as the literal "::" rather than a disk folder.
    EXPECT_EQ(Narrow(app.GetFolder(HV::FolderResources)), "::");
    EXPECT_EQ(Narrow(app.GetFolder(HV::FolderDocuments)), "C:\\Users\\User\\Documents");

    // Characters a file name cannot hold become underscores; the folders
    // are made on the way.
    const String local = app.GetFolder(HV::FolderLocalData);
    // The company A/B&C becomes A_B_C, its slash and ampersand replaced, while the product name
    // keeps its umlaut.
    EXPECT_EQ(Narrow(local), "C:\\Users\\User\\AppData\\Local\\A_B_C\\Prüfer");
    // Asking for the folder has created it.
    EXPECT_TRUE(HV::DirectoryExists(local));
    EXPECT_EQ(Narrow(app.GetFolder(HV::FolderCommonData)), "C:\\ProgramData\\A_B_C\\Prüfer");

    // Kinds outside the known set, above and below, both raise out_of_range with the same message.
    for (const int kind : {5, -1}) {
        try {
            app.GetFolder(kind);
            // Reached only if GetFolder returned instead of throwing.
            ADD_FAILURE() << kind;
        } catch (const HV::Exception<std::out_of_range>& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Out of Range : Unknown Path ID. : HV::MFCFrameworkApp<class LApplication>::GetFolder : "
                      "Application\\ApplicationBaseWin : Line 570");
        }
    }
}

TEST_F(ApplicationBaseWin, CursorsByName)
{
    struct Case {
        const char16_t* name;
        LPCWSTR cursor;
    };
    const Case cases[] = {
        {u"UI_CURSOR_ARROW", IDC_ARROW},         {u"UI_CURSOR_IBEAM", IDC_IBEAM},
        {u"UI_CURSOR_WAIT", IDC_WAIT},           {u"UI_CURSOR_CROSS", IDC_CROSS},
        {u"UI_CURSOR_UP_ARROW", IDC_UPARROW},    {u"UI_CURSOR_SIZE_ALL", IDC_SIZEALL},
        {u"UI_CURSOR_SIZE_NWSE", IDC_SIZENWSE},  {u"UI_CURSOR_SIZE_NESW", IDC_SIZENESW},
        {u"UI_CURSOR_SIZE_WE", IDC_SIZEWE},      {u"UI_CURSOR_SIZE_NS", IDC_SIZENS},
        {u"UI_CURSOR_NO_DROP", IDC_NO},          {u"UI_CURSOR_HAND", IDC_HAND},
        {u"UI_CURSOR_APP_STARTING", IDC_APPSTARTING}, {u"UI_CURSOR_HELP", IDC_HELP},
        // Names without a system cursor, and unknown names, give the arrow.
        {u"UI_CURSOR_DROP_COPY", IDC_ARROW},     {u"UI_CURSOR_MAG_PLUS", IDC_ARROW},
        {u"ui_cursor_wait", IDC_ARROW},          {u"", IDC_ARROW},
    };
    TestApp app;
    // Each name must give the handle the system loads for the expected cursor; the lower-case wait
    // name giving the arrow shows matching is case-sensitive.
    for (const Case& c : cases)
        EXPECT_EQ(app.GetCursorByName(String(c.name)),
                  reinterpret_cast<HV::CursorHandle>(LoadCursorW(nullptr, c.cursor)))
            << Narrow(String(c.name));
    // The free function takes the framework's named cursor constants directly.
    EXPECT_EQ(HV::GetCursorForName(HV::kCursorWait), LoadCursorW(nullptr, IDC_WAIT));
    EXPECT_EQ(HV::GetCursorForName(HV::kCursorDefault), LoadCursorW(nullptr, IDC_ARROW));
    // The default and arrow names are separate string buffers, yet both resolve to the arrow
    // cursor.
    EXPECT_NE(HV::kCursorDefault.GetBuffer().Get(), HV::kCursorArrow.GetBuffer().Get());
}

TEST_F(ApplicationBaseWin, DefaultFontFromTheIconTitleFont)
{
    struct Case {
        LONG height;
        LONG weight;
        BYTE italic, underline, strikeOut;
        float points;
        int style;
    };
    // Points are three quarters of the absolute height here, the sign ignored: 12 gives 9, 16
    // gives 12, 11 gives 8.25. Style is a bit set: bold weight gives 1, italic 2, and weight 900
    // with underline and strike-out gives 13, the bold bit plus one bit for each of the other two;
    // weight 699 does not count as bold.
    const Case cases[] = {
        {-12, FW_NORMAL, 0, 0, 0, 9.0f, 0}, {12, FW_BOLD, 0, 0, 0, 9.0f, 1},  {-16, 699, 1, 0, 0, 12.0f, 2},
        {-11, 900, 0, 1, 1, 8.25f, 13},
    };
    for (const Case& c : cases) {
        LOGFONTW font{};
        font.lfHeight = c.height;
        font.lfWeight = c.weight;
        font.lfItalic = c.italic;
        font.lfUnderline = c.underline;
        font.lfStrikeOut = c.strikeOut;
        std::memcpy(font.lfFaceName, u"Test Sans", sizeof u"Test Sans");
        velmora::platform::SetIconTitleFont(font);
        // Stale starting values show that every output is overwritten.
        String face = u"stale";
        float size = -1;
        int style = -1;
        ASSERT_EQ(HV::GetIconTitleFont(face, size, style), 0);
        EXPECT_EQ(Narrow(face), "Test Sans");
        EXPECT_EQ(size, c.points) << c.height;
        EXPECT_EQ(style, c.style) << c.weight;
    }
    // The application starts with it as its default font.
    TestApp app;
    String face;
    float size = 0;
    int style = -1;
    // The application takes the font the last case set, hence 8.25 points and style 13.
    app.GetDefaultFont(face, size, style);
    EXPECT_EQ(size, 8.25f);
    EXPECT_EQ(style, 13);

    LOGFONTW standard{};
    standard.lfHeight = -12;
    standard.lfWeight = FW_NORMAL;
    std::memcpy(standard.lfFaceName, u"Segoe UI", sizeof u"Segoe UI");
    // Leaves a plain normal-weight font of height -12 behind instead of the last case's.
    velmora::platform::SetIconTitleFont(standard);
}

TEST_F(ApplicationBaseWin, TheClockRunsOnAcrossTheMillisecondCountersWrap)
{
    // 1.5 s before the 32-bit millisecond counter wraps.
    velmora::platform::UseVirtualTime(std::chrono::milliseconds(0x100000000LL - 1500));
    // Readings are seconds since the clock was built, as doubles.
    HV::ApplicationClock clock;
    velmora::platform::RunFor(1s);
    EXPECT_DOUBLE_EQ(clock.Read(), 1.0);
    velmora::platform::RunFor(1250ms); // past the wrap
    // The raw counter has wrapped: 2^32 - 1500 + 1000 + 1250 leaves 750.
    EXPECT_LT(timeGetTime(), 1000u);
    // 1 + 1.25 = 2.25 s, although the counter went back to a small value.
    EXPECT_DOUBLE_EQ(clock.Read(), 2.25);
    // A second read with no time passing gives the same value.
    EXPECT_DOUBLE_EQ(clock.Read(), 2.25);
    // Back to the fixture's starting time, so the near-wrap start does not reach later tests.
    velmora::platform::UseVirtualTime(10s);
}

// Builds one size-limit rule; a referenced rule also gets the name "other", and abs and rel are
// stored as given.
HV::SizeLimitRule Limit(bool referenced, double abs, float rel = 0)
{
    HV::SizeLimitRule rule;
    rule.hasReference = referenced;
    if (referenced)
        rule.name = u"other";
    rule.abs = abs;
    rule.rel = rel;
    return rule;
}

TEST_F(ApplicationBaseWin, MainWindowStyleFromTheSizeLimits)
{
    struct Case {
        const char* what;
        HV::SizeLimitRule minX, maxX, minY, maxY;
        DWORD style;
    };
    const HV::SizeLimitRule none = Limit(false, 0);
    // The style is 0x00CF0000 when no axis has a maximum, 0x00CE0000 when some maximum exists, and
    // 0x00CA0000 when both axes are fixed by equal limits or all four limits are referenced.
    const Case cases[] = {
        {"equal minimum and maximum", Limit(false, 324), Limit(false, 324), Limit(false, 219), Limit(false, 219),
         0x00CA0000},
        {"no limits", none, none, none, none, 0x00CF0000},
        {"all four referenced", Limit(true, 0, 1), Limit(true, 0, 1), Limit(true, 0, 1), Limit(true, 0, 1),
         0x00CA0000},
        {"a minimum, no maximum", Limit(false, 200), none, Limit(false, 100), none, 0x00CF0000},
        {"a minimum and a maximum", Limit(false, 200), Limit(false, 800), Limit(false, 100), Limit(false, 600),
         0x00CE0000},
        {"equal on one axis only", Limit(false, 200), Limit(false, 200), Limit(false, 100), none, 0x00CE0000},
        {"a referenced maximum", Limit(false, 200), Limit(true, 0, 1), Limit(false, 100), none, 0x00CE0000},
    };
    for (const Case& c : cases) {
        HV::LLayoutDescriptor layout;
        // Axis 0 takes the X limits and axis 1 the Y limits.
        layout.SetSizeLimits(0, c.minX, c.maxX);
        layout.SetSizeLimits(1, c.minY, c.maxY);
        EXPECT_EQ(HV::GetMainWindowStyle(layout), c.style) << c.what;
    }
}

class PlacementRestore : public ApplicationBaseWin
{
protected:
    void SetUp() override
    {
        ApplicationBaseWin::SetUp();
        // A 1000 x 800 desktop keeps the clamping numbers in these tests small.
        velmora::platform::SetScreenSize(1000, 800);
        // A 300 x 200 window at the origin, wholly inside the desktop.
        m_window = CreateWindowExW(0, u"PlacementTest", u"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(m_window);
        // Puts the screen back to 1920 x 1080 for later tests.
        velmora::platform::SetScreenSize(1920, 1080);
        ApplicationBaseWin::TearDown();
    }

    // Moves the window to before, restores from the optional saved placement with an empty
    // constraint, and returns where the window ended.
    RECT Restore(const RECT& before, const void* saved = nullptr, std::uint32_t size = 0)
    {
        MoveWindow(m_window, before.left, before.top, before.right - before.left, before.bottom - before.top, TRUE);
        HV::RestoreWindowPlacement(m_window, saved, size, {});
        RECT after{};
        GetWindowRect(m_window, &after);
        return after;
    }

    HWND m_window = nullptr;
};

TEST_F(PlacementRestore, TheWindowEndsWhollyOnTheDesktop)
{
    struct Case {
        const char* what;
        RECT before;
        RECT after;
    };
    // Windows partly off the desktop are shifted back with their size kept, so -30,-20 goes to 0,0
    // and 900,700 moves left 200 and up 100; a window larger than the desktop is cut to it.
    const Case cases[] = {
        {"inside stays", {100, 50, 400, 250}, {100, 50, 400, 250}},
        {"negative left and top", {-30, -20, 270, 180}, {0, 0, 300, 200}},
        {"past the right and bottom", {900, 700, 1200, 900}, {700, 600, 1000, 800}},
        {"larger than the desktop", {-50, 100, 1450, 1100}, {0, 0, 1000, 800}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Restore(c.before), c.after) << c.what;
}

TEST_F(PlacementRestore, ASavedPlacementOfTheRightSizeOnly)
{
    WINDOWPLACEMENT saved{};
    saved.length = sizeof saved;
    saved.showCmd = SW_SHOWNORMAL;
    saved.rcNormalPosition = {120, 80, 520, 380};
    const RECT before{10, 10, 310, 210};
    // A placement of exactly sizeof WINDOWPLACEMENT is applied.
    EXPECT_EQ(Restore(before, &saved, sizeof saved), (RECT{120, 80, 520, 380}));
    // A size four bytes short is ignored, and the window stays where it was.
    EXPECT_EQ(Restore(before, &saved, sizeof saved - 4), before);
    // A null placement is ignored even with the right size.
    EXPECT_EQ(Restore(before, nullptr, sizeof saved), before);

    // A minimised window comes back restored; the constraint runs before
    // the window is moved onto the desktop.
    saved.showCmd = SW_SHOWMINIMIZED;
    MoveWindow(m_window, 0, 0, 300, 200, TRUE);
    // The constraint widens the saved 400-wide rectangle to 900, spanning 120 to 1020; fitting it
    // onto the 1000-wide desktop then shifts it left by 20, to 100 to 1000.
    HV::RestoreWindowPlacement(m_window, &saved, sizeof saved, [](RECT& rect) { rect.right = rect.left + 900; });
    EXPECT_FALSE(IsIconic(m_window));
    RECT after{};
    GetWindowRect(m_window, &after);
    EXPECT_EQ(after, (RECT{100, 80, 1000, 380}));
}

// The largest client size a window took.
SIZE g_largest{};
// Records the largest client width and height seen in WM_SIZE and otherwise leaves the message to
// the default procedure.
LRESULT CALLBACK LargestSizeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SIZE) {
        g_largest.cx = std::max<LONG>(g_largest.cx, LOWORD(lParam));
        g_largest.cy = std::max<LONG>(g_largest.cy, HIWORD(lParam));
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(PlacementRestore, ADamagedSavedPlacementIsCutToTheDesktopBeforeTheWindowTakesIt)
{
    // A system that lets windows grow far past this desktop of 1000 x 800.
    velmora::platform::SetSystemMetric(SM_CXMAXTRACK, 8000);
    velmora::platform::SetSystemMetric(SM_CYMAXTRACK, 8000);
    SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LargestSizeProcedure));
    WINDOWPLACEMENT saved{};
    saved.length = sizeof saved;
    saved.showCmd = SW_SHOWNORMAL;
    // Edges near the 32-bit limit: the width, 4,000,000,000, does not fit in a LONG.
    saved.rcNormalPosition = {-2000000000, 300, 2000000000, 2000000000};
    // Cleared just before the restore so only sizes from it are seen.
    g_largest = {};
    EXPECT_EQ(Restore({10, 10, 310, 210}, &saved, sizeof saved), (RECT{0, 0, 1000, 800}));
    EXPECT_EQ((std::vector<LONG>{g_largest.cx, g_largest.cy}), (std::vector<LONG>{1000, 800}))
        << "never larger than the desktop";
    // Puts the track metrics back to 0 for later tests.
    velmora::platform::SetSystemMetric(SM_CXMAXTRACK, 0);
    velmora::platform::SetSystemMetric(SM_CYMAXTRACK, 0);
}

} // namespace
