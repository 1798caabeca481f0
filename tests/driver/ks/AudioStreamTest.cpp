// Audio played through a render pin the way the system's audio stack plays
// it, as the simulated device receives it; a pin whose rate the device does
// not run at; the stored endpoint formats following the rate; frames and
// pins when the device goes away.
#include "AudioDeviceFixture.h"
#include "ControlFilter.h"

namespace velmora::test {
namespace {

constexpr ULONG kDeviceChannels = 4; // the device's 16-bit output frame

// A stereo signal without zero samples, so that it stands out of the
// silence around it: 16-bit samples, or 24 valid bits in 32-bit containers.
struct Signal {
    std::vector<BYTE> bytes;
    std::vector<int16_t> expected; // left, right per frame, as 16-bit device samples
};

Signal MakeSignal(ULONG frames, WORD containerBits)
{
    Signal signal;
    for (ULONG i = 0; i < frames; ++i) {
        for (int channel = 0; channel < 2; ++channel) {
            const int32_t magnitude = static_cast<int32_t>(0x1200 + (i * 977 + channel * 331) % 0x6D00);
            const int32_t sample16 = channel == 0 ? magnitude : -magnitude;
            if (containerBits == 16) {
                const auto sample = static_cast<int16_t>(sample16);
                const auto* p = reinterpret_cast<const BYTE*>(&sample);
                signal.bytes.insert(signal.bytes.end(), p, p + 2);
                signal.expected.push_back(sample);
            } else {
                // 24 valid bits with a low part the device cannot carry.
                const int32_t sample = static_cast<int32_t>(static_cast<uint32_t>(sample16) << 16) |
                                       static_cast<int32_t>(((i * 13 + 7) & 0xFF) << 8);
                const auto* p = reinterpret_cast<const BYTE*>(&sample);
                signal.bytes.insert(signal.bytes.end(), p, p + 4);
                signal.expected.push_back(static_cast<int16_t>(sample >> 16));
            }
        }
    }
    return signal;
}

// Channels `first` and `first + 1` of what the device received, from the
// first frame that is not silent.
std::vector<int16_t> ReceivedPair(const SimulatedDevice& device, ULONG first)
{
    const auto bytes = device.Stream(usbdevice::kAudioOutEndpoint).bytes;
    const size_t frames = bytes.size() / (kDeviceChannels * 2);
    std::vector<int16_t> pair;
    bool started = false;
    for (size_t f = 0; f < frames; ++f) {
        int16_t samples[kDeviceChannels];
        std::memcpy(samples, bytes.data() + f * kDeviceChannels * 2, sizeof samples);
        started = started || samples[first] != 0 || samples[first + 1] != 0;
        if (started) {
            pair.push_back(samples[first]);
            pair.push_back(samples[first + 1]);
        }
    }
    return pair;
}

struct PlayCase {
    DWORD rate;
    WORD bits;
};

class RenderTest : public AudioDeviceTest, public testing::WithParamInterface<PlayCase> {};

TEST_P(RenderTest, TheDeviceReceivesWhatTheStackPlays)
{
    const PlayCase c = GetParam();
    AddAndStart();
    KsStackClient client(PathOf(u"Velmora Out 3-4"));
    ASSERT_TRUE(client.IsOpen());
    DWORD error = 0;
    ASSERT_TRUE(client.Connect(0, PcmFormat(2, c.rate, c.bits, c.bits == 16 ? 16 : 24), error)) << error;
    ASSERT_EQ(client.SetState(KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));

    // 150 ms in stream frames of 2000 sample frames (written as blocks of
    // 512, 512, 512 and 464), the last one shorter; three in flight.
    const ULONG frames = c.rate * 3 / 20 + 7;
    const Signal signal = MakeSignal(frames, c.bits);
    const ULONG blockAlign = 2 * c.bits / 8;
    client.Play(signal.bytes, 2000 * blockAlign, 3);
    ASSERT_TRUE(client.WaitAllDone());
    for (const auto& done : client.TakeCompleted())
        EXPECT_EQ(done.status, STATUS_SUCCESS);
    platform::RunFor(std::chrono::milliseconds(20));
    EXPECT_EQ(Device().SamplingFrequency(usbdevice::kAudioOutEndpoint), c.rate);

    std::vector<int16_t> received = ReceivedPair(Device(), 2);
    ASSERT_GE(received.size(), signal.expected.size());
    received.resize(signal.expected.size());
    EXPECT_EQ(received, signal.expected);
    // Channels 1-2 belong to another endpoint and stay silent.
    EXPECT_TRUE(ReceivedPair(Device(), 0).empty());

    ASSERT_EQ(client.SetState(KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    client.Close();
}

INSTANTIATE_TEST_SUITE_P(Formats, RenderTest,
                         testing::Values(PlayCase{44100, 16}, PlayCase{48000, 16}, PlayCase{44100, 32},
                                         PlayCase{48000, 32}),
                         [](const testing::TestParamInfo<PlayCase>& info) {
                             return std::to_string(info.param.rate) + "Hz" + std::to_string(info.param.bits) + "bit";
                         });

// --- A rate the device does not run at ------------------------------------------------

// The control filter's handle, which sets the device's rate as the control
// panel does.
KsStackClient OpenControlFilter(PKSDEVICE device)
{
    for (PKSFILTERFACTORY f = KsDeviceGetFirstChildFilterFactory(device); f != nullptr;
         f = KsFilterFactoryGetNextSiblingFilterFactory(f))
        if (f->FilterDescriptor == &ControlFilterDescriptor())
            return KsStackClient(kernel::DeviceInterfacePaths(f).at(0));
    return KsStackClient(std::string{});
}

DWORD SetDeviceRate(KsStackClient& control, ULONG rate)
{
    const KSPROPERTY request{KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, KSPROPERTY_TYPE_SET};
    DWORD returned = 0;
    return control.Property(false, &request, sizeof request, &rate, sizeof rate, returned);
}

// A render pin whose switch to its rate was refused (another pin runs the
// device at 44.1 kHz) stays in Run but plays nothing at the other rate: its
// frames come back as not played. Once the device runs at its rate, with no
// state change of its own, its next frames play.
TEST_F(AudioDeviceTest, ARenderPinPlaysNothingWhileTheDeviceRunsAtAnotherRate)
{
    AddAndStart();
    KsStackClient other(PathOf(u"Velmora Out 1-2"));
    KsStackClient pin(PathOf(u"Velmora Out 3-4"));
    DWORD error = 0;
    ASSERT_TRUE(other.Connect(0, PcmFormat(2, 44100, 16, 16), error)) << error;
    ASSERT_TRUE(pin.Connect(0, PcmFormat(2, 48000, 16, 16), error)) << error;
    ASSERT_EQ(other.SetState(KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    other.Play(std::vector<BYTE>(44100 * 4, 0x11), 441 * 4, 3);
    platform::RunFor(std::chrono::milliseconds(20));
    ASSERT_EQ(Device().SamplingFrequency(usbdevice::kAudioOutEndpoint), 44100u);

    EXPECT_EQ(pin.SetState(KSSTATE_RUN), 31u); // ERROR_GEN_FAILURE
    pin.Play(MakeSignal(4800, 16).bytes, 480 * 4, 2);
    ASSERT_TRUE(pin.WaitAllDone());
    const auto refused = pin.TakeCompleted();
    EXPECT_EQ(refused.size(), 10u);
    for (const auto& done : refused)
        EXPECT_EQ(done.status, STATUS_CANCELLED);
    platform::RunFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(ReceivedPair(Device(), 2).empty());

    // The other pin stops and the device is set to 48 kHz: the pin, still in
    // Run, plays what comes next.
    ASSERT_EQ(other.SetState(KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    platform::RunFor(std::chrono::milliseconds(50));
    KsStackClient control = OpenControlFilter(ksDevice);
    ASSERT_TRUE(control.IsOpen());
    ASSERT_EQ(SetDeviceRate(control, 48000), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(platform::RunUntil(
        [&] { return Device().SamplingFrequency(usbdevice::kAudioOutEndpoint) == 48000; },
        std::chrono::milliseconds(1000)));
    const Signal signal = MakeSignal(4800, 16);
    pin.Play(signal.bytes, 2000 * 4, 3);
    ASSERT_TRUE(pin.WaitAllDone());
    for (const auto& done : pin.TakeCompleted())
        EXPECT_EQ(done.status, STATUS_SUCCESS);
    platform::RunFor(std::chrono::milliseconds(20));
    EXPECT_EQ(Device().SamplingFrequency(usbdevice::kAudioOutEndpoint), 48000u);
    std::vector<int16_t> received = ReceivedPair(Device(), 2);
    ASSERT_GE(received.size(), signal.expected.size());
    received.resize(signal.expected.size());
    EXPECT_EQ(received, signal.expected);
}

// --- Stored endpoint formats ----------------------------------------------------------

constexpr char16_t kRenderRoot[] =
    u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render\\";
constexpr char16_t kDeviceIdValue[] = u"{b3f8fa53-0004-438e-9003-51a46e139bfc},2";
constexpr char16_t kFormatValue[] = u"{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0";
constexpr char16_t kSilentFormatValue[] = u"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0";

// A stored device format: tag, size, then a stereo 16-bit wave format.
std::vector<BYTE> StoredFormat(ULONG rate)
{
    std::vector<BYTE> blob(8 + sizeof(WAVEFORMATEX));
    const ULONG header[2] = {0x41, sizeof(WAVEFORMATEX)};
    WAVEFORMATEX wave{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
    std::memcpy(blob.data(), header, sizeof header);
    std::memcpy(blob.data() + 8, &wave, sizeof wave);
    return blob;
}

void StoreEndpoint(const std::u16string& endpoint, const std::u16string* deviceId, ULONG rate, ULONG silentRate)
{
    const std::u16string path = kRenderRoot + endpoint + u"\\Properties";
    CreateKeyPath(path);
    if (deviceId != nullptr) {
        ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, path.c_str(), kDeviceIdValue, REG_SZ,
                                        const_cast<char16_t*>(deviceId->c_str()),
                                        static_cast<ULONG>((deviceId->size() + 1) * 2)),
                  STATUS_SUCCESS);
    }
    std::vector<BYTE> blob = StoredFormat(rate);
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, path.c_str(), kFormatValue, REG_BINARY, blob.data(),
                                    static_cast<ULONG>(blob.size())),
              STATUS_SUCCESS);
    blob = StoredFormat(silentRate);
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, path.c_str(), kSilentFormatValue, REG_BINARY, blob.data(),
                                    static_cast<ULONG>(blob.size())),
              STATUS_SUCCESS);
}

// {rate, bytes per second} of a stored format.
std::pair<ULONG, ULONG> StoredRate(const std::u16string& endpoint, const char16_t* value)
{
    const std::u16string path = kRenderRoot + endpoint + u"\\Properties";
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE key = nullptr;
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes)))
        return {};
    alignas(8) BYTE record[128] = {};
    ULONG size = 0;
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, value);
    ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, record, sizeof record, &size);
    ZwClose(key);
    const BYTE* data = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(record)->Data;
    ULONG rate;
    ULONG average;
    std::memcpy(&rate, data + 12, 4);
    std::memcpy(&average, data + 16, 4);
    return {rate, average};
}

