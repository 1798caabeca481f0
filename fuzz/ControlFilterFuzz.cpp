// Property requests into the control filter from user mode, as any program
// of the user may send them: the driver is started on the simulated product
// device for each input, and the input is a script of requests (any set, id,
// flags, property and data lengths and bytes) on up to two handles, with time
// passing between them.
//
// A step is one byte, its low three bits the kind: 5 lets u8 (mod 64)
// milliseconds pass, 6 closes the handle (bit 7 chooses it; the next request opens it
// again), anything else sends a request on it: u8 set (below 240 one of the
// driver's four, else 16 GUID bytes follow), u8 id, u8 flags (below 120 GET,
// below 240 SET, else u32 flags follow), u8 property bytes past the header,
// u16 data bytes, u16 of them given, the property bytes, the given bytes, u8
// patch count (mod 8) and per patch u8 kind (mod 3: a native pointer, an
// 8-byte pointer, an event handle), u16 offset, u16 value.
//
// User memory is an arena of this process, holding each request's property
// and data parts, and the buffers requests point to; everything else is
// marked inaccessible, so that a pointer the driver takes from a request
// reaches user memory only through a probe, as on Windows, and a pointer it
// uses unprobed is a finding. A script places real user pointers and event
// handles into its requests with patches. A pointer names a place in the
// data part by its value; the buffer there is an allocation of its own,
// which holds the data part's bytes from that place to the next place a
// pointer of the request names (the last, to the end of the arena), so that
// a read or write past the end of a buffer (a direct-buffer half, say) is
// reported and never lands in the next one.
#include "FuzzSupport.h"
#include "support/DriverRig.h"

#include "ControlProperties.h"
#include "KsTestControl.h"
#include "UserMemoryControl.h"
#include "platform/DeviceNamespace.h"
#include "platform/Event.h"
#include "platform/HandleTable.h"
#include "platform/Thread.h"
#include "usbdevice/DeviceDescription.h"

#include <ks.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace velmora;
using fuzz::InputReader;
using fuzz::Require;

// The arena: the property part of a request, then its data part, where the
// buffers that requests point to lie too.
constexpr std::size_t kPropertyAt = 0;
constexpr std::size_t kDataAt = 64 * 1024;
constexpr std::size_t kArenaBytes = 128 * 1024;
alignas(4096) std::uint8_t g_arena[kArenaBytes];

constexpr DWORD kMaxPropertyExtra = 255;
constexpr DWORD kMaxData = 64 * 1024 - 1;
constexpr unsigned kMaxSteps = 32;

// The buffers requests point to, alive until the input's driver is gone.
std::vector<std::pair<std::unique_ptr<std::uint8_t[]>, std::size_t>> g_buffers;

// Marks everything but the arena and the buffers inaccessible.
void FenceUserMemory()
{
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> open{
        {reinterpret_cast<std::uintptr_t>(g_arena), reinterpret_cast<std::uintptr_t>(g_arena) + kArenaBytes}};
    for (const auto& [buffer, bytes] : g_buffers)
        open.emplace_back(reinterpret_cast<std::uintptr_t>(buffer.get()),
                          reinterpret_cast<std::uintptr_t>(buffer.get()) + bytes);
    std::sort(open.begin(), open.end());
    kernel::ClearInaccessibleRanges();
    std::uintptr_t from = 1;
    for (const auto& [start, end] : open) {
        if (start > from)
            kernel::MarkInaccessible(reinterpret_cast<const void*>(from), start - from);
        from = std::max(from, end);
    }
    kernel::MarkInaccessible(reinterpret_cast<const void*>(from), UINTPTR_MAX - from);
}

// A buffer of its own holding `bytes` bytes of the data part from `offset`.
std::uint8_t* NewUserBuffer(std::size_t offset, std::size_t bytes)
{
    auto buffer = std::make_unique<std::uint8_t[]>(bytes);
    std::memcpy(buffer.get(), g_arena + kDataAt + offset, bytes);
    g_buffers.emplace_back(std::move(buffer), bytes);
    FenceUserMemory();
    return g_buffers.back().first.get();
}

void FreeUserBuffers()
{
    g_buffers.clear();
    FenceUserMemory();
}

