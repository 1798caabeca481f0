// The demo's command line, in the manner of the usual ASIO test hosts.
#pragma once

#include <string>

namespace asiodemo {

struct DemoOptions {
    long bufferSize = 0;    // frames per half; 0: the driver's preferred size
    double sampleRate = 0;  // 0: the input file's rate, else the driver's current one
    long switches = 0;      // 0: about three seconds, or the whole input file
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
