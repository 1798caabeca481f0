// The engine end to end over the stand-in client library on virtual time:
// start-up, writes, plugging, remote discovery, a missing library, malformed
// batches and tear-down. The test's thread is the user-interface thread; a
// drain of the application center is its idle pass.
#include "EngineTestSupport.h"

#include "EngineValues.h"

#include "Notification/NotificationCenter.h"
#include "Utilities/Storage/Array.h"

#include <cstring>

namespace {

using namespace engine_test;
using HV::ParamDescriptor;
using HV::RCPtr;
using HV::Variant;
using velmora::platform::Now;
using velmora::platform::RunFor;

constexpr char kStateChange[] = "NID_PARAM_MODULE_STATE_CHANGE";
constexpr char kConnectionChange[] = "NID_DEVICE_CONNECTION_STATE_CHANGE";
constexpr char kRemoteListChange[] = "NID_REMOTE_DEVICE_LIST_CHANGE";

// Builds a descriptor with an empty sub-index, so every read and write in these tests addresses a
// parameter by its ID alone.
ParamDescriptor Id(std::int32_t id)
{
    return ParamDescriptor(id, Variant());
}

// The IDs of the single values among the notifications, in order.
std::vector<std::int32_t> PairIds(const std::vector<Delivered>& all)
{
    // Looks only at state-change notifications, where single values and batches both arrive, and
    // keeps their IDs in delivery order so whole sequences can be compared.
    std::vector<std::int32_t> ids;
    for (const Delivered* d : Named(all, kStateChange)) {
        // A batch under this name fails the test here instead of being dropped quietly, so callers
        // slice batches off first; the ID is still skipped so a null pair is never dereferenced.
        EXPECT_NE(d->Pair(), nullptr) << "a single value travels as a pair";
        if (d->Pair() != nullptr)
            ids.push_back(d->Pair()->key.ID);
    }
    return ids;
}

std::vector<int> States(const std::vector<Delivered>& all)
{
    // Collects the state number of each connection-change notification in delivery order; an empty
    // result means no connection state was reported.
    std::vector<int> states;
    for (const Delivered* d : Named(all, kConnectionChange))
        states.push_back(d->State());
    return states;
}

// Empty subclass that only gives these tests their own suite name over EngineFixture.
class RootModuleEngineTest : public EngineFixture {};

TEST_F(RootModuleEngineTest, StartUpPostsTheDefaultsConnectsAndReportsTheDevice)
{
    engine = LRootModuleEngine::Create();
    ASSERT_EQ(engine->Initialize(0), 0);
    // Only calls made on the test's own thread count here, so whatever the connection thread does
    // meanwhile cannot disturb the expected sequence.
    const auto calls = CallsOn(GetCurrentThreadId());
    EXPECT_EQ(Entries(calls),
              (std::vector<std::string>{"QMV_FindDevices", "QMV_DisconnectDevice", "QMV_DisconnectDevice",
                                        "QMV_ConnectDevice", "QMV_RequestParamRanges", "QMV_RequestParamValues",
                                        "QMV_GetDeviceInfo", "QMV_IsDeviceConnected", "QMV_GetDeviceInfo"}));
    // The size is asserted because the sequence check above is a non-fatal EXPECT, and the key
    // reads below index up to calls[3].
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[1].key, "") << "nothing connected before the first connect";
    EXPECT_EQ(calls[2].key, "");
    EXPECT_EQ(calls[3].key, kDeviceKey);

