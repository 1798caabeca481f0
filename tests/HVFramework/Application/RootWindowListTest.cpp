// The application's list of root windows: indexes, the active window, the
// measurement renderer and the pointer services that go through it.
#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"

#include "HeadlessWindow.h"
#include "RecordingRenderer.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

struct Windows
{
    // The cursor check below reads the first window's client point (5, 6) at screen (105, 56), so
    // its client area starts at (100, 50) on the screen.
    Windows() : first(40, 30, 100, 50), second(40, 30, 300, 200)
    {
        // Each root gets its own recording renderer. The checks below compare the renderer the
        // application reports against these by identity. Because the members are declared before
        // the roots, the windows and renderers exist before this body runs, and they are destroyed
        // after the roots.
        firstRoot = HV::LRootWindow::Create(HV::RCPtr<HV::LRenderer>(firstRenderer.Get()), &first);
        secondRoot = HV::LRootWindow::Create(HV::RCPtr<HV::LRenderer>(secondRenderer.Get()), &second);
    }

    HV::RCPtr<RecordingRenderer> firstRenderer{new RecordingRenderer};
    HV::RCPtr<RecordingRenderer> secondRenderer{new RecordingRenderer};
    HeadlessWindow first;
    HeadlessWindow second;
    HV::RCPtr<HV::LRootWindow> firstRoot;
    HV::RCPtr<HV::LRootWindow> secondRoot;
};

TEST(RootWindowList, IndexesActiveWindowAndMeasurementRenderer)
{
    HV::LFrameworkApp app;
    Windows w;
    // With an empty list there is neither a measurement renderer nor an active root window.
    EXPECT_FALSE(app.GetMeasurementRenderer());
    EXPECT_FALSE(app.GetActiveRootWindow());
    // AddRootWindow returns the window's index in the list, so the first window gets 0 and the
    // second gets 1.
    EXPECT_EQ(app.AddRootWindow(w.firstRoot), 0);
    EXPECT_EQ(app.AddRootWindow(w.secondRoot), 1);
    // A listed window keeps its place.
    EXPECT_EQ(app.AddRootWindow(w.firstRoot), 0);
    // A null root is refused with -1 and not listed, so the size stays 2.
    EXPECT_EQ(app.AddRootWindow(nullptr), -1);
    EXPECT_EQ(app.GetRootWindows().size(), 2u);
    // The measurement renderer is the renderer of the window at index 0.
    EXPECT_EQ(app.GetMeasurementRenderer().Get(), w.firstRenderer.Get());

    // The last active one.
    EXPECT_EQ(app.GetActiveRootWindow(), w.secondRoot);
    // Both windows start active. Deactivating the second makes the earlier-listed first window the
    // active one.
    w.second.SetActive(false);
    EXPECT_EQ(app.GetActiveRootWindow(), w.firstRoot);
    w.first.SetActive(false);
    EXPECT_FALSE(app.GetActiveRootWindow());

    // RemoveRootWindow returns 0 for a listed window and -1 once that window is gone. The
    // measurement renderer then moves to the window that is now first.
    EXPECT_EQ(app.RemoveRootWindow(w.firstRoot.Get()), 0);
    EXPECT_EQ(app.RemoveRootWindow(w.firstRoot.Get()), -1);
    EXPECT_EQ(app.GetMeasurementRenderer().Get(), w.secondRenderer.Get());
    EXPECT_EQ(app.RemoveRootWindow(w.secondRoot.Get()), 0);
}

TEST(RootWindowList, PointerServicesGoThroughTheActiveWindow)
{
    HV::LFrameworkApp app;
    Windows w;
    app.AddRootWindow(w.firstRoot);
    app.AddRootWindow(w.secondRoot);
    // Only the first window stays active, so the cursor position and buttons are read from it.
    w.second.SetActive(false);
    w.first.SetCursorPosition(5, 6);
    w.first.SetButtons(4);
    // The active window's client point on the screen.
    EXPECT_EQ(app.GetCursorPos(), (HV::PointT<int>{105, 56}));
    EXPECT_EQ(app.GetMouseButtons(), 4);
    w.first.SetActive(false);
    // With no active window the services answer (0, 0) and 0, not the last values they read.
    EXPECT_EQ(app.GetCursorPos(), (HV::PointT<int>{0, 0}));
    EXPECT_EQ(app.GetMouseButtons(), 0);
    app.RemoveRootWindow(w.firstRoot.Get());
    app.RemoveRootWindow(w.secondRoot.Get());
}

} // namespace
} // namespace velmora::test
