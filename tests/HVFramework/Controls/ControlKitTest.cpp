// The pieces the standard controls share: the level chain of handler
// tables, parts by class, rule edits, looks by state, the hold-and-repeat
// clock and the value held back during a drag.
#include "Controls/ControlKit.h"

#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::ConstRCPtr;
using HV::LControl;
using HV::LNotification;
using HV::LNotificationDistributor;
using HV::RCPtr;

// Every level's answer to "NID_PROBE", and who answered, in order.
std::vector<std::string>& ProbeLog()
{
    // Shared by every probe and every test. ControlKitTest's SetUp clears it, and the case loops
    // clear it before each send.
    static std::vector<std::string> log;
    return log;
}

// Answers of the three levels of a probe control, by level.
struct ProbeAnswers
{
    // 0 means "not handled", so the notification goes on to the next level down. Any other value,
    // negative ones included, ends the chain (see the cases at 700).
    HRESULT control = 0;
    HRESULT middle = 0;
    HRESULT derived = 0;
};

// Two class levels over the control base. Each level, and the base's own
// table, registers for "NID_PROBE" from the parent and, directly, for
// "NID_PROBE" sent to the control; Initialize sends both at once, before
// the creator marks the control created.
class MiddleProbe : public LControl
{
public:
    // The bool argument is ignored, and false is always passed to the base.
    MiddleProbe(const RCPtr<LControl>& parent, const HV::String& name, bool) : LControl(parent, name, false) {}

    HRESULT Initialize() override
    {
        // The base initializes first. A negative result returns before any level registers a
        // handler.
        const HRESULT base = LControl::Initialize();
        if (base < 0)
            return base;
        // The parent is the source that every level's "from the parent" entry listens to.
        const ConstRCPtr<LNotificationDistributor> parent(GetParent());
        // The base level's own table, reached through an entry that calls
        // back into this class.
        m_handler->Register(
            [](LControl& owner, const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&) {
                ProbeLog().push_back("control");
                return dynamic_cast<MiddleProbe&>(owner).answers.control;
            },
            parent, u"NID_PROBE", 0);
        // The middle level registers both for the parent's NID_PROBE and, through RegisterDirect,
        // for NID_PROBE sent to the control itself. It is the only level with a direct entry,
        // which is why a direct send later reaches "middle" alone.
        auto& table = m_middle.Create(*this);
        table.Register(&MiddleProbe::OnProbe, parent, u"NID_PROBE", 0);
        table.RegisterDirect(&MiddleProbe::OnProbe, u"NID_PROBE");
        return 0;
    }

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override
    {
        // Offers the notification to this level's table. The fallback hands it down to the base,
        // which gives the most-derived-first order that the tests log.
        return m_middle.Offer(*this, source, notification,
                              [&] { return LControl::OnNotification(source, notification); });
    }
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override
    {
        // Removes the pair at this level, then lets the base remove it from its own table and from
        // the source. Each override does the same, so one call clears every level.
        m_middle.Remove(source, name);
        return LControl::Unregister(source, name);
    }

    ProbeAnswers answers;

private:
    HRESULT OnProbe(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
    {
        ProbeLog().push_back("middle");
        return answers.middle;
    }

    HV::ControlHandlerLevel<MiddleProbe> m_middle;
};

class DerivedProbe : public MiddleProbe
{
public:
    DerivedProbe(const RCPtr<LControl>& parent, const HV::String& name, bool) : MiddleProbe(parent, name, false) {}

