#include "MidiFixture.h"

namespace velmora::test {
namespace {

// The USB MIDI code index and the message length of every kind of status
// byte, and the MIDI bytes each code index carries.
TEST(MidiStatusBytes, GiveTheirCodeIndexAndLength)
{
    constexpr UCHAR kNone = 0xFF;
    struct Case {
        UCHAR status;
        UCHAR codeIndex;
        UCHAR length;
    };
    const Case cases[] = {
        {0x00, kNone, 0}, {0x7F, kNone, 0}, // data bytes
        {0x80, 0x8, 3},   {0x9F, 0x9, 3},   {0xA0, 0xA, 3}, {0xB5, 0xB, 3}, {0xC0, 0xC, 2},
        {0xD0, 0xD, 2},   {0xEF, 0xE, 3},
        {0xF0, kNone, 0}, // system exclusive: its packets are formed as its bytes come
        {0xF1, 0x2, 2},   // MIDI time code quarter frame
        {0xF2, 0x3, 3},   // song position pointer
        {0xF3, 0x2, 2},   // song select
        {0xF4, kNone, 0}, {0xF5, kNone, 0}, // undefined
        {0xF6, 0x5, 1},   // tune request
        {0xF7, 0x5, 1},   // end of system exclusive
        {0xF8, 0xF, 1},   {0xF9, kNone, 0}, {0xFA, 0xF, 1}, {0xFB, 0xF, 1}, {0xFC, 0xF, 1},
        {0xFD, kNone, 0}, {0xFE, 0xF, 1},   {0xFF, 0xF, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "status 0x" << unsigned{c.status});
        EXPECT_EQ(CodeIndexNumber(c.status), c.codeIndex);
        EXPECT_EQ(MidiMessageLength(c.status), c.length);
        if (c.codeIndex != kNone) {
            EXPECT_EQ(MidiCodeByteCount(c.codeIndex), c.length);
        }
    }

    // Codes no status byte gives: system exclusive pieces, the reserved
    // codes and the raw-byte codes of the capture path.
    const std::pair<ULONG, UCHAR> codes[] = {{0x0, 0}, {0x1, 0},  {0x4, 3},  {0x6, 2},  {0x7, 3},  {0x89, 1},
                                             {0x8A, 2}, {0x8B, 3}, {0x91, 1}, {0x92, 2}, {0x10, 0}, {0xFF, 0}};
    for (const auto& [code, bytes] : codes)
        EXPECT_EQ(MidiCodeByteCount(code), bytes) << std::hex << code;
}

// Each write of a case goes to the engine, followed by 3 ms of scheduler
// passes; the device must have received exactly the packets given.
TEST_F(MidiTest, BytesBecomeUsbMidiPacketsOnTheWire)
{
    struct Case {
        const char* name;
        ULONG port;
        std::vector<Bytes> writes;
        Bytes packets;
    };
    const Case cases[] = {
        {"running status", 0, {{0x90, 0x3C, 0x40, 0x3C, 0x00}}, {0x09, 0x90, 0x3C, 0x40, 0x09, 0x90, 0x3C, 0x00}},
        {"real-time byte inside a message", 0, {{0x90, 0x3C, 0xF8, 0x40}},
         {0x0F, 0xF8, 0x00, 0x00, 0x09, 0x90, 0x3C, 0x40}},
        {"system exclusive of six bytes", 0, {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
         {0x04, 0xF0, 0x7E, 0x7F, 0x07, 0x09, 0x01, 0xF7}},
        {"system exclusive of five bytes", 0, {{0xF0, 0x7E, 0x7F, 0x09, 0xF7}},
         {0x04, 0xF0, 0x7E, 0x7F, 0x06, 0x09, 0xF7, 0x00}},
        {"system exclusive over two writes", 0, {{0xF0, 0x01, 0x02}, {0x03, 0xF7}},
         {0x04, 0xF0, 0x01, 0x02, 0x06, 0x03, 0xF7, 0x00}},
        {"system exclusive a byte at a time", 0, {{0xF0}, {0x01}, {0x02, 0xF7}},
         {0x04, 0xF0, 0x01, 0x02, 0x05, 0xF7, 0x00, 0x00}},
        {"real-time byte inside system exclusive", 0, {{0xF0, 0x01, 0xF8, 0x02, 0xF7}},
         {0x0F, 0xF8, 0x00, 0x00, 0x04, 0xF0, 0x01, 0x02, 0x05, 0xF7, 0x00, 0x00}},
        {"two-byte message", 0, {{0xC0, 0x05}}, {0x0C, 0xC0, 0x05, 0x00}},
        {"lone data byte", 0, {{0x40}}, {0x0F, 0x40, 0x00, 0x00}},
        {"a status byte drops the unfinished message", 0, {{0x90, 0x3C, 0x80, 0x3C, 0x40}},
         {0x08, 0x80, 0x3C, 0x40}},
        {"undefined status bytes make no packet", 0, {{0xF4, 0x01, 0x02, 0xF9, 0xC0, 0x05}},
         {0x0C, 0xC0, 0x05, 0x00}},
        {"a message split across writes", 0, {{0x90, 0x3C}, {0x40}}, {0x09, 0x90, 0x3C, 0x40}},
        {"the port is the cable", 1, {{0x90, 0x3C, 0x40}}, {0x19, 0x90, 0x3C, 0x40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddAndStart();
        MidiRenderClient* client = AddRender(c.port);
        for (const Bytes& write : c.writes) {
            client->Submit(CurrentTime100ns(), write.data(), static_cast<ULONG>(write.size()));
            platform::RunFor(3ms);
        }
        EXPECT_EQ(SentToDevice(), c.packets);
        TearDown();
        renders.clear();
        SetUp();
    }
}

// System-exclusive bytes are sent from the client's buffer: the client keeps
// it until the engine hands it back, once; short messages are copied.
TEST_F(MidiTest, SystemExclusiveBuffersAreHandedBackOnceSent)
{
    AddAndStart();
    MidiRenderClient* client = AddRender(0);
    static const UCHAR notes[] = {0x90, 0x3C, 0x40};
    EXPECT_EQ(client->Submit(CurrentTime100ns(), notes, sizeof notes), 0);
    // Two messages in one buffer: it is free only after both went out.
    static const UCHAR twoMessages[] = {0xF0, 0x01, 0x02, 0x03, 0xF7, 0xF0, 0x04, 0xF7};
    const ULONGLONG later = CurrentTime100ns() + 100000;
    EXPECT_EQ(client->Submit(later, twoMessages, sizeof twoMessages), 1);
    platform::RunFor(3ms);
    EXPECT_TRUE(renderOwner.freed.empty()) << "not due yet";
    platform::RunFor(10ms);
    EXPECT_EQ(renderOwner.freed, (std::vector<const UCHAR*>{twoMessages}));
    EXPECT_EQ(SentToDevice(), (Bytes{0x09, 0x90, 0x3C, 0x40, 0x04, 0xF0, 0x01, 0x02, 0x06, 0x03, 0xF7, 0x00, 0x07,
                                     0xF0, 0x04, 0xF7}));
}

TEST_F(MidiTest, WritesForAStaleConfigurationOrAMissingPortAreRefused)
{
    AddAndStart();
    MidiRenderClient* stale = AddRender(0);
    MidiConfiguration configuration{};
    device->GetMidiConfiguration(&configuration);
    configuration.configurationId ^= 1;
    ASSERT_EQ(device->ApplyMidiConfiguration(configuration), STATUS_SUCCESS);
    static const UCHAR note[] = {0x90, 0x3C, 0x40};
    EXPECT_EQ(stale->Submit(CurrentTime100ns(), note, sizeof note), kMidiStaleWrite);
    EXPECT_EQ(AddRender(2)->Submit(CurrentTime100ns(), note, sizeof note), kMidiStaleWrite);
    MidiRenderClient* current = AddRender(1);
    EXPECT_EQ(current->Submit(CurrentTime100ns(), note, sizeof note), 0);
    platform::RunFor(3ms);
    EXPECT_EQ(SentToDevice(), (Bytes{0x19, 0x90, 0x3C, 0x40}));
    // A configuration change is refused while MIDI runs.
    configuration.configurationId ^= 2;
    EXPECT_EQ(device->ApplyMidiConfiguration(configuration), E_FAIL);
}

// The second port is limited to 3000 bytes per second: a burst of 100 notes
// goes out 5 at first (15 bytes), then one per millisecond. The first port
// has no limit: the notes fill 64-byte transfers of 16 packets each.
TEST_F(MidiTest, OutputIsPacedByTheSchedulerAndThePortRates)
{
    AddAndStart();
    Bytes notes;
    for (int i = 0; i < 100; ++i)
        notes.insert(notes.end(), {0x90, static_cast<UCHAR>(i), 0x40});
    AddRender(0)->Submit(CurrentTime100ns(), notes.data(), static_cast<ULONG>(notes.size()));
    platform::RunFor(2ms);
    std::vector<ULONG> lengths;
    for (const auto& transfer : Device().Transfers()) {
        if (transfer.endpoint == usbdevice::kMidiOutEndpoint)
            lengths.push_back(transfer.length);
    }
    EXPECT_EQ(lengths, (std::vector<ULONG>{64, 64, 64, 64, 64, 64, 16}));

    AddRender(1)->Submit(CurrentTime100ns(), notes.data(), static_cast<ULONG>(notes.size()));
    platform::RunFor(1ms);
    EXPECT_EQ(SentToDevice().size(), 400u) << "the first pass's transfer lands in the next frame";
    platform::RunFor(1ms);
    EXPECT_EQ(SentToDevice().size(), 400u + 5 * 4);
    platform::RunFor(10ms);
    const Bytes sent = SentToDevice();
    ASSERT_EQ(sent.size(), 400u + 15 * 4);
    EXPECT_EQ(Bytes(sent.end() - 4, sent.end()), (Bytes{0x19, 0x90, 14, 0x40})) << "in order, on cable 1";
}

// With 8 output transfers in flight the scheduler takes nothing until one
// completes; nothing is lost.
TEST_F(MidiTest, NoMoreThanEightTransfersAreInFlight)
{
    AddAndStart();
    Device().SetCompletionDelay(20);
    Bytes notes;
    for (int i = 0; i < 200; ++i)
        notes.insert(notes.end(), {0x80, static_cast<UCHAR>(i & 0x7F), 0x00});
    AddRender(0)->Submit(CurrentTime100ns(), notes.data(), static_cast<ULONG>(notes.size()));
    platform::RunFor(10ms);
    EXPECT_EQ(Device().Transfers().size() - 2, 8u) << "two are the input transfers";
    Device().SetCompletionDelay(0);
    platform::RunFor(30ms);
    EXPECT_EQ(SentToDevice().size(), 200u * 4);
}

} // namespace
} // namespace velmora::test
