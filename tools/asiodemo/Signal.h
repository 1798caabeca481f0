// What the demo plays: the sine of TestSignal.h per channel, or the frames of
// a WAV file (its channels repeated across the outputs, silence after its end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace asiodemo {

class Signal
{
public:
    // The default sines at `rate`.
    explicit Signal(double rate) : m_rate(rate) {}
    // A file's frames: `samples` interleaved, `channels` per frame, full-scale 32-bit.
    Signal(std::vector<std::int32_t> samples, unsigned channels, double rate)
        : m_rate(rate), m_samples(std::move(samples)), m_channels(channels)
    {
    }

    // Writes `count` frames of one output channel, from frame `first` on.
    void Fill(unsigned channel, std::uint64_t first, std::int32_t* out, long count) const;

    bool FromFile() const { return m_channels != 0; }
    // The file's frames; 0 for the sines, which never end.
    std::uint64_t Frames() const { return FromFile() ? m_samples.size() / m_channels : 0; }
    double Rate() const { return m_rate; }
    // One line for the report: "sine 440/550/660/880 Hz" or the file's shape.
    std::string Describe(unsigned outputs) const;

private:
    double m_rate;
    std::vector<std::int32_t> m_samples;
    unsigned m_channels = 0;
};

} // namespace asiodemo
