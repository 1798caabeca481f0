#include "PanelDocuments.h"

#include "Utilities/Storage/LHolder.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

class SampleRatePanelTest : public PropertiesFixture
{
protected:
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
    HV::LButton* Button(const char16_t* name) const
    {
        return As<HV::LButton>(std::u16string(u"panelDriverStandardProperties/panelSampleRate/") + name);
    }
    double LastChoice() const { return choices->LastAs<HV::LHolder<double>>()->Get(); }

    HV::LComboBox* combo = nullptr;
    HV::RCPtr<PayloadCatcher> choices;
};

TEST_F(SampleRatePanelTest, SameListAndIndexChangeNothingButTheEnabledState)
{
    OpenPanel(false);
    const std::vector<double> rates{44100.0, 48000.0, 96000.0};
    ASSERT_EQ(ratePanel->UpdateRateList(rates, 1, true), 0);
    EXPECT_EQ(ItemTexts(*combo), (std::vector<std::string>{"44100", "48000", "96000"}));
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(Narrow(combo->GetText()), "48000");
    EXPECT_TRUE(combo->IsEnabled(false));

    EXPECT_EQ(ratePanel->UpdateRateList(rates, 1, false), 1);
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(ItemTexts(*combo).size(), 3u);
    EXPECT_FALSE(combo->IsEnabled(false));

    // Until a clock choice is applied the combo box shows the reported rate,
    // whichever entry is selected.
    EXPECT_EQ(ratePanel->UpdateRateList(rates, 2, false), 0);
    EXPECT_EQ(ratePanel->GetSelectedIndex(), 2);
    EXPECT_EQ(Narrow(combo->GetText()), "48000");
    ratePanel->SetExternalClock(false);
    EXPECT_EQ(ratePanel->UpdateRateList(rates, 0, false), 0);
    EXPECT_EQ(combo->GetSelectedIndex(), 0);
    EXPECT_EQ(Narrow(combo->GetText()), "44100");
    EXPECT_EQ(choices->count, 0);
}

TEST_F(SampleRatePanelTest, EmptyListOrIndexPastItIsRefusedAndStoresNothing)
{
    OpenPanel(false);
    ASSERT_EQ(ratePanel->UpdateRateList({44100.0, 48000.0}, 0, true), 0);
    EXPECT_EQ(ratePanel->UpdateRateList({44100.0, 48000.0, 96000.0}, 3, true), E_INVALIDARG);
    EXPECT_EQ(ratePanel->UpdateRateList({}, 0, true), E_INVALIDARG);
    EXPECT_EQ(ratePanel->GetRates(), (std::vector<double>{44100.0, 48000.0}));
    EXPECT_EQ(ratePanel->GetSelectedIndex(), 0);
    EXPECT_EQ(ItemTexts(*combo).size(), 2u);
}

TEST_F(SampleRatePanelTest, OnlyTheUsersSelectionIsReported)
{
    OpenPanel(false);
    ASSERT_EQ(ratePanel->UpdateRateList({44100.0, 48000.0, 96000.0}, 0, true), 0);
    ASSERT_EQ(ratePanel->SetRate(48000.0), 0);
    EXPECT_EQ(Narrow(combo->GetText()), "48000");
    EXPECT_EQ(choices->count, 0);

    combo->SelectIndex(2);
    EXPECT_EQ(choices->count, 1);
    EXPECT_EQ(LastChoice(), 96000.0);
}

TEST_F(SampleRatePanelTest, ExternalClockShowsTheReportedRateOnlyWithoutButtons)
{
    OpenPanel(false);
    ASSERT_EQ(ratePanel->UpdateRateList({44100.0, 48000.0}, 0, true), 0);
    ratePanel->SetExternalClock(true);
    EXPECT_TRUE(ratePanel->ShowsReportedRate());
    ratePanel->SetRate(47999.0);
    EXPECT_EQ(Narrow(combo->GetText()), "47999");

    ratePanel->SetExternalClock(false);
    EXPECT_FALSE(ratePanel->ShowsReportedRate());
    EXPECT_EQ(ratePanel->GetRate(), 44100.0);
    EXPECT_EQ(Narrow(combo->GetText()), "44100");
    EXPECT_EQ(choices->count, 0);
}

TEST_F(SampleRatePanelTest, ButtonsAreRadioButtonsAndAClickSendsTheirRate)
{
    OpenPanel(true);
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
    ASSERT_EQ(ratePanel->UpdateRateList({44100.0, 48000.0, 96000.0}, 1, false), 0);
    EXPECT_FALSE(Button(u"button44100")->IsEnabled(false));
    EXPECT_TRUE(Button(u"button48000")->IsEnabled(false));
    EXPECT_TRUE(Button(u"button48000")->IsOn());
    EXPECT_FALSE(Button(u"button96000")->IsEnabled(false));

    ASSERT_EQ(ratePanel->UpdateRateList({44100.0, 48000.0}, 0, true), 0);
    EXPECT_TRUE(Button(u"button44100")->IsEnabled(false));
    EXPECT_TRUE(Button(u"button44100")->IsOn());
    EXPECT_FALSE(Button(u"button48000")->IsOn());
    EXPECT_TRUE(Button(u"button48000")->IsEnabled(false));
    EXPECT_FALSE(Button(u"button96000")->IsEnabled(false));
    EXPECT_TRUE(app.messageBoxes.empty());
}

TEST_F(SampleRatePanelTest, ListedRateWithoutAButtonIsNamedInAnErrorBox)
{
    OpenPanel(true);
    ASSERT_EQ(ratePanel->UpdateRateList({32000.0, 44100.0, 8000.0}, 1, true), 0);
    ASSERT_EQ(app.messageBoxes.size(), 2u);
    EXPECT_EQ(app.messageBoxes[0].text, "The Sample Rate 32000.000000 is not supported.");
    EXPECT_EQ(app.messageBoxes[0].caption, "Velmora Control Panel Error");
    EXPECT_EQ(app.messageBoxes[0].type, 0x10u);
    EXPECT_EQ(app.messageBoxes[1].text, "The Sample Rate 8000.000000 is not supported.");
    // The list is kept and the combo box offers it all.
    EXPECT_EQ(ItemTexts(*combo), (std::vector<std::string>{"32000", "44100", "8000"}));
    EXPECT_TRUE(Button(u"button44100")->IsOn());
}

TEST(SampleRatePanelEmptyTest, PanelWithoutChoicesAnswersNotImplemented)
{
    const HV::RCPtr<HV::LSampleRatePanel> panel(new HV::LSampleRatePanel(nullptr, u"panelSampleRate"));
    EXPECT_EQ(panel->SetRate(48000.0), E_NOTIMPL);
    EXPECT_EQ(panel->GetRate(), 48000.0);
    EXPECT_EQ(panel->UpdateRateList({48000.0}, 0, true), E_NOTIMPL);
    EXPECT_TRUE(panel->GetRates().empty());
}

} // namespace
