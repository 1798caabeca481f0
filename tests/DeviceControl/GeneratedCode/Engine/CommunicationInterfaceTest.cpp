// The communication interface: the hand-over of received batches, remote
// searches, the refused writes and the stored device key.
#include "EngineTestSupport.h"

#include "DeviceCommunicationInterface.h"
#include "EngineValues.h"

#include "Utilities/Storage/Array.h"

namespace {

using namespace engine_test;
using HV::RCPtr;
using HV::Variant;

// Keeps every batch handed over, with the receive thread's pass it came in.
struct RecordingReceiver : DeviceCommunicationReceiver {
    void ReceiveParamValues(const HV::ParamValues& batch) override { batches.push_back(batch); }
    // Every other delivery is refused with E_FAIL; these tests only look at parameter batches.
    HRESULT ReceiveOther(std::int32_t, const Variant&, const Variant&) override { return E_FAIL; }

    std::vector<HV::ParamValues> batches;
};

// One record: the given id, an empty sub-index and an int32 value.
HV::ParamValues Batch(std::int32_t id, std::int32_t value)
{
    HV::ParamValues batch;
    batch.SetSingle(id, Variant(), HV::MakeInt32Value(value));
    return batch;
}

// The result of GetRecord is ignored, so the batch must hold at least one record.
std::int32_t FirstValue(const HV::ParamValues& batch)
{
    Variant value;
    std::int32_t id;
    Variant subIndex;
    batch.GetRecord(0, value, id, subIndex);
    return value.ToInt32();
}

class CommunicationInterfaceTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        communication = new LDeviceCommunicationInterface();
        // An ASSERT in SetUp stops the test before its body runs.
        ASSERT_EQ(communication->Initialize(), 0);
    }
    void TearDown() override
    {
        // The interface is released before DeviceFixture resets the library and runs idle work, so
        // work posted on its release runs there.
        communication = nullptr;
        DeviceFixture::TearDown();
    }

    // As the library's thread would: the callback with this interface.
    void Arrive(const HV::ParamValues& batch)
    {
        // Calls the static callback the way the library would, with the interface as its context
        // and null for the second argument.
        LDeviceCommunicationInterface::OnParamValuesReceived(communication.Get(), nullptr, &batch);
    }

    RCPtr<LDeviceCommunicationInterface> communication;
    RecordingReceiver receiver;
};

TEST_F(CommunicationInterfaceTest, QueuedBatchesArriveInOrderAndOnlyWhileDeliveryIsOn)
{
    communication->SetReceiver(&receiver);
    communication->SetDeliveryEnabled(true);
    for (int i = 1; i <= 3; ++i)
        Arrive(Batch(4, i));
    // Batches are counted only after pending work has run.
    velmora::platform::RunUntilIdle();
    ASSERT_EQ(receiver.batches.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FirstValue(receiver.batches[i]), i + 1);

    communication->SetDeliveryEnabled(false);
    Arrive(Batch(4, 10));
    velmora::platform::RunUntilIdle();
    communication->SetDeliveryEnabled(true);
    Arrive(Batch(4, 11));
    velmora::platform::RunUntilIdle();
    // The batch that arrived while delivery was off is not held for later: there are 4 batches,
    // not 5, and the fourth carries 11.
    ASSERT_EQ(receiver.batches.size(), 4u) << "the batch queued while delivery was off is dropped";
    EXPECT_EQ(FirstValue(receiver.batches[3]), 11);
}

// Many batches before the receive thread runs: the ring grows and keeps them all.
TEST_F(CommunicationInterfaceTest, TheQueueGrowsAndDropsNoBatch)
{
    communication->SetReceiver(&receiver);
    communication->SetDeliveryEnabled(true);
    // All 300 arrive before any pending work runs.
    for (int i = 0; i < 300; ++i)
        Arrive(Batch(2, i));
    velmora::platform::RunUntilIdle();
    ASSERT_EQ(receiver.batches.size(), 300u);
    EXPECT_EQ(FirstValue(receiver.batches[299]), 299);
}

