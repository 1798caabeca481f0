// Audio and music formats of Kernel Streaming: wave formats, the audio and
// music data ranges, and the format GUIDs clients and drivers negotiate with.
#pragma once

#include <ks.h>

constexpr WORD WAVE_FORMAT_PCM = 0x0001;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
// Packed to one byte so that the size is 2+2+4+4+2+2+2 = 18; without the pack the natural
// alignment of the two DWORDs would pad the structure to 20.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    // For PCM, nBlockAlign is nChannels * wBitsPerSample / 8 and nAvgBytesPerSec is nSamplesPerSec
    // * nBlockAlign: for 2 channels of 16 bits at 48000 Hz, 4 and 192000.
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize; // bytes that follow (22 for WAVEFORMATEXTENSIBLE)
};
// Used when wFormatTag is WAVE_FORMAT_EXTENSIBLE; the real format is then SubFormat. 18 + 2 + 4 +
// 16 = 40 bytes, so cbSize is 40 - 18 = 22.
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
// These break the build if the pack above is lost or a field changes size.
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

// A format with its wave format behind the KSDATAFORMAT (FormatSize is
// sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX) + cbSize).
struct KSDATAFORMAT_WAVEFORMATEX {
    // The 8-byte alignment of KSDATAFORMAT pads this structure to 88 bytes, while FormatSize for a
    // cbSize of 0 is 64 + 18 + 0 = 82. FormatSize is therefore computed as above, not taken from
    // sizeof.
    KSDATAFORMAT DataFormat;
    WAVEFORMATEX WaveFormatEx;
};

struct KSDATARANGE_AUDIO {
    KSDATARANGE DataRange;
    // Fields that bound the channels, bits per sample and sample rates of the formats the range
    // covers.
    ULONG MaximumChannels;
    ULONG MinimumBitsPerSample;
    ULONG MaximumBitsPerSample;
    ULONG MinimumSampleFrequency;
    ULONG MaximumSampleFrequency;
};
using PKSDATARANGE_AUDIO = KSDATARANGE_AUDIO*;

struct KSDATARANGE_MUSIC {
    KSDATARANGE DataRange;
    GUID Technology;
    ULONG Channels;
    ULONG Notes;
    ULONG ChannelMask;
};

// The header of each raw MIDI event in a stream frame.
struct KSMUSICFORMAT {
    // ByteCount counts the MIDI bytes of the event that follow this header.
    ULONG TimeDeltaMs;
    ULONG ByteCount;
};

struct KSAUDIO_POSITION {
    ULONGLONG PlayOffset;
    ULONGLONG WriteOffset;
};

