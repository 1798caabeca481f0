// The streaming demo as a user runs it: a short run on real time plays the
// sines through the ASIO driver, and the WAV file holds the top 16 bits of
// every sample the host wrote, after the leading silent half. No timing is
// checked; halves of 2048 frames leave the host time to spare on a busy machine.
#include "TestSignal.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct DemoRun {
    int status;
    std::string output; // what it printed, shown when a check fails
};

// Runs the demo on the data root the test process set for its children too.
DemoRun RunDemo(const std::string& arguments)
{
    const std::string log = std::string(std::getenv("VELMORA_ROOT")) + "/demo.log";
    const int status =
        std::system(("'" + std::string(ASIODEMO_PROGRAM) + "' " + arguments + " > '" + log + "' 2>&1").c_str());
    std::ifstream file(log);
    std::stringstream output;
    output << file.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output.str()};
}

TEST(AsioDemoTest, DevicePlaysTheTopBitsOfTheSinesAfterTheLeadingSilentHalf)
{
    constexpr long kFrames = 2048;
    constexpr long kSwitches = 24;
    const std::string wav = std::string(std::getenv("VELMORA_ROOT")) + "/out.wav";
    const DemoRun run = RunDemo("--buffer-size " + std::to_string(kFrames) + " --switches " +
                                std::to_string(kSwitches) + " --rate 48000 --output '" + wav + "'");
    ASSERT_EQ(run.status, 0) << run.output;

    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 48000);
    ASSERT_EQ(info.channels, 4);
    std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
    ASSERT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);

    // Every sine starts at 0 and is not 0 one frame later.
    std::size_t start = 0;
    while (start < samples.size() && samples[start] == 0)
        ++start;
    ASSERT_LT(start, samples.size()) << "the device played only silence";
    start = start / 4 - 1;
    ASSERT_GE(start, static_cast<std::size_t>(kFrames)) << "no silent half before the signal";
    // The device plays a half while the host fills the other: when the host
    // stops after its last switch, the halves of the last two are not out yet,
    // and the one before may still lack the few frames of the bus frame the
    // stop lands in.
    const std::size_t played = (kSwitches - 3) * kFrames;
    ASSERT_GE(static_cast<std::size_t>(info.frames), start + played);
    for (unsigned c = 0; c < 4; ++c)
        for (std::size_t f = 0; f < played; ++f)
            ASSERT_EQ(samples[(start + f) * 4 + c], asiodemo::SineSample(c, f, 48000.0) >> 16)
                << "channel " << c << ", frame " << f;
}

TEST(AsioDemoTest, BadOptionsExitWithTwo)
{
    for (const char* arguments : {"--buffer-size abc", "--switches 1", "--volume 3", "--output",
                                  "--input /nonexistent/in.wav", "--buffer-size 100", "--rate 96000"}) {
        const DemoRun run = RunDemo(arguments);
        EXPECT_EQ(run.status, 2) << arguments << '\n' << run.output;
    }
}

} // namespace
