// Focus, Tab navigation, keys and hot keys through the root window: where
// the focus goes, which control sees a key, and where a key nobody takes
// ends up.
#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlCreator.h"
#include "ControlTestSupport.h"
#include "SyntheticInput.h"
#include "Notification/NotificationCenter.h"
#include "System/Keys/GlobalHotKeyManager.h"
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::RCPtr;

// What reached the key controls, one line each: "<name> HandleKey",
// "<name> <hot-key notification>".
std::vector<std::string>& KeyLog()
{
    static std::vector<std::string> log;
    return log;
}

// A control that logs its key handling and the notifications its local hot
// keys send it; the names in `takesKeys` handle every key, those in
// `holdsFocus` refuse to let the focus go.
class KeyControl : public HV::LControl
{
public:
    KeyControl(const RCPtr<HV::LControl>& parent, const HV::String& name, bool) : HV::LControl(parent, name, false) {}

    static inline std::set<std::string> takesKeys;
    static inline std::set<std::string> holdsFocus;
    static inline int releaseQuestions = 0;

    int HandleKey(const HV::ConstRCPtr<HV::LKeyParam>& key) override
    {
        KeyLog().push_back(Name() + " HandleKey");
        return takesKeys.count(Name()) != 0 ? 0 : HV::LControl::HandleKey(key);
    }
    bool CanReleaseFocus() override
    {
        ++releaseQuestions;
        return holdsFocus.count(Name()) == 0;
    }
    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>& source,
                           const RCPtr<HV::LNotification>& notification) override
    {
        const std::string id = Narrow(HV::LNotification::GetNotificationName(notification->GetID()));
        if (!source && id.rfind("NID_HK", 0) == 0)
            KeyLog().push_back(Name() + " " + id);
        return HV::LControl::OnNotification(source, notification);
    }

private:
    std::string Name() const { return Narrow(GetName()); }
};

// Counts the notifications of one ID that reach it.
class Counter : public HV::LNotificationClient
{
public:
    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                           const RCPtr<HV::LNotification>&) override
    {
        ++count;
        return 0;
    }
    int count = 0;
};

// Tab order of main: label (-1), a, box (b1 b2 b3), hidden, off, c, w.
// "off" is disabled by the fixture; "w" wants Tab keys and sits last.
constexpr const char* kTree = R"(
  <SubControl Class="Test.Key" Name="main"><Skin Name="M" LookList="Red">
    <SubControl Class="Test.Key" Name="label" XPositionAbs="0" YPositionAbs="0" XSizeAbs="10" YSizeAbs="10" TabStop="-1"><Skin Name="L" LookList="Red"/></SubControl>
    <SubControl Class="Test.Key" Name="a" XPositionAbs="20" YPositionAbs="0" XSizeAbs="10" YSizeAbs="10" TabStop="0"><Skin Name="A" LookList="Red"/></SubControl>
    <SubControl Class="Test.Key" Name="box" XPositionAbs="0" YPositionAbs="50" XSizeAbs="100" YSizeAbs="50" TabStop="1"><Skin Name="B" LookList="Red">
      <SubControl Class="Test.Key" Name="b2" XPositionAbs="0" YPositionAbs="0" XSizeAbs="10" YSizeAbs="10" TabStop="1"><Skin Name="X" LookList="Red"/></SubControl>
      <SubControl Class="Test.Key" Name="b1" XPositionAbs="20" YPositionAbs="0" XSizeAbs="10" YSizeAbs="10" TabStop="0"><Skin Name="X" LookList="Red"/></SubControl>
      <SubControl Class="Test.Key" Name="b3" XPositionAbs="40" YPositionAbs="0" XSizeAbs="10" YSizeAbs="10" TabStop="2"><Skin Name="X" LookList="Red"/></SubControl>
    </Skin></SubControl>
    <SubControl Class="Test.Key" Name="hidden" XSizeAbs="10" YSizeAbs="10" TabStop="2" IsVisible="False"><Skin Name="H" LookList="Red"/></SubControl>
    <SubControl Class="Test.Key" Name="off" XSizeAbs="10" YSizeAbs="10" TabStop="3"><Skin Name="O" LookList="Red"/></SubControl>
    <SubControl Class="Test.Key" Name="c" XPositionAbs="40" YPositionAbs="0" XSizeAbs="10" YSizeAbs="10" TabStop="4"><Skin Name="C" LookList="Red"/></SubControl>
    <SubControl Class="Test.Key" Name="w" XSizeAbs="10" YSizeAbs="10" TabStop="5" IsVisible="False"><Skin Name="W" LookList="Red"/>
      <CreateParamList><CreateParam ID="WANTS_TAB">true</CreateParam></CreateParamList></SubControl>
    <SubControl Class="Test.Key" Name="minus3" XSizeAbs="10" YSizeAbs="10" TabStop="-3" IsVisible="False"><Skin Name="N" LookList="Red"/></SubControl>
    <SubControl Class="Test.Key" Name="zero" XSizeAbs="10" YSizeAbs="10" TabStop="0" IsVisible="False"><Skin Name="Z" LookList="Red"/></SubControl>
    <SubControl Class="Test.Key" Name="loop" XSizeAbs="50" YSizeAbs="10" TabStop="-2" IsVisible="False"><Skin Name="P" LookList="Red">
      <SubControl Class="Test.Key" Name="gone" XSizeAbs="10" YSizeAbs="10" TabStop="-5" IsVisible="False"><Skin Name="X" LookList="Red"/></SubControl>
      <SubControl Class="Test.Key" Name="n1" XSizeAbs="10" YSizeAbs="10" TabStop="-1"><Skin Name="X" LookList="Red"/></SubControl>
      <SubControl Class="Test.Key" Name="n2" XSizeAbs="10" YSizeAbs="10" TabStop="-1"><Skin Name="X" LookList="Red"/></SubControl>
    </Skin></SubControl>
  </Skin></SubControl>)";

