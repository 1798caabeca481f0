/*
 * Tests the sample rate panel: which rate lists it takes, and what the combo box, its selection,
 * text and enabled state and the optional rate buttons then show. Lists reach the panel either
 * directly through UpdateRateList or packed as the device sends them through Apply. The fixture
 * opens a layout with or without rate buttons, finds the combo box and catches the panel's
 * NID_SAMPLE_RATE_CHANGE notifications. Clicks go through pointer input at window coordinates, and
 * rate writes collect in rootModule->writes. The packed-list helpers put the current and fixed
 * index in front of the rates, so a case can put a wrong type or width in any slot.
 */
#include "PanelDocuments.h"

#include "Utilities/Storage/LHolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace velmora::test;

namespace {

// Non-finite values feed the cases that must be refused, both as direct rates and inside packed
// lists.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// `count` distinct rates from 1000 Hz up.
std::vector<double> ManyRates(std::size_t count)
{
    // All values are distinct, so folding duplicates never shrinks the list: 1024 rates span 1000
    // to 2023 Hz, and 1025 is one past the bound.
    std::vector<double> rates(count);
    for (std::size_t i = 0; i < count; ++i)
        rates[i] = 1000.0 + static_cast<double>(i);
    return rates;
}

// A rate list as the device packs it: the current and the fixed index, then
// the elements as they are.
HV::Variant PackedRateList(const HV::Variant& current, const HV::Variant& fixed, std::vector<HV::Variant> rates)
{
    // Slot 0 is the current index, slot 1 the fixed index, and the rates follow. For example,
    // current 0, fixed -1 and rates {44100, 48000} give [0, -1, 44100.0, 48000.0]. The slots are
    // Variants so a case can place a text or a double where an integer index belongs.
    std::vector<HV::Variant> elements{current, fixed};
    elements.insert(elements.end(), rates.begin(), rates.end());
    HV::Variant list;
    // The element count is narrowed to the unsigned count SetArray takes.
    list.SetArray(elements.data(), static_cast<unsigned>(elements.size()));
    return list;
}

// Plain assignment stores the number as a 32-bit integer variant, the index form the malformed
// cases are measured against.
HV::Variant Int(std::int32_t number)
{
    HV::Variant value;
    value = number;
    return value;
}

// The 64-bit type is set explicitly from the raw bytes. The case 1 << 32 has low 32 bits of 0, a
// valid index, so its refusal shows the width itself is checked.
HV::Variant Int64(std::int64_t number)
{
    HV::Variant value;
    value.SetTyped(HV::VariantType::Int64, &number, sizeof number);
    return value;
}

// The usual form: well-formed integer indexes, with only the rate elements chosen by the caller.
HV::Variant PackedRateList(std::int32_t current, std::int32_t fixed, std::vector<HV::Variant> rates)
{
    return PackedRateList(Int(current), Int(fixed), std::move(rates));
}

// Wraps each rate as a double variant, the element type a good list carries.
std::vector<HV::Variant> Doubles(const std::vector<double>& rates)
{
    std::vector<HV::Variant> values;
    for (double rate : rates)
        values.push_back(Double(rate));
    return values;
}

// Opens the properties layout and keeps the sample rate combo box and a catcher of the panel's
// rate-change notifications for every test that uses it.
class SampleRatePanelTest : public PropertiesFixture
{
protected:
    // `rateButtons` picks the layout with the rate buttons. The catcher is attached to the rate
    // panel itself, so only choices the panel reports are counted.
    void OpenPanel(bool rateButtons)
    {
        PropertiesLayout layout;
        layout.rateButtons = rateButtons;
        Open(layout);
        ASSERT_NE(ratePanel, nullptr);
        combo = As<HV::LComboBox>(u"panelDriverStandardProperties/panelSampleRate/comboBoxSampleRate");
        ASSERT_NE(combo, nullptr);
        choices = PayloadCatcher::Create(HV::RCPtr<HV::LControl>(ratePanel), u"NID_SAMPLE_RATE_CHANGE");
    }
    // Button names are resolved under the sample rate panel's path in the window.
    HV::LButton* Button(const char16_t* name) const
    {
        return As<HV::LButton>(std::u16string(u"panelDriverStandardProperties/panelSampleRate/") + name);
    }
    // Reads the payload of the most recent caught notification as a held double, so it is only
    // meaningful once `choices->count` is at least 1.
    double LastChoice() const { return choices->LastAs<HV::LHolder<double>>()->Get(); }
    // The pointer pressed on the combo box at (0, 20) to (80, 34) of the
    // window and released on row `row` of the list that opens below it,
    // rows of 14 pixels.
    void ChooseRow(int row)
    {
        // Rows start at the combo box's bottom edge, y 34, and are 14 pixels high; +7 aims at a
        // row's middle. Row 1 gives 34 + 14 + 7 = 55, and the press at (40, 27) is the middle of
        // the combo box.
        const LONG y = 34 + 14 * row + 7;
        input->Press(40, 27);
        input->Move(40, y);
        input->Release(40, y);
    }

