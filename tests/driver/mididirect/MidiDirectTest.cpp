// The class-request and MIDI direct-buffer sets of the control filter as user
// mode uses them, over the whole driver on the simulated product device:
// class requests reach the device's control endpoint; the MIDI direct client
// writes to and reads from direct ports, which the product lacks and a
// configuration applied here adds, down to the bytes on the bulk endpoints.
#include "../control/ControlFixture.h"

#include "MidiPort.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<UCHAR>;

// Win32 error numbers as the control path returns them: general failure, operation aborted,
// invalid user buffer and not found.
constexpr DWORD kGenFailure = 31;
constexpr DWORD kAborted = 995;
constexpr DWORD kInvalidUserBuffer = 1784;
constexpr DWORD kNotFound = 1168;

// Direct port 0 of each list is list entry 1, that is cable 1.
constexpr const WCHAR* kNames[2] = {u"Velmora USB", u"Velmora Direct, a name longer than thirty-two characters"};
// Negative numbers mark direct ports; the name query returns them as each port's number: -3 for
// the output, -4 for the input.
constexpr LONG kOutputNumbers[2] = {1, -3};
constexpr LONG kInputNumbers[2] = {1, -4};
// A third input port the engine has no queue for: it refuses that port's bytes.
constexpr const WCHAR* kThreeNames[3] = {u"A", u"B", u"C"};
// The direct entry is list index 2, so its cable is 2;
// AWriteTheEngineRefusesFailsAndLeavesTheBufferAlone relies on it.
constexpr LONG kThreeInputNumbers[3] = {1, 2, -5};
// Three entries, so the array also covers the three-port input list; every entry is zero.
constexpr ULONG kNoLimits[3] = {0, 0, 0};
constexpr UCHAR kCable = 1;

// Each test passes its own id; the hub checks writes and inputs against the id of the
// configuration it holds.
MidiConfiguration DirectConfiguration(ULONG id)
{
    return MidiConfiguration{id, 2, kNames, kOutputNumbers, 2, kNames, kInputNumbers, kNoLimits};
}

// Property part of a class request: a KSPROPERTY header, then a marker that must be exactly 4096,
// the request, value and index passed to the device unchanged, and the transfer length, which must
// fit the data part.
struct ClassRequestPart {
    KSPROPERTY property;
    ULONG marker;
    UCHAR request;
    UCHAR reserved0;
    USHORT value;
    USHORT index;
    USHORT reserved1;
    ULONG length;
    UCHAR reserved2[56];
};
// A 40-byte property part is refused with kInvalidUserBuffer, so the layout must stay at 96 bytes.
static_assert(sizeof(ClassRequestPart) == 96);

// READ's property part: the port index, then the caller's buffer address in a 64-bit field and its
// length; the result goes to the separate output part.
struct ReadPart {
    KSPROPERTY property;
    ULONG port;
    ULONG reserved0;
    ULONGLONG buffer;
    ULONG length;
    ULONG reserved1;
};
static_assert(sizeof(ReadPart) == 48);

// WRITE's data part, with no KSPROPERTY: the port, a 64-bit buffer address and a length; a 16-byte
// data part is refused with ERROR_INSUFFICIENT_BUFFER.
struct WritePart {
    ULONG port;
    ULONG reserved0;
    ULONGLONG buffer;
    ULONG length;
    ULONG reserved1;
};
static_assert(sizeof(WritePart) == 24);

// 64 UTF-16 units and the port's number make the 132-byte answer of the name queries.
struct PortName {
    WCHAR name[64];
    LONG number;
};
static_assert(sizeof(PortName) == 132);

// Widens a pointer into the 64-bit address fields of the READ and WRITE parts.
ULONGLONG Address(const void* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}

// Fixture on an open control-filter handle (handle_, host_, context_). After the base teardown no
// kernel object may still be referenced, so every test must give back its events and locked
// buffers.
class MidiDirectTest : public OpenControlFilterTest {
protected:
    void TearDown() override
    {
        OpenControlFilterTest::TearDown();
        EXPECT_EQ(kernel::ReferencedObjectCount(), 0u);
    }

    // Applies the configuration to the device itself, not through the handle; a failed ASSERT here
    // leaves only this helper, not the test.
    void ApplyDirectPorts(const MidiConfiguration& configuration)
    {
        ASSERT_EQ(context_->Device()->ApplyMidiConfiguration(configuration), STATUS_SUCCESS);
        platform::RunFor(5ms);
    }

    // A SET of one 32-bit value on the MIDI direct-buffer set. OPEN and CLOSE take the port index
    // as the value; CLOSE_ALL and RELEASE_EVENT use the default 0.
    DWORD Word(ULONG id, ULONG value = 0) { return handle_->SetWord(KSPROPSETID_MidiDirectBuffer, id, value); }
    // Returns the value read. The error goes to error only when one is given; on a stopped device
    // it is kGenFailure.
    ULONG GetWord(ULONG id, DWORD* error = nullptr)
    {
        return handle_->GetWord(KSPROPSETID_MidiDirectBuffer, id, error);
    }

