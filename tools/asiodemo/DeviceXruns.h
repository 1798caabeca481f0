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

// What each break coincides with. A break is the bus's when the device went
// without output packets for a whole bus frame (a stream that restarted, or
// transfers that came too late) within `busWindowFrames` device frames of it;
// else the host's when a half around the break's host frame was filled after
// its deadline (the driver had nothing new to send). What is neither is a
// fault of the path in between.
struct BreakCauses {
    std::size_t bus = 0;
    std::size_t host = 0;
    std::size_t unexplained = 0;
};

// `busGaps`: the device frames of the recording, in order, at which the bus
// had gone a whole frame without an output packet. `halfLatenessNs`: each
// half's lateness against its deadline, halves of `halfFrames` frames.
BreakCauses ExplainBreaks(const DeviceXruns& xruns, const std::vector<std::uint64_t>& busGaps,
                          std::uint64_t busWindowFrames, const std::vector<double>& halfLatenessNs,
                          std::uint64_t halfFrames);

// The report's line, indented by two spaces.
std::string FormatBreakCauses(const BreakCauses& causes);

} // namespace asiodemo
