#include "RealDevice.h"

#include "../../driver/control/ControlFixture.h"

namespace wrenfield_test {

// The control-filter tests' own set-up and tear-down, run outside a test body.
struct RealDevice::Rig : velmora::test::ControlFilterTest {
    void TestBody() override {}
    using ControlFilterTest::SetUp;
    using ControlFilterTest::TearDown;
    using ControlFilterTest::Start;
    using ControlFilterTest::path_;
    using ControlFilterTest::Device;
};

RealDevice::RealDevice() : m_rig(std::make_unique<Rig>())
{
    m_rig->SetUp();
    m_rig->Start();
}

RealDevice::~RealDevice() { m_rig->TearDown(); }

const std::string& RealDevice::ControlPath() const { return m_rig->path_; }

unsigned RealDevice::Outputs() const { return velmora::usbdevice::ProductOptions{}.outputChannels; }

unsigned long RealDevice::OutputRate() const
{
    return m_rig->Device().SamplingFrequency(velmora::usbdevice::kAudioOutEndpoint);
}

std::vector<std::int16_t> RealDevice::Played(unsigned channel) const
{
    const auto bytes = m_rig->Device().Stream(velmora::usbdevice::kAudioOutEndpoint).bytes;
    const unsigned channels = Outputs();
    std::vector<std::int16_t> samples;
    for (std::size_t at = 2 * channel; at + 1 < bytes.size(); at += 2 * channels)
        samples.push_back(static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8));
    return samples;
}

} // namespace wrenfield_test
