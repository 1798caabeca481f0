#include "ThreadContext.h"

#include <atomic>

namespace velmora::platform {

namespace {

// Windows thread identifiers are multiples of 4; ours too, so that they look
// like what the code would see there.
std::uint32_t NextThreadId()
{
    static std::atomic<std::uint32_t> next{1};
    return 4 * next.fetch_add(1, std::memory_order_relaxed);
}

thread_local ThreadContext* current = nullptr;
thread_local std::unique_ptr<ThreadContext> other; // a thread the platform did not create

} // namespace

ThreadContext::ThreadContext(ThreadObject* object) : id(NextThreadId()), object(object) {}

ThreadContext& CurrentThread()
{
    if (current == nullptr) {
        other = std::make_unique<ThreadContext>(nullptr);
        current = other.get();
    }
    return *current;
}

void BindCurrentThread(ThreadContext* context)
{
    current = context;
}

} // namespace velmora::platform
