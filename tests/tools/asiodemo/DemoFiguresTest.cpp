// The demo's figures from made-up recordings and switch times: xruns at the
// device for each kind of break, and lateness against each half's deadline.
#include "DeviceXruns.h"
#include "SwitchTiming.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using asiodemo::CountXruns;
using asiodemo::DeviceXruns;

constexpr unsigned kChannels = 4;
constexpr std::uint64_t kHalf = 512;
constexpr double kRate = 44100.0;

// The host's frames as the device carries them.
std::vector<std::int16_t> Host(std::uint64_t frames)
{
    std::vector<std::int16_t> samples;
    for (std::uint64_t f = 0; f < frames; ++f)
        for (unsigned c = 0; c < kChannels; ++c)
            samples.push_back(static_cast<std::int16_t>(asiodemo::SineSample(c, f, kRate) >> 16));
    return samples;
}

// A recording built piece by piece: silence, or the host's frames [first, first + count).
struct Recording {
    const std::vector<std::int16_t>& host;
    std::vector<std::int16_t> samples;
    Recording& Silence(std::uint64_t count)
    {
        samples.insert(samples.end(), count * kChannels, 0);
        return *this;
    }
    Recording& Play(std::uint64_t first, std::uint64_t count)
    {
        const auto begin = host.begin() + static_cast<std::ptrdiff_t>(first * kChannels);
        samples.insert(samples.end(), begin, begin + static_cast<std::ptrdiff_t>(count * kChannels));
        return *this;
    }
};

TEST(DemoFiguresTest, XrunsAtTheDeviceCountBreaksAndLostFrames)
{
    constexpr std::uint64_t kChecked = 40 * kHalf;
    const std::vector<std::int16_t> host = Host(44 * kHalf);
    const auto recording = [&] { return Recording{host, {}}; };
    const struct Case {
        const char* name;
        std::vector<std::int16_t> device;
        std::size_t breaks;
        std::uint64_t missing, other;
    } cases[] = {
        {"clean, played past the checked frames", recording().Silence(kHalf + 7).Play(0, 43 * kHalf).samples, 0, 0, 0},
        {"a missed half", recording().Silence(kHalf).Play(0, 10 * kHalf).Play(11 * kHalf, 33 * kHalf).samples, 1,
         kHalf, 0},
        {"a restart: silence in place of the host's frames",
         recording().Silence(kHalf).Play(0, 10 * kHalf).Silence(900).Play(10 * kHalf + 900, 33 * kHalf).samples, 1,
         900, 900},
        {"a repeated half",
         recording().Silence(kHalf).Play(0, 10 * kHalf).Play(9 * kHalf, 34 * kHalf).samples, 1, 0, kHalf},
        {"two breaks", recording().Silence(kHalf).Play(0, 5 * kHalf).Play(6 * kHalf, 10 * kHalf)
                           .Silence(100).Play(16 * kHalf + 100, 28 * kHalf).samples,
         2, kHalf + 100, 100},
        {"the recording ends early", recording().Silence(kHalf).Play(0, 30 * kHalf).samples, 1, 10 * kHalf, 0},
        {"only silence", recording().Silence(44 * kHalf).samples, 1, kChecked, 0},
    };
    for (const Case& c : cases) {
        const DeviceXruns x = CountXruns(c.device, host, kChannels, kChecked);
        EXPECT_EQ(x.breaks, c.breaks) << c.name;
        EXPECT_EQ(x.missingFrames, c.missing) << c.name;
        EXPECT_EQ(x.otherFrames, c.other) << c.name;
        EXPECT_EQ(x.at.size(), x.breaks) << c.name;
        // Every host frame checked was played in order or is missing; every
        // device frame compared was silence at start-up, in order, or other.
        EXPECT_EQ(x.inOrder + x.missingFrames, kChecked) << c.name;
        EXPECT_EQ(x.leadingSilence + x.inOrder + x.otherFrames, x.comparedFrames) << c.name;
    }
}

TEST(DemoFiguresTest, BreaksAreFoundWhereTheyBegin)
{
    const std::vector<std::int16_t> host = Host(24 * kHalf);
    const auto device = Recording{host, {}}.Silence(kHalf + 3).Play(0, 7 * kHalf).Play(8 * kHalf, 16 * kHalf).samples;
    const DeviceXruns x = CountXruns(device, host, kChannels, 20 * kHalf);
    // The sines' first frame is silent: the device's silence ends with it.
    EXPECT_EQ(x.leadingSilence, kHalf + 3);
    ASSERT_EQ(x.breaks, 1u);
    EXPECT_EQ(x.at[0].deviceFrame, kHalf + 3 + 7 * kHalf);
    EXPECT_EQ(x.at[0].hostFrame, 7 * kHalf);
}