    // Settling before the drain lets the values the device reports after connecting arrive behind
    // the defaults.
    Settle();
    const auto all = recorder->Drain();
    ASSERT_FALSE(all.empty());
    ASSERT_EQ(all[0].name, kStateChange);
    const HV::ParamValuesObject* defaults = all[0].Batch();
    ASSERT_NE(defaults, nullptr) << "the eleven defaults come first, as one batch";
    // Asserted, not expected, because the loop below reads exactly eleven records by index.
    ASSERT_EQ(defaults->GetArrayCount(), 11u);
    for (unsigned i = 0; i < 11; ++i) {
        Variant value;
        std::int32_t id;
        Variant subIndex;
        ASSERT_EQ(defaults->GetRecord(i, value, id, subIndex), 0);
        // The defaults carry IDs 0 to 10 in that order, one record each.
        EXPECT_EQ(id, static_cast<std::int32_t>(i));
    }
    // Exactly one connection change, with state 3, comes out of start-up.
    EXPECT_EQ(States(all), std::vector<int>{3});
    // Then the device's own: the versions and the sample-rate list differ
    // from their defaults; the connection flag and the device text are
    // pseudo values.
    const std::vector<Delivered> device(all.begin() + 1, all.end());
    // Everything after the defaults must be single pairs, and their order is part of what is
    // checked.
    EXPECT_EQ(PairIds(device), (std::vector<std::int32_t>{-2, 0, 1, 5, -8}));
    EXPECT_STREQ(Named(device, kStateChange).back()->Pair()->value.GetString(), "Velmora");

    Variant value;
    // The log is cleared so the count below sees only the two pseudo reads, both of which must
    // reach QMV_GetParamValue.
    pl::ClearCallLog();
    EXPECT_EQ(engine->GetParamValue(Id(HV::PSEUDO_PARAM_DEVICE_TEXT), value), 0);
    EXPECT_STREQ(value.GetString(), "Velmora");
    EXPECT_EQ(engine->GetParamValue(Id(HV::PSEUDO_PARAM_LATENCIES), value), 0);
    EXPECT_EQ(value.GetSize(), 8u);
    EXPECT_EQ(CallsOf("QMV_GetParamValue").size(), 2u) << "pseudo values come from the library";
    EXPECT_EQ(engine->GetParamValue(Id(4), value), 0);
    // ID 4 was never written, so the read returns the 44100.0 default from the cache.
    EXPECT_TRUE(value == HV::MakeDoubleValue(44100.0));
}

TEST_F(RootModuleEngineTest, WithoutADeviceOnlyTheDefaultsArePosted)
{
    // With the library reset, no device is there to connect to; the single batch drained below
    // confirms that only the defaults went out.
    pl::ResetLibrary();
    StartEngine();
    const auto all = recorder->Drain();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NE(all[0].Batch(), nullptr);

    pl::ClearCallLog();
    // The engine refuses this write itself: E_FAIL is returned and, as the next line checks, the
    // library is never called.
    EXPECT_EQ(engine->SetParamValue(Id(4), HV::MakeDoubleValue(48000.0)), E_FAIL);
    EXPECT_TRUE(CallsOf("QMV_SetParamValue").empty());
    Variant value;
    engine->GetParamValue(Id(4), value);
    EXPECT_TRUE(value == HV::MakeDoubleValue(44100.0)) << "the cache is kept";
    // The views showed the choice: they get the value held back.
    const auto refused = recorder->Drain();
    // The refusal posts one pair for ID 4 holding the cached 44100.0, so a view already showing
    // 48000.0 is set back.
    ASSERT_EQ(PairIds(refused), std::vector<std::int32_t>{4});
    EXPECT_TRUE(refused[0].Pair()->value == HV::MakeDoubleValue(44100.0));
    // Pseudo parameters are no device values to take back.
    EXPECT_EQ(engine->SetParamValue(Id(HV::PSEUDO_PARAM_DEVICE_TEXT), HV::MakeDoubleValue(1.0)), E_FAIL);
    EXPECT_TRUE(recorder->Drain().empty());
}