// The window's hot keys come from the root control's table, the local ones
// from each control's own ("<parent class>|<name>").
constexpr const char* kStrings = R"(<?xml version="1.0" encoding="utf-8"?>
<Halvard_StringTable_Definitions>
  <Application Name="Tandrel"/>
  <StringTable ID="Tandrel|main">
    <String ID="GHK.NID_WINDOW_KEY"><Locale LCID="0x0009">Ctrl+VKEY_G</Locale></String>
  </StringTable>
  <StringTable ID="Test.Key|a">
    <String ID="LHK.NID_HK_A"><Locale LCID="0x0009">Ctrl+VKEY_J</Locale></String>
  </StringTable>
  <StringTable ID="Test.Key|c">
    <String ID="LHK.NID_HK_C"><Locale LCID="0x0009">Ctrl+VKEY_K</Locale></String>
  </StringTable>
</Halvard_StringTable_Definitions>
)";

constexpr std::uint32_t kCtrl = 0x0001;
constexpr std::uint32_t kShift = 0x0008;
constexpr std::uint32_t kTab = 0x09;

class FocusKeysTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        KeyLog().clear();
        KeyControl::takesKeys.clear();
        KeyControl::holdsFocus.clear();
        KeyControl::releaseQuestions = 0;
        ASSERT_EQ(app.LoadDocuments(OneSkin(kTree), kStrings), 0);
        RegisterPlainControls(*app.GetControlFactory());
        app.GetControlFactory()->RegisterControlCreateFunction(u"Test.Key", &HV::CreateControlOfClass<KeyControl>);
        MakeWindow(300, 200);
        input = std::make_unique<SyntheticInput>(app, *window, *root);
        ASSERT_EQ(root->LoadRootControl(u"main"), 0);
        Find("off")->SetEnabled(false);
    }

    RCPtr<HV::LControl> Find(const std::string& name) const { return Find(RootControl(), name); }

    static RCPtr<HV::LControl> Find(const RCPtr<HV::LControl>& from, const std::string& name)
    {
        if (Narrow(from->GetName()) == name)
            return from;
        for (std::uint32_t i = 0; i < from->GetChildren().GetCount(); ++i)
            if (RCPtr<HV::LControl> found = Find(from->GetChildren().GetAt(i, 0), name))
                return found;
        return nullptr;
    }

    // A key-down from the keyboard with modifier flags (Ctrl 0x01, Shift 0x08).
    void Key(std::uint32_t virtualKey, std::uint32_t modifiers = 0)
    {
        input->Key(static_cast<int>(virtualKey), true, static_cast<int>(modifiers));
    }

    // The name of the window's focus control after checking that the tree
    // agrees: that control alone holds the focus flag, and exactly its
    // ancestors are marked as containing the focus. "-" for none.
    std::string Focus() const
    {
        const RCPtr<HV::LControl>& focus = root->GetFocusControl();
        CheckFlags(RootControl(), focus);
        return focus ? Narrow(focus->GetName()) : "-";
    }

    static void CheckFlags(const RCPtr<HV::LControl>& control, const RCPtr<HV::LControl>& focus)
    {
        bool onPath = false;
        for (HV::LControl* c = focus.Get(); c != nullptr; c = c->GetParent().Get())
            onPath = onPath || (c != focus.Get() && c == control.Get());
        EXPECT_EQ(control == focus, control->HasFocus()) << Narrow(control->GetName());
        EXPECT_EQ(onPath, control->ContainsFocus()) << Narrow(control->GetName());
        for (std::uint32_t i = 0; i < control->GetChildren().GetCount(); ++i)
            CheckFlags(control->GetChildren().GetAt(i, 0), focus);
    }

    std::unique_ptr<SyntheticInput> input;
};

