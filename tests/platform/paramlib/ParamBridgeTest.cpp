// The client library on virtual time: its entries, its simulated device, its
// one delivery thread and its users.
#include "BridgeTestSupport.h"

#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace paramlib_test;
namespace T = HV::VariantType;

// The path plugged with device A; the LastPath test expects this exact string in the registry.
const std::string kPathA = "\\\\?\\usb#vid_1f3a&pid_0101#a#{control}";

class ParamBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velmora::platform::UseVirtualTime();
        pl::PlugDevice(Device("Velmora A", 0x0A, kPathA));
        keyA = Key("Velmora A");
    }
    void TearDown() override { pl::ResetLibrary(); }

    // Connects the receiver, waits for the presence batch sent on connecting and discards it, so
    // the test starts with an empty receiver. A failed ASSERT here returns only from Connect, not
    // from the test.
    void Connect()
    {
        ASSERT_EQ(QMV_ConnectDevice(&keyA, &Receiver::Callback, &receiver), 0);
        ASSERT_TRUE(pl::WaitUntilDelivered(1000));
        receiver.Take();
    }

    HV::Variant keyA;
    Receiver receiver;
};

// Counts the blocks made and freed through the value's own operations.
struct CallerValue : HV::Variant {
    // Allocate and FreePayload are the value's virtual hooks; counting them shows the library
    // builds results in the caller's value through its own operations.
    void* Allocate(std::size_t bytes) override
    {
        ++allocated;
        return HV::Variant::Allocate(bytes);
    }
    void FreePayload(void* block) override
    {
        ++freed;
        HV::Variant::FreePayload(block);
    }
    int allocated = 0;
    int freed = 0;
};

TEST_F(ParamBridgeTest, TheModuleNameReachesTheSameLibrary)
{
    // Loading by the installed path yields the module already linked, so its QMV_FindDevices has
    // the linked function's address.
    HMODULE module = LoadLibraryA("C:\\Program Files\\Velmora\\ParamBridge.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "QMV_FindDevices")),
              reinterpret_cast<void*>(&QMV_FindDevices));
    for (const char* name : {"QMV_FindRemoteDevices", "QMV_ConnectDevice", "QMV_RequestParamRanges",
                             "QMV_RequestParamValues", "QMV_GetParamRanges", "QMV_GetParamValues",
                             "QMV_GetParamValue", "QMV_SetParamValue", "QMV_SetParamValues", "QMV_DisconnectDevice",
                             "QMV_IsDeviceConnected", "QMV_GetDeviceInfo", "QMV_ReleaseAll"})
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    FreeLibrary(module);
}

TEST_F(ParamBridgeTest, DeviceListsAreBuiltThroughTheCallersValue)
{
    // Plugs a second local device and a remote one alongside device A.
    pl::PlugDevice(Device("Velmora B", 0x20, "b"));
    auto remote = Device("Velmora R", 0x30, "r");
    remote.remote = true;
    pl::PlugDevice(remote);

    const auto keys = [](const HV::Variant& list) {
        std::vector<std::string> texts;
        for (unsigned i = 0; i < list.GetArrayCount(); ++i) {
            HV::Variant key;
            list.GetArrayElement(i, key);
            texts.push_back(key.GetString() ? key.GetString() : "?");
        }
        return texts;
    };
    {
        CallerValue devices;
        // The local search lists A and B but not the remote device.
        EXPECT_EQ(QMV_FindDevices(nullptr, 0, &devices), 0);
        EXPECT_EQ(keys(devices), (std::vector<std::string>{"Velmora A", "Velmora B"}));
        // The list was built with one allocation through the caller's value, and Clear frees it
        // once.
        EXPECT_EQ(devices.allocated, 1);
        devices.Clear();
        EXPECT_EQ(devices.freed, 1);
    }
    pl::UnplugDevice("Velmora B");
    HV::Variant devices;
    QMV_FindDevices(nullptr, 0, &devices);
    EXPECT_EQ(keys(devices), (std::vector<std::string>{"Velmora A"}));
    // Flag 1 lists only the remote device, refilling the value that held the local list.
    EXPECT_EQ(QMV_FindRemoteDevices(nullptr, 0, &devices, 1), 0);
    EXPECT_EQ(keys(devices), (std::vector<std::string>{"Velmora R"}));
    // A null output value is an error.
    EXPECT_LT(QMV_FindDevices(nullptr, 0, nullptr), 0);
}

