// The whole driver under the Plug and Play host over the simulated device,
// with the real audio engine, hub and isochronous streaming (the MIDI side
// stands in), and clients of the hub that play and record known signals.
#pragma once

#include "../usb/UsbFixture.h"

#include "AudioHub.h"
#include "IsochronousStream.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace velmora::test {

using namespace std::chrono_literals;
using usbdevice::PacketRecord;
using usbdevice::TransferRecord;

class StreamComponents final : public CoreComponents {
public:
    AudioEngine* CreateAudioEngine(DeviceCore& core) override { return engine = new AudioEngine(core); }
    MidiPort* CreateMidiPort(DeviceCore& core) override { return new FakeMidiPort(trace, core); }
    MidiTransfers* CreateMidiTransfers(DeviceCore&) override { return new FakeMidiTransfers(trace); }
    IsochronousStreaming* CreateStreaming(UsbTransport& transport) override
    {
        return stream = new IsochronousStream(transport);
    }

    Trace trace;
    AudioEngine* engine = nullptr;
    IsochronousStream* stream = nullptr;
};

// The sample a signal has in frame f of channel c: distinct per channel and
// counting up, never 0 at the start.
inline std::uint16_t SignalSample(std::uint32_t frame, std::uint32_t channel)
{
    return static_cast<std::uint16_t>(frame + 1 + channel * 0x4000);
}

// A render pin's part: plays SignalSample in blocks of `frames`, stored in
// `bytes` per sample (the signal in the top 16 bits, the rest 0x5A so that
// truncation shows), submitting the next block from OnPeriod.
class SignalPlayer final : public RenderClientCallback {
public:
    SignalPlayer(AudioHub& hub, ULONG frames, ULONG bytes, ULONG channels)
        : hub_(hub), frames_(frames), bytes_(bytes), channels_(channels),
          block_(static_cast<std::size_t>(frames) * bytes * channels)
    {
        client = hub_.AddRenderClient(this);
    }
    ~SignalPlayer() { hub_.RemoveRenderClient(client); }

    LONG Configure()
    {
        AudioConfiguration configuration{};
        hub_.GetConfiguration(&configuration);
        return client->Configure(configuration, frames_, bytes_, channels_, 0);
    }
    LONG Start()
    {
        FillNext();
        return hub_.SubmitRenderBlock(client);
    }
    void Stop() { hub_.StopRenderClient(client); }

    void OnPeriod(RenderHubClient*) override
    {
        ++periods;
        FillNext();
        hub_.SubmitRenderBlock(client);
    }
    void OnFormatChange(RenderHubClient*, ULONG) override { ++formatChanges; }
    void OnHubFlags(RenderHubClient*, ULONG flags) override { hubFlags |= flags; }
    void OnStreamEvent(LONG code) override { streamEvents.push_back(code); }

    RenderHubClient* client = nullptr;
    ULONG periods = 0;
    ULONG formatChanges = 0;
    ULONG hubFlags = 0;
    std::vector<LONG> streamEvents;

private:
    void FillNext()
    {
        BYTE* out = block_.data();
        for (ULONG f = 0; f < frames_; ++f, ++next_) {
            for (ULONG c = 0; c < channels_; ++c) {
                const std::uint16_t sample = SignalSample(next_, c);
                for (ULONG b = 0; b + 2 < bytes_; ++b)
                    *out++ = 0x5A;
                *out++ = static_cast<BYTE>(sample);
                *out++ = static_cast<BYTE>(sample >> 8);
            }
        }
        client->SetBuffer(block_.data(), 0);
    }

    AudioHub& hub_;
    ULONG frames_;
    ULONG bytes_;
    ULONG channels_;
    std::vector<BYTE> block_;
    std::uint32_t next_ = 0;
};

// Configures a capture or direct client of the hub for blocks of `frames`
// at the hub's configuration (4 bytes a sample, every input channel), hands
// it its first block and activates it.
inline LONG StartCaptureClient(AudioHub& hub, CaptureHubClient* client, ULONG frames, PVOID buffer)
{
    AudioConfiguration configuration{};
    hub.GetConfiguration(&configuration);
    LONG status = client->Configure(configuration, frames, 4, 0, 0);
    if (status == 0)
        status = client->SetBuffer(buffer, 0);
    return status == 0 ? hub.SetCaptureClientActive(client, true) : status;
}

// A direct-buffer client's part on the hub: counts completed blocks and
// hands the next one at once; records the flags the hub passes on. Given
// output channels, it also writes SignalSample's next block of frames on each
// of them at every completed block, as the direct-buffer client does (the
// signal in the top 16 bits, the rest 0x5A so that truncation shows).
class DirectRecorder final : public CaptureClientCallback {
public:
    DirectRecorder(AudioHub& hub, ULONG frames, ULONG outputs = 0)
        : hub_(hub), frames_(frames), outputs_(outputs), samples_(outputs)
    {
        client = hub_.AddDirectClient(this);
        if (outputs != 0)
            client->SetRenderSink(&hub_);
        for (ULONG c = 0; c < outputs; ++c) {
            samples_[c].resize(frames);
            channels_.push_back(samples_[c].data());
        }
    }
    ~DirectRecorder()
    {
        hub_.RemoveDirectClient(client);
        hub_.DeleteDirectClient(client);
    }

