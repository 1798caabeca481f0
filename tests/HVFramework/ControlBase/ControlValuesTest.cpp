// Value, text, font, conditions, visibility, focus eligibility, idle
// requests and kinetic scrolling of a control.

#include "ControlDocuments.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::LControl;
using HV::RCPtr;

// Builds the "panel" document, keeps the panel and its children "first" and "second" with sizes of
// their own, and adds a recorder for notifications.
class ControlValuesTest : public ControlTest
{
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        m_panel = Create("panel");
        m_first = m_panel->FindChildControl(u"first");
        m_second = m_panel->FindChildControl(u"second");
        // Sizes of their own, so that the controls count as shown.
        m_panel->SetPlacementRect({0, 0}, {100, 50});
        m_first->SetPlacementRect({0, 0}, {10, 10});
        m_second->SetPlacementRect({10, 0}, {10, 10});
        // Conditions are updated after the sizes are set, so each control starts at 0C00.
        for (const RCPtr<LControl>& control : {m_panel, m_first, m_second})
            control->UpdateConditions();
        m_recorder = NotificationRecorder::Create();
    }

    RCPtr<LControl> m_panel;
    RCPtr<LControl> m_first;
    RCPtr<LControl> m_second;
    RCPtr<NotificationRecorder> m_recorder;
};

TEST_F(ControlValuesTest, ValueChangesAreAnnouncedOnceWithTheMappedValue)
{
    m_recorder->Listen(m_first, {u"NID_VALUE_CHANGE"});
    // Range 20 to 20000 with mapping 1: the normalized midpoint maps to 632.456, which is sqrt(20
    // * 20000).
    EXPECT_EQ(0, m_first->SetValueRange(20, 20000, 1));
    // SetValue returns the normalized value it keeps.
    EXPECT_EQ(0.5, m_first->SetValue(0.5));
    // The same value again is not announced, so 0.5 appears in one record only.
    EXPECT_EQ(0.5, m_first->SetValue(0.5));
    // 7 is held to 1, which maps to 20000.
    EXPECT_EQ(1.0, m_first->SetValue(7));
    // -1 is held to 0, which maps to 20.
    EXPECT_EQ(0.0, m_first->SetValue(-1));
    // NaN also ends at 0; the value is already 0, so no fourth record appears.
    EXPECT_EQ(0.0, m_first->SetValue(std::numeric_limits<double>::quiet_NaN()));
    // Each record carries the normalized value and then the mapped one.
    EXPECT_EQ((std::vector<RecordedNotification>{{"first", "NID_VALUE_CHANGE", "0.5 632.456"},
                                                 {"first", "NID_VALUE_CHANGE", "1 20000"},
                                                 {"first", "NID_VALUE_CHANGE", "0 20"}}),
              m_recorder->Records());
}

TEST_F(ControlValuesTest, RangesMapBothWays)
{
    EXPECT_EQ(0, m_first->SetValueRange(20, 20000, 1));
    // The inverse of the mapping returns the midpoint from 632.456.
    EXPECT_NEAR(632.455532033676, m_first->NormalizedToValue(0.5), 1e-9);
    EXPECT_NEAR(0.5, m_first->ValueToNormalized(632.455532033676), 1e-12);
    EXPECT_EQ(0.0, m_first->ValueToNormalized(10));  // held to the range

    // Mapping 0 is linear: -1 to 1 has its midpoint at 0, and 0.5 lies three quarters of the way,
    // 0.75.
    EXPECT_EQ(0, m_first->SetValueRange(-1, 1, 0));
    EXPECT_EQ(0.0, m_first->NormalizedToValue(0.5));
    EXPECT_EQ(0.75, m_first->ValueToNormalized(0.5));

    // An empty range 5 to 5 is accepted, and every value then normalizes to 0.
    EXPECT_EQ(0, m_first->SetValueRange(5, 5, 0));
    EXPECT_EQ(0.0, m_first->ValueToNormalized(7));

    // Refused ranges leave the last one.
    EXPECT_EQ(E_INVALIDARG, m_first->SetValueRange(0, 100, 1));
    EXPECT_EQ(E_INVALIDARG, m_first->SetValueRange(1, 100, 2));
    // Minimum 5 and mapping 0 are still those of the 5 to 5 range.
    EXPECT_EQ(5.0, m_first->GetRangeMinimum());
    EXPECT_EQ(0, m_first->GetMapping());
}

TEST_F(ControlValuesTest, TextGoesToTheLooksOnlyWhenItChanges)
{
    // "first" already holds the text "First", so the call answers 1.
    EXPECT_EQ(1, m_first->SetControlText(u"First"));
    // SetText with the same text reports false: nothing changed.
    EXPECT_FALSE(m_first->SetText(u"First", true));
    // New text answers 0 and reaches the text object of look 0.
    EXPECT_EQ(0, m_first->SetControlText(u"Changed"));
    EXPECT_EQ(u"Changed", m_first->GetText());
    ASSERT_TRUE(m_first->GetLook(0)->GetText());
    EXPECT_EQ(u"Changed", m_first->GetLook(0)->GetText()->GetText());
}

