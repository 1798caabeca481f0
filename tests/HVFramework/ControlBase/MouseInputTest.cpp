// Pointer input through the root window: presses, releases, clicks, drags
// past the threshold, the capture, hover and the hover cursor, and the
// wheel's way up the tree and beneath floating controls.
#include "ControlBase/Control.h"
#include "ControlBase/ControlCreator.h"
#include "ControlBase/RootWindow.h"
#include "ControlTestSupport.h"
#include "SyntheticInput.h"
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::PointT;

// What the input controls were called with, one line each, "<name>.<hook>".
std::vector<std::string>& InputLog()
{
    // A function-local static, so every test in the file shares one log; SetUp and OpenInput both
    // clear it so that lines from an earlier test or from building the tree never reach an
    // expectation.
    static std::vector<std::string> log;
    return log;
}

// A control that logs its pointer hooks and answers the wheel as told.
class InputControl : public HV::LControl
{
public:
    // The third argument is ignored and the base is always built with false, so every Test.Input
    // control in these trees starts the same way whatever its creator passes.
    InputControl(const HV::RCPtr<HV::LControl>& parent, const HV::String& name, bool)
        : HV::LControl(parent, name, false)
    {
    }

    // What slot 64 answers; 1 leaves the step to others.
    int wheelAnswer = 1;

    // Logs before forwarding, so the press line comes ahead of anything the base does with it,
    // such as taking the capture. A null event is not logged but still goes to the base, which the
    // bad-input test expects to answer E_INVALIDARG.
    HRESULT OnMouseDown(const HV::ConstRCPtr<HV::LMouseButtonParam>& event) override
    {
        if (event)
            Log("OnMouseDown " + Describe(*event));
        return HV::LControl::OnMouseDown(event);
    }
    HRESULT OnMouseUp(const HV::ConstRCPtr<HV::LMouseButtonParam>& event) override
    {
        if (event)
            Log("OnMouseUp " + Describe(*event));
        return HV::LControl::OnMouseUp(event);
    }
    HRESULT OnMouseMove(const HV::ConstRCPtr<HV::LPointWithModifiersParam>& event) override
    {
        // Logged when done: a move that starts a drag sends one of its own
        // first.
        const HRESULT result = HV::LControl::OnMouseMove(event);
        // The point is in the control's own coordinates: the button at 10,10 reports a window move
        // to 20,15 as 10,5.
        const PointT<LONG>& p = event->GetPoint();
        Log("OnMouseMove " + std::to_string(p.x) + "," + std::to_string(p.y));
        return result;
    }
    // Logs only while the capture is still held on entry, so each captured press adds exactly one
    // OnCaptureLost line and a call without a capture adds none.
    HRESULT OnCaptureLost() override
    {
        if (HasCapture())
            Log("OnCaptureLost");
        return HV::LControl::OnCaptureLost();
    }
    HRESULT OnPointerEnter() override
    {
        Log("OnPointerEnter");
        return HV::LControl::OnPointerEnter();
    }
    HRESULT OnPointerLeave() override
    {
        Log("OnPointerLeave");
        return HV::LControl::OnPointerLeave();
    }
    // The three click hooks only log and do not call the base; the tests read the last log line to
    // tell which of them ran.
    void OnLeftClicked(const HV::ConstRCPtr<HV::LMouseButtonParam>&) override { Log("OnLeftClicked"); }
    void OnMiddleClicked(const HV::ConstRCPtr<HV::LMouseButtonParam>&) override { Log("OnMiddleClicked"); }
    void OnRightClicked(const HV::ConstRCPtr<HV::LMouseButtonParam>&) override { Log("OnRightClicked"); }
    // Unlike the button hooks, the wheel point is logged as given, in window coordinates: the leaf
    // at window x 120 logs 125,5. The returned answer decides whether the step climbs on; 1 passes
    // it to the next control.
    int OnMouseWheelVertical(const HV::ConstRCPtr<HV::LMouseWheelParam>& event) override
    {
        const PointT<LONG>& p = event->GetPoint();
        Log("Wheel " + std::to_string(p.x) + "," + std::to_string(p.y));
        return wheelAnswer;
    }
    int OnMouseWheelHorizontal(const HV::ConstRCPtr<HV::LMouseWheelParam>& event) override
    {
        Log("HorizontalWheel");
        return wheelAnswer;
    }
    void OnDragMove(const HV::ConstRCPtr<HV::LPointWithModifiersParam>& event) override
    {
        const PointT<LONG>& p = event->GetPoint();
        Log("OnDragMove " + std::to_string(p.x) + "," + std::to_string(p.y));
    }

    // The drag mode chosen when the left drag begins, as a draggable
    // control's conditions hook does.
    int dragModeOnDrag = 0;
    // Sets the drag mode only on the call where bit 0x80 goes from clear to set, and only for a
    // nonzero dragModeOnDrag. A press whose move never sets the bit keeps mode 0, so its release
    // can still click.
    void OnConditionsChanged(const HV::RCPtr<HV::LConditionsParam>& record) override
    {
        if ((record->GetCurrent() & 0x80) != 0 && (record->GetPrevious() & 0x80) == 0 && dragModeOnDrag != 0)
            m_dragMode = dragModeOnDrag;
    }

    // The tool tip's text and whether an empty one defers to the parent.
    std::string toolTip;
    void SetUseParentToolTip(bool use) { m_useParentToolTip = use; }
    // Each char becomes one char16_t, so only ASCII text comes through unchanged. An empty toolTip
    // gives an empty string, which the tool tip test treats as "no text here".
    HV::String GetToolTipText() override { return HV::String(std::u16string(toolTip.begin(), toolTip.end()).c_str()); }
    // Logs instead of showing anything and returns 0 without calling the base, so the log records
    // which owner was asked to show or hide.
    int ShowToolTip(bool show) override
    {
        Log(std::string("ShowToolTip ") + (show ? "1" : "0"));
        return 0;
    }

