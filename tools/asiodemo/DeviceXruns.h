// Xruns as a listener hears them: where the device's output recording stops
// being the host's frames in order (a missed half, a restart's silence, a
// repeated half), found by comparing the recording with what the host wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace asiodemo {

struct DeviceXruns {
    std::uint64_t checkedHostFrames = 0; // host frames checked: in order plus missing
    std::uint64_t comparedFrames = 0; // device frames compared: the next three add up to it
    std::uint64_t leadingSilence = 0; // device frames before the host's first frame
    std::uint64_t inOrder = 0;        // device frames that were the host's next frame
    std::size_t breaks = 0;           // places where the recording left the host's order
    // Device frames at the breaks that were not the host's next frame:
    // silence, a repeat, or anything else.
    std::uint64_t otherFrames = 0;
    // Host frames the device never played (skipped, or missing at the end).
    std::uint64_t missingFrames = 0;
    // Where each break begins: the device frame and the host frame expected there.
    struct Break {
        std::uint64_t deviceFrame;
        std::uint64_t hostFrame;
    };
    std::vector<Break> at;
};

// Compares the device's recording (`device`, interleaved 16-bit, `channels`
// per frame) with the host's frames as the device carries them (`host`, the
// same shape: each 32-bit sample's top 16 bits). The check covers the host
// frames before `checkedHostFrames` (those that had to reach the device
// before the stop); leading silence before the host's first sound is start-up,
// not a break.
DeviceXruns CountXruns(const std::vector<std::int16_t>& device, const std::vector<std::int16_t>& host,
                       unsigned channels, std::uint64_t checkedHostFrames);

// The report's line, indented by two spaces.
std::string FormatXruns(const DeviceXruns& xruns);

// How the bus carried the recording: where each output packet began in it
// and the bus frame it crossed in.
struct BusTimeline {
    std::vector<std::uint64_t> deviceFrames; // each packet's first device frame, in order
    std::vector<std::uint32_t> busFrames;    // the bus frame of each packet
    std::uint64_t frames = 0;                // device frames in the recording
    std::int64_t frameZeroNs = 0;            // when bus frame 0 began, on the steady clock

    // The device frames at which the bus went on after a whole frame without
    // an output packet (a stream that restarted, or transfers that came too
    // late), in order.
    std::vector<std::uint64_t> Gaps() const;
    // When the bus began the frame that carried `deviceFrame`: the earliest
    // its bytes could leave the driver's ring (a late bus takes them later).
    // Beyond the recording, never (INT64_MAX).
    std::int64_t FrameStartNs(std::uint64_t deviceFrame) const;
};

// How far from a bus gap a break still coincides with it, in device frames.
struct BusWindow {
    std::uint64_t before = 0; // a break this far before the gap
    std::uint64_t after = 0;  // a break this far after it
};
// For halves of `halfFrames` at `rate`, and the run's threads held up for
// `holdUpNs` at worst: a gap shows in the recording give or take the half
// the driver was filling, the half after it and 10 ms, and as long again as
// the threads were held up (the stream resumes only when they run). After a
// restart the device first plays the new stream's silent first pass (at most
// 15 transfers of 1 ms) and the driver's engine settles for 15 ms before it
// serves its clients, which restart at their next half: breaks that far after
// the gap are still its own.
BusWindow BusWindowAround(std::uint64_t halfFrames, double rate, double holdUpNs);

// How long before the bus begins the frame that carries a half's first
// frame the driver may already need the half: it puts a half into its ring
// ahead of the frame that plays it by a period and as much lateness as the
// stream acts on (8 ms), and the bus frame begins up to a frame before it.
std::int64_t WriteAheadNs(double rate);

// What each break coincides with. A break is the bus's when a bus gap lies
// within the window around it; else the host's when a half around it was
// handed back (outputReady) less than `writeAheadNs` before the bus began the
// frame that was to carry its first frame: the driver may have needed it
// sooner; else neither: the driver had every half around it in time and
// lost audio on its own. The bus's frame times are its own clock's, so this
// holds however late the host's switches woke: the deadlines are the
// driver's, not guessed from the switches (which come late on a busy
// machine, all of them, so that no switch shows when the driver needed a half).
struct BreakCauses {
    std::size_t bus = 0;
    std::size_t host = 0;
    std::size_t unexplained = 0;
};

// `handedBackNs`: when the host had filled each half (steady clock), halves
// of `halfFrames` frames.
BreakCauses ExplainBreaks(const DeviceXruns& xruns, const BusTimeline& bus, const BusWindow& window,
                          const std::vector<std::int64_t>& handedBackNs, std::uint64_t halfFrames,
                          std::int64_t writeAheadNs);

// The report's line, indented by two spaces.
std::string FormatBreakCauses(const BreakCauses& causes);

} // namespace asiodemo
