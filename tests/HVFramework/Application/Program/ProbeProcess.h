// The probe program as a process of the tests: started with a script and
// arguments in the tests' data root, headless or on an X display, its
// standard input and output piped, its error output kept.
#pragma once

#include "ChildProcess.h"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

class Probe : public ChildProcess
{
public:
    // Headless unless `onDisplay`: then on the display the tests run on.
    Probe(const std::string& script, const std::vector<std::string>& arguments = {}, bool onDisplay = false)
        : Probe(script, arguments,
                onDisplay && std::getenv("DISPLAY") != nullptr ? std::optional<std::string>(std::getenv("DISPLAY"))
                                                                : std::nullopt)
    {
    }
    // On the X display `display` (":<n>"), or headless without one.
    Probe(const std::string& script, const std::vector<std::string>& arguments,
          const std::optional<std::string>& display)
        : ChildProcess(Arguments(arguments), Settings(script, display))
    {
    }

private:
    static std::vector<std::string> Arguments(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all{PROBE_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }

    static Options Settings(const std::string& script, const std::optional<std::string>& display)
    {
        static std::atomic<int> started{0};
        Options options;
        options.environment.push_back("PROBE_SCRIPT=" + script);
        if (display)
            options.environment.push_back("DISPLAY=" + *display);
        else
            options.unset.push_back("DISPLAY");
        // In this test's own data root, which goes with the test: a failing
        // test shows it (ChildProcess.h).
        options.output = std::string(std::getenv("VELMORA_ROOT")) + "/probe-" + std::to_string(++started) + ".err";
        options.piped = true;
        return options;
    }
};

} // namespace velmora::test