    // The hover cursor, as the cursor operations would set it.
    void SetHoverCursor(HV::CursorHandle cursor) { m_cursor = cursor; }

    // Builds "x,y b<button> d<double-click> held<buttons still held>". For example, a left press
    // at local 10,5 gives "10,5 b1 d0 held1", and its release gives "10,5 b1 d0 held0".
    static std::string Describe(const HV::LMouseButtonParam& event)
    {
        const PointT<LONG>& p = event.GetPoint();
        return std::to_string(p.x) + "," + std::to_string(p.y) + " b" + std::to_string(event.GetButton()) + " d" +
               std::to_string(event.GetDoubleClick()) + " held" + std::to_string(event.GetButtons());
    }

private:
    // Each line is prefixed with the control's name, so one log can show the order in which
    // several controls were called.
    void Log(const std::string& line) { InputLog().push_back(Narrow(GetName()) + "." + line); }
};

// A window 200 by 100 holding `controls` under "main" (all of class
// "Test.Input"), with synthetic input and a recorder of the pointer
// notifications.
class MouseInputTest : public WindowFixture
{
protected:
    // Clears the shared log so that lines from a previous test cannot leak into this one.
    void SetUp() override { InputLog().clear(); }

    // The steps run in order: load the skin, register the plain classes and Test.Input, make the
    // window and load "main". Only after that are the synthetic input and recorder built over the
    // live window and root, and the log is cleared last so that lines from loading are dropped.
    // The ASSERT leaves the helper early if "main" fails to load.
    void OpenInput(const std::string& controls)
    {
        // The caller's markup goes inside main's skin, so every named control in a test is a
        // descendant of the root control "main".
        app.LoadDocuments(OneSkin(R"(<SubControl Class="Test.Input" Name="main"><Skin Name="M" LookList="Red">)" +
                                  controls + "</Skin></SubControl>"));
        RegisterPlainControls(*app.GetControlFactory());
        app.GetControlFactory()->RegisterControlCreateFunction(u"Test.Input",
                                                               &HV::CreateControlOfClass<InputControl>);
        MakeWindow(200, 100);
        ASSERT_EQ(root->LoadRootControl(u"main"), 0);
        input = std::make_unique<SyntheticInput>(app, *window, *root);
        recorder = NotificationRecorder::Create();
        InputLog().clear();
    }

    // Walks a slash-separated path from the root control with one FindChildControl per segment;
    // "outer/inner/button" takes three lookups. The loop stops early on a null result, and an
    // empty path returns the root control itself.
    HV::RCPtr<HV::LControl> Find(const char16_t* path)
    {
        HV::RCPtr<HV::LControl> control = RootControl();
        for (const char16_t* name = path; control && *name != 0;) {
            const char16_t* end = name;
            while (*end != 0 && *end != u'/')
                ++end;
            control = control->FindChildControl(HV::String(std::u16string(name, end).c_str()));
            // Steps past the slash, or stays on the terminator after the last segment so the loop
            // condition ends the walk.
            name = *end == 0 ? end : end + 1;
        }
        return control;
    }
    // Every control these tests create is of class Test.Input, so the cast holds for any path that
    // resolves.
    InputControl& Input(const char16_t* path) { return dynamic_cast<InputControl&>(*Find(path)); }

    // Records only the five button notifications; the hover test uses ListenToConditions when it
    // wants the condition notifications.
    void ListenToPointer(const HV::RCPtr<HV::LControl>& control)
    {
        recorder->Listen(control, {u"NID_MOUSE_DOWN", u"NID_MOUSE_UP", u"NID_LEFT_CLICK", u"NID_MIDDLE_CLICK",
                                   u"NID_RIGHT_CLICK"});
    }

    std::unique_ptr<SyntheticInput> input;
    HV::RCPtr<NotificationRecorder> recorder;
};

// The button spans window x 10..59 and y 10..29, so the usual probe point 20,15 falls inside it at
// local 10,5, and 150,80 lies outside it.
constexpr const char* kButton =
    R"(<SubControl Class="Test.Input" Name="button" XPositionAbs="10" YPositionAbs="10" XSizeAbs="50" YSizeAbs="20"><Skin Name="B" LookList="Blue"/></SubControl>)";

TEST_F(MouseInputTest, APressAndReleaseInPlaceIsAClickAfterTheCaptureEnds)
{
    OpenInput(kButton);
    const HV::RCPtr<HV::LControl> button = Find(u"button");
    ListenToPointer(button);
    input->Move(20, 15);
    input->Press(20, 15);
    // The press both sets the control's own capture flag and makes it the root's capture control;
    // the release must clear both.
    EXPECT_TRUE(button->HasCapture());
    EXPECT_EQ(root->GetCaptureControl(), button);
    input->Release(20, 15);
    EXPECT_FALSE(button->HasCapture());
    EXPECT_FALSE(root->GetCaptureControl());
    // The order matters here. OnCaptureLost comes before OnLeftClicked, so the click is dispatched
    // only after the capture is gone.
    EXPECT_EQ(InputLog(), (std::vector<std::string>{"button.OnPointerEnter", "button.OnMouseMove 10,5",
                                                    "button.OnMouseDown 10,5 b1 d0 held1",
                                                    "button.OnMouseUp 10,5 b1 d0 held0", "button.OnCaptureLost",
                                                    "button.OnLeftClicked"}));
    std::vector<std::string> ids;
    for (const RecordedNotification& record : recorder->Records())
        ids.push_back(record.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"NID_MOUSE_DOWN", "NID_MOUSE_UP", "NID_LEFT_CLICK"}));
}

