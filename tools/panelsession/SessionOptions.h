// The session tool's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace panelsession {

struct SessionOptions {
    // Headless even when DISPLAY names a display.
    bool headless = false;
    // On a display: play the walk there too (headless always plays it).
    bool walk = false;
    // Where the screenshots go, one folder per skin.
    std::string screenshots = "build/release/panel-screenshots";
    // The installation's data folder; empty: a fresh one, removed at the end.
    std::string dataRoot;
    // On a display: its DPI instead of the one the X server reports.
    int dpi = 0;
};

// The options, or nullopt with `error` set for a bad command line.
std::optional<SessionOptions> ParseOptions(const std::vector<std::string>& arguments, std::string& error);

extern const char* const kUsage;

} // namespace panelsession
