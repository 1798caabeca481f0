// The ASIO driver interface. A host creates the driver as a COM object whose
// class ID doubles as the interface ID, and calls these operations in this
// slot order; the three of IUnknown come first and there is no destructor.
#pragma once

#include "asiosdk/Asio.h"

#include <windows.h>

struct IASIO : IUnknown {
    // Opens the driver for the host; sysHandle is the host's main window
    // (not used here). ASIOTrue when the driver can be used.
    virtual ASIOBool init(void* sysHandle) = 0;
    // At most 32 characters with the terminator.
    virtual void getDriverName(char* name) = 0;
    virtual LONG getDriverVersion() = 0;
    // At most 128 characters with the terminator.
    virtual void getErrorMessage(char* string) = 0;
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(LONG* numInputChannels, LONG* numOutputChannels) = 0;
    virtual ASIOError getLatencies(LONG* inputLatency, LONG* outputLatency) = 0;
    virtual ASIOError getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity) = 0;
    virtual ASIOError canSampleRate(ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getSampleRate(ASIOSampleRate* sampleRate) = 0;
    virtual ASIOError setSampleRate(ASIOSampleRate sampleRate) = 0;
    // numSources: in, the room of `clocks`; out, the sources written.
    virtual ASIOError getClockSources(ASIOClockSource* clocks, LONG* numSources) = 0;
    virtual ASIOError setClockSource(LONG reference) = 0;
    virtual ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                                    ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    virtual ASIOError future(LONG selector, void* opt) = 0;
    virtual ASIOError outputReady() = 0;
};
