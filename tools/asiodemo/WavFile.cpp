/*
 * Loads a whole sound file through libsndfile into interleaved 32-bit samples with its channel
 * count and rate, and writes interleaved 16-bit samples as a PCM WAV file. Both functions close
 * any file they opened before they report a failure by throwing std::runtime_error.
 */
#include "WavFile.h"

#include <sndfile.h>

#include <stdexcept>

namespace asiodemo {

WavContent ReadSoundFile(const std::string& path)
{
    SF_INFO info{};
    // In read mode sf_open fills `info` with the file's channel count, sample rate and frame
    // count, which size the buffer below.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    WavContent content;
    content.channels = static_cast<unsigned>(info.channels);
    content.rate = static_cast<unsigned>(info.samplerate);
    content.samples.resize(static_cast<std::size_t>(info.frames) * content.channels);
    // Integer reads scale every format to the full 32-bit range, the ASIO
    // sample type the driver takes.
    const sf_count_t read = sf_readf_int(file, content.samples.data(), info.frames);
    // Trims the buffer to the frames actually read, so a short read leaves no zero-filled tail.
    content.samples.resize(static_cast<std::size_t>(read) * content.channels);
    sf_close(file);
    // Zero channels are rejected because Signal takes a channel count of 0 to mean the sines.
    if (content.channels == 0)
        throw std::runtime_error(path + " has no channels");
    return content;
}

void WriteWav16(const std::string& path, unsigned channels, unsigned rate, const std::vector<std::int16_t>& samples)
{
    SF_INFO info{};
    info.channels = static_cast<int>(channels);
    info.samplerate = static_cast<int>(rate);
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // Only whole frames are written: with 2 channels and 5 samples, 2 frames go out and the last
    // sample is left.
    const auto frames = static_cast<sf_count_t>(samples.size() / channels);
    const sf_count_t written = sf_writef_short(file, samples.data(), frames);
    // A failure at close counts as a failed write too, as does writing fewer frames than asked.
    const int closed = sf_close(file);
    if (written != frames || closed != 0)
        throw std::runtime_error("cannot write " + path + ": the disk refused the samples");
}

} // namespace asiodemo
