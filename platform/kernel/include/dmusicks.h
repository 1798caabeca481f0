// The music side of Kernel Streaming: the DirectMusic stream format, the MIDI
// bus of bridge pins, synthesizer nodes and the synthesizer property sets that
// MIDI filters answer.
#pragma once

#include "ksmedia.h"

inline constexpr GUID KSDATAFORMAT_SUBTYPE_DIRECTMUSIC = {0x1A82F8BC, 0x3F8B, 0x11D2, {0xB7, 0x74, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_MIDI_BUS = {0x2CA15FA0, 0x6CFE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSMUSIC_TECHNOLOGY_PORT = {0x86C92E60, 0x62E8, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSNODETYPE_SYNTHESIZER = {0xDFF220F3, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

inline constexpr GUID KSPROPSETID_Synth = {0xFEDFAE25, 0xE46E, 0x11D1, {0xAA, 0xCE, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12}};
constexpr ULONG KSPROPERTY_SYNTH_CAPS = 2;
constexpr ULONG KSPROPERTY_SYNTH_PORTPARAMETERS = 3;
constexpr ULONG KSPROPERTY_SYNTH_CHANNELGROUPS = 4;
constexpr ULONG KSPROPERTY_SYNTH_LATENCYCLOCK = 6;
inline constexpr GUID KSPROPSETID_SynthClock = {0xFEDFAE26, 0xE46E, 0x11D1, {0xAA, 0xCE, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12}};
constexpr ULONG KSPROPERTY_SYNTH_MASTERCLOCK = 0;

constexpr ULONG SYNTH_PC_EXTERNAL = 0x00000002;
constexpr ULONG SYNTH_PORTPARAMS_CHANNELGROUPS = 0x00000002;

struct SYNTHCAPS {
    GUID Guid;
    DWORD Flags;
    DWORD MemorySize;
    DWORD MaxChannelGroups;
    DWORD MaxVoices;
    DWORD MaxAudioChannels;
    DWORD EffectFlags;
    WCHAR Description[128];
};

struct SYNTH_PORTPARAMS {
    DWORD ValidParams;
    DWORD Voices;
    DWORD ChannelGroups;
    DWORD AudioChannels;
    DWORD SampleRate;
    DWORD EffectsFlags;
    DWORD Share;
};

constexpr DWORD DMUS_KEF_EVENT_INCOMPLETE = 0x00000001;

// The header of each DirectMusic event in a stream frame; the event's bytes
// follow, padded so that the record is a multiple of 8 bytes.
#pragma pack(push, 4)
struct DMUS_EVENTHEADER {
    DWORD cbEvent;
    DWORD dwChannelGroup;
    LONGLONG rtDelta;
    DWORD dwFlags;
};
#pragma pack(pop)
static_assert(sizeof(DMUS_EVENTHEADER) == 20);
static_assert(sizeof(SYNTHCAPS) == 296);