    // The handle travels in an 8-byte field on every build.
    DWORD SetEvent(HANDLE event)
    {
        // Going through uintptr_t zero-extends a 32-bit handle into the 8-byte field.
        const ULONGLONG field = reinterpret_cast<std::uintptr_t>(event);
        return handle_->Set(KSPROPSETID_MidiDirectBuffer, KSPROPERTY_MIDIDIRECT_EVENT, field);
    }

    // dataBytes lets a test send less than the full 24-byte WritePart to check the size check.
    DWORD Write(ULONG port, void* bytes, ULONG length, DWORD dataBytes = sizeof(WritePart))
    {
        WritePart part{port, 0, Address(bytes), length, 0};
        return handle_->Request(KSPROPSETID_MidiDirectBuffer, KSPROPERTY_MIDIDIRECT_WRITE, KSPROPERTY_TYPE_SET, &part,
                                dataBytes);
    }

    // Takes the handle so a thread can issue the READ; propertyBytes lets a test send only the
    // KSPROPERTY header. The byte count the call reports lands in handle.returned.
    DWORD Read(ControlHandle& handle, ULONG port, void* buffer, ULONG length, MidiDirectReadResult* result,
               DWORD propertyBytes = sizeof(ReadPart))
    {
        ReadPart part{{KSPROPSETID_MidiDirectBuffer, KSPROPERTY_MIDIDIRECT_READ, KSPROPERTY_TYPE_GET},
                      port, 0, Address(buffer), length, 0};
        // Fills the result with 0xCC so fields the driver leaves unwritten stand out.
        std::memset(result, 0xCC, sizeof *result);
        return handle.File().Control(IOCTL_KS_PROPERTY, &part, propertyBytes, result, sizeof *result,
                                     handle.returned);
    }
    DWORD Read(ULONG port, void* buffer, ULONG length, MidiDirectReadResult* result)
    {
        return Read(*handle_, port, buffer, length, result);
    }

    // A READ on a thread of its own, for READs that pend.
    struct PendingRead {
        std::atomic<bool> done{false};
        DWORD error = 0;
        DWORD returned = 0;
        MidiDirectReadResult result{};
        UCHAR buffer[64] = {};
        platform::Ref<platform::ThreadObject> thread;
    };
    // A READ on a port that already holds a message completes at once, and the EXPECT below then
    // fails; call this only when nothing is waiting.
    std::unique_ptr<PendingRead> StartRead(ULONG port)
    {
        auto read = std::make_unique<PendingRead>();
        PendingRead* raw = read.get();
        platform::ThreadOptions options;
        options.name = "midi read";
        raw->thread = platform::ThreadObject::Create(
            [this, raw, port] {
                raw->error = Read(*handle_, port, raw->buffer, sizeof raw->buffer, &raw->result);
                // Copied right after the call, since handle_->returned is shared with the test
                // thread's own requests.
                raw->returned = handle_->returned;
                raw->done = true;
                return 0u;
            },
            options);
        // Pending once its buffer is locked and the thread has nothing left to run.
        platform::RunUntilIdle();
        EXPECT_FALSE(raw->done.load());
        return read;
    }
    // Waits up to 1 s for the thread; a failure ends only this helper.
    static void Finish(PendingRead& read)
    {
        ASSERT_TRUE(platform::RunUntil([&] { return read.done.load(); }, 1s));
    }

    // Raw USB MIDI packets: the high nibble of each header byte is the cable, the low nibble is
    // the code index.
    void Inject(const Bytes& packets) { Device().InjectBulkIn(usbdevice::kMidiInEndpoint, packets); }

    // The MIDI bytes the host sent on a cable, out of the USB MIDI packets.
    Bytes SentOnCable(UCHAR cable)
    {
        const Bytes stream = Device().Stream(usbdevice::kMidiOutEndpoint).bytes;
        Bytes bytes;
        for (std::size_t at = 0; at + 4 <= stream.size(); at += 4) {
            if (stream[at] >> 4 != cable)
                continue;
            const UCHAR count = MidiCodeByteCount(stream[at] & 0x0F);
            bytes.insert(bytes.end(), stream.begin() + at + 1, stream.begin() + at + 1 + count);
        }
        return bytes;
    }

    // Compared before and after a run of refused requests, to show that none of them reached the
    // device.
    std::size_t ClassRequestsSeen()
    {
        return Device().RequestTexts({URB_FUNCTION_CLASS_INTERFACE}).size();
    }

};

// --- The product --------------------------------------------------------------------------------

