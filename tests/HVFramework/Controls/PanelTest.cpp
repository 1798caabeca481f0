// The panel: Tab navigation that stays inside nested panels until their
// last stop, keys its parent reports passed on to its children, and keys
// nobody took bubbling up or to the application's hot keys.
#include "ScrollDocuments.h"

#include "CountingClient.h"

#include "Notification/NotificationCenter.h"
#include "System/Keys/GlobalHotKeyManager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velmora::test {
namespace {

constexpr int kTab = 0x09;
constexpr int kCtrl = HV::LRootWindow::kModifierCtrl;
constexpr int kShift = HV::LRootWindow::kModifierShift;

std::string Stop(std::string_view name, int x)
{
    return "<SubControl Class=\"Test.Control\" Name=\"" + std::string(name) + "\" XPositionAbs=\"" +
           std::to_string(x) + "\" XSizeAbs=\"10\" YSizeAbs=\"10\"><Skin Name=\"C\" LookList=\"Green\"/></SubControl>";
}

std::string PanelOf(std::string_view name, int x, std::string_view children)
{
    return "<SubControl Class=\"Framework.Panel\" Name=\"" + std::string(name) + "\" XPositionAbs=\"" +
           std::to_string(x) + "\" XSizeAbs=\"100\" YSizeAbs=\"40\"><Skin Name=\"C\" LookList=\"White\">" +
           std::string(children) + "</Skin></SubControl>";
}

class PanelTest : public ScrollFixture
{
protected:
    void TearDown() override
    {
        if (appKeys)
            HV::GetApplicationNotificationCenter()->UnregisterClient(HV::ConstRCPtr<HV::LNotificationReceiver>(appKeys),
                                                                     u"NID_APP_KEY");
    }

    // Binds the key to "NID_APP_KEY" among the application's hot keys;
    // appKeys counts what arrives.
    void BindApplicationKey(const char16_t* key)
    {
        appKeys = new CountingClient;
        HV::GetApplicationNotificationCenter()->RegisterClient(HV::ConstRCPtr<HV::LNotificationReceiver>(appKeys),
                                                               u"NID_APP_KEY", 0);
        app.GetHotKeys()->GetBindings().AddBinding(HV::KeyCode::FromString(key), u"NID_APP_KEY");
    }

    std::string Focused() const
    {
        const HV::RCPtr<HV::LControl> focus = root->GetFocusControl();
        return focus ? Narrow(focus->GetName()) : std::string("none");
    }

