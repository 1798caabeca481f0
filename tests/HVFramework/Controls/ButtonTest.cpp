// The button: values and notifications of a click, radio groups, the
// fourteen looks, auto-repeat, Return and simulated clicks, click-through.
#include "Controls/Button.h"

#include "ControlBase/RootWindow.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <windows.h>

namespace velmora::test {
namespace {

using HV::LButton;
using HV::RCPtr;


// "button" is 40 x 20 at (10, 10): its middle is (30, 20).
constexpr char kButtonLayout[] = R"(
  <SubControl Class="Framework.Button" Name="button" XPositionAbs="10" YPositionAbs="10" XSizeAbs="40" YSizeAbs="20">
    <Skin Name="C" LookList="Fourteen"/>
  </SubControl>)";

// The outside point lies beyond the button's right edge at x 50 and its bottom edge at y 30, so a
// move there takes the pointer off the button.
constexpr LONG kInsideX = 30;
constexpr LONG kInsideY = 20;
constexpr LONG kOutsideX = 150;
constexpr LONG kOutsideY = 80;

// Each test must call OpenButton first, since button stays empty until then; Repeats reads the
// catcher that the auto-repeat tests create before counting.
class ButtonTest : public StandardControlsFixture
{
protected:
    // OpenLayout returning 0 counts as success, and the lookup is by the name "button", so any
    // layout passed in must give one control that name.
    void OpenButton(std::string_view layout = kButtonLayout)
    {
        ASSERT_EQ(OpenLayout(layout), 0);
        button = FindAs<LButton>(u"button");
        ASSERT_TRUE(button);
    }

    // A press and release at the button's middle.
    void Click() { input->Click(kInsideX, kInsideY); }
    int Repeats() const { return repeats->count; }