    HRESULT Initialize() override
    {
        const HRESULT base = MiddleProbe::Initialize();
        if (base < 0)
            return base;
        // The derived level registers only for the parent's NID_PROBE.
        auto& table = m_derived.Create(*this);
        table.Register(&DerivedProbe::OnProbe, ConstRCPtr<LNotificationDistributor>(GetParent()), u"NID_PROBE", 0);
        // Too early: the control is not created yet.
        SendNotificationTo(ConstRCPtr<HV::LNotificationReceiver>(this), u"NID_PROBE", nullptr);
        // Both sends, the direct one and the one from the parent, happen inside Initialize, before
        // the control is marked created. The first test requires that neither one is logged.
        GetParent()->Distribute(LNotification::Create(u"NID_PROBE", nullptr));
        return 0;
    }

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override
    {
        return m_derived.Offer(*this, source, notification,
                               [&] { return MiddleProbe::OnNotification(source, notification); });
    }
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override
    {
        m_derived.Remove(source, name);
        return MiddleProbe::Unregister(source, name);
    }

private:
    HRESULT OnProbe(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
    {
        ProbeLog().push_back("derived");
        return answers.derived;
    }

    HV::ControlHandlerLevel<DerivedProbe> m_derived;
};

class ControlKitTest : public StandardControlsFixture
{
protected:
    void SetUp() override { ProbeLog().clear(); }

    HRESULT OpenProbe()
    {
        // The skin document holds the probe and a plain "label" control, both 20 x 20, for the
        // part lookups.
        std::string skins = ControlsSkinDocument(R"(
          <SubControl Class="Test.Probe" Name="probe" XSizeAbs="20" YSizeAbs="20"><Skin Name="C" LookList="Red"/></SubControl>
          <SubControl Class="Test.Control" Name="label" XSizeAbs="20" YSizeAbs="20"><Skin Name="C" LookList="Red"/></SubControl>)");
        app.LoadDocuments(skins);
        HV::LControlFactory& factory = *app.GetControlFactory();
        HV::RegisterStandardControls(factory);
        RegisterTestControls(factory);
        // Maps "Test.Probe" to DerivedProbe after the standard and test classes are registered, so
        // the skin's probe is built with all three levels.
        factory.RegisterControlCreateFunction(u"Test.Probe", &HV::CreateControlOfClass<DerivedProbe>);
        MakeWindow(kWidth, kHeight);
        return root->LoadRootControl(u"main");
    }

