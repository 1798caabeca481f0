// The panel session on an X display (the tests' Xvfb): the walk played
// through the X server's test extension gives, step by step, the same pixels
// as the headless walk in the skin of the display's DPI, read back from the
// server; the panel's X window carries the panel's class, and the window
// manager's close request and Alt+F4 end the session with exit code 0.
#include "SessionRun.h"
#include "X11Server.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace velmora::test;
using namespace std::chrono_literals;

constexpr char kPanelClass[] = "{de34d962-35a4-4fda-bd01-3c7fdb93d721}_ControlPanel";

class PanelSessionX11Test : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        headless = DataRoot() / "headless";
        fs::remove_all(headless);
        headlessRun = RunSession({"--headless", "--screenshots", headless.string()});
    }

    static inline fs::path headless;
    static inline SessionRun headlessRun;
};

TEST_F(PanelSessionX11Test, TheWalkThroughTheServerShowsTheHeadlessPixels)
{
    ASSERT_EQ(headlessRun.status, 0) << headlessRun.output;
    // Held while the sessions come and go: the server resets when its last
    // client leaves, and a session connecting during the reset would fail.
    const std::unique_ptr<Display, int (*)(Display*)> held(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(held);
    struct Case {
        int dpi;
        const char* skin;
    };
    for (const Case& c : {Case{96, "Default_Kestrine"}, Case{192, "HighDPI_Kestrine"}}) {
        SCOPED_TRACE(c.skin);
        const fs::path shots = DataRoot() / ("display-" + std::to_string(c.dpi));
        fs::remove_all(shots);
        const SessionRun run =
            RunSession({"--walk", "--dpi", std::to_string(c.dpi), "--screenshots", shots.string()}, true);
        ASSERT_EQ(run.status, 0) << run.output;
        for (const char* step : kSteps) {
            const auto onDisplay = ReadImage(shots / "display" / (std::string(step) + ".png"));
            const auto alone = ReadImage(headless / c.skin / (std::string(step) + ".png"));
            ASSERT_TRUE(onDisplay && alone) << step;
            EXPECT_TRUE(*onDisplay == *alone) << step;
        }
    }
}

// Chooses the renderer for every run under `root` as the machine-wide
// settings file of the installation holds it: 0 OpenGL, 1 GDI+.
void ChooseRenderer(const fs::path& root, int type)
{
    for (const char* run : {"display", "Default_Kestrine", "HighDPI_Kestrine"}) {
        const fs::path folder =
            root / run / "C/ProgramData/Corvane Professional/{de34d962-35a4-4fda-bd01-3c7fdb93d721}";
        fs::create_directories(folder);
        std::ofstream(folder / "AppSettings.ini") << "; Settings of Velmora\n; version 1_0_0\nRendererType=" << type
                                                  << "\n";
    }
}

// The largest difference of one colour channel between two images of the
// same size.
int LargestChannelDifference(const velmora::platform::PixelImage& a, const velmora::platform::PixelImage& b)
{
    int largest = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            largest = std::max(largest, std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                                                 static_cast<int>((b.pixels[i] >> shift) & 0xFF)));
    return largest;
}

