// Creating controls through the factory and their creator, the create
// parameters, re-applying a skin, notification plumbing and release.

#include "ControlBase/Look.h"
#include "ControlDocuments.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::LControl;
using HV::RCPtr;

// TestControl::beforeInitialize is a static hook that runs on every TestControl just before its
// Initialize. Recording IsCreated there shows that children are not yet marked created while the
// tree is still being built. The child "later" carries DEFER_CREATE, so it never appears in the
// log or among the children.
TEST_F(ControlTest, CreatorBuildsTheTreeFromTheDescriptorAndMarksItCreatedLast)
{
    // Holds one "<name> created|not created" line for each TestControl that reached Initialize.
    std::vector<std::string> createdDuringInitialize;
    TestControl::beforeInitialize = [&](TestControl& control) {
        createdDuringInitialize.push_back(Narrow(control.GetName()) + (control.IsCreated() ? " created" : " not created"));
    };

    // Create finds "panel" among the top-level controls of the current skin (index 0, "Default")
    // and builds it with no parent.
    const RCPtr<LControl> panel = Create("panel");
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->IsCreated());
    EXPECT_EQ(u"Test.Panel", panel->GetControlDescriptor()->GetClassName());
    // The child marked to be created later by its owner is not created.
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), ChildNames(*panel));
    // Both entries read "not created", so the created flag is set only after Initialize has run
    // for the whole tree.
    EXPECT_EQ((std::vector<std::string>{"first not created", "second not created"}), createdDuringInitialize);
    // Only re-applying a descriptor to a top-level control asks slot 48.
    for (const std::string& line : HookLog())
        EXPECT_EQ(std::string::npos, line.find("AdjustTopLevelRect")) << line;

    // Children are looked up by their skin name. The returned pointer must be the same object that
    // sits at index 0 of the child list.
    const RCPtr<LControl> first = panel->FindChildControl(u"first");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->IsCreated());
    EXPECT_EQ(panel.Get(), first->GetParent().Get());
    // GetAt(0, 0) reads index 0 in view 0, the same view that ChildNames uses by default.
    EXPECT_EQ(first.Get(), panel->GetChildren().GetAt(0, 0).Get());

    // Texts of the control's own string table ("<parent class>|<name>").
    EXPECT_EQ(u"First", first->GetText());
    // TOOLTIP comes from the "Test.Panel|first" table in kControlStrings, whose id is the parent's
    // class followed by the child's name.
    EXPECT_EQ(u"The first one", first->GetToolTipText());
    // Entries named "LHK.<id>" become local hot keys under the rest of the name, so
    // "LHK.NID_TEST_KEY" gives the key "NID_TEST_KEY".
    EXPECT_TRUE(first->HasLocalHotKey(u"NID_TEST_KEY"));
    // GetString reads the control's own table by id, and an id that is not there gives an empty
    // string rather than failing.
    EXPECT_EQ(u"First", first->GetString(u"LABEL"));
    EXPECT_EQ(u"", first->GetString(u"MISSING"));
    // The INITIAL_VALUE create parameter "0.25" is parsed into the control's value during
    // creation.
    EXPECT_EQ(0.25, first->GetValue());

    // Looks from the skin's look list, look 0 selected; the conditions
    // record starts at the control's word, unannounced.
    EXPECT_EQ(2u, panel->GetLookCount());
    // The panel uses the "Two" look list, so look 0 starts with weight 1 and look 1 starts with
    // weight 0.
    EXPECT_EQ(1.0f, panel->GetLookWeight(0));
    EXPECT_EQ(0.0f, panel->GetLookWeight(1));
    // The record's current value is the control's conditions word cast to int32, and its previous
    // value starts at 0.
    EXPECT_EQ(static_cast<std::int32_t>(panel->GetConditions()), panel->GetConditionsRecord()->GetCurrent());
    EXPECT_EQ(0, panel->GetConditionsRecord()->GetPrevious());
    EXPECT_TRUE(panel->GetFont());
    // The size comes from the panel's own FontSize="10" attribute.
    EXPECT_EQ(10.0f, panel->GetFont()->GetSize());
}

