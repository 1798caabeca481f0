// The root window's painting side and services: size negotiation, client
// rectangle, cursor, modifiers, capture, the idle pass and deferred close.
#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "Notification/NotificationCenter.h"
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::PointT;

// Appends its label to a shared log for every notification it receives.
class LoggingClient : public HV::LNotificationClient
{
public:
    // Holds the log by reference, so the vector must outlive the client; in these tests both live
    // in the test body. The label is moved in.
    LoggingClient(std::vector<std::string>& log, std::string label) : m_log(log), m_label(std::move(label)) {}
    // Ignores which distributor sent the notification and what it carries; only the order of
    // arrival is recorded.
    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                           const HV::RCPtr<HV::LNotification>&) override
    {
        m_log.push_back(m_label);
        return 0;
    }

private:
    std::vector<std::string>& m_log;
    std::string m_label;
};

// Counts the times it is told it lost the capture.
class CaptureWatcher : public HV::LControl
{
public:
    using HV::LControl::LControl;
    // Counts first, then runs the base handler, so the control still does what LControl does on
    // losing capture.
    HRESULT OnCaptureLost() override
    {
        ++lost;
        return HV::LControl::OnCaptureLost();
    }
    int lost = 0;
};

using RootWindowTest = WindowFixture;

TEST_F(RootWindowTest, ClientSizeIsConstrainedByTheRootControlsLimits)
{
    // Equal minimum and maximum on both axes pin the client size to 324 by 219.
    ASSERT_EQ(Open(OneSkin(R"(<SubControl Class="Test.Control" Name="main" XMinSizeAbs="324" XMaxSizeAbs="324"
                                 YMinSizeAbs="219" YMaxSizeAbs="219"><Skin Name="M" LookList="Red"/></SubControl>)"),
                   u"main", 324, 219),
              0);
    for (const PointT<LONG> proposal : {PointT<LONG>{100, 100}, PointT<LONG>{2000, 50}, PointT<LONG>{324, 219}}) {
        PointT<LONG> size = proposal;
        // ConstrainClientSize reports whether it changed the proposal. It returns true for 100 by
        // 100 and 2000 by 50, both pulled to 324 by 219, and false for the exact size.
        EXPECT_EQ(root->ConstrainClientSize(size), !(proposal == PointT<LONG>{324, 219}));
        EXPECT_EQ(size, (PointT<LONG>{324, 219}));
    }
    // Without a root control only the minimum of 1 by 1 holds.
    root->SetRootControl(nullptr);
    // Both axes below 1 are raised: 0 becomes 1 and -5 becomes 1, and the change is reported.
    PointT<LONG> size{0, -5};
    EXPECT_TRUE(root->ConstrainClientSize(size));
    EXPECT_EQ(size, (PointT<LONG>{1, 1}));
    size = {500, 20};
    // A size above the floor passes unchanged, and the call returns false.
    EXPECT_FALSE(root->ConstrainClientSize(size));
    EXPECT_EQ(size, (PointT<LONG>{500, 20}));
}

TEST_F(RootWindowTest, ANewClientRectangleResizesTheTreeAndTheSameOneDoesNothing)
{
    ASSERT_EQ(Open(OneSkin(R"(<SubControl Class="Test.Control" Name="main"><Skin Name="M" LookList="Red"/></SubControl>)"),
                   u"main", 200, 100),
              0);
    window->calls.clear();
    // This is the rectangle the window already has, so nothing is forwarded to the window.
    root->SetClientRect({100, 50, 200, 100});
    EXPECT_TRUE(window->calls.empty());
    root->SetClientRect({100, 50, 300, 120});
    ASSERT_FALSE(window->calls.empty());
    EXPECT_EQ(window->calls.front(), "SetClientRect 100 50 300 120");
    // The root control follows the new size at the tree's origin.
    EXPECT_EQ(RootControl()->GetPlacementRectangle(), (HV::RectT<double>{0, 0, 300, 120}));
    // The size step asked for a full repaint.
    EXPECT_EQ(PaintNow().size(), 1u);
    // The single draw is clipped to the whole new client area.
    EXPECT_EQ(app.Renderer().records[0].clip, (HV::RectT<double>{0, 0, 300, 120}));
}

