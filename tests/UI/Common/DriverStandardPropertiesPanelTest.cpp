/*
 * Tests the driver standard properties panel by feeding it parameter values through Apply and
 * checking what its buffer size panel, rate panel, clock combo box and status labels show. Many
 * tests check order: a buffer size or clock index that arrives before the range or clock list it
 * depends on is held and shown once that list arrives. SetAttached decides which controls take
 * input. Each write to the module is recorded in rootModule->writes, and most tests require it to
 * stay empty, since only a user's choice should write.
 */
#include "PanelDocuments.h"

#include "Utilities/Storage/LHolder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

using namespace velmora::test;

namespace {

// The module's parameter IDs, numbered from 2 as the device view numbers them.
constexpr std::int32_t kBufferSize = 2;
constexpr std::int32_t kRange = 3;
constexpr std::int32_t kRate = 4;
constexpr std::int32_t kRateList = 5;
constexpr std::int32_t kClockIndex = 6;
constexpr std::int32_t kClockList = 7;
constexpr std::int32_t kClockStatus = 8;

// Clock type values the panel can name; the clock list test shows that both S/PDIF values read
// "S/PDIF Coax", both ADAT values read "ADAT", and a type of 0 reads "Internal".
constexpr std::int32_t kSpdif = 0x73706466;
constexpr std::int32_t kSpdifOptical = 0x7370646F;
constexpr std::int32_t kWordClock = 0x76697274;
constexpr std::int32_t kAdat = 0x6164746F;
constexpr std::int32_t kAdat9 = 0x61647439;
constexpr std::int32_t kAes = 0x61736275;

// A clock list: one (type, instance) entry per type.
HV::Variant ClockList(std::initializer_list<std::int32_t> types)
{
    // Each entry's instance is its position in the whole list, not a count per type: {0, kSpdif}
    // becomes {{0, 0}, {kSpdif, 1}}.
    std::vector<HV::Variant> entries;
    std::int32_t instance = 0;
    for (std::int32_t type : types)
        entries.push_back(IntList({type, instance++}));
    HV::Variant list;
    // The panel takes the list as an array variant whose elements are two-integer lists.
    list.SetArray(entries.data(), static_cast<unsigned>(entries.size()));
    return list;
}

class DriverStandardPropertiesLayoutTest : public PropertiesFixture
{
protected:
    // Must run before any use of clockCombo or rateCombo. The ASSERT returns only from this
    // helper, so a missing root module still lets the calling test go on.
    void OpenPanels(const PropertiesLayout& layout)
    {
        Open(layout);
        ASSERT_NE(rootModule, nullptr);
        clockCombo = As<HV::LComboBox>(u"panelDriverStandardProperties/comboBoxClockSource");
        rateCombo = As<HV::LComboBox>(u"panelDriverStandardProperties/panelSampleRate/comboBoxSampleRate");
    }
    // Paths are relative to panelDriverStandardProperties, the panel under test.
    HV::LLabel* Label(const char16_t* name) const
    {
        return As<HV::LLabel>(std::u16string(u"panelDriverStandardProperties/") + name);
    }
    std::string LabelText(const char16_t* name) const { return Narrow(Label(name)->GetText()); }
    // The buffer size panel's value label, which shows the size at the slider position.
    std::string BufferValueText() const
    {
        return Narrow(As<HV::LLabel>(u"panelDriverStandardProperties/panelBufferSize/labelValue")->GetText());
    }

