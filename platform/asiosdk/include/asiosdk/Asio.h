// The published ASIO driver interface as hosts and drivers share it: scalar
// types, result codes, sample types, selectors and records.
//
// The interface's `long` is the Windows `long`, 32 bits in both builds; it is
// LONG here (a Linux `long` would make every record wider). The interface
// packs its records to 4 bytes in both builds, so a double or a pointer never
// brings padding of its own: the time code record is 84 bytes and ASIOTime
// 148, at 32 and at 64 bits alike.
#pragma once

#include "WinTypes.h"

#include <cstddef>

using ASIOBool = LONG;
constexpr ASIOBool ASIOFalse = 0;
constexpr ASIOBool ASIOTrue = 1;

using ASIOSampleRate = double;

// 64-bit counts split in halves, the high half first.
struct ASIOSamples {
    ULONG hi;
    ULONG lo;
};
struct ASIOTimeStamp {
    ULONG hi;
    ULONG lo;
};

// Result codes.
using ASIOError = LONG;
constexpr ASIOError ASE_OK = 0;
constexpr ASIOError ASE_SUCCESS = 0x3F4847A0;  // answer of `future` for a selector it serves
constexpr ASIOError ASE_NotPresent = -1000;
constexpr ASIOError ASE_HWMalfunction = -999;
constexpr ASIOError ASE_InvalidParameter = -998;
constexpr ASIOError ASE_InvalidMode = -997;
constexpr ASIOError ASE_SPNotAdvancing = -996;
constexpr ASIOError ASE_NoClock = -995;
constexpr ASIOError ASE_NoMemory = -994;

// Sample types: MSB big-endian, LSB little-endian; IntNN_MM are NN-bit
// containers holding MM-bit samples aligned to the low bits.
using ASIOSampleType = LONG;
constexpr ASIOSampleType ASIOSTInt16MSB = 0;
constexpr ASIOSampleType ASIOSTInt24MSB = 1;
constexpr ASIOSampleType ASIOSTInt32MSB = 2;
constexpr ASIOSampleType ASIOSTFloat32MSB = 3;
constexpr ASIOSampleType ASIOSTFloat64MSB = 4;
constexpr ASIOSampleType ASIOSTInt32MSB16 = 8;
constexpr ASIOSampleType ASIOSTInt32MSB18 = 9;
constexpr ASIOSampleType ASIOSTInt32MSB20 = 10;
constexpr ASIOSampleType ASIOSTInt32MSB24 = 11;
constexpr ASIOSampleType ASIOSTInt16LSB = 16;
constexpr ASIOSampleType ASIOSTInt24LSB = 17;
constexpr ASIOSampleType ASIOSTInt32LSB = 18;
constexpr ASIOSampleType ASIOSTFloat32LSB = 19;
constexpr ASIOSampleType ASIOSTFloat64LSB = 20;
constexpr ASIOSampleType ASIOSTInt32LSB16 = 24;
constexpr ASIOSampleType ASIOSTInt32LSB18 = 25;
constexpr ASIOSampleType ASIOSTInt32LSB20 = 26;
constexpr ASIOSampleType ASIOSTInt32LSB24 = 27;

// Selectors of the host's asioMessage callback.
constexpr LONG kAsioSelectorSupported = 1;
constexpr LONG kAsioEngineVersion = 2;
constexpr LONG kAsioResetRequest = 3;
constexpr LONG kAsioBufferSizeChange = 4;
constexpr LONG kAsioResyncRequest = 5;
constexpr LONG kAsioLatenciesChanged = 6;
constexpr LONG kAsioSupportsTimeInfo = 7;
constexpr LONG kAsioSupportsTimeCode = 8;
constexpr LONG kAsioMMCCommand = 9;
constexpr LONG kAsioSupportsInputMonitor = 10;
constexpr LONG kAsioSupportsInputGain = 11;
constexpr LONG kAsioSupportsInputMeter = 12;
constexpr LONG kAsioSupportsOutputGain = 13;
constexpr LONG kAsioSupportsOutputMeter = 14;
constexpr LONG kAsioOverload = 15;

// Selectors of the driver's `future` operation.
constexpr LONG kAsioEnableTimeCodeRead = 1;
constexpr LONG kAsioDisableTimeCodeRead = 2;
constexpr LONG kAsioSetInputMonitor = 3;  // the record is an ASIOInputMonitor
constexpr LONG kAsioTransport = 4;
constexpr LONG kAsioSetInputGain = 5;
constexpr LONG kAsioGetInputMeter = 6;
constexpr LONG kAsioSetOutputGain = 7;
constexpr LONG kAsioGetOutputMeter = 8;
constexpr LONG kAsioCanInputMonitor = 9;
constexpr LONG kAsioCanTimeInfo = 10;
constexpr LONG kAsioCanTimeCode = 11;
constexpr LONG kAsioCanTransport = 12;
constexpr LONG kAsioCanInputGain = 13;
constexpr LONG kAsioCanInputMeter = 14;
constexpr LONG kAsioCanOutputGain = 15;
constexpr LONG kAsioCanOutputMeter = 16;