TEST_F(RootWindowTest, CursorModifiersAndCapture)
{
    MakeWindow(100, 100);
    // 0 stands for the arrow; the previous cursor comes back.
    EXPECT_EQ(root->SetCursor(0), 0u);
    EXPECT_EQ(window->GetCurrentCursor(), app.GetCursorByName(u"UI_CURSOR_ARROW"));
    // SetCursor(7) hands back the arrow that 0 installed.
    EXPECT_EQ(root->SetCursor(7), app.GetCursorByName(u"UI_CURSOR_ARROW"));

    app.SetKeyDown(0x11, true);  // Ctrl
    app.SetKeyDown(0x12, true);  // Alt
    // Ctrl and Alt together give 0x41; adding Shift makes 0x49, so Shift contributes 0x08.
    EXPECT_EQ(root->GetModifierKeys(), 0x41);
    app.SetKeyDown(0x10, true);  // Shift
    EXPECT_EQ(root->GetModifierKeys(), 0x49);

    // Made without a parent, so they sit outside the window's tree.
    HV::RCPtr<CaptureWatcher> first(new CaptureWatcher(nullptr, u"first", true));
    HV::RCPtr<CaptureWatcher> second(new CaptureWatcher(nullptr, u"second", true));
    // A null control is refused with E_INVALIDARG; clearing capture goes through
    // ReleaseCaptureControl instead.
    EXPECT_EQ(root->SetCaptureControl(nullptr), E_INVALIDARG);
    EXPECT_EQ(root->SetCaptureControl(first), 0);
    // Handing capture to another control tells the previous holder, once.
    EXPECT_EQ(root->SetCaptureControl(second), 0);
    EXPECT_EQ(first->lost, 1);
    EXPECT_EQ(second->lost, 0);
    // Releasing does not call OnCaptureLost on the holder, and it leaves no capture control.
    EXPECT_EQ(root->ReleaseCaptureControl(), 0);
    EXPECT_EQ(second->lost, 0);
    EXPECT_FALSE(root->GetCaptureControl());
}

TEST_F(RootWindowTest, IdleDrainsTheApplicationCenterBeforeTheWindowsAndClosesAfterTheirQueues)
{
    MakeWindow(100, 100);
    std::vector<std::string> log;
    HV::RCPtr<LoggingClient> center(new LoggingClient(log, "center"));
    HV::RCPtr<LoggingClient> windowClient(new LoggingClient(log, "window"));
    const HV::RCPtr<HV::LNotificationCenter> application = HV::GetApplicationNotificationCenter();
    // One client listens on the application's distributor and the other on the root window's, each
    // for its own ID.
    center->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(application.Get()), u"NID_TEST_A", 0);
    windowClient->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(root.Get()), u"NID_TEST_B", 0);
    // The close is requested before anything is posted, yet its EndDialog comes only after both
    // queues are delivered.
    EXPECT_EQ(root->RequestClose(7), 0);
    root->PostNotification(u"NID_TEST_B", nullptr);
    // Posted after the window's notification, yet delivered first: the idle pass empties the
    // application center before the windows.
    application->PostNotification(u"NID_TEST_A", nullptr);
    window->calls.clear();
    app.OnIdle(true);
    EXPECT_EQ(log, (std::vector<std::string>{"center", "window"}));
    EXPECT_EQ(window->calls, (std::vector<std::string>{"EndDialog 7"}));
    EXPECT_FALSE(root->IsCloseRequested());
    // Both clients unregister, so no registration is left pointing at these local clients once the
    // test ends.
    center->UnregisterAll();
    windowClient->UnregisterAll();
}

TEST_F(RootWindowTest, WithoutAnOSWindowNothingReachesOut)
{
    // A root window with a null OS window, drawing into the fixture's renderer.
    HV::RCPtr<HV::LRootWindow> bare = HV::LRootWindow::Create(HV::RCPtr<HV::LRenderer>(&app.Renderer()), nullptr);
    EXPECT_EQ(bare->RequestClose(0), E_FAIL);
    // Without a window, the client rectangle falls back to 1024 by 768 at the origin, and the
    // cursor and buttons read as zero.
    EXPECT_EQ(bare->GetClientRectOnScreen(), (HV::RectT<LONG>{0, 0, 1024, 768}));
    EXPECT_EQ(bare->GetCursorPos(), (PointT<LONG>{0, 0}));
    EXPECT_EQ(bare->GetMouseButtons(), 0);
    EXPECT_EQ(bare->SetCursor(0), 0u);
}

} // namespace
} // namespace velmora::test