TEST_F(ParamBridgeTest, DeviceRecordCarriesTheIdsAndPresence)
{
    std::uint8_t record[256];
    // The 0xCC fill shows which bytes the call writes: record[16] reading 0 means the unused bytes
    // are zeroed, not left alone.
    std::memset(record, 0xCC, sizeof record);
    ASSERT_EQ(QMV_GetDeviceInfo(&keyA, record), 0);
    // For this simulated device: 16 bytes counting up from 0x0A at offset 0, 16 counting down from
    // 0xF0 at 152, and the presence flag at 252.
    EXPECT_EQ(record[0], 0x0A);
    EXPECT_EQ(record[15], 0x0A + 15);
    EXPECT_EQ(record[152], 0xF0);
    EXPECT_EQ(record[167], 0xF0 - 15);
    EXPECT_EQ(record[252], 1);
    EXPECT_EQ(record[16], 0) << "the rest is zero";

    pl::UnplugDevice("Velmora A");
    // An unplugged but known device still answers, with its presence flag 0.
    QMV_GetDeviceInfo(&keyA, record);
    EXPECT_EQ(record[252], 0);

    const HV::Variant unknown = Key("nobody");
    // An unknown key and a null buffer are both errors.
    EXPECT_LT(QMV_GetDeviceInfo(&unknown, record), 0);
    EXPECT_LT(QMV_GetDeviceInfo(&keyA, nullptr), 0);
}

TEST_F(ParamBridgeTest, LastPathIsRecordedUnderTheInstanceKeyInThe32BitView)
{
    // The two hex segments spell the record bytes of device A shown above, 0x0A to 0x19 and 0xF0
    // to 0xE1.
    const std::string instanceKey =
        "Software\\Brightwell\\Audio\\Drivers\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}\\"
        "0A0B0C0D0E0F10111213141516171819\\Instances\\F0EFEEEDECEBEAE9E8E7E6E5E4E3E2E1";
    HKEY key = nullptr;
    // KEY_WOW64_32KEY opens the 32-bit registry view, where the path is expected.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, instanceKey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key),
              ERROR_SUCCESS);
    char path[260];
    DWORD size = sizeof path;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "LastPath", nullptr, &type, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::string(path), kPathA);
    RegCloseKey(key);

    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, instanceKey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key),
              ERROR_FILE_NOT_FOUND)
        << "not in the native view";

    // Device B has ids from 0x40 and an empty path; its key would be named 40 to 4F.
    pl::PlugDevice(Device("Velmora B", 0x40, ""));
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "Software\\Brightwell\\Audio\\Drivers\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}\\"
                            "404142434445464748494A4B4C4D4E4F",
                            0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key),
              ERROR_FILE_NOT_FOUND)
        << "a device without a path leaves no key";
}