const GUID* const kSets[] = {
    &KSPROPSETID_DeviceControl,
    &KSPROPSETID_DirectBuffer,
    &KSPROPSETID_ClassRequest,
    &KSPROPSETID_MidiDirectBuffer,
};

// One script of requests against one started driver.
class Script {
public:
    explicit Script(std::string path) : path_(std::move(path))
    {
        for (HANDLE& event : events_)
            event = platform::HandleTable::Instance().Insert(
                platform::MakeRef<platform::EventObject>(platform::EventObject::ResetMode::Auto, false));
    }
    ~Script()
    {
        for (auto& file : files_)
            file = nullptr;
        platform::RunFor(10ms);
        for (HANDLE event : events_)
            platform::HandleTable::Instance().Close(event);
    }

    void Run(InputReader& input)
    {
        for (unsigned step = 0; step < kMaxSteps && !input.Empty(); ++step) {
            const std::uint8_t op = input.U8();
            const unsigned handle = op >> 7;
            switch (op & 7) {
            case 5:
                platform::RunFor(std::chrono::milliseconds(input.U8() % 64));
                break;
            case 6:
                files_[handle] = nullptr;
                break;
            default:
                Request(handle, input);
                break;
            }
        }
    }

private:
    platform::DeviceFile* File(unsigned handle)
    {
        if (files_[handle] == nullptr) {
            DWORD error = 0;
            files_[handle] = platform::OpenDevice(path_, error);
        }
        return files_[handle].get();
    }

    // Reads one request from the script and sends it.
    void Request(unsigned handle, InputReader& input)
    {
        std::memset(g_arena, 0, kArenaBytes);
        const std::uint8_t setChoice = input.U8();
        KSPROPERTY header{};
        if (setChoice < 4 * 60) {
            header.Set = *kSets[setChoice % 4];
        } else {
            input.CopyTo(&header.Set, sizeof header.Set);
        }
        header.Id = input.U8();
        const std::uint8_t flags = input.U8();
        header.Flags = flags < 120 ? KSPROPERTY_TYPE_GET : flags < 240 ? KSPROPERTY_TYPE_SET : input.U32();
        const DWORD inSize = sizeof(KSPROPERTY) + input.U8() % (kMaxPropertyExtra + 1);
        const DWORD outSize = input.U16() % (kMaxData + 1);

        std::uint8_t* property = g_arena + kPropertyAt;
        std::uint8_t* data = g_arena + kDataAt;
        std::memcpy(property, &header, sizeof header);
        // The data part's leading bytes; the rest stays zero, so that a large
        // buffer costs the script nothing.
        const DWORD given = std::min<DWORD>(input.U16(), outSize);
        input.CopyTo(property + sizeof(KSPROPERTY), inSize - sizeof(KSPROPERTY));
        input.CopyTo(data, given);
        Patch(input, property, inSize, data, outSize);

        platform::DeviceFile* file = File(handle);
        if (file == nullptr)
            return;
        const DWORD error = Send(*file, header, property, inSize, outSize != 0 ? data : nullptr, outSize);
        // VELMORA_FUZZ_TRACE lists what each request of a script answered,
        // for whoever writes a seed.
        if (std::getenv("VELMORA_FUZZ_TRACE") != nullptr)
            std::fprintf(stderr, "  handle %u set %08lx id %lu flags %lx, %lu + %lu bytes: error %lu\n", handle,
                         static_cast<unsigned long>(header.Set.Data1), static_cast<unsigned long>(header.Id),
                         static_cast<unsigned long>(header.Flags), static_cast<unsigned long>(inSize),
                         static_cast<unsigned long>(outSize), static_cast<unsigned long>(error));
    }