// Reduces recorded notifications to their ids, in the order they arrived.
std::vector<std::string> Ids(const std::vector<RecordedNotification>& records)
{
    std::vector<std::string> ids;
    for (const RecordedNotification& record : records)
        ids.push_back(record.id);
    return ids;
}

TEST_F(MouseInputTest, RightAndMiddleClicksReachTheirOwnHooksAndNotifications)
{
    struct Case
    {
        int button;
        const char* hook;
        const char* notification;
    };
    // Button code 2 reaches the middle hook and code 4 the right hook; code 1 is the left button
    // in the other tests.
    for (const Case& c : {Case{2, "button.OnMiddleClicked", "NID_MIDDLE_CLICK"},
                          Case{4, "button.OnRightClicked", "NID_RIGHT_CLICK"}}) {
        SCOPED_TRACE(c.button);
        // Each case closes and rebuilds the window, so capture, hover and recorder state from the
        // previous case cannot carry over.
        Close();
        OpenInput(kButton);
        ListenToPointer(Find(u"button"));
        input->Move(20, 15);
        // Cleared after the move so that the last line can only come from the click itself.
        InputLog().clear();
        input->Click(20, 15, c.button);
        ASSERT_FALSE(InputLog().empty());
        EXPECT_EQ(InputLog().back(), c.hook);
        EXPECT_EQ(Ids(recorder->Records()), (std::vector<std::string>{"NID_MOUSE_DOWN", "NID_MOUSE_UP", c.notification}));
        EXPECT_FALSE(root->GetCaptureControl());
    }
}

TEST_F(MouseInputTest, MovesUnderCaptureReachTheHolderInItsOwnCoordinatesAndReleasingOutsideIsNoClick)
{
    OpenInput(kButton);
    const HV::RCPtr<HV::LControl> button = Find(u"button");
    input->Move(20, 15);
    input->Press(20, 15);
    InputLog().clear();
    // Outside the button: the move still reaches it, relative to it, and
    // nothing is hovered.
    input->Move(150, 80);
    // The second 10,5 line matches the extra move to the press point that
    // AStartingDragFirstMovesToThePressPoint shows when a drag starts. After it, the holder still
    // receives the outside point, 150,80 minus its origin 10,10.
    EXPECT_EQ(InputLog(), (std::vector<std::string>{"button.OnPointerLeave", "button.OnMouseMove 10,5",
                                                    "button.OnMouseMove 140,70"}));
    EXPECT_FALSE(root->GetHoverControl());
    EXPECT_FALSE(button->IsHovered());
    InputLog().clear();
    input->Release(150, 80);
    // A release outside the holder ends the capture without a click, and the hover then returns to
    // whatever lies under the pointer, here the root control "main".
    EXPECT_EQ(InputLog(), (std::vector<std::string>{"button.OnMouseUp 140,70 b1 d0 held0", "button.OnCaptureLost",
                                                    "main.OnPointerEnter"}));
    EXPECT_EQ(root->GetHoverControl(), RootControl());
}

TEST_F(MouseInputTest, OverTheCaptureHolderTheHoverComesBack)
{
    OpenInput(kButton);
    const HV::RCPtr<HV::LControl> button = Find(u"button");
    // No Move comes before this press, so the pointer starts out directly at the press point.
    input->Press(20, 15);
    input->Move(150, 80);
    EXPECT_FALSE(root->GetHoverControl());
    // While the capture is held, hover is given only to the holder, and only while the pointer is
    // over it.
    input->Move(25, 15);
    EXPECT_EQ(root->GetHoverControl(), button);
    input->Release(25, 15);
    EXPECT_EQ(InputLog().back(), "button.OnLeftClicked");
}

TEST_F(MouseInputTest, ADragStartsAtTheThresholdAndADraggingReleaseClicksOnlyInDragModeZero)
{
    struct Case
    {
        int threshold;
        LONG dx, dy;
        int dragMode;
        bool drags;
        bool clicks;
    };
    // The fields are threshold, dx, dy, dragMode, drags, clicks. Threshold 3 is reached by a move
    // of 3 on either axis, including -3, but not by 2,2. Threshold 0 is reached even by a move of
    // 0,0, and threshold 1 is not. Mode 3 stops the click only when a drag actually began.
    const Case cases[] = {
        {3, 3, 0, 0, true, true},   {3, 0, -3, 0, true, true}, {3, 2, 2, 0, false, true},
        {1, 1, 0, 0, true, true},   {1, 1, 0, 3, true, false}, {1, 0, 0, 3, false, true},
        {0, 0, 0, 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threshold << " " << c.dx << "," << c.dy << " mode " << c.dragMode);
        Close();
        OpenInput(kButton);
        InputControl& button = Input(u"button");
        button.dragModeOnDrag = c.dragMode;
        // Set before the press, because the threshold decides what the following move does.
        ASSERT_EQ(button.SetDragThreshold(c.threshold), 0);
        input->Move(30, 20);
        input->Press(30, 20);
        input->Move(30 + c.dx, 20 + c.dy);
        // While the button is held, exactly one of bits 0x80 and 0x10 is set, depending on whether
        // the move began a drag.
        EXPECT_EQ((button.GetConditions() & 0x80) != 0, c.drags);
        EXPECT_EQ((button.GetConditions() & 0x10) != 0, !c.drags);
        InputLog().clear();
        input->Release(30 + c.dx, 20 + c.dy);
        EXPECT_EQ(!InputLog().empty() && InputLog().back() == "button.OnLeftClicked", c.clicks);
        // After the release, none of the bits in 0xF8 remain, whichever path was taken.
        EXPECT_EQ(button.GetConditions() & 0xF8, 0u);
    }
}

