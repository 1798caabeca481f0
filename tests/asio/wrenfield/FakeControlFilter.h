// A control filter of the kernel driver as the ASIO driver meets it: a device
// of the device namespace that answers the property requests of the
// DeviceControl and DirectBuffer sets from their payload layouts, owns a
// direct-buffer client per open handle, and streams on the platform's clock
// (half events, a position, the output samples it "plays").
#pragma once

#include "PlatformControl.h"
#include "platform/DeviceNamespace.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace wrenfield_test {

namespace vp = velmora::platform;

// {55A8C0F3-67A0-4AF8-9C0D-EC86AE3F6789} and {EC564D60-879D-44B9-8AFF-9B9656A80B36}
inline constexpr GUID kDeviceControlSet = {0x55A8C0F3, 0x67A0, 0x4AF8, {0x9C, 0x0D, 0xEC, 0x86, 0xAE, 0x3F, 0x67, 0x89}};
inline constexpr GUID kDirectBufferSet = {0xEC564D60, 0x879D, 0x44B9, {0x8A, 0xFF, 0x9B, 0x96, 0x56, 0xA8, 0x0B, 0x36}};
// Control answers only this code, the kernel-streaming property request; any other code gets
// ERROR_INVALID_PARAMETER and is not logged.
constexpr DWORD kIoctlKsProperty = 0x002F0003;
// Returned by kHalfDone while the client cannot proceed and by kStart before its events are set.
constexpr DWORD kErrorNotReady = 21;

// Item IDs.
enum : ULONG { kInfo = 0, kVersion = 1, kSampleRate = 4, kBufferSize = 5, kNotifyEvent = 7, kNotifyRelease = 8,
               kClockStatus = 10, kRateSelection = 14, kRateEntry = 15 };
enum : ULONG { kClockSources = 0, kActive = 1, kInputBuffers = 3, kOutputBuffers = 4, kEvents = 5, kReleaseEvents = 6,
               kReleaseInput = 7, kReleaseOutput = 8, kHalfDone = 9, kStart = 10, kStop = 11, kStatus = 12,
               kPosition = 15, kInputName = 16, kOutputName = 17, kRateCheck = 18, kLatencies = 19,
               kBufferSizes = 20 };

// The output list is 40 pointers (two halves for each of 20 channels) followed by a word at offset
// 40 * sizeof(void*): 320 + 8 bytes on 64-bit, 160 + 4 on 32-bit.
constexpr std::size_t kBufferListBytes = sizeof(void*) == 8 ? 328 : 164;

struct FakeDeviceConfig {
    ULONG inputs = 0;
    ULONG outputs = 4;
    // A set of kSampleRate and a kRateCheck succeed only for a value listed here.
    std::vector<ULONG> rates{44100, 48000};
    // Copied into State at the first open only, so later opens keep a rate that was set meanwhile.
    ULONG rate = 48000;
    ULONG defaultBufferSize = 256;
    // kBufferSizes reports front() and back() as the first two words, so the order of this list
    // matters.
    std::vector<ULONG> bufferSizes{64, 128, 256, 512, 1024};
    // At most 12 entries are reported, each name cut to 31 characters.
    std::vector<std::string> clockSources{"Internal"};
    // Output names are this prefix plus index + 1; inputs are always named "In " plus index + 1.
    std::string channelPrefix = "Out ";
    ULONG inputLatency = 11;
    ULONG outputLatency = 300;
    // The fourth word of the kVersion record.
    ULONG build = 3501;
    // The test signals the half events itself (SignalHalves); START neither
    // signals nor runs the period clock.
    bool manualHalves = false;
    // Whether the device reads the host's halves as it plays them. Tests on
    // real time turn it off: a host late with a half is then written while
    // it plays, a race of this device and not of the driver.
    bool playOutputs = true;
};