TEST(DemoFiguresTest, StartUpSilenceLongerThanHalfTheSignalsPeriodIsNoBreak)
{
    // The four sines repeat every 4410 frames at 44100 Hz: the device's first
    // sound matches the host's frame 1 and frame 4411 alike.
    const std::vector<std::int16_t> host = Host(24 * kHalf);
    const auto device = Recording{host, {}}.Silence(3000).Play(0, 16 * kHalf).samples;
    const DeviceXruns x = CountXruns(device, host, kChannels, 16 * kHalf);
    EXPECT_EQ(x.breaks, 0u);
    EXPECT_EQ(x.leadingSilence, 3000u);
    EXPECT_EQ(x.inOrder, 16 * kHalf);
}

TEST(DemoFiguresTest, LatenessIsMeasuredAgainstEachHalfsDeadline)
{
    constexpr double kPeriodNs = 10e6;
    // The periods end at 1, 11, 21, ... ms (the second switch came 0.5 ms
    // late); each half's deadline is the end of the next period. The third
    // half was filled 0.8 ms after its deadline, the fifth 1.5 ms after.
    const std::vector<std::int64_t> arrivals = {1'000'000, 11'500'000, 21'000'000, 31'000'000, 41'000'000};
    const std::vector<std::int64_t> filled = {3'000'000, 13'500'000, 31'800'000, 33'000'000, 52'500'000};
    const asiodemo::SwitchTiming t = asiodemo::SummariseSwitches(arrivals, filled, kPeriodNs);
    EXPECT_EQ(t.switches, 5u);
    EXPECT_DOUBLE_EQ(t.meanMs, 10.0);
    EXPECT_DOUBLE_EQ(t.worstLatenessMs, 1.5);
    EXPECT_EQ(t.worstAt, 4u);
    EXPECT_EQ(t.overDeadline, 2u);
    EXPECT_EQ(t.overByBusFrame, 1u);
}

