/*
 * Implements the Win32 wait and sleep calls on the platform dispatcher. Wait resolves each handle
 * through the handle table to a DispatcherObject, keeps the Ref for each in `held` until
 * WaitForObjects returns, and passes the plain pointers on. The dispatcher's index or
 * kWaitTimedOut becomes WAIT_OBJECT_0 + index or WAIT_TIMEOUT. Sleep waits on an empty set, so
 * only its timeout ends it.
 */
#include "win32/Errors.h"
#include "win32/Synchronization.h"

#include "platform/Dispatcher.h"
#include "platform/HandleTable.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

using velmora::platform::DispatcherObject;
using velmora::platform::Duration;
using velmora::platform::HandleTable;
using velmora::platform::Ref;
using velmora::platform::WaitMode;

namespace {

std::optional<Duration> TimeoutOf(DWORD milliseconds)
{
    // INFINITE becomes no timeout at all; every other value, 0 included, is a duration.
    if (milliseconds == INFINITE)
        return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

DWORD Wait(const HANDLE* handles, DWORD count, WaitMode mode, DWORD milliseconds, const char* what)
{
    std::array<Ref<DispatcherObject>, MAXIMUM_WAIT_OBJECTS> held;
    std::array<DispatcherObject*, MAXIMUM_WAIT_OBJECTS> objects{};
    for (DWORD i = 0; i < count; ++i) {
        held[i] = HandleTable::Instance().ReferenceAs<DispatcherObject>(handles[i]);
        // The first handle that is not a dispatcher object fails the whole call before any
        // waiting.
        if (!held[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects[i] = held[i].get();
    }
    // A wait for all of a set that names one object twice is refused: sorting a copy puts
    // duplicates side by side, where adjacent_find finds them. Waits for any one object accept
    // duplicates.
    if (mode == WaitMode::All) {
        std::array<DispatcherObject*, MAXIMUM_WAIT_OBJECTS> sorted = objects;
        std::sort(sorted.begin(), sorted.begin() + count);
        if (std::adjacent_find(sorted.begin(), sorted.begin() + count) != sorted.begin() + count) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
    }
    const std::size_t result = velmora::platform::WaitForObjects({objects.data(), count}, mode,
                                                                 TimeoutOf(milliseconds), what);
    if (result == velmora::platform::kWaitTimedOut)
        return WAIT_TIMEOUT;
    return WAIT_OBJECT_0 + static_cast<DWORD>(result);
}

} // namespace

extern "C" {

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    return Wait(&object, 1, WaitMode::Any, milliseconds, "WaitForSingleObject");
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return Wait(handles, count, waitAll ? WaitMode::All : WaitMode::Any, milliseconds, "WaitForMultipleObjects");
}

void WINAPI Sleep(DWORD milliseconds)
{
    // Sleep(0) yields the rest of the time slice instead of entering a wait.
    if (milliseconds == 0) {
        velmora::platform::YieldThread();
        return;
    }
    velmora::platform::WaitForObjects({}, WaitMode::Any, TimeoutOf(milliseconds), "Sleep");
}

} // extern "C"