TEST_F(MidiDirectTest, TheProductHasNoDirectPortsSoEveryOpenReadAndWriteIsRefused)
{
    // With no negative port numbers in the product's configuration, both counts are 0 and every
    // port index is beyond them.
    EXPECT_EQ(GetWord(KSPROPERTY_MIDIDIRECT_INPUT_COUNT), 0u);
    EXPECT_EQ(GetWord(KSPROPERTY_MIDIDIRECT_OUTPUT_COUNT), 0u);
    EXPECT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_INPUT, 0), kGenFailure);
    EXPECT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_OUTPUT, 0), kGenFailure);
    EXPECT_EQ(GetWord(KSPROPERTY_MIDIDIRECT_OPEN_INPUT_MASK), 0u);
    EXPECT_EQ(GetWord(KSPROPERTY_MIDIDIRECT_OUTPUT_STATE_MASK), 0u);
    UCHAR bytes[3] = {0x90, 0x3C, 0x40};
    MidiDirectReadResult result;
    EXPECT_EQ(Write(0, bytes, 3), kGenFailure);
    EXPECT_EQ(Read(0, bytes, 3, &result), kGenFailure);
    PortName name;
    // A name query for index 0 fails like any other query for a port that is not there.
    EXPECT_EQ(handle_->Get(KSPROPSETID_MidiDirectBuffer, KSPROPERTY_MIDIDIRECT_INPUT_PORT_NAME, name, 0), kGenFailure);
    // Closing what is not open succeeds.
    EXPECT_EQ(Word(KSPROPERTY_MIDIDIRECT_CLOSE_OUTPUT, 0), ERROR_SUCCESS);
    EXPECT_EQ(Word(KSPROPERTY_MIDIDIRECT_CLOSE_ALL), ERROR_SUCCESS);

    // A stopped device refuses the counts, but closing and releasing still work.
    host_->Stop(ksDevice_);
    // Only the error matters here; the value returned is ignored.
    DWORD error = 0;
    GetWord(KSPROPERTY_MIDIDIRECT_INPUT_COUNT, &error);
    EXPECT_EQ(error, kGenFailure);
    EXPECT_EQ(Word(KSPROPERTY_MIDIDIRECT_CLOSE_ALL), ERROR_SUCCESS);
    // Succeeds although no event was ever registered.
    EXPECT_EQ(Word(KSPROPERTY_MIDIDIRECT_RELEASE_EVENT), ERROR_SUCCESS);
}

// --- Class requests --------------------------------------------------------------------------------

TEST_F(MidiDirectTest, ClassRequestsReachTheDeviceWithTheirRequestValueAndIndexUnchanged)
{
    // Clears the record so that Requests() below holds just this test's two requests.
    Device().ClearRequests();
    // Marker 4096, request 0x01, value 0x0201, index 0x0500 and a transfer of 2 bytes; the data
    // part is 128 bytes, but the device receives only the first 2, 34 12.
    ClassRequestPart set{{KSPROPSETID_ClassRequest, KSPROPERTY_CLASSREQUEST_TRANSFER, KSPROPERTY_TYPE_SET},
                         4096, 0x01, 0, 0x0201, 0x0500, 0, 2, {}};
    UCHAR data[128] = {0x34, 0x12};
    DWORD returned = 0;
    ASSERT_EQ(handle_->File().Control(IOCTL_KS_PROPERTY, &set, sizeof set, data, sizeof data, returned),
              ERROR_SUCCESS);

    // Same value, index and length, as a GET with request 0x81, so the device sends the data
    // toward the host.
    ClassRequestPart get = set;
    get.property.Flags = KSPROPERTY_TYPE_GET;
    get.request = 0x81;
    // Filled with 0xEE so any zero past the two bytes read must come from the driver.
    std::memset(data, 0xEE, sizeof data);
    ASSERT_EQ(handle_->File().Control(IOCTL_KS_PROPERTY, &get, sizeof get, data, sizeof data, returned),
              ERROR_SUCCESS);
    EXPECT_EQ(data[0], 0x34);
    EXPECT_EQ(data[1], 0x12);
    EXPECT_EQ(data[2], 0x00); // what the device did not send reads as zeros

    // The direction follows the property flags: SET goes to the device, GET comes from it.
    const std::vector<usbdevice::RequestRecord> requests = Device().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].function, URB_FUNCTION_CLASS_INTERFACE);
    EXPECT_EQ(requests[0].request, 0x01);
    EXPECT_EQ(requests[0].value, 0x0201);
    EXPECT_EQ(requests[0].index, 0x0500);
    EXPECT_FALSE(requests[0].directionIn);
    EXPECT_EQ(requests[0].data, (Bytes{0x34, 0x12}));
    EXPECT_EQ(requests[1].function, URB_FUNCTION_CLASS_INTERFACE);
    EXPECT_EQ(requests[1].request, 0x81);
    EXPECT_EQ(requests[1].value, 0x0201);
    EXPECT_EQ(requests[1].index, 0x0500);
    EXPECT_EQ(requests[1].length, 2u);
    EXPECT_TRUE(requests[1].directionIn);

    // The device's own refusal is the caller's answer.
    Device().FailControlRequests(URB_FUNCTION_CLASS_INTERFACE, 1, USBD_STATUS_STALL_PID);
    // The stall set up by FailControlRequests on the next class request comes back as this call's
    // error.
    EXPECT_NE(handle_->File().Control(IOCTL_KS_PROPERTY, &set, sizeof set, data, sizeof data, returned),
              ERROR_SUCCESS);
}

