// The future operation: vendor selectors and direct monitoring through the
// client library's pseudo parameters.
#include "HostHarness.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace wrenfield_test {
namespace {

namespace vp = velmora::platform;

// Ids of the client library's monitoring pseudo parameters. The tests match them against logged
// calls and against the values GetDeviceParam reads back for device "A".
constexpr std::int32_t kMode = -240;
constexpr std::int32_t kEnable = -241;
constexpr std::int32_t kGain = -242;

// The gain pseudo parameter's value as the tests read it: left and right gains in decibels, then
// the channel they apply to. With padding this is 24 bytes, which GainOf checks before copying.
struct Gain {
    double left;
    double right;
    std::int32_t channel;
};

// One device with four inputs and four outputs, its driver created and initialized. SetUp then
// waits for delivery, so the sets sent at discovery are already logged when a test first calls
// Sets.
class VendorRequestTest : public WrenfieldTest
{
protected:
    void SetUp() override
    {
        WrenfieldTest::SetUp();
        PlugOne({.inputs = 4, .outputs = 4});
        host.Create();
        ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
        ASSERT_TRUE(pl::WaitUntilDelivered(1000));
    }
    // The pseudo-parameter sets since the last call.
    std::vector<pl::CallRecord> Sets()
    {
        // Drains pending work first, so that a set posted to the deferred-call worker, as "Gd02"
        // does, is in the log before the log is read.
        vp::RunUntilIdle();
        std::vector<pl::CallRecord> sets;
        // Set records are moved out and then the whole log is cleared, other records too, so each
        // call returns only what came after the previous call.
        for (pl::CallRecord& call : pl::CallLog()) {
            if (call.entry == "QMV_SetParamValue")
                sets.push_back(std::move(call));
        }
        pl::ClearCallLog();
        return sets;
    }
    static Gain GainOf(const pl::CallRecord& call)
    {
        std::size_t size = 0;
        const void* data = call.value.GetDataConst(size);
        Gain gain{};
        EXPECT_EQ(size, 24u);
        if (size == 24)
            std::memcpy(&gain, data, sizeof gain);
        return gain;
    }
    // Buffers for inputs 2 and 3 (created inputs 0 and 1).
    void CreateInputs()
    {
        // Both records are inputs. In the created buffers, host index 0 is channel 2 and host
        // index 1 is channel 3, which the gain cases check.
        host.buffers = {{ASIOTrue, 2, {}}, {ASIOTrue, 3, {}}};
        ASSERT_EQ(host.driver->createBuffers(host.buffers.data(), 2, 256, nullptr), ASE_OK);
    }
};

TEST_F(VendorRequestTest, DiscoverySwitchesMonitoringOffAndModeIsSentOnlyWhenItChanges)
{
    // The defaults went out at discovery: enable first, then mode.
    const auto defaults = Sets();
    // Exactly two sets: the enable parameter, then the mode parameter, with the mode off.
    ASSERT_EQ(defaults.size(), 2u);
    EXPECT_EQ(defaults[0].id, kEnable);
    EXPECT_EQ(defaults[1].id, kMode);
    EXPECT_FALSE(defaults[1].value.ToBool());
    LONG on = 1;
    EXPECT_EQ(host.driver->future(Selector("PT09"), &on), ASE_SUCCESS);
    // The repeat is answered with success yet sends nothing, since the mode is already on: two
    // calls give one set.
    EXPECT_EQ(host.driver->future(Selector("PT09"), &on), ASE_SUCCESS);
    const auto sets = Sets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].id, kMode);
    EXPECT_TRUE(pl::GetDeviceParam("A", kMode).ToBool());
    EXPECT_FALSE(pl::GetDeviceParam("A", kEnable).ToBool());

    // "Gd02" goes through the deferred-call worker.
    EXPECT_EQ(host.driver->future(Selector("Gd02"), &on), ASE_SUCCESS);
    const auto enable = Sets();
    ASSERT_EQ(enable.size(), 1u);
    EXPECT_EQ(enable[0].id, kEnable);
    // The call came from a thread other than the test's, so the worker made it.
    EXPECT_NE(enable[0].threadId, GetCurrentThreadId());
    EXPECT_TRUE(pl::GetDeviceParam("A", kEnable).ToBool());
}

TEST_F(VendorRequestTest, InputMonitorSendsGainsInDecibelsToTheOwningDevice)
{
    CreateInputs();
    pl::ClearCallLog();
    // Each record is input, output, gain, state and pan, and 0x20000000 is ASIO's 0 dB. State off
    // gives -200 dB on both sides. Pan 0 gives left 0 dB and right minus infinity. Pan 0x7FFFFFFF
    // gives right 0 dB and left 20·log10(cos(π/2)), which is very low but finite because cos(π/2)
    // in doubles is about 6e-17. Input 0 maps to channel 2 and input 1 to channel 3.
    struct Case {
        ASIOInputMonitor monitor;
        double left;
        double right;
        std::int32_t channel;
    } cases[] = {
        {{0, 0, 0x20000000, ASIOFalse, 0}, -200.0, -200.0, 2},
        {{1, 0, 0x20000000, ASIOTrue, 0}, 0.0, -std::numeric_limits<double>::infinity(), 3},
        {{0, 0, 0x20000000, ASIOTrue, 0x7FFFFFFF}, 20.0 * std::log10(std::cos(std::numbers::pi / 2)), 0.0, 2},
    };
    for (Case& c : cases) {
        EXPECT_EQ(host.driver->future(kAsioSetInputMonitor, &c.monitor), ASE_SUCCESS);
        const auto sets = Sets();
        ASSERT_FALSE(sets.empty());
        // Only the last set is checked, because mode and enable sets may go out before the gain.
        const Gain gain = GainOf(sets.back());
        EXPECT_EQ(sets.back().id, kGain);
        EXPECT_DOUBLE_EQ(gain.left, c.left);
        EXPECT_DOUBLE_EQ(gain.right, c.right);
        EXPECT_EQ(gain.channel, c.channel);
    }
    // Switching monitoring on also turned mode and enable on.
    EXPECT_TRUE(pl::GetDeviceParam("A", kMode).ToBool());
    EXPECT_TRUE(pl::GetDeviceParam("A", kEnable).ToBool());

    // "Gd01": 8192 is 0 dB; the index is that of the created input.
    const struct {
        ULONG input;
        USHORT right;
        USHORT left;
    } gains{1, 8192, 8192};
    // future takes a plain pointer, hence the casts. In this record right comes before left, and
    // index 1 is the second created input, channel 3.
    EXPECT_EQ(host.driver->future(Selector("Gd01"), const_cast<void*>(static_cast<const void*>(&gains))), ASE_SUCCESS);
    const Gain gd01 = GainOf(Sets().back());
    EXPECT_DOUBLE_EQ(gd01.left, 0.0);
    EXPECT_DOUBLE_EQ(gd01.right, 0.0);
    EXPECT_EQ(gd01.channel, 3);
}

