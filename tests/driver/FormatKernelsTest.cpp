/*
 * Checks the sample-format kernels: stores and accumulates between seven sample codes, with and
 * without a 64-bit gain, plus the peak and zero-fill kernels. Each call goes through RunKernel or
 * a Select function, which picks a kernel by destination code, source code and operation and runs
 * it over a count of samples at given byte strides. Fixed byte cases pin the exact rounding,
 * wrapping and label rules. Random sweeps compare every code pair against the per-sample model and
 * repeat under each kernel table the processor can run. ExactBuffer holds every buffer the kernels
 * touch, so an access past a run's last byte is caught.
 */
#include "ExactBuffer.h"
#include "FormatKernels.h"
#include "KernelTableChoice.h"
#include "SampleReference.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using reference::Op;
using Bytes = std::vector<BYTE>;

// Renders bytes as two-digit hex, each followed by a space, so {0x34, 0x12} becomes "34 12 " and a
// failed comparison shows which byte differs. digits has room for two digits, the space and the
// terminator.
std::string Hex(const Bytes& bytes)
{
    std::string text;
    char digits[4];
    for (BYTE b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        text += digits;
    }
    return text;
}

// Formats a code as "0x" and eight uppercase hex digits for trace messages; ten characters plus
// the terminator fit in text.
std::string CodeName(ULONG code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, code);
    return text;
}

// One kernel call over one sample.
void RunKernel(Op op, ULONG destinationCode, BYTE* destination, ULONG sourceCode, const BYTE* source,
               LONGLONG gain, ULONG count = 1, ULONG sourceStride = 0, ULONG destinationStride = 0)
{
    // A zero stride means packed samples: the stride becomes one sample's size for that code.
    if (sourceStride == 0)
        sourceStride = SampleBytes(sourceCode);
    if (destinationStride == 0)
        destinationStride = SampleBytes(destinationCode);
    // The copy operations ignore gain and only the gain operations pass it on. The accumulate flag
    // picks the adding variant of the same kernel.
    switch (op) {
    case Op::Store:
    case Op::Accumulate:
        SelectFormatKernel(destinationCode, sourceCode, op == Op::Accumulate)(source, sourceStride, destination,
                                                                              destinationStride, count);
        break;
    case Op::StoreGain:
    case Op::AccumulateGain:
        SelectGainKernel(destinationCode, sourceCode, op == Op::AccumulateGain)(
            source, sourceStride, destination, destinationStride, count, gain);
        break;
    }
}

// The gain the cases call 0.5; negated, it is -0.5.
constexpr LONGLONG kHalf = 0x80000000LL;

struct KernelCase {
    const char* what;
    Op op;
    ULONG destinationCode;
    // The destination's bytes before the call; accumulating operations add into them and stores
    // overwrite them.
    Bytes destinationBefore;
    ULONG sourceCode;
    Bytes source;
    LONGLONG gain;
    Bytes expected;
};

