// Runs test code on an emulated kernel thread (PASSIVE_LEVEL), so that the
// test's own thread stays free to drive virtual time and watch it block.
#pragma once

#include "platform/Thread.h"

#include <functional>
#include <utility>

namespace velmora::test {

inline platform::Ref<platform::ThreadObject> StartKernelThread(std::function<void()> body, const char* name = "test")
{
    platform::ThreadOptions options;
    options.name = name;
    return platform::ThreadObject::Create(
        [body = std::move(body)] {
            body();
            return 0u;
        },
        options);
}

} // namespace velmora::test
