#include "MidiFixture.h"

namespace velmora::test {
namespace {

using usbdevice::kMidiInEndpoint;

// Packets from the device reach the capture client of their cable, stamped
// 2 ms before the completion of the transfer that carried them.
TEST_F(MidiTest, InputReachesTheClientOfItsCableWithItsTimeStamp)
{
    AddAndStart();
    AddCapture(0);
    TestCaptureOwner second;
    MidiCaptureClient* other = hub->AddCaptureClient(&second, 1);
    captures.push_back(other);
    hub->SetCaptureClientActive(other, true);

    Device().InjectBulkIn(kMidiInEndpoint, {0x09, 0x90, 0x3C, 0x40, 0x18, 0x80, 0x3C, 0x00, 0x0F, 0xF8, 0x00, 0x00});
    platform::RunFor(3ms);
    ASSERT_EQ(captureOwner.events.size(), 2u);
    EXPECT_EQ(captureOwner.events[0].bytes, (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_EQ(captureOwner.events[1].bytes, (Bytes{0xF8}));
    EXPECT_TRUE(captureOwner.events[1].isShort);
    ASSERT_EQ(second.events.size(), 1u);
    EXPECT_EQ(second.events[0].bytes, (Bytes{0x80, 0x3C, 0x00}));
    for (const auto& event : {captureOwner.events[0], captureOwner.events[1], second.events[0]})
        EXPECT_EQ(event.time, captureOwner.events[0].deliveredAt - kMidiInputTimeOffset);
}

// Events the owner does not take wait in the client's queue: a burst of 256
// keeps the newest 255; a system-exclusive message in three packets is one
// entry that reads back whole.
TEST_F(MidiTest, EventsWaitInTheClientsQueue)
{
    AddAndStart();
    captureOwner.take = false;
    MidiCaptureClient* client = AddCapture(0);
    Bytes burst;
    for (int i = 0; i < 256; ++i)
        burst.insert(burst.end(), {0x09, 0x90, static_cast<UCHAR>(i & 0x7F), static_cast<UCHAR>(i >> 7)});
    Device().InjectBulkIn(kMidiInEndpoint, burst);
    platform::RunFor(12ms);
    EXPECT_EQ(captureOwner.pending, 1) << "told once, when the first event was queued";
    EXPECT_EQ(client->QueuedEvents(), 255u);
    EXPECT_EQ(client->GetEventCount(), 256);
    UCHAR bytes[8] = {};
    ULONGLONG time = 0;
    bool isShort = false;
    EXPECT_EQ(client->ReadEvent(&time, bytes, 2, &isShort), E_INVALIDARG) << "too small for a note";
    ASSERT_EQ(client->ReadEvent(&time, bytes, sizeof bytes, &isShort), 3);
    EXPECT_TRUE(isShort);
    EXPECT_EQ(Bytes(bytes, bytes + 3), (Bytes{0x90, 1, 0})) << "the oldest was dropped";
    while (client->ReadEvent(&time, bytes, sizeof bytes, &isShort) > 0) {
    }
    EXPECT_TRUE(client->IsQueueEmpty());

    Device().InjectBulkIn(kMidiInEndpoint, {0x04, 0xF0, 0x7E, 0x7F, 0x04, 0x09, 0x01, 0x02, 0x07, 0x03, 0x04, 0xF7});
    platform::RunFor(3ms);
    EXPECT_EQ(client->QueuedEvents(), 1u);
    ASSERT_TRUE(client->HasReadyEvent());
    UCHAR message[16] = {};
    EXPECT_EQ(client->ReadEvent(&time, message, 4, &isShort), 4);
    EXPECT_FALSE(isShort);
    EXPECT_EQ(client->ReadEvent(&time, message + 4, sizeof message - 4, &isShort), 5);
    EXPECT_EQ(Bytes(message, message + 9), (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x02, 0x03, 0x04, 0xF7}));
    EXPECT_TRUE(client->IsQueueEmpty()) << "done once the 0xF7 was read";
}

// The raw-byte codes (0x89-0x8B: 1 to 3 bytes) carry bytes without message
// boundaries; the client's parser cuts them into messages: running status,
// a real-time byte inside system exclusive, a status byte that ends it.
TEST_F(MidiTest, RawBytesAreCutIntoMessages)
{
    AddAndStart();
    AddCapture(0);
    MidiConfiguration configuration{};
    hub->GetConfiguration(&configuration);
    const UCHAR packets[][4] = {{0x8B, 0x90, 0x3C, 0x40}, {0x8A, 0x3C, 0x00}, {0x8B, 0xF0, 0x01, 0xF8},
                                {0x8B, 0x02, 0xF7, 0xC0}, {0x89, 0x05},       {0x8A, 0xF0, 0x03},
                                {0x89, 0x90}};
    for (const auto& packet : packets)
        EXPECT_EQ(hub->DeliverInput(configuration.configurationId, 7, 0, packet), 0);
    std::vector<Bytes> got;
    for (const auto& event : captureOwner.events)
        got.push_back(event.bytes);
    EXPECT_EQ(got, (std::vector<Bytes>{{0x90, 0x3C, 0x40},
                                       {0x90, 0x3C, 0x00},
                                       {0xF0, 0x01},
                                       {0xF8},
                                       {0x02, 0xF7},
                                       {0xC0, 0x05},
                                       {0xF0, 0x03},
                                       {0xF7}}));
}

// A transfer's last piece shorter than a packet is passed on only when it
// holds every byte its code index carries, and never with bytes that an
// earlier transfer left in the buffer.
TEST_F(MidiTest, AShortLastPieceNeverCarriesStaleBytes)
{
    AddAndStart();
    AddCapture(0);
    Device().InjectBulkIn(kMidiInEndpoint, {0x09, 0x90, 0x3C, 0x40, 0x09, 0x90, 0x3D, 0x40});
    platform::RunFor(2ms);
    Device().InjectBulkIn(kMidiInEndpoint, {0x0F, 0xFE, 0x00, 0x00});
    platform::RunFor(2ms);
    // The first transfer's buffer still holds 3C 40 behind these two bytes.
    Device().InjectBulkIn(kMidiInEndpoint, {0x09, 0x91});
    platform::RunFor(2ms);
    Device().InjectBulkIn(kMidiInEndpoint, {0x0F, 0xF8});
    platform::RunFor(2ms);
    std::vector<Bytes> got;
    for (const auto& event : captureOwner.events)
        got.push_back(event.bytes);
    EXPECT_EQ(got, (std::vector<Bytes>{{0x90, 0x3C, 0x40}, {0x90, 0x3D, 0x40}, {0xFE}, {0xF8}}));
}

TEST_F(MidiTest, InputForAStaleConfigurationIsRefused)
{
    AddAndStart();
    AddCapture(0);
    const UCHAR packet[4] = {0x09, 0x90, 0x3C, 0x40};
    MidiConfiguration configuration{};
    hub->GetConfiguration(&configuration);
    EXPECT_EQ(hub->DeliverInput(configuration.configurationId ^ 1, 0, 0, packet), -1);
    EXPECT_TRUE(captureOwner.events.empty());
    EXPECT_EQ(hub->DeliverInput(configuration.configurationId, 0, 0, packet), 0);
    EXPECT_EQ(captureOwner.events.size(), 1u);
}

} // namespace
} // namespace velmora::test
