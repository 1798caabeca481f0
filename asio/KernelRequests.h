// What the driver sends to the kernel driver's control filter: synchronous
// property requests (IOCTL_KS_PROPERTY) on two private property sets, their
// payloads, and the device handle that carries them.
#pragma once

#include "ControlProperties.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr DWORD IOCTL_KS_PROPERTY = 0x002F0003;
constexpr ULONG KSPROPERTY_TYPE_GET = 1;
constexpr ULONG KSPROPERTY_TYPE_SET = 2;

// The request: the input buffer of every call. The payload travels in the
// output buffer, for gets and sets alike.
struct KSPROPERTY {
    GUID Set;
    ULONG Id;
    ULONG Flags;
};
// An indexed item: the index and a word the kernel driver does not read.
struct KSPROPERTY_INDEXED {
    KSPROPERTY Property;
    ULONG Index;
    ULONG Reserved;
};
static_assert(sizeof(KSPROPERTY) == 24 && sizeof(KSPROPERTY_INDEXED) == 32);

// Status bits of KSPROPERTY_DIRECTBUFFER_STATUS, read and cleared by the kernel driver.
constexpr ULONG kStatusHub1 = 0x01;
constexpr ULONG kStatusHub2 = 0x02;
constexpr ULONG kStatusHub3 = 0x04;
constexpr ULONG kStatusHub4 = 0x08;
constexpr ULONG kStatusBufferSizeChanged = 0x10;
constexpr ULONG kStatusRestarted = 0x20;
constexpr ULONG kStatusExternalClockOtherRate = 0x40;
constexpr ULONG kStatusNoClock = 0x80;

// Per device: 20 channels each way travel in one buffer list.
constexpr unsigned kChannelsPerDevice = 20;

// KSPROPERTY_DEVICECONTROL_INFO: the channel counts first; the rest is read
// by offset.
struct DeviceInfoRecord {
    BYTE bytes[344];

    ULONG Word(std::size_t offset) const
    {
        ULONG value;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    }
    ULONG Inputs() const { return Word(0); }
    ULONG Outputs() const { return Word(4); }
};
static_assert(sizeof(DeviceInfoRecord) == 344);
constexpr std::size_t kInfoWord12 = 12;
constexpr std::size_t kInfoWord16 = 16;
constexpr std::size_t kInfoName = 20;         // 32 characters
constexpr std::size_t kInfoInputKinds = 52;   // 36 words
constexpr std::size_t kInfoOutputKinds = 196; // 36 words
constexpr std::size_t kInfoWord340 = 340;

// KSPROPERTY_DEVICECONTROL_VERSION: non-zero first word; build number at 12.
struct VersionRecord {
    ULONG words[9];
};
static_assert(sizeof(VersionRecord) == 36);

// KSPROPERTY_DEVICECONTROL_NOTIFY_EVENT: the event handle in a field of 8 bytes.
union NotifyEventRecord {
    HANDLE event;
    BYTE bytes[8];
};
static_assert(sizeof(NotifyEventRecord) == 8);

struct RateSelectionRecord {
    ULONG configurationId;
    ULONG count;
    ULONG selectedIndex;
    ULONG activeIndex;
};
struct RateEntryRecord {
    ULONG configurationId;
    ULONG index;
    ULONG rate;
};
static_assert(sizeof(RateSelectionRecord) == 16 && sizeof(RateEntryRecord) == 12);

// KSPROPERTY_DIRECTBUFFER_CLOCK_SOURCES: up to 12 sources.
constexpr unsigned kMaxClockSources = 12;
struct ClockSourceEntry {
    LONG index;
    LONG channel;
    LONG group;
    LONG isCurrent;
    char name[32];
};
struct ClockSourcesRecord {
    ULONG count;
    ClockSourceEntry sources[kMaxClockSources];
};
static_assert(sizeof(ClockSourceEntry) == 48 && sizeof(ClockSourcesRecord) == 580);

// KSPROPERTY_DIRECTBUFFER_INPUT_BUFFERS / _OUTPUT_BUFFERS: the two halves of
// 20 channels, then the bytes of one half (328 bytes in the 64-bit build,
// 164 in the 32-bit build).
struct BufferListRecord {
    void* halves[kChannelsPerDevice][2];
    ULONG halfBytes;
};
static_assert(offsetof(BufferListRecord, halfBytes) == 40 * sizeof(void*));
static_assert(sizeof(BufferListRecord) == (sizeof(void*) == 8 ? 328 : 164));

// KSPROPERTY_DIRECTBUFFER_EVENTS: the events of half 0 and half 1 in 16 bytes.
union BufferEventsRecord {
    HANDLE events[2];
    BYTE bytes[16];
};
static_assert(sizeof(BufferEventsRecord) == 16);

// KSPROPERTY_DIRECTBUFFER_POSITION.
struct PositionRecord {
    ULONGLONG frames;
    ULONGLONG nanoseconds;
};
static_assert(sizeof(PositionRecord) == 16);

// KSPROPERTY_DIRECTBUFFER_INPUT_CHANNEL_NAME / _OUTPUT_CHANNEL_NAME.
struct ChannelNameRecord {
    char16_t name[64];
    ULONG group;
};
static_assert(sizeof(ChannelNameRecord) == 132);

struct LatenciesRecord {
    ULONG input;
    ULONG output;
};
struct BufferSizesRecord {
    ULONG minimum;
    ULONG maximum;
    ULONG preferred;
    ULONG granularity;
};
static_assert(sizeof(LatenciesRecord) == 8 && sizeof(BufferSizesRecord) == 16);

// One open control filter, shared by the threads that send requests on it.
// A reference count, raised only while the handle is open, closes the
// handle exactly once: after the last request that was already under way
// when its owner released it.
class DeviceHandle
{
public:
    DeviceHandle() = default;
    ~DeviceHandle();
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    // Closes any open handle, then opens the path for reading and writing,
    // without sharing, only if it exists. Success sets the references to 1.
    bool Open(const char* path);
    bool IsOpen() const { return m_handle.load(std::memory_order_acquire) != INVALID_HANDLE_VALUE; }
    // Sends one request. False without a request when the handle is not
    // open; false, and the handle closed, when the owner released it while
    // the request ran.
    bool Control(const void* request, DWORD requestSize, void* payload, DWORD payloadSize, DWORD* returned);
    // Drops the owner's reference: the remaining references (0 when the
    // handle was not open or is closed now).
    LONG Release();
    void Close();

private:
    // Raises the count unless it is 0 (closed or closing).
    bool Acquire();
    LONG Drop();

    std::atomic<HANDLE> m_handle{INVALID_HANDLE_VALUE};
    std::atomic<LONG> m_references{0};
};
