// Win32 events for framework code: a plain owned event and a reference-counted
// auto-reset one that threads share through smart pointers.
#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"

#include <windows.h>

namespace HV {

// What both event classes keep: the event handle and how many threads are in
// Wait at the moment (changed only by interlocked operations).
struct EventHandleRecord {
    HANDLE handle = nullptr;
    volatile LONG waiters = 0;

    // Signals the event; true when the system call succeeded.
    bool Set();
    // Waits up to `milliseconds` (INFINITE: no limit); returns WAIT_OBJECT_0,
    // WAIT_TIMEOUT or WAIT_FAILED as the system answers.
    DWORD Wait(DWORD milliseconds);
};

class Event {
public:
    // An unnamed event, not signalled; auto-reset when `autoReset` is true,
    // manual-reset (and, with no reset operation, signalled for good once set)
    // otherwise.
    explicit Event(bool autoReset);
    virtual ~Event();

    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    bool Set();
    DWORD Wait(DWORD milliseconds);

private:
    EventHandleRecord* record_;
};

// An unnamed auto-reset event, destroyed with its last reference.
class LEvent : public virtual LRefCountedObject {
public:
    LEvent();
    ~LEvent() override;

    bool Set();
    DWORD Wait(DWORD milliseconds);

private:
    EventHandleRecord* record_;
};

HV_TYPE_NAME("class HV::LEvent", LEvent);

} // namespace HV