TEST_F(ParamBridgeTest, BatchesArriveInOrderOnTheLibrarysOwnThread)
{
    ASSERT_EQ(QMV_ConnectDevice(&keyA, &Receiver::Callback, &receiver), 0);
    // Start 0 with a count far beyond the parameters; the device answers only its eleven.
    const HV::ParamRange all{0, 0x7FFFFFFF};  // what exists of it: the eleven
    HV::ParamRanges ranges;
    ranges.Set(&all, 1);
    EXPECT_EQ(QMV_RequestParamRanges(&keyA, &ranges), 0);
    const HV::ParamDescriptors text(HV::ParamRange{HV::PSEUDO_PARAM_DEVICE_TEXT, 1});
    EXPECT_EQ(QMV_RequestParamValues(&keyA, &text), 0);
    // Requests are answered later on the delivery thread, never inside the call.
    EXPECT_TRUE(receiver.Take().empty()) << "nothing is delivered on the caller's thread";

    ASSERT_TRUE(pl::WaitUntilDelivered(1000));
    const std::vector<Received> got = receiver.Take();
    // In order: the presence batch from connecting, the eleven values, then the device text.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(Ids(got[0].batch), (std::vector<std::int32_t>{HV::PSEUDO_PARAM_DEVICE_CONNECTED}));
    EXPECT_TRUE(ValueOf(got[0].batch, HV::PSEUDO_PARAM_DEVICE_CONNECTED).ToBool());
    EXPECT_EQ(Ids(got[1].batch), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(ValueOf(got[1].batch, 2).ToInt32(), 256);
    EXPECT_EQ(ValueOf(got[1].batch, 4).ToDouble(), 44100.0);
    EXPECT_STREQ(ValueOf(got[2].batch, HV::PSEUDO_PARAM_DEVICE_TEXT).GetString(), "Velmora");
    for (const Received& r : got) {
        EXPECT_EQ(r.key, "Velmora A");
        EXPECT_EQ(r.thread, got[0].thread);
        EXPECT_NE(r.thread, GetCurrentThreadId());
    }
    EXPECT_EQ(pl::DeliveryThreadId(), got[0].thread);
}

// A Bool is stored as one typed byte, an Int by assignment, a Double as 8 typed bytes.
HV::Variant Bool(bool value)
{
    HV::Variant v;
    const std::uint8_t byte = value;
    v.SetTyped(T::Bool, &byte, 1);
    return v;
}

HV::Variant Int(std::int32_t value)
{
    HV::Variant v;
    v = value;
    return v;
}

HV::Variant Double(double value)
{
    HV::Variant v;
    v.SetTyped(T::Double, &value, sizeof value);
    return v;
}

TEST_F(ParamBridgeTest, WritesAreCheckedAndAnsweredAsTheDeviceDoes)
{
    Connect();
    HV::DirectMonitorGain gain{-6.0, -3.0, 1, 0};
    HV::Variant blob;
    blob.SetTyped(T::ForeignBlob, &gain, sizeof gain);
    HV::Variant shortBlob;
    // Only the first 16 bytes of the gain record, which the library rejects.
    shortBlob.SetTyped(T::ForeignBlob, &gain, 16);
    struct Case {
        std::int32_t id;
        HV::Variant value;
        std::int32_t result;
        std::vector<std::int32_t> answer;
        // An empty kept value skips the check of the device's value.
        HV::Variant kept;  // the device's value after the write
    } cases[] = {
        {2, Int(512), 0, {2, HV::PSEUDO_PARAM_LATENCIES}, Int(512)},
        {2, Int(100), 0, {2}, Int(512)},   // off the granularity
        {2, Int(8192), 0, {2}, Int(512)},  // above the range
        {4, Double(48000.0), 0, {4, 5, HV::PSEUDO_PARAM_LATENCIES}, Double(48000.0)},
        {4, Double(22050.0), 0, {4}, Double(48000.0)},
        {6, Int(3), 0, {6, 8}, Int(0)},  // no such clock source
        {3, Int(1), 0, {3}, HV::Variant()},  // the range is the device's own
        {HV::PSEUDO_PARAM_DIRECT_MONITOR_MODE, Bool(true), 0, {}, Bool(true)},
        {HV::PSEUDO_PARAM_DIRECT_MONITOR_ENABLE, Int(1), -1, {}, HV::Variant()},  // not a bool
        {HV::PSEUDO_PARAM_DIRECT_MONITOR_GAIN, shortBlob, -1, {}, HV::Variant()},
        {HV::PSEUDO_PARAM_PRODUCT_NAME, Bool(true), -1, {}, HV::Variant()},
        {HV::PSEUDO_PARAM_CONNECTION_REPORT, Int(1), -1, {}, HV::Variant()},
        {11, Int(1), -1, {}, HV::Variant()},
    };
    for (const Case& c : cases) {
        const HV::ParamDescriptor descriptor(c.id, HV::Variant());
        EXPECT_EQ(QMV_SetParamValue(&keyA, &descriptor, &c.value), c.result) << c.id;
        // Waits for any answer before checking, so a row expecting none is seen to get none.
        ASSERT_TRUE(pl::WaitUntilDelivered(1000));
        const std::vector<Received> got = receiver.Take();
        if (c.answer.empty()) {
            EXPECT_TRUE(got.empty()) << c.id;
        } else {
            ASSERT_EQ(got.size(), 1u) << c.id;
            EXPECT_EQ(Ids(got[0].batch), c.answer) << c.id;
        }
        if (c.kept.GetType() != T::Empty) {
            EXPECT_EQ(pl::GetDeviceParam("Velmora A", c.id), c.kept) << c.id;
        }
    }

    // The gain blob is kept as bytes: the client's record may go away.
    const HV::ParamDescriptor gainId(HV::PSEUDO_PARAM_DIRECT_MONITOR_GAIN, HV::Variant());
    ASSERT_EQ(QMV_SetParamValue(&keyA, &gainId, &blob), 0);
    // Changing the local record after the write shows the device kept its own copy of the bytes.
    gain.leftDb = 0;
    const HV::Variant kept = pl::GetDeviceParam("Velmora A", HV::PSEUDO_PARAM_DIRECT_MONITOR_GAIN);
    ASSERT_EQ(kept.GetType(), T::Bytes);
    HV::DirectMonitorGain read;
    std::size_t size = 0;
    std::memcpy(&read, kept.GetDataConst(size), sizeof read);
    EXPECT_EQ(read.leftDb, -6.0);
    EXPECT_EQ(read.channel, 1);
}

TEST_F(ParamBridgeTest, ARateWriteMovesOnlyTheCurrentIndexOfTheRateList)
{
    // A device that leaves the rate free (locked index -1) stays free after
    // the host picks another of its rates.
    Connect();
    // A rate list: current index, locked index, then the rates.
    auto list = [](std::int32_t current, std::int32_t locked) {
        const HV::Variant elements[] = {Int(current), Int(locked), Double(44100.0), Double(48000.0)};
        HV::Variant value;
        value.SetArray(elements, 4);
        return value;
    };
    // Sets current 0 and unlocked; the change reaches the connection, and its batch is drained and
    // dropped.
    pl::SetDeviceParam("Velmora A", 5, list(0, -1));
    ASSERT_TRUE(pl::WaitUntilDelivered(1000));
    receiver.Take();

    const HV::ParamDescriptor rate(4, HV::Variant());
    const HV::Variant rate48000 = Double(48000.0);
    // 48000 is the list's second rate, so the current index becomes 1 while the locked index stays
    // -1.
    ASSERT_EQ(QMV_SetParamValue(&keyA, &rate, &rate48000), 0);
    ASSERT_TRUE(pl::WaitUntilDelivered(1000));
    EXPECT_EQ(pl::GetDeviceParam("Velmora A", 5), list(1, -1));
    const HV::Variant rate44100 = Double(44100.0);
    ASSERT_EQ(QMV_SetParamValue(&keyA, &rate, &rate44100), 0);
    ASSERT_TRUE(pl::WaitUntilDelivered(1000));
    EXPECT_EQ(pl::GetDeviceParam("Velmora A", 5), list(0, -1));
}

TEST_F(ParamBridgeTest, ReadsAnswerAtOnce)
{
    // No connection is made: reads answer inside the call.
    CallerValue value;
    const HV::ParamDescriptor latencies(HV::PSEUDO_PARAM_LATENCIES, HV::Variant());
    ASSERT_EQ(QMV_GetParamValue(&keyA, &latencies, &value), 0);
    ASSERT_EQ(value.GetType(), T::Bytes);
    EXPECT_EQ(value.GetSize(), 8u);
    // Filled with one allocation through the caller's value: two int32, 0 and 256.
    EXPECT_EQ(value.allocated, 1) << "through the caller's value";
    std::int32_t inOut[2];
    std::size_t size = 0;
    std::memcpy(inOut, value.GetDataConst(size), sizeof inOut);
    EXPECT_EQ(inOut[0], 0);
    EXPECT_EQ(inOut[1], 256);

    const HV::ParamDescriptor connected(HV::PSEUDO_PARAM_DEVICE_CONNECTED, HV::Variant());
    ASSERT_EQ(QMV_GetParamValue(&keyA, &connected, &value), 0);
    EXPECT_TRUE(value.ToBool());

    const HV::ParamDescriptor none(-200, HV::Variant());
    // An unknown id fails and leaves the value empty although it held a bool before.
    EXPECT_LT(QMV_GetParamValue(&keyA, &none, &value), 0);
    EXPECT_EQ(value.GetType(), T::Empty);
    // With a null output the call returns the number of parameters, 11.
    EXPECT_EQ(QMV_GetParamRanges(&keyA, 0, 0), 11);
}

TEST_F(ParamBridgeTest, PlugAndUnplugReachTheConnectionsUntilTheyDisconnect)
{
    Connect();
    // Answers 0 while the device is plugged and connected, 1 once it is unplugged.
    EXPECT_EQ(QMV_IsDeviceConnected(&keyA), 0);
    pl::UnplugDevice("Velmora A");
    EXPECT_EQ(QMV_IsDeviceConnected(&keyA), 1);
    pl::PlugDevice(Device("Velmora A", 0x0A, kPathA));
    ASSERT_TRUE(pl::WaitUntilDelivered(1000));
    std::vector<Received> got = receiver.Take();
    // Unplug and replug each send a presence batch: false, then true.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(ValueOf(got[0].batch, HV::PSEUDO_PARAM_DEVICE_CONNECTED).ToBool());
    EXPECT_TRUE(ValueOf(got[1].batch, HV::PSEUDO_PARAM_DEVICE_CONNECTED).ToBool());

    const HV::Variant empty;
    EXPECT_EQ(QMV_DisconnectDevice(&empty), 0) << "an empty key is harmless";
    EXPECT_EQ(QMV_DisconnectDevice(&keyA), 0);
    // After the disconnect it answers 1 though the device is plugged, and a later unplug delivers
    // nothing.
    EXPECT_EQ(QMV_IsDeviceConnected(&keyA), 1);
    pl::UnplugDevice("Velmora A");
    ASSERT_TRUE(pl::WaitUntilDelivered(1000));
    EXPECT_TRUE(receiver.Take().empty());
}

TEST_F(ParamBridgeTest, InjectedBatchesArriveAsTheyStand)
{
    Connect();
    const std::uint8_t malformed[] = {40, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 7};  // a record cut short
    HV::Variant batch;
    batch.SetTyped(T::List, malformed, sizeof malformed);
    // Passed through unchecked; the library delivers the bytes exactly as injected.
    pl::InjectBatch("Velmora A", batch);
    ASSERT_TRUE(pl::WaitUntilDelivered(1000));
    const std::vector<Received> got = receiver.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].batch, batch);
    HV::Variant value;
    std::int32_t id = 0;
    HV::Variant subIndex;
    // Reading the cut-short record fails.
    EXPECT_LT(got[0].batch.GetRecord(0, value, id, subIndex), 0);
}

