// Timers tied to the device context: an armed timer holds one acquisition of
// the context's remove lock, so the device cannot be removed under it, and
// its callbacks run only while the device is Started.
#pragma once

#include "KernelHelpers.h"

using TimerCallback = void (*)(PVOID context);

// A periodic timer whose callback runs at PASSIVE_LEVEL on a system worker
// thread: each expiry queues a work item.
class PeriodicTimer {
public:
    PeriodicTimer(DeviceLink* owner, ULONG periodMs, TimerCallback callback, PVOID callbackContext);
    virtual ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    virtual void SetCallbackContext(TimerCallback callback, PVOID callbackContext);
    // Arms the timer; a non-zero period replaces the current one. Fails (and
    // does not arm) when the device is being removed.
    virtual NTSTATUS Start(ULONG periodMs);
    virtual NTSTATUS Stop();

    bool IsArmed() const { return armed_ != 0; }
    ULONG PeriodMs() const { return periodMs_; }

private:
    struct WorkContext {
        PIO_WORKITEM item;
        PeriodicTimer* timer;
    };
    static void OnDpc(PKDPC, PVOID context, PVOID, PVOID);
    static void OnWorkItem(PDEVICE_OBJECT, PVOID context);

    KTIMER timer_;
    KDPC dpc_;
    DeviceLink* owner_;
    volatile UCHAR armed_;
    ULONG periodMs_;
    TimerCallback callback_;
    PVOID callbackContext_;
};

// A timer whose callback runs in its DPC, at DISPATCH_LEVEL. A one-shot
// expiry keeps the remove-lock acquisition until the timer is cancelled.
class DpcTimer {
public:
    DpcTimer(DeviceLink* owner, TimerCallback callback, PVOID callbackContext);
    ~DpcTimer();
    DpcTimer(const DpcTimer&) = delete;
    DpcTimer& operator=(const DpcTimer&) = delete;

    // Arms the timer `interval` (100 ns units; its sign is ignored) from now
    // when relative, else at that absolute system time; periodic timers
    // repeat every interval. Returns whether the timer was queued already;
    // false also when the device is being removed (then nothing is armed).
    bool Arm(LONGLONG interval, bool relative, bool periodic);
    // Disarms the timer; whether it was queued.
    bool Cancel();
    bool CancelWrapper() { return Cancel(); }

    bool IsArmed() const { return armed_ != 0; }
    ULONGLONG ArmedAt() const { return armedAt_; }
    ULONGLONG Interval() const { return interval_; }

private:
    static void OnDpc(PKDPC, PVOID context, PVOID, PVOID);

    DeviceLink* owner_;
    KTIMER timer_;
    KDPC dpc_;
    volatile UCHAR armed_;
    volatile ULONGLONG armedAt_;
    ULONGLONG interval_;
    TimerCallback callback_;
    PVOID callbackContext_;
};
