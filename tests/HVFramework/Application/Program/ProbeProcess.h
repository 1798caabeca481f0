// The probe program as a process of the tests: started with a script and
// arguments in the tests' data root, headless or on an X display.
#pragma once

#include "TestProcess.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

class Probe : public PipedProcess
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
    Probe(const std::string& script, const std::vector<std::string>& arguments, const std::optional<std::string>& display)
        : PipedProcess(PROBE_PROGRAM, arguments, Environment(script, display))
    {
    }

private:
    static std::vector<std::string> Environment(const std::string& script, const std::optional<std::string>& display)
    {
        std::vector<std::string> environment = EnvironmentWithout({"PROBE_SCRIPT", "DISPLAY"});
        environment.push_back("PROBE_SCRIPT=" + script);
        if (display)
            environment.push_back("DISPLAY=" + *display);
        return environment;
    }
};

} // namespace velmora::test