TEST(FormatKernels, KnownSamples)
{
    // Worked examples: LE24 bytes 56 34 12 are 0x123456, and narrowed to 16 bits they keep 0x1234,
    // bytes 34 12. A quadlet holds a label byte and then a big-endian 24-bit value. BE16 0x0001
    // lands there as 0x000100, so 0x123456 becomes 0x123556. Which label survives depends on the
    // operation and source, as each name says. With gain 0.5, 32-bit results round halves up (-1.5
    // to -1, -0.5 to 0), while 16-bit ones round down (1.5 to 1, -1.5 to -2, -0.5 to -1).
    const KernelCase cases[] = {
        {"24 to 16 keeps the top bytes",
         Op::Store, SAMPLE_LE16, {0, 0}, SAMPLE_LE24, {0x56, 0x34, 0x12}, 0, {0x34, 0x12}},
        {"16 to 24 appends a zero byte",
         Op::Store, SAMPLE_LE24, {9, 9, 9}, SAMPLE_LE16, {0x34, 0x12}, 0, {0x00, 0x34, 0x12}},
        {"16 into a quadlet",
         Op::Store, SAMPLE_AM824, {9, 9, 9, 9}, SAMPLE_LE16, {0x34, 0x12}, 0, {0x40, 0x12, 0x34, 0x00}},
        {"BE24 to LE16 swaps", Op::Store, SAMPLE_LE16, {0, 0}, SAMPLE_BE24, {0x12, 0x34, 0x56}, 0, {0x34, 0x12}},
        {"LE32 to BE16", Op::Store, SAMPLE_BE16, {0, 0}, SAMPLE_LE32, {0x78, 0x56, 0x34, 0x12}, 0, {0x12, 0x34}},
        {"narrowing truncates down",
         Op::Store, SAMPLE_LE16, {0, 0}, SAMPLE_LE32, {0xFF, 0xFF, 0xFF, 0xFF}, 0, {0xFF, 0xFF}},
        {"quadlet to quadlet keeps the label",
         Op::Store, SAMPLE_AM824_LABELLED, {0, 0, 0, 0}, SAMPLE_AM824, {0x80, 0x12, 0x34, 0x56}, 0, {0x80, 0x12, 0x34, 0x56}},
        {"0x8000 + 0x8000 wraps to 0",
         Op::Accumulate, SAMPLE_LE16, {0x00, 0x80}, SAMPLE_LE16, {0x00, 0x80}, 0, {0x00, 0x00}},
        {"0x7FFF + 1 wraps to 0x8000",
         Op::Accumulate, SAMPLE_LE16, {0xFF, 0x7F}, SAMPLE_LE16, {0x01, 0x00}, 0, {0x00, 0x80}},
        {"accumulating adds the source truncated",
         Op::Accumulate, SAMPLE_LE16, {0x01, 0x00}, SAMPLE_LE32, {0xFF, 0xFF, 0x01, 0x00}, 0, {0x02, 0x00}},
        {"BE16 into a quadlet keeps its label",
         Op::Accumulate, SAMPLE_AM824, {0x80, 0x12, 0x34, 0x56}, SAMPLE_BE16, {0x00, 0x01}, 0, {0x80, 0x12, 0x35, 0x56}},
        {"BE24 into a quadlet keeps its label",
         Op::Accumulate, SAMPLE_AM824, {0x80, 0x12, 0x34, 0x56}, SAMPLE_BE24, {0x00, 0x01, 0x01}, 0, {0x80, 0x12, 0x35, 0x57}},
        {"LE16 into a quadlet writes 0x40",
         Op::Accumulate, SAMPLE_AM824, {0x80, 0x12, 0x34, 0x56}, SAMPLE_LE16, {0x01, 0x00}, 0, {0x40, 0x12, 0x35, 0x56}},
        {"quadlet into a quadlet writes 0x40",
         Op::Accumulate, SAMPLE_AM824, {0x80, 0x00, 0x00, 0x01}, SAMPLE_AM824, {0x11, 0x00, 0x00, 0x01}, 0, {0x40, 0x00, 0x00, 0x02}},
        {"0.5 x 1 rounds up to 1",
         Op::StoreGain, SAMPLE_LE32, {9, 9, 9, 9}, SAMPLE_LE32, {0x01, 0, 0, 0}, kHalf, {0x01, 0, 0, 0}},
        {"0.5 x -1 rounds up to 0",
         Op::StoreGain, SAMPLE_LE32, {9, 9, 9, 9}, SAMPLE_LE32, {0xFF, 0xFF, 0xFF, 0xFF}, kHalf, {0, 0, 0, 0}},
        {"0.5 x 3 rounds up to 2",
         Op::StoreGain, SAMPLE_LE32, {9, 9, 9, 9}, SAMPLE_LE32, {0x03, 0, 0, 0}, kHalf, {0x02, 0, 0, 0}},
        {"0.5 x -3 rounds up to -1",
         Op::StoreGain, SAMPLE_LE32, {9, 9, 9, 9}, SAMPLE_LE32, {0xFD, 0xFF, 0xFF, 0xFF}, kHalf, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"0.5 x 3 in 16 bits is 1", Op::StoreGain, SAMPLE_LE16, {9, 9}, SAMPLE_LE16, {0x03, 0x00}, kHalf, {0x01, 0x00}},
        {"0.5 x -3 in 16 bits is -2",
         Op::StoreGain, SAMPLE_LE16, {9, 9}, SAMPLE_LE16, {0xFD, 0xFF}, kHalf, {0xFE, 0xFF}},
        {"-0.5 x 1 in 16 bits is -1",
         Op::StoreGain, SAMPLE_LE16, {9, 9}, SAMPLE_LE16, {0x01, 0x00}, -kHalf, {0xFF, 0xFF}},
        {"2.0 x 0x4000 accumulated wraps",
         Op::AccumulateGain, SAMPLE_LE16, {0x00, 0x00}, SAMPLE_LE16, {0x00, 0x40}, 2 * UNITY_GAIN, {0x00, 0x80}},
        {"gain into a quadlet writes 0x40",
         Op::StoreGain, SAMPLE_AM824, {0x80, 0, 0, 0}, SAMPLE_AM824, {0x80, 0x12, 0x34, 0x56}, UNITY_GAIN, {0x40, 0x12, 0x34, 0x56}},
        {"zero gain accumulated leaves the destination",
         Op::AccumulateGain, SAMPLE_AM824, {0x80, 0x12, 0x34, 0x56}, SAMPLE_LE16, {0xFF, 0x7F}, 0, {0x80, 0x12, 0x34, 0x56}},
        {"zero gain stored clears the label too",
         Op::StoreGain, SAMPLE_AM824, {0x80, 0x12, 0x34, 0x56}, SAMPLE_LE16, {0xFF, 0x7F}, 0, {0x00, 0x00, 0x00, 0x00}},
    };
    // Each case runs in fresh exact-size buffers and is compared as hex text, so a failure prints
    // both byte strings.
    for (const KernelCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExactBuffer destination(c.destinationBefore);
        ExactBuffer source(c.source);
        RunKernel(c.op, c.destinationCode, destination.data(), c.sourceCode, source.data(), c.gain);
        EXPECT_EQ(Hex(destination.Bytes()), Hex(c.expected));
    }
}

