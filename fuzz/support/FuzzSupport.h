// What every fuzz target shares: the process set-up (a fresh data root, as
// each test process gets), a reader that takes a target's values out of the
// input bytes, and the end-of-input check that the input left nothing alive.
//
// A target defines LLVMFuzzerTestOneInput; it is linked either with libFuzzer
// (the fuzz configuration) or with the replay main, which feeds it every file
// of its seed corpus (the default test run).
#pragma once

#include "PlatformControl.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Every target defines both: the process set-up, run once before the first
// input, and the run of one input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace velmora::fuzz {

// Gives the process a fresh data root (removed at exit) before the platform
// is first used, and headless windows. Every target calls it once, before
// its first input.
void PrepareProcess();

// Puts a libFuzzer flag in front of the command line's own (libFuzzer reads
// the flags after LLVMFuzzerInitialize; a flag given on the command line
// still wins, coming later).
void AddDefaultFlag(int* argc, char*** argv, const char* flag);

// Ends the process with the message when `holds` is false: a broken
// expectation is a finding, as a sanitizer report is.
void Require(bool holds, const std::string& what);

// A snapshot of what is alive; Check ends the process, listing them, when
// handles or emulated threads made since are still alive.
class LeakScope {
public:
    LeakScope();
    void Check(const char* target) const;

private:
    platform::LeakMark mark_;
};

// Takes values from the front of the input; once it is used up every value
// reads as zero, so a short input is still a whole one.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ >= size_; }
    std::size_t Remaining() const { return size_ - at_; }

    std::uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t U16()
    {
        const std::uint16_t low = U8();
        return static_cast<std::uint16_t>(low | U8() << 8);
    }
    std::uint32_t U32()
    {
        const std::uint32_t low = U16();
        return low | static_cast<std::uint32_t>(U16()) << 16;
    }
    // Up to `count` bytes, fewer when the input ends first.
    std::vector<std::uint8_t> Bytes(std::size_t count)
    {
        const std::size_t taken = count < Remaining() ? count : Remaining();
        std::vector<std::uint8_t> bytes(data_ + at_, data_ + at_ + taken);
        at_ += taken;
        return bytes;
    }

    // Copies up to `count` bytes to `to`; the rest of `to` is left as it is.
    void CopyTo(void* to, std::size_t count)
    {
        const std::size_t taken = count < Remaining() ? count : Remaining();
        if (taken != 0)
            std::memcpy(to, data_ + at_, taken);
        at_ += taken;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace velmora::fuzz
