// The running sample position and the system time of the latest buffer
// switch: written by the buffer-switch thread, read by the host's
// getSamplePosition on its own thread.
#pragma once

#include "asiosdk/IAsio.h"

#include <windows.h>

#include <array>
#include <atomic>

// A sequence count around the four words lets a reader take a position and a
// time of one switch together (two 64-bit values, torn on the 32-bit build
// with plain copies) without a lock that could hold the audio thread up: a
// reader that saw a write under way reads again.
class SwitchStamp
{
public:
    void Store(const ASIOSamples& position, const ASIOTimeStamp& time)
    {
        Write({position.hi, position.lo, time.hi, time.lo}, 4);
    }
    // Zeroes the position and keeps the time.
    void ClearPosition() { Write({0, 0, 0, 0}, 2); }

    void Load(ASIOSamples* position, ASIOTimeStamp* time) const
    {
        std::array<ULONG, 4> words;
        for (;;) {
            const ULONG before = m_sequence.load(std::memory_order_acquire);
            if ((before & 1) != 0)
                continue;
            for (std::size_t i = 0; i < words.size(); ++i)
                words[i] = m_words[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_sequence.load(std::memory_order_relaxed) == before)
                break;
        }
        if (position != nullptr)
            *position = {words[0], words[1]};
        if (time != nullptr)
            *time = {words[2], words[3]};
    }

private:
    // Writers are the switch thread and `start`'s clear; an odd count marks a
    // write under way, which a second writer waits out.
    void Write(const std::array<ULONG, 4>& words, std::size_t count)
    {
        ULONG sequence = m_sequence.load(std::memory_order_relaxed);
        while ((sequence & 1) != 0 ||
               !m_sequence.compare_exchange_weak(sequence, sequence + 1, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
            sequence = m_sequence.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (std::size_t i = 0; i < count; ++i)
            m_words[i].store(words[i], std::memory_order_relaxed);
        m_sequence.store(sequence + 2, std::memory_order_release);
    }

    std::atomic<ULONG> m_sequence{0};
    std::array<std::atomic<ULONG>, 4> m_words{};
};
