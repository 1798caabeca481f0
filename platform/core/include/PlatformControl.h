// The platform's control interface for tests and programs: choosing and
// driving the clock, what is alive, recorded calls, failure injection, the
// module table, the window backend, and shutdown. These are not Windows
// names; system code never includes this header.
#pragma once

#include "platform/Clock.h"
#include "platform/DataRoot.h"
#include "platform/DebugOutput.h"
#include "platform/FailureInjection.h"
#include "platform/HandleTable.h"
#include "platform/ModuleTable.h"
#include "platform/Records.h"
#include "platform/WindowBackend.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::platform {

// Open handles, with their kinds.
VELMORA_CORE_API std::size_t LiveHandleCount();
VELMORA_CORE_API std::vector<HandleInfo> LiveHandles();

struct ThreadInfo {
    std::uint32_t id;
    std::string name;
    std::uint64_t serial;
};
// Emulated threads whose entry has not returned (suspended ones included).
VELMORA_CORE_API std::size_t LiveThreadCount();
VELMORA_CORE_API std::vector<ThreadInfo> LiveThreads();

// A point in the life of the process; LeaksSince lists the handles and
// emulated threads made after it that are still alive.
struct LeakMark {
    std::uint64_t handleSerial = 0;
    std::uint64_t threadSerial = 0;
};
VELMORA_CORE_API LeakMark MarkLiveObjects();
VELMORA_CORE_API std::vector<std::string> LeaksSince(const LeakMark& mark);

// Ends the platform's work before main returns: under virtual time runs what
// is runnable, stops the real-time timer thread and joins every emulated
// thread that has finished. Returns the number of emulated threads still
// alive, which it cannot join (they wait for something only their owner can
// give); a program that returns a non-zero count has a bug.
VELMORA_CORE_API std::size_t Shutdown();

} // namespace velmora::platform
