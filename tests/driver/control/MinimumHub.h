// A stand-in for the product's audio hub in tests: the product's hub, whose
// smallest client block a test may raise past every block a client takes, so
// that the hub refuses to activate any client, whose largest client block a
// test may lower, and which tells when a direct client is taken out of it.
#pragma once

#include "AudioHub.h"
#include "DeviceCore.h"
#include "DeviceParts.h"

namespace velmora::test {

class MinimumHub final : public AudioHub {
public:
    explicit MinimumHub(AudioEngine& engine) : AudioHub(engine) {}
    void OnConfiguration(const AudioConfiguration& configuration) override
    {
        AudioConfiguration raised = configuration;
        if (configuration.minimumBufferFrames != minimum_) {
            for (ULONG i = 0; i < configuration.rateCount && i < kRates; ++i)
                own_[i] = configuration.minimumBufferFrames != nullptr ? configuration.minimumBufferFrames[i] : 0;
        }
        raised.minimumBufferFrames = minimum_;
        if (largest_ != 0)
            raised.maximumBufferFrames = largest_;
        Refuse(refusing_);
        AudioHub::OnConfiguration(raised);
    }
    // What the owner of a direct client said of it when the client was taken
    // out of the hub: whether it still had it, streaming.
    void RemoveDirectClient(DirectHubClient* client) override
    {
        if (owner != nullptr)
            ownerActiveAtRemoval = owner->IsActive();
        AudioHub::RemoveDirectClient(client);
    }
    // Whether the client was still active as it left the hub's list.
    void UnlinkCaptureClient(CaptureHubClient* client) override
    {
        activeAtUnlink = client->IsActive();
        AudioHub::UnlinkCaptureClient(client);
    }
    DirectBufferClient* owner = nullptr;
    bool ownerActiveAtRemoval = false;
    bool activeAtUnlink = false;

    // A configuration change as the engine reports one: the configuration
    // the hub holds under the next id.
    void ChangeFormat()
    {
        AudioConfiguration next{};
        GetConfiguration(&next);
        next.configurationId += 1;
        OnConfiguration(next);
    }

    void Refuse(bool refuse)
    {
        refusing_ = refuse;
        for (ULONG i = 0; i < kRates; ++i)
            minimum_[i] = refuse ? 0x10000 : own_[i];
    }

    // From the next configuration on, no client may take blocks longer than
    // `frames` (0: the configuration's own largest).
    void LimitBlocks(ULONG frames) { largest_ = frames; }

private:
    static constexpr ULONG kRates = 16;
    ULONG own_[kRates] = {};
    ULONG minimum_[kRates] = {};
    bool refusing_ = false;
    ULONG largest_ = 0;
};

class MinimumHubParts final : public DeviceParts {
public:
    AudioHub* CreateAudioHub(UsbAudioDevice& device) override
    {
        DeviceCore* core = device.GetEngineCore();
        return hub = core != nullptr ? new MinimumHub(core->Engine()) : nullptr;
    }
    MinimumHub* hub = nullptr;
};

} // namespace velmora::test