// A top-level control's table id uses the application's name before the '|', as the panel's id in
// kControlStrings shows. No table exists for "plain", so every text lookup comes back empty.
TEST_F(ControlTest, AControlWithoutAStringTableHasNoTexts)
{
    const RCPtr<LControl> plain = Create("plain");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->GetStringTable());
    EXPECT_EQ(u"", plain->GetText());
    EXPECT_EQ(u"", plain->GetToolTipText());
    EXPECT_TRUE(plain->GetLocalHotKeys().IsEmpty());
    EXPECT_EQ(u"", plain->GetString(u"LABEL"));
}

TEST_F(ControlTest, CreateParametersAreReadAsTheirTextsSay)
{
    // Each case holds one child of "params" and the values expected after creation. The values
    // include the layout's TabStop as rewritten by the create parameters.
    struct Case
    {
        const char* control;
        bool notFocusable;
        std::int32_t tabStop;
        double value;
        bool wantsTab;
        bool useParentToolTip;
    };
    const Case cases[] = {
        {"plain", false, 0, 0, false, false},
        {"tabMinus", true, -1, 0, false, false},
        {"notFocusableTrue", true, -1, 0, false, false},  // " TRUE " is true; the TabStop follows the flag
        {"notFocusableYes", false, 1, 0, false, false},   // "yes" is not
        {"valueTooLarge", false, 0, 1, true, true},       // held to 1
        {"valueLeading", false, 0, 0.5, false, false},    // the leading number only
        {"valueText", false, 0, 0, false, false},         // no leading number
    };
    // "params" is a Test.Panel whose children each try one create-parameter spelling.
    const RCPtr<LControl> params = Create("params");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        const RCPtr<LControl> control = params->FindChildControl(c.control);
        ASSERT_TRUE(control);
        // The flag and the TabStop on the next line move together. In notFocusableTrue, " TRUE "
        // is trimmed and accepted, and TabStop="1" becomes -1. In notFocusableYes, "yes" reads as
        // false, and TabStop="-1" becomes 1. In tabMinus, a written -1 alone makes the control not
        // focusable.
        EXPECT_EQ(c.notFocusable, control->IsNotFocusable(false));
        // The TabStop is read back from the layout descriptor, so creation writes the adjusted
        // value into the layout itself.
        EXPECT_EQ(c.tabStop, control->GetLayoutDescriptor()->GetTabStop());
        // In valueTooLarge, INITIAL_VALUE 1.5 is held to 1. The text "abc" in valueText leaves the
        // value at 0.
        EXPECT_EQ(c.value, control->GetValue());
        EXPECT_EQ(c.wantsTab, control->GetWantsTab());
        EXPECT_EQ(c.useParentToolTip, control->GetUseParentToolTip());
    }
}

TEST_F(ControlTest, InitialValueReachesAClientRegisteredBeforeInitialize)
{
    const RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    // The listener is registered inside the pre-Initialize hook, which is the only point where it
    // can catch the value notification that Initialize sends.
    TestControl::beforeInitialize = [&](TestControl& control) {
        recorder->Listen(RCPtr<LControl>(&control), {u"NID_VALUE_CHANGE"});
    };
    const RCPtr<LControl> panel = Create("panel");
    // "first" sends its initial value; "second" has none, and "valueText"'s
    // 0 would change nothing.
    EXPECT_EQ((std::vector<RecordedNotification>{{"first", "NID_VALUE_CHANGE", "0.25 0"}}), recorder->Records());
}