TEST_F(RootModuleEngineTest, AWriteIsPostedBeforeItIsSent)
{
    StartEngine();
    recorder->Drain();
    pl::ClearCallLog();
    EXPECT_EQ(engine->SetParamValue(Id(4), HV::MakeDoubleValue(48000.0)), 0);
    const auto sets = CallsOf("QMV_SetParamValue");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].key, kDeviceKey);
    EXPECT_EQ(sets[0].id, 4);
    // The pair for the written value is posted before SetParamValue returns, before any echo from
    // the device has been handled.
    auto posted = recorder->Drain();
    ASSERT_EQ(PairIds(posted), std::vector<std::int32_t>{4});
    EXPECT_TRUE(Named(posted, kStateChange)[0]->Pair()->value == HV::MakeDoubleValue(48000.0));
    // Settling lets the device's echo and whatever depends on the new rate arrive.
    Settle();
    // The echo of the rate itself changes nothing; the device's rate list
    // and latencies follow the rate.
    EXPECT_EQ(PairIds(recorder->Drain()), (std::vector<std::int32_t>{5, HV::PSEUDO_PARAM_LATENCIES}));
    EXPECT_TRUE(pl::GetDeviceParam(kDeviceKey, 4) == HV::MakeDoubleValue(48000.0));

    // The same write as a view posts it.
    pl::ClearCallLog();
    // A change request posted on the application center takes the same write path as a direct
    // SetParamValue call.
    HV::GetApplicationNotificationCenter()->PostNotification(
        u"NID_PARAM_MODULE_CHANGE_REQ",
        RCPtr<HV::ParamValuePair>(new HV::ParamValuePair(Id(4), HV::MakeDoubleValue(44100.0))));
    // This drain is the idle pass that delivers the request, so the set call exists only after it;
    // the pair it posts is picked up by the drain that follows.
    recorder->Drain();
    ASSERT_EQ(CallsOf("QMV_SetParamValue").size(), 1u);
    EXPECT_EQ(PairIds(recorder->Drain()), std::vector<std::int32_t>{4});
    Settle();
    recorder->Drain();
    EXPECT_TRUE(pl::GetDeviceParam(kDeviceKey, 4) == HV::MakeDoubleValue(44100.0));

    // A refused write answers its own result and has the state looked at.
    pl::InjectFault("QMV_SetParamValue", -7, 1);
    pl::ClearCallLog();
    // The one-shot fault comes back unchanged as the write's result.
    EXPECT_EQ(engine->SetParamValue(Id(2), HV::MakeInt32Value(512)), -7);
    // After a refused write, the engine asks the library whether the device is still connected.
    EXPECT_EQ(Entries(CallsOn(GetCurrentThreadId())),
              (std::vector<std::string>{"QMV_SetParamValue", "QMV_IsDeviceConnected"}));
    auto refused = recorder->Drain();
    // Two pairs for ID 2: first the written 512, then the device's own value.
    EXPECT_EQ(PairIds(refused), (std::vector<std::int32_t>{2, 2}))
        << "the cache took the value before the device refused, then took the device's back";
    EXPECT_TRUE(States(refused).empty()) << "still connected";
}