// Every selection of the given operation, over every ordered pair of the seven
// codes, on random frames, against the per-sample model: single samples, odd
// strides, long packed runs, and buffers that end with the run's last byte.
// Once with each kernel table this processor can run (KernelTableChoice.h).
void CheckAgainstReferenceOnce(Op op);

// Each KernelTableChoice lives for one pass only, so each pass selects from its own table and is
// gone before the next table's pass starts.
void CheckAgainstReference(Op op)
{
    for (KernelTable table : kKernelTables) {
        SCOPED_TRACE(KernelTableName(table));
        KernelTableChoice only(table);
        CheckAgainstReferenceOnce(op);
    }
}

void CheckAgainstReferenceOnce(Op op)
{
    // Seeded from the operation, so each sweep is repeatable and the four sweeps draw different
    // data.
    std::mt19937 random(static_cast<unsigned>(op) * 7919 + 17);
    // Run lengths on and either side of 4, 8, 16, 32 and 64, up to 129 samples, so runs end both
    // on and off each of these multiples.
    const ULONG counts[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 33, 64, 129};
    // Extra bytes added to the source stride and the destination stride, in that order; {0, 0} is
    // packed and the other pairs leave gaps between samples.
    const ULONG strideExtras[][2] = {{0, 0}, {1, 0}, {0, 3}, {5, 2}, {3, 7}, {0, 1}};
    // Copies take no gain, so one value is enough. Gain operations get zero, ±unity, ±0.5, 2, the
    // smallest steps ±1, both 64-bit extremes, two mixed patterns, and four random 64-bit values
    // each built from two 32-bit draws.
    std::vector<LONGLONG> gains = {UNITY_GAIN};
    if (op == Op::StoreGain || op == Op::AccumulateGain) {
        gains = {0, UNITY_GAIN, kHalf, -kHalf, 2 * UNITY_GAIN, -UNITY_GAIN, 1, -1, 0x7FFFFFFFFFFFFFFFLL,
                 INT64_MIN, 0x0000000123456789LL, -0x00000000F0F0F0F1LL};
        for (int i = 0; i < 4; ++i)
            gains.push_back(static_cast<LONGLONG>(static_cast<std::uint64_t>(random()) << 32 | random()));
    }
    for (ULONG destinationCode : reference::kAllFormats) {
        for (ULONG sourceCode : reference::kAllFormats) {
            SCOPED_TRACE("destination " + CodeName(destinationCode) + ", source " + CodeName(sourceCode));
            const ULONG sourceBytes = SampleBytes(sourceCode);
            const ULONG destinationBytes = SampleBytes(destinationCode);
            for (ULONG count : counts) {
                for (const auto& extra : strideExtras) {
                    for (LONGLONG gain : gains) {
                        const ULONG sourceStride = sourceBytes + extra[0];
                        const ULONG destinationStride = destinationBytes + extra[1];
                        // Each buffer ends with the run's last byte: three LE24 samples with 5
                        // extra bytes of stride take 2 × 8 + 3 = 19 bytes.
                        const Bytes sourceBefore =
                            reference::RandomBytes(random, (count - 1) * sourceStride + sourceBytes);
                        // expected starts as the destination's prior contents, and the model is
                        // applied sample by sample at the destination stride, so comparing whole
                        // buffers also covers the gap bytes.
                        Bytes expected =
                            reference::RandomBytes(random, (count - 1) * destinationStride + destinationBytes);
                        ExactBuffer source(sourceBefore);
                        ExactBuffer destination(expected);
                        for (ULONG i = 0; i < count; ++i)
                            reference::Apply(op, destinationCode, &expected[i * destinationStride], sourceCode,
                                             &sourceBefore[i * sourceStride], gain);
                        RunKernel(op, destinationCode, destination.data(), sourceCode, source.data(), gain, count,
                                  sourceStride, destinationStride);
                        // ASSERT stops the sweep at the first mismatch and reports its count,
                        // strides and gain.
                        ASSERT_EQ(destination.Bytes(), expected)
                            << "count " << count << ", strides " << sourceStride << "/" << destinationStride
                            << ", gain " << gain;
                        ASSERT_EQ(source.Bytes(), sourceBefore);
                    }
                }
            }
        }
    }
}