TEST_F(MidiDirectTest, MalformedRequestsOnBothSetsAreRefusedWithoutTouchingTheDevice)
{
    // Input 0 is opened so that "open an open port" is refused for that reason, and writes to port
    // 0 pass the open check and reach the buffer checks.
    ApplyDirectPorts(DirectConfiguration(0x4D440001));
    ASSERT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_INPUT, 0), ERROR_SUCCESS);
    UCHAR hidden[8] = {0x90, 0x3C, 0x40};
    // Probing this buffer fails, which stands in for a user address the kernel cannot lock.
    kernel::MarkInaccessible(hidden, sizeof hidden);

    struct ClassCase {
        const char* what;
        ULONG marker;
        ULONG length;
        DWORD propertyBytes;
        DWORD dataBytes;
        DWORD error;
    };
    // Each case is tried as GET and as SET. The marker must be 4096; a length above the 128-byte
    // data part, 0xFFFFFFFF included, is too long; a 40-byte property part is refused as a bad
    // user buffer; a 64-byte data part is refused even for a 2-byte transfer; an empty data part
    // is answered as a size query.
    const ClassCase classCases[] = {
        {"marker not 4096", 4095, 2, 96, 128, kGenFailure},
        {"marker zero", 0, 0, 96, 128, kGenFailure},
        {"transfer longer than the data part", 4096, 129, 96, 128, ERROR_INSUFFICIENT_BUFFER},
        {"transfer of 4 GB", 4096, 0xFFFFFFFF, 96, 128, ERROR_INSUFFICIENT_BUFFER},
        {"short property part", 4096, 2, 40, 128, kInvalidUserBuffer},
        {"short data part", 4096, 2, 96, 64, ERROR_INSUFFICIENT_BUFFER},
        {"no data part: a size query", 4096, 2, 96, 0, ERROR_MORE_DATA},
    };
    const std::size_t seen = ClassRequestsSeen();
    for (const ClassCase& c : classCases) {
        SCOPED_TRACE(c.what);
        for (ULONG flags : {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET}) {
            ClassRequestPart part{{KSPROPSETID_ClassRequest, KSPROPERTY_CLASSREQUEST_TRANSFER, flags},
                                  c.marker, 0x01, 0, 0x0100, 0x0000, 0, c.length, {}};
            UCHAR data[128] = {};
            DWORD returned = 0;
            EXPECT_EQ(handle_->File().Control(IOCTL_KS_PROPERTY, &part, c.propertyBytes, data, c.dataBytes, returned),
                      c.error);
        }
    }
    EXPECT_EQ(ClassRequestsSeen(), seen);

    UCHAR bytes[8] = {0x90, 0x3C, 0x40};
    MidiDirectReadResult result;
    struct MidiCase {
        const char* what;
        std::function<DWORD()> request;
        DWORD error;
    };
    // Only one direct port of each kind exists, so index 1 and 32 are beyond the counts; index 0
    // is the only port that can be open. UINTPTR_MAX - 1 plus 8 bytes runs past the end of the
    // address space. Item 16 is outside the set.
    const MidiCase midiCases[] = {
        {"open an input beyond the count", [&] { return Word(KSPROPERTY_MIDIDIRECT_OPEN_INPUT, 1); }, kGenFailure},
        {"open an output port 32", [&] { return Word(KSPROPERTY_MIDIDIRECT_OPEN_OUTPUT, 32); }, kGenFailure},
        {"open an open port", [&] { return Word(KSPROPERTY_MIDIDIRECT_OPEN_INPUT, 0); }, kGenFailure},
        {"open port ~0", [&] { return Word(KSPROPERTY_MIDIDIRECT_OPEN_INPUT, 0xFFFFFFFF); }, kGenFailure},
        {"close port ~0", [&] { return Word(KSPROPERTY_MIDIDIRECT_CLOSE_INPUT, 0xFFFFFFFF); }, ERROR_SUCCESS},
        {"write to port 32", [&] { return Write(32, bytes, 3); }, kGenFailure},
        {"write to a closed port", [&] { return Write(1, bytes, 3); }, kGenFailure},
        {"write from null", [&] { return Write(0, nullptr, 3); }, kGenFailure},
        {"write from a buffer that cannot be probed", [&] { return Write(0, hidden, 3); }, kGenFailure},
        {"write of a range past the end of the address space",
         [&] { return Write(0, reinterpret_cast<void*>(UINTPTR_MAX - 1), 8); }, kGenFailure},
        {"write with a short data part", [&] { return Write(0, bytes, 3, 16); }, ERROR_INSUFFICIENT_BUFFER},
        {"read from port 32", [&] { return Read(32, bytes, 8, &result); }, kGenFailure},
        {"read from a closed port", [&] { return Read(0, bytes, 8, &result); }, kGenFailure},
        {"read with a short property part",
         [&] { return Read(*handle_, 0, bytes, 8, &result, sizeof(KSPROPERTY)); }, kInvalidUserBuffer},
        {"event from a bogus handle",
         [&] {
             return SetEvent(reinterpret_cast<HANDLE>(std::uintptr_t{0x7654}));
         },
         ERROR_INVALID_HANDLE},
        {"name of a port that is not there",
         [&] {
             PortName name;
             return handle_->Get(KSPROPSETID_MidiDirectBuffer, KSPROPERTY_MIDIDIRECT_OUTPUT_PORT_NAME, name, 1);
         },
         kGenFailure},
        {"an item the set does not have", [&] { return Word(16); }, kNotFound},
    };
    for (const MidiCase& c : midiCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.request(), c.error);
    }
    // READs need an open output port to reach the checks on their buffer: null, zero length and an
    // unprobeable address are each refused.
    ASSERT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_OUTPUT, 0), ERROR_SUCCESS);
    for (const auto& [what, buffer, length] : {std::tuple{"read into null", static_cast<UCHAR*>(nullptr), 8u},
                                                std::tuple{"read of no bytes", bytes, 0u},
                                                std::tuple{"read into a buffer that cannot be probed", hidden, 8u}}) {
        SCOPED_TRACE(what);
        EXPECT_EQ(Read(0, buffer, length, &result), kGenFailure);
    }
    kernel::ClearInaccessibleRanges();
    // No refused WRITE or READ may leave a range locked.
    EXPECT_TRUE(kernel::LockedRanges().empty());
    // A refused write leaves the first byte as it was, unlike the marking of accepted buffers.
    EXPECT_EQ(hidden[0], 0x90);
}

