// The demo's default test signal: a sine per output channel, each at its own
// pitch so a listener (or a spectrum) tells the channels apart, at half of
// full scale, as 32-bit samples the way ASIO hosts hand them to the driver.
#pragma once

#include <cmath>
#include <cstdint>

namespace asiodemo {

// Channel c plays A4 (440 Hz), C#5, E5 and A5 in turn, an octave higher for
// every further four channels: an A major chord across the device's outputs.
inline double SineFrequency(unsigned channel)
{
    static constexpr double kChord[4] = {440.0, 550.0, 660.0, 880.0};
    return kChord[channel % 4] * static_cast<double>(1u << (channel / 4 % 4));
}

// Frame `frame` of the channel's sine at `rate` frames per second.
inline std::int32_t SineSample(unsigned channel, std::uint64_t frame, double rate)
{
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kAmplitude = 0.5 * 2147483648.0; // -6 dBFS
    // The phase is taken modulo one cycle in whole frames first, so that it
    // stays exact however long the demo runs.
    const double frequency = SineFrequency(channel);
    const auto cycle = static_cast<std::uint64_t>(rate);
    const double phase = kTwoPi * frequency * static_cast<double>(frame % cycle) / rate;
    return static_cast<std::int32_t>(std::lround(kAmplitude * std::sin(phase)));
}

} // namespace asiodemo