// The tests above run once per table; each choice must reach a table of its
// own, or a table would go untested.
TEST(FormatKernels, EachTableThisProcessorRunsIsSelectable)
{
    // The SSE4.1 table is counted only when SSSE3 is present too.
    const bool ssse3 = ExIsProcessorFeaturePresent(PF_SSSE3_INSTRUCTIONS_AVAILABLE);
    const bool sse41 = ssse3 && ExIsProcessorFeaturePresent(PF_SSE4_1_INSTRUCTIONS_AVAILABLE);
    std::set<CopyKernel> copies;
    std::set<PeakKernel> peaks;
    // Each table's choice is asked for the same LE32-to-LE16 copy and LE32 peak kernels; the sets
    // count the distinct function pointers.
    for (KernelTable table : kKernelTables) {
        KernelTableChoice only(table);
        copies.insert(SelectFormatKernel(SAMPLE_LE16, SAMPLE_LE32, false));
        peaks.insert(SelectPeakKernel(SAMPLE_LE32));
    }
    // One baseline table plus one per feature: on a processor with both features, three distinct
    // pointers of each kind.
    const size_t tables = 1 + (ssse3 ? 1 : 0) + (sse41 ? 1 : 0);
    EXPECT_EQ(copies.size(), tables);
    EXPECT_EQ(peaks.size(), tables);
}

TEST(FormatKernels, StoringCopiesMatchTheReference)
{
    CheckAgainstReference(Op::Store);
}

TEST(FormatKernels, AccumulatingCopiesMatchTheReference)
{
    CheckAgainstReference(Op::Accumulate);
}

TEST(FormatKernels, StoringGainKernelsMatchTheReference)
{
    CheckAgainstReference(Op::StoreGain);
}

TEST(FormatKernels, AccumulatingGainKernelsMatchTheReference)
{
    CheckAgainstReference(Op::AccumulateGain);
}

TEST(FormatKernels, GainKernelsAtUnityGiveWhatTheCopiesGiveOutsideQuadletLabels)
{
    std::mt19937 random(5);
    // Unity gain must give, byte for byte, what the plain copy gives, over 40 packed samples from
    // every source, stored and accumulated. Quadlet destinations are left out because their label
    // bytes follow different rules in the two kernels, as the known-sample cases show.
    for (ULONG destinationCode : {SAMPLE_LE16, SAMPLE_LE24, SAMPLE_LE32, SAMPLE_BE16, SAMPLE_BE24}) {
        for (ULONG sourceCode : reference::kAllFormats) {
            for (bool accumulate : {false, true}) {
                const Bytes source = reference::RandomBytes(random, 40 * SampleBytes(sourceCode));
                const Bytes before = reference::RandomBytes(random, 40 * SampleBytes(destinationCode));
                Bytes copied = before;
                Bytes gained = before;
                SelectFormatKernel(destinationCode, sourceCode, accumulate)(
                    source.data(), SampleBytes(sourceCode), copied.data(), SampleBytes(destinationCode), 40);
                SelectGainKernel(destinationCode, sourceCode, accumulate)(source.data(), SampleBytes(sourceCode),
                                                                          gained.data(), SampleBytes(destinationCode),
                                                                          40, UNITY_GAIN);
                EXPECT_EQ(copied, gained);
            }
        }
    }
}