TEST_F(VendorRequestTest, SelectorsRefuseBadIndexesAndNullRecords)
{
    // Index 80 is beyond the four inputs, and it is refused in both the monitor record and the
    // "Gd01" record.
    ASIOInputMonitor far{80, 0, 0x20000000, ASIOTrue, 0};
    EXPECT_EQ(host.driver->future(kAsioSetInputMonitor, &far), ASE_InvalidParameter);
    ULONG gains[2] = {80, 0};
    EXPECT_EQ(host.driver->future(Selector("Gd01"), gains), ASE_InvalidParameter);
    // These selectors need a record and refuse a null one. "PT02" accepts null, an unknown
    // selector is answered as not present, and the standard capability queries succeed without a
    // record.
    for (LONG selector : {Selector("Dg01"), Selector("Dg02"), Selector("Gd01"), Selector("Gd02"), Selector("PT01"),
                          Selector("PT05"), Selector("PT06"), Selector("PT08"), Selector("PT09")})
        EXPECT_EQ(host.driver->future(selector, nullptr), ASE_InvalidParameter) << std::hex << selector;
    EXPECT_EQ(host.driver->future(kAsioSetInputMonitor, nullptr), ASE_InvalidParameter);
    EXPECT_EQ(host.driver->future(Selector("PT07"), nullptr), ASE_InvalidParameter);
    EXPECT_EQ(host.driver->future(Selector("PT02"), nullptr), ASE_SUCCESS);
    EXPECT_EQ(host.driver->future(Selector("Zz99"), nullptr), ASE_NotPresent);
    for (LONG standard : {kAsioCanInputMonitor, kAsioCanTimeInfo, kAsioCanTimeCode, kAsioEnableTimeCodeRead})
        EXPECT_EQ(host.driver->future(standard, nullptr), ASE_SUCCESS);
}

TEST_F(VendorRequestTest, ChannelNameAsksForRoomFirst)
{
    // The first call has no text buffer and a zero size, so the driver answers ASE_NoMemory and
    // writes back the room the name needs. A zero size with a buffer is refused as invalid, and so
    // is a channel beyond the four outputs.
    struct {
        LONG channel;
        LONG isInput;
        char* text;
        ULONG size;
    } request{0, ASIOFalse, nullptr, 0};
    EXPECT_EQ(host.driver->future(Selector("PT08"), &request), ASE_NoMemory);
    EXPECT_EQ(request.size, 6u); // "Out 1" and its terminator
    char text[6] = {};
    request.text = text;
    EXPECT_EQ(host.driver->future(Selector("PT08"), &request), ASE_SUCCESS);
    EXPECT_STREQ(text, "Out 1");
    request.size = 0;
    EXPECT_EQ(host.driver->future(Selector("PT08"), &request), ASE_InvalidParameter);
    request.channel = 9;
    request.size = 6;
    EXPECT_EQ(host.driver->future(Selector("PT08"), &request), ASE_InvalidParameter);
}

TEST_F(VendorRequestTest, DeviceDescriptionAndClockReport)
{
    struct Record {
        ULONG word12;
        ULONG word16;
        const char* name;
        const ULONG* inputKinds;
        const ULONG* outputKinds;
        ULONG word340;
    } record{};
    // A capacity one byte short of the record is refused with ASE_NoMemory and value set to 1;
    // with the full size the record is filled.
    struct {
        LONG unused;
        void* record;
        ULONG capacity;
        ULONG value;
    } request{0, &record, sizeof record - 1, 0};
    EXPECT_EQ(host.driver->future(Selector("PT01"), &request), ASE_NoMemory);
    EXPECT_EQ(request.value, 1u);
    request.capacity = sizeof record;
    EXPECT_EQ(host.driver->future(Selector("PT01"), &request), ASE_SUCCESS);
    EXPECT_EQ(record.word16, 0x16u);
    EXPECT_STREQ(record.name, "Velmora");
    EXPECT_EQ(record.word340, 0x340u);

    // The clock report as four words: rate, device rate, clock status and a valid flag.
    LONG report[4] = {};
    EXPECT_EQ(host.driver->future(Selector("Dg02"), report), ASE_SUCCESS);
    EXPECT_EQ(report[0], 48000);
    EXPECT_EQ(report[1], 48000);
    EXPECT_EQ(report[2], 0);
    EXPECT_EQ(report[3], 1);
}

} // namespace
} // namespace wrenfield_test