// --- Direct ports ------------------------------------------------------------------------------

TEST_F(MidiDirectTest, DirectPortsAreCountedNamedAndOpenedByTheirOwnIndex)
{
    // One negative number in each list, so one direct port of each kind.
    ApplyDirectPorts(DirectConfiguration(0x4D440002));
    EXPECT_EQ(GetWord(KSPROPERTY_MIDIDIRECT_INPUT_COUNT), 1u);
    EXPECT_EQ(GetWord(KSPROPERTY_MIDIDIRECT_OUTPUT_COUNT), 1u);

    PortName name;
    // Prefilled with 0xCC so the string comparison also proves the zero written after the 32nd
    // character.
    std::memset(&name, 0xCC, sizeof name);
    ASSERT_EQ(handle_->Get(KSPROPSETID_MidiDirectBuffer, KSPROPERTY_MIDIDIRECT_INPUT_PORT_NAME, name, 0), ERROR_SUCCESS);
    // The number is the configured -4, not the index.
    EXPECT_EQ(name.number, -4);
    // At most 32 characters of the name, zeros after them.
    EXPECT_EQ(std::u16string(name.name), std::u16string(kNames[1]).substr(0, 32));
    ASSERT_EQ(handle_->Get(KSPROPSETID_MidiDirectBuffer, KSPROPERTY_MIDIDIRECT_OUTPUT_PORT_NAME, name, 0),
              ERROR_SUCCESS);
    EXPECT_EQ(name.number, -3);

    EXPECT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_INPUT, 0), ERROR_SUCCESS);
    EXPECT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_OUTPUT, 0), ERROR_SUCCESS);
    // Bit 0 stands for direct port 0.
    EXPECT_EQ(GetWord(KSPROPERTY_MIDIDIRECT_OPEN_INPUT_MASK), 1u);
    EXPECT_EQ(GetWord(KSPROPERTY_MIDIDIRECT_OPEN_OUTPUT_MASK), 1u);
    EXPECT_EQ(Word(KSPROPERTY_MIDIDIRECT_CLOSE_ALL), ERROR_SUCCESS);
    EXPECT_EQ(GetWord(KSPROPERTY_MIDIDIRECT_OPEN_INPUT_MASK), 0u);
    EXPECT_EQ(GetWord(KSPROPERTY_MIDIDIRECT_OPEN_OUTPUT_MASK), 0u);
}