    HV::LComboBox* clockCombo = nullptr;
    HV::LComboBox* rateCombo = nullptr;
};

class DriverStandardPropertiesPanelTest : public DriverStandardPropertiesLayoutTest
{
protected:
    // Every test of this fixture starts with the default layout and nothing applied yet.
    void SetUp() override { OpenPanels({}); }
};

struct PendingSizeCase
{
    // A buffer size applied before any range exists.
    std::int32_t pending;
    std::int32_t position;       // in (64, 4096, 32)
    std::int32_t laterSize;      // after (32, 8192, -1)
};

// Names each instantiated case by its pending size in the test output.
void PrintTo(const PendingSizeCase& c, std::ostream* os)
{
    *os << "pending " << c.pending;
}

class PendingBufferSizeTest : public DriverStandardPropertiesPanelTest,
                              public testing::WithParamInterface<PendingSizeCase>
{
};

TEST_P(PendingBufferSizeTest, BufferSizeBeforeTheRangeWaitsForIt)
{
    // Worked example: a pending 256 in (64, 4096, 32) lands at position (256 - 64) / 32 = 6; a
    // pending 100 lands at position 2, size 128, not at 96.
    const PendingSizeCase c = GetParam();
    Apply(kBufferSize, c.pending);
    // Without a range the size cannot be placed, so the slider stays at 0.
    EXPECT_EQ(bufferPanel->GetPosition(), 0);
    Apply(kRange, IntList({64, 4096, 32}));
    EXPECT_TRUE(properties->IsRangeKnown());
    EXPECT_EQ(bufferPanel->GetPosition(), c.position);
    // A later range keeps the size shown.
    Apply(kRange, IntList({32, 8192, -1}));
    EXPECT_EQ(bufferPanel->SizeAtPosition(bufferPanel->GetPosition()), c.laterSize);
    EXPECT_TRUE(rootModule->writes.empty());
}

// Sizes of 0 and -7 fall below the minimum and land at position 0, the size 64.
INSTANTIATE_TEST_SUITE_P(Sizes, PendingBufferSizeTest,
                         testing::Values(PendingSizeCase{256, 6, 256}, PendingSizeCase{100, 2, 128},
                                         PendingSizeCase{0, 0, 64}, PendingSizeCase{-7, 0, 64}));

TEST_F(DriverStandardPropertiesPanelTest, BufferSizeAfterTheRangeIsShownAtOnce)
{
    // With the range known first, the size is placed and shown at once.
    Apply(kRange, IntList({64, 4096, 32}));
    Apply(kBufferSize, 512);
    EXPECT_EQ(BufferValueText(), "512");
    EXPECT_TRUE(rootModule->writes.empty());
}

TEST_F(DriverStandardPropertiesPanelTest, RefusedRangeLeavesSizesWaiting)
{
    // A step of 0 is refused: the range stays unknown and later sizes wait as if no range had
    // come.
    Apply(kRange, IntList({64, 4096, 0}));
    EXPECT_FALSE(properties->IsRangeKnown());
    Apply(kBufferSize, 512);
    EXPECT_EQ(bufferPanel->GetPosition(), 0);
    Apply(kRange, IntList({64, 4096, 64}));
    EXPECT_EQ(BufferValueText(), "512");
}

TEST_F(DriverStandardPropertiesPanelTest, RateListChoosesTheFixedOrTheCurrentIndex)
{
    // RateList takes the current index, the fixed index and the rates. A fixed index of 0 selects
    // the only rate and disables the choice.
    Apply(kRateList, RateList(0, 0, {44100.0}));
    EXPECT_EQ(ratePanel->GetRates(), std::vector<double>{44100.0});
    EXPECT_EQ(ratePanel->GetSelectedIndex(), 0);
    EXPECT_FALSE(rateCombo->IsEnabled(false));

    // A fixed index of -1 leaves the choice open and selects the current index.
    Apply(kRateList, RateList(2, -1, {44100.0, 48000.0, 96000.0}));
    EXPECT_EQ(ratePanel->GetSelectedIndex(), 2);
    EXPECT_TRUE(rateCombo->IsEnabled(false));

    // An index of any integer width, or a flag, by its value.
    const auto typed = [](UINT type, std::uint64_t bits, std::size_t size) {
        HV::Variant value;
        value.SetTyped(type, &bits, size);
        return value;
    };
    for (const auto& [current, fixed, selected, enabled] :
         {std::tuple{typed(HV::VariantType::UInt8, 1, 1), typed(HV::VariantType::Bool, 0, 1), 0, false},
          std::tuple{typed(HV::VariantType::Int64, 1, 8), typed(HV::VariantType::Int16, 0xFFFF, 2), 1, true},
          std::tuple{typed(HV::VariantType::UInt64, 2, 8), typed(HV::VariantType::Bool, 1, 1), 1, false}}) {
        HV::Variant elements[] = {current, fixed, Double(44100.0), Double(48000.0), Double(96000.0)};
        HV::Variant list;
        list.SetArray(elements, 5);
        Apply(kRateList, list);
        EXPECT_FALSE(ratePanel->IsRateListRefused());
        EXPECT_EQ(ratePanel->GetSelectedIndex(), selected);
        EXPECT_EQ(rateCombo->IsEnabled(false), enabled);
    }

    // A list without rates, or no list, offers no rate at all.
    HV::Variant number;
    number = 7;
    // Each refused value follows a good list, so the test shows it clears the rates rather than
    // leaving the earlier ones.
    for (const HV::Variant& refused : {IntList({0, 0}), IntList({1}), number, HV::Variant()}) {
        Apply(kRateList, RateList(2, -1, {44100.0, 48000.0, 96000.0}));
        Apply(kRateList, refused);
        EXPECT_TRUE(ratePanel->GetRates().empty());
        EXPECT_EQ(ratePanel->GetSelectedIndex(), -1);
        EXPECT_FALSE(rateCombo->IsEnabled(false));
    }
    EXPECT_TRUE(rootModule->writes.empty());
}

TEST_F(DriverStandardPropertiesPanelTest, ClockListNamesEachTypeAndStopsAtAnUnknownOne)
{
    // SetClockList returns 0 when every type is known.
    EXPECT_EQ(properties->SetClockList(ClockList({0, kSpdif, kSpdifOptical, kWordClock, kAdat, kAdat9, kAes})), 0);
    EXPECT_EQ(ItemTexts(*clockCombo), (std::vector<std::string>{"Internal", "S/PDIF Coax", "S/PDIF Coax", "Word Clock",
                                                                 "ADAT", "ADAT", "AES"}));
    EXPECT_EQ(properties->GetClockTypes().size(), 7u);

    // An unknown type makes SetClockList fail. Its entry and every later one get an empty name,
    // and only the types before it are kept.
    EXPECT_EQ(properties->SetClockList(ClockList({kAes, 0x1234, 0})), E_FAIL);
    EXPECT_EQ(ItemTexts(*clockCombo), (std::vector<std::string>{"AES", "", ""}));
    EXPECT_EQ(properties->GetClockTypes(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(kAes)});

    HV::Variant notAList;
    notAList = 3;
    // A value that is not an array is taken without error and empties the combo box.
    EXPECT_EQ(properties->SetClockList(notAList), 0);
    EXPECT_TRUE(ItemTexts(*clockCombo).empty());
}

TEST_F(DriverStandardPropertiesPanelTest, ClockIndexBeforeTheListIsShownWhenItArrivesAndNotWritten)
{
    // The index is held until a list arrives and is then selected without a write.
    Apply(kClockIndex, 1);
    Apply(kClockList, ClockList({0, kSpdif}));
    EXPECT_TRUE(properties->IsClockListKnown());
    EXPECT_EQ(clockCombo->GetSelectedIndex(), 1);
    EXPECT_TRUE(rootModule->writes.empty());
}

TEST_F(DriverStandardPropertiesPanelTest, ClockIndexPastTheFirstListIsDropped)
{
    // Index 2 is past the two-entry list, so it is dropped and nothing is selected.
    Apply(kClockIndex, 2);
    Apply(kClockList, ClockList({0, kSpdif}));
    EXPECT_EQ(clockCombo->GetSelectedIndex(), -1);
    EXPECT_TRUE(rootModule->writes.empty());
}

// A first list with an unknown type leaves the list unknown: the index keeps
// waiting for a good list.
// A clock list from the device replaces the one shown while the device's
// clock is selected in it: the combo box is rewritten without a selection,
// so it reports no selection change on the way (the panel also takes any as
// the device's), and nothing is written; the device's clock shows again.
TEST_F(DriverStandardPropertiesPanelTest, ClockListReplacedUnderTheDevicesClockReportsNoSelectionAndWritesNothing)
{
    // Counts the selection change notices the clock combo box sends, to show that a rewrite under
    // the selected entry sends none.
    const HV::RCPtr<PayloadCatcher> notices =
        PayloadCatcher::Create(HV::RCPtr<HV::LControl>(clockCombo), u"NID_SELECTION_CHANGE");
    HV::Variant number;
    number = 7;
    struct Case {
        const char* what;
        HV::Variant list;
        std::int32_t selected; // the device's clock, index 1, shown again
    };
    const Case cases[] = {
        {"the same list", ClockList({0, kSpdif, kWordClock, 0}), 1},
        // Renaming the selected entry would select the last entry that
        // still has the new name.
        {"the selected entry renamed as a later one is named", ClockList({0, 0, kWordClock, kSpdif}), 1},
        {"a longer list", ClockList({kAes, kAdat, kSpdif, 0, kWordClock}), 1},
        {"a list that ends before the selected entry", ClockList({kSpdif}), -1},
        {"a list with an unknown kind", ClockList({0, 0x1234, kWordClock, 0}), 1},
        {"no list", number, -1},
    };
    // Attached, so the combo box takes input and a reported change would be written.
    properties->SetAttached(true);
    for (const bool open : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (open ? ", list open" : ""));
            // Each case starts from the same four-entry list with the device's clock, index 1,
            // selected.
            Apply(kClockList, ClockList({0, kSpdif, kWordClock, 0}));
            Apply(kClockIndex, 1);
            ASSERT_EQ(clockCombo->GetSelectedIndex(), 1);
            if (open)
                clockCombo->ShowDropDown(true);
            notices->count = 0;
            // Called directly first to catch a notice from the rewrite itself, then applied
            // through the normal path to check the selection that results.
            properties->SetClockList(c.list);
            EXPECT_EQ(notices->count, 0);
            Apply(kClockList, c.list);
            EXPECT_EQ(clockCombo->GetSelectedIndex(), c.selected);
            EXPECT_TRUE(rootModule->writes.empty());
            // Closes the drop-down so the next case starts with it shut.
            clockCombo->ShowDropDown(false);
        }
    }
}

