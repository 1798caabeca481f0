/*
 * Implements both event classes over one heap record each: CreateRecord makes the record and its
 * Win32 event, each class forwards Set and Wait to it, and DestroyRecord closes the handle and
 * frees the record.
 */
#include "System/Event.h"

namespace HV {

bool EventHandleRecord::Set()
{
    return SetEvent(handle) != FALSE;
}

DWORD EventHandleRecord::Wait(DWORD milliseconds)
{
    InterlockedIncrement(&waiters);
    const DWORD result = WaitForSingleObject(handle, milliseconds);
    InterlockedDecrement(&waiters);
    return result;
}

namespace {

EventHandleRecord* CreateRecord(bool autoReset)
{
    auto* record = new EventHandleRecord;
    // CreateEventW takes manual-reset as its second argument, hence the inversion; the event
    // starts unsignalled, and a failed call leaves the handle null, which DestroyRecord checks
    // before closing.
    record->handle = CreateEventW(nullptr, autoReset ? FALSE : TRUE, FALSE, nullptr);
    return record;
}

void DestroyRecord(EventHandleRecord* record)
{
    if (record->handle != nullptr)
        CloseHandle(record->handle);
    delete record;
}

} // namespace

Event::Event(bool autoReset) : record_(CreateRecord(autoReset)) {}
Event::~Event() { DestroyRecord(record_); }
bool Event::Set() { return record_->Set(); }
DWORD Event::Wait(DWORD milliseconds) { return record_->Wait(milliseconds); }

LEvent::LEvent() : record_(CreateRecord(true)) {}
LEvent::~LEvent() { DestroyRecord(record_); }
bool LEvent::Set() { return record_->Set(); }
DWORD LEvent::Wait(DWORD milliseconds) { return record_->Wait(milliseconds); }

} // namespace HV