TEST_F(CommunicationInterfaceTest, WaitingForARemoteChangePollsEvery250Milliseconds)
{
    const HV::Array<GUID> noFilter;
    HV::Array<Variant> devices;
    pl::ClearCallLog();
    const auto start = velmora::platform::Now();
    // With a 1500 ms limit and a search every 250 ms, the searches fall at 0, 250, … 1500 ms:
    // seven in all, i from 0 to 6. The result is 1 when nothing changed, and each search carries
    // an empty filter value.
    EXPECT_EQ(communication->WaitForRemoteDeviceListChange(noFilter, devices, 1500), 1);
    const auto searches = CallsOf("QMV_FindRemoteDevices");
    ASSERT_EQ(searches.size(), 7u);
    for (std::size_t i = 0; i < searches.size(); ++i) {
        EXPECT_EQ(searches[i].time - start, std::chrono::milliseconds(250 * i)) << i;
        EXPECT_EQ(searches[i].value.GetType(), HV::VariantType::Empty);
    }

    pl::ClearCallLog();
    // A zero timeout still makes exactly one search.
    EXPECT_EQ(communication->WaitForRemoteDeviceListChange(noFilter, devices, 0), 1);
    EXPECT_EQ(CallsOf("QMV_FindRemoteDevices").size(), 1u);

    pl::PlugDevice(Device("Remote R", true));
    EXPECT_EQ(communication->WaitForRemoteDeviceListChange(noFilter, devices, 1500), 0);
    ASSERT_EQ(devices.GetCount(), 1u);
    EXPECT_STREQ(devices.GetAt(0)->GetString(), "Remote R");

    // A failing call makes the wait return E_FAIL, not the library's -5, unlike FindRemoteDevices
    // below.
    pl::InjectFault("QMV_FindRemoteDevices", -5, 1);
    EXPECT_EQ(communication->WaitForRemoteDeviceListChange(noFilter, devices, 1500), E_FAIL);
}