TEST_F(ControlValuesTest, InheritedFontsFollowTheParent)
{
    // "second" inherits its font at 1.5 times the panel's size.
    EXPECT_EQ(10.0f, m_panel->GetFont()->GetSize());
    EXPECT_EQ(15.0f, m_second->GetFont()->GetSize());
    EXPECT_EQ(9.0f, m_first->GetFont()->GetSize());  // the application's default

    const HV::ConstRCPtr<HV::LFont> larger = HV::LFont::GetOrCreate(u"Segoe UI", 12, 0);
    EXPECT_EQ(0, m_panel->SetFont(larger));
    // 12 times 1.5 gives 18.
    EXPECT_EQ(18.0f, m_second->GetFont()->GetSize());
    EXPECT_EQ(9.0f, m_first->GetFont()->GetSize());  // its own font stays

    // A font equal to the one the panel already has answers 1: no change.
    EXPECT_EQ(1, m_panel->SetFont(HV::LFont::GetOrCreate(u"Segoe UI", 12, 0)));
    // A null font is refused.
    EXPECT_EQ(E_INVALIDARG, m_panel->SetFont(nullptr));
}

TEST_F(ControlValuesTest, HoverHighlightSendsTheGeneralThenTheSpecificChange)
{
    m_recorder->ListenToConditions(m_first);
    const std::uint32_t word = m_first->GetConditions();
    EXPECT_EQ(0x0C00u, word);  // enabled and visible

    // Hover adds the bit 0x1000, so 0C00 becomes 1C00; the repeated call sends nothing, so both
    // calls together leave two records.
    m_first->SetHoverHighlight(true);
    m_first->SetHoverHighlight(true);
    EXPECT_EQ((std::vector<RecordedNotification>{{"first", "NID_CONDITION_CHANGE", "0C00 -> 1C00"},
                                                 {"first", "NID_HOVER_CONDITION_CHANGE", "0C00 -> 1C00"}}),
              m_recorder->Take());
    // Turning hover off sends the same pair again, in reverse.
    m_first->SetHoverHighlight(false);
    EXPECT_EQ(2u, m_recorder->Take().size());
}

TEST_F(ControlValuesTest, HidingAPanelChangesTheVisibilityOfEveryDescendant)
{
    for (const RCPtr<LControl>& control : {m_panel, m_first, m_second})
        m_recorder->ListenToConditions(control);

    // SetVisible answers with the visibility it leaves. Hiding clears 0x0800 on the panel, then on
    // second, then on first, each with the general record before the visibility record.
    EXPECT_FALSE(m_panel->SetVisible(false));
    EXPECT_EQ((std::vector<RecordedNotification>{
                  {"panel", "NID_CONDITION_CHANGE", "0C00 -> 0400"},
                  {"panel", "NID_VISIBLITY_CONDITION_CHANGE", "0C00 -> 0400"},
                  {"second", "NID_CONDITION_CHANGE", "0C00 -> 0400"},
                  {"second", "NID_VISIBLITY_CONDITION_CHANGE", "0C00 -> 0400"},
                  {"first", "NID_CONDITION_CHANGE", "0C00 -> 0400"},
                  {"first", "NID_VISIBLITY_CONDITION_CHANGE", "0C00 -> 0400"},
              }),
              m_recorder->Take());
    // Already hidden: nothing more.
    EXPECT_FALSE(m_panel->SetVisible(false));
    EXPECT_TRUE(m_recorder->Records().empty());
    // Showing again sends the six records back.
    EXPECT_TRUE(m_panel->SetVisible(true));
    EXPECT_EQ(6u, m_recorder->Take().size());
}

TEST_F(ControlValuesTest, ConditionHooksSeeTheRecordBeforeTheNotifications)
{
    // The log is cleared so that only the hover change is recorded.
    HookLog().clear();
    m_first->SetHoverHighlight(true);
    EXPECT_EQ((std::vector<std::string>{"Test.Control first.OnConditionsChanged(0C00 -> 1C00)"}), HookLog());
}

