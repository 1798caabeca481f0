// A Win32 thread for framework code. The thread is created suspended, so its
// owner can set priority and boost before the entry runs.
#pragma once

#include <windows.h>

namespace HV {

class Thread {
public:
    using Entry = DWORD(WINAPI*)(LPVOID);

    // Creates the thread suspended. When creation fails the handle stays null
    // and every later operation fails through its result.
    Thread(Entry entry, LPVOID parameter);
    // Closes the handle only: it neither waits for the thread nor stops it.
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The previous suspend count (1 for the first resume), 0xFFFFFFFF on failure.
    DWORD Resume();
    // True once the entry has returned.
    bool IsFinished();
    bool SetPriority(int priority);
    // Enables or disables the system's dynamic priority boost.
    bool SetPriorityBoost(bool enable);
    // True when the thread ended within `milliseconds`.
    bool Wait(DWORD milliseconds);
    // True when called on this thread.
    bool IsCurrent() const;

private:
    struct Record {
        HANDLE handle = nullptr;
        DWORD id = 0;
    };
    Record* record_;
};

} // namespace HV