TEST_F(ControlTest, HandlersStaySilentUntilTheControlIsCreated)
{
    // A TestControl that counts NID_TEST notifications through its own handler, used to show the
    // gate on the created flag.
    struct Listener : TestControl
    {
        using TestControl::TestControl;
        void Listen(const RCPtr<LControl>& source)
        {
            // The lambda increments heard and returns 0 by means of the comma operator. It is
            // registered for NID_TEST from one source only.
            m_handler->Register([this](LControl&, const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                                       const RCPtr<HV::LNotification>&) { return ++heard, 0; },
                                HV::ConstRCPtr<HV::LNotificationDistributor>(source), u"NID_TEST", 0);
        }
        int heard = 0;
    };
    const RCPtr<LControl> source = Create("plain");
    const RCPtr<Listener> listener(new Listener(nullptr, u"listener", true));
    listener->ApplyDescriptor(Factory().FindControlDescriptor(u"plain"));
    listener->Initialize();
    listener->Listen(source);

    // The handler is registered, but nothing is counted while the listener is not created.
    source->Distribute(HV::LNotification::Create(u"NID_TEST", nullptr));
    EXPECT_EQ(0, listener->heard);
    // After SetCreated, the same distribution reaches the handler once.
    listener->SetCreated();
    source->Distribute(HV::LNotification::Create(u"NID_TEST", nullptr));
    EXPECT_EQ(1, listener->heard);

    // Unregistering drops the handler with the registration.
    EXPECT_GE(listener->Unregister(HV::ConstRCPtr<HV::LNotificationDistributor>(source), u"NID_TEST"), 0);
    // After Unregister, a third distribution leaves the count at 1.
    source->Distribute(HV::LNotification::Create(u"NID_TEST", nullptr));
    EXPECT_EQ(1, listener->heard);
}

// "broken" is a panel whose first child "fine" is a registered class, while its second child
// "missing" has the unregistered class Test.Missing.
TEST_F(ControlTest, AFailingChildLeavesNoHalfBuiltControlBehind)
{
    const RCPtr<LControl> host = Create("plain");
    // The live count is taken after the host exists, so any difference below comes from the failed
    // build alone.
    const int liveBefore = LiveTestControls();
    try {
        // Creation throws from the registry lookup for Test.Missing, and the exception passes out
        // of CreateControl.
        Factory().CreateControl(Factory().FindControlDescriptor(u"broken"), host.Get());
        FAIL() << "an unregistered class was created";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string::npos, std::string(error.what()).find("HV::LControlFactory::GetControlCreateFunction"))
            << error.what();
    }
    // The host got no child, holds no internal references, and "fine", which was built before the
    // failure, has been freed.
    EXPECT_EQ(0u, host->GetChildren().GetCount());
    EXPECT_EQ(0, host->GetInternalReferenceCount());
    EXPECT_EQ(liveBefore, LiveTestControls());
}

TEST_F(ControlTest, ReleasingTheLastOutsideReferenceFreesTheWholeTree)
{
    // Baselines are taken first because other objects may already be alive.
    const int payloadsBefore = LivePayloads();
    const std::int32_t looksBefore = HV::LLook::GetLiveCount();
    RCPtr<LControl> panel = Create("panel");
    // The three controls are the panel, "first" and "second". The deferred "later" is never built.
    EXPECT_EQ(3, LiveTestControls());
    EXPECT_EQ(payloadsBefore + 3, LivePayloads());  // one conditions record each
    EXPECT_LT(looksBefore, HV::LLook::GetLiveCount());

    // One count and one shareable flag, whichever base is asked.
    LControl& control = *panel;
    // Every base must cast to the same LRefCountedObject. If they did not, the reference count and
    // shareable flag would be split between bases.
    const HV::LRefCountedObject* counted = &static_cast<HV::LRefCountedObject&>(control);
    EXPECT_EQ(counted, &static_cast<HV::LRefCountedObject&>(static_cast<HV::LNotificationClient&>(control)));
    EXPECT_EQ(counted, &static_cast<HV::LRefCountedObject&>(static_cast<HV::LNotificationDistributor&>(control)));
    EXPECT_EQ(counted, &static_cast<HV::LRefCountedObject&>(static_cast<HV::LTaggableObject&>(control)));
    EXPECT_EQ(counted, &static_cast<HV::LRefCountedObject&>(static_cast<HV::UITarget&>(control)));
    const std::int32_t references = panel->GetReferenceCount();
    {
        // A reference taken through the UITarget base shows up in the count read through
        // LNotificationDistributor, which proves there is one shared count.
        const HV::ConstRCPtr<HV::UITarget> asTarget(&control);
        EXPECT_EQ(references + 1, static_cast<HV::LNotificationDistributor&>(control).GetReferenceCount());
    }
    // The looks are held by their controls alone (and here by the copy).
    EXPECT_EQ(2, panel->GetLook(0)->GetReferenceCount());

    // Dropping the test's only reference frees the panel, its children, their conditions records
    // and their looks, bringing every count back to its baseline.
    panel = nullptr;
    EXPECT_EQ(0, LiveTestControls());
    EXPECT_EQ(payloadsBefore, LivePayloads());
    EXPECT_EQ(looksBefore, HV::LLook::GetLiveCount());
}

