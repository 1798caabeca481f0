// The device core's sample engine: device ring buffers, packets, positions,
// the mixer and the peak meters. Here are the operations the device object
// and the device core call.
#pragma once

#include "DeviceConfiguration.h"

class AudioEngine {
public:
    virtual ~AudioEngine() = default;

    // A copy of the configuration the engine runs.
    virtual void GetConfiguration(AudioConfiguration* configuration) = 0;
    // Takes a configuration and a rate index (all ones: keep the current one)
    // and hands what it runs to DeviceCore::ApplyAudioConfiguration.
    // 0 or 1 taken, -3 cannot be taken, E_FAIL while running, E_OUTOFMEMORY.
    virtual LONG ApplyConfiguration(const AudioConfiguration& configuration, ULONG rateIndex) = 0;
    // The current rate index; writes the configuration id.
    virtual ULONG GetRateState(ULONG* configurationId) = 0;
    // The current rate in Hz, with the configuration id and rate index.
    virtual ULONG GetCurrentRate(ULONG* configurationId, ULONG* rateIndex) = 0;
    // Switches to another rate of the configuration while not running.
    virtual LONG SwitchRate(ULONG configurationId, ULONG rateIndex) = 0;
    virtual void SetSettlingTime(ULONG milliseconds) = 0;
    // The audio hub has active clients.
    virtual bool IsListenerRunning() = 0;

    virtual void PrepareStart(bool restart) = 0;
    // Stops the engine; `keep` leaves its positions untouched.
    virtual void Stop(bool keep) = 0;
    // One period of input at DISPATCH_LEVEL; `buffers` is the buffer, or with
    // several input groups an array of them. Negative: the stream must stop.
    virtual LONG ProcessPeriod(ULONG startFrame, PVOID buffers, ULONG samples, ULONG flags, ULONG outputSamples,
                               ULONG lateness) = 0;
    virtual LONG OnFill(ULONG startFrame, PUCHAR buffer, ULONG samples, ULONG streamIndex) = 0;
    virtual void OnPlaybackDone(ULONG startFrame, ULONG samples) = 0;

    // The input and output group counts of a configuration's input stream list.
    virtual void CountGroups(const AudioConfiguration& configuration, ULONG* inputGroups, ULONG* outputGroups) = 0;

    // Mixer and meters. Gain rows: `count` gains of matrix row `row` from
    // `firstColumn`; E_INVALIDARG outside the matrix.
    virtual LONG GetGains(ULONG row, ULONG firstColumn, ULONG count, LONGLONG* gains) = 0;
    virtual LONG SetGains(ULONG row, ULONG firstColumn, ULONG count, const LONGLONG* gains) = 0;
    virtual void ReadPeaks1(ULONG* peaks) = 0; // 64 meters
    virtual void ReadPeaks2(ULONG* peaks) = 0; // 64 meters
    virtual bool GetMixerEnable() = 0;
    virtual LONG SetMixerEnable(bool enable) = 0;
};
