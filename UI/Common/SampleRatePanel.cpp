/*
 * Offers the device's sample rates in an optional combo box and an optional row of eight radio
 * buttons, and turns the user's pick into an NID_SAMPLE_RATE_CHANGE notification carrying the
 * rate. UpdateRateList brings in the device's list and current index, and SetRate brings in the
 * rate the device reports. The flags that UpdateRateList and RefuseRateList set decide how SetRate
 * shows that rate. SetExternalClock decides whether the combo box follows the reported rate. Each
 * change the panel makes to the combo box runs under m_updating, so OnRateSelectionChange sends
 * only the user's choices.
 */
#include "Common/SampleRatePanel.h"

#include "Application/FrameworkApp.h"
#include "Common/FlagScope.h"
#include "Common/ViewStrings.h"
#include "Utilities/Storage/LHolder.h"
#include "Utilities/StringFormat.h"

#include <algorithm>

namespace HV {
namespace {

// The function and source names handed to ThrowIfRegistrationFailed, with the numbers below, to
// name a failed registration.
constexpr std::string_view kInitialize = "HV::LSampleRatePanel::Initialize";
constexpr std::string_view kSourceFile = "UI\\Common\\SampleRatePanel";
constexpr int kComboRegistrationLine = 38;
// The buttons' registrations lie 7 lines apart from line 45 on.
constexpr int kFirstButtonRegistrationLine = 45;
constexpr int kButtonRegistrationLineStep = 7;
constexpr UINT kIconError = 0x10;

String WholeNumber(double value)
{
    return FormatDouble(value, 0);
}

// No text for a rate no device can mean: 1e300 alone has 301 digits.
String RateText(double rate)
{
    // A rate below 1000, or NaN, gets empty text; before the device reports, m_reportedRate is 0,
    // so the combo box text stays empty.
    return LSampleRatePanel::IsPlausibleRate(rate) ? WholeNumber(rate) : String();
}

} // namespace

// In the order of kButtonRates: the button at index i stands for kButtonRates[i], so button44100
// sits at index 2.
const std::array<const char16_t*, LSampleRatePanel::kRateButtonCount> LSampleRatePanel::kButtonNames{
    u"button8000", u"button22050", u"button44100", u"button48000",
    u"button88200", u"button96000", u"button176400", u"button192000"};

LSampleRatePanel::LSampleRatePanel(const RCPtr<LControl>& parent, const String& name, bool)
    : LPanel(parent, name, false)
{
}

LSampleRatePanel::~LSampleRatePanel() = default;

HRESULT LSampleRatePanel::Initialize()
{
    const HRESULT result = LPanel::Initialize();
    // A failed base initialization ends here, before any part is looked up or any handler
    // registered.
    if (result < 0)
        return result;
    auto& handlers = m_handler.Create(*this);
    m_rateCombo = FindPart<LComboBox>(*this, u"comboBoxSampleRate");
    if (m_rateCombo)
        ThrowIfRegistrationFailed(handlers.Register(&LSampleRatePanel::OnRateSelectionChange,
                                                    ConstRCPtr<LNotificationDistributor>(m_rateCombo),
                                                    u"NID_SELECTION_CHANGE", 0),
                                  kInitialize, kSourceFile, kComboRegistrationLine);
    for (std::size_t i = 0; i < kRateButtonCount; ++i) {
        m_rateButtons[i] = FindPart<LButton>(*this, kButtonNames[i]);
        // A part the skin lacks leaves its slot null; HasRateButtons is false only when all eight
        // slots are null.
        if (!m_rateButtons[i])
            continue;
        m_rateButtons[i]->SetIsRadio(true);
        ThrowIfRegistrationFailed(handlers.Register(&LSampleRatePanel::OnRateButtonClick,
                                                    ConstRCPtr<LNotificationDistributor>(m_rateButtons[i]),
                                                    u"NID_LEFT_CLICK", 0),
                                  kInitialize, kSourceFile,
                                  kFirstButtonRegistrationLine + static_cast<int>(i) * kButtonRegistrationLineStep);
    }
    return 0;
}

bool LSampleRatePanel::HasRateButtons() const
{
    for (const RCPtr<LButton>& button : m_rateButtons)
        if (button)
            return true;
    return false;
}

void LSampleRatePanel::ShowRateInCombo(double rate)
{
    if (!m_rateCombo)
        return;
    FlagScope updating(m_updating, true);
    m_rateCombo->SetControlText(RateText(rate));
}

HRESULT LSampleRatePanel::SetRate(double rate)
{
    m_rate = rate;
    m_reportedRate = rate;
    if (!m_rateCombo && !HasRateButtons())
        return E_NOTIMPL;
    // A refused list comes first, then a list naming no rate, then following the report; only
    // otherwise is a lost selection restored.
    if (m_listRefused)
        ShowRefusedChoice();
    else if (m_listNamesNoRate)
        FollowReportedRate();
    else if (m_showsReportedRate && !m_rates.empty())
        ShowRateInCombo(m_rate);
    else
        ShowSelectedEntryAgain();
    return 0;
}

std::int32_t LSampleRatePanel::IndexOfRate(double rate) const
{
    // Exact equality; UpdateRateList leaves no duplicates, so at most one entry matches.
    const auto listed = std::find(m_rates.begin(), m_rates.end(), rate);
    return listed == m_rates.end() ? -1 : static_cast<std::int32_t>(listed - m_rates.begin());
}

void LSampleRatePanel::ShowReportedSelection()
{
    if (m_rateCombo) {
        FlagScope updating(m_updating, true);
        m_rateCombo->SetControlText(RateText(m_reportedRate));
        // The text alone would select an entry of the same whole number.
        m_rateCombo->SelectIndex(m_selectedIndex);
    }
}

void LSampleRatePanel::FollowReportedRate()
{
    const RCPtr<LControl> self(this);
    // -1 when the list lacks the reported rate; then no button is checked, not even one whose rate
    // equals the report.
    m_selectedIndex = IndexOfRate(m_reportedRate);
    ShowReportedSelection();
    for (std::size_t i = 0; i < kRateButtonCount; ++i)
        if (m_rateButtons[i])
            m_rateButtons[i]->SetChecked(m_selectedIndex >= 0 && kButtonRates[i] == m_reportedRate);
}

void LSampleRatePanel::ShowSelectedEntryAgain()
{
    // The device reports the rate of its selected entry while the combo box
    // shows another: a choice of the user that did not come through.
    if (!m_rateCombo || m_selectedIndex < 0 || static_cast<std::size_t>(m_selectedIndex) >= m_rates.size() ||
        m_rates[static_cast<std::size_t>(m_selectedIndex)] != m_rate ||
        m_rateCombo->GetSelectedIndex() == m_selectedIndex)
        return;
    FlagScope updating(m_updating, true);
    m_rateCombo->SelectIndex(m_selectedIndex);
}

void LSampleRatePanel::SetExternalClock(bool external)
{
    // Any rate button keeps the panel from following the reported rate, whatever the clock.
    m_showsReportedRate = external && !HasRateButtons();
    if (m_showsReportedRate)
        return;
    // Without a valid selection, the rate and the text stay as they are.
    if (m_selectedIndex < 0 || static_cast<std::size_t>(m_selectedIndex) >= m_rates.size())
        return;
    m_rate = m_rates[static_cast<std::size_t>(m_selectedIndex)];
    ShowRateInCombo(m_rate);
}

HRESULT LSampleRatePanel::UpdateRateList(const std::vector<double>& rates, std::uint32_t index, bool enabled)
{
    // NaN fails IsPlausibleRate's comparisons, so it refuses the list too; the refusal runs even
    // without combo box or buttons.
    if (rates.empty() || rates.size() > kMaxRateCount || !std::all_of(rates.begin(), rates.end(), IsPlausibleRate)) {
        RefuseRateList();
        return E_INVALIDARG;
    }
    if (!m_rateCombo && !HasRateButtons())
        return E_NOTIMPL;
    const RCPtr<LControl> self(this);
    std::vector<double> distinct;
    distinct.reserve(rates.size());
    // Keeps the first of each rate in its order: {44100, 48000, 44100, 96000} becomes {44100,
    // 48000, 96000}.
    for (const double rate : rates)
        if (std::find(distinct.begin(), distinct.end(), rate) == distinct.end())
            distinct.push_back(rate);
    const bool listChanged = m_listRefused || distinct != m_rates;
    m_listRefused = false;
    // Measured on the list as given: with those four rates, index 4 or more names no rate, while
    // index 3 names 96000, which IndexOfRate finds at 2.
    m_listNamesNoRate = index >= rates.size();
    m_rates = std::move(distinct);
    // The device's index counts the rates it listed twice. A list that names
    // no current rate has the rate the device reported as its choice, when
    // it lists it.
    const std::int32_t selected = IndexOfRate(m_listNamesNoRate ? m_reportedRate : rates[index]);
    // A new list counts as a new selection even with the same index, because FillCombo clears the
    // combo box's selection.
    const bool selectionChanged = selected != m_selectedIndex || listChanged;
    m_selectedIndex = selected;
    // While the reported rate is followed, m_rate keeps the report unless none came yet (0).
    if (selected >= 0 && (!m_showsReportedRate || m_rate == 0))
        m_rate = m_rates[static_cast<std::size_t>(selected)];

    if (m_rateCombo) {
        // The list and the choice are the device's: nothing the combo box
        // reports meanwhile is the user's.
        FlagScope updating(m_updating, true);
        if (listChanged)
            FillCombo();
        if (selectionChanged && m_listNamesNoRate) {
            ShowReportedSelection();
        } else if (selectionChanged) {
            m_rateCombo->SelectIndex(selected);
            // The text is m_rate's, which differs from the entry while a reported rate is kept.
            m_rateCombo->SetControlText(RateText(m_rate));
        }
        m_rateCombo->SetEnabled(enabled);
    }
    // The buttons take the list even with no combo box; `enabled` false becomes `disabled`.
    if (HasRateButtons())
        UpdateRateButtons(!enabled);
    return listChanged || selectionChanged ? 0 : 1;
}

void LSampleRatePanel::FillCombo()
{
    m_rateCombo->SelectIndex(-1);
    if (const RCPtr<LListBox>& list = m_rateCombo->GetListBox())
        list->RemoveAllItems();
    m_rateCombo->SetItemCount(static_cast<std::int32_t>(m_rates.size()));
    for (std::size_t i = 0; i < m_rates.size(); ++i)
        m_rateCombo->SetItemText(static_cast<std::uint32_t>(i), WholeNumber(m_rates[i]));
}

void LSampleRatePanel::RefuseRateList()
{
    const RCPtr<LControl> self(this);
    m_listRefused = true;
    m_listNamesNoRate = false;
    m_rates.clear();
    m_selectedIndex = -1;
    if (m_rateCombo) {
        FlagScope updating(m_updating, true);
        // The drop-down is closed before its list is emptied.
        if (m_rateCombo->IsDropDownOpen())
            m_rateCombo->ShowDropDown(false);
        FillCombo();
        // Stays disabled until UpdateRateList accepts a list and sets `enabled` again.
        m_rateCombo->SetEnabled(false);
    }
    ShowRefusedChoice();
}

void LSampleRatePanel::ShowRefusedChoice()
{
    ShowRateInCombo(m_reportedRate);
    if (!HasRateButtons())
        return;
    DisableRateButtons();
    for (std::size_t i = 0; i < kRateButtonCount; ++i)
        if (m_rateButtons[i])
            m_rateButtons[i]->SetChecked(kButtonRates[i] == m_reportedRate);
}

void LSampleRatePanel::DisableRateButtons()
{
    for (const RCPtr<LButton>& button : m_rateButtons)
        if (button)
            button->SetEnabled(false);
}

void LSampleRatePanel::UpdateRateButtons(bool disabled)
{
    if (!HasRateButtons())
        return;
    const RCPtr<LControl> self(this);
    // All buttons start disabled and only listed rates are enabled again; an unlisted button keeps
    // its check unless no entry is selected.
    DisableRateButtons();
    // A list without a current rate checks none.
    if (m_selectedIndex < 0)
        for (const RCPtr<LButton>& button : m_rateButtons)
            if (button)
                button->SetChecked(false);
    for (std::size_t i = 0; i < m_rates.size(); ++i) {
        RCPtr<LButton> button;
        // Exact rate match; a listed rate such as 32000 has no button, so each call shows the
        // error box for it again.
        for (std::size_t b = 0; b < kRateButtonCount; ++b)
            if (kButtonRates[b] == m_rates[i])
                button = m_rateButtons[b];
        if (!button) {
            ShowRateNotSupported(m_rates[i]);
            continue;
        }
        const bool isSelected = static_cast<std::int32_t>(i) == m_selectedIndex;
        // With `disabled`, only the selected button stays enabled, showing the choice.
        if (!disabled || isSelected)
            button->SetEnabled(true);
        if (isSelected) {
            button->SetChecked(true);
            // Focus moves to the checked button only when the panel already holds it.
            if (ContainsFocus())
                button->SetFocus(false);
        }
    }
}

void LSampleRatePanel::ShowRateNotSupported(double rate)
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (application == nullptr)
        return;
    // Segment 1, a space, the rate, a space and segment 2; each segment comes from the panel's
    // table, else the application's.
    const String text = GetViewString(*this, u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1") + String(u" ") +
                        FormatDouble(rate, -1) + String(u" ") +
                        GetViewString(*this, u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2");
    application->ShowMessageBox(text, GetViewString(*this, u"SAMPLE_RATE_NOT_SUPPORTED_TITLE"), kIconError);
}

HRESULT LSampleRatePanel::SendRate(double rate)
{
    const RCPtr<LControl> self(this);
    return Distribute(LNotification::Create(u"NID_SAMPLE_RATE_CHANGE", RCPtr<LHolder<double>>(new LHolder<double>(rate))));
}

HRESULT LSampleRatePanel::OnRateSelectionChange(const ConstRCPtr<LNotificationDistributor>& source,
                                                const RCPtr<LNotification>&)
{
    // Changes the panel makes itself arrive with m_updating set and are dropped, as are
    // notifications from other sources.
    if (!m_rateCombo || source.Get() != m_rateCombo.Get() || m_updating)
        return 1;
    const std::int32_t index = m_rateCombo->GetSelectedIndex();
    // A selection of -1 or past the list sends nothing.
    if (index >= 0 && static_cast<std::size_t>(index) < m_rates.size())
        SendRate(m_rates[static_cast<std::size_t>(index)]);
    return 1;
}

HRESULT LSampleRatePanel::OnRateButtonClick(const ConstRCPtr<LNotificationDistributor>& source,
                                            const RCPtr<LNotification>&)
{
    // The device lists no rate it can mean.
    if (m_listRefused)
        return 1;
    // Sends the clicked button's rate without checking that the device listed it.
    for (std::size_t i = 0; i < kRateButtonCount; ++i)
        if (m_rateButtons[i] && source.Get() == m_rateButtons[i].Get()) {
            SendRate(kButtonRates[i]);
            break;
        }
    return 1;
}

HRESULT LSampleRatePanel::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                         const RCPtr<LNotification>& notification)
{
    return m_handler.Offer(*this, source, notification, [&] { return LPanel::OnNotification(source, notification); });
}

HRESULT LSampleRatePanel::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    // The panel's own registration for that source and name is removed before the base's.
    m_handler.Remove(source, name);
    return LPanel::Unregister(source, name);
}

} // namespace HV
