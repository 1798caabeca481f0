/*
 * Tests the per-run sample kernels TransferRun and MeasureRunPeaks against the sample-by-sample
 * model in reference, passing buffers through ExactBuffer. A ChannelRun is written here as {format
 * code, frame width, first channel, channel count}, and every check finds a sample at frame times
 * FrameSize plus channel times SampleSize. The randomized checks run once under each
 * KernelTableChoice, so every kernel table this processor can run must give byte-identical
 * results. The edge tests cover zero frames, a null base, overlapping and in-place buffers, and an
 * invalid code that must end in the bug check.
 */
#include "KernelTableChoice.h"
#include "ExactBuffer.h"
#include "FormatRunners.h"
#include "SampleReference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using reference::Op;
using Bytes = std::vector<BYTE>;

// What TransferRun must leave in the destination, sample by sample.
Bytes ReferenceTransfer(ULONG frames, bool accumulate, const ChannelRun& source, const Bytes& sourceBytes,
                        const ChannelRun& destination, Bytes destinationBytes, const LONGLONG* gains)
{
    // Each channel is worked on its own: source channel firstChannel + i pairs with the
    // destination's firstChannel + i, frame by frame. With FrameSize 8 and SampleSize 2, frame 3
    // of channel i = 1 in a run starting at channel 1 sits at byte 3 * 8 + 2 * 2 = 28.
    for (ULONG i = 0; i < source.channelCount; ++i) {
        // A null gain list means unity for every channel, and a channel whose gain equals
        // UNITY_GAIN takes the plain Store or Accumulate operation with a gain argument of 0.
        const bool unity = gains == nullptr || gains[i] == UNITY_GAIN;
        const Op op = unity ? (accumulate ? Op::Accumulate : Op::Store)
                            : (accumulate ? Op::AccumulateGain : Op::StoreGain);
        for (ULONG f = 0; f < frames; ++f) {
            reference::Apply(op, destination.formatCode,
                             &destinationBytes[f * destination.FrameSize() +
                                               (destination.firstChannel + i) * destination.SampleSize()],
                             source.formatCode,
                             &sourceBytes[f * source.FrameSize() + (source.firstChannel + i) * source.SampleSize()],
                             unity ? 0 : gains[i]);
        }
    }
    // destinationBytes came in by value, so the caller's before-image stays as it was for the real
    // call.
    return destinationBytes;
}

// With zero frames the call must return 0 and leave all eight destination bytes at 0x22, even
// though all-zero gains are passed.
TEST(TransferRun, ZeroFramesTouchNothing)
{
    Bytes source(8, 0x11);
    ExactBuffer destination(Bytes(8, 0x22));
    const LONGLONG gains[] = {0, 0};
    EXPECT_EQ(TransferRun(0, false, {SAMPLE_LE16, 2, 0, 2}, source.data(), {SAMPLE_LE32, 2, 0, 2},
                          destination.data(), gains),
              0);
    EXPECT_EQ(destination.Bytes(), Bytes(8, 0x22));
}

