// The choice of the device's sample rate, offered from the rates the device
// reports in a combo box, as a row of rate buttons, or both. The user's
// choice goes to the parent with "NID_SAMPLE_RATE_CHANGE"; what the device
// reports is shown without being sent back. A reported rate the panel has
// no button for is named in an error box.
#pragma once

#include "Controls/Button.h"
#include "Controls/ComboBox.h"
#include "Controls/ControlKit.h"
#include "Controls/Panel.h"
#include "ObjectBase/TypeName.h"

#include <array>
#include <cstdint>
#include <vector>

namespace HV {

class LSampleRatePanel : public LPanel
{
public:
    static constexpr std::size_t kRateButtonCount = 8;
    // The rates of the buttons, Hz, and the buttons' names, in one order.
    static constexpr std::array<double, kRateButtonCount> kButtonRates{8000.0,  22050.0, 44100.0,  48000.0,
                                                                       88200.0, 96000.0, 176400.0, 192000.0};
    static const std::array<const char16_t*, kRateButtonCount> kButtonNames;
    // The rates an audio device can mean, Hz, and the longest list one
    // needs: a list with any other rate, or a longer one, is refused.
    static constexpr double kLowestRate = 1000.0;
    static constexpr double kHighestRate = 1000000.0;
    static constexpr std::size_t kMaxRateCount = 1024;
    // A finite rate from kLowestRate to kHighestRate.
    static bool IsPlausibleRate(double rate) { return rate >= kLowestRate && rate <= kHighestRate; }

    LSampleRatePanel(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LSampleRatePanel() override;

    // Finds the combo box and the rate buttons (each optional), makes the
    // buttons radio buttons and registers the handlers. 0, or the panel's
    // negative result; a failed registration raises "Failed Result".
    HRESULT Initialize() override;

    // Stores the device's rate and, while the panel shows the reported
    // rate, the list names no current rate (its entry of that rate, if any,
    // becomes the choice) or the list is refused, shows it in the combo box
    // (no text for a rate no device can mean); otherwise a
    // rate that is the one of the device's entry selects that entry again
    // (a choice that did not come through is taken back). 0; E_NOTIMPL
    // without combo box and buttons.
    HRESULT SetRate(double rate);
    double GetRate() const { return m_rate; }
    // With an external clock and no rate buttons the combo box follows the
    // reported rate; otherwise it shows the selected entry of the list.
    void SetExternalClock(bool external);
    // Takes the device's list of rates, the index of the current one and
    // whether the user may choose. A rate listed twice is offered once; an
    // index past the list names no rate: the list is shown with the
    // device's reported rate as the text and its entry, if the list has
    // one, as the choice in the combo box and the buttons alike. 0 when the
    // list or the selection changed, 1 when neither did, E_INVALIDARG for a
    // list RefuseRateList refuses (empty, longer
    // than kMaxRateCount or with a rate that is not plausible), E_NOTIMPL
    // without combo box and buttons.
    HRESULT UpdateRateList(const std::vector<double>& rates, std::uint32_t index, bool enabled);
    // Refuses the device's list: nothing of it, nor of the list before, is
    // offered, and the choice shows the device's rate, disabled, until a
    // valid list comes.
    void RefuseRateList();
    bool IsRateListRefused() const { return m_listRefused; }
    // Enables the buttons of the listed rates (only the selected one when
    // `disabled`) and checks the selected one; a listed rate without a
    // button is reported to the user.
    void UpdateRateButtons(bool disabled);
    void DisableRateButtons();
    bool HasRateButtons() const;
    // The error box naming a rate the device offers and the panel cannot.
    void ShowRateNotSupported(double rate);

    const std::vector<double>& GetRates() const { return m_rates; }
    std::int32_t GetSelectedIndex() const { return m_selectedIndex; }
    bool ShowsReportedRate() const { return m_showsReportedRate; }

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

private:
    // Shows a rate as the combo box's text, without reporting it.
    void ShowRateInCombo(double rate);
    // The index of a rate in the list, -1 when it is not listed.
    std::int32_t IndexOfRate(double rate) const;
    // Shows the reported rate as the combo box's text and the selected
    // index as its selection, without reporting it.
    void ShowReportedSelection();
    // With a list that names no current rate: the entry of the rate the
    // device reported is the choice, in the combo box and the buttons, or
    // none is when the list lacks that rate.
    void FollowReportedRate();
    // Names the rates in the combo box's list, without a selection.
    void FillCombo();
    // The refused list's look: every button disabled, the one of the
    // device's reported rate checked, and that rate in the combo box.
    void ShowRefusedChoice();
    // Selects the device's entry in the combo box again when the device
    // reports its rate and the combo box shows another entry.
    void ShowSelectedEntryAgain();
    HRESULT SendRate(double rate);

    HRESULT OnRateSelectionChange(const ConstRCPtr<LNotificationDistributor>& source,
                                  const RCPtr<LNotification>& notification);
    HRESULT OnRateButtonClick(const ConstRCPtr<LNotificationDistributor>& source,
                              const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LSampleRatePanel> m_handler;
    RCPtr<LComboBox> m_rateCombo;
    std::array<RCPtr<LButton>, kRateButtonCount> m_rateButtons;
    std::vector<double> m_rates;
    std::int32_t m_selectedIndex = 0;
    double m_rate = 0;
    // The rate the device reported last, 0 before it reports one: what a
    // list that names no current rate, or a refused one, shows.
    double m_reportedRate = 0;
    bool m_showsReportedRate = true;
    // Set from a refused list until a valid one comes.
    bool m_listRefused = false;
    // Set while the list names no current rate: the choice shown is then
    // the entry of the reported rate.
    bool m_listNamesNoRate = false;
    // Set while the panel itself changes the combo box, whose selection
    // change is then not the user's.
    bool m_updating = false;
};

HV_TYPE_NAME("class HV::LSampleRatePanel", LSampleRatePanel);

} // namespace HV
