// The operating system's side of Kernel Streaming as a driver's filters see
// it, for tests: what the audio stack and the MIDI stack do with a filter.
// A client opens the filter by its interface path, reads the pins' data
// ranges, negotiates a format through the data intersection, makes a pin
// with it, walks it through its states and streams frames through it, a few
// in flight and each resubmitted as it completes.
#pragma once

#include "KsTestControl.h"
#include "PlatformControl.h"
#include "platform/DeviceNamespace.h"

#include <ksmedia.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::test {

class KsStackClient {
public:
    // Opens the filter behind a device-interface path.
    explicit KsStackClient(const std::string& path) { filter_ = platform::OpenDevice(path, openError_); }
    KsStackClient(const KsStackClient&) = delete;
    KsStackClient& operator=(const KsStackClient&) = delete;
    // Frames still in flight complete into this object: the pin is closed
    // (and they are waited for) before any of its members goes.
    ~KsStackClient() { Close(); }

    bool IsOpen() const { return filter_ != nullptr; }
    DWORD OpenError() const { return openError_; }
    platform::DeviceFile& Filter() { return *filter_; }
    platform::Ref<platform::DeviceFile> FilterRef() { return filter_; }
    platform::DeviceFile* Pin() { return pin_.get(); }

    // A property request on the filter (pin == false) or the pin.
    DWORD Property(bool onPin, const void* request, DWORD requestSize, void* data, DWORD dataSize, DWORD& returned)
    {
        platform::DeviceFile& file = onPin ? *pin_ : *filter_;
        return file.Control(IOCTL_KS_PROPERTY, request, requestSize, data, dataSize, returned);
    }