TEST_F(DriverStandardPropertiesPanelTest, ClockIndexWaitsPastAListWithAnUnknownType)
{
    Apply(kClockIndex, 1);
    // A first list with an unknown type keeps the list unknown, so the held index keeps waiting
    // and is selected from the next good list.
    Apply(kClockList, ClockList({0, 0x1234}));
    EXPECT_FALSE(properties->IsClockListKnown());
    EXPECT_EQ(clockCombo->GetSelectedIndex(), -1);
    Apply(kClockList, ClockList({0, kWordClock}));
    EXPECT_EQ(clockCombo->GetSelectedIndex(), 1);
    EXPECT_TRUE(rootModule->writes.empty());
}

TEST_F(DriverStandardPropertiesPanelTest, ClockIndexPastTheKnownTypesSelectsAndLeavesTheRateChoice)
{
    properties->SetAttached(true);
    Apply(kClockList, ClockList({0, kSpdif, kWordClock}));
    // Index 1 is an external clock, which takes the rate choice away.
    Apply(kClockIndex, 1);
    EXPECT_FALSE(ratePanel->IsEnabled(false));
    Apply(kClockList, ClockList({0, 0x1234, kWordClock}));
    // Only the type before 0x1234 is known.
    EXPECT_EQ(properties->GetClockTypes().size(), 1u);
    // Index 2 lies past the known types yet is still selected, and the rate choice stays off; only
    // the internal clock, index 0, gives it back.
    Apply(kClockIndex, 2);
    EXPECT_EQ(clockCombo->GetSelectedIndex(), 2);
    EXPECT_FALSE(ratePanel->IsEnabled(false));
    Apply(kClockIndex, 0);
    EXPECT_TRUE(ratePanel->IsEnabled(false));
    EXPECT_TRUE(rootModule->writes.empty());
}

