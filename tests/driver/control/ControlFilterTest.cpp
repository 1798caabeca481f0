// The control filter as user mode sees it: opening by path, the device-wide
// control set, the notify event, and bad requests.
#include "ControlFixture.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

struct Info {
    ULONG inputs;
    ULONG outputs;
    ULONG productId;
    ULONG one;
    ULONG valueA;
    char name[32];
    ULONG inputKinds[36];
    ULONG outputKinds[36];
    ULONG priming;
};
static_assert(sizeof(Info) == 344);

TEST_F(ControlFilterTest, TheFilterOpensOnlyWhileTheDeviceRunsAndEachStartEnablesItAgain)
{
    // The streaming class enables the descriptor's filters at every start;
    // the driver itself never enables the control filter's interface.
    DWORD error = 0;
    EXPECT_EQ(Open(&error), nullptr);
    EXPECT_NE(error, ERROR_SUCCESS);
    Start();
    EXPECT_NE(Open(), nullptr);
    host_->Stop(ksDevice_);
    EXPECT_EQ(Open(&error), nullptr);
    Start();
    auto handle = Open();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(context_->OpenFilterCount(), 1);
    handle.reset();
    EXPECT_EQ(context_->OpenFilterCount(), 0);
}

TEST_F(ControlFilterTest, DeviceInformationVersionsRatesAndClockDescribeTheProduct)
{
    Start();
    auto handle = Open();
    ASSERT_NE(handle, nullptr);

    Info info;
    std::memset(&info, 0xCC, sizeof info);
    ASSERT_EQ(handle->Get(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_INFO, info), ERROR_SUCCESS);
    EXPECT_EQ(info.inputs, 0u);
    EXPECT_EQ(info.outputs, 4u);
    EXPECT_EQ(info.productId, 0x0107u);
    EXPECT_EQ(info.one, 1u);
    EXPECT_EQ(info.valueA, 512u);
    EXPECT_EQ(strnlen(info.name, 32), std::strlen(info.name));
    EXPECT_GT(std::strlen(info.name), 0u);
    // Kinds beyond the channel count are not the caller's old bytes.
    EXPECT_EQ(info.inputKinds[0], 0u);
    EXPECT_EQ(info.outputKinds[35], 0u);
    EXPECT_EQ(info.priming, 0u);

    ULONG version[9];
    ASSERT_EQ(handle->Get(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_VERSION, version), ERROR_SUCCESS);
    EXPECT_EQ(version[0], 7u);
    EXPECT_EQ(version[3], 3501u);

    EXPECT_EQ(handle->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_SAMPLE_RATE), 44100u);
    EXPECT_EQ(handle->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_CLOCK_STATUS), 1u);
    EXPECT_EQ(handle->GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_STREAMING), 0u);

    ULONG selection[4];
    ASSERT_EQ(handle->Get(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_RATE_SELECTION, selection),
              ERROR_SUCCESS);
    EXPECT_EQ(selection[1], 2u);
    EXPECT_EQ(selection[2], 0u);
    ULONG entry[3];
    ASSERT_EQ(handle->Get(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_RATE_ENTRY, entry, 1), ERROR_SUCCESS);
    EXPECT_EQ(entry[0], selection[0]);
    EXPECT_EQ(entry[2], 48000u);
    EXPECT_NE(handle->Get(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_RATE_ENTRY, entry, 2), ERROR_SUCCESS);

    ULONG sizes[4];
    ASSERT_EQ(handle->Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_BUFFER_SIZES, sizes), ERROR_SUCCESS);
    EXPECT_EQ(sizes[2], 512u);
    EXPECT_LE(sizes[0], sizes[1]);
}

} // namespace
} // namespace velmora::test
