// The client library's thread against callers that truly race it, on real time.
#include "BridgeTestSupport.h"

#include "PlatformControl.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

using velmora::test::RunTogether;

using namespace paramlib_test;

// Each test runs on real time with device A plugged; TearDown resets the library, dropping
// connections and devices.
class ParamBridgeConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velmora::platform::UseRealTime();
        pl::PlugDevice(Device("Velmora A", 0x0A, "a"));
        keyA = Key("Velmora A");
    }
    void TearDown() override { pl::ResetLibrary(); }

    HV::Variant keyA;
};

// Counts callbacks of one connection running at once: a nonzero previous value of inside means
// another call was still inside.
struct OverlapCheck {
    static void Callback(void* context, const HV::Variant*, const HV::ParamValues* batch)
    {
        auto* self = static_cast<OverlapCheck*>(context);
        if (self->inside.fetch_add(1) != 0)
            self->overlapped = true;
        HV::ParamValues copy(*batch);  // a receiver copies the batch
        self->batches += 1;
        self->inside.fetch_sub(1);
    }
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> batches{0};
};

TEST_F(ParamBridgeConcurrencyTest, CallbacksRunOneAtATimeWhileCallersRace)
{
    OverlapCheck first;
    OverlapCheck second;
    ASSERT_EQ(QMV_ConnectDevice(&keyA, &OverlapCheck::Callback, &first), 0);
    ASSERT_EQ(QMV_ConnectDevice(&keyA, &OverlapCheck::Callback, &second), 0);
    // Makes a racer that writes parameter id 200 times, alternating between two values captured by
    // copy.
    const auto writer = [&](std::int32_t id, HV::Variant a, HV::Variant b) {
        return [=, this] {
            const HV::ParamDescriptor descriptor(id, HV::Variant());
            for (int i = 0; i < 200; ++i)
                QMV_SetParamValue(&keyA, &descriptor, i % 2 ? &a : &b);
        };
    };
    HV::Variant small;
    small = 128;
    HV::Variant large;
    large = 1024;
    double rates[2] = {44100.0, 48000.0};
    HV::Variant rateA;
    rateA.SetTyped(HV::VariantType::Double, &rates[0], 8);
    HV::Variant rateB;
    rateB.SetTyped(HV::VariantType::Double, &rates[1], 8);
    // Runs the racers concurrently: two writers, a requester of ids 0 to 10, a plug and unplug
    // cycler, and a reader of the latencies and the device record.
    RunTogether({
        writer(2, small, large),
        writer(4, rateA, rateB),
        [&] {
            const HV::ParamDescriptors all(HV::ParamRange{0, 11});
            for (int i = 0; i < 200; ++i)
                QMV_RequestParamValues(&keyA, &all);
        },
        [&] {
            for (int i = 0; i < 50; ++i) {
                pl::UnplugDevice("Velmora A");
                pl::PlugDevice(Device("Velmora A", 0x0A, "a"));
            }
        },
        [&] {
            const HV::ParamDescriptor latencies(HV::PSEUDO_PARAM_LATENCIES, HV::Variant());
            for (int i = 0; i < 200; ++i) {
                HV::Variant value;
                QMV_GetParamValue(&keyA, &latencies, &value);
                std::uint8_t record[256];
                QMV_GetDeviceInfo(&keyA, record);
            }
        },
    });
    // All racers have returned; waits for the delivery thread to drain before the counters are
    // read.
    ASSERT_TRUE(pl::WaitUntilDelivered(10000));
    EXPECT_FALSE(first.overlapped.load());
    EXPECT_FALSE(second.overlapped.load());
    // Both connections are to one device, so every batch reaches both and their counts match; the
    // library's total is their sum.
    EXPECT_EQ(first.batches.load(), second.batches.load()) << "every batch reaches every connection";
    EXPECT_EQ(pl::DeliveredBatchCount(), static_cast<std::uint32_t>(first.batches + second.batches));
}

// A callback that stays inside until the test lets it go.
struct Gate {
    // Holds the delivery thread until release is set; leftAt takes the next value of the shared
    // clock, so its order against the disconnect's return can be compared.
    static void Callback(void* context, const HV::Variant*, const HV::ParamValues*)
    {
        auto* self = static_cast<Gate*>(context);
        SetEvent(self->entered);
        WaitForSingleObject(self->release, INFINITE);
        self->leftAt = self->clock.fetch_add(1);
    }
    // Manual-reset events stay set once set.
    Gate() : entered(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Gate()
    {
        CloseHandle(entered);
        CloseHandle(release);
    }
    HANDLE entered;
    HANDLE release;
    std::atomic<int> clock{0};
    int leftAt = -1;
};

TEST_F(ParamBridgeConcurrencyTest, DisconnectReturnsOnlyAfterTheRunningCallback)
{
    Gate gate;
    ASSERT_EQ(QMV_ConnectDevice(&keyA, &Gate::Callback, &gate), 0);
    // The batch delivered on connecting enters the callback and stays there.
    ASSERT_EQ(WaitForSingleObject(gate.entered, 5000), WAIT_OBJECT_0);
    int disconnectedAt = -1;
    RunTogether({
        [&] {
            // Takes its clock value only once the disconnect returns, which must wait for the
            // callback inside.
            QMV_DisconnectDevice(&keyA);
            disconnectedAt = gate.clock.fetch_add(1);
        },
        [&] {
            Sleep(20);  // give the disconnect a chance to overtake the callback
            SetEvent(gate.release);
        },
    });
    // A smaller leftAt means the callback left before the disconnect returned.
    EXPECT_LT(gate.leftAt, disconnectedAt);
    // Injected after the disconnect, so it reaches no connection and the count stays at the one
    // batch from connecting.
    pl::InjectBatch("Velmora A", HV::ParamValues());
    ASSERT_TRUE(pl::WaitUntilDelivered(5000));
    EXPECT_EQ(pl::DeliveredBatchCount(), 1u) << "nothing after the disconnect";
}

} // namespace