TEST_F(ParamBridgeTest, FaultsAnswerInsteadOfTheEntryAndEveryCallIsLogged)
{
    // InjectFault takes entry, result and count; count 1 affects one call and 0 every call until
    // ClearFaults, as the checks below show.
    pl::InjectFault("QMV_ConnectDevice", -5, 1);
    EXPECT_EQ(QMV_ConnectDevice(&keyA, &Receiver::Callback, &receiver), -5);
    // The faulted connect made no connection, so this answers 1.
    EXPECT_EQ(QMV_IsDeviceConnected(&keyA), 1) << "the faulted call did nothing";
    EXPECT_EQ(QMV_ConnectDevice(&keyA, &Receiver::Callback, &receiver), 0) << "one call only";
    pl::InjectFault("QMV_IsDeviceConnected", 1, 0);
    EXPECT_EQ(QMV_IsDeviceConnected(&keyA), 1);
    EXPECT_EQ(QMV_IsDeviceConnected(&keyA), 1) << "until cleared";
    pl::ClearFaults();
    EXPECT_EQ(QMV_IsDeviceConnected(&keyA), 0);

    // Clears the log so only the next call is recorded.
    pl::ClearCallLog();
    const HV::ParamDescriptor mode(HV::PSEUDO_PARAM_DIRECT_MONITOR_MODE, HV::Variant());
    const HV::Variant on = Bool(true);
    QMV_SetParamValue(&keyA, &mode, &on);
    const std::vector<pl::CallRecord> log = pl::CallLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].entry, "QMV_SetParamValue");
    EXPECT_EQ(log[0].key, "Velmora A");
    EXPECT_EQ(log[0].id, HV::PSEUDO_PARAM_DIRECT_MONITOR_MODE);
    EXPECT_EQ(log[0].value, on);
    EXPECT_EQ(log[0].result, 0);
    // Logged on the calling thread with the written value and the result.
    EXPECT_EQ(log[0].threadId, GetCurrentThreadId());
    // Drains the answer to the write before TearDown.
    ASSERT_TRUE(pl::WaitUntilDelivered(1000));
}

