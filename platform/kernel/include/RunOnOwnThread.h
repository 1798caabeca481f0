// For tests and hosts that drive the platform clock from their own thread:
// work that waits on that clock (a device removal waiting for its streams to
// wind down) runs on an emulated thread of its own meanwhile.
#pragma once

#include "platform/Clock.h"
#include "platform/Thread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace velmora::kernel {

// Runs `work` on an emulated thread named `name` while this thread drives the
// clock, until it has returned or `limit` has passed; whether it returned.
inline bool RunOnOwnThread(std::function<void()> work, platform::Duration limit, const char* name)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    platform::ThreadOptions options;
    options.name = name;
    auto thread = platform::ThreadObject::Create(
        [work = std::move(work), done] {
            work();
            *done = true;
            return 0u;
        },
        options);
    return platform::RunUntil([&] { return done->load(); }, limit);
}

} // namespace velmora::kernel