TEST_F(MouseInputTest, AStartingDragFirstMovesToThePressPoint)
{
    OpenInput(kButton);
    ASSERT_EQ(Input(u"button").SetDragThreshold(3), 0);
    input->Press(30, 20);
    InputLog().clear();
    // Threshold 3 is met by the 3-pixel move, so the press point 30,20 (local 20,10) is sent
    // first, then the new point 23,10.
    input->Move(33, 20);
    EXPECT_EQ(InputLog(), (std::vector<std::string>{"button.OnMouseMove 20,10", "button.OnMouseMove 23,10"}));
}

TEST_F(MouseInputTest, WithTwoButtonsHeldTheCaptureEndsWithTheLastRelease)
{
    OpenInput(kButton);
    const HV::RCPtr<HV::LControl> button = Find(u"button");
    input->Move(20, 15);
    // The codes 1 and 4 are pressed together; the held field of the first release shows 4 still
    // down.
    input->Press(20, 15, 1);
    input->Press(20, 15, 4);
    InputLog().clear();
    // Releasing the left button while button 4 is held clicks at once but keeps the capture.
    input->Release(20, 15, 1);
    EXPECT_TRUE(button->HasCapture());
    // The released button's flag stays until the capture ends.
    EXPECT_NE(button->GetConditions() & 0x10, 0u);
    EXPECT_EQ(InputLog(), (std::vector<std::string>{"button.OnMouseUp 10,5 b1 d0 held4", "button.OnLeftClicked"}));
    InputLog().clear();
    // The last release ends the capture and clears bits 0x78, and no right click is logged for it.
    input->Release(20, 15, 4);
    EXPECT_FALSE(button->HasCapture());
    EXPECT_EQ(button->GetConditions() & 0x78, 0u);
    EXPECT_EQ(InputLog(), (std::vector<std::string>{"button.OnMouseUp 10,5 b4 d0 held0", "button.OnCaptureLost"}));
}

TEST_F(MouseInputTest, AControlDisabledWhilePressedGetsItsReleaseWithoutAClick)
{
    OpenInput(kButton);
    const HV::RCPtr<HV::LControl> button = Find(u"button");
    input->Move(20, 15);
    input->Press(20, 15);
    // Disabled through the layout descriptor, with UpdateConditions making it take effect while
    // the capture is still held.
    button->GetLayoutDescriptor()->SetEnabled(false);
    button->UpdateConditions();
    InputLog().clear();
    input->Release(20, 15);
    // The holder still gets its release and loses the capture, but it is not clicked.
    EXPECT_EQ(InputLog(), (std::vector<std::string>{"button.OnMouseUp 10,5 b1 d0 held0", "button.OnCaptureLost"}));
    EXPECT_FALSE(button->HasCapture());
    // Without the capture a disabled or hidden control takes no button.
    InputLog().clear();
    input->Press(20, 15);
    // The hook still logs because InputControl logs before calling the base, yet no capture is
    // taken while the control is disabled.
    EXPECT_EQ(InputLog(), (std::vector<std::string>{"button.OnMouseDown 10,5 b1 d0 held1"}));
    EXPECT_FALSE(root->GetCaptureControl());
    input->Release(20, 15);
    button->GetLayoutDescriptor()->SetEnabled(true);
    button->SetVisible(false);
    // Called directly on a hidden control, both the press and the release hooks answer 1.
    EXPECT_EQ(Input(u"button").OnMouseDown(HV::LMouseButtonParam::Create({1, 1}, 0, 0, 1, 0, 1)), 1);
    EXPECT_EQ(Input(u"button").OnMouseUp(HV::LMouseButtonParam::Create({1, 1}, 0, 0, 1, 0, 0)), 1);
}

// The release still goes to the holder, but a control whose parent (or any
// ancestor) was disabled meanwhile is no longer clicked.
TEST_F(MouseInputTest, AControlWhoseAncestorWasDisabledWhilePressedIsNotClicked)
{
    // Each case disables a different ancestor of the button, the outer one or the nearer one,
    // through SetEnabled rather than the layout descriptor.
    for (const char16_t* disabled : {u"outer", u"outer/inner"}) {
        SCOPED_TRACE(Narrow(HV::String(disabled)));
        Close();
        OpenInput(R"(<SubControl Class="Test.Input" Name="outer" XSizeAbs="100" YSizeAbs="100"><Skin Name="O" LookList="Green">
                       <SubControl Class="Test.Input" Name="inner" XSizeAbs="100" YSizeAbs="100"><Skin Name="I" LookList="Green">)" +
                  std::string(kButton) + "</Skin></SubControl></Skin></SubControl>");
        ListenToPointer(Find(u"outer/inner/button"));
        input->Move(20, 15);
        input->Press(20, 15);
        Find(disabled)->SetEnabled(false);
        InputLog().clear();
        input->Release(20, 15);
        EXPECT_EQ(InputLog(), (std::vector<std::string>{"button.OnMouseUp 10,5 b1 d0 held0", "button.OnCaptureLost"}));
        // Both NID_MOUSE_DOWN and NID_MOUSE_UP still arrive, and only NID_LEFT_CLICK is missing.
        EXPECT_EQ(Ids(recorder->Records()), (std::vector<std::string>{"NID_MOUSE_DOWN", "NID_MOUSE_UP"}));
        EXPECT_FALSE(root->GetCaptureControl());
    }
}