TEST_F(ControlValuesTest, FocusEligibilityFollowsTheFlagsAndTheTree)
{
    // Created with TabStop 1 and no "NOT_FOCUSABLE": focusable, as long as
    // it is shown and enabled and its ancestors let it.
    m_panel->SetNotFocusable(false);
    m_first->SetNotFocusable(false);
    EXPECT_TRUE(m_first->CanTakeFocus());
    EXPECT_TRUE(m_panel->HasFocusableDescendant());
    EXPECT_FALSE(m_panel->CanTakeFocus());  // it has a focusable child

    // The panel's flag reaches first through IsNotFocusable(true), the inherited query, while
    // first's own flag stays clear.
    m_panel->SetNotFocusable(true);
    EXPECT_TRUE(m_first->IsNotFocusable(true));
    EXPECT_FALSE(m_first->IsNotFocusable(false));
    EXPECT_FALSE(m_first->CanTakeFocus());
    m_first->SetFocusScope(true);  // a scope stops the inheritance
    EXPECT_FALSE(m_first->IsNotFocusable(true));
    EXPECT_TRUE(m_first->CanTakeFocus());

    // Once disabled, first can no longer take focus, and the panel has no focused child.
    m_first->GetLayoutDescriptor()->SetEnabled(false);
    EXPECT_FALSE(m_first->CanTakeFocus());
    EXPECT_FALSE(m_panel->GetFocusedChild());
}

// Down a chain top > mid > leaf > deep, each level's answers depend on the
// levels below it and on what the levels above hand down: a not-focusable
// ancestor reaches through every level until a focus scope stops it.
TEST_F(ControlValuesTest, FocusEligibilityOfAChainFollowsWhatEachLevelInherits)
{
    // A case changes a fresh chain and states, per level and top first, what
    // HasFocusableDescendant and CanTakeFocus answer.
    struct Case
    {
        const char* what;
        std::function<void(const std::vector<RCPtr<LControl>>&)> change;
        const char* holds;  // HasFocusableDescendant per level, top first
        const char* takes;  // CanTakeFocus per level
    };
    // With all focusable, only deep, which has no children, takes the focus and each level above
    // holds it. Where nothing below a focusable level can take it, that level takes it itself, as
    // top does when mid is not focusable or disabled.
    const Case cases[] = {
        {"all focusable", [](const auto&) {}, "TTTF", "FFFT"},
        {"top not focusable", [](const auto& c) { c[0]->SetNotFocusable(true); }, "FFFF", "FFFF"},
        {"top not focusable, scope at deep",
         [](const auto& c) {
             c[0]->SetNotFocusable(true);
             c[3]->SetFocusScope(true);
         },
         "FTTF", "FFFT"},
        {"top not focusable, scope at leaf",
         [](const auto& c) {
             c[0]->SetNotFocusable(true);
             c[2]->SetFocusScope(true);
         },
         "FTTF", "FFFT"},
        {"mid not focusable, scope at leaf",
         [](const auto& c) {
             c[1]->SetNotFocusable(true);
             c[2]->SetFocusScope(true);
         },
         "FFTF", "TFFT"},
        {"deep hidden", [](const auto& c) { c[3]->GetLayoutDescriptor()->SetIsVisible(false); }, "TTFF", "FFTF"},
        {"deep without size", [](const auto& c) { c[3]->SetPlacementRect({0, 0}, {0, 10}); }, "TTFF", "FFTF"},
        {"mid disabled", [](const auto& c) { c[1]->GetLayoutDescriptor()->SetEnabled(false); }, "FFFF", "TFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The chain is rebuilt for each case so that no change carries into the next.
        std::vector<RCPtr<LControl>> chain;
        for (const char16_t* name : {u"top", u"mid", u"leaf", u"deep"}) {
            chain.push_back(Bare(chain.empty() ? nullptr : chain.back(), name));
            // A 10 by 10 size counts as shown; the case giving deep a width of 0 takes its
            // eligibility away.
            chain.back()->SetPlacementRect({0, 0}, {10, 10});
            chain.back()->SetNotFocusable(false);
        }
        c.change(chain);
        std::string holds;
        std::string takes;
        for (const RCPtr<LControl>& control : chain) {
            holds += control->HasFocusableDescendant() ? 'T' : 'F';
            takes += control->CanTakeFocus() ? 'T' : 'F';
            // On every level IsFocusStop must equal holding the focus or taking it.
            EXPECT_EQ(control->IsFocusStop(), control->HasFocusableDescendant() || control->CanTakeFocus());
        }
        EXPECT_EQ(holds, c.holds);
        EXPECT_EQ(takes, c.takes);
    }
}

TEST_F(ControlValuesTest, TheTabStopSignFollowsTheNotFocusableFlag)
{
    // TabStop at creation, flag to set, TabStop expected afterwards, and whether the child list
    // was resorted.
    struct Case
    {
        std::int32_t tabStop;
        bool notFocusable;
        std::int32_t expected;
        bool resorted;
    };
    // A bare control starts not focusable.
    const Case cases[] = {
        {2, true, -2, true}, {0, true, -1, true}, {-3, false, 3, true}, {-1, true, -1, false}, {4, false, 4, true},
    };
    // Not focusable stores TabStop as a negative, with 0 becoming -1; focusable stores its
    // absolute value. With -1 and not focusable nothing changes, so no resort; 4 focusable still
    // resorts because the flag is cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tabStop) + (c.notFocusable ? " not focusable" : " focusable"));
        // Every case reuses the name "child", so each child is detached at the end of its pass.
        const RCPtr<LControl> child = Bare(m_panel, u"child", 0, c.tabStop);
        const std::int32_t changes = m_panel->GetChildren().GetChangeCount();
        child->SetNotFocusable(c.notFocusable);
        EXPECT_EQ(c.notFocusable, child->IsNotFocusable(false));
        EXPECT_EQ(c.expected, child->GetLayoutDescriptor()->GetTabStop());
        EXPECT_EQ(c.resorted, changes != m_panel->GetChildren().GetChangeCount());
        child->Detach();
    }
}