TEST_F(FocusKeysTest, TabShiftTabAndCtrlTabMoveAmongTheStopsOfTheContainerAroundTheFocus)
{
    struct Case
    {
        const char* from;
        std::uint32_t modifiers;
        const char* to;
    };
    const Case cases[] = {
        {"a", 0, "b1"},                 // a container child is entered at its first stop
        {"c", kShift, "b3"},            // ... and with Shift+Tab at its last; "off" and "hidden" are skipped
        {"c", 0, "a"},                  // past the last stop back to the first; the label is no stop
        {"a", kShift, "c"},             // and the other way round
        {"b3", 0, "b1"},                // a plain container keeps Tab among its own stops
        {"b1", kShift, "b3"},
        {"b2", kCtrl, "c"},             // Ctrl+Tab leaves the container for the parent's next stop
        {"b2", kCtrl | kShift, "a"},
        {"c", kCtrl, "a"},              // past the top: the only window wraps to its first stop
        {"a", kCtrl | kShift, "c"},     // ... or with Shift to its last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " modifiers " + std::to_string(c.modifiers));
        ASSERT_GE(Find(c.from)->SetFocus(true), 0);
        ASSERT_EQ(Focus(), c.from);
        Key(kTab, c.modifiers);
        EXPECT_EQ(Focus(), c.to);
    }
}