TEST_F(ControlTest, ReapplyingKeepsChildrenByNameAndTheRunTimeState)
{
    const RCPtr<LControl> panel = Create("panel");
    const RCPtr<LControl> first = panel->FindChildControl(u"first");
    const RCPtr<LControl> second = panel->FindChildControl(u"second");
    // This state is set at run time and is not in either skin. It must survive the re-apply.
    first->GetLayoutDescriptor()->SetEnabled(false);  // disabled at run time
    panel->SelectLook(1);
    // The log is cleared so that only the AddChild calls made by the re-apply are checked.
    HookLog().clear();

    // Index 1 is the "Large" skin. There the panel has "third" and "first", one look, and font
    // size 20.
    Factory().SetCurrentSkinIndex(1);
    ASSERT_EQ(0, Factory().ApplySkinToControl(panel));

    // The new skin's children are matched by name; nothing is created.
    std::vector<std::string> attaches;
    for (const std::string& line : HookLog())
        if (line.find(".AddChild(") != std::string::npos)
            attaches.push_back(line);
    // Each line reads AddChild(existing control, new descriptor name). The new skin's children
    // come first in their skin order: "third" has no existing control, and "first" is matched by
    // name. The old child "second" has no match, so it is passed with null.
    EXPECT_EQ((std::vector<std::string>{"Test.Panel panel.AddChild(null, third)",
                                        "Test.Panel panel.AddChild(first, first)",
                                        "Test.Panel panel.AddChild(second, null)"}),
              attaches);
    // "third" is not built, and "second" is detached, which leaves only the matched "first".
    EXPECT_EQ((std::vector<std::string>{"first"}), ChildNames(*panel));
    EXPECT_EQ(first.Get(), panel->FindChildControl(u"first").Get());
    EXPECT_FALSE(second->GetParent());
    // The count stays at 3 because the test still holds "second" and "third" was never created.
    EXPECT_EQ(3, LiveTestControls());

    // Enabled stays false because it is run-time state. Visibility and size come from the new skin
    // (IsVisible="False", XSizeAbs="20").
    EXPECT_FALSE(first->GetLayoutDescriptor()->GetEnabled());
    EXPECT_FALSE(first->GetLayoutDescriptor()->GetIsVisible());
    EXPECT_EQ(20.0, first->GetLayoutDescriptor()->Axis(0).size.abs);
    EXPECT_EQ(u"First", first->GetText());
    // The panel's text comes from the application-named "|panel" table in kControlStrings.
    EXPECT_EQ(u"Panel", panel->GetText());
    EXPECT_EQ(20.0f, panel->GetFont()->GetSize());
    // Weights stay by index; the new skin has one look, the old weights stay.
    EXPECT_EQ(1u, panel->GetLookCount());
    EXPECT_EQ(2u, panel->GetLookWeightCount());
    EXPECT_EQ(0.0f, panel->GetLookWeight(0));
    EXPECT_EQ(1.0f, panel->GetLookWeight(1));

    // A null control is refused.
    EXPECT_EQ(E_FAIL, Factory().ApplySkinToControl(nullptr));
    // Re-applying needs a top-level control of the same name in the current skin, and "second" is
    // only a child.
    EXPECT_EQ(E_FAIL, Factory().ApplySkinToControl(second));  // no top-level control of that name
}

TEST_F(ControlTest, BaseHooksAnswerAsUnhandled)
{
    const RCPtr<LControl> plain = Create("plain");
    HV::LMenuItemInfo state;
    // With no override, OnCommand answers 1 and CanPerformEdit answers false.
    EXPECT_EQ(1, plain->OnCommand(nullptr, 0, nullptr, state));
    EXPECT_FALSE(plain->CanPerformEdit(2));
    try {
        plain->PerformEdit(2);
        FAIL();
    } catch (const std::logic_error& error) {
        // rfind(..., 0) == 0 checks that the message starts with this prefix.
        EXPECT_EQ(0, std::string(error.what()).rfind("Logic Error : LControl::PerformEdit must be overridden", 0))
            << error.what();
    }
}

} // namespace
} // namespace velmora::test