// One request as the filter saw it.
struct LoggedRequest {
    // The File's id, counting from 1 in open order.
    int file;
    bool deviceControl; // else DirectBuffer
    ULONG id;
    // For DeviceControl, 1 means get and any other value means set; for kClockSources, 2 selects a
    // source.
    ULONG flags;
    // 0 when the request is shorter than 28 bytes.
    ULONG index;
    // The output buffer as it stood on arrival, before any answer is written: for a set it is the
    // value sent, for a get it is the caller's unfilled buffer.
    std::vector<BYTE> payload;
};

class FakeControlFilter
{
public:
    // The opener captures only a weak_ptr, so the registration never keeps State alive; each File
    // holds a shared_ptr, so State outlives the filter while handles stay open.
    FakeControlFilter(std::string path, FakeDeviceConfig config) : m_state(std::make_shared<State>())
    {
        m_state->config = std::move(config);
        std::weak_ptr<State> weak = m_state;
        m_registration = vp::RegisterDevice(path, [weak](DWORD& error) -> vp::Ref<vp::DeviceFile> {
            auto state = weak.lock();
            if (!state || state->removed) {
                error = ERROR_FILE_NOT_FOUND;
                return nullptr;
            }
            std::lock_guard guard(state->lock);
            // The File constructor touches State without locking, relying on this guard.
            return vp::Ref<vp::DeviceFile>(new File(state, state->nextFile++));
        });
    }
    // Unregistering first stops new opens before open clients are stopped. Files may still outlive
    // the filter.
    ~FakeControlFilter()
    {
        vp::UnregisterDevice(m_registration);
        std::lock_guard guard(m_state->lock);
        for (auto& [file, client] : m_state->clients)
            StopTicks(client);
    }

    std::vector<LoggedRequest> Log() const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->log;
    }
    void ClearLog()
    {
        std::lock_guard guard(m_state->lock);
        m_state->log.clear();
    }
    // Requests of one item, in order.
    std::vector<LoggedRequest> Requests(bool deviceControl, ULONG id) const
    {
        std::vector<LoggedRequest> found;
        for (const LoggedRequest& request : Log()) {
            if (request.deviceControl == deviceControl && request.id == id)
                found.push_back(request);
        }
        return found;
    }
    // Items refused from now on (the set's flag, the ID).
    void Refuse(bool deviceControl, ULONG id)
    {
        std::lock_guard guard(m_state->lock);
        m_state->refused.insert({deviceControl, id});
    }
    // Each request of an item takes `time` from now on, as a device slow to
    // answer: the caller waits while the time passes (the test's own thread
    // drives the time meanwhile, so send such requests from it).
    void Slow(bool deviceControl, ULONG id, std::chrono::milliseconds time)
    {
        std::lock_guard guard(m_state->lock);
        m_state->slow[{deviceControl, id}] = time;
    }
    // Overrides only the count word of the kClockSources record; the entries still come from the
    // config, up to 12. A count of 0 means no override.
    void SetClockSourceCount(ULONG count)
    {
        std::lock_guard guard(m_state->lock);
        m_state->clockCountOverride = count;
    }
    // Status bits raised in every client, as the audio hub would.
    void RaiseStatus(ULONG bits)
    {
        std::lock_guard guard(m_state->lock);
        for (auto& [file, client] : m_state->clients)
            client.status |= bits;
    }
    // Surprise removal: open handles fail from now on, new opens too, and
    // the registered device-change events are signalled.
    void Remove()
    {
        std::vector<HANDLE> events;
        {
            std::lock_guard guard(m_state->lock);
            m_state->removed = true;
            for (auto& [file, client] : m_state->clients) {
                StopTicks(client);
                if (client.notifyEvent != nullptr)
                    events.push_back(client.notifyEvent);
            }
        }
        for (HANDLE event : events)
            SetEvent(event);
    }
    // Every client stops streaming on its own, as a kernel client the driver
    // stopped to restart it and could not start again: no switch, no status.
    void DropStreams()
    {
        std::lock_guard guard(m_state->lock);
        for (auto& [file, client] : m_state->clients)
            StopTicks(client);
    }
    // Signals the half events of every streaming client, in the order given.
    void SignalHalves(std::initializer_list<int> halves)
    {
        std::vector<HANDLE> events;
        {
            std::lock_guard guard(m_state->lock);
            for (auto& [file, client] : m_state->clients) {
                if (client.streaming) {
                    for (int half : halves)
                        events.push_back(client.events[half]);
                }
            }
        }
        for (HANDLE event : events)
            SetEvent(event);
    }
    // Counts live File objects: one is added per successful open and removed when the File is
    // destroyed.
    int OpenFiles() const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->openFiles;
    }
    // The driver-wide size, changed by a kBufferSize set from a client that has not yet taken
    // buffers or events.
    ULONG DefaultBufferSize() const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->defaultBufferSize;
    }
    // The top 16 bits of every sample of output channel `channel`, as played.
    std::vector<std::int16_t> Played(unsigned channel) const
    {
        std::lock_guard guard(m_state->lock);
        auto it = m_state->played.find(channel);
        return it != m_state->played.end() ? it->second : std::vector<std::int16_t>();
    }
    // One per Tick, counted over all clients.
    unsigned Periods() const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->periods;
    }