// Random frames through every code pair, runs inside and across whole frames,
// storing and accumulating, without gains, with unity, mixed (muted and
// above unity among them) and equal gains.
void CheckTransferRunsAgainstReference(std::mt19937& random)
{
    // Widths and first channels differ per side, but channels is shared, so the source and
    // destination runs always have the same length.
    struct Shape {
        ULONG sourceWidth, sourceFirst, destinationWidth, destinationFirst, channels;
    };
    const Shape shapes[] = {
        {4, 0, 4, 0, 4}, // whole frames on both sides
        {1, 0, 1, 0, 1}, // mono
        {4, 1, 6, 3, 2}, // inner runs
        {2, 0, 8, 7, 1}, // last channel of a wide frame
        {6, 0, 6, 0, 6}, // whole frames, odd width
        {2, 0, 2, 0, 2}, // whole stereo frames
        {8, 0, 8, 0, 8}, // whole frames of eight
    };
    // None passes a null gain list and AllUnity a list of UNITY_GAIN; Mixed and AllEqual are
    // filled in below.
    enum class Gains { None, AllUnity, Mixed, AllEqual };
    for (ULONG destinationCode : reference::kAllFormats) {
        for (ULONG sourceCode : reference::kAllFormats) {
            for (const Shape& shape : shapes) {
                for (bool accumulate : {false, true}) {
                    for (Gains kind : {Gains::None, Gains::AllUnity, Gains::Mixed, Gains::AllEqual}) {
                        // One to 40 frames, drawn anew for each combination, so short and odd
                        // lengths are reached as well as longer ones.
                        const ULONG frames = 1 + random() % 40;
                        const ChannelRun sourceRun{sourceCode, shape.sourceWidth, shape.sourceFirst, shape.channels};
                        const ChannelRun destinationRun{destinationCode, shape.destinationWidth,
                                                        shape.destinationFirst, shape.channels};
                        // Mixed keeps channels with i % 4 == 0 at unity, gives odd channels a
                        // random signed value in [-0x80000000, 0x80000000), mutes channel 2 with 0
                        // and gives channel 6 0x1C0000000, which only the eight-channel shape
                        // reaches. AllEqual gives every channel -0x60000000.
                        std::vector<LONGLONG> gains(shape.channels, UNITY_GAIN);
                        for (ULONG i = 0; i < shape.channels; ++i) {
                            if (kind == Gains::Mixed && i % 2 == 1)
                                gains[i] = static_cast<LONGLONG>(random()) - 0x80000000LL;
                            if (kind == Gains::Mixed && i % 4 == 2)
                                gains[i] = i % 8 == 2 ? 0 : 0x1C0000000LL;
                            if (kind == Gains::AllEqual)
                                gains[i] = -0x60000000LL;
                        }
                        const LONGLONG* gainList = kind == Gains::None ? nullptr : gains.data();
                        // Both buffers are random, so accumulating adds onto arbitrary existing
                        // samples rather than zeros.
                        const Bytes sourceBytes = reference::RandomBytes(random, frames * sourceRun.FrameSize());
                        const Bytes before = reference::RandomBytes(random, frames * destinationRun.FrameSize());
                        const Bytes expected = ReferenceTransfer(frames, accumulate, sourceRun, sourceBytes,
                                                                 destinationRun, before, gainList);
                        ExactBuffer source(sourceBytes);
                        ExactBuffer destination(before);
                        ASSERT_EQ(TransferRun(frames, accumulate, sourceRun, source.data(), destinationRun,
                                              destination.data(), gainList),
                                  0);
                        // The message names the code pair, widths, mode and gain kind, since the
                        // nested loops give no other way to tell which combination failed.
                        ASSERT_EQ(destination.Bytes(), expected)
                            << std::hex << destinationCode << " <- " << sourceCode << std::dec << ", width "
                            << shape.sourceWidth << "/" << shape.destinationWidth << ", accumulate " << accumulate
                            << ", gains " << static_cast<int>(kind);
                    }
                }
            }
        }
    }
}

TEST(TransferRun, MatchesTheReferenceForRunsInsideFrames)
{
    // One generator runs through all tables, so each table sees different random data, yet the
    // whole sequence is fixed by seed 3.
    std::mt19937 random(3);
    for (KernelTable table : kKernelTables) {
        SCOPED_TRACE(KernelTableName(table));
        // While only is alive the processor features above this table are hidden; it is destroyed
        // at the end of each pass, before the next table is chosen.
        KernelTableChoice only(table);
        CheckTransferRunsAgainstReference(random);
    }
}

TEST(TransferRun, SameFormatWholeFramesMoveAsOneBlockEvenOverlapping)
{
    // Six frames of two LE16 samples, four bytes each, numbered byte by byte from 0 to 23.
    Bytes buffer(6 * 4);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<BYTE>(i);
    Bytes expected = buffer;
    // The destination starts one frame after the source, so five frames overlap; the expectation
    // follows memmove, leaving bytes 4 to 23 equal to the original 0 to 19. A front-to-back frame
    // copy would instead repeat bytes 0 to 3 through the buffer.
    std::memmove(expected.data() + 4, expected.data(), 5 * 4);
    const ChannelRun run{SAMPLE_LE16, 2, 0, 2};
    const LONGLONG unity[] = {UNITY_GAIN, UNITY_GAIN};
    // Same code and same run on both sides with unity gains on whole frames, the case the test
    // name says moves as one block.
    EXPECT_EQ(TransferRun(5, false, run, buffer.data(), run, buffer.data() + 4, unity), 0);
    EXPECT_EQ(buffer, expected);
}