    // Distributes from the root control, the source every level registered with.
    void SendFromParent() { RootControl()->Distribute(LNotification::Create(u"NID_PROBE", nullptr)); }
};

TEST_F(ControlKitTest, NoLevelAnswersBeforeTheControlIsCreated)
{
    ASSERT_EQ(OpenProbe(), 0);
    EXPECT_TRUE(ProbeLog().empty()) << ProbeLog().front();
    ASSERT_TRUE(FindAs<DerivedProbe>(u"probe"));
    SendFromParent();
    // Once the control is created, one send from the parent passes through all three levels, most
    // derived first, because each answers 0.
    EXPECT_EQ(ProbeLog(), (std::vector<std::string>{"derived", "middle", "control"}));
}

TEST_F(ControlKitTest, TheFirstNonZeroAnswerFromTheMostDerivedLevelDownEndsTheChain)
{
    ASSERT_EQ(OpenProbe(), 0);
    const RCPtr<DerivedProbe> probe = FindAs<DerivedProbe>(u"probe");
    struct Case
    {
        ProbeAnswers answers;
        std::vector<std::string> offered;
    };
    // Answers are given in the order control, middle, derived. For example, {0, 1, 0}: derived
    // answers 0 and passes the notification on, and middle answers 1, so "control" is never
    // offered it.
    const Case cases[] = {
        {{0, 0, 1}, {"derived"}},
        {{0, 1, 0}, {"derived", "middle"}},
        {{1, 0, 0}, {"derived", "middle", "control"}},
        {{0, 0, -1}, {"derived"}},  // an error is an answer too
    };
    for (const Case& c : cases) {
        ProbeLog().clear();
        probe->answers = c.answers;
        SendFromParent();
        EXPECT_EQ(ProbeLog(), c.offered);
    }
}

TEST_F(ControlKitTest, UnregisterRemovesThePairFromEveryLevelAndTheSource)
{
    ASSERT_EQ(OpenProbe(), 0);
    const RCPtr<DerivedProbe> probe = FindAs<DerivedProbe>(u"probe");
    // The pair is the root with NID_PROBE, the one every level registered against the parent.
    EXPECT_EQ(probe->Unregister(ConstRCPtr<LNotificationDistributor>(RootControl()), u"NID_PROBE"), 0);
    SendFromParent();
    EXPECT_TRUE(ProbeLog().empty());
    // The pair sent straight to the control is another pair: still there.
    LControl::SendNotificationTo(ConstRCPtr<HV::LNotificationReceiver>(probe), u"NID_PROBE", nullptr);
    EXPECT_EQ(ProbeLog(), (std::vector<std::string>{"middle"}));
}

TEST_F(ControlKitTest, APartOfTheWrongClassCountsAsMissing)
{
    ASSERT_EQ(OpenProbe(), 0);
    LControl& main = *RootControl();
    // FindPart answers null both for a missing name and for a part whose class does not match. A
    // DerivedProbe also matches its base, MiddleProbe.
    EXPECT_TRUE(HV::FindPart<HV::LControl>(main, u"label"));
    EXPECT_TRUE(HV::FindPart<DerivedProbe>(main, u"probe"));
    EXPECT_TRUE(HV::FindPart<MiddleProbe>(main, u"probe"));
    EXPECT_FALSE(HV::FindPart<DerivedProbe>(main, u"label"));
    EXPECT_FALSE(HV::FindPart<HV::LControl>(main, u"absent"));
}

TEST_F(ControlKitTest, RuleEditsChangeOnlyTheAbsolutePartOfOneAxis)
{
    ASSERT_EQ(OpenProbe(), 0);
    const RCPtr<LControl> probe = Find(u"probe");
    const HV::AxisRules y = HV::GetAxisRules(*probe, 1);
    HV::AxisRules x = HV::GetAxisRules(*probe, 0);
    // With a relative position of 0.5, a 200-pixel parent places the probe at 100 (see 751).
    x.position.rel = 0.5f;
    // The far edge 50 pixels in from the parent's right.
    x.size.kind = HV::SizeReferenceClient;
    x.size.rel = 1;
    x.size.abs = -50;
    // The client size reference with rel 1 and abs -50 puts the far edge at 200 - 50 = 150. Moving
    // the near edge to 107 then leaves a width of 43.
    probe->SetAxisPlacement(0, x.position, x.size);

    EXPECT_FALSE(HV::SetAbsolutePosition(*probe, 0, 7));
    EXPECT_EQ(probe->GetPlacementRectangle().x, 100 + 7);
    EXPECT_EQ(probe->GetPlacementRectangle().width, 150 - 107);

    // Setting an absolute size replaces the size rule with a self-referenced one: rel 0, abs 30.
    // The position rule and the whole y axis keep their values.
    EXPECT_FALSE(HV::SetAbsoluteSize(*probe, 0, 30));
    const HV::AxisRules after = HV::GetAxisRules(*probe, 0);
    EXPECT_EQ(after.position.rel, 0.5f);
    EXPECT_EQ(after.size.kind, HV::SizeReferenceSelf);
    EXPECT_EQ(after.size.rel, 0);
    EXPECT_EQ(probe->GetPlacementRectangle().width, 30);
    EXPECT_EQ(HV::GetAxisRules(*probe, 1).position, y.position);
    EXPECT_EQ(HV::GetAxisRules(*probe, 1).size, y.size);
}

TEST(ControlKit, TwoValuedLooksByStateAndFocus)
{
    using State = HV::ControlLookState;
    struct Case
    {
        bool on;
        State state;
        bool focused;
        std::int32_t look;
    };
    // "Off" looks: normal 0, hover 1, pressed 2, each plus 3 when focused, and disabled 6 whatever
    // the focus. "On" adds 7 to these: 7 to 12, and 13 for disabled.
    const Case cases[] = {
        {false, State::Normal, false, 0},   {false, State::Normal, true, 3},    {false, State::Hover, false, 1},
        {false, State::Hover, true, 4},     {false, State::Pressed, false, 2},  {false, State::Pressed, true, 5},
        {false, State::Disabled, false, 6}, {false, State::Disabled, true, 6},  {true, State::Normal, false, 7},
        {true, State::Normal, true, 10},    {true, State::Hover, false, 8},     {true, State::Hover, true, 11},
        {true, State::Pressed, false, 9},   {true, State::Pressed, true, 12},   {true, State::Disabled, true, 13},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HV::SelectTwoValuedLook(c.on, c.state, c.focused), c.look)
            << c.on << " " << static_cast<int>(c.state) << " " << c.focused;
}

// Times in binary fractions, so that the sums are exact.
TEST(ControlKit, HoldRepeaterCountsOnlyLiveTimeAndFiresOncePerDuePass)
{
    // A first delay of 0.5 and a repeat interval of 0.25. Before Start and after Stop, Tick never
    // reports a pass as due.
    HV::HoldRepeater repeater(0.5, 0.25);
    EXPECT_FALSE(repeater.Tick(1.0, true)) << "not started";
    repeater.Start(10.0);
    struct Step
    {
        double now;
        bool live;
        bool due;
    };
    // Only live ticks add time. From 10.875, 0.125 remains; the non-live tick at 11.875 adds
    // nothing. Then 11.9375 adds 0.0625 and 12.0 adds the last 0.0625, which makes the pass due.
    // At 13.0 the pass is due only once, and the next interval counts from 13.0, so 13.25 is due.
    const Step steps[] = {
        {10.25, true, false},
        {10.5, true, true},     // the first delay
        {10.625, true, false},
        {10.75, true, true},    // one interval on
        {10.875, true, false},  // 0.125 left
        {11.875, false, false}, // a second away counts for nothing
        {11.9375, true, false},
        {12.0, true, true},
        {13.0, true, true},     // late: due once, the next period starts now
        {13.125, true, false},
        {13.25, true, true},
    };
    for (const Step& step : steps)
        EXPECT_EQ(repeater.Tick(step.now, step.live), step.due) << step.now;
    repeater.Stop();
    EXPECT_FALSE(repeater.Tick(20.0, true));
}

TEST(ControlKit, HoldRepeaterResumeRestartsTheClock)
{
    HV::HoldRepeater repeater(0.5, 0.25);
    repeater.Start(0);
    EXPECT_FALSE(repeater.Tick(0.25, true));
    // Away without idle passes, back at 5: 0.25 still to go.
    repeater.Resume(5.0);
    EXPECT_FALSE(repeater.Tick(5.125, true));
    EXPECT_TRUE(repeater.Tick(5.25, true));
}

TEST(ControlKit, ValuesDuringADragWaitForItsEndTheLastValidOneWinning)
{
    HV::DeferredDragValue value;
    // Defer answers false when no drag is running, meaning the caller applies the value itself.
    // During a drag it answers true and holds the value back.
    EXPECT_FALSE(value.Defer(0.5)) << "no drag: the caller applies it";
    value.BeginDrag();
    EXPECT_TRUE(value.Defer(0.2));
    EXPECT_TRUE(value.Defer(0.7));
    // Values outside 0 to 1 are accepted but dropped, so 0.7 stays the last valid one and is what
    // EndDrag returns.
    EXPECT_TRUE(value.Defer(1.5));  // dropped
    EXPECT_TRUE(value.Defer(-0.1)); // dropped
    EXPECT_EQ(value.EndDrag(), 0.7);
    EXPECT_FALSE(value.IsDragging());

    value.BeginDrag();
    EXPECT_TRUE(value.Defer(2.0));
    // When every deferred value was out of range, EndDrag has nothing to return and answers
    // nullopt.
    EXPECT_EQ(value.EndDrag(), std::nullopt);
}

} // namespace
} // namespace velmora::test
