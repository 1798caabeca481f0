// What the panel must keep whatever happens, as seeded random walks of the
// running panel in both shipped skins (headless, on virtual time, over the
// engine and the stand-in client library):
// - the device's own changes alone (rate lists and rates, ranges and sizes,
//   clock lists and indexes, clock status, streaming, unplug and replug,
//   time passing) make no write at all, and the panel shows the device's
//   buffer size and clock source after each of them;
// - the same mixed with a user's input (moves, clicks, double clicks, drags,
//   held buttons, wheel, keys) make only writes of values the device offered
//   when the input came: a size of its range, a rate of its list (the fixed
//   one when it fixes one; none on an external clock), an entry of its clock
//   list (none while it is unplugged).
// The panel settles after every step. A failing walk prints its seed, the
// steps before the failure and the command that plays it again.
#include "ShippedPanel.h"

#include "Common/BufferSizePanel.h"
#include "Common/DriverStandardPropertiesPanel.h"
#include "Common/SampleRatePanel.h"
#include "EngineValues.h"
#include "Controls/Button.h"
#include "Controls/ComboBox.h"
#include "Controls/ListBoxItem.h"
#include "Controls/Slider.h"
#include "System/Keys/KeyCode.h"
#include "System/Keys/KeyParam.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <random>
#include <sstream>

namespace velmora::test {
namespace {

namespace vp = velmora::platform;
using namespace std::chrono_literals;

// Drives the shipped panel through seeded random walks, once per skin (96 and 192 dpi). Walk seeds
// the generator, opens and settles the panel, then repeats four things each step: take an Offer
// snapshot from the device values, clear the call log, run a DeviceStep or UserStep, and settle.
// After each step it scans the log for QMV_SetParamValue and QMV_SetParamValues entries.
// DeviceStep sends every device change through SetDevice, which keeps m_range and m_shownSize in
// line with the device; CheckShown compares the buffer panel against those two. Each step is
// logged, and Report prints the last lines with the seed and a replay command.
constexpr int kEventSteps = 1500;
constexpr int kMixedSteps = 1500;
// Settle gives up after this many passes, and that failure message quotes the same number.
constexpr int kSettlePasses = 30;
// The steps a failure prints before it.
constexpr std::size_t kStepsShown = 25;
// SeedFor reads this variable and Report names it in its replay command, so the printed command
// reruns the same walk.
constexpr char kSeedVariable[] = "VELMORA_PANEL_SEED";

// RandomClockList draws entry types from this table. Offer::Of counts any nonzero type as an
// external clock, so of these types only the leading 0 is internal.
constexpr std::int32_t kClockTypes[] = {0,          0x73706466, 0x7370646F, 0x76697274,
                                        0x6164746F, 0x61647439, 0x61736275};
// RandomRateList builds each list as a subset of these rates, so every rate the device lists comes
// from this table.
constexpr double kRates[] = {8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
// UserStep presses and releases one of these virtual keys on each key step.
constexpr BYTE kKeys[] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_HOME, VK_END, VK_PRIOR,
                          VK_NEXT, VK_RETURN, VK_ESCAPE, VK_TAB, VK_SPACE, VK_F4};

using HV::MakeInt32Value;

// Packs the elements into one list variant in their order; Elements below reads them back.
HV::Variant ListOf(const std::vector<HV::Variant>& elements)
{
    HV::Variant list;
    list.SetArray(elements.data(), static_cast<unsigned>(elements.size()));
    return list;
}

// Copies each element of a list variant out by index. Every device list the test reads goes
// through this.
std::vector<HV::Variant> Elements(const HV::Variant& list)
{
    std::vector<HV::Variant> elements(list.GetArrayCount());
    for (unsigned i = 0; i < elements.size(); ++i)
        list.GetArrayElement(i, elements[i]);
    return elements;
}

// The buffer-size range a packed (minimum, maximum, granularity) names, as
// the panel takes it.
HV::BufferSizeRange RangeOf(const HV::Variant& value)
{
    const std::vector<HV::Variant> e = Elements(value);
    HV::BufferSizeRange range;
    // Any value that is not exactly three elements gives the default-constructed range.
    if (e.size() != 3)
        return range;
    range.minimum = e[0].ToInt32();
    range.maximum = e[1].ToInt32();
    const std::int32_t granularity = e[2].ToInt32();
    // Granularity counts only when it is not -1 and the range holds more than one size. For
    // example, (32, 512, -1) and (64, 64, 16) both end up with no granularity mode. The first
    // branch of RandomRange always sends -1.
    range.granularityMode = granularity != -1 && range.minimum < range.maximum;
    range.granularity = range.granularityMode ? granularity : 0;
    return range;
}

// The size shown for `size` in `range`: its position's size.
std::int32_t ShownSize(const HV::BufferSizeRange& range, std::int64_t size)
{
    // Snaps a size to the size stored at its position, so a size between positions is compared as
    // whatever BufferSizeRange puts at that position.
    return range.SizeAtPosition(range.PositionOfSize(size));
}

// Renders a variant for failure messages. Lists print recursively in brackets, doubles as doubles,
// Empty as "empty", and every other type through ToInt64. For example, a list of Int32 0 and 1
// prints "[0, 1]".
std::string Describe(const HV::Variant& value)
{
    std::ostringstream text;
    switch (value.GetType()) {
    case HV::VariantType::List: {
        text << "[";
        const std::vector<HV::Variant> elements = Elements(value);
        for (std::size_t i = 0; i < elements.size(); ++i)
            text << (i ? ", " : "") << Describe(elements[i]);
        text << "]";
        break;
    }
    case HV::VariantType::Double:
        text << value.ToDouble();
        break;
    case HV::VariantType::Empty:
        text << "empty";
        break;
    default:
        text << value.ToInt64();
    }
    return text.str();
}

// What the device offers now, read from its values.
struct Offer {
    // Every size the current range allows, in position order, with at most 4096 of them.
    std::vector<std::int32_t> sizes;
    std::vector<double> rates;
    // Number of clock list entries. It stays 0 while unplugged, so no clock index write counts as
    // offered then.
    std::int32_t clockEntries = 0;