TEST_F(MouseInputTest, ADoubleClickPressIsAPressWhoseReleaseCarriesTheFlag)
{
    OpenInput(kButton);
    input->Move(20, 15);
    // The double-click press is followed by an ordinary release; the d1 in both lines shows the
    // flag carried from the press to its release.
    input->DoubleClick(20, 15);
    input->Release(20, 15);
    // The next plain press and release is back to d0, so the flag does not stick to later presses.
    input->Press(20, 15);
    input->Release(20, 15);
    EXPECT_EQ(InputLog(), (std::vector<std::string>{
                              "button.OnPointerEnter", "button.OnMouseMove 10,5", "button.OnMouseDown 10,5 b1 d1 held1", "button.OnMouseUp 10,5 b1 d1 held0",
                              "button.OnCaptureLost", "button.OnLeftClicked", "button.OnMouseDown 10,5 b1 d0 held1",
                              "button.OnMouseUp 10,5 b1 d0 held0", "button.OnCaptureLost", "button.OnLeftClicked"}));
}

// The OS can report a press at a point the window has not yet seen the
// pointer at: the move comes first.
TEST_F(MouseInputTest, APressAwayFromTheLastPointerPositionIsPrecededByAMove)
{
    OpenInput(kButton);
    // The window believes the pointer is at 150,80 with button 1 held, and the root is then told
    // of a press at 20,15.
    window->SetCursorPosition(150, 80);
    window->SetButtons(1);
    root->OnMouseButton(0, 1, 0, {20, 15}, 0);
    // The root first dispatches a move to the press point, which gives the enter and move lines,
    // and only then the press.
    EXPECT_EQ(InputLog(), (std::vector<std::string>{"button.OnPointerEnter", "button.OnMouseMove 10,5",
                                                    "button.OnMouseDown 10,5 b1 d0 held1"}));
}

TEST_F(MouseInputTest, BadInputIsRefusedAndChangesNothing)
{
    OpenInput(kButton);
    InputControl& button = Input(u"button");
    // Builds a press whose button and held fields are both the given code. Codes 0, 3 and 8 are
    // refused below, while 1, 2 and 4 serve as buttons in other tests.
    const auto press = [](int button) { return HV::LMouseButtonParam::Create({1, 1}, 0, 0, button, 0, button); };
    EXPECT_EQ(button.DispatchClick(nullptr), E_INVALIDARG);
    EXPECT_EQ(button.DispatchClick(press(3)), E_INVALIDARG);
    EXPECT_EQ(button.DispatchClick(press(0)), E_INVALIDARG);
    EXPECT_EQ(button.OnLeftClick(nullptr), E_INVALIDARG);
    EXPECT_EQ(button.OnMouseDown(nullptr), E_INVALIDARG);
    EXPECT_EQ(button.OnMouseDown(press(3)), E_INVALIDARG);
    EXPECT_EQ(button.OnMouseUp(press(8)), E_INVALIDARG);
    // The wheel dispatch reports a null step as -1 rather than an HRESULT.
    EXPECT_EQ(button.DispatchMouseWheel(nullptr), -1);
    EXPECT_FALSE(root->GetCaptureControl());

    ASSERT_EQ(button.SetDragThreshold(3), 0);
    // The refused negative leaves the earlier threshold of 3, so the 2-pixel move below starts no
    // drag.
    EXPECT_EQ(button.SetDragThreshold(-1), E_INVALIDARG);
    input->Press(30, 20);
    input->Move(32, 20);
    EXPECT_EQ(button.GetConditions() & 0x80, 0u);
    input->Release(32, 20);

    // A capture start for a button that is no longer held is refused.
    EXPECT_EQ(button.OnCaptureStart(1, {1, 1}), 1);
    EXPECT_FALSE(button.HasCapture());

    // An unknown button reaches no control.
    InputLog().clear();
    // A press with code 3, sent through the root, logs nothing in any control.
    root->OnMouseButton(0, 3, 0, {32, 20}, 0);
    EXPECT_TRUE(InputLog().empty());
}

TEST_F(MouseInputTest, AnInactiveWindowTakesNoInput)
{
    OpenInput(kButton);
    // Every later move, press, wheel step and release is dropped: nothing is logged, and no hover
    // or capture is set.
    window->SetActive(false);
    input->Move(20, 15);
    input->Press(20, 15);
    input->Wheel(20, 15, 0);
    input->Release(20, 15);
    EXPECT_TRUE(InputLog().empty());
    EXPECT_FALSE(root->GetHoverControl());
    EXPECT_FALSE(root->GetCaptureControl());
}

TEST_F(MouseInputTest, HoverSendsItsConditionsAndSwapsTheCursor)
{
    OpenInput(kButton);
    InputControl& button = Input(u"button");
    // The handle value is only a marker to compare against the window's cursor.
    button.SetHoverCursor(0x77);
    recorder->ListenToConditions(Find(u"button"));
    input->Move(20, 15);
    EXPECT_EQ(window->GetCurrentCursor(), 0x77u);
    // Entering the button raises both notifications and sets both bits of 0x1004. Leaving raises
    // the same pair again and clears both bits.
    EXPECT_EQ(Ids(recorder->Records()), (std::vector<std::string>{"NID_CONDITION_CHANGE", "NID_HOVER_CONDITION_CHANGE"}));
    EXPECT_EQ(button.GetConditions() & 0x1004, 0x1004u);
    recorder->Clear();
    input->Move(150, 80);
    // Away from any hover cursor, the window falls back to the arrow cursor that the application
    // names.
    EXPECT_EQ(window->GetCurrentCursor(), app.GetCursorByName(u"UI_CURSOR_ARROW"));
    EXPECT_EQ(Ids(recorder->Records()), (std::vector<std::string>{"NID_CONDITION_CHANGE", "NID_HOVER_CONDITION_CHANGE"}));
    EXPECT_EQ(button.GetConditions() & 0x1004, 0u);
}