TEST_F(ParamBridgeTest, EveryCallIsLoggedWithTheTimeItBegan)
{
    using namespace std::chrono_literals;
    pl::ClearCallLog();
    const velmora::platform::Instant start = velmora::platform::Now();
    QMV_IsDeviceConnected(&keyA);
    velmora::platform::RunFor(250ms);
    // The delay applies to later calls of that entry: this one begins at 250 ms and returns at 350
    // ms.
    pl::SetEntryDelay("QMV_IsDeviceConnected", 100);
    QMV_IsDeviceConnected(&keyA);
    EXPECT_EQ(velmora::platform::Now() - start, 350ms) << "the delay ran on the platform's clock";
    QMV_ReleaseAll();
    const std::vector<pl::CallRecord> log = pl::CallLog();
    // Three records: both calls and QMV_ReleaseAll.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].time - start, 0ms);
    EXPECT_EQ(log[1].time - start, 250ms) << "the time the call began, before its delay";
    EXPECT_EQ(log[2].time - start, 350ms) << "an entry without faults or delays";
}

// The single search (flag 1) answers what the test set, the polls (flag 0) 0.
TEST_F(ParamBridgeTest, TheSingleSearchAnswersWhatWasSetAndThePollsDoNot)
{
    auto remote = Device("Velmora R", 0x30, "r");
    remote.remote = true;
    pl::PlugDevice(remote);
    struct Case {
        std::int32_t answer;     // set for the single search
        std::int32_t flag;
        std::int32_t expected;
        unsigned listed;
    };
    // With flag 1 the result is the set answer, and a negative answer lists nothing; with flag 0
    // the result is 0 and the remote device is listed.
    const Case cases[] = {
        {0, 1, 0, 1}, {1, 1, 1, 1}, {1, 0, 0, 1}, {-4, 1, -4, 0}, {-4, 0, 0, 1},
    };
    for (const Case& test : cases) {
        pl::SetSingleSearchAnswer(test.answer);
        HV::Variant devices;
        EXPECT_EQ(QMV_FindRemoteDevices(nullptr, 0, &devices, test.flag), test.expected)
            << "answer " << test.answer << ", flag " << test.flag;
        EXPECT_EQ(devices.GetArrayCount(), test.listed) << "answer " << test.answer << ", flag " << test.flag;
    }
    pl::SetSingleSearchAnswer(1);
    pl::InjectFault("QMV_FindRemoteDevices", -7, 1);
    HV::Variant devices;
    EXPECT_EQ(QMV_FindRemoteDevices(nullptr, 0, &devices, 1), -7) << "a fault takes precedence";
    // The fault covered one call; the set answer 1 returns.
    EXPECT_EQ(QMV_FindRemoteDevices(nullptr, 0, &devices, 1), 1);
    EXPECT_EQ(QMV_FindDevices(nullptr, 0, &devices), 0) << "the local search is not concerned";
    pl::ClearFaults();
    // ClearFaults also put the single-search answer back to 0.
    EXPECT_EQ(QMV_FindRemoteDevices(nullptr, 0, &devices, 1), 0) << "cleared with the faults";
}

