// The panel session as a program of the tests: run to its end with its
// output kept, and its screenshots read back.
#pragma once

#include "ChildProcess.h"
#include "UiControl.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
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

using SessionRun = ProgramRun;

// Runs the session with `arguments` to its end; without a display unless
// `onDisplay`. Whatever it starts ends with it.
inline SessionRun RunSession(std::vector<std::string> arguments, bool onDisplay = false)
{
    arguments.insert(arguments.begin(), PANEL_SESSION_PROGRAM);
    ChildProcess::Options options;
    if (!onDisplay)
        options.unset = {"DISPLAY"};
    options.output = (DataRoot() / "session.log").string();
    return RunProgram(std::move(arguments), options);
}

inline std::optional<velmora::platform::PixelImage> ReadImage(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return velmora::platform::DecodePng(bytes);
}

} // namespace velmora::test