TEST(DemoFiguresTest, TheWorstHoldUpIsTheSpreadOfTheHalvesLateness)
{
    struct Case {
        const char* what;
        std::vector<double> latenessNs;
        double holdUpNs;
    };
    const Case cases[] = {
        {"no halves", {}, 0},
        {"one half, however late", {5e6}, 0},
        {"every half at one pace", {-4e6, -4e6, -4e6}, 0},
        {"one half held up 30 ms", {-42e6, -41e6, -12e6, -42e6}, 30e6},
        {"the earliest half counts, wherever it is", {3e6, -1e6, 2e6}, 4e6},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(asiodemo::WorstHoldUpNs(c.latenessNs), c.holdUpNs) << c.what;
}

TEST(DemoFiguresTest, DeadlinesStartAgainAfterARestart)
{
    constexpr double kPeriodNs = 10e6;
    // Periods end at 1, 11, 21, 31 ms; the third switch came 3 ms late. The
    // stream then restarted and its periods end 25 ms later than before:
    // 66, 76, 86, 96 ms. The host fills every half 2 ms after its switch but
    // the seventh, which it fills 12 ms after (2 ms past its deadline).
    const std::vector<std::int64_t> arrivals = {1'000'000,  11'000'000, 24'000'000, 31'000'000,
                                                66'000'000, 76'000'000, 86'000'000, 96'000'000};
    std::vector<std::int64_t> filled;
    for (const std::int64_t at : arrivals)
        filled.push_back(at + 2'000'000);
    filled[6] += 10'000'000;
    const std::vector<double> lateness = asiodemo::HalfLatenessNs(arrivals, filled, kPeriodNs);
    const std::vector<double> expected = {-8e6, -8e6, -5e6, -8e6, -8e6, -8e6, 2e6, -8e6};
    ASSERT_EQ(lateness.size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n)
        EXPECT_DOUBLE_EQ(lateness[n], expected[n]) << "half " << n;
}

TEST(DemoFiguresTest, SubFrameHalvesInBurstsAreNotOverByABusFrame)
{
    // 16 frames at 44100 Hz: switches come two or three at a time, once per
    // 1 ms bus frame, and the host fills each at once.
    const double period = 1e9 * 16 / 44100;
    std::vector<std::int64_t> arrivals, filled;
    for (int n = 0; n < 300; ++n) {
        const double boundary = n * period;
        const auto served = static_cast<std::int64_t>(std::ceil(boundary / 1e6) * 1e6);
        arrivals.push_back(served + 20'000 * (n % 3));
        filled.push_back(arrivals.back() + 15'000);
    }
    const asiodemo::SwitchTiming t = asiodemo::SummariseSwitches(arrivals, filled, period);
    EXPECT_GT(t.overDeadline, 0u);
    EXPECT_EQ(t.overByBusFrame, 0u);
    EXPECT_LT(t.worstLatenessMs, 1.0);
}

// A recording carried one packet of 44 frames per bus frame, bus frame n
// beginning at n ms, from bus frame 100 on; gaps leave bus frames out.
asiodemo::BusTimeline Carried(std::uint64_t frames, const std::vector<std::uint64_t>& gapsAt, std::uint32_t gapFrames)
{
    asiodemo::BusTimeline bus;
    std::uint32_t busFrame = 100;
    for (std::uint64_t at = 0; at < frames; at += 44, ++busFrame) {
        for (const std::uint64_t gap : gapsAt)
            if (at <= gap && gap < at + 44)
                busFrame += gapFrames;
        bus.deviceFrames.push_back(at);
        bus.busFrames.push_back(busFrame);
    }
    bus.frames = frames;
    return bus;
}

TEST(DemoFiguresTest, EachBreakIsPutDownToTheBusTheHostOrNeither)
{
    // Three breaks at device frames 1012, 5012 and 9012 (host frames 800,
    // 4800, 8800; halves of 512 frames: 1, 9 and 17): half k's first frame
    // lies at device frame 212 + 512 k wherever the recording runs on. The
    // host handed every half back 12 ms before the bus began its frame.
    DeviceXruns x;
    x.breaks = 3;
    x.at = {{1012, 800}, {5012, 4800}, {9012, 8800}};
    const asiodemo::BusWindow window{100, 300};
    constexpr std::int64_t kAheadNs = 10'000'000;
    struct Case {
        const char* what;
        std::vector<std::uint64_t> gaps; // the bus leaves 5 frames out before the packets at these device frames
        std::vector<std::size_t> lateHalves;
        std::int64_t lateBy;             // handed back this long before the frame carrying it began
        std::size_t bus, host, neither;
    };
    const Case cases[] = {
        {"nothing coincides", {}, {}, 0, 0, 0, 3},
        {"gaps just inside the window after one break and before another", {748, 5104}, {}, 0, 2, 0, 1},
        {"gaps just outside those windows", {704, 9152}, {}, 0, 0, 0, 3},
        {"a half too close: the break's own, the one before, two before, the next", {}, {1, 8, 15, 18}, 9'000'000, 0, 3, 0},
        {"exactly the write-ahead before is in time", {}, {1, 8, 15, 18}, kAheadNs, 0, 0, 3},
        {"a late half three before and two after count for nothing", {}, {6, 19}, 0, 0, 0, 3},
        {"the bus is asked first", {1012}, {1}, 0, 1, 0, 2},
    };
    for (const Case& c : cases) {
        const asiodemo::BusTimeline bus = Carried(12000, c.gaps, 5);
        std::vector<std::int64_t> handedBack(24);
        for (std::size_t k = 0; k < handedBack.size(); ++k)
            handedBack[k] = bus.FrameStartNs(212 + 512 * k) - 12'000'000;
        for (const std::size_t k : c.lateHalves)
            handedBack[k] = bus.FrameStartNs(212 + 512 * k) - c.lateBy;
        const asiodemo::BreakCauses causes = asiodemo::ExplainBreaks(x, bus, window, handedBack, kHalf, kAheadNs);
        EXPECT_EQ(causes.bus, c.bus) << c.what;
        EXPECT_EQ(causes.host, c.host) << c.what;
        EXPECT_EQ(causes.unexplained, c.neither) << c.what;
    }
}

// Breaks a restarted stream leaves behind come up to the restart's 30 ms
// and two halves after its gap, as long after as the threads were held up:
// at 512 frames and 44.1 kHz, a break 60 ms after a gap is the bus's, one
// 40 ms before it is not.
TEST(DemoFiguresTest, TheBusWindowReachesFurtherAfterAGapThanBeforeIt)
{
    const asiodemo::BusWindow plain = asiodemo::BusWindowAround(kHalf, kRate, 0);
    EXPECT_EQ(plain.before, 2 * kHalf + 441);
    EXPECT_EQ(plain.after, 2 * kHalf + 441 + 1323);
    EXPECT_GT(plain.after, static_cast<std::uint64_t>(0.060 * kRate));
    EXPECT_LT(plain.before, static_cast<std::uint64_t>(0.040 * kRate));
    const asiodemo::BusWindow held = asiodemo::BusWindowAround(kHalf, kRate, 20e6);
    EXPECT_EQ(held.before, plain.before + 882);
    EXPECT_EQ(held.after, plain.after + 882);
}

} // namespace
