// The MIDI engine (the set of MIDI ports) and the MIDI transfers over the
// bulk pipes, as the device object and the device core call them.
#pragma once

#include "DeviceConfiguration.h"

class MidiPort {
public:
    virtual ~MidiPort() = default;

    virtual void GetConfiguration(MidiConfiguration* configuration) = 0;
    // Takes the ports' configuration and hands it to
    // DeviceCore::ApplyMidiConfiguration; E_FAIL while MIDI runs.
    virtual NTSTATUS ApplyConfiguration(const MidiConfiguration& configuration) = 0;
    // Drops every queued system-exclusive message (the device is gone).
    virtual void PurgeSysEx() = 0;
};

// The MIDI transfers and the output scheduler the device core runs.
class MidiTransfers {
public:
    virtual ~MidiTransfers() = default;

    virtual NTSTATUS Start() = 0;
    virtual void Stop() = 0;
    // Rebuilds the output scheduler's per-port byte budgets.
    virtual void RebuildBudgets(const MidiConfiguration& configuration) = 0;
};