TEST_F(DriverStandardPropertiesLayoutTest, RateChoiceFollowsTheClockAndTheHardware)
{
    OpenPanels(PropertiesLayout{false, {}, {}});
    Apply(kRateList, RateList(0, -1, {44100.0, 48000.0}));
    Apply(kClockList, ClockList({0, kSpdif}));
    properties->SetAttached(true);
    Apply(kClockIndex, 0);
    EXPECT_TRUE(ratePanel->IsEnabled(false));
    EXPECT_TRUE(clockCombo->IsEnabled(false));

    // An external clock: the rate is the device's, shown as it reports it.
    Apply(kClockIndex, 1);
    EXPECT_FALSE(ratePanel->IsEnabled(false));
    EXPECT_TRUE(ratePanel->ShowsReportedRate());
    // With an external clock the combo box shows the reported rate even though it is in no rate
    // list.
    Apply(kRate, Double(47950.0));
    EXPECT_EQ(Narrow(rateCombo->GetText()), "47950");

    Apply(kClockIndex, 0);
    EXPECT_TRUE(ratePanel->IsEnabled(false));
    // Detaching disables both choices; attaching again with the internal clock enables the rate
    // choice again.
    properties->SetAttached(false);
    EXPECT_FALSE(ratePanel->IsEnabled(false));
    EXPECT_FALSE(clockCombo->IsEnabled(false));
    properties->SetAttached(true);
    EXPECT_TRUE(ratePanel->IsEnabled(false));
    EXPECT_TRUE(rootModule->writes.empty());
}

