// The probe program on an X server (run under Xvfb): its main window is
// mapped, its OpenGL renderer paints the main control through GLX, and it
// leaves with 0, its place kept for the next start.
#include "ProbeProcess.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace velmora::test {
namespace {

constexpr const char* kMainWindowClass = "{de34d962-35a4-4fda-bd01-3c7fdb93d721}_ControlPanel";

// The X window of the window class `name` (WM_CLASS), or 0.
Window FindOfClass(Display* display, Window parent, const std::string& name)
{
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XClassHint hint{};
        if (XGetClassHint(display, children[i], &hint) != 0) {
            if (hint.res_class != nullptr && name == hint.res_class)
                found = children[i];
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        if (found == 0)
            found = FindOfClass(display, children[i], name);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// The pixel at (x, y) of the window as the server shows it (0xRRGGBB).
std::uint32_t PixelAt(Display* display, Window window, int x, int y)
{
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0xFFFFFFFF;
    const std::uint32_t pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

TEST(ProgramX11, TheMainWindowIsMappedPaintedThroughGlxAndLeavesWithZeroKeepingItsPlace)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "run under Xvfb";

    Probe program("renderer=0,rect,stdin-quit", {}, true);
    ASSERT_TRUE(program.Started());
    const std::optional<std::string> rect = program.ReadLine();
    ASSERT_TRUE(rect);
    ASSERT_EQ(rect->rfind("rect ", 0), 0u) << *rect;
    ASSERT_EQ(program.ReadLine(), "ready");

    Window window = 0;
    XWindowAttributes attributes{};
    std::uint32_t pixel = 0;
    // The server takes the map and the first frame in its own time.
    for (int tries = 0; tries < 600; ++tries) {
        window = FindOfClass(display, DefaultRootWindow(display), kMainWindowClass);
        if (window != 0 && XGetWindowAttributes(display, window, &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            pixel = PixelAt(display, window, attributes.width / 2, attributes.height / 2);
            if (pixel == 0x008080)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(window, 0u);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(pixel, 0x008080u) << "the main control's teal";
    XCloseDisplay(display);

    program.WriteLine();
    EXPECT_TRUE(program.RestOfOutput().empty());
    EXPECT_EQ(program.Wait(), 0);

    // The next start comes back to the same place.
    Probe next("rect,quit");
    ASSERT_TRUE(next.Started());
    EXPECT_EQ(next.ReadLine(), rect);
    EXPECT_EQ(next.ReadLine(), "ready");
    EXPECT_EQ(next.Wait(), 0);
}

} // namespace
} // namespace velmora::test