TEST(FormatKernels, PeakKernelsKeepTheLargestMagnitude)
{
    struct PeakCase {
        const char* what;
        ULONG code;
        Bytes samples;
        ULONG cellBefore;
        ULONG expected;
    };
    // The cell holds a magnitude left-justified in 32 bits, and negative samples read as their
    // complement. So LE16 0x7FFF gives 0x7FFF0000, 0x8000 gives 0x7FFFFFFF, and -1 gives 0. In the
    // BE24 run, 0x000005 gives 0x500, 0xFFFFF0 gives 0xFFF and 0x000007 gives 0x700, so 0xFFF
    // replaces the starting 3. A higher starting cell stays.
    const PeakCase cases[] = {
        {"-1 reads 0", SAMPLE_LE32, {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
        {"negative full scale", SAMPLE_LE16, {0x00, 0x80}, 0, 0x7FFFFFFF},
        {"positive full scale", SAMPLE_LE16, {0xFF, 0x7F}, 0, 0x7FFF0000},
        {"a higher cell stays", SAMPLE_LE16, {0xFF, 0x7F, 0x00, 0x80}, 0x80000000, 0x80000000},
        {"largest of a run", SAMPLE_BE24, {0x00, 0x00, 0x05, 0xFF, 0xFF, 0xF0, 0x00, 0x00, 0x07}, 3, 0xFFF},
        {"label ignored", SAMPLE_AM824_LABELLED, {0xFF, 0x00, 0x00, 0x01}, 0, 0x100},
    };
    for (const PeakCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExactBuffer samples(c.samples);
        ULONG cell = c.cellBefore;
        const ULONG bytes = SampleBytes(c.code);
        SelectPeakKernel(c.code)(samples.data(), bytes, &cell, static_cast<ULONG>(c.samples.size() / bytes));
        EXPECT_EQ(cell, c.expected);
    }

    std::mt19937 random(11);
    for (ULONG code : reference::kAllFormats) {
        for (ULONG count : {1u, 2u, 3u, 17u, 100u}) {
            for (ULONG extra : {0u, 1u, 6u}) {
                const ULONG stride = SampleBytes(code) + extra;
                const Bytes bytes = reference::RandomBytes(random, (count - 1) * stride + SampleBytes(code));
                ExactBuffer samples(bytes);
                // The starting cell is a random value shifted right by 0 to 31 bits, so it ranges
                // from tiny to near full scale and sometimes beats every sample.
                ULONG expected = static_cast<ULONG>(random()) >> (random() % 32);
                ULONG cell = expected;
                for (ULONG i = 0; i < count; ++i)
                    expected = std::max(expected, reference::PeakMagnitude(code, &bytes[i * stride]));
                SelectPeakKernel(code)(samples.data(), stride, &cell, count);
                EXPECT_EQ(cell, expected) << CodeName(code) << " count " << count << " stride " << stride;
            }
        }
    }
}

TEST(FormatKernels, ZeroFillsClearOnlyTheirSamples)
{
    struct ZeroCase {
        LONG (*fill)(BYTE*, ULONG, ULONG);
        ULONG bytes;
    };
    for (const ZeroCase& c : {ZeroCase{ZeroFill16, 2}, ZeroCase{ZeroFill24, 3}, ZeroCase{ZeroFill32, 4}}) {
        // Samples sit two bytes apart and the buffer ends at the third sample's last byte. Every
        // byte starts as 0xAA, and only the three samples may become zero.
        const ULONG stride = c.bytes + 2;
        ExactBuffer buffer(Bytes(2 * stride + c.bytes, 0xAA));
        EXPECT_EQ(c.fill(buffer.data(), stride, 3), 0);
        Bytes expected(2 * stride + c.bytes, 0xAA);
        for (ULONG i = 0; i < 3; ++i)
            std::fill_n(expected.begin() + i * stride, c.bytes, 0);
        EXPECT_EQ(buffer.Bytes(), expected) << c.bytes << " bytes";
    }
}

TEST(FormatKernelsDeathTest, CodesOutsideTheSevenAreABugCheck)
{
    // Each stop line lists the destination code, the source code, the accumulate flag as 0 or 1,
    // and a zero. The peak selector lists its one code and then zeros.
    EXPECT_DEATH(SelectFormatKernel(0x80000000, SAMPLE_LE16, false),
                 "STOP: 0xDEADDEAD \\(0x80000000, 0x80000001, 0x0, 0x0\\)");
    EXPECT_DEATH(SelectGainKernel(SAMPLE_LE16, 0x40000001, true),
                 "STOP: 0xDEADDEAD \\(0x80000001, 0x40000001, 0x1, 0x0\\)");
    EXPECT_DEATH(SelectPeakKernel(0xC1000002), "STOP: 0xDEADDEAD \\(0xC1000002, 0x0, 0x0, 0x0\\)");
}

} // namespace
