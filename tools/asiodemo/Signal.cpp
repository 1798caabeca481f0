/*
 * Produces one output channel's samples at a time, either computed sines or frames picked from the
 * stored interleaved file samples, plus a one-line description of which it plays.
 */
#include "Signal.h"

#include "TestSignal.h"

#include <cstdio>

namespace asiodemo {

void Signal::Fill(unsigned channel, std::uint64_t first, std::int32_t* out, long count) const
{
    // Each sine sample is computed from its absolute frame number, so any `first` continues the
    // wave without stored state.
    if (!FromFile()) {
        for (long f = 0; f < count; ++f)
            out[f] = SineSample(channel, first + static_cast<std::uint64_t>(f), m_rate);
        return;
    }
    const std::uint64_t frames = Frames();
    // Outputs wrap over the file's channels: with a 2-channel file, output 3 plays source channel
    // 1.
    const unsigned source = channel % m_channels;
    for (long f = 0; f < count; ++f) {
        const std::uint64_t frame = first + static_cast<std::uint64_t>(f);
        // Frames past the file's end become silence instead of reading beyond the vector.
        out[f] = frame < frames ? m_samples[frame * m_channels + source] : 0;
    }
}

std::string Signal::Describe(unsigned outputs) const
{
    if (FromFile()) {
        char text[96];
        std::snprintf(text, sizeof text, "%u-channel file, %llu frames (%.2f s)", m_channels,
                      static_cast<unsigned long long>(Frames()), static_cast<double>(Frames()) / m_rate);
        return text;
    }
    std::string text = "sine ";
    for (unsigned c = 0; c < outputs; ++c) {
        if (c != 0)
            text += '/';
        text += std::to_string(static_cast<long>(SineFrequency(c)));
    }
    return text + " Hz";
}

} // namespace asiodemo
