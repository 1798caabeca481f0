// Channels, buffers, sample rate and clock sources.
#include "DriverInstance.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// The most selection-and-entry read pairs getSampleRate makes before it gives up with ASE_NoClock.
constexpr int kRateReadPasses = 16;

// The rate as the kernel driver takes it: whole hertz, truncated toward
// zero into a 32-bit integer. NaN, the infinities and values beyond that
// integer have no such form, and no device runs at them.
bool RateInHertz(ASIOSampleRate rate, ULONG* hertz)
{
    // The comparison is written so that NaN fails, because every comparison with NaN is false.
    // Example: 44100.9 becomes 44100 and 48000.0 becomes 48000.
    if (!(rate > -2147483649.0 && rate < 2147483648.0))
        return false;
    *hertz = static_cast<ULONG>(static_cast<LONG>(rate));
    return true;
}

} // namespace

ASIOError DriverInstance::getChannels(LONG* numInputChannels, LONG* numOutputChannels)
{
    // The totals come from discovery and are raised when a device is reopened. Either out pointer
    // may be null.
    if (numInputChannels != nullptr)
        *numInputChannels = m_totalInputs;
    if (numOutputChannels != nullptr)
        *numOutputChannels = m_totalOutputs;
    return ASE_OK;
}

ASIOError DriverInstance::getLatencies(LONG* inputLatency, LONG* outputLatency)
{
    if (!MasterOpen())
        return ASE_HWMalfunction;
    LatenciesRecord latencies{};
    // If the query fails, the out values are left as they were and ASE_OK is still returned.
    if (QueryLatencies(m_masterSlot, &latencies)) {
        if (inputLatency != nullptr)
            *inputLatency = static_cast<LONG>(latencies.input);
        if (outputLatency != nullptr)
            *outputLatency = static_cast<LONG>(latencies.output);
    }
    return ASE_OK;
}

ASIOError DriverInstance::getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity)
{
    if (!MasterOpen())
        return ASE_HWMalfunction;
    BufferSizesRecord sizes{};
    // As in getLatencies, a failed query leaves the out values untouched and still returns ASE_OK.
    if (QueryBufferSizes(m_masterSlot, &sizes)) {
        if (minSize != nullptr)
            *minSize = static_cast<LONG>(sizes.minimum);
        if (maxSize != nullptr)
            *maxSize = static_cast<LONG>(sizes.maximum);
        if (preferredSize != nullptr)
            *preferredSize = static_cast<LONG>(sizes.preferred);
        if (granularity != nullptr)
            *granularity = static_cast<LONG>(sizes.granularity);
    }
    return ASE_OK;
}

ASIOError DriverInstance::canSampleRate(ASIOSampleRate sampleRate)
{
    ULONG rate = 0;
    if (!RateInHertz(sampleRate, &rate))
        return ASE_NoClock;
    bool any = false;
    // Every active device must accept the rate, and one refusal fails the check. With no active
    // device the answer is ASE_NoClock.
    for (ULONG k = 0; k < kMaxDevices; ++k) {
        if (!IsActive(k))
            continue;
        if (!SendRateCheck(k, rate))
            return ASE_NoClock;
        any = true;
    }
    return any ? ASE_OK : ASE_NoClock;
}

ASIOError DriverInstance::getSampleRate(ASIOSampleRate* sampleRate)
{
    if (!MasterOpen())
        return ASE_HWMalfunction;
    RateSelectionRecord selection{1, 0, 0, 0};
    // Selection and entry are read again while a change of the rate list
    // between the two gives them different configurations; a list that
    // keeps changing is no clock to report.
    for (int pass = 0; pass < kRateReadPasses; ++pass) {
        if (!QueryRateSelection(m_masterSlot, &selection))
            return ASE_NoClock;
        RateEntryRecord entry{selection.configurationId, selection.selectedIndex, 0};
        if (!QueryRateEntry(m_masterSlot, &entry))
            return ASE_NoClock;
        // The two reads agree only when the entry carries the selection's configuration ID.
        // Otherwise the rate list changed in between and the pair is read again.
        if (entry.configurationId == selection.configurationId) {
            if (sampleRate != nullptr)
                *sampleRate = static_cast<double>(entry.rate);
            return ASE_OK;
        }
    }
    return ASE_NoClock;
}