TEST_F(MouseInputTest, ADraggedControlKeepsItsCursorOutsideItself)
{
    OpenInput(kButton);
    InputControl& button = Input(u"button");
    button.SetHoverCursor(0x77);
    input->Move(20, 15);
    input->Press(20, 15);
    input->Move(150, 80);
    // The capture holder keeps its cursor even while the pointer is outside it, until the release.
    EXPECT_EQ(window->GetCurrentCursor(), 0x77u);
    input->Release(150, 80);
    EXPECT_EQ(window->GetCurrentCursor(), app.GetCursorByName(u"UI_CURSOR_ARROW"));
}

TEST_F(MouseInputTest, HidingOrDetachingTheHoverControlMovesOrClearsTheHover)
{
    OpenInput(kButton);
    const HV::RCPtr<HV::LControl> button = Find(u"button");
    input->Move(20, 15);
    ASSERT_EQ(root->GetHoverControl(), button);
    // Hiding the hovered control hands the hover at once to what is now under the still pointer,
    // here the root control, without any move.
    button->SetVisible(false);
    EXPECT_EQ(root->GetHoverControl(), RootControl());
    EXPECT_FALSE(button->IsHovered());
    ASSERT_TRUE(RootControl()->IsHovered());
    // With no root control at all, the hover is cleared rather than left on a detached control.
    root->SetRootControl(nullptr);
    EXPECT_FALSE(root->GetHoverControl());
}

// A pane scrolled while the pointer holds still over it (as a drag near its
// edge scrolls it): when the press ends, the control now under the pointer
// is hovered, not the one that was there before the scroll.
TEST_F(MouseInputTest, AfterAScrollTheControlUnderTheStillPointerIsHovered)
{
    // Rows a, b and c are 20 high at pane y 0, 20 and 40, so window y 30 is over b before the
    // scroll.
    OpenInput(R"(<SubControl Class="Test.Input" Name="pane" XSizeAbs="100" YSizeAbs="100"><Skin Name="P" LookList="Green">
                   <SubControl Class="Test.Input" Name="a" YSizeAbs="20" XSizeAbs="100"><Skin Name="A" LookList="Blue"/></SubControl>
                   <SubControl Class="Test.Input" Name="b" YPositionAbs="20" YSizeAbs="20" XSizeAbs="100"><Skin Name="B" LookList="Blue"/></SubControl>
                   <SubControl Class="Test.Input" Name="c" YPositionAbs="40" YSizeAbs="20" XSizeAbs="100"><Skin Name="C" LookList="Blue"/></SubControl>
                 </Skin></SubControl>)");
    input->Move(50, 10);
    input->Press(50, 10);
    ASSERT_EQ(root->GetCaptureControl(), Find(u"pane/a"));
    input->Move(50, 30);
    // Over b while a holds the capture, nothing is hovered.
    EXPECT_FALSE(root->GetHoverControl());
    // Scrolling by 20 places window y 30 at content y 50, inside c (40..59). The release then
    // hovers c, found at the pointer again rather than carried over from before.
    Find(u"pane")->SetScrollOffset({0, 20});
    input->Release(50, 30);
    EXPECT_EQ(root->GetHoverControl(), Find(u"pane/c"));
    EXPECT_TRUE(Find(u"pane/c")->IsHovered());
    EXPECT_FALSE(Find(u"pane/b")->IsHovered());
}

TEST_F(MouseInputTest, TheToolTipBelongsToTheFirstOwnerWithText)
{
    struct Case
    {
        const char* childTip;
        bool useParent;
        std::vector<std::string> shown;
    };
    // The fields are the child's text, whether an empty text defers to the parent, and the show
    // lines expected. An empty text with deferral shows the parent's tip, without deferral no tip
    // is shown, and the child's own text shows regardless of deferral.
    const Case cases[] = {
        {"", true, {"parent.ShowToolTip 1"}},
        {"", false, {}},
        {"own", true, {"child.ShowToolTip 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.childTip << "\" " << c.useParent);
        Close();
        OpenInput(R"(<SubControl Class="Test.Input" Name="parent" XPositionAbs="10" YPositionAbs="10" XSizeAbs="60" YSizeAbs="40"><Skin Name="P" LookList="Green">
                       <SubControl Class="Test.Input" Name="child" XSizeAbs="20" YSizeAbs="20"><Skin Name="C" LookList="Blue"/></SubControl>
                     </Skin></SubControl>)");
        Input(u"parent").toolTip = "P";
        Input(u"parent/child").toolTip = c.childTip;
        Input(u"parent/child").SetUseParentToolTip(c.useParent);
        // The child covers window 10..29 on both axes, so 15,15 hovers it.
        input->Move(15, 15);
        std::vector<std::string> shown;
        for (const std::string& line : InputLog())
            if (line.find("ShowToolTip") != std::string::npos)
                shown.push_back(line);
        EXPECT_EQ(shown, c.shown);
        // Leaving for a control without a tip hides the shown one.
        InputLog().clear();
        input->Move(150, 80);
        // The first line on leaving is the hide call to the owner that was shown, made by swapping
        // its trailing 1 for 0. When nothing was shown, the first line is the child's leave.
        EXPECT_EQ(InputLog().front(), c.shown.empty() ? "child.OnPointerLeave" : c.shown[0].substr(0, c.shown[0].size() - 1) + "0");
        EXPECT_FALSE(root->GetToolTipControl());
    }
}

// Hit testing: "low" (Z 1) and "high" (Z 5) float and overlap; "under" has
// a transparent child over it; "flat" has no width.
constexpr const char* kHitTree =
    R"(<SubControl Class="Test.Input" Name="low" XPositionAbs="10" YPositionAbs="10" XSizeAbs="40" YSizeAbs="40" ClipToParent="False" Z_Order="1"><Skin Name="L" LookList="Blue"/></SubControl>
       <SubControl Class="Test.Input" Name="high" XPositionAbs="30" YPositionAbs="30" XSizeAbs="40" YSizeAbs="40" ClipToParent="False" Z_Order="5"><Skin Name="H" LookList="Green"/></SubControl>
       <SubControl Class="Test.Input" Name="under" XPositionAbs="100" YPositionAbs="10" XSizeAbs="40" YSizeAbs="40"><Skin Name="U" LookList="Blue">
         <SubControl Class="Test.Input" Name="glass" XSizeAbs="40" YSizeAbs="40"><Skin Name="G" LookList="Label"/></SubControl>
       </Skin></SubControl>
       <SubControl Class="Test.Input" Name="flat" XPositionAbs="150" YPositionAbs="10" XSizeAbs="0" YSizeAbs="40"><Skin Name="F" LookList="Blue"/></SubControl>)";

