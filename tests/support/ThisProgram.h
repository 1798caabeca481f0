// Running this test program again as a second process: one test selected,
// with one more environment entry telling it what to do. It runs as every
// program of the tests does (ChildProcess.h): in a process group of its own,
// waited for with a deadline, ended with the test.
#pragma once

#include "ChildProcess.h"

#include <string>
#include <vector>

namespace velmora::test {

class ThisProgram : public ChildProcess
{
public:
    // This program started with `--gtest_filter=<filter>` and the entry
    // "NAME=value" added to its environment.
    ThisProgram(const std::string& filter, const std::string& environmentEntry, Options options = {})
        : ChildProcess({"/proc/self/exe", "--gtest_filter=" + filter}, WithEntry(std::move(options), environmentEntry))
    {
    }

private:
    static Options WithEntry(Options options, const std::string& entry)
    {
        options.environment.push_back(entry);
        return options;
    }
};

} // namespace velmora::test
