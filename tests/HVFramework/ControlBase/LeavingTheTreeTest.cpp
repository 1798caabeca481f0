// A control that leaves its window's tree takes none of the window's input
// with it: whichever way it goes, a capture it holds ends and a focus it
// holds moves on, so the window keeps answering the mouse and the keyboard;
// and Detach ends its idle requests.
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

using HV::RCPtr;

// main holds "box" (with "a" inside it), "b" and "c" side by side. The
// second skin is the same without "a".
std::string Skins()
{
    const auto skin = [](const char* name, bool withA) {
        return std::string("<Skin Name=\"") + name + R"(" FontName="Segoe UI" FontSize="9">
          <SubControl Class="Test.Control" Name="main"><Skin Name="M" LookList="Red">
            <SubControl Class="Test.Control" Name="box" XSizeAbs="100" YSizeAbs="50"><Skin Name="X" LookList="Green">)" +
               (withA ? R"(<SubControl Class="Test.Control" Name="a" XPositionAbs="10" YPositionAbs="10" XSizeAbs="30" YSizeAbs="20"><Skin Name="A" LookList="Blue"/></SubControl>)"
                      : "") +
               R"(</Skin></SubControl>
            <SubControl Class="Test.Control" Name="b" XPositionAbs="120" YPositionAbs="10" XSizeAbs="30" YSizeAbs="20"><Skin Name="B" LookList="Blue"/></SubControl>
            <SubControl Class="Test.Control" Name="c" XPositionAbs="160" YPositionAbs="10" XSizeAbs="30" YSizeAbs="20"><Skin Name="C" LookList="Blue"/></SubControl>
          </Skin></SubControl>
        </Skin>)";
    };
    return SkinDocument(skin("Default", true) + skin("WithoutA", false));
}

class LeavingTheTreeTest : public WindowFixture
{
public:
    // Applies the skin without "a" to the tree.
    void ReSkin()
    {
        app.GetControlFactory()->SetCurrentSkinIndex(1);
        ASSERT_EQ(app.GetControlFactory()->ApplySkinToControl(RootControl()), 0);
    }

protected:
    void SetUp() override
    {
        ASSERT_EQ(Open(Skins(), u"main", 200, 100), 0);
        input = std::make_unique<SyntheticInput>(app, *window, *root);
    }

    RCPtr<HV::LControl> Find(const char16_t* name)
    {
        const RCPtr<HV::LControl> box = RootControl()->FindChildControl(u"box");
        return *name == u'a' ? box->FindChildControl(name) : RootControl()->FindChildControl(name);
    }

    std::unique_ptr<SyntheticInput> input;
};

// Every way out of the tree other than Detach.
struct Removal
{
    const char* name;
    std::function<void(LeavingTheTreeTest&, const RCPtr<HV::LControl>& a)> remove;
};

std::vector<Removal> Removals()
{
    return {
        {"SetParent(null)", [](LeavingTheTreeTest&, const RCPtr<HV::LControl>& a) { a->SetParent(nullptr); }},
        {"Remove", [](LeavingTheTreeTest&, const RCPtr<HV::LControl>& a) { a->GetParent()->GetChildren().Remove(a); }},
        {"RemoveAll", [](LeavingTheTreeTest&, const RCPtr<HV::LControl>& a) { a->GetParent()->GetChildren().RemoveAll(); }},
        {"a skin without it", [](LeavingTheTreeTest& test, const RCPtr<HV::LControl>&) { test.ReSkin(); }},
    };
}

TEST_F(LeavingTheTreeTest, AControlLeavingWhileItHoldsTheCaptureGivesItBack)
{
    for (const Removal& removal : Removals()) {
        SCOPED_TRACE(removal.name);
        Close();
        SetUp();
        const RCPtr<HV::LControl> a = Find(u"a");
        const RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
        recorder->Listen(a, {u"NID_LEFT_CLICK"});
        recorder->Listen(Find(u"b"), {u"NID_LEFT_CLICK"});
        input->Move(20, 20);
        input->Press(20, 20);
        ASSERT_EQ(root->GetCaptureControl(), a);

        removal.remove(*this, a);
        ASSERT_FALSE(a->GetParent());
        EXPECT_FALSE(a->HasCapture());
        EXPECT_FALSE(root->GetCaptureControl());
        input->Release(20, 20);
        input->Move(130, 20);
        EXPECT_EQ(root->GetHoverControl(), Find(u"b"));
        input->Click(130, 20);
        ASSERT_EQ(recorder->Records().size(), 1u);
        EXPECT_EQ(recorder->Records()[0].source, "b");
        EXPECT_EQ(recorder->Records()[0].id, "NID_LEFT_CLICK");
    }
}