// A write the device does not take (refused, or the device unplugged) is
// posted, then the device's own value is posted after it and held again: the
// views go back to what the device has, and once the device is back its
// values are compared with what it really holds.
TEST_F(RootModuleEngineTest, AFailedWriteGivesTheViewsTheDevicesValueBack)
{
    // Both ways a write can fail run through the same expectations; only how the device is made to
    // fail differs.
    const struct {
        const char* name;
        bool unplug;
    } cases[] = {{"refused by the device", false}, {"device unplugged", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts its own engine and releases it at the end, so the second case starts
        // with a fresh cache.
        StartEngine();
        recorder->Drain();
        const Variant deviceSize = pl::GetDeviceParam(kDeviceKey, DeviceParamOffset::kBufferSize);
        // The device holds 256, so the 288 written below is a real change the device never takes.
        ASSERT_EQ(deviceSize.ToInt32(), 256);
        if (c.unplug) {
            pl::UnplugDevice(kDeviceKey);
            Settle();
        } else {
            pl::InjectFault("QMV_SetParamValue", -7, 1);
        }
        recorder->Drain();

        // Either way the write has to fail with a negative result.
        EXPECT_LT(engine->SetParamValue(Id(DeviceParamOffset::kBufferSize), HV::MakeInt32Value(288)), 0);
        const auto failed = recorder->Drain();
        const auto pairs = Named(failed, kStateChange);
        // Two pairs for the buffer size: the attempted 288 first, then the device's 256.
        ASSERT_EQ(PairIds(failed), (std::vector<std::int32_t>{DeviceParamOffset::kBufferSize,
                                                              DeviceParamOffset::kBufferSize}));
        EXPECT_TRUE(pairs[0]->Pair()->value == HV::MakeInt32Value(288));
        EXPECT_TRUE(pairs[1]->Pair()->value == deviceSize);
        Variant held;
        EXPECT_EQ(engine->GetParamValue(Id(DeviceParamOffset::kBufferSize), held), 0);
        // The cache holds the device's value again, not the refused one.
        EXPECT_TRUE(held == deviceSize);

        if (c.unplug) {
            // Once plugged back and after one connection pass, a single connection change is
            // reported and only ID -2 is posted, because the compared values still match.
            pl::PlugDevice(Device(kDeviceKey));
            Settle();
            RunFor(1500ms);
            const auto back = recorder->Drain();
            EXPECT_EQ(States(back), std::vector<int>{3});
            EXPECT_EQ(PairIds(back), std::vector<std::int32_t>{-2}) << "nothing of the device's changed";
        }
        // In both cases the device itself never took 288.
        EXPECT_TRUE(pl::GetDeviceParam(kDeviceKey, DeviceParamOffset::kBufferSize) == deviceSize);
        ReleaseEngine();
        recorder->Drain();
    }
}

// Up to two values travel one by one as pairs; more as one batch.
TEST_F(RootModuleEngineTest, ValuesHandedToTheEngineArePostedAsPairsOrOneBatch)
{
    StartEngine();
    recorder->Drain();
    // One, two and three values straddle the point where pairs give way to a batch.
    for (const std::uint32_t count : {1u, 2u, 3u}) {
        SCOPED_TRACE(count);
        HV::Array<HV::ParamValue> values;
        for (std::uint32_t i = 0; i < count; ++i)
            values.Append(HV::ParamValue(static_cast<std::int32_t>(i), Variant(), HV::MakeInt32Value(7)));
        engine->GetRootModule()->PostToEngine(values);
        const auto posted = recorder->Drain();
        // Up to two values come out as one pair each.
        if (count <= 2) {
            EXPECT_EQ(PairIds(posted).size(), count);
        } else {
            // Three values come out as one notification holding a three-record batch.
            ASSERT_EQ(posted.size(), 1u);
            ASSERT_NE(posted[0].Batch(), nullptr);
            EXPECT_EQ(posted[0].Batch()->GetArrayCount(), 3u);
        }
    }
}

TEST_F(RootModuleEngineTest, AnUnpluggedDeviceShowsInItsValuesUntilAWriteFails)
{
    StartEngine();
    recorder->Drain();
    pl::UnplugDevice(kDeviceKey);
    Settle();
    // 4000 ms spans more than one 1500 ms connection pass, yet the unplug shows only in ID -2
    // turning false.
    RunFor(4000ms);
    auto unplugged = recorder->Drain();
    ASSERT_EQ(PairIds(unplugged), std::vector<std::int32_t>{-2});
    EXPECT_FALSE(Named(unplugged, kStateChange)[0]->Pair()->value.ToBool());
    EXPECT_TRUE(States(unplugged).empty()) << "the state stays connected";

    // The first write that fails is what moves the reported state, here to 0.
    EXPECT_LT(engine->SetParamValue(Id(4), HV::MakeDoubleValue(48000.0)), 0);
    auto failed = recorder->Drain();
    EXPECT_EQ(States(failed), std::vector<int>{0});
    // Refused by the engine itself now, and taken back as the library's
    // refusal was.
    pl::ClearCallLog();
    // From now on, the engine refuses the write without calling the library and posts the cached
    // 44100.0 back.
    EXPECT_EQ(engine->SetParamValue(Id(4), HV::MakeDoubleValue(96000.0)), E_FAIL);
    EXPECT_TRUE(CallsOf("QMV_SetParamValue").empty());
    const auto refused = recorder->Drain();
    ASSERT_EQ(PairIds(refused), std::vector<std::int32_t>{4});
    EXPECT_TRUE(refused[0].Pair()->value == HV::MakeDoubleValue(44100.0));

    pl::PlugDevice(Device(kDeviceKey));
    Settle();
    auto replugged = recorder->Drain();
    ASSERT_EQ(PairIds(replugged), std::vector<std::int32_t>{-2});
    // ID -2 turns true as soon as the device is back; the connection state follows only on the
    // next 1500 ms pass.
    EXPECT_TRUE(Named(replugged, kStateChange)[0]->Pair()->value.ToBool());
    RunFor(1500ms);
    EXPECT_EQ(States(recorder->Drain()), std::vector<int>{3}) << "the connection thread's next pass";
}

TEST_F(RootModuleEngineTest, RemoteDiscoveryPollsEightTimesThenSearchesOnce)
{
    pl::ResetLibrary();
    StartEngine();
    recorder->Drain();
    pl::ClearCallLog();
    const auto start = Now();
    // The first enable probes once and answers 1; the second answers 0 without probing again.
    EXPECT_EQ(engine->SetRemoteDiscoveryEnabled(true), 1) << "the probe found the same empty list";
    EXPECT_EQ(engine->SetRemoteDiscoveryEnabled(true), 0);
    ASSERT_EQ(CallsOf("QMV_FindRemoteDevices").size(), 1u) << "one probe";
    // 13600 ms covers eight polling passes, the search and the first poll after it.
    RunFor(13600ms);

    std::vector<pl::CallRecord> polls;
    std::vector<pl::CallRecord> searches;
    for (pl::CallRecord& call : CallsOf("QMV_FindRemoteDevices")) {
        // The probe made on the test's own thread is not part of the schedule; records with ID 0
        // are polls, the others searches.
        if (call.threadId == GetCurrentThreadId())
            continue;
        (call.id == 0 ? polls : searches).push_back(call);
    }
    // Seven polls per pass 250 ms apart, eight passes 1500 ms apart, and one more after the
    // search: 8*7+1 = 57.
    ASSERT_EQ(polls.size(), 8u * 7u + 1u);
    for (std::size_t pass = 0; pass < 8; ++pass)
        for (std::size_t i = 0; i < 7; ++i)
            EXPECT_EQ(polls[pass * 7 + i].time - start, std::chrono::milliseconds(1500 * pass + 250 * i))
                << pass << " " << i;
    ASSERT_EQ(searches.size(), 1u);
    // The one search falls at 12000 ms, eight passes of 1500 ms after enabling.
    EXPECT_EQ(searches[0].time - start, 12000ms);
    EXPECT_EQ(polls.back().time - start, 13500ms) << "polling again after a 1500 ms sleep";
    // While the remote list stays empty, nothing is posted.
    EXPECT_TRUE(recorder->Drain().empty());

    // A change of the list is posted with the new count, and the list kept.
    pl::PlugDevice(Device("Remote R", true));
    // 1600 ms reaches the next poll, which sees the new device.
    RunFor(1600ms);
    const auto delivered = recorder->Drain();
    auto changed = Named(delivered, kRemoteListChange);
    ASSERT_EQ(changed.size(), 1u);
    // The change notification carries the new list's count.
    EXPECT_EQ(changed[0]->Count(), 1);
    HV::Array<Variant> devices;
    EXPECT_EQ(engine->GetRemoteDevices(devices), 0);
    ASSERT_EQ(devices.GetCount(), 1u);
    EXPECT_STREQ(devices.GetAt(0)->GetString(), "Remote R");

    EXPECT_EQ(engine->SetRemoteDiscoveryEnabled(false), 0);
    pl::UnplugDevice("Remote R");
    // With discovery off, GetRemoteDevices runs a search of its own and sees the device unplugged.
    EXPECT_EQ(engine->GetRemoteDevices(devices), 0) << "off: one search of its own";
    EXPECT_EQ(devices.GetCount(), 0u);
}

TEST_F(RootModuleEngineTest, ASingleSearchAnsweringOneIsRepeatedOnTheNextPass)
{
    pl::ResetLibrary();
    StartEngine();
    // When the single search answers 1, it runs again on each later pass: 12000, 13500 and 15000
    // ms, and the 15100 ms run reaches the third.
    pl::SetSingleSearchAnswer(1);
    const auto start = Now();
    engine->SetRemoteDiscoveryEnabled(true);
    RunFor(15100ms);
    std::vector<std::chrono::nanoseconds> searches;
    for (const pl::CallRecord& call : CallsOf("QMV_FindRemoteDevices"))
        if (call.id == 1)
            searches.push_back(call.time - start);
    EXPECT_EQ(searches, (std::vector<std::chrono::nanoseconds>{12000ms, 13500ms, 15000ms}));
}

TEST_F(RootModuleEngineTest, AFailedProbeKeepsDiscoveryOff)
{
    StartEngine();
    // The fault covers only the next call, so the probe fails.
    pl::InjectFault("QMV_FindRemoteDevices", -5, 1);
    EXPECT_EQ(engine->SetRemoteDiscoveryEnabled(true), E_FAIL);
    pl::ClearCallLog();
    // The failed answer is remembered: no probe is made, even though the fault is used up.
    EXPECT_EQ(engine->SetRemoteDiscoveryEnabled(true), E_FAIL) << "the remembered answer";
    EXPECT_TRUE(CallsOf("QMV_FindRemoteDevices").empty());
    HV::Array<Variant> devices;
    // GetRemoteDevices does not depend on discovery and still gets an answer from the library.
    EXPECT_EQ(engine->GetRemoteDevices(devices), 0) << "still off, and the library answers";
}

// A library file that is missing still leaves a binding: nothing connects,
// the views see the defaults and discovery fails.
TEST_F(RootModuleEngineTest, AMissingLibraryLeavesTheDefaultsAndRefusesDiscovery)
{
    // The module is kept so it can be registered again once the engine is gone.
    const auto library = velmora::platform::FindModule(u"ParamBridge.dll");
    ASSERT_TRUE(library);
    // Unregistered before the engine starts, so loading finds no library file.
    velmora::platform::UnregisterModule(u"ParamBridge.dll");
    StartEngine();
    auto all = recorder->Drain();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NE(all[0].Batch(), nullptr);
    EXPECT_EQ(engine->SetRemoteDiscoveryEnabled(true), E_FAIL);
    EXPECT_EQ(engine->SetRemoteDiscoveryEnabled(true), E_FAIL);
    HV::Array<Variant> devices;
    // Without a library, GetRemoteDevices fails as well, unlike when discovery is merely off.
    EXPECT_EQ(engine->GetRemoteDevices(devices), E_FAIL);
    EXPECT_EQ(engine->SetParamValue(Id(4), HV::MakeDoubleValue(48000.0)), E_FAIL);
    Variant value;
    EXPECT_EQ(engine->GetParamValue(Id(2), value), 0);
    // Plain values still come from the defaults: 256 for ID 2.
    EXPECT_TRUE(value == HV::MakeInt32Value(256));
    // Pseudo values have no library to answer them, so the read fails with -1.
    EXPECT_EQ(engine->GetParamValue(Id(HV::PSEUDO_PARAM_DEVICE_TEXT), value), -1);
    ReleaseEngine();
    velmora::platform::RegisterModule(u"ParamBridge.dll", *library);
    // Not one library call was logged while the file was missing.
    EXPECT_TRUE(pl::CallLog().empty());
}

// --- Malformed batches -------------------------------------------------------

void AppendWord(std::vector<std::uint8_t>& bytes, std::uint32_t word)
{
    // Copies the word's bytes as they lie in memory, so the layout follows the host's byte order.
    const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(&word);
    bytes.insert(bytes.end(), data, data + 4);
}

// A record is three words (a length that counts these 12 header bytes, a marker, a type code)
// followed by its payload.
void AppendRecord(std::vector<std::uint8_t>& bytes, std::uint32_t length, std::uint32_t marker, std::uint32_t type,
                  const std::vector<std::uint8_t>& data)
{
    AppendWord(bytes, length);
    AppendWord(bytes, marker);
    AppendWord(bytes, type);
    bytes.insert(bytes.end(), data.begin(), data.end());
}

std::vector<std::uint8_t> BlockOf(Variant value)
{
    std::size_t size = 0;
    // GetData reports the size of the value's data block, and that many bytes are copied out.
    const auto* data = static_cast<const std::uint8_t*>(value.GetData(size));
    return std::vector<std::uint8_t>(data, data + size);
}

// A well-formed value record of the batch: [value, ID, sub-index].
std::vector<std::uint8_t> GoodRecord(std::int32_t id, std::int32_t value)
{
    std::vector<std::uint8_t> bytes;
    const auto record = BlockOf(HV::MakeValueRecord(id, Variant(), HV::MakeInt32Value(value)));
    // The length adds the 12 header bytes to the payload, with marker 1 and the List type.
    AppendRecord(bytes, static_cast<std::uint32_t>(12 + record.size()), 1, HV::VariantType::List, record);
    return bytes;
}

TEST_F(RootModuleEngineTest, AMalformedBatchLosesOnlyItsUnreadableRecords)
{
    StartEngine();
    recorder->Drain();
    // One payload, used both past a record's end and as a List body that cannot be read as
    // records.
    const std::vector<std::uint8_t> garbage = {0xFF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    std::vector<std::uint8_t> unterminated;
    {
        std::vector<std::uint8_t> text;
        // A text record whose three characters end without a terminator, followed by Int32 and
        // Empty records, all wrapped in one List.
        AppendRecord(text, 12 + 3, 1, HV::VariantType::Text, {'a', 'b', 'c'});
        AppendRecord(text, 16, 1, HV::VariantType::Int32, {9, 0, 0, 0});
        AppendRecord(text, 12, 1, HV::VariantType::Empty, {});
        AppendRecord(unterminated, static_cast<std::uint32_t>(12 + text.size()), 1, HV::VariantType::List, text);
    }
    struct Case {
        const char* label;
        std::vector<std::uint8_t> bad;
    };
    std::vector<Case> cases;
    cases.push_back({"zero length", {0, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0}});
    // Lengths 1 to 11, each shorter than the 12-byte header alone.
    for (std::uint32_t length = 1; length < 12; ++length) {
        Case test{"short length", {}};
        AppendRecord(test.bad, length, 1, HV::VariantType::List, {});
        cases.push_back(test);
    }
    {
        Case test{"length past the block", {}};
        // The length claims 400 bytes, far more than the block holds.
        AppendRecord(test.bad, 400, 1, HV::VariantType::List, garbage);
        cases.push_back(test);
    }
    {
        Case test{"second word not 1", {}};
        const auto record = BlockOf(HV::MakeValueRecord(3, Variant(), HV::MakeInt32Value(1)));
        // A well-formed value record whose marker is 2 rather than 1.
        AppendRecord(test.bad, static_cast<std::uint32_t>(12 + record.size()), 2, HV::VariantType::List, record);
        cases.push_back(test);
    }
    {
        Case test{"code 17", {}};
        // A record with type code 17 and a four-byte payload.
        AppendRecord(test.bad, 16, 1, 17, {1, 2, 3, 4});
        cases.push_back(test);
    }
    cases.push_back({"text without terminator", unterminated});
    {
        Case test{"nested garbage", {}};
        AppendRecord(test.bad, static_cast<std::uint32_t>(12 + garbage.size()), 1, HV::VariantType::List, garbage);
        cases.push_back(test);
    }

    // Rises by 32 per case (288, 320, ...), so each good record brings a value that differs from
    // the cache and must be posted.
    std::int32_t bufferSize = 256;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        bufferSize += 32;
        // The readable record always comes first, followed by the unreadable bytes.
        std::vector<std::uint8_t> bytes = GoodRecord(2, bufferSize);
        bytes.insert(bytes.end(), test.bad.begin(), test.bad.end());
        Variant batch;
        batch.SetTyped(HV::VariantType::List, bytes.data(), bytes.size());
        // The batch is delivered as though the device had sent it.
        pl::InjectBatch(kDeviceKey, batch);
        Settle();
        const auto delivered = recorder->Drain();
        const auto posted = Named(delivered, kStateChange);
        ASSERT_FALSE(posted.empty());
        ASSERT_NE(posted[0]->Pair(), nullptr);
        EXPECT_EQ(posted[0]->Pair()->key.ID, 2) << "the readable record is applied";
        EXPECT_EQ(posted[0]->Pair()->value.ToInt32(), bufferSize);
        // Each further pair stands for an unreadable record: ID -1 with an empty value.
        for (std::size_t i = 1; i < posted.size(); ++i) {
            ASSERT_NE(posted[i]->Pair(), nullptr);
            EXPECT_EQ(posted[i]->Pair()->key.ID, -1) << "an unreadable record";
            EXPECT_EQ(posted[i]->Pair()->value.GetType(), HV::VariantType::Empty);
        }
    }
}

// --- Tear-down ---------------------------------------------------------------

TEST_F(RootModuleEngineTest, TearDownDisconnectsReleasesAndUnloads)
{
    StartEngine();
    recorder->Drain();
    pl::ClearCallLog();
    const auto start = Now();
    // Dropping the last reference tears the engine down on this thread.
    engine = nullptr;
    EXPECT_LE(Now() - start, 1500ms) << "the connection thread stops within one pass";
    // Running until idle lets any remaining work finish before the log is read.
    velmora::platform::RunUntilIdle();
    const auto calls = Entries(CallsOn(GetCurrentThreadId()));
    // Two disconnects, then QMV_ReleaseAll, all on the test's thread.
    EXPECT_EQ(calls, (std::vector<std::string>{"QMV_DisconnectDevice", "QMV_DisconnectDevice", "QMV_ReleaseAll"}));
    const std::uint32_t delivered = pl::DeliveredBatchCount();
    // A device change after tear-down must not reach the engine.
    pl::SetDeviceParam(kDeviceKey, 4, HV::MakeDoubleValue(48000.0));
    EXPECT_TRUE(pl::WaitUntilDelivered(1000));
    EXPECT_EQ(pl::DeliveredBatchCount(), delivered) << "no callback after the disconnect";
    EXPECT_TRUE(recorder->Drain().empty());
}

// A library call that outlasts the stop polls: the engine lets the thread
// finish it before anything it uses goes, then goes on that thread.
TEST_F(RootModuleEngineTest, TearDownWaitsForALibraryCallThatOutlastsTheStopPolls)
{
    StartEngine();
    recorder->Drain();
    // The delay outlasts the stop polls, and the 15000 ms run below is enough for the call to end.
    pl::SetEntryDelay("QMV_GetDeviceInfo", 20000);
    RunFor(1600ms);  // the thread's next pass is now inside QMV_GetDeviceInfo
    pl::ClearCallLog();
    const auto start = Now();
    // The release returns while the call is still running, once the stop polls are used up.
    engine = nullptr;
    EXPECT_GE(Now() - start, 10000ms) << "10 000 polls of 1 ms";
    EXPECT_LT(Now() - start, 12000ms);
    EXPECT_TRUE(CallsOf("QMV_ReleaseAll").empty()) << "the library stays while the call runs";
    EXPECT_TRUE(CallsOf("QMV_DisconnectDevice").empty());

    // Time enough for the delayed call to end and the thread to finish the tear-down.
    RunFor(15000ms);
    const auto released = CallsOf("QMV_ReleaseAll");
    ASSERT_EQ(released.size(), 1u);
    EXPECT_NE(released[0].threadId, GetCurrentThreadId()) << "the engine went on its connection thread";
    // On the connection thread, the pass's remaining calls run first, then the disconnects and the
    // release.
    EXPECT_EQ(Entries(CallsOn(released[0].threadId)),
              (std::vector<std::string>{"QMV_GetDeviceInfo", "QMV_IsDeviceConnected", "QMV_DisconnectDevice",
                                        "QMV_DisconnectDevice", "QMV_ReleaseAll"}));
}

} // namespace