    // KSPROPERTY_PIN_DATARANGES: the pin's ranges, each as its bytes.
    std::vector<std::vector<BYTE>> DataRanges(ULONG pinId)
    {
        KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, pinId, 0};
        DWORD size = 0;
        if (Property(false, &request, sizeof request, nullptr, 0, size) != ERROR_MORE_DATA)
            return {};
        std::vector<BYTE> list(size);
        if (Property(false, &request, sizeof request, list.data(), size, size) != ERROR_SUCCESS)
            return {};
        KSMULTIPLE_ITEM header;
        std::memcpy(&header, list.data(), sizeof header);
        std::vector<std::vector<BYTE>> ranges;
        size_t offset = sizeof header;
        for (ULONG i = 0; i < header.Count; ++i) {
            offset = (offset + 7) & ~size_t{7};
            ULONG formatSize;
            std::memcpy(&formatSize, list.data() + offset, sizeof formatSize);
            ranges.emplace_back(list.begin() + static_cast<long>(offset),
                                list.begin() + static_cast<long>(offset + formatSize));
            offset += formatSize;
        }
        return ranges;
    }

    // KSPROPERTY_PIN_DATAINTERSECTION with the client's ranges, as the stack
    // asks: first the size, then the format. Empty with `error` on refusal.
    std::vector<BYTE> Intersect(ULONG pinId, const std::vector<std::vector<BYTE>>& ranges, DWORD& error)
    {
        std::vector<BYTE> request(sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM));
        const KSP_PIN pin{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}, pinId, 0};
        std::memcpy(request.data(), &pin, sizeof pin);
        for (const auto& range : ranges) {
            request.resize(sizeof(KSP_PIN) + ((request.size() - sizeof(KSP_PIN) + 7) & ~size_t{7}));
            request.insert(request.end(), range.begin(), range.end());
        }
        const KSMULTIPLE_ITEM header{static_cast<ULONG>(request.size() - sizeof(KSP_PIN)),
                                     static_cast<ULONG>(ranges.size())};
        std::memcpy(request.data() + sizeof(KSP_PIN), &header, sizeof header);
        DWORD size = 0;
        error = Property(false, request.data(), static_cast<DWORD>(request.size()), nullptr, 0, size);
        if (error != ERROR_MORE_DATA)
            return {};
        std::vector<BYTE> format(size);
        error = Property(false, request.data(), static_cast<DWORD>(request.size()), format.data(), size, size);
        if (error != ERROR_SUCCESS)
            return {};
        format.resize(size);
        return format;
    }

    // Makes the pin with the format; false with `error` when refused.
    bool Connect(ULONG pinId, const std::vector<BYTE>& format, DWORD& error)
    {
        KSPIN_CONNECT connect{};
        connect.PinId = pinId;
        format_ = format;
        pin_ = kernel::CreatePin(filter_, connect, reinterpret_cast<const KSDATAFORMAT*>(format_.data()), error);
        return pin_ != nullptr;
    }

    // KSPROPERTY_CONNECTION_STATE, set.
    DWORD SetState(KSSTATE state)
    {
        const KSPROPERTY request{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
        DWORD returned = 0;
        return Property(true, &request, sizeof request, &state, sizeof state, returned);
    }

    // Closes the pin (it steps down to Stop, which completes the frames it
    // holds), then waits until no frame is in flight; frames not yet
    // submitted are dropped. Then the filter.
    void ClosePin()
    {
        platform::Ref<platform::DeviceFile> pin;
        {
            std::lock_guard guard(lock_);
            pending_.clear();
            pin = std::exchange(pin_, nullptr);
        }
        pin = nullptr;
        if (InFlight() != 0)
            platform::RunUntil([this] { return InFlight() == 0; }, std::chrono::seconds(10));
    }
    void Close()
    {
        ClosePin();
        filter_ = nullptr;
    }

    // --- streaming -----------------------------------------------------------

    struct Completed {
        NTSTATUS status;
        std::vector<BYTE> data; // what a pin that gives data out wrote (DataUsed bytes)
        KSSTREAM_HEADER header;
    };

    // Queues `data` in frames of `frameBytes`, at most `inFlight` at a time,
    // each next one submitted as one completes (render).
    void Play(const std::vector<BYTE>& data, ULONG frameBytes, size_t inFlight)
    {
        std::lock_guard guard(lock_);
        for (size_t offset = 0; offset < data.size(); offset += frameBytes)
            pending_.emplace_back(data.begin() + static_cast<long>(offset),
                                  data.begin() + static_cast<long>(std::min<size_t>(offset + frameBytes, data.size())));
        inFlightLimit_ = inFlight;
        PumpLocked();
    }
    // Queues `count` empty frames of `frameBytes` for a pin that gives data out (capture).
    void Record(size_t count, ULONG frameBytes, size_t inFlight)
    {
        std::lock_guard guard(lock_);
        for (size_t i = 0; i < count; ++i)
            pending_.emplace_back(frameBytes, BYTE{0});
        inFlightLimit_ = inFlight;
        PumpLocked();
    }
    // Queues one frame whose header the test fills (times, flags); returns the submission status.
    NTSTATUS Submit(std::vector<BYTE> data, const KSSTREAM_HEADER& header)
    {
        std::lock_guard guard(lock_);
        return SubmitLocked(std::move(data), &header);
    }

    bool AllDone()
    {
        std::lock_guard guard(lock_);
        return pending_.empty() && inFlight_ == 0;
    }
    size_t InFlight()
    {
        std::lock_guard guard(lock_);
        return inFlight_;
    }
    std::vector<Completed> TakeCompleted()
    {
        std::lock_guard guard(lock_);
        return std::exchange(completed_, {});
    }
    // Runs virtual time until every frame completed.
    bool WaitAllDone(std::chrono::milliseconds limit = std::chrono::milliseconds(1000))
    {
        return platform::RunUntil([this] { return AllDone(); }, limit);
    }

private:
    struct Slot {
        KSSTREAM_HEADER header{};
        std::vector<BYTE> buffer;
    };

    void PumpLocked()
    {
        while (pin_ != nullptr && !pending_.empty() && inFlight_ < inFlightLimit_) {
            std::vector<BYTE> data = std::move(pending_.front());
            pending_.pop_front();
            if (SubmitLocked(std::move(data), nullptr) != STATUS_PENDING)
                break;
        }
    }

    NTSTATUS SubmitLocked(std::vector<BYTE> data, const KSSTREAM_HEADER* templateHeader)
    {
        if (pin_ == nullptr)
            return STATUS_INVALID_DEVICE_STATE;
        auto slot = std::make_shared<Slot>();
        slot->buffer = std::move(data);
        if (templateHeader != nullptr)
            slot->header = *templateHeader;
        slot->header.Size = sizeof(KSSTREAM_HEADER);
        slot->header.Data = slot->buffer.data();
        slot->header.FrameExtent = static_cast<ULONG>(slot->buffer.size());
        slot->header.DataUsed = static_cast<ULONG>(slot->buffer.size());
        ++inFlight_;
        // The lock is released while the pin takes the frame: the driver may
        // complete it (and so call back here) before Submit returns. The pin
        // is held by a reference of this call's own, given back before the
        // lock is taken again: were it the last, its close would complete
        // frames into this object, which takes the lock.
        NTSTATUS status;
        {
            platform::Ref<platform::DeviceFile> pin = pin_;
            lock_.unlock();
            status = kernel::SubmitFrame(*pin, &slot->header, [this, slot](NTSTATUS result) {
                std::lock_guard guard(lock_);
                const BYTE* bytes = slot->buffer.data();
                completed_.push_back(
                    Completed{result, std::vector<BYTE>(bytes, bytes + slot->header.DataUsed), slot->header});
                --inFlight_;
                PumpLocked();
            });
        }
        lock_.lock();
        if (status != STATUS_PENDING)
            --inFlight_;
        return status;
    }

    DWORD openError_ = ERROR_SUCCESS;
    platform::Ref<platform::DeviceFile> filter_;
    platform::Ref<platform::DeviceFile> pin_;
    std::vector<BYTE> format_;
    std::mutex lock_;
    std::deque<std::vector<BYTE>> pending_;
    std::vector<Completed> completed_;
    size_t inFlight_ = 0;
    size_t inFlightLimit_ = 1;
};