    HV::LComboBox* combo = nullptr;
    HV::RCPtr<PayloadCatcher> choices;
};

// UpdateRateList answers 1 when list and index match the previous call and only the enabled state
// may differ, and 0 when the shown choice changed.
TEST_F(SampleRatePanelTest, SameListAndIndexChangeNothingButTheEnabledState)
{
    OpenPanel(false);
    const std::vector<double> rates{44100.0, 48000.0, 96000.0};
    ASSERT_EQ(ratePanel->UpdateRateList(rates, 1, true), 0);
    EXPECT_EQ(ItemTexts(*combo), (std::vector<std::string>{"44100", "48000", "96000"}));
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(Narrow(combo->GetText()), "48000");
    EXPECT_TRUE(combo->IsEnabled(false));

    // Same rates and index 1 as before, with only `enabled` flipped, so the call answers 1 and the
    // items stay.
    EXPECT_EQ(ratePanel->UpdateRateList(rates, 1, false), 1);
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(ItemTexts(*combo).size(), 3u);
    EXPECT_FALSE(combo->IsEnabled(false));

    // Until a clock choice is applied the combo box shows the reported rate,
    // whichever entry is selected.
    EXPECT_EQ(ratePanel->UpdateRateList(rates, 2, false), 0);
    // The panel's selection follows the new index even though the text still shows the reported
    // 48000.
    EXPECT_EQ(ratePanel->GetSelectedIndex(), 2);
    EXPECT_EQ(Narrow(combo->GetText()), "48000");
    // Switching to the internal clock lets the text follow the selected entry, so index 0 then
    // shows 44100.
    ratePanel->SetExternalClock(false);
    EXPECT_EQ(ratePanel->UpdateRateList(rates, 0, false), 0);
    EXPECT_EQ(combo->GetSelectedIndex(), 0);
    EXPECT_EQ(Narrow(combo->GetText()), "44100");
    // None of these programmatic updates counts as a user choice.
    EXPECT_EQ(choices->count, 0);
}

// The list is judged before anything is shown: a panel without choices
// answers E_NOTIMPL for a list it takes.
TEST(SampleRatePanelListTest, OnlyListsOfPlausibleRatesUpToTheBoundAreTaken)
{
    // The panel has no parent and no children, so E_NOTIMPL marks a list that passed the checks
    // and E_INVALIDARG a refused one. The cases pin the band at 1000 to 1000000 Hz inclusive, with
    // 1 to 1024 rates. A single bad rate refuses the whole list, as 44100 beside 999.999 shows.
    const HV::RCPtr<HV::LSampleRatePanel> panel(new HV::LSampleRatePanel(nullptr, u"panelSampleRate"));
    struct Case {
        const char* what;
        std::vector<double> rates;
        HRESULT result;
    };
    const Case cases[] = {
        {"the ends of the band", {1000.0, 1000000.0}, E_NOTIMPL},
        {"below the band", {44100.0, 999.999}, E_INVALIDARG},
        {"above the band", {1000000.001}, E_INVALIDARG},
        {"0", {0.0, 48000.0}, E_INVALIDARG},
        {"negative", {-48000.0}, E_INVALIDARG},
        {"NaN", {48000.0, kNaN}, E_INVALIDARG},
        {"infinity", {kInfinity}, E_INVALIDARG},
        {"minus infinity", {-kInfinity}, E_INVALIDARG},
        {"1e300", {1e300}, E_INVALIDARG},
        {"empty", {}, E_INVALIDARG},
        {"1,024 rates", ManyRates(1024), E_NOTIMPL},
        {"1,025 rates", ManyRates(1025), E_INVALIDARG},
    };
    // Index 0 and enabled throughout, so only the rates decide each result.
    for (const Case& c : cases)
        EXPECT_EQ(panel->UpdateRateList(c.rates, 0, true), c.result) << c.what;
}

// Each malformed list after a good one: nothing of either is offered, the
// choice shows the device's rate, and no click writes.
TEST_F(SampleRatePanelTest, MalformedListOffersNothingAndNoClickWrites)
{
    // The layout with buttons, so the checks on disabled buttons apply.
    OpenPanel(true);
    // A text variant to put a non-number where a rate or an index belongs.
    HV::Variant text;
    text.Set("48000");
    // A bare number, used as a list value that is not an array at all.
    HV::Variant number;
    number = 48000;
    struct Case {
        const char* what;
        HV::Variant list;
    };
    // Each case breaks one rule. The rule is one of these: a rate outside the band or not finite;
    // an element that is not a double; no rates after the two indexes; not an array; more than
    // 1024 rates; an index that is not a 32-bit integer, or is below -1 or past the last rate.
    const Case cases[] = {
        {"rate 0", RateList(0, -1, {44100.0, 0.0})},
        {"negative rate", RateList(0, -1, {44100.0, -48000.0})},
        {"NaN", RateList(0, -1, {44100.0, kNaN})},
        {"infinity", RateList(0, -1, {kInfinity, 48000.0})},
        {"minus infinity", RateList(0, -1, {-kInfinity})},
        {"1e300", RateList(0, -1, {44100.0, 1e300})},
        {"a text", PackedRateList(0, -1, {Double(44100.0), text})},
        {"no rates", IntList({0, -1})},
        {"not a list", number},
        {"1,025 rates", PackedRateList(0, -1, Doubles(ManyRates(1025)))},
        // Each index is -1 or one of the rates'.
        {"current index a text", PackedRateList(text, Int(-1), Doubles({44100.0, 48000.0}))},
        {"fixed index a text", PackedRateList(Int(0), text, Doubles({44100.0, 48000.0}))},
        {"current index a double", PackedRateList(Double(1.0), Int(-1), Doubles({44100.0, 48000.0}))},
        {"fixed index a double", PackedRateList(Int(0), Double(1.0), Doubles({44100.0, 48000.0}))},
        {"current index past the list", RateList(2, -1, {44100.0, 48000.0})},
        {"fixed index past the list", RateList(0, 2, {44100.0, 48000.0})},
        {"current index -2", RateList(-2, -1, {44100.0, 48000.0})},
        {"fixed index -2", RateList(0, -2, {44100.0, 48000.0})},
        {"fixed index past 32 bits", PackedRateList(Int(0), Int64(std::int64_t{1} << 32), Doubles({44100.0, 48000.0}))},
    };
    // Three rates matching the three buttons, so every button is enabled while this list stands.
    const std::initializer_list<double> good{44100.0, 48000.0, 96000.0};
    // The device reports 44100 before any case, which is why a refused list still shows "44100"
    // and keeps button44100 on.
    Apply(DeviceParamOffset::kSampleRate, Double(44100.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The good list is applied again before every case, so each refusal is seen replacing an
        // accepted list rather than an already empty one.
        Apply(DeviceParamOffset::kSampleRateList, RateList(0, -1, good));
        ASSERT_TRUE(combo->IsEnabled(false));
        Apply(DeviceParamOffset::kSampleRateList, c.list);
        // The refused list clears the panel's rates, so neither the good list nor the bad one
        // stays on offer.
        EXPECT_TRUE(ratePanel->IsRateListRefused());
        EXPECT_TRUE(ratePanel->GetRates().empty());
        EXPECT_TRUE(ItemTexts(*combo).empty());
        EXPECT_FALSE(combo->IsEnabled(false));
        // The text comes from the reported rate alone while no list is held.
        EXPECT_EQ(Narrow(combo->GetText()), "44100");
        for (const char16_t* name : {u"button44100", u"button48000", u"button96000"})
            EXPECT_FALSE(Button(name)->IsEnabled(false)) << Narrow(name);
        // The reported rate's button stays on even though every button is disabled.
        EXPECT_TRUE(Button(u"button44100")->IsOn());
        // The list would open over the buttons at (0, 40) to (90, 54).
        ChooseRow(1);
        // On a good list this gesture would pick 48000; here the drop-down does not even open.
        EXPECT_FALSE(combo->IsDropDownOpen());
        // The buttons are 30 pixels wide side by side from x 0 to 90, so 15, 45 and 75 are their
        // middles, and y 47 is the middle of their 40 to 54 band.
        for (const LONG x : {15, 45, 75})
            input->Click(x, 47);
        // Neither the row gesture nor the clicks wrote a rate or reported a choice.
        EXPECT_TRUE(rootModule->writes.empty());
        EXPECT_EQ(choices->count, 0);
    }

    // The same choice on a good list writes its rate.
    Apply(DeviceParamOffset::kSampleRateList, RateList(0, -1, good));
    ChooseRow(1);
    // Exactly one write, from the row choice; applying the list itself wrote nothing.
    ASSERT_EQ(rootModule->writes.size(), 1u);
    EXPECT_EQ(rootModule->writes[0].value.ToDouble(), 48000.0);
}

TEST_F(SampleRatePanelTest, ListOfTheMostRatesADeviceNeedsIsOffered)
{
    OpenPanel(false);
    // Rates 1000 to 2023 Hz with current index 1023, the last one, so the shown rate is 1000 +
    // 1023 = 2023.
    Apply(DeviceParamOffset::kSampleRateList, PackedRateList(1023, -1, Doubles(ManyRates(1024))));
    EXPECT_EQ(ratePanel->GetRates().size(), 1024u);
    EXPECT_EQ(ratePanel->GetSelectedIndex(), 1023);
    EXPECT_EQ(Narrow(combo->GetText()), "2023");
    EXPECT_TRUE(combo->IsEnabled(false));
}

TEST_F(SampleRatePanelTest, RateListedTwiceIsOfferedOnceAndTheDevicesIndexFollows)
{
    OpenPanel(true);
    // Current index 3 names the second 48000. Once duplicates are folded to {1000, 48000, 1000000}
    // it maps to index 1, and both band ends are kept.
    Apply(DeviceParamOffset::kSampleRateList, RateList(3, -1, {1000.0, 48000.0, 1000.0, 48000.0, 1000000.0}));
    EXPECT_EQ(ItemTexts(*combo), (std::vector<std::string>{"1000", "48000", "1000000"}));
    EXPECT_EQ(ratePanel->GetSelectedIndex(), 1);
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_TRUE(Button(u"button48000")->IsOn());
    EXPECT_TRUE(combo->IsEnabled(false));
}

// A refused list leaves the choice disabled through everything but a good
// list; a good list whose current index names none of its rates is shown
// without a selection and can be chosen from.
TEST_F(SampleRatePanelTest, RefusedListDisablesTheChoiceUntilAGoodListComes)
{
    OpenPanel(false);
    // Before the device has a rate the refused choice shows none.
    Apply(DeviceParamOffset::kSampleRateList, IntList({0, -1}));
    EXPECT_FALSE(combo->IsEnabled(false));
    EXPECT_EQ(Narrow(combo->GetText()), "");
    // A reported rate shows even while the list stays refused.
    Apply(DeviceParamOffset::kSampleRate, Double(32000.0));
    EXPECT_EQ(Narrow(combo->GetText()), "32000");
    ratePanel->SetExternalClock(false);
    // Neither the internal clock nor enabling the panel lifts the refusal, so the gesture below
    // opens nothing and writes nothing.
    ratePanel->SetEnabled(true);
    ChooseRow(0);
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_TRUE(rootModule->writes.empty());

    // With the internal clock the combo box shows the list's current rate;
    // a list without one shows the rate the device reported.
    Apply(DeviceParamOffset::kSampleRateList, RateList(0, -1, {44100.0, 96000.0}));
    // Current index 0 selects 44100, so the fallback to the reported rate below is visible as a
    // change.
    ASSERT_EQ(Narrow(combo->GetText()), "44100");
    // Current index -1: the combo box stays enabled with no selection, and the text falls back to
    // the last reported rate, 32000.
    Apply(DeviceParamOffset::kSampleRateList, RateList(-1, -1, {44100.0, 96000.0}));
    EXPECT_TRUE(combo->IsEnabled(false));
    EXPECT_EQ(ItemTexts(*combo), (std::vector<std::string>{"44100", "96000"}));
    EXPECT_EQ(ratePanel->GetSelectedIndex(), -1);
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    EXPECT_EQ(Narrow(combo->GetText()), "32000");
    // A reported rate absent from the list is shown as text with still no selection.
    Apply(DeviceParamOffset::kSampleRate, Double(88200.0));
    EXPECT_EQ(Narrow(combo->GetText()), "88200");
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    // Row 1 of {44100, 96000} writes 96000 although nothing was selected before.
    ChooseRow(1);
    ASSERT_EQ(rootModule->writes.size(), 1u);
    EXPECT_EQ(rootModule->writes[0].value.ToDouble(), 96000.0);
}

// A list that names no current rate: the device's reported rate is the
// choice the combo box, the panel and the buttons show alike, its entry when
// the list has that rate and none otherwise; nothing of it is written.
TEST_F(SampleRatePanelTest, ListWithoutACurrentRateShowsTheReportedRateAsTheChoiceEverywhere)
{
    OpenPanel(true);
    // Checks one expected choice in the panel, the combo box and the buttons at once.
    const auto showsChoice = [&](std::int32_t index, const char* text) {
        EXPECT_EQ(ratePanel->GetSelectedIndex(), index);
        EXPECT_EQ(combo->GetSelectedIndex(), index);
        EXPECT_EQ(Narrow(combo->GetText()), text);
        // The button that should be on is found from the selected rate's position in kButtonRates;
        // no selection means no button.
        const std::int32_t on = index < 0 ? -1 : static_cast<std::int32_t>(std::find(
            HV::LSampleRatePanel::kButtonRates.begin(), HV::LSampleRatePanel::kButtonRates.end(),
            ratePanel->GetRates()[static_cast<std::size_t>(index)]) - HV::LSampleRatePanel::kButtonRates.begin());
        // Buttons missing from the layout are skipped rather than failing the lookup.
        for (std::size_t b = 0; b < HV::LSampleRatePanel::kRateButtonCount; ++b)
            if (HV::LButton* button = Button(HV::LSampleRatePanel::kButtonNames[b]))
                EXPECT_EQ(button->IsOn(), static_cast<std::int32_t>(b) == on) << Narrow(HV::LSampleRatePanel::kButtonNames[b]);
    };
    // No current index and no reported rate yet: nothing is selected and the text is empty.
    Apply(DeviceParamOffset::kSampleRateList, RateList(-1, -1, {44100.0, 48000.0, 96000.0}));
    showsChoice(-1, "");
    struct Step {
        double reported;
        std::int32_t index;
        const char* text;
    };
    // The last: a rate that reads as a listed one but is not one.
    for (const Step& step : {Step{48000.0, 1, "48000"}, Step{96000.0, 2, "96000"}, Step{32000.0, -1, "32000"},
                             Step{44100.0, 0, "44100"}, Step{48000.25, -1, "48000"}}) {
        SCOPED_TRACE(step.reported);
        // Each reported rate is matched exactly against the list; an unlisted one clears the
        // selection but is still shown as text.
        Apply(DeviceParamOffset::kSampleRate, Double(step.reported));
        showsChoice(step.index, step.text);
    }
    // A new list of that kind takes the reported rate at once.
    Apply(DeviceParamOffset::kSampleRate, Double(96000.0));
    // The reported 96000 comes first in the new list, so index 0 is selected as soon as the list
    // arrives.
    Apply(DeviceParamOffset::kSampleRateList, RateList(-1, -1, {96000.0, 44100.0, 48000.0}));
    EXPECT_EQ(ratePanel->GetSelectedIndex(), 0);
    EXPECT_EQ(combo->GetSelectedIndex(), 0);
    EXPECT_TRUE(Button(u"button96000")->IsOn());
    EXPECT_FALSE(Button(u"button44100")->IsOn());
    // Following the reported rate writes nothing and reports no choice.
    EXPECT_TRUE(rootModule->writes.empty());
    EXPECT_EQ(choices->count, 0);
}

TEST_F(SampleRatePanelTest, OnlyTheUsersSelectionIsReported)
{
    OpenPanel(false);
    // Programmatic setup: neither the list nor SetRate notifies.
    ASSERT_EQ(ratePanel->UpdateRateList({44100.0, 48000.0, 96000.0}, 0, true), 0);
    ASSERT_EQ(ratePanel->SetRate(48000.0), 0);
    EXPECT_EQ(Narrow(combo->GetText()), "48000");
    EXPECT_EQ(choices->count, 0);

    // Selecting on the combo box itself is what the panel reports, with the entry's rate.
    combo->SelectIndex(2);
    EXPECT_EQ(choices->count, 1);
    EXPECT_EQ(LastChoice(), 96000.0);
}

TEST_F(SampleRatePanelTest, ExternalClockShowsTheReportedRateOnlyWithoutButtons)
{
    OpenPanel(false);
    ASSERT_EQ(ratePanel->UpdateRateList({44100.0, 48000.0}, 0, true), 0);
    // With the external clock and no buttons the combo box shows whatever rate is reported, even
    // one not listed such as 47999.
    ratePanel->SetExternalClock(true);
    EXPECT_TRUE(ratePanel->ShowsReportedRate());
    ratePanel->SetRate(47999.0);
    EXPECT_EQ(Narrow(combo->GetText()), "47999");

    // Back on the internal clock, the rate and the text return to the list's selected entry, index
    // 0 = 44100.
    ratePanel->SetExternalClock(false);
    EXPECT_FALSE(ratePanel->ShowsReportedRate());
    EXPECT_EQ(ratePanel->GetRate(), 44100.0);
    EXPECT_EQ(Narrow(combo->GetText()), "44100");
    // Neither clock change reported a choice.
    EXPECT_EQ(choices->count, 0);
}

TEST_F(SampleRatePanelTest, ButtonsAreRadioButtonsAndAClickSendsTheirRate)
{
    OpenPanel(true);
    // Guards the layout choice before the button checks that depend on it.
    ASSERT_TRUE(ratePanel->HasRateButtons());
    ASSERT_EQ(ratePanel->UpdateRateList({44100.0, 48000.0, 96000.0}, 0, true), 0);
    EXPECT_TRUE(Button(u"button44100")->IsOn());
    for (const char16_t* name : {u"button44100", u"button48000", u"button96000"})
        EXPECT_TRUE(Button(name)->GetIsRadio());
    // button96000 lies at (60, 40) to (90, 54) of the window.
    input->Click(75, 47);
    EXPECT_EQ(choices->count, 1);
    EXPECT_EQ(LastChoice(), 96000.0);
}

TEST_F(SampleRatePanelTest, DisabledChoiceLeavesOnlyTheSelectedRateEnabled)
{
    OpenPanel(true);
    // Disabled with index 1: only the selected rate's button stays enabled, and it is on.
    ASSERT_EQ(ratePanel->UpdateRateList({44100.0, 48000.0, 96000.0}, 1, false), 0);
    EXPECT_FALSE(Button(u"button44100")->IsEnabled(false));
    EXPECT_TRUE(Button(u"button48000")->IsEnabled(false));
    EXPECT_TRUE(Button(u"button48000")->IsOn());
    EXPECT_FALSE(Button(u"button96000")->IsEnabled(false));

    // Enabled with {44100, 48000}: the two listed rates' buttons are enabled, and 96000's is
    // disabled because that rate is not listed.
    ASSERT_EQ(ratePanel->UpdateRateList({44100.0, 48000.0}, 0, true), 0);
    EXPECT_TRUE(Button(u"button44100")->IsEnabled(false));
    EXPECT_TRUE(Button(u"button44100")->IsOn());
    EXPECT_FALSE(Button(u"button48000")->IsOn());
    EXPECT_TRUE(Button(u"button48000")->IsEnabled(false));
    EXPECT_FALSE(Button(u"button96000")->IsEnabled(false));
    // Every listed rate had a button, so no error box appeared.
    EXPECT_TRUE(app.messageBoxes.empty());
}

TEST_F(SampleRatePanelTest, ListedRateWithoutAButtonIsNamedInAnErrorBox)
{
    OpenPanel(true);
    // 32000 and 8000 have no button, so there is one box per such rate, in list order. The rate is
    // printed with six decimals.
    ASSERT_EQ(ratePanel->UpdateRateList({32000.0, 44100.0, 8000.0}, 1, true), 0);
    ASSERT_EQ(app.messageBoxes.size(), 2u);
    EXPECT_EQ(app.messageBoxes[0].text, "The Sample Rate 32000.000000 is not supported.");
    EXPECT_EQ(app.messageBoxes[0].caption, "Velmora Control Panel Error");
    EXPECT_EQ(app.messageBoxes[0].type, 0x10u);
    EXPECT_EQ(app.messageBoxes[1].text, "The Sample Rate 8000.000000 is not supported.");
    // The list is kept and the combo box offers it all.
    EXPECT_EQ(ItemTexts(*combo), (std::vector<std::string>{"32000", "44100", "8000"}));
    // The rates without buttons still leave the selected 44100's button on.
    EXPECT_TRUE(Button(u"button44100")->IsOn());
}

TEST(SampleRatePanelEmptyTest, PanelWithoutChoicesAnswersNotImplemented)
{
    // A panel with no children at all.
    const HV::RCPtr<HV::LSampleRatePanel> panel(new HV::LSampleRatePanel(nullptr, u"panelSampleRate"));
    // SetRate answers E_NOTIMPL yet keeps the rate, as GetRate shows.
    EXPECT_EQ(panel->SetRate(48000.0), E_NOTIMPL);
    EXPECT_EQ(panel->GetRate(), 48000.0);
    // A list in the band is answered E_NOTIMPL and not kept.
    EXPECT_EQ(panel->UpdateRateList({48000.0}, 0, true), E_NOTIMPL);
    EXPECT_TRUE(panel->GetRates().empty());
}

} // namespace
