// Kernel timers and deferred procedure calls. A timer that expires queues its
// DPC; the DPC runs at DISPATCH_LEVEL on the processor's DPC queue, once per
// queuing however often it was queued meanwhile. A periodic timer is due
// again one period after its previous due time, so it does not drift.
#pragma once

#include "kernel/Sync.h"

struct KDPC;
using PKDPC = KDPC*;
using PRKDPC = KDPC*;

using PKDEFERRED_ROUTINE = void (*)(PKDPC Dpc, PVOID DeferredContext, PVOID SystemArgument1, PVOID SystemArgument2);

struct KDPC {
    UCHAR Type;
    UCHAR Importance;
    volatile USHORT Number;
    PVOID DpcListEntry[2];
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    volatile PVOID DpcData; // non-null while queued
};

struct KTIMER {
    DISPATCHER_HEADER Header;
    ULONGLONG DueTime;
    PVOID TimerListEntry[2];
    PKDPC Dpc;
    ULONG Period;
};
using PKTIMER = KTIMER*;

enum TIMER_TYPE : ULONG {
    NotificationTimer = 0,
    SynchronizationTimer = 1,
};

NTKERNELAPI void KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext);
// Queues the DPC; FALSE when it was queued already.
NTKERNELAPI BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2);
// Takes a queued DPC off the queue; FALSE when it was not queued.
NTKERNELAPI BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc);

// Returns once every DPC queued before the call has run (PASSIVE_LEVEL only).
NTKERNELAPI void KeFlushQueuedDpcs();

NTKERNELAPI void KeInitializeTimer(PKTIMER Timer);
NTKERNELAPI void KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type);
// Arms the timer (re-arms it when armed). DueTime: negative, an interval in
// 100 ns units; positive, an absolute system time. Period in milliseconds,
// 0 for a one-shot timer. Returns TRUE when the timer was armed already.
NTKERNELAPI BOOLEAN KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc);
NTKERNELAPI BOOLEAN KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc);
// Disarms the timer; TRUE when it was armed. A DPC the timer queued already
// still runs.
NTKERNELAPI BOOLEAN KeCancelTimer(PKTIMER Timer);
// TRUE when the timer has expired since it was last armed.
NTKERNELAPI BOOLEAN KeReadStateTimer(PKTIMER Timer);