TEST_F(PanelSessionX11Test, TheOpenGLRendererPaintsTheStartThroughTheServerAsHeadless)
{
    // GLX on the server and EGL headless both rasterise in software; they
    // may round a blended edge differently, by a step or two.
    constexpr int kTolerance = 4;
    ASSERT_EQ(headlessRun.status, 0) << headlessRun.output;
    const std::unique_ptr<Display, int (*)(Display*)> held(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(held);
    const fs::path root = DataRoot() / "opengl";
    const fs::path shots = DataRoot() / "opengl-screenshots";
    fs::remove_all(root);
    fs::remove_all(shots);
    ChooseRenderer(root, 0);
    const std::vector<std::string> folders = {"--data-root", root.string(), "--screenshots", shots.string()};
    std::vector<std::string> headlessArguments{"--headless"};
    headlessArguments.insert(headlessArguments.end(), folders.begin(), folders.end());
    const SessionRun alone = RunSession(headlessArguments);
    ASSERT_EQ(alone.status, 0) << alone.output;
    std::vector<std::string> walkArguments{"--walk", "--dpi", "96"};
    walkArguments.insert(walkArguments.end(), folders.begin(), folders.end());
    const SessionRun onDisplay = RunSession(walkArguments, true);
    ASSERT_EQ(onDisplay.status, 0) << onDisplay.output;

    const auto glx = ReadImage(shots / "display" / "01-start.png");
    const auto egl = ReadImage(shots / "Default_Kestrine" / "01-start.png");
    const auto gdiplus = ReadImage(headless / "Default_Kestrine" / "01-start.png");
    ASSERT_TRUE(glx && egl && gdiplus);
    ASSERT_EQ(glx->width, egl->width);
    ASSERT_EQ(glx->height, egl->height);
    EXPECT_LE(LargestChannelDifference(*glx, *egl), kTolerance);
    // The setting was taken: the OpenGL picture is not the GDI+ one.
    EXPECT_FALSE(*egl == *gdiplus);
}

// The session without the walk, running until its window is closed, in a
// data root of its own under `dataRoot`.
ChildProcess StartSession(const fs::path& dataRoot)
{
    ChildProcess::Options options;
    options.output = (DataRoot() / "running-session.log").string();
    return ChildProcess({PANEL_SESSION_PROGRAM, "--dpi", "96", "--data-root", dataRoot.string()}, options);
}

// The mapped top-level X windows whose class is the panel's.
std::vector<Window> PanelWindows(Display* display)
{
    std::vector<Window> found;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned i = 0; i < count; ++i) {
        XClassHint hint{};
        XWindowAttributes attributes{};
        if (XGetClassHint(display, children[i], &hint) == 0)
            continue;
        if (hint.res_class != nullptr && std::strcmp(hint.res_class, kPanelClass) == 0 &&
            XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            found.push_back(children[i]);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XFree(children);
    return found;
}

// The panel windows mapped now that are not among `before`.
std::vector<Window> PanelWindowsSince(Display* display, const std::vector<Window>& before)
{
    std::vector<Window> found = PanelWindows(display);
    std::erase_if(found, [&](Window window) { return std::find(before.begin(), before.end(), window) != before.end(); });
    return found;
}

// The panel's X window that the session just started has mapped: one that
// is not among `before`, waiting until it comes (0 when it never did).
Window NewPanelWindow(Display* display, const std::vector<Window>& before)
{
    const auto deadline = std::chrono::steady_clock::now() + kProgramDeadline / 2;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const std::vector<Window> found = PanelWindowsSince(display, before); !found.empty())
            return found.front();
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

using velmora::test::RequestWindowClose;

// The main window's saved placement as the installation's registry file
// holds it ("hex:..."), or empty when none was saved.
std::string SavedPlacement(const fs::path& installation)
{
    std::ifstream registry(installation / "registry.reg");
    std::string line;
    bool inKey = false;
    while (std::getline(registry, line)) {
        if (!line.empty() && line.front() == '[')
            inKey = line.find(std::string("\\") + kPanelClass + "]") != std::string::npos &&
                    line.rfind("[HKEY_CURRENT_USER\\Software\\", 0) == 0;
        else if (inKey && line.rfind("\"WP\"=", 0) == 0)
            return line.substr(5);
    }
    return {};
}

TEST(PanelSessionCloseX11Test, TheCloseRequestAndAltF4EndTheSessionWithZeroAndSaveThePlacement)
{
    const std::function<void(Display*, Window)> closes[] = {
        RequestWindowClose,
        [](Display* display, Window window) {
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XSync(display, False);
            const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
            const KeyCode f4 = XKeysymToKeycode(display, XK_F4);
            XTestFakeKeyEvent(display, alt, True, CurrentTime);
            XTestFakeKeyEvent(display, f4, True, CurrentTime);
            XTestFakeKeyEvent(display, f4, False, CurrentTime);
            XTestFakeKeyEvent(display, alt, False, CurrentTime);
            XSync(display, False);
        },
    };
    // One connection throughout: the server resets when its last client
    // leaves, and a connection made during the reset fails.
    const std::unique_ptr<Display, int (*)(Display*)> held(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(held);
    Display* display = held.get();
    for (std::size_t i = 0; i < std::size(closes); ++i) {
        SCOPED_TRACE(i == 0 ? "WM_DELETE_WINDOW" : "Alt+F4");
        const fs::path root = DataRoot() / ("close-" + std::to_string(i));
        fs::remove_all(root);
        const std::vector<Window> before = PanelWindows(display);
        ChildProcess session = StartSession(root);
    ASSERT_TRUE(session.Started()) << session.SpawnError();
        const Window window = NewPanelWindow(display, before);
        ASSERT_NE(window, 0u) << "no X window of class " << kPanelClass << "\n" << session.Output();
        EXPECT_EQ(SavedPlacement(root / "display"), "") << "a placement before the close";
        closes[i](display, window);
        EXPECT_EQ(session.Wait(), 0) << session.Output();
        // The window's placement (a WINDOWPLACEMENT of 44 bytes) under the
        // program's key of the user's registry.
        EXPECT_EQ(SavedPlacement(root / "display").substr(0, 16), "hex:2c,00,00,00,");
    }
}

} // namespace

namespace {

// Whether `upper` lies above `lower` among the screen's top-level windows.
bool LiesAbove(Display* display, Window upper, Window lower)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return false;
    const std::vector<Window> bottomToTop(children, children + count);
    XFree(children);
    const auto upperAt = std::find(bottomToTop.begin(), bottomToTop.end(), upper);
    const auto lowerAt = std::find(bottomToTop.begin(), bottomToTop.end(), lower);
    return upperAt != bottomToTop.end() && lowerAt != bottomToTop.end() && upperAt > lowerAt;
}

// A window of another program, raised over the panel's `window`. The panel
// may still be raising itself as it starts: the cover is raised again until
// it stays above. 0 when it never did.
Window CoverWindow(Display* display, Window window)
{
    const Window cover = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1280, 1024, 0, 0, 0);
    XMapRaised(display, cover);
    const auto deadline = std::chrono::steady_clock::now() + kProgramDeadline / 2;
    while (std::chrono::steady_clock::now() < deadline) {
        XRaiseWindow(display, cover);
        XSync(display, False);
        if (LiesAbove(display, cover, window))
            return cover;
        std::this_thread::sleep_for(10ms);
    }
    XDestroyWindow(display, cover);
    return 0;
}

// Runs `program` in the installation at `root` to its end: its exit code and
// what it printed.
SessionRun RunInInstallation(const fs::path& root, std::vector<std::string> arguments, const std::string& log)
{
    ChildProcess::Options options;
    options.environment = {"VELMORA_ROOT=" + root.string()};
    options.output = (DataRoot() / log).string();
    return RunProgram(std::move(arguments), options);
}

// A panel session started on the display, its window then covered by
// another client's: what a second start must bring to the top.
struct CoveredPanel {
    CoveredPanel(Display* display, const fs::path& root) : before(PanelWindows(display)), session(StartSession(root)) {}

    std::vector<Window> before; // the panel windows before the session
    ChildProcess session;
    Window window = 0;
    Window cover = 0;
};

void ShowAndCover(Display* display, CoveredPanel& panel)
{
    ASSERT_TRUE(panel.session.Started()) << panel.session.SpawnError();
    panel.window = NewPanelWindow(display, panel.before);
    ASSERT_NE(panel.window, 0u) << panel.session.Output();
    panel.cover = CoverWindow(display, panel.window);
    ASSERT_NE(panel.cover, 0u) << "the panel stayed above every other window";
}

TEST(PanelSecondStartX11Test, ASecondVelmoraRaisesTheRunningPanelAndEndsWithoutAWindow)
{
    const std::unique_ptr<Display, int (*)(Display*)> held(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(held);
    Display* display = held.get();
    const fs::path root = DataRoot() / "instances";
    fs::remove_all(root);
    CoveredPanel first(display, root);
    ASSERT_NO_FATAL_FAILURE(ShowAndCover(display, first));
    // Velmora itself, started as a user would in the same installation.
    const SessionRun second = RunInInstallation(root / "display", {VELMORA_PROGRAM, "-second"}, "second.log");
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(PanelWindowsSince(display, first.before), std::vector<Window>{first.window})
        << "the second start made no window";
    EXPECT_TRUE(LiesAbove(display, first.window, first.cover)) << "the running panel was raised";
    XDestroyWindow(display, first.cover);
    RequestWindowClose(display, first.window);
    EXPECT_EQ(first.session.Wait(), 0) << first.session.Output();
}

TEST(PanelControlPanelX11Test, WrenfieldRaisesTheRunningPanelOrStartsTheRegisteredProgram)
{
    const std::unique_ptr<Display, int (*)(Display*)> held(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(held);
    Display* display = held.get();
    const fs::path root = DataRoot() / "control-panel";
    fs::remove_all(root);

    // No panel runs: the program that "SoftwarePath" and "ControlPanelApp"
    // name is started, shown normally (1).
    const SessionRun alone = RunInInstallation(root / "display", {CONTROL_PANEL_HOST}, "control-panel.log");
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.output, "controlPanel 0\nstart C:\\Program Files\\Velmora\\Velmora.exe 1\n");

    // The panel runs under another program's window: it comes to the top,
    // and nothing is started.
    CoveredPanel panel(display, root);
    ASSERT_NO_FATAL_FAILURE(ShowAndCover(display, panel));
    const SessionRun beside = RunInInstallation(root / "display", {CONTROL_PANEL_HOST}, "control-panel.log");
    EXPECT_EQ(beside.status, 0);
    EXPECT_EQ(beside.output, "controlPanel 0\n");
    EXPECT_TRUE(LiesAbove(display, panel.window, panel.cover)) << "the running panel was brought to the foreground";
    EXPECT_EQ(PanelWindowsSince(display, panel.before), std::vector<Window>{panel.window});
    XDestroyWindow(display, panel.cover);
    RequestWindowClose(display, panel.window);
    EXPECT_EQ(panel.session.Wait(), 0) << panel.session.Output();
}

} // namespace