TEST_F(MidiDirectTest, WrittenBytesReachTheDeviceOnTheDirectPortsCableAndComeBackMarked)
{
    ApplyDirectPorts(DirectConfiguration(0x4D440003));
    // Registered before the write so the hand-back of the system-exclusive buffer can signal it.
    const HANDLE event = NewEvent();
    ASSERT_EQ(SetEvent(event), ERROR_SUCCESS);
    ASSERT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_INPUT, 0), ERROR_SUCCESS);

    // A short message is copied at once: its buffer comes back marked.
    UCHAR note[3] = {0x90, 0x3C, 0x40};
    ASSERT_EQ(Write(0, note, 3), ERROR_SUCCESS);
    // A handed-back buffer is marked by a first byte with the top bit clear, which no status byte
    // has: 0x6F for a copied short message, 0x0F below for system-exclusive data sent from the
    // buffer.
    EXPECT_EQ(note[0], 0x6F);
    EXPECT_TRUE(kernel::LockedRanges().empty());

    // System-exclusive bytes are sent from the caller's buffer, which stays
    // locked until they are out; then it is marked and the event signalled.
    Bytes sysEx(40);
    // Bytes 1 to 38 are 1 to 38, all valid data bytes between the F0 and the F7.
    for (std::size_t i = 0; i < sysEx.size(); ++i)
        sysEx[i] = static_cast<UCHAR>(i);
    sysEx.front() = 0xF0;
    sysEx.back() = 0xF7;
    // Sent from a copy, because marking overwrites buffer[0] and sysEx is still needed for the
    // expected bytes.
    Bytes buffer = sysEx;
    ASSERT_EQ(Write(0, buffer.data(), static_cast<ULONG>(buffer.size())), ERROR_SUCCESS);
    EXPECT_EQ(buffer[0], 0xF0);
    EXPECT_EQ(kernel::LockedRanges().size(), 1u);
    EXPECT_FALSE(Signalled(event));

    // 40 system-exclusive bytes make 14 packets on cable 1, sent after the note.
    platform::RunFor(50ms);
    EXPECT_EQ(buffer[0], 0x0F);
    EXPECT_TRUE(Signalled(event));
    EXPECT_TRUE(kernel::LockedRanges().empty());
    Bytes expected = {0x90, 0x3C, 0x40};
    expected.insert(expected.end(), sysEx.begin(), sysEx.end());
    EXPECT_EQ(SentOnCable(kCable), expected);
    EXPECT_TRUE(SentOnCable(0).empty());
}

TEST_F(MidiDirectTest, SixteenBuffersMayBeOutstandingPerPortAndTheSeventeenthIsRefused)
{
    ApplyDirectPorts(DirectConfiguration(0x4D440004));
    ASSERT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_INPUT, 0), ERROR_SUCCESS);
    // 17 separate 8-byte system-exclusive messages, each sent from its own buffer, so each stays
    // locked until it is out.
    std::vector<Bytes> buffers(17, Bytes{0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xF7});
    for (std::size_t i = 0; i < 16; ++i)
        ASSERT_EQ(Write(0, buffers[i].data(), 8), ERROR_SUCCESS) << i;
    // The refused write locks nothing and leaves its first byte at 0xF0, so only the 16 accepted
    // buffers are locked.
    EXPECT_EQ(Write(0, buffers[16].data(), 8), kGenFailure);
    EXPECT_EQ(buffers[16][0], 0xF0);
    EXPECT_EQ(kernel::LockedRanges().size(), 16u);

    // 16 messages of 8 bytes, 3 packets each, go out and free every slot, so the 17th buffer is
    // then taken.
    platform::RunFor(200ms);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(buffers[i][0], 0x0F) << i;
    EXPECT_EQ(SentOnCable(kCable).size(), 16u * 8u);
    EXPECT_EQ(Write(0, buffers[16].data(), 8), ERROR_SUCCESS);

    // Closing the port gives back what the engine still held, marked.
    Bytes held = {0xF0, 0x7E, 0xF7};
    // No time passes before the close, so the engine still holds this buffer when the port closes.
    ASSERT_EQ(Write(0, held.data(), 3), ERROR_SUCCESS);
    EXPECT_EQ(Word(KSPROPERTY_MIDIDIRECT_CLOSE_INPUT, 0), ERROR_SUCCESS);
    EXPECT_EQ(held[0], 0x0F);
    EXPECT_TRUE(kernel::LockedRanges().empty());
}