inline constexpr GUID KSDATAFORMAT_TYPE_AUDIO = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// A format with this specifier carries a WAVEFORMATEX right after its KSDATAFORMAT, laid out as in
// KSDATAFORMAT_WAVEFORMATEX.
inline constexpr GUID KSDATAFORMAT_SPECIFIER_WAVEFORMATEX = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// Its format is followed by a KSDSOUND_BUFFERDESC, as in KSDATAFORMAT_DSOUND.
inline constexpr GUID KSDATAFORMAT_SPECIFIER_DSOUND = {0x518590A2, 0xA184, 0x11D0, {0x85, 0x22, 0x00, 0xC0, 0x4F, 0xD9, 0xBA, 0xF3}};
inline constexpr GUID KSDATAFORMAT_SPECIFIER_NONE = {0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSDATAFORMAT_TYPE_MUSIC = {0xE725D360, 0x62CC, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_MIDI = {0x1D262760, 0xE957, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};

// --- audio filters: categories, nodes, pins, interfaces -----------------------

inline constexpr GUID KSCATEGORY_AUDIO = {0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// These go in a filter descriptor's Categories. KsCreateFilterFactory registers one device
// interface for each of them, which is how clients find the filter.
inline constexpr GUID KSCATEGORY_RENDER = {0x65E8773E, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_CAPTURE = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_TOPOLOGY = {0xDDA54A40, 0x1E4C, 0x11D1, {0xA0, 0x50, 0x40, 0x57, 0x05, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSNODETYPE_ADC = {0x4D837FE0, 0xC555, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};
inline constexpr GUID KSNODETYPE_DAC = {0x507AE360, 0xC554, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};
// Terminal types of the bridge pins.
inline constexpr GUID KSNODETYPE_SPEAKER = {0xDFF21CE1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSNODETYPE_LINE_CONNECTOR = {0xDFF21FE3, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSNODETYPE_SPDIF_INTERFACE = {0xDFF21FE5, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// Pin names of older systems.
inline constexpr GUID KSAUDFNAME_RECORDING_CONTROL = {0x185FEDF9, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
inline constexpr GUID KSAUDFNAME_VOLUME_CONTROL = {0x185FEDF7, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};

inline constexpr GUID KSINTERFACESETID_Standard = {0x1A8766A0, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
// These are Ids within KSINTERFACESETID_Standard, and they fill a pin's KSPIN_INTERFACE entries.
constexpr ULONG KSINTERFACE_STANDARD_STREAMING = 0;
constexpr ULONG KSINTERFACE_STANDARD_LOOPED_STREAMING = 1;
inline constexpr GUID KSMEDIUMSETID_Standard = {0x4747B320, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
constexpr ULONG KSMEDIUM_TYPE_ANYINSTANCE = 0;

// Goes in KS_FRAMING_ITEM.MemoryType.
inline constexpr GUID KSMEMORY_TYPE_KERNEL_NONPAGED = {0x4A6D5FC4, 0x7895, 0x11D0, {0xA3, 0xCB, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr ULONG KSALLOCATOR_REQUIREMENTF_INPLACE_MODIFIER = 0x00000001;
constexpr ULONG KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY = 0x00000002;
constexpr ULONG KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY = 0x80000000;

// --- property sets of audio filters and pins ---------------------------------

inline constexpr GUID KSPROPSETID_General = {0x1464EDA5, 0x6A8F, 0x11D1, {0x9A, 0xA7, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// A GET of this property returns the KSCOMPONENTID, which is 72 bytes.
constexpr ULONG KSPROPERTY_GENERAL_COMPONENTID = 0;
inline constexpr GUID KSPROPSETID_Audio = {0x45FFAAA0, 0x6E1B, 0x11D0, {0xBC, 0xF2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// Id within KSPROPSETID_Audio; its data is a KSAUDIO_POSITION.
constexpr ULONG KSPROPERTY_AUDIO_POSITION = 5;

// --- more formats ----------------------------------------------------------------

constexpr WORD WAVE_FORMAT_DOLBY_AC3_SPDIF = 0x0092;
constexpr WORD WAVE_FORMAT_WMA_SPDIF = 0x0164;

inline constexpr GUID KSDATAFORMAT_SUBTYPE_ANALOG = {0x6DBA3190, 0x67BD, 0x11CF, {0xA0, 0xF7, 0x00, 0x20, 0xAF, 0xD1, 0x56, 0xE4}};
// The wave-format GUIDs of the compressed formats carried over S/PDIF.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF = {0x00000092, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// The first field of each of these GUIDs equals the wave format tag (0x92 and 0x164 above), and
// the rest matches KSDATAFORMAT_SUBTYPE_PCM. This is how a tag becomes a WAVEFORMATEXTENSIBLE
// SubFormat.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_WMA_SPDIF = {0x00000164, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// A DirectSound buffer description, with its wave format at its end.
#pragma pack(push, 1)
struct KSDSOUND_BUFFERDESC {
    ULONG Flags;
    ULONG Control;
    // The description is packed, so the wave format follows at offset 8, for 4 + 4 + 18 = 26
    // bytes.
    WAVEFORMATEX WaveFormatEx;
};
#pragma pack(pop)
struct KSDATAFORMAT_DSOUND {
    // The description begins at offset 64. 64 + 26 = 90 bytes, which alignment pads to 96.
    KSDATAFORMAT DataFormat;
    KSDSOUND_BUFFERDESC BufferDesc;
};