// Detached, no choice of the panel is offered and none takes input; attached
// again, each is offered as the device's values allow. The slider lies at
// (14, 140) to (144, 154) of the window, the step buttons at either end of
// it, the rate buttons at (0, 40) to (90, 54).
TEST_F(DriverStandardPropertiesPanelTest, DetachedHardwareTakesNoChoiceAndAttachedAgainOffersWhatTheValuesAllow)
{
    properties->SetAttached(true);
    Apply(kRateList, RateList(0, -1, {44100.0, 48000.0, 96000.0}));
    Apply(kRate, Double(44100.0));
    Apply(kClockList, ClockList({0, kSpdif}));
    Apply(kClockIndex, 0);
    Apply(kRange, IntList({64, 4096, 32}));
    Apply(kBufferSize, 1024);
    // Checks the buffer size choice and its slider and step buttons together, then the rate panel
    // and the clock combo box.
    const auto offers = [&](bool size, bool rate, bool clock) {
        EXPECT_EQ(bufferPanel->IsChoiceEnabled(), size);
        for (const char16_t* name : {u"slider", u"buttonInc", u"buttonDec"})
            EXPECT_EQ(As<HV::LControl>(std::u16string(u"panelDriverStandardProperties/panelBufferSize/") + name)
                          ->IsEnabled(false),
                      size)
                << Narrow(name);
        EXPECT_EQ(ratePanel->IsEnabled(false), rate);
        EXPECT_EQ(clockCombo->IsEnabled(false), clock);
    };
    offers(true, true, true);

    // A drag under way when the device goes ends without a choice: the
    // release moves nothing.
    auto* slider = As<HV::LSlider>(u"panelDriverStandardProperties/panelBufferSize/slider");
    const HV::PointT<double> at = slider->GetThumb()->GetAbsolutePosition();
    // Presses 5 and 7 pixels inside the thumb's corner, then drags 22 pixels right before the
    // device goes.
    const HV::PointT<LONG> thumb = HV::PointT<double>{at.x + 5, at.y + 7}.ToLong();
    input->Press(thumb.x, thumb.y);
    input->Move(thumb.x + 10, thumb.y);
    input->Move(thumb.x + 22, thumb.y);
    properties->SetAttached(false);
    offers(false, false, false);
    EXPECT_FALSE(slider->IsDragging());
    input->Release(thumb.x + 22, thumb.y);
    // The release after the detach leaves the slider at 1024, as if the drag had never started.
    EXPECT_EQ(bufferPanel->GetPosition(), bufferPanel->PositionOfSize(1024));
    EXPECT_EQ(BufferValueText(), "1024");

    // The track on both sides of the thumb, both step buttons, the wheel
    // both ways and the rate buttons.
    input->Click(120, 147);
    input->Click(30, 147);
    input->Click(150, 147);
    input->Click(7, 147);
    input->Wheel(100, 147, 1);
    input->Wheel(100, 147, 0);
    for (const LONG x : {15, 45, 75})
        input->Click(x, 47);
    EXPECT_TRUE(rootModule->writes.empty());

    properties->SetAttached(true);
    offers(true, true, true);
    Apply(kBufferSize, 1024);
    // The right step button writes one step up: 1024 + 32 = 1056.
    input->Click(150, 147);
    ASSERT_EQ(rootModule->writes.size(), 1u);
    EXPECT_EQ(rootModule->writes[0].value.ToInt32(), 1056);

    // A refused range and an external clock keep their choices off across
    // an unplug; each comes back with the device's next values.
    Apply(kRange, IntList({64, 4096, 0}));
    Apply(kClockIndex, 1);
    properties->SetAttached(false);
    offers(false, false, false);
    properties->SetAttached(true);
    // After reattaching, only the clock combo box is offered: the refused range and the external
    // clock still hold the other choices off.
    offers(false, false, true);
    Apply(kRange, IntList({64, 4096, 32}));
    Apply(kClockIndex, 0);
    offers(true, true, true);
}

