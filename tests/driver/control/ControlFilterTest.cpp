// The control filter as user mode sees it: opening by path, the device-wide
// control set, the notify event, and bad requests.
#include "ControlFixture.h"

#include <array>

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

// The GETs not met elsewhere, each with the bytes it answers; the caller's
// buffer starts as garbage, so an untouched byte shows.
TEST_F(OpenControlFilterTest, EveryOtherGetAnswersTheDevicesBytes)
{
    ControlHandle& handle = *handle_;
    const auto fresh = [](auto& data) { std::memset(&data, 0xCC, sizeof data); };

    ULONG source[3];
    fresh(source);
    ASSERT_EQ(handle.Get(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_CLOCK_SOURCE, source), ERROR_SUCCESS);
    EXPECT_EQ(source[0], 0u);
    EXPECT_EQ(source[1], 1u); // one source
    EXPECT_EQ(source[2], 0u); // the internal clock selected

    BYTE entry[16];
    fresh(entry);
    ASSERT_EQ(handle.Get(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_CLOCK_SOURCE_ENTRY, entry, 0),
              ERROR_SUCCESS);
    EXPECT_EQ(std::count(entry, entry + 16, 0), 16);
    EXPECT_NE(handle.Get(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_CLOCK_SOURCE_ENTRY, entry, 1),
              ERROR_SUCCESS);

    for (ULONG id : {KSPROPERTY_DEVICECONTROL_EXT_FLAG_A, KSPROPERTY_DEVICECONTROL_EXT_FLAG_B,
                     KSPROPERTY_DEVICECONTROL_EXT_VALUE, KSPROPERTY_DEVICECONTROL_MIXER_ENABLE}) {
        DWORD error = 0;
        EXPECT_EQ(handle.GetWord(KSPROPSETID_DeviceControl, id, &error), 0u) << id;
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << id;
    }
    auto block = std::make_unique<std::array<BYTE, 1024>>();
    block->fill(0xCC);
    ASSERT_EQ(handle.Get(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_EXT_BLOCK, *block), ERROR_SUCCESS);
    EXPECT_EQ(std::count(block->begin(), block->end(), 0), 1024);

    // The mixer switch reads back what was set, any non-zero value as 1.
    ASSERT_EQ(handle.Control(KSPROPERTY_DEVICECONTROL_MIXER_ENABLE, 7), ERROR_SUCCESS);
    EXPECT_EQ(handle.GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_MIXER_ENABLE), 1u);
    ASSERT_EQ(handle.Control(KSPROPERTY_DEVICECONTROL_MIXER_ENABLE, 0), ERROR_SUCCESS);
    EXPECT_EQ(handle.GetWord(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_MIXER_ENABLE), 0u);

    struct ClockSources {
        ULONG count;
        struct {
            LONG index, channel, group, isCurrent;
            char name[32];
        } entries[12];
    } sources;
    static_assert(sizeof(ClockSources) == 580);
    fresh(sources);
    ASSERT_EQ(handle.Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_CLOCK_SOURCES, sources), ERROR_SUCCESS);
    EXPECT_EQ(sources.count, 1u);
    EXPECT_EQ(sources.entries[0].index, 0);
    EXPECT_EQ(sources.entries[0].channel, 0);
    EXPECT_EQ(sources.entries[0].group, 0);
    EXPECT_EQ(sources.entries[0].isCurrent, 1);
    EXPECT_STREQ(sources.entries[0].name, "Internal");
    EXPECT_EQ(sources.entries[11].isCurrent, 0);

    struct ChannelName {
        char16_t name[64];
        ULONG group;
    } name;
    static_assert(sizeof(ChannelName) == 132);
    fresh(name);
    ASSERT_EQ(handle.Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_OUTPUT_CHANNEL_NAME, name, 3),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name.name), u"Out 4");
    EXPECT_EQ(name.name[63], 0);
    EXPECT_EQ(name.group, 0u); // four line outputs: one group
    EXPECT_NE(handle.Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_OUTPUT_CHANNEL_NAME, name, 4),
              ERROR_SUCCESS);
    EXPECT_NE(handle.Get(KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_INPUT_CHANNEL_NAME, name, 0),
              ERROR_SUCCESS);
}

// The mixer window {first row, rows, first column, columns} then 64 x 64 gains.
struct MixerWindow {
    ULONG firstRow;
    ULONG rowCount;
    ULONG firstColumn;
    ULONG columnCount;
    LONGLONG gains[64][64];
};
static_assert(sizeof(MixerWindow) == 32784);

constexpr LONGLONG kUnity = 0x0000000100000000;

// A GET reads the window the caller names in the data part and answers its
// gains with zeros around them; a window reaching outside the engine's
// matrix fails.
TEST_F(OpenControlFilterTest, MixerGainsAnswerTheWindowTheCallerNames)
{
    ControlHandle& handle = *handle_;
    auto window = std::make_unique<MixerWindow>();
    const auto get = [&](ULONG firstRow, ULONG rows, ULONG firstColumn, ULONG columns) {
        std::memset(window.get(), 0xCC, sizeof *window);
        *window = {firstRow, rows, firstColumn, columns, {}};
        std::memset(window->gains, 0xCC, sizeof window->gains);
        return handle.Get(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_MIXER_GAINS, *window);
    };
    const auto answered = [&](ULONG row, ULONG column) { return window->gains[row][column]; };

    // The product's 4 x 4 identity.
    ASSERT_EQ(get(0, 4, 0, 4), ERROR_SUCCESS);
    EXPECT_EQ(window->rowCount, 4u);
    for (ULONG r = 0; r < 64; ++r)
        for (ULONG c = 0; c < 64; ++c)
            ASSERT_EQ(answered(r, c), r == c && r < 4 ? kUnity : 0) << r << "," << c;

    // A window set, then read back through a wider one.
    std::memset(window.get(), 0, sizeof *window);
    *window = {1, 2, 2, 2, {}};
    window->gains[1][2] = kUnity / 2;
    window->gains[1][3] = -kUnity;
    window->gains[2][2] = 0;
    window->gains[2][3] = 3;
    window->gains[0][0] = 5; // outside the window: not written
    ASSERT_EQ(handle.Set(KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_MIXER_GAINS, *window), ERROR_SUCCESS);
    ASSERT_EQ(get(1, 2, 0, 4), ERROR_SUCCESS);
    const LONGLONG rows[2][4] = {{0, kUnity, kUnity / 2, -kUnity}, {0, 0, 0, 3}};
    for (ULONG r = 0; r < 2; ++r)
        for (ULONG c = 0; c < 4; ++c)
            EXPECT_EQ(answered(1 + r, c), rows[r][c]) << r << "," << c;
    EXPECT_EQ(answered(0, 0), 0); // row 0 lies outside the window
    ASSERT_EQ(get(0, 1, 0, 1), ERROR_SUCCESS);
    EXPECT_EQ(answered(0, 0), kUnity);

    // Rows or columns outside the 4 x 4 matrix.
    EXPECT_NE(get(3, 2, 0, 4), ERROR_SUCCESS);
    EXPECT_NE(get(0, 1, 2, 3), ERROR_SUCCESS);
    EXPECT_NE(get(64, 1, 0, 1), ERROR_SUCCESS);
    EXPECT_NE(get(0, 1, 0xFFFFFFFF, 2), ERROR_SUCCESS);
}

} // namespace
} // namespace velmora::test