// The connection thread keeps the list a search gave: a search that fails
// must leave the caller's list as it was, one that succeeds replaces it.
TEST_F(CommunicationInterfaceTest, OnlyASearchThatSucceedsReplacesTheCallersList)
{
    const HV::Array<GUID> noFilter;
    pl::PlugDevice(Device("Remote R", true));
    struct Case {
        const char* what;
        std::int32_t answer;
        bool fault;
        std::int32_t result;
        // answer is the library's search result, or the error code of the failing call when fault
        // is set. The answers 0 and 1 replace the list; negative results keep "Kept K".
        const char* listed;
    } cases[] = {
        {"found", 0, false, 0, "Remote R"},
        {"found, search again", 1, false, 1, "Remote R"},
        {"refused by the library", -3, false, -3, "Kept K"},
        {"failed call", -5, true, -5, "Kept K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pl::ClearFaults();
        // While faulting, the search answer is set to 0, so only the injected fault decides the
        // result.
        pl::SetSingleSearchAnswer(c.fault ? 0 : c.answer);
        if (c.fault)
            pl::InjectFault("QMV_FindRemoteDevices", c.answer, 1);
        HV::Array<Variant> devices;
        devices.Append(Text("Kept K"));
        EXPECT_EQ(communication->FindRemoteDevices(noFilter, devices), c.result);
        ASSERT_EQ(devices.GetCount(), 1u);
        EXPECT_STREQ(devices.GetAt(0)->GetString(), c.listed);
    }
}

TEST_F(CommunicationInterfaceTest, WritesThatNeverReachTheLibrary)
{
    const HV::ParamDescriptor monitor(HV::PSEUDO_PARAM_DIRECT_MONITOR_ENABLE, Variant());
    const HV::ParamDescriptor report(HV::PSEUDO_PARAM_CONNECTION_REPORT, Variant());
    pl::ClearCallLog();
    // Without a receiver, writes are refused.
    EXPECT_EQ(communication->SetParamValue(HV::ParamDescriptor(4, Variant()), HV::MakeDoubleValue(48000.0)), E_FAIL)
        << "no receiver yet";
    communication->SetReceiver(&receiver);
    // These ids are refused with E_FAIL and make no library call.
    for (std::int32_t id : {-240, -241, -242})
        EXPECT_EQ(communication->SetParamValue(HV::ParamDescriptor(id, Variant()), HV::MakeBoolValue(true)), E_FAIL)
            << id;
    EXPECT_TRUE(pl::CallLog().empty());

    // The connection report is answered locally: the receiver gets one batch holding the report
    // id, an empty sub-index and the list {int64 7, true}, so the int32 7 comes back as int64.
    EXPECT_EQ(communication->SetParamValue(report, HV::MakeInt32Value(7)), 0);
    EXPECT_TRUE(pl::CallLog().empty());
    ASSERT_EQ(receiver.batches.size(), 1u);
    ASSERT_EQ(receiver.batches[0].GetArrayCount(), 1u);
    Variant value;
    std::int32_t id;
    Variant subIndex;
    ASSERT_EQ(receiver.batches[0].GetRecord(0, value, id, subIndex), 0);
    EXPECT_EQ(id, HV::PSEUDO_PARAM_CONNECTION_REPORT);
    EXPECT_EQ(subIndex.GetType(), HV::VariantType::Empty);
    EXPECT_TRUE(value == HV::MakeListValue({HV::MakeInt64Value(7), HV::MakeBoolValue(true)}));
}

TEST_F(CommunicationInterfaceTest, AFailedConnectKeepsTheKeyItWasGiven)
{
    Variant key;
    // Before any connect, the key is empty and the call returns -3.
    EXPECT_EQ(communication->GetDeviceKey(key), -3);
    EXPECT_EQ(key.GetType(), HV::VariantType::Empty);
    EXPECT_LT(communication->Connect(Text("nobody")), 0);
    // Even though the connect failed, the key given to it is still reported.
    EXPECT_EQ(communication->GetDeviceKey(key), -3);
    EXPECT_STREQ(key.GetString(), "nobody");

    ASSERT_EQ(communication->Connect(Text(kDeviceKey)), 0);
    EXPECT_EQ(communication->GetDeviceKey(key), 0);
    EXPECT_STREQ(key.GetString(), kDeviceKey.c_str());
    EXPECT_EQ(communication->Disconnect(), 0);
    EXPECT_EQ(communication->GetDeviceKey(key), -3) << "the key stays after a disconnect";
    EXPECT_STREQ(key.GetString(), kDeviceKey.c_str());
}

// An interface that never got a binding answers the pseudo parameters
// itself and refuses the rest.
TEST(CommunicationWithoutBindingTest, AnswersItsOwnPseudoParameters)
{
    // There is no fixture here, so virtual time is switched on directly.
    velmora::platform::UseVirtualTime();
    RCPtr<LDeviceCommunicationInterface> communication(new LDeviceCommunicationInterface());
    struct Case {
        std::int32_t id;
        std::int32_t result;
        Variant value;
    };
    Variant maker;
    maker.Set("Corvane Professional");
    Variant product;
    product.Set("Velmora");
    // Device connected gives true, the maker and product names give their texts, device text gives
    // -1 with an empty value, and an ordinary id such as 4 gives E_FAIL.
    const Case cases[] = {
        {HV::PSEUDO_PARAM_DEVICE_CONNECTED, 0, HV::MakeBoolValue(true)},
        {HV::PSEUDO_PARAM_MAKER_NAME, 0, maker},
        {HV::PSEUDO_PARAM_PRODUCT_NAME, 0, product},
        {HV::PSEUDO_PARAM_DEVICE_TEXT, -1, Variant()},
        {4, E_FAIL, Variant()},
    };
    for (const Case& test : cases) {
        Variant value;
        EXPECT_EQ(communication->GetParamValue(HV::ParamDescriptor(test.id, Variant()), value), test.result) << test.id;
        EXPECT_TRUE(value == test.value) << test.id;
    }
    HV::Array<Variant> devices;
    // Searching for devices without a binding returns -1.
    EXPECT_EQ(communication->FindDevices(HV::Array<GUID>(), devices), -1);
    EXPECT_FALSE(communication->IsDeviceConnected());
    communication = nullptr;
    // Lets any work posted by the interface's release run before the test ends.
    velmora::platform::RunUntilIdle();
}

} // namespace