TEST(TransferRun, InPlaceGainOnWholeFrames)
{
    std::mt19937 random(9);
    const ChannelRun run{SAMPLE_LE24, 3, 0, 3};
    const Bytes before = reference::RandomBytes(random, 50 * run.FrameSize());
    const LONGLONG gains[] = {0x40000000, 0x40000000, 0x40000000};
    // The model reads from before and writes into its own copy, so it gives what reading each
    // sample before overwriting it yields; the in-place call must match that.
    const Bytes expected = ReferenceTransfer(50, false, run, before, run, before, gains);
    ExactBuffer buffer(before);
    TransferRun(50, false, run, buffer.data(), run, buffer.data(), gains);
    EXPECT_EQ(buffer.Bytes(), expected);
}

TEST(TransferRunDeathTest, AnInvalidCodeReachesTheBugCheck)
{
    Bytes source(8);
    Bytes destination(8);
    // An unknown code in the source run must stop in the bug check, with the code itself as the
    // second parameter of the STOP message.
    EXPECT_DEATH(TransferRun(2, false, {0x80000000, 2, 0, 2}, source.data(), {SAMPLE_LE16, 2, 0, 2},
                             destination.data(), nullptr),
                 "STOP: 0xDEADDEAD \\(0x80000001, 0x80000000, 0x0, 0x0\\)");
}

TEST(MeasureRunPeaks, RaisesOneCellPerChannelOfTheRun)
{
    std::mt19937 random(4);
    for (ULONG code : reference::kAllFormats) {
        // Channels 1 to 3 of a five-wide frame, so channels 0 and 4 are never measured.
        const ChannelRun run{code, 5, 1, 3};
        const ULONG frames = 37;
        const Bytes bytes = reference::RandomBytes(random, frames * run.FrameSize());
        // The cells start at 0, 0x7FFFFFFF and 5 and the expectation is a running max, so the call
        // may only raise a cell, never lower or reset it.
        ULONG expected[3] = {0, 0x7FFFFFFF, 5};
        ULONG cells[3] = {0, 0x7FFFFFFF, 5};
        for (ULONG i = 0; i < 3; ++i) {
            for (ULONG f = 0; f < frames; ++f) {
                const BYTE* sample = &bytes[f * run.FrameSize() + (1 + i) * run.SampleSize()];
                expected[i] = std::max(expected[i], reference::PeakMagnitude(code, sample));
            }
        }
        ExactBuffer buffer(bytes);
        EXPECT_EQ(MeasureRunPeaks(frames, run, buffer.data(), cells), 0);
        EXPECT_EQ(std::vector<ULONG>(cells, cells + 3), std::vector<ULONG>(expected, expected + 3))
            << std::hex << code;
    }
}

