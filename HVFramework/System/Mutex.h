// The framework's lock: a recursive Win32 critical section, and its scope guard.
#pragma once

#include <windows.h>

namespace HV {

// A recursive lock. The thread that holds it may enter it again; it is free
// once every Enter has been matched by a Leave.
class Mutex {
public:
    Mutex() { InitializeCriticalSection(&section_); }
    virtual ~Mutex() { DeleteCriticalSection(&section_); }

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

// Holds a Mutex for its own lifetime; destroy it on the thread that made it.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : mutex_(&mutex) { mutex_->Enter(); }
    ~MutexLock() { mutex_->Leave(); }

    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex* mutex_;
};

// Holds a Mutex, when there is one, for its own lifetime: for containers whose
// owner decides whether they are shared between threads.
class OptionalMutexLock {
public:
    explicit OptionalMutexLock(Mutex* mutex) : mutex_(mutex)
    {
        if (mutex_ != nullptr)
            mutex_->Enter();
    }
    ~OptionalMutexLock()
    {
        if (mutex_ != nullptr)
            mutex_->Leave();
    }

    OptionalMutexLock(const OptionalMutexLock&) = delete;
    OptionalMutexLock& operator=(const OptionalMutexLock&) = delete;

private:
    Mutex* mutex_;
};

} // namespace HV