    static Offer Of(const std::string& key, bool plugged)
    {
        Offer offer;
        const HV::BufferSizeRange range = RangeOf(pl::GetDeviceParam(key, DeviceParamOffset::kBufferSizeRange));
        // The cap bounds the loop for wide ranges; a size beyond the 4096th position counts as not
        // offered.
        for (std::int64_t p = 0; p < std::min<std::int64_t>(range.PositionCount(), 4096); ++p)
            offer.sizes.push_back(range.SizeAtPosition(p));
        const std::vector<HV::Variant> clocks = Elements(pl::GetDeviceParam(key, DeviceParamOffset::kClockSourceList));
        const std::int32_t clock = pl::GetDeviceParam(key, DeviceParamOffset::kClockSourceIndex).ToInt32();
        // A negative or out-of-list clock index gives an empty entry, and an empty entry counts as
        // internal.
        const std::vector<HV::Variant> entry = clock >= 0 && static_cast<std::size_t>(clock) < clocks.size()
                                                   ? Elements(clocks[static_cast<std::size_t>(clock)])
                                                   : std::vector<HV::Variant>{};
        const bool external = !entry.empty() && entry[0].ToInt32() != 0;
        if (plugged)
            offer.clockEntries = static_cast<std::int32_t>(clocks.size());
        const std::vector<HV::Variant> list = Elements(pl::GetDeviceParam(key, DeviceParamOffset::kSampleRateList));
        // The rate list is laid out as: element 0 the current index, element 1 the fixed index (-1
        // for none), then the rates from element 2 on. This is the layout RandomRateList writes.
        if (plugged && !external && list.size() > 2) {
            std::vector<double> rates;
            for (std::size_t i = 2; i < list.size(); ++i)
                rates.push_back(list[i].ToDouble());
            // -1 cast to unsigned exceeds any index, so with no fixed rate the whole list is
            // offered. For example, [1, -1, 44100, 48000] offers both rates, while [1, 0, 44100,
            // 48000] offers only 44100.
            const auto fixed = static_cast<std::uint32_t>(list[1].ToInt32());
            if (fixed < rates.size())
                offer.rates.push_back(rates[fixed]);
            else
                offer.rates = rates;
        }
        return offer;
    }

