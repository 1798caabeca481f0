/*
 * Sends debug text to one replaceable sink, or to stderr, flushed at once, while no sink is set;
 * one process-wide mutex orders each write against sink swaps.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace velmora::platform {
namespace {

struct DebugOutputState {
    std::mutex lock;
    DebugOutputSink sink;
};

DebugOutputState& State()
{
    static auto* state = new DebugOutputState;
    return *state;
}

} // namespace

void WriteDebugOutput(std::string_view text)
{
    DebugOutputState& state = State();
    std::lock_guard guard(state.lock);
    if (state.sink) {
        state.sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink)
{
    DebugOutputState& state = State();
    std::lock_guard guard(state.lock);
    // Hands back the previous sink, so a caller can put it back later.
    return std::exchange(state.sink, std::move(sink));
}

} // namespace velmora::platform
