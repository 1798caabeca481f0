// The panel session as a program of the tests: run to its end with its
// output kept, and its screenshots read back.
#pragma once

#include "UiControl.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace velmora::test {

namespace fs = std::filesystem;

// The walk's steps, as its screenshots are named.
inline constexpr const char* kSteps[] = {"01-start",     "02-rate-list-open", "03-rate-48000", "04-buffer-size-drag",
                                         "05-streaming", "06-unplugged",      "07-replugged"};

// The data root the test process set for itself and its children.
inline fs::path DataRoot()
{
    return std::getenv("VELMORA_ROOT");
}

struct SessionRun {
    int status = -1;
    std::string output; // what it printed, shown when a check fails
};

// Runs the session with `arguments` to its end; without a display unless
// `onDisplay`.
inline SessionRun RunSession(const std::string& arguments, bool onDisplay = false)
{
    const std::string log = (DataRoot() / "session.log").string();
    const std::string command = std::string(onDisplay ? "" : "env -u DISPLAY ") + "'" + PANEL_SESSION_PROGRAM +
                                "' " + arguments + " > '" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream file(log);
    std::stringstream output;
    output << file.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output.str()};
}

inline std::optional<velmora::platform::PixelImage> ReadImage(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return velmora::platform::DecodePng(bytes);
}

} // namespace velmora::test
