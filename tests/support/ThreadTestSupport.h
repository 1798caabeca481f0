// Helpers for tests that run code on emulated threads.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::test {

// Runs `body` on a thread made by CreateThread (flags as given, e.g.
// CREATE_SUSPENDED).
inline HANDLE StartThread(std::function<void()> body, DWORD flags = 0, DWORD* threadId = nullptr)
{
    auto* owned = new std::function<void()>(std::move(body));
    const LPTHREAD_START_ROUTINE entry = [](LPVOID parameter) -> DWORD {
        const std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(parameter));
        (*run)();
        return 0;
    };
    HANDLE thread = CreateThread(nullptr, 0, entry, owned, flags, threadId);
    if (thread == nullptr)
        delete owned;
    return thread;
}

// Waits for a thread to end and closes its handle.
inline bool JoinThread(HANDLE thread, DWORD milliseconds = INFINITE)
{
    const bool ended = WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

// Runs each body on its own thread, all at once, and waits for every one.
inline void RunTogether(std::vector<std::function<void()>> bodies)
{
    std::vector<HANDLE> threads;
    for (auto& body : bodies)
        threads.push_back(StartThread(std::move(body)));
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    for (HANDLE thread : threads)
        CloseHandle(thread);
}

} // namespace velmora::test