    // A write matches only if it has the expected variant type (Int32 for size and clock index,
    // Double for rate) and a value from this snapshot. Every other parameter id is refused. The
    // exact double compare works because both sides come from the same list values.
    bool Offers(const pl::CallRecord& write) const
    {
        switch (write.id) {
        case DeviceParamOffset::kBufferSize:
            return write.value.GetType() == HV::VariantType::Int32 &&
                   std::find(sizes.begin(), sizes.end(), write.value.ToInt32()) != sizes.end();
        case DeviceParamOffset::kSampleRate:
            return write.value.GetType() == HV::VariantType::Double &&
                   std::find(rates.begin(), rates.end(), write.value.ToDouble()) != rates.end();
        case DeviceParamOffset::kClockSourceIndex:
            return write.value.GetType() == HV::VariantType::Int32 && write.value.ToInt32() >= 0 &&
                   write.value.ToInt32() < clockEntries;
        default:
            return false;
        }
    }
};

// The seed of a walk: the one the variable names, else a fixed one per
// skin, so that a run is the same each time.
std::uint64_t SeedFor(int dpi)
{
    // The value is parsed in base 10. A value with no leading digits parses as 0, and seed 0 is
    // used.
    if (const char* seed = std::getenv(kSeedVariable); seed != nullptr && *seed != '\0')
        return std::strtoull(seed, nullptr, 10);
    // Every dpi other than 96 gets the second seed, so the 192 dpi skin starts from 19201.
    return dpi == 96 ? 9601 : 19201;
}

// The skin by the screen's dots per inch.
class DevicePropertyTest : public ShippedPanel, public ::testing::WithParamInterface<int>
{
protected:
    // One walk: `steps` steps from the skin's seed, with the user's input
    // when `withInput`. Stops at the first broken promise.
    void Walk(int steps, bool withInput)
    {
        const int dpi = GetParam();
        m_seed = SeedFor(dpi);
        // Reseeding at the start of each walk makes the step sequence depend only on the seed and
        // the dpi.
        m_rng.seed(m_seed);
        m_log.clear();
        m_what = "seed " + std::to_string(m_seed) + ", " + std::to_string(dpi) + " dpi, " +
                 (withInput ? "device and user" : "device alone");
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Built from the running gtest case so that Report can print a --gtest_filter for exactly
        // this test.
        m_filter = std::string(test->test_suite_name()) + "." + test->name();
        InstallLibrary(true);
        ASSERT_GE(OpenShipped(dpi), 0);
        window->SetActive(true);
        window->SetHasFocus(true);
        // What the walk paints and invalidates is not looked at.
        window->recordCalls = false;
        m_plugged = true;
        // Settling before reading the start values means the panel has already taken the device's
        // initial state.
        ASSERT_TRUE(Settle()) << Report("the start");
        // Gives CheckShown its baseline before any SetDevice changes these two values.
        m_range = RangeOf(pl::GetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kBufferSizeRange));
        m_shownSize =
            ShownSize(m_range, pl::GetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kBufferSize).ToInt32());
        const auto bufferPanel = Find<HV::LBufferSizePanel>(std::u16string(kProperties) + u"/panelBufferSize");
        ASSERT_TRUE(bufferPanel);

