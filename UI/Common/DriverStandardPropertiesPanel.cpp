#include "Common/DriverStandardPropertiesPanel.h"

#include "Common/FlagScope.h"
#include "Common/RequiredChild.h"
#include "Common/ViewStrings.h"
#include "ObjectBase/Exception.h"
#include "RootModuleEngine.h"
#include "Utilities/Storage/LHolder.h"
#include "Utilities/StringFormat.h"

#include <cstring>
#include <limits>
#include <optional>

namespace HV {
namespace {

constexpr ViewErrorSite kErrorSite{"LDriverStandardPropertiesPanel", "HV::LDriverStandardPropertiesPanel::Initialize",
                                   "UI\\Common\\DriverStandardPropertiesPanel"};
constexpr UINT kTypeBytes = 14;
constexpr UINT kTypeList = 16;
constexpr UINT kTypeDouble = 9;
constexpr std::int32_t kLatenciesParam = PSEUDO_PARAM_LATENCIES;

// The string ID naming each kind of clock source; null for a kind this
// panel does not know.
const char16_t* ClockSourceStringID(std::uint32_t type)
{
    switch (type) {
    case DeviceValue::kClockInternal: return u"CLOCK_SOURCE_INTERNAL";
    case DeviceValue::kClockSpdifCoax:
    case DeviceValue::kClockSpdifOptical: return u"CLOCK_SOURCE_SPDIF";
    case DeviceValue::kClockWordClock: return u"CLOCK_SOURCE_WORDCLOCK";
    case DeviceValue::kClockAdat:
    case DeviceValue::kClockAdat9: return u"CLOCK_SOURCE_ADAT";
    case DeviceValue::kClockAes: return u"CLOCK_SOURCE_AES";
    default: return nullptr;
    }
}

Variant DoubleValue(double number)
{
    Variant value;
    value.SetTyped(kTypeDouble, &number, sizeof number);
    return value;
}

String WholeNumber(double value)
{
    return FormatDouble(value, 0);
}

// Whether a value holds a number: an integer of 8 to 64 bits, a float or a
// double.
bool IsNumber(const Variant& value)
{
    return value.GetType() >= VariantType::Int8 && value.GetType() <= VariantType::UInt64;
}

// An index of a rate list by its value: an integer of any width, or a flag
// as 0 or 1 (a device may send its fixed index so); nothing for any other
// type (a text would read as its length, a double as its whole part).
std::optional<std::int64_t> IndexValue(const Variant& element)
{
    switch (element.GetType()) {
    case VariantType::Bool: return element.ToBool() ? 1 : 0;
    case VariantType::Int8: return element.ToInt8();
    case VariantType::UInt8: return element.ToUInt8();
    case VariantType::Int16: return element.ToInt16();
    case VariantType::UInt16: return element.ToUInt16();
    case VariantType::Int32: return element.ToInt32();
    case VariantType::UInt32: return element.ToUInt32();
    case VariantType::Int64: return element.ToInt64();
    case VariantType::UInt64: {
        const std::uint64_t value = element.ToUInt64();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    default: return std::nullopt;
    }
}

// Element `index` of a rate list read as an index into its `count` rates:
// -1 (none) or below the count; nothing for any other value.
std::optional<std::int32_t> RateListIndex(const Variant& list, unsigned index, std::size_t count)
{
    Variant element;
    list.GetArrayElement(index, element);
    const std::optional<std::int64_t> value = IndexValue(element);
    if (!value || *value < -1 || *value >= static_cast<std::int64_t>(count))
        return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

} // namespace

LDriverStandardPropertiesPanel::LDriverStandardPropertiesPanel(const RCPtr<LControl>& parent, const String& name, bool)
    : LPanel(parent, name, false)
{
}

LDriverStandardPropertiesPanel::~LDriverStandardPropertiesPanel() = default;

void LDriverStandardPropertiesPanel::FindChildren()
{
    m_clockCombo = FindRequiredChild<LComboBox>(*this, u"comboBoxClockSource", kErrorSite, 41);
    m_bufferSizePanel = FindRequiredChild<LBufferSizePanel>(*this, u"panelBufferSize", kErrorSite, 44);
    m_sampleRatePanel = FindRequiredChild<LSampleRatePanel>(*this, u"panelSampleRate", kErrorSite, 47);
    m_bufferInfoLabel = FindRequiredChild<LLabel>(*this, u"labelBufferInfo", kErrorSite, 50);
    m_clockAbsentLabel = FindRequiredChild<LLabel>(*this, u"labelClockExternalAbsent", kErrorSite, 53);
    m_rateMismatchLabel = FindRequiredChild<LLabel>(*this, u"labelClockRateMismatch", kErrorSite, 56);
    m_inputLatencyCaption = FindRequiredChild<LLabel>(*this, u"labelInputLatencyLabel", kErrorSite, 59);
    m_inputLatencyLabel = FindRequiredChild<LLabel>(*this, u"labelInputLatency", kErrorSite, 62);
    m_outputLatencyCaption = FindRequiredChild<LLabel>(*this, u"labelOutputLatencyLabel", kErrorSite, 65);
    m_outputLatencyLabel = FindRequiredChild<LLabel>(*this, u"labelOutputLatency", kErrorSite, 68);
    m_roundTripCaption = FindRequiredChild<LLabel>(*this, u"labelRoundTripLatencyLabel", kErrorSite, 71);
    m_roundTripLabel = FindRequiredChild<LLabel>(*this, u"labelRoundTripLatency", kErrorSite, 74);
}

HRESULT LDriverStandardPropertiesPanel::Initialize()
{
    HRESULT result = LPanel::Initialize();
    if (result >= 0) {
        auto& handlers = m_handler.Create(*this);
        if (FindsRequiredChildren([this] { FindChildren(); })) {
            ThrowIfRegistrationFailed(handlers.Register(&LDriverStandardPropertiesPanel::OnBufferSizeChange,
                                                        ConstRCPtr<LNotificationDistributor>(m_bufferSizePanel),
                                                        u"NID_BUFFER_SIZE_CHANGE", 0),
                                      kErrorSite.function, kErrorSite.file, 77);
            ThrowIfRegistrationFailed(handlers.Register(&LDriverStandardPropertiesPanel::OnSampleRateChange,
                                                        ConstRCPtr<LNotificationDistributor>(m_sampleRatePanel),
                                                        u"NID_SAMPLE_RATE_CHANGE", 0),
                                      kErrorSite.function, kErrorSite.file, 78);
            ThrowIfRegistrationFailed(handlers.Register(&LDriverStandardPropertiesPanel::OnClockSelectionChange,
                                                        ConstRCPtr<LNotificationDistributor>(m_clockCombo),
                                                        u"NID_SELECTION_CHANGE", 0),
                                      kErrorSite.function, kErrorSite.file, 79);
            result = 0;
        }
    }
    // The latencies are kept current but not shown.
    for (LLabel* label : {m_inputLatencyCaption.Get(), m_inputLatencyLabel.Get(), m_outputLatencyCaption.Get(),
                          m_outputLatencyLabel.Get(), m_roundTripCaption.Get(), m_roundTripLabel.Get()})
        if (label != nullptr)
            label->SetVisible(false);
    return result;
}

HRESULT LDriverStandardPropertiesPanel::PostInitialize()
{
    LPanel::PostInitialize();
    if (const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine()) {
        Variant status;
        const ParamDescriptor descriptor(engine->GetFirstParamID() + DeviceParamOffset::kClockStatus, Variant());
        if (engine->GetParamValue(descriptor, status) >= 0)
            SetClockStatus(status.ToInt32());
    }
    if (m_bufferInfoLabel)
        m_bufferInfoLabel->SetVisible(true);
    return 0;
}

int LDriverStandardPropertiesPanel::SetParamValueLocal(const ParamDescriptor& descriptor, const Variant& value, bool)
{
    const RCPtr<LControl> self(this);
    switch (ParamOffset(descriptor.ID, GetFirstParamID())) {
    case kBufferSizeIndex: {
        m_deviceBufferSize = value.ToInt32();
        if (m_rangeKnown && m_bufferSizePanel)
            m_bufferSizePanel->SetBufferSize(m_deviceBufferSize);
        if (m_sampleRatePanel && m_sampleRatePanel->GetRate() != 0)
            UpdateLatencies();
        break;
    }
    case kBufferSizeRangeIndex:
        // The panel keeps the size it showed across a new range, and that
        // need not be the device's: a device size between two positions
        // shows as the next one up, which the new range may offer itself.
        if (m_bufferSizePanel && m_bufferSizePanel->SetRange(value) >= 0) {
            if (m_deviceBufferSize > 0)
                m_bufferSizePanel->SetBufferSize(m_deviceBufferSize);
            m_rangeKnown = true;
        }
        break;
    case kSampleRateIndex: {
        const double rate = value.ToDouble();
        if (m_sampleRatePanel)
            m_sampleRatePanel->SetRate(rate);
        UpdateLatencies();
        Distribute(LNotification::Create(u"NID_SAMPLE_RATE_CHANGED", RCPtr<LHolder<double>>(new LHolder<double>(rate))));
        break;
    }
    case kSampleRateListIndex:
        if (m_sampleRatePanel)
            ApplyRateList(value);
        break;
    case kClockSourceIndex: {
        // Before the first list the index waits for it.
        m_deviceClockIndex = value.ToInt32();
        if (m_clockListKnown)
            SelectClock(static_cast<std::uint32_t>(m_deviceClockIndex));
        break;
    }
    case kClockSourceListIndex:
        // A new list shows the device's index in it: the first list the
        // index that waited for it, a later one the index it has.
        if (SetClockList(value) >= 0)
            m_clockListKnown = true;
        if (m_clockListKnown && m_deviceClockIndex >= 0)
            SelectClock(static_cast<std::uint32_t>(m_deviceClockIndex));
        break;
    case kClockStatusIndex:
        SetClockStatus(value.ToInt32());
        break;
    default:
        ThrowError<std::logic_error>({}, "HV::LDriverStandardPropertiesPanel::SetParamValueLocal",
                                     "UI\\Common\\DriverStandardPropertiesPanel", 320);
    }
    return 0;
}

void LDriverStandardPropertiesPanel::ApplyRateList(const Variant& value)
{
    const unsigned count = value.GetType() == kTypeList ? value.GetArrayCount() : 0;
    if (count <= 2 || count - 2 > LSampleRatePanel::kMaxRateCount) {
        m_sampleRatePanel->RefuseRateList();
        return;
    }
    Variant element;
    std::vector<double> rates;
    rates.reserve(count - 2);
    for (unsigned i = 2; i < count; ++i) {
        value.GetArrayElement(i, element);
        // A text would read as its length.
        if (!IsNumber(element)) {
            m_sampleRatePanel->RefuseRateList();
            return;
        }
        rates.push_back(element.ToDouble());
    }
    const std::optional<std::int32_t> current = RateListIndex(value, 0, rates.size());
    const std::optional<std::int32_t> fixed = RateListIndex(value, 1, rates.size());
    if (!current || !fixed) {
        m_sampleRatePanel->RefuseRateList();
        return;
    }
    // A fixed index means the device allows no other rate now; a current
    // index of -1 names no rate.
    if (*fixed >= 0)
        m_sampleRatePanel->UpdateRateList(rates, static_cast<std::uint32_t>(*fixed), false);
    else
        m_sampleRatePanel->UpdateRateList(rates, static_cast<std::uint32_t>(*current), true);
}

void LDriverStandardPropertiesPanel::SetClockStatus(std::int32_t status)
{
    if (status != kClockExternalAbsent && status != kClockOk && status != kClockRateMismatch)
        return;
    if (m_clockAbsentLabel)
        m_clockAbsentLabel->SetVisible(status == kClockExternalAbsent);
    if (m_rateMismatchLabel)
        m_rateMismatchLabel->SetVisible(status == kClockRateMismatch);
}

HRESULT LDriverStandardPropertiesPanel::SetClockList(const Variant& value)
{
    const RCPtr<LControl> self(this);
    // The list is the device's: nothing the combo box reports while it is
    // rewritten is the user's choice. Renaming the selected entry would
    // select the last entry of its new name (two kinds share each name), so
    // the entries are renamed without a selection.
    FlagScope showing(m_showingDeviceClock, true);
    const unsigned count = value.GetType() == kTypeList ? value.GetArrayCount() : 0;
    if (m_clockCombo) {
        m_clockCombo->SelectIndex(-1);
        m_clockCombo->SetItemCount(static_cast<std::int32_t>(count));
    }
    m_clockTypes.clear();

    std::vector<DeviceValue::ClockSourceInstance> entries;
    entries.reserve(count);
    Variant entry;
    Variant element;
    for (unsigned i = 0; i < count; ++i) {
        value.GetArrayElement(i, entry);
        entry.GetArrayElement(0, element);
        const std::int32_t type = element.ToInt32();
        entry.GetArrayElement(1, element);
        entries.push_back({static_cast<std::int32_t>(i), type, element.ToInt32(), 0});
    }
    for (const DeviceValue::ClockSourceInstance& source : entries) {
        const char16_t* id = ClockSourceStringID(static_cast<std::uint32_t>(source.type));
        if (id == nullptr) {
            // The entries from here on stay unnamed, whatever an earlier
            // list called them.
            if (m_clockCombo)
                for (std::size_t i = static_cast<std::size_t>(source.index); i < entries.size(); ++i)
                    m_clockCombo->SetItemText(static_cast<std::uint32_t>(i), String());
            return E_FAIL;
        }
        if (m_clockCombo)
            m_clockCombo->SetItemText(static_cast<std::uint32_t>(source.index), GetViewString(*this, id));
        m_clockTypes.push_back(static_cast<std::uint32_t>(source.type));
    }
    return 0;
}

void LDriverStandardPropertiesPanel::SelectClock(std::uint32_t index)
{
    const RCPtr<LControl> self(this);
    if (!m_clockCombo || !m_clockCombo->GetListBox() || index >= m_clockCombo->GetListBox()->GetItemCount())
        return;
    {
        FlagScope showing(m_showingDeviceClock, true);
        m_clockCombo->SelectIndex(static_cast<std::int32_t>(index));
    }
    // A list that stopped at an unknown kind names fewer kinds than it has
    // entries: the rate choice then stays as it is.
    if (index >= m_clockTypes.size() || !m_sampleRatePanel)
        return;
    m_externalClock = m_clockTypes[index] != DeviceValue::kClockInternal;
    m_sampleRatePanel->SetExternalClock(m_externalClock);
    EnableRateChoice();
}

void LDriverStandardPropertiesPanel::EnableRateChoice()
{
    if (m_sampleRatePanel)
        m_sampleRatePanel->SetEnabled(m_attached && !m_externalClock);
}

void LDriverStandardPropertiesPanel::SetAttached(bool attached)
{
    const RCPtr<LControl> self(this);
    m_attached = attached;
    // A device that is gone takes no value: every choice is off. Attached
    // again, each is on as the device's values allow (the rate with the
    // internal clock, the size with a valid range).
    EnableRateChoice();
    if (m_bufferSizePanel)
        m_bufferSizePanel->SetAttached(attached);
    if (m_clockCombo)
        m_clockCombo->SetEnabled(attached);
    UpdateLatencies();
}

void LDriverStandardPropertiesPanel::UpdateLatencies()
{
    std::int32_t latencies[2] = {0, 0};
    if (m_attached) {
        if (const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine()) {
            Variant value;
            std::size_t size = 0;
            if (engine->GetParamValue(ParamDescriptor(kLatenciesParam, Variant()), value) >= 0 &&
                value.GetType() == kTypeBytes && value.GetSize() == sizeof latencies)
                if (const void* data = value.GetDataConst(size); data != nullptr && size == sizeof latencies)
                    std::memcpy(latencies, data, sizeof latencies);
        }
    }
    if (m_inputLatencyLabel)
        m_inputLatencyLabel->SetControlText(WholeNumber(latencies[0]));
    if (m_outputLatencyLabel)
        m_outputLatencyLabel->SetControlText(WholeNumber(latencies[1]));
    if (m_roundTripLabel)
        m_roundTripLabel->SetControlText(WholeNumber(static_cast<double>(latencies[0]) + latencies[1]));
}

void LDriverStandardPropertiesPanel::SendToDevice(std::int32_t offset, const Variant& value)
{
    const RCPtr<LControl> top = GetTopLevelControl();
    auto* root = dynamic_cast<IRootModule*>(top.Get());
    if (root == nullptr)
        return;
    root->SendParamValue(ParamDescriptor(root->GetFirstParamID() + offset, Variant()), value);
}

HRESULT LDriverStandardPropertiesPanel::OnBufferSizeChange(const ConstRCPtr<LNotificationDistributor>&,
                                                           const RCPtr<LNotification>& notification)
{
    const auto* size = notification ? dynamic_cast<const LHolder<int>*>(notification->GetPayload().Get()) : nullptr;
    if (size == nullptr)
        return 1;
    Variant value;
    value = size->Get();
    SendToDevice(DeviceParamOffset::kBufferSize, value);
    return 1;
}

HRESULT LDriverStandardPropertiesPanel::OnSampleRateChange(const ConstRCPtr<LNotificationDistributor>&,
                                                           const RCPtr<LNotification>& notification)
{
    const auto* rate = notification ? dynamic_cast<const LHolder<double>*>(notification->GetPayload().Get()) : nullptr;
    if (rate == nullptr)
        return 1;
    SendToDevice(DeviceParamOffset::kSampleRate, DoubleValue(rate->Get()));
    return 1;
}

HRESULT LDriverStandardPropertiesPanel::OnClockSelectionChange(const ConstRCPtr<LNotificationDistributor>&,
                                                               const RCPtr<LNotification>&)
{
    if (m_showingDeviceClock || !m_clockCombo)
        return 1;
    Variant value;
    value = m_clockCombo->GetSelectedIndex();
    SendToDevice(DeviceParamOffset::kClockSourceIndex, value);
    return 1;
}

HRESULT LDriverStandardPropertiesPanel::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                                       const RCPtr<LNotification>& notification)
{
    return m_handler.Offer(*this, source, notification, [&] { return LPanel::OnNotification(source, notification); });
}

HRESULT LDriverStandardPropertiesPanel::Unregister(const ConstRCPtr<LNotificationDistributor>& source,
                                                   const char16_t* name)
{
    m_handler.Remove(source, name);
    return LPanel::Unregister(source, name);
}

} // namespace HV
