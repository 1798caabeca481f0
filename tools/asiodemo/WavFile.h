// WAV files through libsndfile: the input the demo plays and the record of
// what the device received.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace asiodemo {

struct WavContent {
    unsigned channels = 0;
    unsigned rate = 0;
    std::vector<std::int32_t> samples; // interleaved, full-scale 32-bit whatever the file's format
};

// Reads a whole sound file; throws std::runtime_error with libsndfile's reason.
WavContent ReadSoundFile(const std::string& path);

// Writes interleaved 16-bit samples as a 16-bit PCM WAV file; throws std::runtime_error.
void WriteWav16(const std::string& path, unsigned channels, unsigned rate, const std::vector<std::int16_t>& samples);

} // namespace asiodemo