// The MIDI stack's raw MIDI frames: each event a KSMUSICFORMAT header
// (time from the frame's presentation time in ms, byte count) and its bytes,
// padded to 4 bytes.
inline std::vector<BYTE> MidiFrame(ULONG timeDeltaMs, const std::vector<BYTE>& bytes)
{
    // Sized once with its padding: growing it in place trips GCC 12's
    // -Warray-bounds (a false positive) in optimised builds.
    const KSMUSICFORMAT header{timeDeltaMs, static_cast<ULONG>(bytes.size())};
    std::vector<BYTE> frame((sizeof header + bytes.size() + 3) & ~size_t{3});
    std::memcpy(frame.data(), &header, sizeof header);
    if (!bytes.empty())
        std::memcpy(frame.data() + sizeof header, bytes.data(), bytes.size());
    return frame;
}

struct MidiEvent {
    ULONG timeDeltaMs;
    std::vector<BYTE> bytes;
};

// The events of a raw MIDI frame a capture pin filled.
inline std::vector<MidiEvent> ParseMidiFrame(const std::vector<BYTE>& frame)
{
    std::vector<MidiEvent> events;
    size_t offset = 0;
    while (offset + sizeof(KSMUSICFORMAT) <= frame.size()) {
        KSMUSICFORMAT header;
        std::memcpy(&header, frame.data() + offset, sizeof header);
        offset += sizeof header;
        const size_t count = std::min<size_t>(header.ByteCount, frame.size() - offset);
        events.push_back(MidiEvent{header.TimeDeltaMs, std::vector<BYTE>(frame.begin() + static_cast<long>(offset),
                                                                          frame.begin() + static_cast<long>(offset + count))});
        offset += (count + 3) & ~size_t{3};
    }
    return events;
}

} // namespace velmora::test