    // Real pointers and handles at places the script names: in the property
    // part (offsets below its size) or the data part (offsets after it).
    void Patch(InputReader& input, std::uint8_t* property, DWORD inSize, std::uint8_t* data, DWORD outSize)
    {
        struct Step {
            std::uint8_t kind;
            std::size_t at;
            std::uint16_t value;
        };
        std::vector<Step> steps(input.U8() % 8);
        for (Step& step : steps) {
            step.kind = input.U8() % 3;
            step.at = input.U16();
            step.value = input.U16();
        }
        // The buffers the pointers name, each reaching to the next place
        // named, with the bytes the script gave there.
        std::map<std::uint16_t, std::uint8_t*> buffers;
        for (const Step& step : steps)
            if (step.kind != 2)
                buffers[step.value] = nullptr;
        for (auto place = buffers.begin(); place != buffers.end(); ++place) {
            const auto next = std::next(place);
            const std::size_t end = next != buffers.end() ? next->first : kArenaBytes - kDataAt;
            place->second = NewUserBuffer(place->first, end - place->first);
        }

        for (const Step& step : steps) {
            std::uint8_t bytes[8] = {};
            std::size_t width = 0;
            if (step.kind == 2) {
                const HANDLE event = events_[step.value & 1];
                std::memcpy(bytes, &event, sizeof event);
                width = sizeof event;
            } else {
                // A user buffer, as a native pointer or as the 8-byte field
                // some requests carry.
                const std::uint64_t pointer = reinterpret_cast<std::uintptr_t>(buffers.at(step.value));
                std::memcpy(bytes, &pointer, sizeof pointer);
                width = step.kind == 0 ? sizeof(void*) : sizeof(std::uint64_t);
            }
            std::uint8_t* where = nullptr;
            if (step.at + width <= inSize) {
                where = property + step.at;
            } else if (step.at >= inSize && step.at - inSize + width <= outSize) {
                where = data + (step.at - inSize);
            }
            if (where != nullptr)
                std::memcpy(where, bytes, width);
        }
    }

    // The two requests that wait for the driver's side: a WAIT for the next
    // half, a READ for MIDI input.
    static bool MayPend(const KSPROPERTY& header)
    {
        return (header.Flags & KSPROPERTY_TYPE_GET) != 0 &&
               ((IsEqualGUID(header.Set, KSPROPSETID_DirectBuffer) && header.Id == KSPROPERTY_DIRECTBUFFER_WAIT) ||
                (IsEqualGUID(header.Set, KSPROPSETID_MidiDirectBuffer) && header.Id == KSPROPERTY_MIDIDIRECT_READ));
    }

    // Sends the request. One that may pend goes on a thread of its own and,
    // when it does, is cancelled as CancelIoEx would; any other runs on this
    // thread, so that one that never ends shows as a slow input.
    static DWORD Send(platform::DeviceFile& file, const KSPROPERTY& header, const void* in, DWORD inSize, void* out,
                      DWORD outSize)
    {
        DWORD returned = 0;
        DWORD error = 0;
        if (!MayPend(header)) {
            error = file.Control(IOCTL_KS_PROPERTY, in, inSize, out, outSize, returned);
        } else {
            std::atomic<bool> done{false};
            platform::ThreadOptions options;
            options.name = "request";
            auto thread = platform::ThreadObject::Create(
                [&] {
                    error = file.Control(IOCTL_KS_PROPERTY, in, inSize, out, outSize, returned);
                    done = true;
                    return 0u;
                },
                options);
            const auto settle = [&] {
                platform::RunUntilIdle();
                for (int i = 0; i < 4 && !done; ++i)
                    platform::RunFor(5ms);
            };
            settle();
            if (!done) {
                kernel::CancelPendingRequests(file);
                settle();
            }
            Require(done, "a cancelled request does not end");
        }
        // A request without data asks for the size the property needs.
        Require(returned <= outSize || (outSize == 0 && error == ERROR_MORE_DATA),
                "a request reports more bytes than its buffer holds");
        return error;
    }

    std::string path_;
    std::array<platform::Ref<platform::DeviceFile>, 2> files_;
    std::array<HANDLE, 2> events_{};
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareProcess();
    FenceUserMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::LeakScope leaks;
    {
        std::memset(g_arena, 0, kArenaBytes);
        fuzz::DriverRig rig(usbdevice::BuildProductDescription());
        Require(NT_SUCCESS(rig.Start()), "the product does not start");
        InputReader input(data, size);
        Script script(rig.ControlPath());
        script.Run(input);
    }
    // The driver is gone, and with it every lock it held on user buffers.
    FreeUserBuffers();
    leaks.Check("control filter");
    fuzz::CheckKernelBooks("control filter");
    return 0;
}
