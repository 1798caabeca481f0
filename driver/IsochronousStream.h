// The streaming engine of the USB transport. While audio runs it keeps a ring
// of isochronous URBs in flight on every audio pipe of the selected alternate
// settings, fills the OUT URBs from the audio engine and hands the IN URBs'
// samples to the device core. The completions of the master pipe are the
// driver's clock: they advance the sample position, pace the other pipes and
// drive the per-period work. The samples in each millisecond follow the
// device's real rate: replayed from the input (implicit feedback), taken from
// an explicit feedback endpoint, or spread from the nominal rate by a
// fractional accumulator. It measures how late its completions run, sizes the
// next start's ring by that, and asks for a restart when the schedule cannot
// be kept.
#pragma once

#include "UsbTransport.h"

#include <atomic>

class IsochronousStream final : public IsochronousStreaming, public PoolObject {
public:
    static constexpr ULONG kImplicitEntries = 1024;
    static constexpr ULONG kFeedbackUrbs = 2;
    static constexpr ULONG kFeedbackInterval = 7;
    // Error flags handed to the capture callback.
    static constexpr ULONG kOutputError = 4;
    static constexpr ULONG kInputError = 8;

    explicit IsochronousStream(UsbTransport& transport);
    ~IsochronousStream() override;

    // --- IsochronousStreaming ------------------------------------------------------
    NTSTATUS SetCallbacksAndStart(const StreamCallbacks& callbacks, ULONG primingTarget, ULONG urbSamples) override;
    NTSTATUS StopStreaming() override;
    bool IsStreaming() override { return streaming_.load(std::memory_order_acquire); }
    ULONGLONG GetSampleCounter() override { return position_.load(std::memory_order_acquire); }
    ULONGLONG LastMasterCompletion() override { return lastMasterCompletion_.load(std::memory_order_acquire); }
    void OnNominalRate(ULONG rate) override;

    NTSTATUS StartStreaming();
    ULONG ReadAndClearErrors();
    // Tests the value of a feedback packet (3 bytes 10.14, 4 bytes 16.16);
    // an accepted one sets the measured rate.
    bool AcceptFeedback(ULONG value, ULONG length);
    ULONG ComputeUrbCounts();
    ULONG BoundedLateness() const;

    // --- State, for the device core and tests --------------------------------------
    ULONG MeasuredRate() const { return measuredRate_; }
    ULONG UrbCount() const { return urbCount_; }
    LONG LongTermLateness() const { return longTermLateness_; }
    bool FeedbackValid() const { return feedbackValid_.load(std::memory_order_acquire); }
    ULONG FeedbackRestarts() const { return feedbackRestarts_; }

private:
    struct UrbTransfer {
        PIRP irp;
        PURB urb;
        ULONG slot;
        LONG startFrame;
        UsbPipe* pipe;
        ULONG primingPasses;
    };
    struct UrbSlot {
        LONG nextStartFrame;
        USHORT samples[4];
        ULONG milliseconds;
        ULONG total;
        ULONG olderTotal;
        ULONG newerTotal;
        ULONG lastCompletionSeen;
        ULONG completionsCounted;
    };
    enum class Routine { Master, Secondary, Feedback };

    UrbTransfer* NewTransfer(UsbPipe* pipe, ULONG slot, LONG startFrame, ULONG primingPasses, ULONG packets);
    void FreeTransfer(UrbTransfer* transfer);
    ULONG ScheduleSlot(ULONG slot);
    void BuildDataUrb(UrbTransfer* transfer);
    void BuildFeedbackUrb(UrbTransfer* transfer);
    NTSTATUS Submit(UrbTransfer* transfer, bool counted, Routine routine);
    NTSTATUS AdvanceSlot(UrbTransfer* transfer);
    NTSTATUS ProcessDataCompletion(UrbTransfer* transfer);
    void ProcessInput(UrbTransfer* transfer, ULONG milliseconds, NTSTATUS* result);
    ULONG PreviousScheduleTotal(const UrbTransfer* transfer);
    void Retire(UrbTransfer* transfer);
    bool ReuseUnlessStopping(UrbTransfer* transfer);
    void DropOutstanding(UsbPipe* pipe);
    void RequestRestart();
    void StartSlotOnOtherPipes(ULONG slot, UsbPipe* master);
    NTSTATUS StartFeedback(UsbPipe* pipe);
    void StopPipe(UsbPipe* pipe, bool feedback);
    ULONG StreamIndex(const UsbPipe* pipe) const;
    ULONG BytesPerFrame(const UsbPipe* pipe) const { return pipe->format.channels * pipe->format.subframeSize; }
    bool HasAudioInPipe();
    ULONG CountAudioPipes();

    static NTSTATUS MasterCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context);
    static NTSTATUS SecondaryCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context);
    static NTSTATUS FeedbackCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context);
    void OnMasterCompleted(UrbTransfer* transfer);
    void OnSecondaryCompleted(UrbTransfer* transfer);
    void OnFeedbackCompleted(UrbTransfer* transfer);

    UsbTransport& transport_;
    KSPIN_LOCK slotLock_;
    KSPIN_LOCK cancelLock_;
    std::atomic<PKTHREAD> canceller_{nullptr};

    ULONG nominalRate_ = 0;
    ULONG measuredRate_ = 0;
    ULONG fractionalPart_ = 0;
    ULONG accumulator_ = 0;
    ULONG requestedLength_ = 1;
    ULONG urbLength_ = 0;
    ULONG millisecondsPerUrb_ = 1;
    ULONG urbCount_ = 0;
    LONG totalMilliseconds_ = 0;
    ULONG firstStartFrameSeen_ = 0;
    ULONG carry_ = 0;

    SHORT implicitRing_[kImplicitEntries] = {};
    ULONG produced_ = 0;
    ULONG consumed_ = 0;
    ULONG implicitSum_ = 0;
    ULONG implicitEntries_ = 0;

    LONG startFrameCorrection_ = -1;
    LONG longTermLateness_ = 0;
    LONG windowClock_ = -5000;
    LONG windowMaximum_ = 1;

    std::atomic<ULONGLONG> position_{0};
    std::atomic<ULONG> errorFlags_{0};
    std::atomic<bool> streaming_{false};
    std::atomic<bool> starting_{false};
    std::atomic<bool> feedbackValid_{false};
    std::atomic<ULONGLONG> lastMasterCompletion_{0};

    StreamCallbacks callbacks_{};
    ULONG primingTarget_ = 0;
    UsbPipe* master_ = nullptr;
    UrbSlot slots_[kPipeBuffers] = {};

    ULONG consecutiveBadFeedback_ = 0;
    ULONG feedbackRestarts_ = 0;
};
