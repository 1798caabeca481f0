/*
 * Parses the session tool's arguments into SessionOptions and holds the usage text printed after a
 * parse error. Arguments are read left to right, so a repeated option keeps its last value. The
 * first bad argument stops parsing, leaves its reason in `error` and yields nullopt.
 */
#include "SessionOptions.h"

#include <charconv>

namespace panelsession {

// The defaults listed here mirror the initialisers in SessionOptions.
const char* const kUsage =
    "usage: velmora_panel_session [--headless] [--walk] [--screenshots DIR] [--data-root DIR] [--dpi N]\n"
    "  --headless         run without a display even when DISPLAY is set (both skins, with the walk)\n"
    "  --walk             on a display: play the walk there and take its screenshots\n"
    "  --screenshots DIR  folder of the screenshots (default build/release/panel-screenshots)\n"
    "  --data-root DIR    the installation's data folder (default: a fresh one, removed at the end)\n"
    "  --dpi N            on a display: its dots per inch, 48 to 480\n";

std::optional<SessionOptions> ParseOptions(const std::vector<std::string>& arguments, std::string& error)
{
    SessionOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool takesValue = argument == "--screenshots" || argument == "--data-root" || argument == "--dpi";
        // Checked before the branches so that `arguments[++i]` below never reads past the end: a
        // trailing "--dpi" fails here.
        if (takesValue && i + 1 == arguments.size()) {
            error = argument + " needs a value";
            return std::nullopt;
        }
        if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--walk") {
            options.walk = true;
        } else if (argument == "--screenshots") {
            options.screenshots = arguments[++i];
        } else if (argument == "--data-root") {
            options.dataRoot = arguments[++i];
        } else if (argument == "--dpi") {
            const std::string& text = arguments[++i];
            int dpi = 0;
            // from_chars accepts no leading spaces or plus sign. Together with the end check,
            // "96x" and " 96" are refused rather than read as 96. A number too large for int sets
            // `failure`, and "-96" parses but fails the range check.
            const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), dpi);
            if (failure != std::errc() || end != text.data() + text.size() || dpi < 48 || dpi > 480) {
                error = "--dpi takes a whole number from 48 to 480, not \"" + text + "\"";
                return std::nullopt;
            }
            options.dpi = dpi;
        } else {
            error = "unknown option \"" + argument + "\"";
            return std::nullopt;
        }
    }
    // Only an explicit empty value reaches this, since the field starts with a default folder: for
    // example --screenshots "".
    if (options.screenshots.empty()) {
        error = "--screenshots needs a folder";
        return std::nullopt;
    }
    return options;
}

} // namespace panelsession