TEST_F(MidiDirectTest, AWriteTheEngineRefusesFailsAndLeavesTheBufferAlone)
{
    // The direct input port is the third, for which the engine keeps no queue.
    const MidiConfiguration configuration{0x4D440005, 2, kNames, kOutputNumbers, 3, kThreeNames, kThreeInputNumbers,
                                          kNoLimits};
    // The input list has three entries and its only negative number is at index 2, so direct input
    // 0 is cable 2.
    ApplyDirectPorts(configuration);
    ASSERT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_INPUT, 0), ERROR_SUCCESS);
    // Each message is a copy, so the check below sees what the driver did to that copy.
    for (Bytes bytes : {Bytes{0x90, 0x3C, 0x40}, Bytes{0xF0, 0x01, 0x02, 0xF7}}) {
        EXPECT_EQ(Write(0, bytes.data(), static_cast<ULONG>(bytes.size())), kGenFailure);
        // The top bit must stay set: a refused write must not mark the buffer.
        EXPECT_EQ(bytes[0] & 0x80, 0x80); // not marked
    }
    EXPECT_TRUE(kernel::LockedRanges().empty());
    platform::RunFor(20ms);
    EXPECT_TRUE(Device().Stream(usbdevice::kMidiOutEndpoint).bytes.empty());
}

TEST_F(MidiDirectTest, ReadsTakeMessagesFromTheDirectPortsCableWaitingWhenNoneIsThere)
{
    ApplyDirectPorts(DirectConfiguration(0x4D440006));
    const HANDLE event = NewEvent();
    ASSERT_EQ(SetEvent(event), ERROR_SUCCESS);
    ASSERT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_OUTPUT, 0), ERROR_SUCCESS);

    // A message on another cable is not this port's.
    Inject({0x09, 0x90, 0x30, 0x7F, 0x19, 0x90, 0x3C, 0x40});
    platform::RunFor(20ms);
    EXPECT_TRUE(Signalled(event));
    // Bit 0 set: port 0 has a message waiting; it clears once the message is read.
    EXPECT_EQ(GetWord(KSPROPERTY_MIDIDIRECT_OUTPUT_STATE_MASK), 1u);

    // A short message that does not fit stays queued.
    UCHAR small[2] = {};
    MidiDirectReadResult result;
    // Success with zero bytes, and the message stays for the next READ.
    ASSERT_EQ(Read(0, small, sizeof small, &result), ERROR_SUCCESS);
    EXPECT_EQ(result.bytes, 0u);
    UCHAR buffer[64] = {};
    ASSERT_EQ(Read(0, buffer, sizeof buffer, &result), ERROR_SUCCESS);
    // The output part is the 16-byte MidiDirectReadResult; the message itself goes into the
    // caller's buffer.
    EXPECT_EQ(handle_->returned, 16u);
    EXPECT_EQ(result.bytes, 3u);
    EXPECT_EQ(result.isShort, 1u);
    EXPECT_NE(result.time, 0u);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_EQ(GetWord(KSPROPERTY_MIDIDIRECT_OUTPUT_STATE_MASK), 0u);

    // Nothing waiting: the READ pends until the device sends; a second READ
    // on the port meanwhile is refused.
    auto pending = StartRead(0);
    // Refused while the first READ on the port still pends.
    EXPECT_EQ(Read(0, buffer, sizeof buffer, &result), kGenFailure);
    // Cable 1: code 4 carries F0 7E 7F, and code 7 carries 09 01 F7 and ends the message.
    Inject({0x14, 0xF0, 0x7E, 0x7F, 0x17, 0x09, 0x01, 0xF7});
    Finish(*pending);
    EXPECT_EQ(pending->error, ERROR_SUCCESS);
    EXPECT_EQ(pending->returned, 16u);
    EXPECT_EQ(pending->result.isShort, 0u);
    // System-exclusive data comes as far as it has arrived.
    Bytes sysEx(pending->buffer, pending->buffer + pending->result.bytes);
    platform::RunFor(20ms);
    while (sysEx.size() < 6 && Read(0, buffer, sizeof buffer, &result) == ERROR_SUCCESS && result.bytes != 0) {
        EXPECT_EQ(result.isShort, 0u);
        sysEx.insert(sysEx.end(), buffer, buffer + result.bytes);
    }
    EXPECT_EQ(sysEx, (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    // Completed READs, the pending one included, leave nothing locked.
    EXPECT_TRUE(kernel::LockedRanges().empty());
}

TEST_F(MidiDirectTest, ClosingAnOutputCompletesItsPendingReadWithNoData)
{
    ApplyDirectPorts(DirectConfiguration(0x4D440007));
    ASSERT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_OUTPUT, 0), ERROR_SUCCESS);
    auto pending = StartRead(0);
    // A second handle on the filter, closed when other goes out of scope.
    auto other = Open();
    ASSERT_NE(other, nullptr);
    // Another handle has its own client: its close does nothing here.
    EXPECT_EQ(other->SetWord(KSPROPSETID_MidiDirectBuffer, KSPROPERTY_MIDIDIRECT_CLOSE_OUTPUT, 0), ERROR_SUCCESS);
    platform::RunUntilIdle();
    EXPECT_FALSE(pending->done.load());
    // Closing the port that the pending READ waits on ends that READ with success and 0 bytes
    // returned.
    EXPECT_EQ(Word(KSPROPERTY_MIDIDIRECT_CLOSE_OUTPUT, 0), ERROR_SUCCESS);
    Finish(*pending);
    EXPECT_EQ(pending->error, ERROR_SUCCESS);
    EXPECT_EQ(pending->returned, 0u);
    EXPECT_TRUE(kernel::LockedRanges().empty());
}