TEST_F(ControlValuesTest, IdleRequestsAreCountedAndNeverGoBelowZero)
{
    // Ending with no request open answers 0 and leaves the count at 0.
    EXPECT_EQ(0, m_first->EndIdleRequest());
    EXPECT_EQ(0, m_first->GetIdleRequestCount());
    // Two begins need two ends to bring the count back to 0.
    EXPECT_EQ(0, m_first->BeginIdleRequest());
    EXPECT_EQ(0, m_first->BeginIdleRequest());
    EXPECT_EQ(0, m_first->EndIdleRequest());
    EXPECT_EQ(1, m_first->GetIdleRequestCount());
    EXPECT_EQ(0, m_first->EndIdleRequest());
    EXPECT_EQ(0, m_first->GetIdleRequestCount());
}

TEST_F(ControlValuesTest, KineticScrollMovesByWholePixelsPerPassUntilStopped)
{
    using namespace std::chrono_literals;
    m_recorder->Listen(m_panel, {u"NID_SCROLL_OFFSET_CHANGE"});
    // On axis 1 at 100 pixels a second, each 200 ms pass moves the offset by 20.
    EXPECT_EQ(0, m_panel->StartKineticScroll(1, 100, 1000, 0, nullptr));
    // The running scroll holds one idle request.
    EXPECT_EQ(1, m_panel->GetIdleRequestCount());

    std::vector<double> offsets;
    for (int pass = 0; pass < 3; ++pass) {
        // The clock advances 200 ms before each idle pass.
        velmora::platform::RunFor(200ms);
        m_panel->ProcessIdle(nullptr, nullptr);
        offsets.push_back(m_panel->GetClientOffset().y);
        if (pass == 0)
            Bare(m_panel, u"joiner");  // a child joining does not end the scroll's request
    }
    EXPECT_EQ((std::vector<double>{20, 40, 60}), offsets);
    EXPECT_EQ(0.0, m_panel->GetClientOffset().x);
    // Each of the three passes announces one offset change.
    EXPECT_EQ(3u, m_recorder->Records().size());
    // After the child joined on the first pass, the scroll's request is still the only one.
    EXPECT_EQ(1, m_panel->GetIdleRequestCount());

    // Stopping answers 0 the first time and 1 once already stopped, and the request is released.
    EXPECT_EQ(0, m_panel->StopKineticScroll(1));
    EXPECT_EQ(1, m_panel->StopKineticScroll(1));
    EXPECT_EQ(0, m_panel->GetIdleRequestCount());
    velmora::platform::RunFor(200ms);
    m_panel->ProcessIdle(nullptr, nullptr);
    // A pass after stopping leaves the offset at 60.
    EXPECT_EQ(60.0, m_panel->GetClientOffset().y);
}

TEST_F(ControlValuesTest, KineticScrollStopsAtItsLimitsAndTheIdlePassCallsTheHook)
{
    using namespace std::chrono_literals;
    // On axis 0 at -150 a second, 100 ms moves -15; the next step, to -30, stops at -25, the
    // fourth argument.
    m_panel->StartKineticScroll(0, -150, 100, -25, nullptr);
    HookLog().clear();
    velmora::platform::RunFor(100ms);
    m_panel->ProcessIdle(nullptr, nullptr);
    EXPECT_EQ(-15.0, m_panel->GetClientOffset().x);
    velmora::platform::RunFor(100ms);
    m_panel->ProcessIdle(nullptr, nullptr);
    EXPECT_EQ(-25.0, m_panel->GetClientOffset().x);
    // The hook runs once on each of the two passes.
    EXPECT_EQ((std::vector<std::string>{"Test.Panel panel.OnIdle", "Test.Panel panel.OnIdle"}), HookLog());
    m_panel->StopKineticScroll(0);
}

} // namespace
} // namespace velmora::test
