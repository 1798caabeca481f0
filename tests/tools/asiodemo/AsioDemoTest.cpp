// The streaming demo as a user runs it: a short run on real time plays the
// sines through the ASIO driver and reports what reached the device. On a
// busy machine the emulated bus may fall behind and the driver restart its
// stream, so the run checks only what holds under any load: the run ends, the
// report's totals add up, and the recording is the top 16 bits of the host's
// frames in order wherever the report finds no break.
#include "ChildProcess.h"
#include "TestSignal.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using velmora::test::ProgramRun;

// Runs the demo on the data root the test process set for its children too.
ProgramRun RunDemo(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), ASIODEMO_PROGRAM);
    velmora::test::ChildProcess::Options options;
    options.output = std::string(std::getenv("VELMORA_ROOT")) + "/demo.log";
    return velmora::test::RunProgram(std::move(arguments), options);
}

// The whole numbers on the report's line after `label`, in order.
std::vector<long long> Figures(const std::string& output, const std::string& label)
{
    std::vector<long long> numbers;
    const std::size_t line = output.find(label);
    if (line == std::string::npos)
        return numbers;
    const std::size_t end = std::min(output.find('\n', line), output.size());
    for (std::size_t i = line + label.size(); i < end;) {
        if (!std::isdigit(static_cast<unsigned char>(output[i]))) {
            ++i;
            continue;
        }
        std::size_t used = 0;
        numbers.push_back(std::stoll(output.substr(i, end - i), &used));
        i += used;
    }
    return numbers;
}

TEST(AsioDemoTest, DevicePlaysTheTopBitsOfTheSinesInOrderUpToTheFirstReportedBreak)
{
    constexpr long kFrames = 2048;
    constexpr long kSwitches = 24;
    const std::string wav = std::string(std::getenv("VELMORA_ROOT")) + "/out.wav";
    const ProgramRun run = RunDemo({"--buffer-size", std::to_string(kFrames), "--switches", std::to_string(kSwitches),
                                    "--rate", "48000", "--output", wav});
    // The run ends: every switch arrived, or on a busy machine the driver
    // asked for a reset or the switches stopped coming in time, and the demo
    // said so and still reported what the device played.
    ASSERT_TRUE(run.status == 0 || (run.status == 1 && (run.output.find("asked for a reset") != std::string::npos ||
                                                         run.output.find("buffer switches arrived") != std::string::npos)))
        << run.output;

    // The totals add up.
    const auto xruns = Figures(run.output, "xruns at device");
    const auto device = Figures(run.output, "device frames");
    const auto host = Figures(run.output, "host frames");
    ASSERT_EQ(xruns.size(), 4u) << run.output; // breaks, lost, never played, not the host's next
    ASSERT_EQ(device.size(), 4u) << run.output; // compared: silence, in order, not the host's next
    ASSERT_EQ(host.size(), 3u) << run.output;   // checked: in order, never played
    EXPECT_EQ(xruns[1], xruns[2] + xruns[3]) << run.output;
    EXPECT_EQ(device[0], device[1] + device[2] + device[3]) << run.output;
    EXPECT_EQ(host[0], host[1] + host[2]) << run.output;
    EXPECT_EQ(device[2], host[1]) << run.output;
    EXPECT_EQ(device[3], xruns[3]) << run.output;
    EXPECT_EQ(host[2], xruns[2]) << run.output;
    // The device plays a half while the host fills the other: when the host
    // stops after its last switch, the halves of the last two are not out yet,
    // and the one before may still lack the few frames of the bus frame the
    // stop lands in.
    if (run.status == 0) {
        EXPECT_EQ(host[0], (kSwitches - 3) * kFrames) << run.output;
    }
    const auto breaks = Figures(run.output, "breaks at");
    ASSERT_EQ(breaks.size(), 2 * std::min<std::size_t>(static_cast<std::size_t>(xruns[0]), 8)) << run.output;
    // Every break coincides with a gap in the bus's packets or a half the
    // host filled late: the driver loses nothing on its own.
    const auto causes = Figures(run.output, "breaks from");
    ASSERT_EQ(causes.size(), 3u) << run.output; // the bus, the host, neither
    EXPECT_EQ(causes[0] + causes[1] + causes[2], xruns[0]) << run.output;
    EXPECT_EQ(causes[2], 0) << run.output;

    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 48000);
    ASSERT_EQ(info.channels, 4);
    std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
    ASSERT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);

    // At least the leading silent half, then the sines' frames in order up to
    // the first break the report found (or all it checked).
    const auto silence = static_cast<std::size_t>(device[1]);
    if (host[0] != 0) {
        EXPECT_GE(silence, static_cast<std::size_t>(kFrames)) << run.output;
    }
    const auto inOrder = static_cast<std::size_t>(breaks.empty() ? host[0] : breaks[1]);
    ASSERT_GE(static_cast<std::size_t>(info.frames), silence + inOrder) << run.output;
    for (std::size_t f = 0; f < silence * 4; ++f)
        ASSERT_EQ(samples[f], 0) << "start-up frame " << f / 4;
    for (unsigned c = 0; c < 4; ++c)
        for (std::size_t f = 0; f < inOrder; ++f)
            ASSERT_EQ(samples[(silence + f) * 4 + c], asiodemo::SineSample(c, f, 48000.0) >> 16)
                << "channel " << c << ", frame " << f << '\n' << run.output;
}

TEST(AsioDemoTest, BadOptionsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--buffer-size", "abc"}, {"--buffer-size", "max"}, {"--switches", "1"},
        {"--load", "-1"},         {"--seconds", "0"},       {"--volume", "3"},
        {"--output"},             {"--input", "/nonexistent/in.wav"}, {"--buffer-size", "100"},
        {"--rate", "96000"}};
    for (const std::vector<std::string>& arguments : cases) {
        const ProgramRun run = RunDemo(arguments);
        EXPECT_EQ(run.status, 2) << arguments.front() << ' ' << (arguments.size() > 1 ? arguments[1] : "") << '\n'
                                 << run.output;
    }
}

} // namespace