TEST_F(DriverStandardPropertiesPanelTest, ClockStatusShowsOneWarningAtMost)
{
    struct Case
    {
        std::int32_t status;
        bool absent;
        bool mismatch;
    };
    // 0 and -1 show only the absent warning, 1 shows none, and 2 and 3 show only the mismatch one.
    // Going from 3 back to 0 shows that each value replaces the previous warning.
    for (const Case& c : {Case{0, true, false}, Case{1, false, false}, Case{2, false, true}, Case{3, false, true},
                          Case{0, true, false}, Case{-1, true, false}}) {
        SCOPED_TRACE(c.status);
        Apply(kClockStatus, c.status);
        EXPECT_EQ(Label(u"labelClockExternalAbsent")->IsVisible(0), c.absent);
        EXPECT_EQ(Label(u"labelClockRateMismatch")->IsVisible(0), c.mismatch);
    }
}

TEST_F(DriverStandardPropertiesPanelTest, LatenciesAreHiddenAndZeroWithoutTheHardware)
{
    // In the default layout every latency label and its caption is hidden while the buffer info
    // label shows.
    for (const char16_t* name : {u"labelInputLatencyLabel", u"labelInputLatency", u"labelOutputLatencyLabel",
                                 u"labelOutputLatency", u"labelRoundTripLatencyLabel", u"labelRoundTripLatency"})
        EXPECT_FALSE(Label(name)->IsVisible(0)) << Narrow(name);
    EXPECT_TRUE(Label(u"labelBufferInfo")->IsVisible(0));
    // Detaching sets each latency text to "0".
    properties->SetAttached(false);
    EXPECT_EQ(LabelText(u"labelInputLatency"), "0");
    EXPECT_EQ(LabelText(u"labelOutputLatency"), "0");
    EXPECT_EQ(LabelText(u"labelRoundTripLatency"), "0");
}