ASIOError DriverInstance::setSampleRate(ASIOSampleRate sampleRate)
{
    // Checked first, so an unsupported or non-finite rate never stops the stream.
    if (canSampleRate(sampleRate) != ASE_OK)
        return ASE_NoClock;
    if (!MasterOpen())
        return ASE_HWMalfunction;
    // m_streamChanges is raised once before the stop and once after the restart, so its value
    // differs across any span that overlaps a rate change.
    m_streamChanges.fetch_add(1, std::memory_order_acq_rel);
    SendStop(m_masterSlot);
    ULONG rate = 0;
    // canSampleRate has already accepted the rate, so this conversion succeeds.
    RateInHertz(sampleRate, &rate);
    ASIOError result = ASE_NoClock;
    // The loop stops at the first device that refuses. Example: with two active devices where only
    // the second refuses, the result is ASE_NoClock and the first device keeps the new rate.
    for (ULONG k = 0; k < kMaxDevices; ++k) {
        if (!IsActive(k))
            continue;
        if (!SendSampleRate(k, rate)) {
            result = ASE_NoClock;
            break;
        }
        result = ASE_OK;
    }
    // A stream that does not start again at the new rate is dead: the host
    // hears so, here and (while it believes it runs) by a reset request
    // from the buffer-switch thread.
    if (m_running && !SendStart(m_masterSlot) && result == ASE_OK)
        result = ASE_HWMalfunction;
    m_streamChanges.fetch_add(1, std::memory_order_acq_rel);
    // The rate first: a switch that takes the change reads the new rate.
    m_sampleRate = sampleRate;
    // Sets the rate bit in the change mask. The host is also told directly through
    // sampleRateDidChange when it supplied that callback.
    m_timeInfoChanges.fetch_or(kSampleRateChanged, std::memory_order_release);
    if (m_callbacks != nullptr && m_callbacks->sampleRateDidChange != nullptr)
        m_callbacks->sampleRateDidChange(sampleRate);
    return result;
}

ASIOError DriverInstance::getClockSources(ASIOClockSource* clocks, LONG* numSources)
{
    if (numSources == nullptr)
        return ASE_InvalidParameter;
    // Refreshes the cache that setClockSource checks against. If the query fails, a single
    // placeholder source is reported; the count is set to 1 even when no array is given.
    if (!QueryClockSources(m_masterSlot, &m_clockSources)) {
        if (clocks != nullptr && *numSources > 0) {
            clocks[0] = {0, -1, -1, ASIOTrue, {}};
            std::strcpy(clocks[0].name, "See Control Panel");
        }
        *numSources = 1;
        return ASE_OK;
    }
    // The cache holds 12 sources, whatever count the device reports.
    if (m_clockSources.count > kMaxClockSources)
        m_clockSources.count = kMaxClockSources;
    // A null array asks for the count only. Example: a device reporting 15 sources, with room for
    // 5, gives *numSources 12 and fills 5 entries.
    const LONG room = clocks != nullptr ? *numSources : 0;
    *numSources = static_cast<LONG>(m_clockSources.count);
    for (LONG i = 0; i < static_cast<LONG>(m_clockSources.count) && i < room; ++i) {
        const ClockSourceEntry& source = m_clockSources.sources[i];
        clocks[i].index = source.index;
        clocks[i].associatedChannel = source.channel;
        clocks[i].associatedGroup = source.group;
        clocks[i].isCurrentSource = source.isCurrent;
        // strncpy leaves a 32-character name unterminated, hence the terminator written into the
        // last byte.
        std::strncpy(clocks[i].name, source.name, 32);
        clocks[i].name[31] = '\0';
        // Only sources that fit into the caller's array can set m_currentClock.
        if (source.isCurrent != 0)
            m_currentClock = i;
    }
    return ASE_OK;
}

ASIOError DriverInstance::setClockSource(LONG reference)
{
    // Bounded by the count cached at the last getClockSources, which is zero before the first one.
    if (reference < 0 || static_cast<ULONG>(reference) >= m_clockSources.count)
        return ASE_NotPresent;
    if (SendClockSource(m_masterSlot, static_cast<ULONG>(reference))) {
        m_timeInfoChanges.fetch_or(kClockSourceChanged, std::memory_order_release);
        m_currentClock = reference;
        return ASE_OK;
    }
    // Index 0 succeeds even when the device refuses it. The change is flagged, but m_currentClock
    // is left as it is.
    if (reference == 0) {
        m_timeInfoChanges.fetch_or(kClockSourceChanged, std::memory_order_release);
        return ASE_OK;
    }
    return ASE_NotPresent;
}

ASIOError DriverInstance::getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp)
{
    // With a live position the device is asked directly. Otherwise, or when that query fails, the
    // stamp saved at the last buffer switch is returned.
    if (m_livePosition != 0) {
        if (!MasterOpen())
            return ASE_HWMalfunction;
        PositionRecord position{};
        if (QueryPosition(m_masterSlot, &position)) {
            // The 64-bit counts are split into their high and low 32-bit halves.
            if (sPos != nullptr)
                *sPos = {static_cast<ULONG>(position.frames >> 32), static_cast<ULONG>(position.frames)};
            if (tStamp != nullptr)
                *tStamp = {static_cast<ULONG>(position.nanoseconds >> 32), static_cast<ULONG>(position.nanoseconds)};
            return ASE_OK;
        }
    }
    m_switchStamp.Load(sPos, tStamp);
    return ASE_OK;
}