TEST_F(MidiDirectTest, ACancelledReadGivesBackItsBufferAndTheNextReadGetsTheMessage)
{
    ApplyDirectPorts(DirectConfiguration(0x4D440008));
    ASSERT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_OUTPUT, 0), ERROR_SUCCESS);
    auto pending = StartRead(0);
    EXPECT_EQ(kernel::LockedRanges().size(), 1u);
    // One request was cancelled, the pending READ, and its buffer is unlocked with it.
    EXPECT_EQ(kernel::CancelPendingRequests(handle_->File()), 1u);
    Finish(*pending);
    EXPECT_EQ(pending->error, kAborted);
    EXPECT_TRUE(kernel::LockedRanges().empty());

    // The port takes a READ again, and the message that arrives next is not lost.
    Inject({0x19, 0x80, 0x3C, 0x00});
    platform::RunFor(20ms);
    UCHAR buffer[8] = {};
    MidiDirectReadResult result;
    ASSERT_EQ(Read(0, buffer, sizeof buffer, &result), ERROR_SUCCESS);
    EXPECT_EQ(Bytes(buffer, buffer + result.bytes), (Bytes{0x80, 0x3C, 0x00}));
}

TEST_F(MidiDirectTest, ANewConfigurationClosesThePortsOpenedForTheOldOne)
{
    // The MIDI engine takes a configuration only while no client is active:
    // the port is open, but nothing was written to it yet.
    ApplyDirectPorts(DirectConfiguration(0x4D440009));
    ASSERT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_INPUT, 0), ERROR_SUCCESS);
    // The negative number moves to list entry 0, so direct input 0 becomes cable 0.
    const LONG moved[2] = {-6, 1};
    ApplyDirectPorts(MidiConfiguration{0x4D44000A, 2, kNames, kOutputNumbers, 2, kNames, moved, kNoLimits});

    // Applying the new configuration closed the port opened under the old one, so the write below
    // is refused until the port is opened again.
    EXPECT_EQ(GetWord(KSPROPERTY_MIDIDIRECT_OPEN_INPUT_MASK), 0u);
    UCHAR note[3] = {0x90, 0x3C, 0x40};
    EXPECT_EQ(Write(0, note, 3), kGenFailure);
    // Direct input 0 is now the first entry, cable 0.
    ASSERT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_INPUT, 0), ERROR_SUCCESS);
    EXPECT_EQ(Write(0, note, 3), ERROR_SUCCESS);
    platform::RunFor(20ms);
    EXPECT_EQ(SentOnCable(0), (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_TRUE(SentOnCable(kCable).empty());
}

TEST_F(MidiDirectTest, ClosingTheHandleGivesBackEveryBufferAndTheEvent)
{
    ApplyDirectPorts(DirectConfiguration(0x4D44000C));
    const HANDLE event = NewEvent();
    ASSERT_EQ(SetEvent(event), ERROR_SUCCESS);
    // A second registration keeps the first.
    ASSERT_EQ(SetEvent(NewEvent()), ERROR_SUCCESS);
    ASSERT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_INPUT, 0), ERROR_SUCCESS);
    ASSERT_EQ(Word(KSPROPERTY_MIDIDIRECT_OPEN_OUTPUT, 0), ERROR_SUCCESS);
    Bytes held = {0xF0, 0x01, 0x02, 0xF7};
    ASSERT_EQ(Write(0, held.data(), 4), ERROR_SUCCESS);
    // A message for the open output port that nothing reads, still queued when the handle closes.
    Inject({0x19, 0x90, 0x3C, 0x40});
    platform::RunUntilIdle();
    EXPECT_EQ(kernel::ReferencedObjectCount(), 1u);

    // Closing the handle marks and unlocks the buffer the engine still held, and releases the
    // event, all before the reset returns.
    handle_.reset();
    EXPECT_EQ(held[0], 0x0F);
    EXPECT_TRUE(kernel::LockedRanges().empty());
    EXPECT_EQ(kernel::ReferencedObjectCount(), 0u);
    // Lets scheduler passes run with the client gone before TearDown checks that no references
    // remain.
    platform::RunFor(20ms);
}

} // namespace
} // namespace velmora::test