    HV::RCPtr<CountingClient> appKeys;
};

TEST_F(PanelTest, TabStaysInsideNestedPanelsUntilTheirLastStop)
{
    // main: outer { a, inner { x, y }, b }, after
    OpenControls(PanelOf("outer", 0, Stop("a", 0) + PanelOf("inner", 20, Stop("x", 0) + Stop("y", 20)) + Stop("b", 80)) +
                 Stop("after", 150));
    struct Step
    {
        const char* from;
        int modifiers;
        const char* to;
    };
    const Step steps[] = {
        {"x", 0, "y"},        {"y", 0, "b"},        {"b", 0, "after"}, {"after", 0, "a"},  {"a", 0, "x"},
        {"y", kShift, "x"},   {"x", kShift, "a"},   {"a", kShift, "after"}, {"after", kShift, "b"},
        {"b", kShift, "y"},
        // Ctrl+Tab leaves the panel around the focus for its parent's next
        // stop.
        {"x", kCtrl, "b"},    {"x", kCtrl | kShift, "a"}, {"a", kCtrl, "after"},
    };
    const std::map<std::string, const char16_t*> paths = {
        {"a", u"outer/a"}, {"b", u"outer/b"}, {"x", u"outer/inner/x"}, {"y", u"outer/inner/y"}, {"after", u"after"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.from << " modifiers " << step.modifiers);
        ASSERT_GE(Find(paths.at(step.from))->SetFocus(true), 0);
        ASSERT_EQ(Focused(), step.from);
        input->Key(kTab, true, step.modifiers);
        EXPECT_EQ(Focused(), step.to);
    }
}

TEST_F(PanelTest, APanelAtTheTopWrapsAroundSkippingStopsThatCannotBeReached)
{
    OpenControls(Stop("a", 0) + Stop("b", 20) + Stop("c", 40), "Framework.Panel");
    Find(u"b")->SetVisible(false);
    ASSERT_GE(Find(u"a")->SetFocus(true), 0);
    input->Key(kTab, true);
    EXPECT_EQ(Focused(), "c");
    input->Key(kTab, true);
    EXPECT_EQ(Focused(), "a");
    Find(u"c")->SetEnabled(false);
    input->Key(kTab, true, kShift);
    EXPECT_EQ(Focused(), "a");

    // Coming from a stop that went away, past stops that are there but
    // take no focus, the walk ends when it comes round.
    Find(u"b")->SetVisible(true);
    Find(u"b")->SetNotFocusable(true);
    Find(u"c")->SetEnabled(true);
    Find(u"c")->SetNotFocusable(true);
    Find(u"a")->SetVisible(false);
    const HV::ConstRCPtr<HV::LKeyParam> key =
        HV::LKeyParam::Create(HV::KeyCode::FromVirtualKey(kTab, true, 0, 0), true);
    key->AppendToRoute(Find(u"a"));
    RootControl()->NavigateTab(key);
    EXPECT_EQ(key->GetRoute().GetCount(), 2u);
}

TEST_F(PanelTest, KeysTheParentReportsReachTheChildrensHandlers)
{
    // main { field, tools { bar } }: a key "field" does not take reaches
    // the bar, a registered client of "tools", through "tools".
    OpenControls(Stop("field", 0) + PanelOf("tools", 20,
                                            ScrollBar("bar", true, "XSizeAbs=\"12\" YSizeAbs=\"40\"")));
    auto* bar = Find<HV::LScrollbar>(u"tools/bar");
    ASSERT_NE(bar, nullptr);
    BindApplicationKey(u"VKEY_LEFT");
    ASSERT_GE(Find(u"field")->SetFocus(true), 0);

    input->Key(0x28, true);  // Down: the vertical bar takes it
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.02);
    input->Key(0x25, true);  // Left: nobody in the tree does
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.02);
    Idle(1, 0.01);
    EXPECT_EQ(appKeys->count, 1);

    // The sibling key's answer is the panel's clients' answer.
    const auto sibling = HV::LSiblingKeyParam::Create(HV::KeyCode{0x20230000, 0, 0}, Find(u"field"));
    RootControl()->Distribute(HV::LNotification::Create(u"NID_SIBLING_KEY", sibling));
    EXPECT_EQ(sibling->GetUnhandled(), 0);
    EXPECT_EQ(bar->GetValue(), 1);
    const auto unbound = HV::LSiblingKeyParam::Create(HV::KeyCode{0x20700000, 0, 0}, Find(u"field"));
    RootControl()->Distribute(HV::LNotification::Create(u"NID_SIBLING_KEY", unbound));
    EXPECT_EQ(unbound->GetUnhandled(), 1);
}

TEST_F(PanelTest, APanelAtTheTopHandsKeysNobodyTookToTheApplicationsHotKeys)
{
    OpenControls(Stop("field", 0) + Stop("other", 20), "Framework.Panel");
    auto* main = dynamic_cast<HV::LPanel*>(RootControl().Get());
    ASSERT_NE(main, nullptr);
    BindApplicationKey(u"VKEY_F5");
    ASSERT_GE(Find(u"field")->SetFocus(true), 0);
    input->Key(0x74, true);
    EXPECT_EQ(appKeys->count, 0);
    Idle(1, 0.01);
    EXPECT_EQ(appKeys->count, 1);
    // Keys bound nowhere are dropped.
    input->Key(0x75, true);
    Idle(1, 0.01);
    EXPECT_EQ(appKeys->count, 1);
}

TEST_F(PanelTest, TheThreePanelNamesCreateTheSameClass)
{
    OpenControls("<SubControl Class=\"Framework.Panel\" Name=\"p\"><Skin Name=\"C\" LookList=\"White\"/></SubControl>"
                 "<SubControl Class=\"Framework.ScrollChannel\" Name=\"c\"><Skin Name=\"C\" LookList=\"White\"/></SubControl>"
                 "<SubControl Class=\"Framework.ComboSlider.DropDownPanel\" Name=\"d\"><Skin Name=\"C\" LookList=\"White\"/></SubControl>"
                 "<SubControl Class=\"Framework.ScrollBar\" Name=\"s\"><Skin Name=\"C\" LookList=\"White\"/></SubControl>");
    for (const char16_t* name : {u"p", u"c", u"d"}) {
        HV::LControl* control = Find(name);
        ASSERT_NE(control, nullptr);
        const HV::LControl& created = *control;
        EXPECT_EQ(typeid(created), typeid(HV::LPanel));
        EXPECT_TRUE(control->IsCreated());
    }
    const HV::RCPtr<HV::LControl> scrollbar = Find(u"s");
    ASSERT_NE(scrollbar, nullptr);
    const HV::LControl& created = *scrollbar;
    EXPECT_EQ(typeid(created), typeid(HV::LScrollbar));
}

} // namespace
} // namespace velmora::test
