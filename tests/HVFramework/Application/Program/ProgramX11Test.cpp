// The probe program on an X server (run under Xvfb): its main window is
// mapped under its title, its renderers (OpenGL through GLX, and GDI) paint
// the main control, and the user's Alt+F4 or the window manager's close
// request ends it with 0, its place kept for the next start; so does the
// server going away under it.
#include "ProbeProcess.h"
#include "X11Server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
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

TEST(ProgramX11, TheMainWindowIsTitledAndPaintedAndEitherCloseRoadEndsItWithZeroKeepingItsPlace)
{
    Server server;
    ASSERT_NE(server.get(), nullptr) << "run under Xvfb";

    struct Road {
        const char* name;
        const char* script;
        std::function<void(Window)> end;
    };
    const Road roads[] = {
        {"Alt+F4 through the keyboard", "renderer=0,move=140:90,rect",
         [&](Window) {
             server.Key(XK_Alt_L, true);
             server.Key(XK_F4, true);
             server.Key(XK_F4, false);
             server.Key(XK_Alt_L, false);
         }},
        {"the window manager's close request", "renderer=0,move=220:130,rect",
         [&](Window window) { server.RequestClose(window); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Probe program(road.script, {}, true);
        ASSERT_TRUE(program.Started());
        const std::optional<std::string> rect = program.ReadLine();
        ASSERT_TRUE(rect);
        ASSERT_EQ(rect->rfind("rect ", 0), 0u) << *rect;
        ASSERT_EQ(program.ReadLine(), "ready");

        // The server takes the map, the focus and the first frame in the
        // program's own time.
        Window window = 0;
        std::uint32_t pixel = 0;
        const bool shown = program.WaitFor([&] {
            window = FindOfClass(server.get(), DefaultRootWindow(server.get()), kMainWindowClass);
            if (window == 0 || !server.GeometryOf(window).viewable)
                return false;
            const Server::Geometry geometry = server.GeometryOf(window);
            pixel = server.PixelAt(window, geometry.width / 2, geometry.height / 2);
            return pixel == 0xFF008080 && server.FocusedWindow() == window;
        });
        ASSERT_NE(window, 0u);
        EXPECT_TRUE(shown) << "viewable, painted and focused";
        EXPECT_EQ(pixel, 0xFF008080u) << "the main control's teal";
        // The main control's label names the window.
        EXPECT_EQ(server.NameOf(window), "Probe Grüße");
        EXPECT_EQ(server.NetNameOf(window), "Probe Grüße");

        road.end(window);
        EXPECT_TRUE(program.RestOfOutput().empty());
        EXPECT_EQ(program.Wait(), 0);

        // The next start comes back to the same place.
        Probe next("rect,close");
        ASSERT_TRUE(next.Started());
        EXPECT_EQ(next.ReadLine(), rect);
        EXPECT_EQ(next.ReadLine(), "ready");
        EXPECT_EQ(next.Wait(), 0);
    }
}

TEST(ProgramX11, LosingTheDisplayEndsTheProgramInOrderWithZeroKeepingItsPlace)
{
    struct Case {
        const char* renderer;
        const char* script;
    };
    const Case cases[] = {
        {"GDI+", "move=300:200,rect,events"},
        {"OpenGL", "renderer=0,move=310:210,rect,events"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer);
        OwnXServer server;
        ASSERT_TRUE(server.display) << "Xvfb did not start";
        Probe program(c.script, {}, server.display);
        ASSERT_TRUE(program.Started());
        const std::optional<std::string> rect = program.ReadLine();
        ASSERT_TRUE(rect);
        ASSERT_EQ(rect->rfind("rect ", 0), 0u) << *rect;
        ASSERT_EQ(program.ReadLine(), "ready");

        server.GoAway();
        // The application shuts down, then its object ends, before the
        // program's static objects go.
        EXPECT_EQ(program.RestOfOutput(), (std::vector<std::string>{"event shutdown", "event destroyed"}));
        EXPECT_EQ(program.Wait(), 0);
        const std::string errors = program.Output();
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;

        // The main window saved its place as it closed.
        Probe next("rect,close");
        ASSERT_TRUE(next.Started());
        EXPECT_EQ(next.ReadLine(), rect);
        EXPECT_EQ(next.ReadLine(), "ready");
        EXPECT_EQ(next.Wait(), 0);
    }
}

} // namespace
} // namespace velmora::test