        for (int step = 0; step < steps; ++step) {
            // The snapshot is taken before the step, so writes are judged against what the device
            // offered when the input came, not against the step's own change.
            const Offer offer = Offer::Of(engine_test::kDeviceKey, m_plugged);
            // Clearing the log here means the scan below sees only this step's calls.
            pl::ClearCallLog();
            // Walks with input make about 60% of their steps user steps; device-only walks never
            // call UserStep.
            const bool user = withInput && Chance(60);
            if (user)
                UserStep();
            else
                DeviceStep();
            // The panel takes what the device sent at its idle passes.
            ASSERT_TRUE(Settle()) << Report("the panel still busy after " + std::to_string(kSettlePasses) +
                                            " idle passes");
            // Only the two write entries count; every other logged call is skipped.
            for (const pl::CallRecord& call : pl::CallLog()) {
                if (call.entry != "QMV_SetParamValue" && call.entry != "QMV_SetParamValues")
                    continue;
                // In a device step any write fails here, before the offer check runs.
                ASSERT_TRUE(user) << Report("a write of parameter " + std::to_string(call.id) + " = " +
                                            Describe(call.value) + " from the device's own change");
                ASSERT_TRUE(offer.Offers(call))
                    << Report("a write of parameter " + std::to_string(call.id) + " = " + Describe(call.value) +
                              ", which the device did not offer");
            }
            window->PaintNow();
            renderer->ClearRecords();
            // Shown values are checked only in device-only walks, because user input may move the
            // panel away from m_shownSize.
            if (!withInput) {
                ASSERT_NO_FATAL_FAILURE(CheckShown(*bufferPanel));
            }
        }
    }

private:
    // Reduces the 64-bit draw modulo count into [0, count); count must be nonzero.
    std::uint32_t Pick(std::uint32_t count) { return static_cast<std::uint32_t>(m_rng() % count); }
    // True when the draw lands in 0..percent-1, so Chance(60) holds for 60 of the 100 values.
    bool Chance(std::uint32_t percent) { return Pick(100) < percent; }

    // Keeps only the newest kStepsShown lines, dropping the oldest from the front.
    void Log(std::string line)
    {
        m_log.push_back(std::move(line));
        if (m_log.size() > kStepsShown)
            m_log.pop_front();
    }

    // Combines the walk description, what broke, the logged steps ending with the failing one, and
    // a replay command with the seed and test filter.
    std::string Report(const std::string& broken) const
    {
        std::ostringstream text;
        text << "\n" << m_what << ": " << broken << " at the last of these steps:\n";
        for (const std::string& line : m_log)
            text << "  " << line << "\n";
        text << "Play it again with: " << kSeedVariable << "=" << m_seed << " test_ui_Shipped --gtest_filter='"
             << m_filter << "'\n";
        return text.str();
    }

    // The engine's threads and the panel's idle passes run until neither
    // finds work: false when they still do after kSettlePasses passes.
    bool Settle()
    {
        // Each pass notes the batch count, waits for delivery, and runs the platform to idle
        // around one idle pass of the app. It finishes only when the app reports no more work,
        // nothing is waiting, and no new batch arrived during the pass; otherwise it goes round
        // again.
        for (int pass = 0; pass < kSettlePasses; ++pass) {
            const std::uint32_t delivered = pl::DeliveredBatchCount();
            // A failed wait ends the settle at once with false.
            if (!pl::WaitUntilDelivered(1000))
                return false;
            vp::RunUntilIdle();
            const bool more = app->OnIdle(true);
            vp::RunUntilIdle();
            if (!more && pl::WaitUntilDelivered(0) && pl::DeliveredBatchCount() == delivered)
                return true;
        }
        return false;
    }

    // --- The device -------------------------------------------------------------