TEST_F(AudioDeviceTest, RunRewritesThisDevicesStoredFormatsAndTheStopRestoresTheDefaultRate)
{
    AddAndStart();
    const std::u16string ours = u"{1}." + std::u16string(context->HardwareIdPrefix()) + u"&REV_0100\\5&1";
    const std::u16string other = u"{1}.USB\\VID_FFFF&PID_0001&REV_0100\\5&2";
    // Enumerated in this order: a subkey without a device id right after
    // this device's must not be taken for it.
    StoreEndpoint(u"{0.0.0.00000000}.{a-ours}", &ours, 44100, 0);
    StoreEndpoint(u"{0.0.0.00000000}.{b-no-id}", nullptr, 44100, 44100);
    StoreEndpoint(u"{0.0.0.00000000}.{c-other}", &other, 44100, 44100);

    KsStackClient client(PathOf(u"Velmora Out 1-2"));
    DWORD error = 0;
    ASSERT_TRUE(client.Connect(0, PcmFormat(2, 48000, 16, 16), error)) << error;
    ASSERT_EQ(client.SetState(KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    client.Play(MakeSignal(4800, 16).bytes, 480 * 4, 2);
    ASSERT_TRUE(client.WaitAllDone());
    platform::RunUntilIdle();

    using Stored = std::pair<ULONG, ULONG>;
    EXPECT_EQ(StoredRate(u"{0.0.0.00000000}.{a-ours}", kFormatValue), Stored(48000, 192000));
    EXPECT_EQ(StoredRate(u"{0.0.0.00000000}.{a-ours}", kSilentFormatValue), Stored(0, 0)); // never rewritten
    for (const char16_t* endpoint : {u"{0.0.0.00000000}.{b-no-id}", u"{0.0.0.00000000}.{c-other}"}) {
        EXPECT_EQ(StoredRate(endpoint, kFormatValue), Stored(44100, 176400));
        EXPECT_EQ(StoredRate(endpoint, kSilentFormatValue), Stored(44100, 176400));
    }

    // With the stream stopped the device goes back to the driver-wide rate.
    ASSERT_EQ(client.SetState(KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    platform::RunFor(std::chrono::milliseconds(50));
    EXPECT_EQ(StoredRate(u"{0.0.0.00000000}.{a-ours}", kFormatValue), Stored(44100, 176400));
    EXPECT_EQ(StoredRate(u"{0.0.0.00000000}.{c-other}", kFormatValue), Stored(44100, 176400));
    client.Close();
}

// --- The device going away -----------------------------------------------------------------

TEST_F(AudioDeviceTest, FramesInFlightCompleteAsNotConnectedWhenTheDeviceIsPulled)
{
    AddAndStart();
    KsStackClient client(PathOf(u"Velmora Multi Out"));
    DWORD error = 0;
    ASSERT_TRUE(client.Connect(0, PcmFormat(4, 44100, 16, 16), error)) << error;
    ASSERT_EQ(client.SetState(KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    std::vector<BYTE> sound(44100 * 8, 0x11);
    client.Play(sound, 4410 * 8, 3);
    platform::RunFor(std::chrono::milliseconds(30));
    ASSERT_GT(client.InFlight(), 0u);
    EXPECT_TRUE(context->IsAnyAudioPinActive());

    host->SurpriseRemove(ksDevice);
    platform::RunUntilIdle();
    EXPECT_FALSE(context->IsAnyAudioPinActive());

    // Removal with the handles still open, then the stack lets go; the
    // test's leak check sees every block and handle back.
    host->Remove(ksDevice);
    ksDevice = nullptr;
    platform::RunUntilIdle();
    bool notConnected = false;
    for (const auto& done : client.TakeCompleted()) {
        EXPECT_NE(done.status, STATUS_SUCCESS);
        notConnected = notConnected || done.status == STATUS_DEVICE_NOT_CONNECTED;
    }
    EXPECT_TRUE(notConnected);
    client.Close();
    platform::RunUntilIdle();
}

// A device stopped and started by Plug and Play while a render pin runs: the
// frames it holds complete as not connected, frames that came during the
// stop wait, and after the start the pin, still in Run, plays them without
// any further frame arriving.
TEST_F(AudioDeviceTest, ARunningRenderPinCompletesItsFramesAtADeviceStopAndPlaysAgainAfterTheStart)
{
    AddAndStart();
    KsStackClient client(PathOf(u"Velmora Out 3-4"));
    DWORD error = 0;
    ASSERT_TRUE(client.Connect(0, PcmFormat(2, 44100, 16, 16), error)) << error;
    ASSERT_EQ(client.SetState(KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    client.Play(std::vector<BYTE>(4 * 4410 * 4, 0x11), 4410 * 4, 4);
    platform::RunFor(std::chrono::milliseconds(30));
    ASSERT_EQ(client.InFlight(), 4u);

    ASSERT_EQ(host->QueryStop(ksDevice), STATUS_SUCCESS);
    host->Stop(ksDevice);
    platform::RunUntilIdle();
    const auto stopped = client.TakeCompleted();
    ASSERT_EQ(stopped.size(), 4u);
    for (const auto& done : stopped)
        EXPECT_EQ(done.status, STATUS_DEVICE_NOT_CONNECTED);

    const ULONG frames = 2205;
    const Signal signal = MakeSignal(2 * frames, 16);
    client.Play(signal.bytes, frames * 4, 2);
    platform::RunFor(std::chrono::milliseconds(20));
    EXPECT_EQ(client.InFlight(), 2u);
    EXPECT_TRUE(client.TakeCompleted().empty());

    ASSERT_EQ(host->Start(ksDevice), STATUS_SUCCESS);
    ASSERT_TRUE(client.WaitAllDone());
    for (const auto& done : client.TakeCompleted())
        EXPECT_EQ(done.status, STATUS_SUCCESS);
    platform::RunFor(std::chrono::milliseconds(20));
    // After what the first stream played, the new frames whole and in order.
    const std::vector<int16_t> received = ReceivedPair(Device(), 2);
    EXPECT_NE(std::search(received.begin(), received.end(), signal.expected.begin(), signal.expected.end()),
              received.end());
    ASSERT_EQ(client.SetState(KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    client.Close();
}

TEST_F(AudioDeviceTest, ARenderPinStopsCleanlyWithFramesStillQueued)
{
    AddAndStart();
    KsStackClient client(PathOf(u"Velmora Out 1-2"));
    DWORD error = 0;
    ASSERT_TRUE(client.Connect(0, PcmFormat(2, 44100, 16, 16), error)) << error;
    ASSERT_EQ(client.SetState(KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    client.Play(std::vector<BYTE>(44100 * 4, 0x22), 4410 * 4, 4);
    platform::RunFor(std::chrono::milliseconds(25));
    ASSERT_EQ(client.SetState(KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    platform::RunUntilIdle();
    // The stream stopped and a new one starts from the beginning.
    EXPECT_FALSE(context->IsAnyAudioPinActive());
    ASSERT_EQ(client.SetState(KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    client.Play(std::vector<BYTE>(4410 * 4, 0x33), 4410 * 4, 1);
    EXPECT_TRUE(client.WaitAllDone(std::chrono::milliseconds(3000)));
    client.Close();
}

} // namespace
} // namespace velmora::test