TEST_F(FocusKeysTest, APressFocusesTheControlOrLeavesTheFocusWhereANotFocusableOneIs)
{
    struct Case
    {
        LONG x, y;
        const char* focus;
    };
    const Case cases[] = {
        {5, 55, "b2"},   // b2 inside the box
        {5, 5, "b2"},    // the label cannot take it; its parent keeps the focus where it is
        {25, 5, "a"},
        {45, 55, "b3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        input->Click(c.x, c.y);
        EXPECT_EQ(Focus(), c.focus);
    }
}

TEST_F(FocusKeysTest, SetNotFocusableKeepsTheTabStopsSignAndMovesTheFocusAway)
{
    struct Case
    {
        const char* control;
        bool notFocusable;
        std::int32_t tabStop;
    };
    const Case cases[] = {{"minus3", false, 3}, {"zero", true, -1}, {"minus3", true, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        const RCPtr<HV::LControl> control = Find(c.control);
        control->SetNotFocusable(c.notFocusable);
        EXPECT_EQ(control->IsNotFocusable(false), c.notFocusable);
        EXPECT_EQ(control->GetLayoutDescriptor()->GetTabStop(), c.tabStop);
    }

    // The focus control that becomes not focusable hands the focus to its
    // parent, which passes it to its first stop.
    ASSERT_GE(Find("a")->SetFocus(true), 0);
    Find("a")->SetNotFocusable(true);
    EXPECT_EQ(Focus(), "b1");
}

TEST_F(FocusKeysTest, HidingShrinkingOrDisablingTheFocusControlMovesTheFocusToItsParentsFirstStop)
{
    struct Case
    {
        const char* what;
        void (*change)(HV::LControl&);
        const char* focus;
        const char* to;
    };
    const Case cases[] = {
        {"hidden", [](HV::LControl& c) { c.SetVisible(false); }, "b2", "b1"},
        {"shrunk",
         [](HV::LControl& c) {
             HV::PositionRule position;
             HV::PlacementRule size;
             c.GetLayoutDescriptor()->GetPlacement(0, position, size);
             size.abs = 0;
             c.SetAxisPlacement(0, position, size);
         },
         "b2", "b1"},
        {"disabled", [](HV::LControl& c) { c.SetEnabled(false); }, "b2", "b1"},
        {"first stop disabled", [](HV::LControl& c) { c.SetEnabled(false); }, "b1", "b2"},
        {"container hidden", [](HV::LControl& c) { c.GetParent()->SetVisible(false); }, "b3", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tree for every case.
        ASSERT_EQ(root->LoadRootControl(u"main"), 0);
        Find("off")->SetEnabled(false);
        ASSERT_GE(Find(c.focus)->SetFocus(true), 0);
        c.change(*Find(c.focus));
        EXPECT_EQ(Focus(), c.to);
    }
}

TEST_F(FocusKeysTest, FocusSearchesEndWhereNothingCanTakeTheFocus)
{
    // The first child in tab order is hidden and the others cannot take the
    // focus: the search for a first stop goes round once and gives up.
    const RCPtr<HV::LControl> loop = Find("loop");
    loop->SetVisible(true);
    Find("n1")->SetNotFocusable(true);
    Find("n2")->SetNotFocusable(true);
    EXPECT_FALSE(loop->GetFirstFocusTarget());
    EXPECT_FALSE(loop->GetLastFocusTarget());

    // The focus control of a disabled top-level control is hidden: nobody
    // can take the focus, and the parent's attempt ends.
    ASSERT_GE(Find("a")->SetFocus(true), 0);
    RootControl()->SetEnabled(false);
    Find("a")->SetVisible(false);
    EXPECT_TRUE(Find("a")->HasFocus());
}

TEST_F(FocusKeysTest, SetFocusAsksTheHolderToLetGoWhileTheWindowsOwnRecordDoesNot)
{
    ASSERT_GE(Find("a")->SetFocus(true), 0);
    KeyControl::holdsFocus = {"a"};
    EXPECT_EQ(Find("c")->SetFocus(true), E_FAIL);
    EXPECT_EQ(Focus(), "a");
    EXPECT_EQ(KeyControl::releaseQuestions, 1);

    root->SetFocusControl(Find("c"));
    EXPECT_EQ(root->GetFocusControl().Get(), Find("c").Get());
    EXPECT_EQ(KeyControl::releaseQuestions, 1);
}

TEST_F(FocusKeysTest, LocalHotKeysFireForTheFocusControlAndItsSiblingsButNeverForTheSender)
{
    struct Case
    {
        const char* what;
        const char* focus;
        const char* takesKeys;
        std::uint32_t key;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"a sibling's key", "a", "", 'K', {"a HandleKey", "c NID_HK_C"}},
        {"the focus control's own key first", "a", "", 'J', {"a NID_HK_A"}},
        {"taken by the focus control", "a", "a", 'K', {"a HandleKey"}},
        {"no sibling of the focus control", "b1", "", 'K', {"b1 HandleKey"}},
        {"unbound", "c", "", 'Q', {"c HandleKey"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GE(Find(c.focus)->SetFocus(true), 0);
        KeyControl::takesKeys = {c.takesKeys};
        KeyLog().clear();
        Key(c.key, kCtrl);
        EXPECT_EQ(KeyLog(), c.log);
    }

    // A key handed up from "a" is offered to the siblings but not to "a".
    KeyLog().clear();
    const HV::ConstRCPtr<HV::LKeyParam> key =
        HV::LKeyParam::Create(HV::KeyCode::FromVirtualKey('J', true, 0, kCtrl), true);
    key->AppendToRoute(Find("a").Get());
    EXPECT_EQ(RootControl()->ForwardSiblingKey(key), 1);
    EXPECT_TRUE(KeyLog().empty());
}

TEST_F(FocusKeysTest, KeysNobodyTakesReachTheWindowsThenTheApplicationsHotKeysAtTheNextIdlePass)
{
    const RCPtr<Counter> window(new Counter);
    const RCPtr<Counter> application(new Counter);
    root->RegisterClient(HV::ConstRCPtr<HV::LNotificationReceiver>(window), u"NID_WINDOW_KEY", 0);
    HV::GetApplicationNotificationCenter()->RegisterClient(HV::ConstRCPtr<HV::LNotificationReceiver>(application),
                                                           u"NID_APP_KEY", 0);
    app.GetHotKeys()->GetBindings().AddBinding(HV::KeyCode::FromString(u"Ctrl+VKEY_H"), u"NID_APP_KEY");
    ASSERT_GE(Find("b2")->SetFocus(true), 0);

    Key('G', kCtrl);
    Key('H', kCtrl);
    Key('Z', kCtrl);  // bound nowhere: dropped
    EXPECT_EQ(window->count, 0);
    EXPECT_EQ(application->count, 0);
    Idle(1, 0.01);
    EXPECT_EQ(window->count, 1);
    EXPECT_EQ(application->count, 1);

    root->UnregisterClient(HV::ConstRCPtr<HV::LNotificationReceiver>(window), u"NID_WINDOW_KEY");
    HV::GetApplicationNotificationCenter()->UnregisterClient(HV::ConstRCPtr<HV::LNotificationReceiver>(application),
                                                             u"NID_APP_KEY");
}

TEST_F(FocusKeysTest, KeysGoNowhereWithoutAFocusControlOrAnActiveWindowAndWantsTabKeepsTab)
{
    Key('K', kCtrl);
    Key(kTab);
    EXPECT_TRUE(KeyLog().empty());
    EXPECT_EQ(Focus(), "-");

    ASSERT_GE(Find("c")->SetFocus(true), 0);
    window->SetActive(false);
    Key('K', kCtrl);
    EXPECT_TRUE(KeyLog().empty());
    window->SetActive(true);

    // Tab reaches the control that wants it and, unhandled there, goes
    // nowhere.
    const RCPtr<HV::LControl> wants = Find("w");
    wants->SetVisible(true);
    ASSERT_GE(wants->SetFocus(true), 0);
    KeyLog().clear();
    Key(kTab);
    Key(kTab, kShift);
    EXPECT_EQ(KeyLog(), (std::vector<std::string>{"w HandleKey", "w HandleKey"}));
    EXPECT_EQ(Focus(), "w");
}

TEST_F(FocusKeysTest, TabPastTheTopGoesToTheNextWindowUnlessModal)
{
    HeadlessWindow otherWindow(100, 100);
    otherWindow.SetActive(false);
    const RCPtr<HV::LRootWindow> other = HV::LRootWindow::Create(RCPtr<HV::LRenderer>(&app.Renderer()), &otherWindow);
    otherWindow.Attach(other.Get(), &app.Renderer());
    app.AddRootWindow(other);
    ASSERT_GE(Find("c")->SetFocus(true), 0);

    for (const std::uint32_t modifiers : {kCtrl, kCtrl | kShift}) {
        otherWindow.calls.clear();
        Key(kTab, modifiers);
        EXPECT_EQ(otherWindow.calls, (std::vector<std::string>{"SetFocus"}));
        EXPECT_EQ(Focus(), "c");
    }

    // An active window is not asked again.
    otherWindow.SetActive(true);
    otherWindow.calls.clear();
    Key(kTab, kCtrl);
    EXPECT_TRUE(otherWindow.calls.empty());

    // Inside a modal loop Tab does not leave the window.
    otherWindow.SetActive(false);
    window->SetModal(true);
    otherWindow.calls.clear();
    Key(kTab, kCtrl);
    EXPECT_TRUE(otherWindow.calls.empty());
    EXPECT_EQ(Focus(), "c");

    otherWindow.Detach();
    app.RemoveRootWindow(other.Get());
}

TEST_F(FocusKeysTest, TheWindowPutsTheFocusAwayWhenItLosesItAndRestoresItLater)
{
    ASSERT_GE(Find("b2")->SetFocus(true), 0);
    root->OnWindowFocusLost();
    EXPECT_EQ(Focus(), "-");
    EXPECT_EQ(root->GetRestoreFocusControl().Get(), Find("b2").Get());
    root->RestoreFocus();
    EXPECT_EQ(Focus(), "b2");

    // A control to restore that can no longer take the focus leaves it to
    // the window's first stop.
    root->OnWindowFocusLost();
    Find("b2")->SetVisible(false);
    root->RestoreFocus();
    EXPECT_EQ(Focus(), "a");
}

} // namespace
} // namespace velmora::test
