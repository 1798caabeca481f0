#include "platform/Fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmora::platform {

void Fatal(std::string_view message)
{
    // One write, so that the message reaches a death test's pipe whole.
    std::string line = "velmora platform: ";
    line.append(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::abort();
}

} // namespace velmora::platform
