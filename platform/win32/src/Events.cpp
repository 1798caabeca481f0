/*
 * Creates unnamed events as handle-table entries and sets, resets and closes them by handle. Any
 * name is refused, and failure injection can make creation fail. SetEvent and ResetEvent take a
 * reference through EventOf, so the event stays alive for the call even if another thread closes
 * the handle. CloseHandle closes whatever entry the table holds without checking its kind.
 */
#include "win32/Errors.h"
#include "win32/Synchronization.h"

#include "platform/Event.h"
#include "platform/FailureInjection.h"
#include "platform/HandleTable.h"

using velmora::platform::EventObject;
using velmora::platform::HandleTable;

namespace {

HANDLE CreateUnnamedEvent(BOOL manualReset, BOOL initialState, bool named)
{
    if (named) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (velmora::platform::ShouldFail("CreateEvent")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const auto mode = manualReset ? EventObject::ResetMode::Manual : EventObject::ResetMode::Auto;
    // Any nonzero BOOL counts as signaled, and a null handle from Insert is reported as out of
    // memory.
    HANDLE event = HandleTable::Instance().Insert(velmora::platform::MakeRef<EventObject>(mode, initialState != FALSE));
    if (event == nullptr)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return event;
}

velmora::platform::Ref<EventObject> EventOf(HANDLE handle)
{
    auto event = HandleTable::Instance().ReferenceAs<EventObject>(handle);
    if (!event)
        SetLastError(ERROR_INVALID_HANDLE);
    return event;
}

} // namespace

extern "C" {

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    return CreateUnnamedEvent(manualReset, initialState, name != nullptr);
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    return CreateUnnamedEvent(manualReset, initialState, name != nullptr);
}

BOOL WINAPI SetEvent(HANDLE handle)
{
    const auto event = EventOf(handle);
    if (!event)
        return FALSE;
    event->Set();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE handle)
{
    const auto event = EventOf(handle);
    if (!event)
        return FALSE;
    event->Reset();
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE handle)
{
    if (!HandleTable::Instance().Close(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