    void SetDevice(std::int32_t id, const HV::Variant& value)
    {
        // The old value is read first so an unchanged write can be told apart.
        const HV::Variant before = pl::GetDeviceParam(engine_test::kDeviceKey, id);
        Log("device: parameter " + std::to_string(id) + " = " + Describe(value));
        pl::SetDeviceParam(engine_test::kDeviceKey, id, value);
        // Writing the same value again leaves the expected range and shown size alone.
        if (before == value)
            return;
        // What the panel shows follows the device's range and size: every
        // new range shows the device's size again.
        if (id == DeviceParamOffset::kBufferSizeRange) {
            // A new range recomputes the shown size from the device's current size, which may now
            // snap to a different position.
            m_range = RangeOf(value);
            m_shownSize = ShownSize(
                m_range, pl::GetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kBufferSize).ToInt32());
        } else if (id == DeviceParamOffset::kBufferSize) {
            // A new size snaps within the range already in effect.
            m_shownSize = ShownSize(m_range, value.ToInt32());
        }
    }

    HV::Variant RandomRange()
    {
        // Half the time this gives a range with granularity -1: minimum 32, 64, 128 or 256, and
        // maximum the minimum shifted by 2 to 6. For example, 64 with Pick(5)=3 gives a maximum of
        // 64<<5 = 2048.
        if (Chance(50)) {
            const std::int32_t minimum = 32 << Pick(4);
            return ListOf({MakeInt32Value(minimum), MakeInt32Value(minimum << (2 + Pick(5))), MakeInt32Value(-1)});
        }
        // Otherwise granularity is 16, 32 or 64, the minimum is 1 to 4 granularities, and the
        // maximum is 8 to 127 granularities above it. For example, g=32, minimum 96 and
        // Pick(120)=10 give 96 + 32*18 = 672.
        const std::int32_t granularity = 16 << Pick(3);
        const std::int32_t minimum = granularity * static_cast<std::int32_t>(1 + Pick(4));
        const std::int32_t maximum = minimum + granularity * static_cast<std::int32_t>(8 + Pick(120));
        return ListOf({MakeInt32Value(minimum), MakeInt32Value(maximum), MakeInt32Value(granularity)});
    }

    // A size of the range in use, or now and then one between its sizes.
    std::int32_t RandomSize()
    {
        const std::int64_t count = m_range.PositionCount();
        // Needs a range with at least one position, since the count is used as a modulus.
        const std::int32_t size =
            m_range.SizeAtPosition(static_cast<std::int64_t>(m_rng() % static_cast<std::uint64_t>(count)));
        // 15% of the time it steps one below a position's size, but never below the minimum, so
        // the panel's snapping gets exercised; for example 64 becomes 63.
        return Chance(15) && size > m_range.minimum ? size - 1 : size;
    }

    void RandomRateList()
    {
        std::vector<double> rates;
        for (double rate : kRates)
            if (Chance(45))
                rates.push_back(rate);
        // Ensures the list is never empty by falling back to one table rate.
        if (rates.empty())
            rates.push_back(kRates[Pick(std::size(kRates))]);
        const auto count = static_cast<std::uint32_t>(rates.size());
        const auto current = static_cast<std::int32_t>(Pick(count));
        // A fixed rate is set on 10% of lists, otherwise -1.
        const std::int32_t fixed = Chance(10) ? static_cast<std::int32_t>(Pick(count)) : -1;
        std::vector<HV::Variant> elements{MakeInt32Value(current), MakeInt32Value(fixed)};
        for (double rate : rates)
            elements.push_back(HV::MakeDoubleValue(rate));
        SetDevice(DeviceParamOffset::kSampleRateList, ListOf(elements));
        // The device rate is set after the list, to the entry the current index names.
        SetDevice(DeviceParamOffset::kSampleRate, elements[2 + static_cast<std::size_t>(current)]);
    }

    void RandomRateChoice()
    {
        std::vector<HV::Variant> elements =
            Elements(pl::GetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kSampleRateList));
        // Nothing to choose when the list holds no rates.
        if (elements.size() <= 2)
            return;
        // Picks a new current index among the rates and rewrites only element 0, keeping the fixed
        // index and the rates.
        const auto current = Pick(static_cast<std::uint32_t>(elements.size() - 2));
        elements[0] = MakeInt32Value(static_cast<std::int32_t>(current));
        SetDevice(DeviceParamOffset::kSampleRateList, ListOf(elements));
        SetDevice(DeviceParamOffset::kSampleRate, elements[2 + current]);
    }

    // Mostly the internal clock first, as devices list it, and kinds that
    // share their names.
    HV::Variant RandomClockList()
    {
        std::vector<HV::Variant> entries;
        // Each list has 1 to 4 entries of [type, 0 or 1].
        const std::uint32_t count = 1 + Pick(4);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::int32_t type = i == 0 && Chance(80) ? 0 : kClockTypes[Pick(std::size(kClockTypes))];
            entries.push_back(ListOf({MakeInt32Value(type), MakeInt32Value(static_cast<std::int32_t>(Pick(2)))}));
        }
        return ListOf(entries);
    }

    // An entry of the list, the first one half of the time.
    HV::Variant RandomClockIndex(const HV::Variant& list)
    {
        // The max with 1 keeps the modulus nonzero for an empty list, in which case the index is 0
        // with no entry behind it.
        return MakeInt32Value(Chance(50) ? 0 : static_cast<std::int32_t>(Pick(std::max(1u, list.GetArrayCount()))));
    }

    void DeviceStep()
    {
        const std::string& key = engine_test::kDeviceKey;
        // The draw picks the kind of step: 8% time, 3% unplug, 19% range, 12% size, 12% rate list,
        // 8% rate choice, 14% clock list, 10% clock index, 6% clock status, 8% audio status. While
        // unplugged, every kind except time becomes a replug (30%) or 300 ms passing.
        const std::uint32_t kind = Pick(100);
        if (kind < 8) {
            const auto time = std::chrono::milliseconds(Pick(2000));
            Log("time: " + std::to_string(time.count()) + " ms");
            vp::RunFor(time);
        } else if (!m_plugged) {
            if (Chance(30)) {
                Log("device: plugged in again");
                pl::PlugDevice(engine_test::Device(key));
                m_plugged = true;
            } else {
                Log("time: 300 ms");
                vp::RunFor(300ms);
            }
        } else if (kind < 11) {
            Log("device: unplugged");
            pl::UnplugDevice(key);
            // m_plugged feeds the next Offer::Of, which offers no clock index or rate while it is
            // false.
            m_plugged = false;
        } else if (kind < 30) {
            SetDevice(DeviceParamOffset::kBufferSizeRange, RandomRange());
            if (Chance(50))
                SetDevice(DeviceParamOffset::kBufferSize, MakeInt32Value(RandomSize()));
        } else if (kind < 42) {
            SetDevice(DeviceParamOffset::kBufferSize, MakeInt32Value(RandomSize()));
        } else if (kind < 54) {
            RandomRateList();
        } else if (kind < 62) {
            RandomRateChoice();
        } else if (kind < 76) {
            // The index before the list, after it, or not at all.
            const HV::Variant list = RandomClockList();
            // The index is sent before the list 40% of the time and after it 30% of the time,
            // independently, so either, both or neither may happen.
            if (Chance(40))
                SetDevice(DeviceParamOffset::kClockSourceIndex, RandomClockIndex(list));
            SetDevice(DeviceParamOffset::kClockSourceList, list);
            if (Chance(30))
                SetDevice(DeviceParamOffset::kClockSourceIndex, RandomClockIndex(list));
        } else if (kind < 86) {
            SetDevice(DeviceParamOffset::kClockSourceIndex,
                      RandomClockIndex(pl::GetDeviceParam(key, DeviceParamOffset::kClockSourceList)));
        } else if (kind < 92) {
            SetDevice(DeviceParamOffset::kClockStatus, MakeInt32Value(static_cast<std::int32_t>(Pick(3))));
        } else {
            SetDevice(DeviceParamOffset::kAudioStatus, HV::MakeBoolValue(Chance(50)));
        }
    }

    // What the panel shows of the device after its own changes: the size
    // its range gives the device's size, and the device's clock entry.
    void CheckShown(const HV::LBufferSizePanel& bufferPanel)
    {
        // Compares the size at the panel's current position with the size SetDevice last derived.
        ASSERT_EQ(bufferPanel.SizeAtPosition(bufferPanel.GetPosition()), m_shownSize)
            << Report("the buffer size shown is not the device's");
        const auto clockCombo = Find<HV::LComboBox>(std::u16string(kProperties) + u"/comboBoxClockSource");
        const std::int32_t clock =
            pl::GetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kClockSourceIndex).ToInt32();
        const std::uint32_t entries =
            pl::GetDeviceParam(engine_test::kDeviceKey, DeviceParamOffset::kClockSourceList).GetArrayCount();
        // The clock is checked only when the device's index names an entry of its list.
        if (clock >= 0 && static_cast<std::uint32_t>(clock) < entries) {
            ASSERT_EQ(clockCombo->GetSelectedIndex(), clock) << Report("the clock source shown is not the device's");
        }
    }

    // --- The user ---------------------------------------------------------------

    static bool TakesInput(HV::LControl* control)
    {
        // Only combo boxes, list box items, sliders and buttons count as taking input.
        return dynamic_cast<HV::LComboBox*>(control) != nullptr ||
               dynamic_cast<HV::LListBoxItem*>(control) != nullptr || dynamic_cast<HV::LSlider*>(control) != nullptr ||
               dynamic_cast<HV::LButton*>(control) != nullptr;
    }

    // What shows of a control: its rectangle within its ancestors', in
    // window coordinates (empty when nothing does).
    static HV::RectT<double> ShownPart(const HV::LControl& control)
    {
        // Starts unbounded and intersects with each ancestor's rectangle in turn. For example, a
        // child at x 100, width 50 inside a parent at x 0, width 120 keeps x 100 to 120, a width
        // of 20.
        double left = -1e9, top = -1e9, right = 1e9, bottom = 1e9;
        for (const HV::LControl* c = &control; c != nullptr; c = c->GetParent().Get()) {
            const HV::PointT<double> at = c->GetAbsolutePosition();
            const HV::RectT<double>& rect = c->GetPlacementRectangle();
            left = std::max(left, at.x);
            top = std::max(top, at.y);
            right = std::min(right, at.x + rect.width);
            bottom = std::min(bottom, at.y + rect.height);
        }
        // Width and height are clamped at 0 where the rectangles do not overlap.
        return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
    }

    // A point of a control that shows now: mostly of an open list's rows,
    // or of a control that takes input, else of any, now and then anywhere.
    HV::PointT<LONG> RandomPoint()
    {
        const HV::RectT<LONG>& client = window->GetClientRectOnScreen();
        std::vector<HV::LControl*> groups[3]; // rows, controls that take input, any
        std::vector<HV::LControl*> pending{root->GetRootControl().Get()};
        while (!pending.empty()) {
            HV::LControl* control = pending.back();
            pending.pop_back();
            // Skipping before the children are pushed leaves out every descendant of a hidden
            // control.
            if (control == nullptr || !control->IsVisible(1))
                continue;
            // Only parts at least one pixel each way count as showing.
            if (const HV::RectT<double> part = ShownPart(*control); part.width >= 1 && part.height >= 1) {
                groups[2].push_back(control);
                if (TakesInput(control) && control->IsEnabled(true))
                    groups[dynamic_cast<HV::LListBoxItem*>(control) != nullptr ? 0 : 1].push_back(control);
            }
            for (std::uint32_t c = 0; c < control->GetChildren().GetCount(); ++c)
                pending.push_back(control->GetChildren().GetAt(c, 0).Get());
        }
        const std::uint32_t where = Pick(100);
        const std::vector<HV::LControl*>& among =
            where < 50 && !groups[0].empty() ? groups[0] : where < 85 && !groups[1].empty() ? groups[1] : groups[2];
        // From 95 up, or when nothing shows at all, the point is anywhere in the client area.
        if (among.empty() || where >= 95)
            return {static_cast<LONG>(Pick(static_cast<std::uint32_t>(client.width))),
                    static_cast<LONG>(Pick(static_cast<std::uint32_t>(client.height)))};
        const HV::RectT<double> part = ShownPart(*among[Pick(static_cast<std::uint32_t>(among.size()))]);
        const double x = part.x + part.width * (Pick(1000) / 1000.0);
        const double y = part.y + part.height * (Pick(1000) / 1000.0);
        // The point is clamped into the client area, since shown parts are not bounded by it.
        return {std::clamp<LONG>(static_cast<LONG>(x), 0, client.width - 1),
                std::clamp<LONG>(static_cast<LONG>(y), 0, client.height - 1)};
    }

    static std::string At(const HV::PointT<LONG>& point)
    {
        return "(" + std::to_string(point.x) + ", " + std::to_string(point.y) + ")";
    }

    void Pointer(const HV::PointT<LONG>& point, int buttons)
    {
        window->SetCursorPosition(point.x, point.y);
        window->SetButtons(buttons);
    }
    void Button(int kind, int button, const HV::PointT<LONG>& point)
    {
        // Kind 1 releases and clears the button's bit; every other kind presses and sets it.
        // m_buttons is the held-button mask sent with each pointer event.
        m_buttons = kind == 1 ? m_buttons & ~button : m_buttons | button;
        Pointer(point, m_buttons);
        root->OnMouseButton(kind, button, 0, point, 0);
    }
    void Move(const HV::PointT<LONG>& point)
    {
        Pointer(point, m_buttons);
        root->OnMouseMove(point, 0, 0);
    }
    void Key(BYTE key, bool down)
    {
        root->OnKey(HV::LKeyParam::Create(HV::KeyCode::FromVirtualKey(key, down, 0, 0), true));
    }

    void UserStep()
    {
        const HV::PointT<LONG> point = RandomPoint();
        // The draw picks the kind of input: 15% move, 35% click, 8% double click, 14% drag, 6%
        // hold, 8% wheel, 14% key.
        const std::uint32_t kind = Pick(100);
        if (kind < 15) {
            Log("user: move to " + At(point));
            Move(point);
        } else if (kind < 50) {
            // Button bit 1 is used 85% of the time, bit 4 otherwise.
            const int button = Chance(85) ? 1 : 4;
            Log("user: click with button " + std::to_string(button) + " at " + At(point));
            Move(point);
            Button(0, button, point);
            Button(1, button, point);
        } else if (kind < 58) {
            Log("user: double click at " + At(point));
            Move(point);
            // The sequence press, release, kind-2 press, release forms the double click.
            Button(0, 1, point);
            Button(1, 1, point);
            Button(2, 1, point);
            Button(1, 1, point);
        } else if (kind < 72) {
            HV::PointT<LONG> end = point;
            const HV::RectT<LONG>& client = window->GetClientRectOnScreen();
            Move(point);
            Button(0, 1, point);
            const std::uint32_t moves = 1 + Pick(8);
            for (std::uint32_t i = 0; i < moves; ++i) {
                // Each move shifts up to 20 pixels horizontally and 5 vertically, clamped to the
                // client area.
                end.x = std::clamp<LONG>(end.x + static_cast<LONG>(Pick(41)) - 20, 0, client.width - 1);
                end.y = std::clamp<LONG>(end.y + static_cast<LONG>(Pick(11)) - 5, 0, client.height - 1);
                Move(end);
            }
            Log("user: drag from " + At(point) + " to " + At(end));
            Button(1, 1, end);
        } else if (kind < 78) {
            const auto held = std::chrono::milliseconds(Pick(1200));
            Log("user: hold the button " + std::to_string(held.count()) + " ms at " + At(point));
            Move(point);
            Button(0, 1, point);
            // Virtual time and one idle pass run while the button is down, so anything timer- or
            // idle-driven gets its turn before the release.
            vp::RunFor(held);
            app->OnIdle(true);
            Button(1, 1, point);
        } else if (kind < 86) {
            // Code 0 is logged as down and 1 as up.
            const int code = static_cast<int>(Pick(2));
            Log("user: wheel " + std::string(code == 0 ? "down" : "up") + " at " + At(point));
            Move(point);
            Pointer(point, m_buttons);
            root->OnMouseWheel(point, 0, code);
        } else {
            const BYTE key = kKeys[Pick(std::size(kKeys))];
            Log("user: key " + std::to_string(key));
            Key(key, true);
            Key(key, false);
        }
    }

    // Seeded by Walk; every random choice in a walk comes from this generator.
    std::mt19937_64 m_rng;
    std::deque<std::string> m_log;
    std::string m_what;
    std::string m_filter;
    std::uint64_t m_seed = 0;
    bool m_plugged = true;
    int m_buttons = 0;
    // The range and shown size that CheckShown expects, kept current by SetDevice.
    HV::BufferSizeRange m_range;
    std::int32_t m_shownSize = 0;
};

TEST_P(DevicePropertyTest, DevicesOwnChangesWriteNothingAndAreShown)
{
    Walk(kEventSteps, false);
}

TEST_P(DevicePropertyTest, DevicesChangesAndTheUsersInputWriteOnlyWhatTheDeviceOffered)
{
    Walk(kMixedSteps, true);
}

// Runs each test once per skin, named Dpi96 and Dpi192.
INSTANTIATE_TEST_SUITE_P(Skins, DevicePropertyTest, ::testing::Values(96, 192),
                         [](const ::testing::TestParamInfo<int>& info) { return "Dpi" + std::to_string(info.param); });

} // namespace
} // namespace velmora::test