ASIOError DriverInstance::getChannelInfo(ASIOChannelInfo* info)
{
    if (info == nullptr)
        return ASE_InvalidParameter;
    const bool input = info->isInput != ASIOFalse;
    const LONG total = input ? m_totalInputs : m_totalOutputs;
    // The index must be below the direction's total and the map size. Example: with 8 input
    // channels, input channel 8 is rejected.
    if (info->channel < 0 || info->channel >= total || info->channel >= static_cast<LONG>(kMaxChannels))
        return ASE_InvalidParameter;
    // Every channel is reported as 32-bit little-endian integer samples.
    info->type = ASIOSTInt32LSB;
    info->channelGroup = 0;
    info->isActive = ASIOFalse;
    const LONG* created = input ? m_createdInputs : m_createdOutputs;
    const LONG createdCount = input ? m_createdInputCount : m_createdOutputCount;
    // A channel counts as active when createBuffers gave it a buffer.
    for (LONG i = 0; i < createdCount; ++i) {
        if (created[i] == info->channel)
            info->isActive = ASIOTrue;
    }
    info->name[0] = '\0';
    ChannelNameRecord name{};
    const ChannelMapEntry& channel = (input ? m_inputMap : m_outputMap)[info->channel];
    if (QueryChannelName(channel, input, &name)) {
        unsigned i = 0;
        // The device's name is wide; each character keeps only its low byte, and at most 31
        // characters are copied so that the terminator fits.
        for (; i < 31 && i < 64 && name.name[i] != 0; ++i)
            info->name[i] = static_cast<char>(name.name[i] & 0xFF);
        info->name[i] = '\0';
        info->channelGroup = static_cast<LONG>(name.group);
    }
    return ASE_OK;
}

void DriverInstance::FreeBuffers()
{
    // Frees every slot, whatever the created counts say.
    for (unsigned i = 0; i < kMaxChannels; ++i) {
        std::free(m_inputBuffers[i]);
        std::free(m_outputBuffers[i]);
        m_inputBuffers[i] = nullptr;
        m_outputBuffers[i] = nullptr;
    }
}

