// Kernel time: the performance counter, system and interrupt time, delays and
// the timer resolution. All of it reads the platform's one clock, so under
// virtual time it moves only when a test lets it.
#pragma once

#include "kernel/Sync.h"

// The counter, and its frequency in ticks per second when asked for.
NTKERNELAPI LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency);

// Wall-clock time in 100 ns units since 1601-01-01 (UTC).
NTKERNELAPI void KeQuerySystemTime(PLARGE_INTEGER CurrentTime);
// Time since start in 100 ns units.
NTKERNELAPI ULONGLONG KeQueryInterruptTime();

// The system tick counter: interrupt time in whole ticks of
// KeQueryTimeIncrement (156250 x 100 ns, the default 15.625 ms tick).
NTKERNELAPI void KeQueryTickCount(PLARGE_INTEGER CurrentCount);
NTKERNELAPI ULONG KeQueryTimeIncrement();

// Sleeps for an interval (negative, 100 ns units) or until an absolute system
// time (positive). Only at PASSIVE_LEVEL or APC_LEVEL.
NTKERNELAPI NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Interval);

// Asks for a finer timer resolution (100 ns units) or withdraws the request;
// returns the resolution now in effect.
NTKERNELAPI ULONG ExSetTimerResolution(ULONG DesiredTime, BOOLEAN SetResolution);