private:
    // Per-handle state, created when a File opens and erased when it closes.
    struct Client {
        // Set by any buffer or event request. After that, kBufferSize applies to this client
        // alone, and a change of the default raises status 0x10 here.
        bool owned = false;
        ULONG bufferSize = 0; // 0: the driver-wide default
        // events[h] is set when half h begins playing, so the host fills the other half.
        HANDLE events[2] = {nullptr, nullptr};
        HANDLE notifyEvent = nullptr;
        // Entry c * 2 + h is half h of channel c.
        std::vector<void*> outputs; // 2 per channel
        ULONG halfBytes = 0;
        bool streaming = false;
        ULONG status = 0;
        // The half now playing.
        ULONG half = 0;
        // Grows by one period's frames per Tick and is not reset by stopping. kPosition reports it
        // only while streaming.
        ULONGLONG position = 0;
        // Handle of the pending scheduled Tick, 0 when none is pending.
        vp::DueId tick = 0;
    };
    // Shared by the filter, its Files and pending Ticks. Every field is read and written under
    // lock.
    struct State {
        std::mutex lock;
        FakeDeviceConfig config;
        // 0 until the first open copies the config's default.
        ULONG defaultBufferSize = 0;
        ULONG rate = 0;
        ULONG clock = 0;
        ULONG clockCountOverride = 0;
        bool removed = false;
        int nextFile = 1;
        int openFiles = 0;
        std::map<int, Client> clients;
        std::set<std::pair<bool, ULONG>> refused;
        std::map<std::pair<bool, ULONG>, std::chrono::milliseconds> slow;
        std::vector<LoggedRequest> log;
        std::map<unsigned, std::vector<std::int16_t>> played;
        unsigned periods = 0;
        // Makes only the first open copy rate and default size from the config, so values set
        // later survive closes and reopens.
        bool initialised = false;
    };

    // Clears streaming as well as cancelling, so a Tick that runs anyway returns at its streaming
    // check. Events, buffers, half and position are kept.
    static void StopTicks(Client& client)
    {
        if (client.tick != 0)
            vp::CancelDue(client.tick);
        client.tick = 0;
        client.streaming = false;
    }

    // An owned client without its own size uses the driver-wide default, e.g. 0 → 256.
    static ULONG Frames(const State& state, const Client& client)
    {
        return client.bufferSize != 0 ? client.bufferSize : state.defaultBufferSize;
    }

    // One service period: the half just played is recorded, the other half begins.
    static void Tick(const std::weak_ptr<State>& weak, int file)
    {
        auto state = weak.lock();
        if (!state)
            return;
        HANDLE signal = nullptr;
        {
            std::lock_guard guard(state->lock);
            auto it = state->clients.find(file);
            if (it == state->clients.end() || !it->second.streaming)
                return;
            Client& client = it->second;
            const ULONG frames = Frames(*state, client);
            // Reads the half that just played, before half is toggled below. A null pointer plays
            // zeros, and an empty list plays nothing but still counts the period.
            for (unsigned c = 0; state->config.playOutputs && c * 2 < client.outputs.size(); ++c) {
                const auto* samples = static_cast<const std::int32_t*>(client.outputs[c * 2 + client.half]);
                auto& played = state->played[c];
                for (ULONG f = 0; f < frames; ++f)
                    played.push_back(samples != nullptr ? static_cast<std::int16_t>(samples[f] >> 16) : 0);
            }
            ++state->periods;
            client.position += frames;
            client.half ^= 1;
            // After the toggle this is the event of the half now starting; the next Tick is
            // scheduled while the lock is still held, and the event is set after it is released.
            signal = client.events[client.half];
            Schedule(weak, *state, client, file);
        }
        if (signal != nullptr)
            SetEvent(signal);
    }

    static void Schedule(const std::weak_ptr<State>& weak, State& state, Client& client, int file)
    {
        // The product is formed in 64 bits before dividing, e.g. 1'000'000'000 * 256 / 48000 =
        // 5'333'333 ns.
        const auto period = std::chrono::nanoseconds(1'000'000'000ll * Frames(state, client) / state.rate);
        client.tick = vp::ScheduleAt(vp::Now() + period, [weak, file] { Tick(weak, file); });
    }

    class File final : public vp::DeviceFile
    {
    public:
        // Runs under the opener's guard. Looking up clients[m_id] creates the client's entry.
        File(std::shared_ptr<State> state, int id) : m_state(std::move(state)), m_id(id)
        {
            if (!m_state->initialised) {
                m_state->initialised = true;
                m_state->defaultBufferSize = m_state->config.defaultBufferSize;
                m_state->rate = m_state->config.rate;
            }
            m_state->clients[m_id];
            ++m_state->openFiles;
        }
        ~File() override
        {
            std::lock_guard guard(m_state->lock);
            // Stops the stream but sets no event.
            StopTicks(m_state->clients[m_id]);
            m_state->clients.erase(m_id);
            --m_state->openFiles;
        }

        // The request is a 16-byte set GUID, then the item ID at 16, the flags at 20 and an
        // optional index at 24. It is logged first, then checked for removal and refusal, then
        // answered; any event is set and any delay is waited out only after the lock is released.
        DWORD Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned) override
        {
            returned = 0;
            if (code != kIoctlKsProperty || in == nullptr || inSize < 24)
                return ERROR_INVALID_PARAMETER;
            GUID set;
            ULONG id, flags, index = 0;
            std::memcpy(&set, in, 16);
            std::memcpy(&id, static_cast<const BYTE*>(in) + 16, 4);
            std::memcpy(&flags, static_cast<const BYTE*>(in) + 20, 4);
            if (inSize >= 28)
                std::memcpy(&index, static_cast<const BYTE*>(in) + 24, 4);
            const bool deviceControl = set == kDeviceControlSet;
            if (!deviceControl && !(set == kDirectBufferSet))
                return ERROR_NOT_FOUND;
            HANDLE signal = nullptr;
            DWORD result;
            std::chrono::milliseconds slow{0};
            {
                std::lock_guard guard(m_state->lock);
                if (const auto found = m_state->slow.find({deviceControl, id}); found != m_state->slow.end())
                    slow = found->second;
                const auto* bytes = static_cast<const BYTE*>(out);
                m_state->log.push_back({m_id, deviceControl, id, flags, index,
                                        std::vector<BYTE>(bytes, bytes + (out != nullptr ? outSize : 0))});
                if (m_state->removed)
                    return ERROR_FILE_NOT_FOUND;
                if (m_state->refused.count({deviceControl, id}) != 0)
                    return ERROR_NOT_SUPPORTED;
                result = deviceControl ? DeviceControl(id, flags, index, out, outSize, returned)
                                       : DirectBuffer(id, flags, index, out, outSize, returned, signal);
            }
            if (signal != nullptr)
                SetEvent(signal);
            if (slow.count() != 0)
                vp::RunFor(slow);
            return result;
        }

    private:
        // Valid only under lock; the entry exists from the constructor until the destructor.
        Client& Me() { return m_state->clients[m_id]; }

        // Copies the whole value, e.g. ULONG[4] writes 16 bytes, and fails if the buffer is
        // smaller.
        template <class T>
        static DWORD Put(void* out, DWORD outSize, DWORD& returned, const T& value)
        {
            if (outSize < sizeof value)
                return ERROR_INSUFFICIENT_BUFFER;
            std::memcpy(out, &value, sizeof value);
            returned = sizeof value;
            return ERROR_SUCCESS;
        }
        // Set requests carry their value in the output buffer; this reads the 4 bytes at offset
        // and fails if they would run past outSize.
        static bool Word(const void* out, DWORD outSize, ULONG& value, std::size_t offset = 0)
        {
            if (outSize < offset + 4)
                return false;
            std::memcpy(&value, static_cast<const BYTE*>(out) + offset, 4);
            return true;
        }
        // A 132-byte record holds up to 63 UTF-16 units, leaving the last unit zero, with the
        // group word at 128. Each byte is widened alone. The group is index / 2, e.g. index 2
        // ("Out 3") gives group 1.
        static void PutName(void* out, const std::string& name, ULONG group)
        {
            BYTE record[132] = {};
            for (std::size_t i = 0; i < name.size() && i < 63; ++i) {
                const char16_t unit = static_cast<unsigned char>(name[i]);
                std::memcpy(record + 2 * i, &unit, 2);
            }
            std::memcpy(record + 128, &group, 4);
            std::memcpy(out, record, sizeof record);
        }

        DWORD DeviceControl(ULONG id, ULONG flags, ULONG index, void* out, DWORD outSize, DWORD& returned)
        {
            State& s = *m_state;
            // Any flags other than 1 make kSampleRate and kBufferSize a set.
            const bool get = flags == 1;
            ULONG value = 0;
            switch (id) {
            case kInfo: {
                if (outSize < 344)
                    return ERROR_INSUFFICIENT_BUFFER;
                BYTE info[344] = {};
                // Inputs and outputs come from the config; the other words and the name are the
                // same for every device.
                std::memcpy(info, &s.config.inputs, 4);
                std::memcpy(info + 4, &s.config.outputs, 4);
                const ULONG word12 = 1, word16 = 0x16, word340 = 0x340;
                std::memcpy(info + 12, &word12, 4);
                std::memcpy(info + 16, &word16, 4);
                std::memcpy(info + 20, "Velmora", 7);
                std::memcpy(info + 340, &word340, 4);
                std::memcpy(out, info, sizeof info);
                returned = 344;
                return ERROR_SUCCESS;
            }
            case kVersion: {
                if (outSize < 36)
                    return ERROR_INSUFFICIENT_BUFFER;
                // The first word is 7 and the fourth is the configured build; all other words are
                // 0.
                ULONG words[9] = {7, 0, 0, s.config.build};
                std::memcpy(out, words, sizeof words);
                returned = 36;
                return ERROR_SUCCESS;
            }
            case kSampleRate:
                if (get)
                    return Put(out, outSize, returned, s.rate);
                if (!Word(out, outSize, value))
                    return ERROR_INSUFFICIENT_BUFFER;
                // The rate is stored in State, so it is shared by all clients of this device.
                for (ULONG rate : s.config.rates) {
                    if (rate == value) {
                        s.rate = value;
                        return ERROR_SUCCESS;
                    }
                }
                return ERROR_INVALID_PARAMETER;
            case kBufferSize:
                if (get)
                    return Put(out, outSize, returned, Me().owned && Me().bufferSize != 0 ? Me().bufferSize
                                                                                          : s.defaultBufferSize);
                if (!Word(out, outSize, value))
                    return ERROR_INSUFFICIENT_BUFFER;
                if (std::find(s.config.bufferSizes.begin(), s.config.bufferSizes.end(), value) ==
                    s.config.bufferSizes.end())
                    return ERROR_INVALID_PARAMETER;
                // An owned client changes only its own size; any other client changes the default
                // and raises status 0x10 in every owned client.
                if (Me().owned) {
                    Me().bufferSize = value;
                } else {
                    s.defaultBufferSize = value;
                    for (auto& [file, client] : s.clients) {
                        if (client.owned)
                            client.status |= 0x10;
                    }
                }
                return ERROR_SUCCESS;
            case kNotifyEvent:
                if (outSize < 8)
                    return ERROR_INSUFFICIENT_BUFFER;
                // The handle is read from the start of the output buffer; Remove sets it.
                std::memcpy(&Me().notifyEvent, out, sizeof(HANDLE));
                return ERROR_SUCCESS;
            case kNotifyRelease:
                Me().notifyEvent = nullptr;
                return ERROR_SUCCESS;
            case kClockStatus:
                return Put(out, outSize, returned, ULONG{1});
            case kRateSelection: {
                // {1, count, current, current}. Both index words stay 0 if the current rate is not
                // listed.
                ULONG selection[4] = {1, static_cast<ULONG>(s.config.rates.size()), 0, 0};
                for (ULONG i = 0; i < s.config.rates.size(); ++i) {
                    if (s.config.rates[i] == s.rate)
                        selection[2] = selection[3] = i;
                }
                return Put(out, outSize, returned, selection);
            }
            case kRateEntry: {
                if (index >= s.config.rates.size())
                    return ERROR_NOT_FOUND;
                // For example, with the default rates index 1 gives {1, 1, 48000}.
                const ULONG entry[3] = {1, index, s.config.rates[index]};
                return Put(out, outSize, returned, entry);
            }
            default:
                return ERROR_NOT_FOUND;
            }
        }

        DWORD DirectBuffer(ULONG id, ULONG flags, ULONG index, void* out, DWORD outSize, DWORD& returned,
                           HANDLE& signal)
        {
            State& s = *m_state;
            Client& me = Me();
            ULONG value = 0;
            switch (id) {
            // Needs 580 bytes = 4 + 12 entries of 48, whether getting or selecting.
            case kClockSources: {
                if (outSize < 580)
                    return ERROR_INSUFFICIENT_BUFFER;
                // Selects the source whose index is at offset 4; the read cannot fail, since
                // outSize is at least 580.
                if (flags == 2) {
                    Word(out, outSize, value, 4);
                    if (value >= s.config.clockSources.size())
                        return ERROR_INVALID_PARAMETER;
                    s.clock = value;
                    return ERROR_SUCCESS;
                }
                BYTE record[580] = {};
                const ULONG count = s.clockCountOverride != 0 ? s.clockCountOverride
                                                               : static_cast<ULONG>(s.config.clockSources.size());
                std::memcpy(record, &count, 4);
                for (ULONG i = 0; i < s.config.clockSources.size() && i < 12; ++i) {
                    // Each entry is {index, -1, 0, selected}, followed by the name at +16.
                    const LONG fields[4] = {static_cast<LONG>(i), -1, 0, i == s.clock ? 1 : 0};
                    std::memcpy(record + 4 + 48 * i, fields, 16);
                    std::strncpy(reinterpret_cast<char*>(record + 4 + 48 * i + 16), s.config.clockSources[i].c_str(),
                                 31);
                }
                std::memcpy(out, record, sizeof record);
                returned = 580;
                return ERROR_SUCCESS;
            }
            case kActive:
                return Put(out, outSize, returned, static_cast<ULONG>(me.streaming ? 1 : 0));
            case kInputBuffers:
            case kOutputBuffers: {
                // Both lists mark the client owned; only the output list is kept.
                if (outSize < kBufferListBytes)
                    return ERROR_INSUFFICIENT_BUFFER;
                me.owned = true;
                if (id == kOutputBuffers) {
                    // The list holds 20 channel pairs, whatever the device has.
                    const ULONG pairs = std::min<ULONG>(s.config.outputs, 20);
                    me.outputs.assign(static_cast<void**>(out), static_cast<void**>(out) + 2 * pairs);
                    Word(out, outSize, me.halfBytes, 40 * sizeof(void*));
                }
                return ERROR_SUCCESS;
            }
            case kEvents:
                if (outSize < 16)
                    return ERROR_INSUFFICIENT_BUFFER;
                me.owned = true;
                // The two half-event handles are read from the start of the buffer.
                std::memcpy(me.events, out, 2 * sizeof(HANDLE));
                return ERROR_SUCCESS;
            case kReleaseEvents:
                me.owned = true;
                StopTicks(me);
                me.events[0] = me.events[1] = nullptr;
                return ERROR_SUCCESS;
            case kReleaseInput:
                return ERROR_SUCCESS;
            // With the list cleared, later Ticks play nothing but still advance periods and
            // position.
            case kReleaseOutput:
                me.outputs.clear();
                return ERROR_SUCCESS;
            case kHalfDone:
                // Not ready while stopped or while status bits wait to be read.
                if (!me.streaming || me.status != 0)
                    return kErrorNotReady;
                return ERROR_SUCCESS;
            case kStart:
                if (me.events[0] == nullptr)
                    return kErrorNotReady;
                // A start while already streaming succeeds without doing anything. With
                // manualHalves the client streams without a clock, and only SignalHalves sets its
                // events.
                if (!me.streaming && s.config.manualHalves) {
                    me.streaming = true;
                } else if (!me.streaming) {
                    // The device begins with half 1: the host fills half 0
                    // while one half of silence plays.
                    me.streaming = true;
                    me.half = 1;
                    signal = me.events[1];
                    Schedule(m_state, s, me, m_id);
                }
                return ERROR_SUCCESS;
            case kStop:
                StopTicks(me);
                return ERROR_SUCCESS;
            // Reading clears the bits, which lets kHalfDone succeed again.
            case kStatus: {
                const ULONG status = me.status;
                me.status = 0;
                return Put(out, outSize, returned, status);
            }
            case kPosition: {
                // {frames played, or 0 while stopped; vp::Now's count}.
                const ULONGLONG record[2] = {me.streaming ? me.position : 0,
                                             static_cast<ULONGLONG>(vp::Now().time_since_epoch().count())};
                return Put(out, outSize, returned, record);
            }
            case kInputName:
            case kOutputName: {
                if (outSize < 132)
                    return ERROR_INSUFFICIENT_BUFFER;
                const ULONG count = id == kInputName ? s.config.inputs : s.config.outputs;
                if (index >= count)
                    return ERROR_NOT_FOUND;
                PutName(out, (id == kInputName ? std::string("In ") : s.config.channelPrefix) + std::to_string(index + 1),
                        index / 2);
                returned = 132;
                return ERROR_SUCCESS;
            }
            case kRateCheck:
                // The read result is ignored: with too short a buffer, value stays 0, which is not
                // a listed rate, so the answer is ERROR_INVALID_PARAMETER.
                Word(out, outSize, value);
                return std::find(s.config.rates.begin(), s.config.rates.end(), value) != s.config.rates.end()
                           ? ERROR_SUCCESS
                           : ERROR_INVALID_PARAMETER;
            case kLatencies: {
                const ULONG latencies[2] = {s.config.inputLatency, s.config.outputLatency};
                return Put(out, outSize, returned, latencies);
            }
            case kBufferSizes: {
                // {first listed, last listed, default, 0}, e.g. {64, 1024, 256, 0} with the
                // defaults.
                const ULONG sizes[4] = {s.config.bufferSizes.front(), s.config.bufferSizes.back(), s.defaultBufferSize,
                                        0};
                return Put(out, outSize, returned, sizes);
            }
            default:
                return ERROR_NOT_FOUND;
            }
        }

        // Keeps State alive for as long as this handle is open.
        std::shared_ptr<State> m_state;
        int m_id;
    };

    std::shared_ptr<State> m_state;
    vp::DeviceRegistration m_registration = 0;
};

} // namespace wrenfield_test
