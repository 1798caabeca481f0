// The records through which the product describes its audio streams and MIDI
// ports to the engines, hubs, filters and control filter. Word order is
// fixed; the engines keep copies and hand copies back.
#pragma once

#include <wdm.h>

struct StreamEntry;

// 29 words. Lists are pointers; counts and codes 32-bit unsigned.
struct AudioConfiguration {
    ULONG configurationId; // unique per applied configuration
    ULONG outputDeviceChannels;
    ULONG outputChannelCount;
    const ULONG* outputChannelKinds;
    const WCHAR* const* outputChannelNames;
    ULONG outputGroupCount;
    const ULONG* outputGroupChannels;
    const WCHAR* const* outputGroupNames;
    const GUID* const* outputGroupCategories;
    ULONG outputStreamCount;
    const StreamEntry* outputStreams;
    ULONG outputStreamSelector;
    ULONG reserved12;
    ULONG inputDeviceChannels;
    ULONG inputChannelCount;
    const ULONG* inputChannelKinds;
    const WCHAR* const* inputChannelNames;
    ULONG inputGroupCount;
    const ULONG* inputGroupChannels;
    const WCHAR* const* inputGroupNames;
    const GUID* const* inputGroupCategories;
    ULONG inputStreamCount;
    const StreamEntry* inputStreams;
    ULONG rateCount;
    const ULONG* rates;
    const ULONG* periodFrames;
    const ULONG* minimumBufferFrames;
    ULONG maximumBufferFrames;
    ULONG maximumBlockFrames;
};

// 8 words. Output ports carry MIDI from the device to the host, input ports
// from the host to the device. A negative port number marks a port served
// only through the MIDI direct buffer.
struct MidiConfiguration {
    ULONG configurationId;
    ULONG outputPortCount;
    const WCHAR* const* outputPortNames;
    const LONG* outputPortNumbers;
    ULONG inputPortCount;
    const WCHAR* const* inputPortNames;
    const LONG* inputPortNumbers;
    const ULONG* timing; // bytes per second per input port, 0 for no limit
};
