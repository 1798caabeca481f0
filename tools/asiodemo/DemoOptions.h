// The demo's command line, in the manner of the usual ASIO test hosts.
#pragma once

#include <string>

namespace asiodemo {

struct DemoOptions {
    long bufferSize = 0;    // frames per half; 0: the driver's preferred size, kSmallestBuffer: its smallest
    static constexpr long kSmallestBuffer = -1;
    double sampleRate = 0;  // 0: the input file's rate, else the driver's current one
    long switches = 0;      // 0: `seconds`, or the whole input file
    long seconds = 0;       // 0: about three seconds
    long load = 0;          // busy threads at normal priority beside the run
    std::string input;      // a sound file to play instead of the sines
    std::string output = "asiodemo.wav";
    bool help = false;
};

// Reads the arguments after the program's name. On a bad option returns
// false with a one-line reason in `error`.
bool ParseOptions(int argc, const char* const* argv, DemoOptions& options, std::string& error);

// The --help text.
std::string Usage(const std::string& program);

} // namespace asiodemo