TEST_F(DriverStandardPropertiesPanelTest, DeviceRateIsShownAndAnnounced)
{
    // Catches the notice the panel sends when the device reports a rate.
    const auto announced =
        PayloadCatcher::Create(HV::RCPtr<HV::LControl>(properties), u"NID_SAMPLE_RATE_CHANGED");
    Apply(kRate, Double(96000.0));
    EXPECT_EQ(ratePanel->GetRate(), 96000.0);
    ASSERT_EQ(announced->count, 1);
    // The notice carries the rate as its payload, held as a double.
    EXPECT_EQ(announced->LastAs<HV::LHolder<double>>()->Get(), 96000.0);
    EXPECT_TRUE(rootModule->writes.empty());
}

TEST_F(DriverStandardPropertiesPanelTest, IDOutsideTheSevenRaisesLogicError)
{
    // IDs below kBufferSize, above kClockStatus, or negative reach none of the seven handled IDs.
    for (const std::int32_t id : {1, 9, -244}) {
        SCOPED_TRACE(id);
        try {
            Apply(id, 0);
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& error) {
            // The message names the panel's SetParamValueLocal and its source path.
            EXPECT_STREQ(error.what(), "Logic Error : HV::LDriverStandardPropertiesPanel::SetParamValueLocal : "
                                       "UI\\Common\\DriverStandardPropertiesPanel : Line 320");
        }
    }
}

TEST_F(DriverStandardPropertiesPanelTest, UserChoicesAreWrittenWithTheirTypes)
{
    Apply(kRange, IntList({64, 4096, 32}));
    Apply(kRateList, RateList(0, -1, {44100.0, 48000.0}));
    Apply(kClockList, ClockList({0, kSpdif}));
    ASSERT_TRUE(rootModule->writes.empty());

    // One autorepeat of the increment button steps from position 0, size 64, to 96.
    FindByPath(RootControl(), u"panelDriverStandardProperties/panelBufferSize/buttonInc")
        ->Distribute(HV::LNotification::Create(u"NID_BUTTON_AUTOREPEAT", nullptr));
    rateCombo->SelectIndex(1);
    clockCombo->SelectIndex(1);

    struct Write
    {
        std::int32_t id;
        UINT type;
        double value;
    };
    // The buffer size and the clock index are written with the same type, 6, and the rate with
    // type 9, each as the chosen value, not as the position or index.
    const std::vector<Write> expected{{2, 6, 96}, {4, 9, 48000.0}, {6, 6, 1}};
    ASSERT_EQ(rootModule->writes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rootModule->writes[i].descriptor.ID, expected[i].id);
        EXPECT_EQ(rootModule->writes[i].value.GetType(), expected[i].type);
        EXPECT_EQ(rootModule->writes[i].value.ToDouble(), expected[i].value);
    }
}

TEST_F(DriverStandardPropertiesLayoutTest, MissingChildLeavesTheLaterOnesUnsetAndWritesNothing)
{
    PropertiesLayout layout;
    // Children are looked up in order, and the lookup stops at the missing child.
    layout.missingPropertiesChild = "labelClockRateMismatch";
    OpenPanels(layout);
    Apply(kClockStatus, 2);
    // The absent warning would be hidden for status 2 in any layout; the latency label below shows
    // what the missing child changes.
    EXPECT_FALSE(Label(u"labelClockExternalAbsent")->IsVisible(0));
    // Found after the missing one: never looked up, so never hidden.
    EXPECT_TRUE(Label(u"labelInputLatency")->IsVisible(0));
    Apply(kRange, IntList({64, 4096, 32}));
    FindByPath(RootControl(), u"panelDriverStandardProperties/panelBufferSize/buttonInc")
        ->Distribute(HV::LNotification::Create(u"NID_BUTTON_AUTOREPEAT", nullptr));
    // The increment still moves the slider one step, yet with the lookup cut short nothing is
    // written.
    EXPECT_EQ(bufferPanel->GetPosition(), 1);
    EXPECT_TRUE(rootModule->writes.empty());
}

} // namespace