TEST(MeasureRunPeaks, WholeFramesInOnePassGiveEachChannelItsPeak)
{
    std::mt19937 random(8);
    for (KernelTable table : kKernelTables) {
        SCOPED_TRACE(KernelTableName(table));
        KernelTableChoice only(table);
        for (ULONG code : reference::kAllFormats) {
            for (ULONG width : {1u, 2u, 3u, 4u, 8u}) {
                for (ULONG frames : {1u, 3u, 37u, 300u}) {
                    const ChannelRun run{code, width, 0, width};
                    // Quiet samples with one loud one per channel somewhere.
                    Bytes bytes = reference::RandomBytes(random, frames * run.FrameSize());
                    for (size_t i = 0; i < bytes.size(); i += run.SampleSize()) {
                        // Quiet values fit in 20 bits, since the top 12 of 32 are shifted out, and
                        // get a random sign; 0x40 is passed to Write as given.
                        const ULONG quiet = static_cast<ULONG>(random()) >> 12;
                        reference::Write(code, &bytes[i], random() % 2 ? quiet : 0u - quiet, 0x40);
                    }
                    std::vector<ULONG> expected(width);
                    std::vector<ULONG> cells(width);
                    for (ULONG c = 0; c < width; ++c) {
                        // Cell 1 starts at 0x90000000, so a preset above a channel's peak must
                        // survive; every other cell starts at zero.
                        expected[c] = cells[c] = c == 1 ? 0x90000000u : 0;
                        // One random sample per channel at a random frame is overwritten before
                        // that channel's expected peak is taken; later channels write to other
                        // sample slots, so the expectation stays valid.
                        reference::Write(code, &bytes[(random() % frames) * run.FrameSize() + c * run.SampleSize()],
                                         static_cast<ULONG>(random()));
                        for (ULONG f = 0; f < frames; ++f) {
                            const BYTE* sample = &bytes[f * run.FrameSize() + c * run.SampleSize()];
                            expected[c] = std::max(expected[c], reference::PeakMagnitude(code, sample));
                        }
                    }
                    ExactBuffer buffer(bytes);
                    EXPECT_EQ(MeasureRunPeaks(frames, run, buffer.data(), cells.data()), 0);
                    EXPECT_EQ(cells, expected) << std::hex << code << std::dec << " width " << width << " frames "
                                               << frames;
                }
            }
        }
    }
}

TEST(MeasureRunPeaks, NegativeSamplesReadOneStepAboveTheirMirror)
{
    struct Case {
        SHORT a, b;
        ULONG expected;
    };
    // 64 mono frames alternating a and b (enough for every vector loop), as
    // 16-bit samples and as the same values in 32 bits.
    const Case cases[] = {
        {5, -6, 0x5FFFF}, {6, -6, 0x60000}, {-1, -1, 0xFFFF}, {-32768, 0, 0x7FFFFFFF}, {32767, -32767, 0x7FFF0000}};
    for (KernelTable table : kKernelTables) {
        SCOPED_TRACE(KernelTableName(table));
        KernelTableChoice only(table);
        for (const Case& c : cases) {
            SHORT samples[64];
            LONG wide[64];
            for (int i = 0; i < 64; ++i) {
                samples[i] = i % 2 ? c.b : c.a;
                // Casting the SHORT to ULONG sign-extends it, so the shift by 16 gives the same
                // value left-justified in 32 bits; -6 becomes 0xFFFA0000.
                wide[i] = static_cast<LONG>(static_cast<ULONG>(samples[i]) << 16);
            }
            // The expected values equal the bitwise complement of a negative sample
            // left-justified: -6 gives ~0xFFFA0000 = 0x5FFFF, just under 0x60000 for 6, and -32767
            // gives 0x7FFEFFFF, below 0x7FFF0000 for 32767.
            ULONG cell = 0;
            MeasureRunPeaks(64, {SAMPLE_LE16, 1, 0, 1}, reinterpret_cast<const BYTE*>(samples), &cell);
            EXPECT_EQ(cell, c.expected) << c.a << " " << c.b;
            // Reset so the 32-bit pass starts from zero instead of the 16-bit result.
            cell = 0;
            MeasureRunPeaks(64, {SAMPLE_LE32, 1, 0, 1}, reinterpret_cast<const BYTE*>(wide), &cell);
            EXPECT_EQ(cell, c.expected) << c.a << " " << c.b << " in 32 bits";
        }
    }
}

TEST(MeasureRunPeaks, NullBaseIsRefusedAndZeroFramesDoNothing)
{
    ULONG cells[2] = {7, 8};
    // A null base with frames to measure is refused with E_INVALIDARG, and neither cell is
    // written.
    EXPECT_EQ(MeasureRunPeaks(4, {SAMPLE_LE16, 2, 0, 2}, nullptr, cells), E_INVALIDARG);
    EXPECT_EQ(cells[0], 7u);
    EXPECT_EQ(cells[1], 8u);
    // With zero frames even a null base returns 0, so the frame count is checked before the
    // pointer.
    EXPECT_EQ(MeasureRunPeaks(0, {SAMPLE_LE16, 2, 0, 2}, nullptr, cells), 0);
}

} // namespace