// The build without QMV_GetParamRanges: its own module name, every other
// entry, and an installed file at any path reaches it.
TEST_F(ParamBridgeTest, TheBuildWithoutParamRangesIsAModuleOfItsOwn)
{
    // Held for the rest of the program: the records code linked into the
    // module keeps start-up allocations that its unloading would report as leaks.
    static const HMODULE held = LoadLibraryA("ParamBridgeNoRanges.dll");
    ASSERT_NE(held, nullptr);
    // Makes a further path load the module without QMV_GetParamRanges.
    ASSERT_TRUE(velmora::platform::InstallModuleFile(u"C:\\Vendor\\Old\\ParamBridge.dll",
                                                     u"ParamBridgeNoRanges.dll"));
    for (const char* name : {"ParamBridgeNoRanges.dll", "C:\\Vendor\\Old\\ParamBridge.dll"}) {
        HMODULE module = LoadLibraryA(name);
        ASSERT_NE(module, nullptr) << name;
        EXPECT_EQ(GetProcAddress(module, "QMV_GetParamRanges"), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
        const auto find = reinterpret_cast<decltype(&QMV_FindDevices)>(GetProcAddress(module, "QMV_FindDevices"));
        ASSERT_NE(find, nullptr) << name;
        // A separate module instance with its own state, not the linked library.
        EXPECT_NE(reinterpret_cast<void*>(find), reinterpret_cast<void*>(&QMV_FindDevices)) << "a library of its own";
        for (const char* entry : {"QMV_FindRemoteDevices", "QMV_ConnectDevice", "QMV_RequestParamRanges",
                                  "QMV_RequestParamValues", "QMV_GetParamValues", "QMV_GetParamValue",
                                  "QMV_SetParamValue", "QMV_SetParamValues", "QMV_DisconnectDevice",
                                  "QMV_IsDeviceConnected", "QMV_GetDeviceInfo", "QMV_ReleaseAll"})
            EXPECT_NE(GetProcAddress(module, entry), nullptr) << name << " " << entry;
        HV::Variant devices;
        EXPECT_EQ(find(nullptr, 0, &devices), 0) << name;
        // Device A was plugged into the linked library only, so this instance finds none.
        EXPECT_EQ(devices.GetArrayCount(), 0u) << "its devices are its own: " << name;
        // Drops this load's reference; held keeps the module loaded.
        FreeLibrary(module);
    }
}

TEST_F(ParamBridgeTest, OnlyTheLastUsersReleaseJoinsTheThread)
{
    // Four users, as the ASIO driver's four device slots load the library.
    HMODULE users[4];
    for (HMODULE& user : users)
        user = LoadLibraryA("ParamBridge.dll");
    const std::size_t threadsBefore = velmora::platform::LiveThreadCount();
    Connect();
    // Connecting started the one delivery thread.
    EXPECT_EQ(velmora::platform::LiveThreadCount(), threadsBefore + 1);

    for (int i = 0; i < 3; ++i) {
        auto release = reinterpret_cast<void (*)()>(GetProcAddress(users[i], "QMV_ReleaseAll"));
        release();
        FreeLibrary(users[i]);
        pl::UnplugDevice("Velmora A");
        pl::PlugDevice(Device("Velmora A", 0x0A, kPathA));
        ASSERT_TRUE(pl::WaitUntilDelivered(1000));
        // After each of the first three releases, unplug and replug still deliver their two
        // presence batches.
        EXPECT_EQ(receiver.Take().size(), 2u) << "still served after release " << i + 1;
    }
    reinterpret_cast<void (*)()>(GetProcAddress(users[3], "QMV_ReleaseAll"))();
    // The fourth release joined the delivery thread.
    EXPECT_EQ(velmora::platform::LiveThreadCount(), threadsBefore) << "the last release joined the thread";
    EXPECT_EQ(QMV_IsDeviceConnected(&keyA), 1) << "and dropped the connections";
    FreeLibrary(users[3]);

    HV::Variant devices;
    EXPECT_EQ(QMV_FindDevices(nullptr, 0, &devices), 0) << "calls after the release are harmless";
}

TEST_F(ParamBridgeTest, AThreadThatCannotBeMadeHoldsTheBatchesForTheNextAttempt)
{
    // Thread creation fails on this attempt, yet the connect returns 0.
    velmora::platform::InjectFailure("CreateThread");
    ASSERT_EQ(QMV_ConnectDevice(&keyA, &Receiver::Callback, &receiver), 0);
    EXPECT_FALSE(pl::WaitUntilDelivered(100));
    EXPECT_TRUE(receiver.Take().empty());
    // The failed attempt leaves no handles.
    EXPECT_EQ(velmora::platform::LiveHandleCount(), 0u) << "nothing half made is kept";

    pl::InjectBatch("Velmora A", HV::ParamValues());
    // Injecting makes the library try again; the thread now starts and delivers the held presence
    // batch, then the injected one.
    ASSERT_TRUE(pl::WaitUntilDelivered(1000));
    EXPECT_EQ(receiver.Take().size(), 2u) << "the presence batch, then the injected one";
}

} // namespace
