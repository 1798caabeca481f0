// Kernel dispatcher objects a driver waits on: events and mutexes. Like every
// kernel object they are plain data in the caller's memory; the kernel keeps
// their state (and their waiters) in its own tables, keyed by address, and
// forgets an object when the pool block holding it is freed.
#pragma once

#include "kernel/Irql.h"

using KPROCESSOR_MODE = CHAR;
constexpr KPROCESSOR_MODE KernelMode = 0;
constexpr KPROCESSOR_MODE UserMode = 1;

enum KWAIT_REASON : ULONG {
    Executive = 0,
    UserRequest = 6,
};

enum EVENT_TYPE : ULONG {
    NotificationEvent = 0,   // stays signalled until cleared; releases every waiter
    SynchronizationEvent = 1 // releases one waiter and clears itself
};

using KPRIORITY = LONG;
constexpr KPRIORITY IO_NO_INCREMENT = 0;
constexpr KPRIORITY EVENT_INCREMENT = 1;

// The header every dispatcher object starts with; its contents belong to the kernel.
struct DISPATCHER_HEADER {
    LONG Lock;
    LONG SignalState;
    PVOID WaitListHead[2];
};

struct KEVENT {
    DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;
using PRKEVENT = KEVENT*;

struct KMUTEX {
    DISPATCHER_HEADER Header;
    PVOID OwnerThread;
    BOOLEAN Abandoned;
    UCHAR ApcDisable;
};
using PKMUTEX = KMUTEX*;
using PRKMUTEX = KMUTEX*;

// The calling thread, as an identity to compare (never dereferenced).
struct KTHREAD;
using PKTHREAD = KTHREAD*;
NTKERNELAPI PKTHREAD KeGetCurrentThread();

NTKERNELAPI void KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
// Signals the event; returns its previous state. Callable at DISPATCH_LEVEL
// or below (Wait must be FALSE there).
NTKERNELAPI LONG KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
NTKERNELAPI void KeClearEvent(PRKEVENT Event);
// Clears the event and returns its previous state.
NTKERNELAPI LONG KeResetEvent(PRKEVENT Event);
NTKERNELAPI LONG KeReadStateEvent(PRKEVENT Event);

// A mutex its owner may acquire again; each acquisition needs its release.
NTKERNELAPI void KeInitializeMutex(PRKMUTEX Mutex, ULONG Level);
// Releasing a mutex the caller does not own ends the process with a message.
NTKERNELAPI LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN Wait);
NTKERNELAPI LONG KeReadStateMutex(PRKMUTEX Mutex);

// Waits for an event or a mutex. Timeout: null waits without limit, a
// negative value is an interval in 100 ns units, a positive one an absolute
// system time, zero only tests. Returns STATUS_SUCCESS or STATUS_TIMEOUT.
// A wait that may block (any time-out but zero) above APC_LEVEL ends the
// process with a message, as the kernel's bug check would.
NTKERNELAPI NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                                          BOOLEAN Alertable, PLARGE_INTEGER Timeout);