    LONG Start() { return StartCaptureClient(hub_, client, frames_, buffers_); }
    void Stop() { hub_.SetCaptureClientActive(client, false); }

    void OnPeriod(CaptureHubClient*) override
    {
        ++blocks;
        if (outputs_ != 0) {
            // The client was placed a period before its first block: that
            // block goes one block further on, as the direct-buffer
            // client's does.
            if (next == 0)
                hub_.AdvanceRenderPosition(client, frames_);
            for (ULONG f = 0; f < frames_; ++f)
                for (ULONG c = 0; c < outputs_; ++c)
                    samples_[c][f] = static_cast<std::uint32_t>(SignalSample(next + f, c)) << 16 | 0x5A5A;
            client->WriteOutput(channels_.data());
            next += frames_;
        }
        client->SetBuffer(buffers_, 0);
    }
    void OnFormatChange(CaptureHubClient*, ULONG) override { ++formatChanges; }
    void OnHubFlags(CaptureHubClient*, ULONG flags) override
    {
        if ((flags & kHubFlagRestart) != 0)
            restartedAt = next;
        hubFlags |= flags;
    }

    DirectHubClient* client = nullptr;
    ULONG blocks = 0;
    ULONG formatChanges = 0;
    ULONG hubFlags = 0;
    std::uint32_t next = 0;        // the signal's frame the next block starts with
    std::uint32_t restartedAt = 0; // `next` when the stream last restarted under the client

private:
    AudioHub& hub_;
    ULONG frames_;
    ULONG outputs_;
    std::vector<std::vector<std::uint32_t>> samples_;
    std::vector<PVOID> channels_;
    PVOID buffers_[1] = {};
};

class StreamTest : public testing::Test, protected HostedDriver {
protected:
    void SetUp() override
    {
        platform::UseVirtualTime();
        InstallCoreComponents(&components);
    }

    void TearDown() override
    {
        if (host != nullptr && ksDevice != nullptr && !removed) {
            host->Stop(ksDevice);
            host->Remove(ksDevice);
        }
        host.reset();
        plugged.reset();
        InstallCoreComponents(nullptr);
    }

    void AddAndStart(DeviceDescription description = BuildProductDescription())
    {
        ASSERT_NO_FATAL_FAILURE(LoadDriverWithDevice(std::move(description)));
        ASSERT_NE(context->Device(), nullptr);
        ASSERT_NE(context->Hub(), nullptr);
        ASSERT_EQ(host->Start(ksDevice), STATUS_SUCCESS);
        platform::RunUntilIdle();
    }

    SimulatedDevice& Device() { return plugged->device; }
    AudioHub& Hub() { return *context->Hub(); }
    AudioEngine& Engine() { return *components.engine; }
    IsochronousStream& Stream() { return *components.stream; }

    // Switches the idle device to the rate at `index` and lets the request run.
    void SwitchRate(ULONG index)
    {
        ULONG key = 0;
        AudioConfiguration configuration{};
        Hub().GetConfiguration(&configuration);
        key = configuration.configurationId;
        Hub().SetRateIndex(&key, index);
        platform::RunFor(50ms);
    }

    // Whether the OUT endpoint carried `count` frames of SignalSample on
    // `channels` channels one after another, bit for bit, from the first
    // place it carried frame `first` on.
    testing::AssertionResult PlayedSignalFrom(std::uint32_t first, std::uint32_t count, ULONG channels) const
    {
        const std::vector<std::uint16_t> samples = OutputSamples();
        const std::size_t frames = samples.size() / channels;
        const auto played = [&](std::size_t at, std::uint32_t frame) {
            for (ULONG c = 0; c < channels; ++c)
                if (samples[at * channels + c] != SignalSample(frame, c))
                    return false;
            return true;
        };
        std::size_t at = 0;
        while (at < frames && !played(at, first))
            ++at;
        if (at == frames)
            return testing::AssertionFailure() << "frame " << first << " never played";
        if (frames - at < count)
            return testing::AssertionFailure() << "only " << frames - at << " frames played from frame " << first;
        for (std::uint32_t f = 0; f < count; ++f)
            if (!played(at + f, first + f))
                return testing::AssertionFailure() << "frame " << first + f << " did not play in its place";
        return testing::AssertionSuccess();
    }

    // The frames the OUT endpoint carried, as 16-bit samples of `channels`.
    std::vector<std::uint16_t> OutputSamples() const
    {
        const auto record = plugged->device.Stream(0x01);
        std::vector<std::uint16_t> samples(record.bytes.size() / 2);
        std::memcpy(samples.data(), record.bytes.data(), samples.size() * 2);
        return samples;
    }

    StreamComponents components;
    bool removed = false;
};

} // namespace velmora::test