// The focus goes where it goes when the control is hidden: to its parent,
// which has no other stop and takes it itself; Tab then moves on.
TEST_F(LeavingTheTreeTest, AControlLeavingWhileItHoldsTheFocusPassesItOnAsWhenHidden)
{
    std::vector<Removal> ways = Removals();
    ways.push_back({"hidden", [](LeavingTheTreeTest&, const RCPtr<HV::LControl>& a) { a->SetVisible(false); }});
    for (const Removal& removal : ways) {
        SCOPED_TRACE(removal.name);
        Close();
        SetUp();
        const RCPtr<HV::LControl> a = Find(u"a");
        const RCPtr<HV::LControl> box = Find(u"box");
        input->Click(20, 20);
        ASSERT_EQ(root->GetFocusControl(), a);
        ASSERT_TRUE(box->ContainsFocus());

        removal.remove(*this, a);
        EXPECT_FALSE(a->HasFocus());
        EXPECT_EQ(root->GetFocusControl(), box);
        EXPECT_TRUE(box->HasFocus());
        EXPECT_FALSE(box->ContainsFocus());
        EXPECT_TRUE(RootControl()->ContainsFocus());
        input->Stroke(0x09);
        EXPECT_EQ(root->GetFocusControl(), Find(u"b"));
        EXPECT_FALSE(box->HasFocus());
        EXPECT_TRUE(Find(u"b")->HasFocus());
    }
}

// With no stop left in the parent, the nearest ancestor that has one gives
// the focus to its first stop, as when the control is hidden.
TEST_F(LeavingTheTreeTest, WithNoStopLeftNearbyTheFocusGoesToTheNearestAncestorWithOne)
{
    const std::function<void(const RCPtr<HV::LControl>&)> ways[] = {
        [](const RCPtr<HV::LControl>& a) { a->SetParent(nullptr); },
        [](const RCPtr<HV::LControl>& a) { a->SetVisible(false); },
    };
    for (const auto& remove : ways) {
        Close();
        SetUp();
        // "a" takes the focus in a box that does not; "b" takes none.
        Find(u"box")->SetNotFocusable(true);
        Find(u"a")->SetFocusScope(true);
        Find(u"b")->SetNotFocusable(true);
        input->Click(20, 20);
        ASSERT_EQ(root->GetFocusControl(), Find(u"a"));
        const RCPtr<HV::LControl> box = Find(u"box");
        remove(Find(u"a"));
        EXPECT_EQ(root->GetFocusControl(), Find(u"c"));
        EXPECT_FALSE(box->ContainsFocus());
        EXPECT_TRUE(RootControl()->ContainsFocus());
    }
}

// A skin change keeps the focus and the capture of the controls it keeps.
TEST_F(LeavingTheTreeTest, ASkinChangeLeavesTheInputOfTheControlsItKeeps)
{
    const RCPtr<HV::LControl> b = Find(u"b");
    input->Move(130, 20);
    input->Press(130, 20);
    ASSERT_EQ(root->GetFocusControl(), b);
    ReSkin();
    EXPECT_EQ(Find(u"b"), b);
    EXPECT_EQ(root->GetFocusControl(), b);
    EXPECT_EQ(root->GetCaptureControl(), b);
    EXPECT_TRUE(b->HasCapture());
}

// Counts its idle passes.
class IdleControl : public HV::LControl
{
public:
    using HV::LControl::LControl;
    void OnIdle() override { ++passes; }
    int passes = 0;
};

TEST_F(LeavingTheTreeTest, DetachEndsEveryIdleRequest)
{
    const RCPtr<IdleControl> idle(new IdleControl(Find(u"box"), u"idle", false));
    idle->Initialize();
    idle->SetCreated();
    ASSERT_EQ(idle->BeginIdleRequest(), 0);
    ASSERT_EQ(idle->BeginIdleRequest(), 0);
    Idle(1, 0.04);
    ASSERT_EQ(idle->passes, 1);
    EXPECT_EQ(idle->Detach(), 0);
    EXPECT_EQ(idle->GetIdleRequestCount(), 0);
    Idle(2, 0.04);
    EXPECT_EQ(idle->passes, 1);
}

} // namespace
} // namespace velmora::test
