// The whole driver over the simulated product device, as the system's audio
// stack meets it: the audio filter factories it makes at start, opened and
// streamed through with the stack's test client.
#pragma once

#include "../usb/UsbFixture.h"
#include "AudioFilterFactory.h"
#include "DirectBuffer.h"
#include "KsStackClient.h"
#include "KsTestControl.h"

#include <ksmedia.h>

#include <cstring>
#include <string>
#include <vector>

namespace velmora::test {

// A KSDATAFORMAT_WAVEFORMATEX with a WAVEFORMATEXTENSIBLE of the given shape
// (blockAlign 0: channels x containerBits / 8).
inline std::vector<BYTE> PcmFormat(WORD channels, DWORD rate, WORD containerBits, WORD validBits,
                                   WORD blockAlign = 0)
{
    std::vector<BYTE> bytes(sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE));
    KSDATAFORMAT format{};
    format.FormatSize = static_cast<ULONG>(bytes.size());
    format.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    format.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    WAVEFORMATEXTENSIBLE wave{};
    wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wave.Format.nChannels = channels;
    wave.Format.nSamplesPerSec = rate;
    wave.Format.wBitsPerSample = containerBits;
    wave.Format.nBlockAlign = blockAlign != 0 ? blockAlign : static_cast<WORD>(channels * containerBits / 8);
    wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * rate;
    wave.Format.cbSize = 22;
    wave.Samples.wValidBitsPerSample = validBits;
    wave.dwChannelMask = channels == 2 ? 3 : 0;
    wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    std::memcpy(bytes.data(), &format, sizeof format);
    std::memcpy(bytes.data() + sizeof format, &wave, sizeof wave);
    return bytes;
}

// A caller's audio range as the stack offers it.
inline std::vector<BYTE> AudioRange(const GUID& specifier, ULONG channels, ULONG minBits, ULONG maxBits,
                                    ULONG minRate, ULONG maxRate)
{
    KSDATARANGE_AUDIO range{};
    range.DataRange.FormatSize = sizeof range;
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    range.DataRange.Specifier = specifier;
    range.MaximumChannels = channels;
    range.MinimumBitsPerSample = minBits;
    range.MaximumBitsPerSample = maxBits;
    range.MinimumSampleFrequency = minRate;
    range.MaximumSampleFrequency = maxRate;
    const auto* bytes = reinterpret_cast<const BYTE*>(&range);
    return {bytes, bytes + sizeof range};
}

inline WAVEFORMATEXTENSIBLE WaveOf(const std::vector<BYTE>& format)
{
    WAVEFORMATEXTENSIBLE wave{};
    std::memcpy(&wave, format.data() + format.size() - sizeof wave, sizeof wave);
    return wave;
}

class AudioDeviceTest : public testing::Test, protected HostedDriver {
protected:
    void SetUp() override
    {
        platform::UseVirtualTime();
    }

    void TearDown() override
    {
        host.reset();
        plugged.reset();
        // A rate set through the control filter is the driver's, not the device's.
        ResetDriverWideValues();
    }

    void AddAndStart()
    {
        ASSERT_NO_FATAL_FAILURE(LoadDriverWithDevice(BuildProductDescription()));
        ASSERT_EQ(host->Start(ksDevice), STATUS_SUCCESS);
        platform::RunUntilIdle();
    }

    // Every filter factory of the device, in creation order.
    std::vector<PKSFILTERFACTORY> Factories()
    {
        std::vector<PKSFILTERFACTORY> factories;
        for (PKSFILTERFACTORY f = KsDeviceGetFirstChildFilterFactory(ksDevice); f != nullptr;
             f = KsFilterFactoryGetNextSiblingFilterFactory(f))
            if (AudioFilterFactory::OfFactory(f) != nullptr)
                factories.push_back(f);
        return factories;
    }

    PKSFILTERFACTORY FactoryNamed(const std::u16string& name)
    {
        for (PKSFILTERFACTORY f : Factories())
            if (name == AudioFilterFactory::OfFactory(f)->Request().name)
                return f;
        return nullptr;
    }

    std::string PathOf(const std::u16string& name)
    {
        PKSFILTERFACTORY factory = FactoryNamed(name);
        if (factory == nullptr)
            return {};
        const auto paths = kernel::DeviceInterfacePaths(factory);
        return paths.empty() ? std::string{} : paths.front();
    }

    SimulatedDevice& Device() { return plugged->device; }

};

} // namespace velmora::test