    RCPtr<LButton> button;
    RCPtr<PayloadCatcher> repeats;
};

// The value, auto value and radio flag are reset before each click, so the cases do not depend on
// one another's results.
TEST_F(ButtonTest, AClickSetsTheValueByTheButtonsKindBeforeTheClickIsSent)
{
    OpenButton();
    struct Case
    {
        const char* what;
        double value;
        bool autoValueSet;
        bool radio;
        double after;
        std::vector<std::string> sent;
        std::int32_t look;  // hovered, with the focus the click gave
    };
    const std::vector<std::string> clickOnly = {"NID_LEFT_CLICK"};
    const std::vector<std::string> changeAndClick = {"NID_VALUE_CHANGE", "NID_LEFT_CLICK"};
    // A push button keeps its value and sends only the click. A check box flips across 0.5: 0.7
    // and 0.5 go to 0 and 0.3 goes to 1, so 0.5 counts as on. A radio button that is off turns on.
    // One that is already on stays on and sends no value change. Without auto value, a radio
    // button's value is left alone. Look 4 is off and hovered, and look 11 is on and hovered.
    const Case cases[] = {
        {"push button", 0, false, false, 0, clickOnly, 4},
        {"push button that is on", 1, false, false, 1, clickOnly, 11},
        {"check box at 0.7", 0.7, true, false, 0, changeAndClick, 4},
        {"check box at 0.3", 0.3, true, false, 1, changeAndClick, 11},
        {"check box at 0.5", 0.5, true, false, 0, changeAndClick, 4},
        {"radio button off", 0, true, true, 1, changeAndClick, 11},
        {"radio button on", 1, true, true, 1, clickOnly, 11},
        {"radio button without auto value", 0, false, true, 0, clickOnly, 4},
    };
    const RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(button, {u"NID_VALUE_CHANGE", u"NID_LEFT_CLICK"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        button->SetValue(c.value);
        button->SetAutoValueSet(c.autoValueSet);
        button->SetIsRadio(c.radio);
        // Cleared per case so that each comparison sees only this click's notifications.
        recorder->Clear();
        Click();
        EXPECT_EQ(button->GetValue(), c.after);
        EXPECT_EQ(Ids(recorder->Records()), c.sent);
        EXPECT_EQ(LookOf(button), c.look);
    }
}

TEST_F(ButtonTest, ARadioButtonTurnsOffOnlyTheRadioButtonsUnderItsParent)
{
    // "a" and "button" are auto-value radio buttons, read from "True" and "true". "c" is a radio
    // button without auto value. "checkBox" gives "yes", which the test expects not to turn radio
    // on. "other" sits under a different parent, "group".
    OpenButton(R"(
      <SubControl Class="Framework.Button" Name="a" XSizeAbs="20" YSizeAbs="20"><Skin Name="C" LookList="Fourteen"/>
        <CreateParamList><CreateParam ID="IS_RADIO">True</CreateParam><CreateParam ID="AUTO_VALUE_SET">TRUE</CreateParam></CreateParamList>
      </SubControl>
      <SubControl Class="Framework.Button" Name="button" XPositionAbs="30" XSizeAbs="20" YSizeAbs="20"><Skin Name="C" LookList="Fourteen"/>
        <CreateParamList><CreateParam ID="IS_RADIO">true</CreateParam><CreateParam ID="AUTO_VALUE_SET">true</CreateParam></CreateParamList>
      </SubControl>
      <SubControl Class="Framework.Button" Name="c" XPositionAbs="60" XSizeAbs="20" YSizeAbs="20"><Skin Name="C" LookList="Fourteen"/>
        <CreateParamList><CreateParam ID="IS_RADIO">true</CreateParam></CreateParamList>
      </SubControl>
      <SubControl Class="Framework.Button" Name="checkBox" XPositionAbs="90" XSizeAbs="20" YSizeAbs="20"><Skin Name="C" LookList="Fourteen"/>
        <CreateParamList><CreateParam ID="AUTO_VALUE_SET">true</CreateParam><CreateParam ID="IS_RADIO">yes</CreateParam></CreateParamList>
      </SubControl>
      <SubControl Class="Test.Control" Name="group" YPositionAbs="50" XSizeAbs="50" YSizeAbs="30"><Skin Name="C" LookList="Red">
        <SubControl Class="Framework.Button" Name="other" XSizeAbs="20" YSizeAbs="20"><Skin Name="C" LookList="Fourteen"/>
          <CreateParamList><CreateParam ID="IS_RADIO">true</CreateParam></CreateParamList>
        </SubControl>
      </Skin></SubControl>)");
    EXPECT_TRUE(button->GetIsRadio());
    EXPECT_TRUE(button->GetAutoValueSet());
    EXPECT_FALSE(FindAs<LButton>(u"checkBox")->GetIsRadio());
    // The order matters: "c" coming on after "a" turns "a" off, even though "c" has no auto value,
    // so the exclusion follows SetValue itself. "checkBox" is not a radio button, and
    // "group/other" has another parent, so both stay on.
    for (const char16_t* on : {u"a", u"c", u"checkBox", u"group/other"})
        Find(on)->SetValue(1);
    // "a" went off when "c" came on.
    EXPECT_EQ(Find(u"a")->GetValue(), 0);

    // The point (40, 10) falls inside "button", which spans x 30 to 50 and y 0 to 20. The click
    // turns it on and "c" off, while "checkBox" and "group/other" stay at 1.
    input->Click(40, 10);
    EXPECT_EQ(button->GetValue(), 1);
    EXPECT_EQ(Find(u"a")->GetValue(), 0);
    EXPECT_EQ(Find(u"c")->GetValue(), 0);
    EXPECT_EQ(Find(u"checkBox")->GetValue(), 1);
    EXPECT_EQ(Find(u"group/other")->GetValue(), 1);
}

TEST_F(ButtonTest, TheLookFollowsHoverHoldFocusValueAndEnabledState)
{
    OpenButton();
    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::int32_t look;
    };
    // The steps run in order, each acting on the state the one before left behind. The press gives
    // the focus and look 3 until a one-pixel move reaches the drag threshold and shows held (5).
    // Held outside shows 4. A release outside sends no click and leaves the focused look 3. When
    // on, the looks are 10, 11 and 12. Disabled shows 13 when on and 6 when off.
    const Step steps[] = {
        {"at rest", [] {}, 0},
        {"pointer over", [this] { input->Move(kInsideX, kInsideY); }, 1},
        {"pressed, not moved: not yet held", [this] { input->Press(kInsideX, kInsideY); }, 3},
        {"moved by the drag threshold", [this] { input->Move(kInsideX + 1, kInsideY); }, 5},
        {"held outside", [this] { input->Move(kOutsideX, kOutsideY); }, 4},
        {"held back inside", [this] { input->Move(kInsideX, kInsideY); }, 5},
        {"released outside", [this] {
             input->Move(kOutsideX, kOutsideY);
             input->Release(kOutsideX, kOutsideY);
         }, 3},
        {"on", [this] { button->SetValue(1); }, 10},
        {"on, pointer over", [this] { input->Move(kInsideX, kInsideY); }, 11},
        {"on, held", [this] {
             input->Press(kInsideX, kInsideY);
             input->Move(kInsideX, kInsideY + 2);
         }, 12},
        {"on, released", [this] { input->Release(kInsideX, kInsideY + 2); }, 11},
        {"on, disabled", [this] { button->SetEnabled(false); }, 13},
        {"off, disabled", [this] { button->SetValue(0); }, 6},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(LookOf(button), step.look) << step.what;
    }
}

// With the pressed look kept, the button stays at 5 outside instead of 4. With click-through set,
// no mouse-down or click is recorded and the button is not hovered, so the look chosen by hand, 8,
// survives the click.
TEST_F(ButtonTest, KeepPressedLookStaysPressedOutsideAndClickThroughIsNeverHit)
{
    OpenButton();
    button->SetKeepPressedLook(true);
    input->Press(kInsideX, kInsideY);
    input->Move(kOutsideX, kOutsideY);
    EXPECT_EQ(LookOf(button), 5);
    input->Release(kOutsideX, kOutsideY);

    button->SetClickThrough(true);
    button->SelectLook(8);
    const RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(button, {u"NID_MOUSE_DOWN", u"NID_LEFT_CLICK"});
    input->Move(kInsideX, kInsideY);
    Click();
    EXPECT_TRUE(recorder->Records().empty());
    EXPECT_FALSE(button->IsHovered());
    EXPECT_EQ(LookOf(button), 8);
}

TEST_F(ButtonTest, AutoRepeatSendsAtThePressThenOnlyWhileHoveringUntilTheRelease)
{
    OpenButton();
    button->SetAutoRepeat(true);
    repeats = PayloadCatcher::Create(button, u"NID_BUTTON_AUTOREPEAT");
    input->Move(kInsideX, kInsideY);
    input->Press(kInsideX, kInsideY);
    EXPECT_EQ(Repeats(), 1);
    // IdleFor advances the clock by that many seconds.
    IdleFor(0.29);
    EXPECT_EQ(Repeats(), 1) << "before the first delay";
    IdleFor(0.02);
    EXPECT_EQ(Repeats(), 2) << "at 0.3 s";
    IdleFor(0.08);
    EXPECT_EQ(Repeats(), 2);
    IdleFor(0.02);
    EXPECT_EQ(Repeats(), 3) << "at 0.4 s";
    IdleFor(0.05);
    // Outside for a second: nothing, and the 0.05 s left wait for the return.
    input->Move(kOutsideX, kOutsideY);
    IdleFor(1.0);
    EXPECT_EQ(Repeats(), 3);
    input->Move(kInsideX, kInsideY);
    IdleFor(0.04);
    EXPECT_EQ(Repeats(), 3);
    IdleFor(0.02);
    EXPECT_EQ(Repeats(), 4);
    input->Release(kInsideX, kInsideY);
    EXPECT_FALSE(button->IsRepeating());
    IdleFor(1.0);
    EXPECT_EQ(Repeats(), 4);
    EXPECT_EQ(button->GetIdleRequestCount(), 0);
}

// With a 0.3 s first delay and a 0.25 s interval, 0.31 s gives the second send. The third is due
// at 0.55 s, so 0.54 s shows 2 and 0.57 s shows 3. A disabled button sends nothing, not even at
// the press.
TEST_F(ButtonTest, TheOwnersTimesApplyAndADisabledButtonDoesNotRepeat)
{
    OpenButton();
    button->SetAutoRepeat(true);
    button->SetFirstRepeatDelay(0.3);
    button->SetRepeatInterval(0.25);
    repeats = PayloadCatcher::Create(button, u"NID_BUTTON_AUTOREPEAT");
    input->Move(kInsideX, kInsideY);
    input->Press(kInsideX, kInsideY);
    IdleFor(0.31);
    EXPECT_EQ(Repeats(), 2);
    IdleFor(0.23);
    EXPECT_EQ(Repeats(), 2);
    IdleFor(0.03);
    EXPECT_EQ(Repeats(), 3);
    input->Release(kInsideX, kInsideY);

    button->SetEnabled(false);
    input->Press(kInsideX, kInsideY);
    IdleFor(1.0);
    input->Release(kInsideX, kInsideY);
    EXPECT_EQ(Repeats(), 3);
}

// The focus alone shows look 3. Ctrl+Return starts nothing. A plain Return down and up shows the
// pressed look (2 when off, 9 when on) for about 0.15 s. No click arrives at 0.14 s; at 0.16 s it
// has arrived and the resting look returns. Auto value is off here, so the value stays as set.
TEST_F(ButtonTest, ReturnShowsThePressedLookThenClicksWithButtonOneAtTheOrigin)
{
    OpenButton();
    const RCPtr<PayloadCatcher> clicks = PayloadCatcher::Create(button, u"NID_LEFT_CLICK");
    button->SetFocus(true);
    ASSERT_TRUE(button->HasFocus());
    ASSERT_EQ(LookOf(button), 3);

    input->Key(VK_RETURN, true, HV::LRootWindow::kModifierCtrl);
    EXPECT_FALSE(button->IsSimulatedClickActive()) << "Ctrl+Return is another key";

    struct Case
    {
        double value;
        std::int32_t pressedLook;
        std::int32_t restingLook;
    };
    for (const Case& c : {Case{0, 2, 3}, Case{1, 9, 10}}) {
        SCOPED_TRACE(c.value);
        button->SetValue(c.value);
        const int before = clicks->count;
        input->Key(VK_RETURN, true);
        input->Key(VK_RETURN, false);
        EXPECT_EQ(LookOf(button), c.pressedLook);
        IdleFor(0.14);
        EXPECT_EQ(LookOf(button), c.pressedLook);
        EXPECT_EQ(clicks->count, before);
        IdleFor(0.02);
        EXPECT_EQ(LookOf(button), c.restingLook);
        ASSERT_EQ(clicks->count, before + 1);
        // The simulated click reports button 1 at (0, 0) with no modifiers, not the pointer's
        // place.
        const auto* click = clicks->LastAs<HV::LMouseButtonParam>();
        ASSERT_NE(click, nullptr);
        EXPECT_EQ(click->GetButton(), 1);
        EXPECT_EQ(click->GetPoint().x, 0);
        EXPECT_EQ(click->GetPoint().y, 0);
        EXPECT_EQ(click->GetModifiers(), 0);
    }
    EXPECT_EQ(button->GetIdleRequestCount(), 0);
}

// A disabled button ignores the notification.
TEST_F(ButtonTest, SimulatedClicksByNotificationFocusTheButtonAndASecondOneClicksAtOnce)
{
    OpenButton();
    button->SetAutoValueSet(true);
    const RCPtr<PayloadCatcher> clicks = PayloadCatcher::Create(button, u"NID_LEFT_CLICK");
    auto simulate = [&] {
        HV::LControl::SendNotificationTo(HV::ConstRCPtr<HV::LNotificationReceiver>(button), u"NID_SIMULATE_CLICK",
                                         nullptr);
    };

    button->SetEnabled(false);
    simulate();
    EXPECT_FALSE(button->IsSimulatedClickActive()) << "disabled";
    button->SetEnabled(true);

    // The first notification focuses the button and shows pressed (look 2) without clicking yet.
    // The second one, sent while the first is pending, fires the first click at once. That click
    // turns the value on, and the second click then shows its own pressed look, 9. About 0.2 s
    // later the second click lands and the value returns to 0, with no idle request left.
    simulate();
    EXPECT_TRUE(button->HasFocus());
    EXPECT_EQ(LookOf(button), 2);
    simulate();
    EXPECT_EQ(clicks->count, 1);
    EXPECT_EQ(button->GetValue(), 1);
    EXPECT_EQ(LookOf(button), 9) << "the second click shows pressed in its turn";
    IdleFor(0.2);
    EXPECT_EQ(clicks->count, 2);
    EXPECT_EQ(button->GetValue(), 0);
    EXPECT_EQ(button->GetIdleRequestCount(), 0);
}

TEST_F(ButtonTest, ASkinWithOneLookLeavesTheButtonWorkingOnItsOnlyLook)
{
    // The "Red" skin offers one look, yet the drag-then-release click inside still toggles the
    // value to 1. The simulated click toggles it back, and the look stays at 0 throughout.
    OpenButton(R"(
      <SubControl Class="Framework.Button" Name="button" XPositionAbs="10" YPositionAbs="10" XSizeAbs="40" YSizeAbs="20">
        <Skin Name="C" LookList="Red"/>
        <CreateParamList><CreateParam ID="AUTO_VALUE_SET">true</CreateParam></CreateParamList>
      </SubControl>)");
    input->Move(kInsideX, kInsideY);
    input->Press(kInsideX, kInsideY);
    input->Move(kInsideX + 3, kInsideY);
    input->Release(kInsideX + 3, kInsideY);
    EXPECT_EQ(button->GetValue(), 1);
    button->SimulateClick();
    IdleFor(0.2);
    EXPECT_EQ(button->GetValue(), 0);
    EXPECT_EQ(LookOf(button), 0);
}

} // namespace
} // namespace velmora::test