TEST_F(MouseInputTest, HitTestingFindsTheTopmostOpaqueControl)
{
    OpenInput(kHitTree);
    struct Case
    {
        PointT<LONG> point;
        const char16_t* expected;
        PointT<LONG> local;
    };
    // The point 40,40 lies in both floating controls, and the Z 5 control wins with local 10,10.
    // At 105,15 the hit goes to "under", not to its child. At 150,15 the zero-width "flat" is
    // missed.
    const Case cases[] = {
        {{20, 20}, u"low", {10, 10}},      {{40, 40}, u"high", {10, 10}},   {{60, 60}, u"high", {30, 30}},
        {{105, 15}, u"under", {5, 5}},     {{150, 15}, u"", {150, 15}},     {{199, 99}, u"", {199, 99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        PointT<LONG> local{-1, -1};
        // Passing false leaves the hover alone, as the check after the loop shows.
        const HV::RCPtr<HV::LControl> found = root->HitTest(c.point, false, local);
        // An empty expected name means the root control, which also reports the window point
        // itself as the local point.
        EXPECT_EQ(found, *c.expected != 0 ? Find(c.expected) : RootControl());
        EXPECT_EQ(local, c.local);
    }
    EXPECT_FALSE(root->GetHoverControl());
    {
        // Excluded, the higher control lets the point through to the lower.
        const HV::CHitTestExclusion exclusion(Find(u"high"));
        PointT<LONG> local;
        EXPECT_EQ(root->HitTest({40, 40}, true, local), Find(u"low"));
        // The local point is now relative to "low" at 10,10, and with the update flag set the
        // hover follows the hit.
        EXPECT_EQ(local, (PointT<LONG>{30, 30}));
        EXPECT_EQ(root->GetHoverControl(), Find(u"low"));
    }
    EXPECT_FALSE(Find(u"high")->IsHitTestExcluded());
    // A miss with the update flag still updates the hover.
    PointT<LONG> local;
    // A point left of the window hits nothing, and with the update flag it clears the hover too.
    EXPECT_FALSE(root->HitTest({-5, 40}, true, local));
    EXPECT_FALSE(root->GetHoverControl());
}

// The wheel: a leaf in a chain of ancestors; a floating list (with a row
// holding a check box) that drops down from a combo inside a scroll pane.
constexpr const char* kWheelTree =
    R"(<SubControl Class="Test.Input" Name="outer" XPositionAbs="120" XSizeAbs="80" YSizeAbs="100"><Skin Name="O" LookList="Green">
         <SubControl Class="Test.Input" Name="inner" XSizeAbs="80" YSizeAbs="100"><Skin Name="I" LookList="Green">
           <SubControl Class="Test.Input" Name="leaf" XSizeAbs="20" YSizeAbs="20"><Skin Name="L" LookList="Blue"/></SubControl>
         </Skin></SubControl>
       </Skin></SubControl>
       <SubControl Class="Test.Input" Name="pane" XSizeAbs="100" YSizeAbs="100"><Skin Name="P" LookList="Green">
         <SubControl Class="Test.Input" Name="combo" XPositionAbs="10" YPositionAbs="10" XSizeAbs="40" YSizeAbs="10"><Skin Name="C" LookList="Blue">
           <SubControl Class="Test.Input" Name="list" YPositionAbs="10" XSizeAbs="60" YSizeAbs="50" ClipToParent="False"><Skin Name="L" LookList="Blue">
             <SubControl Class="Test.Input" Name="row" XSizeAbs="60" YSizeAbs="10"><Skin Name="R" LookList="Green">
               <SubControl Class="Test.Input" Name="check" XSizeAbs="10" YSizeAbs="10"><Skin Name="K" LookList="Red"/></SubControl>
             </Skin></SubControl>
           </Skin></SubControl>
         </Skin></SubControl>
       </Skin></SubControl>)";

// Placements pinned to the ends of the 32-bit range, or made of NaN and
// infinities, meet the pointer without an overflow: the control is hit or
// missed, and once its frame is hidden the button beneath takes its click.
// Frames inset their client parts by 2, so points near the window's corner
// lie left of and above the client parts; floating, the odd control is
// tested at every point.
TEST_F(MouseInputTest, PinnedAndNonFinitePlacementsAreHitTestedWithoutOverflow)
{
    // None of the four probe points lies over the button (10..59, 10..29). The only notifications
    // the test accepts therefore come from the final click after the frame is hidden, and every
    // earlier move, click and wheel step only has to pass without overflow.
    const char* const attributes[] = {
        R"(XPlacementAnchor="nan")",
        R"(XPlacementAnchor="inf" YPlacementAnchor="-inf")",
        R"(XSizeToControl="Parent" XSizeRel="inf" YSizeToControl="Parent" YSizeRel="inf")",
        R"(XPositionAbs="2147483647" YPositionAbs="2147483647")",
        R"(XPositionAbs="-2147483648" YPositionAbs="-2147483648" XSizeAbs="4294967295" YSizeAbs="4294967295")",
        R"(XPositionAbs="-2147483648" XSizeAbs="2147483647" YSizeAbs="100")",
        R"(XPositionAbs="2147483647" XSizeAbs="2147483647" YSizeAbs="100")",
    };
    for (const char* odd : attributes) {
        SCOPED_TRACE(odd);
        Close();
        OpenInput(std::string(kButton) +
                  R"(<SubControl Class="Test.Input" Name="frame" XSizeAbs="200" YSizeAbs="100"><Skin Name="F" LookList="Framed">
                       <SubControl Class="Test.Input" Name="odd" ClipToParent="False" )" + odd + R"(><Skin Name="O" LookList="Framed">
                         <SubControl Class="Test.Input" Name="inner" XPositionAbs="-5" YPositionAbs="-5" XSizeAbs="2147483647" YSizeAbs="2147483647"><Skin Name="I" LookList="Red"/></SubControl>
                       </Skin></SubControl>
                     </Skin></SubControl>)");
        ListenToPointer(Find(u"button"));
        // Wheel steps 0 and 3 cover both the vertical and the horizontal hook at each point.
        for (const PointT<LONG> point : {PointT<LONG>{0, 0}, PointT<LONG>{3, 3}, PointT<LONG>{150, 80}, PointT<LONG>{199, 99}}) {
            input->Move(point.x, point.y);
            input->Click(point.x, point.y);
            input->Wheel(point.x, point.y, 0);
            input->Wheel(point.x, point.y, 3);
        }
        // The frame covers the whole 200 by 100 window, so until it is hidden it lies over the
        // button.
        Find(u"frame")->SetVisible(false);
        input->Move(20, 15);
        input->Click(20, 15);
        EXPECT_EQ(Ids(recorder->Records()), (std::vector<std::string>{"NID_MOUSE_DOWN", "NID_MOUSE_UP", "NID_LEFT_CLICK"}));
    }
}

TEST_F(MouseInputTest, AWheelStepClimbsToTheFirstAncestorThatTakesIt)
{
    OpenInput(kWheelTree);
    // The leaf and inner keep their default answer of 1, so the step reaches outer, whose 0 ends
    // the climb.
    Input(u"outer").wheelAnswer = 0;
    input->Wheel(125, 5, 0);
    // The leaf spans window 120..139 by 0..19, so 125,5 hovers it first, and every wheel line
    // shows that same window point.
    EXPECT_EQ(InputLog(), (std::vector<std::string>{"leaf.OnPointerEnter", "leaf.Wheel 125,5", "inner.Wheel 125,5",
                                                    "outer.Wheel 125,5"}));
    InputLog().clear();
    input->Wheel(125, 5, 3);
    EXPECT_EQ(InputLog(), (std::vector<std::string>{"leaf.HorizontalWheel", "inner.HorizontalWheel",
                                                    "outer.HorizontalWheel"}));
}

TEST_F(MouseInputTest, AboveAFloatingControlTheWheelGoesToWhatLiesBeneath)
{
    struct Case
    {
        const char16_t* taker;
        std::vector<std::string> offered;
    };
    // The point 15,25 is over the floating list, which reaches below the 10-high combo. After the
    // list, the step goes to the pane beneath that point rather than to the combo. When nobody
    // takes it, the step is offered again from the focus control, the combo, up its own chain.
    const Case cases[] = {
        {u"pane/combo/list", {"check", "row", "list"}},
        {u"pane", {"check", "row", "list", "pane"}},
        // Nobody: the step ends at the top and goes to the focus control,
        // which offers it up its own chain.
        {u"", {"check", "row", "list", "pane", "main", "combo", "pane", "main"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(HV::String(c.taker)));
        Close();
        OpenInput(kWheelTree);
        // An empty name leaves every control answering 1.
        if (*c.taker != 0)
            Input(c.taker).wheelAnswer = 0;
        // The combo gets focus so that the case where nobody takes the step has a focus chain to
        // follow.
        root->SetFocusControl(Find(u"pane/combo"));
        input->Move(15, 25);
        ASSERT_EQ(root->GetHoverControl(), Find(u"pane/combo/list/row/check"));
        InputLog().clear();
        input->Wheel(15, 25, 1);
        std::vector<std::string> offered;
        for (const std::string& line : InputLog()) {
            if (line.find(".Wheel") == std::string::npos)
                continue;
            // Every control offered the step sees the same window point, whether it is reached by
            // climbing or through the focus control.
            EXPECT_EQ(line.substr(line.find(' ')), " 15,25");
            offered.push_back(line.substr(0, line.find('.')));
        }
        EXPECT_EQ(offered, c.offered);
    }
}

TEST_F(MouseInputTest, AControlsOwnWheelDispatchRefusesANullStepAndEndsAtTheTop)
{
    OpenInput(kWheelTree);
    EXPECT_EQ(Input(u"pane/combo/list/row/check").DispatchMouseWheel(nullptr), -1);
    // Offered from the check box with every answer left at 1, the step ends at the top and reports
    // 1.
    EXPECT_EQ(Input(u"pane/combo/list/row/check").DispatchMouseWheel(HV::LMouseWheelParam::Create({15, 25}, 0, 0)), 1);
    Input(u"pane").wheelAnswer = 7;
    // When the pane stops the climb, its answer of 7 comes back unchanged.
    EXPECT_EQ(Input(u"pane/combo/list/row/check").DispatchMouseWheel(HV::LMouseWheelParam::Create({15, 25}, 0, 0)), 7);
}

} // namespace
} // namespace velmora::test