// AsioTimeInfo::flags.
constexpr ULONG kSystemTimeValid = 1;
constexpr ULONG kSamplePositionValid = 2;
constexpr ULONG kSampleRateValid = 4;
constexpr ULONG kSpeedValid = 8;
constexpr ULONG kSampleRateChanged = 16;
constexpr ULONG kClockSourceChanged = 32;

// ASIOTimeCode::flags.
constexpr ULONG kTcValid = 1;
constexpr ULONG kTcRunning = 2;
constexpr ULONG kTcReverse = 4;
constexpr ULONG kTcOnspeed = 8;
constexpr ULONG kTcStill = 16;
constexpr ULONG kTcSpeedValid = 256;

#pragma pack(push, 4)

struct AsioTimeInfo {
    double speed;  // 1.0 is nominal
    ASIOTimeStamp systemTime;  // nanoseconds
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    ULONG flags;
    char reserved[12];
};

struct ASIOTimeCode {
    double speed;
    ASIOSamples timeCodeSamples;
    ULONG flags;
    char future[64];
};

struct ASIOTime {
    LONG reserved[4];
    AsioTimeInfo timeInfo;
    ASIOTimeCode timeCode;
};

struct ASIOClockSource {
    LONG index;
    LONG associatedChannel;
    LONG associatedGroup;
    ASIOBool isCurrentSource;
    char name[32];
};

// The host fills channel and isInput; the driver the rest.
struct ASIOChannelInfo {
    LONG channel;
    ASIOBool isInput;
    ASIOBool isActive;
    LONG channelGroup;
    ASIOSampleType type;
    char name[32];
};

// The host fills isInput and channelNum; the driver the two halves.
struct ASIOBufferInfo {
    ASIOBool isInput;
    LONG channelNum;
    void* buffers[2];
};

// The record of kAsioSetInputMonitor. Gain 0x20000000 is unity; pan 0 is
// fully left and 0x7FFFFFFF fully right.
struct ASIOInputMonitor {
    LONG input;  // -1: all inputs
    LONG output;
    LONG gain;
    ASIOBool state;
    LONG pan;
};

// The host's callbacks, called on the driver's threads.
struct ASIOCallbacks {
    void (*bufferSwitch)(LONG doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate rate);
    LONG (*asioMessage)(LONG selector, LONG value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, LONG doubleBufferIndex, ASIOBool directProcess);
};

#pragma pack(pop)

static_assert(sizeof(ASIOBool) == 4 && sizeof(ASIOSamples) == 8 && sizeof(ASIOTimeStamp) == 8);
static_assert(sizeof(AsioTimeInfo) == 48 && offsetof(AsioTimeInfo, systemTime) == 8 &&
              offsetof(AsioTimeInfo, samplePosition) == 16 && offsetof(AsioTimeInfo, sampleRate) == 24 &&
              offsetof(AsioTimeInfo, flags) == 32);
static_assert(sizeof(ASIOTimeCode) == 84 && offsetof(ASIOTimeCode, timeCodeSamples) == 8 &&
              offsetof(ASIOTimeCode, flags) == 16 && offsetof(ASIOTimeCode, future) == 20);
static_assert(sizeof(ASIOTime) == 148 && offsetof(ASIOTime, timeInfo) == 16 && offsetof(ASIOTime, timeCode) == 64);
// The clock-source record is the kernel's 48-byte clock record as it stands.
static_assert(sizeof(ASIOClockSource) == 48 && offsetof(ASIOClockSource, isCurrentSource) == 12 &&
              offsetof(ASIOClockSource, name) == 16);
static_assert(sizeof(ASIOChannelInfo) == 52 && offsetof(ASIOChannelInfo, type) == 16 &&
              offsetof(ASIOChannelInfo, name) == 20);
static_assert(sizeof(ASIOBufferInfo) == 8 + 2 * sizeof(void*) && offsetof(ASIOBufferInfo, buffers) == 8);
static_assert(sizeof(ASIOInputMonitor) == 20 && offsetof(ASIOInputMonitor, pan) == 16);
static_assert(sizeof(ASIOCallbacks) == 4 * sizeof(void*));
