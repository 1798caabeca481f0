/*
 * Turns the demo's command-line arguments into DemoOptions and builds its help text. ParseOptions
 * walks the arguments left to right. It takes each value from after '=' in the long form or from
 * the next argument and checks numbers with ParseWhole. It stops at the first bad option with a
 * one-line reason in error. Options not given keep the defaults DemoOptions already holds, and a
 * repeated option overwrites the earlier one.
 */
#include "DemoOptions.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace asiodemo {

namespace {

bool ParseWhole(const std::string& text, long& value)
{
    // strtol would accept a sign, so a leading '-' or '+' is refused before it runs.
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return false;
    // errno is cleared first because strtol only sets ERANGE on overflow; a value past LONG_MAX is
    // then rejected.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // end must reach the terminator, so "12ms" fails; parsed <= 0 also refuses "0".
    if (errno != 0 || *end != '\0' || parsed <= 0)
        return false;
    // value is written only on success.
    value = parsed;
    return true;
}

} // namespace

bool ParseOptions(int argc, const char* const* argv, DemoOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Help only sets a flag and parsing goes on, so a later bad option still fails.
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            continue;
        }
        // "--name=value" or "--name value" / "-x value".
        std::string name(arg), value;
        bool hasValue = false;
        // Only a long option splits at '=': "--rate=48000" gives name "--rate" and value "48000",
        // while "-r=48000" stays whole and is unknown.
        if (const auto equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
            name = std::string(arg.substr(0, equals));
            value = std::string(arg.substr(equals + 1));
            hasValue = true;
        }
        // Consumes the next argument and advances i past it, so "-r 48000" uses two arguments; a
        // value starting with '-' is still taken.
        const auto takeValue = [&]() {
            if (hasValue)
                return true;
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };

        if (name == "-b" || name == "--buffer-size") {
            if (!takeValue())
                return false;
            // "min" stores kSmallestBuffer, -1, which ParseWhole can never produce.
            if (value == "min") {
                options.bufferSize = DemoOptions::kSmallestBuffer;
            } else if (!ParseWhole(value, options.bufferSize)) {
                error = "buffer size must be a positive number of frames or \"min\", not \"" + value + "\"";
                return false;
            }
        } else if (name == "-r" || name == "--rate") {
            long rate = 0;
            if (!takeValue())
                return false;
            if (!ParseWhole(value, rate)) {
                error = "sample rate must be a positive number of hertz, not \"" + value + "\"";
                return false;
            }
            // Any positive whole number passes here; "48000" becomes 48000.0.
            options.sampleRate = static_cast<double>(rate);
        } else if (name == "-n" || name == "--switches") {
            if (!takeValue())
                return false;
            // One interval between arrivals needs two switches, so "1" parses but is refused.
            if (!ParseWhole(value, options.switches) || options.switches < 2) {
                error = "switches must be a number from 2 on (two switches make the first interval), not \"" +
                        value + "\"";
                return false;
            }
        } else if (name == "-s" || name == "--seconds") {
            if (!takeValue())
                return false;
            if (!ParseWhole(value, options.seconds)) {
                error = "seconds must be a positive whole number, not \"" + value + "\"";
                return false;
            }
        } else if (name == "-l" || name == "--load") {
            if (!takeValue())
                return false;
            // ParseWhole refuses zero, so "0" is let through separately; it writes nothing and
            // load keeps its current value.
            if (value != "0" && !ParseWhole(value, options.load)) {
                error = "load must be a number of busy threads, not \"" + value + "\"";
                return false;
            }
        } else if (name == "-i" || name == "--input") {
            if (!takeValue())
                return false;
            // Any text is taken here, even an empty one.
            options.input = value;
        } else if (name == "-o" || name == "--output") {
            if (!takeValue())
                return false;
            // Refuses an empty name such as "--output=".
            if (value.empty()) {
                error = "the output file needs a name";
                return false;
            }
            options.output = value;
        } else {
            // Reports the argument as typed, including any "=value" part.
            error = "unknown option \"" + std::string(arg) + "\"";
            return false;
        }
    }
    return true;
}

std::string Usage(const std::string& program)
{
    // Adjacent literals join into one string, so only program is inserted at run time.
    return "Usage: " + program + " [options]\n"
           "Streams a test signal through the Velmora ASIO driver to the emulated device on\n"
           "real time, writes what the device received to a WAV file and prints the\n"
           "device's xruns and the host's lateness against each half's deadline.\n"
           "\n"
           "  -b, --buffer-size N  frames per buffer half, or \"min\" for the driver's smallest\n"
           "                       (default: the driver's preferred size)\n"
           "  -r, --rate HZ        sample rate, 44100 or 48000 (default: the input file's rate,\n"
           "                       else the driver's current one)\n"
           "  -n, --switches N     buffer switches to play, at least 2 (default: --seconds, or\n"
           "                       the whole input file)\n"
           "  -s, --seconds S      seconds to play when --switches is not given (default: 3)\n"
           "  -l, --load N         N busy threads at normal priority for the run's length, to\n"
           "                       see the figures on a loaded machine (default: 0)\n"
           "  -i, --input FILE     sound file to play, its channels repeated across the outputs\n"
           "                       (default: a sine per output, 440/550/660/880 Hz at -6 dBFS)\n"
           "  -o, --output FILE    WAV file for what the device received (default: asiodemo.wav)\n"
           "  -h, --help           this text\n"
           "\n"
           "Exit status: 0 when every switch arrived and the file was written, 1 when the\n"
           "driver or the device failed, 2 for a bad option.\n";
}

} // namespace asiodemo