ASIOError DriverInstance::createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                                        ASIOCallbacks* callbacks)
{
    // A second createBuffers without disposeBuffers gives the first buffers
    // back before it makes new ones.
    if (m_createdInputCount != 0 || m_createdOutputCount != 0)
        disposeBuffers();
    // Checked after the earlier buffers are gone, so a call with bad arguments leaves no buffers
    // behind.
    if (bufferSize <= 0 || numChannels < 0 || (numChannels > 0 && bufferInfos == nullptr))
        return ASE_InvalidParameter;
    // The callbacks are kept even if a later step fails.
    m_callbacks = callbacks;
    m_createdInputCount = 0;
    m_createdOutputCount = 0;
    m_bufferSize = bufferSize;

    // Every active device is first told the size, and each is then read back. A device that
    // refuses, or that settles on another size, fails the call while the created counts are still
    // zero.
    for (ULONG k = 0; k < kMaxDevices; ++k) {
        if (IsActive(k) && !SendBufferSize(k, static_cast<ULONG>(bufferSize)))
            return ASE_InvalidParameter;
    }
    for (ULONG k = 0; k < kMaxDevices; ++k) {
        ULONG frames = 0;
        if (IsActive(k) && QueryBufferSize(k, &frames) && frames != static_cast<ULONG>(bufferSize))
            return ASE_InvalidParameter;
    }

    // Each channel gets one block holding two halves of 4 bytes per frame. Example: 256 frames
    // give a 2048-byte block whose second half starts at byte 1024.
    const std::size_t blockBytes = static_cast<std::size_t>(bufferSize) * 8;
    bool allocationFailed = false;
    for (LONG n = 0; n < numChannels; ++n) {
        ASIOBufferInfo& buffer = bufferInfos[n];
        const bool input = buffer.isInput != ASIOFalse;
        const LONG total = input ? m_totalInputs : m_totalOutputs;
        LONG& count = input ? m_createdInputCount : m_createdOutputCount;
        // Every bound is checked before anything is written: the channel
        // must be one of its direction, named by the channel map, and the
        // created list must have room.
        const ChannelMapEntry* map = input ? m_inputMap : m_outputMap;
        if (buffer.channelNum < 0 || buffer.channelNum >= total || buffer.channelNum >= static_cast<LONG>(kMaxChannels) ||
            map[buffer.channelNum].handle == nullptr || count >= total || count >= static_cast<LONG>(kMaxChannels)) {
            disposeBuffers();
            return ASE_InvalidParameter;
        }
        (input ? m_createdInputs : m_createdOutputs)[count] = buffer.channelNum;
        auto* block = static_cast<BYTE*>(std::calloc(blockBytes, 1));
        (input ? m_inputBuffers : m_outputBuffers)[count] = block;
        ++count;
        // One failed allocation does not stop the loop: the remaining blocks are still made, and
        // then all are given back together.
        if (block == nullptr) {
            buffer.buffers[0] = buffer.buffers[1] = nullptr;
            allocationFailed = true;
        } else {
            buffer.buffers[0] = block;
            buffer.buffers[1] = block + static_cast<std::size_t>(bufferSize) * 4;
        }
    }
    if (allocationFailed) {
        disposeBuffers();
        return ASE_NoMemory;
    }

    m_timeInfo.timeInfo.systemTime = {};
    m_timeInfo.timeInfo.samplePosition = {};
    m_timeInfo.timeCode.timeCodeSamples = {};
    // The host is asked whether it takes time info; the answer chooses the mode for this buffer
    // set and, when it says yes, sets the valid flags.
    if (HostMessage(kAsioSupportsTimeInfo, 0) != 0) {
        m_timeInfoMode = true;
        m_timeInfo.timeInfo.speed = 1.0;
        m_timeInfo.timeInfo.sampleRate = m_sampleRate;
        m_timeInfo.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
        // Change bits left from before are cleared for the new buffer set.
        m_timeInfoChanges = 0;
        m_timeInfo.timeCode.speed = 1.0;
        m_timeInfo.timeCode.flags = kTcValid | kTcRunning;
    } else {
        m_timeInfoMode = false;
    }

    // Host buffers are re-indexed by global channel number. Channels without a buffer stay null in
    // the lists sent to the devices.
    void* inputs[kMaxChannels][2] = {};
    void* outputs[kMaxChannels][2] = {};
    for (LONG i = 0; i < m_createdInputCount; ++i) {
        BYTE* block = m_inputBuffers[i];
        inputs[m_createdInputs[i]][0] = block;
        inputs[m_createdInputs[i]][1] = block + static_cast<std::size_t>(bufferSize) * 4;
    }
    for (LONG i = 0; i < m_createdOutputCount; ++i) {
        BYTE* block = m_outputBuffers[i];
        outputs[m_createdOutputs[i]][0] = block;
        outputs[m_createdOutputs[i]][1] = block + static_cast<std::size_t>(bufferSize) * 4;
    }
    const auto halfBytes = static_cast<ULONG>(bufferSize) * 4;
    ULONG firstInput = 0;
    ULONG firstOutput = 0;
    // Each active device gets the slice of the global numbering that starts where the previous
    // active device's channels ended. Example: a device with 8 inputs takes global inputs 0 to 7,
    // and the next one starts at 8.
    for (ULONG k = 0; k < kMaxDevices; ++k) {
        if (!IsActive(k))
            continue;
        BufferListRecord list{};
        for (ULONG c = 0; c < std::size(list.halves) && c < m_slots[k].info.Inputs() && firstInput + c < kMaxChannels;
             ++c) {
            list.halves[c][0] = inputs[firstInput + c][0];
            list.halves[c][1] = inputs[firstInput + c][1];
        }
        list.halfBytes = halfBytes;
        SendInputBuffers(k, &list);
        firstInput += m_slots[k].info.Inputs();

        list = {};
        for (ULONG c = 0; c < std::size(list.halves) && c < m_slots[k].info.Outputs() && firstOutput + c < kMaxChannels;
             ++c) {
            list.halves[c][0] = outputs[firstOutput + c][0];
            list.halves[c][1] = outputs[firstOutput + c][1];
        }
        list.halfBytes = halfBytes;
        SendOutputBuffers(k, &list);
        firstOutput += m_slots[k].info.Outputs();
    }
    return ASE_OK;
}

ASIOError DriverInstance::disposeBuffers()
{
    // The stream is stopped before the devices release their buffer lists and the blocks are
    // freed.
    stop();
    const LONG inputs = m_createdInputCount;
    const LONG outputs = m_createdOutputCount;
    // The counts are cleared first; only the blocks that the old counts cover are freed.
    m_createdInputCount = 0;
    m_createdOutputCount = 0;
    for (ULONG k = 0; k < kMaxDevices; ++k) {
        if (!IsActive(k))
            continue;
        SendReleaseInput(k);
        SendReleaseOutput(k);
    }
    for (LONG i = 0; i < inputs; ++i) {
        std::free(m_inputBuffers[i]);
        m_inputBuffers[i] = nullptr;
    }
    for (LONG i = 0; i < outputs; ++i) {
        std::free(m_outputBuffers[i]);
        m_outputBuffers[i] = nullptr;
    }
    return ASE_OK;
}
