// Events and waits hammered from several threads on real time. The payloads
// are plain variables on purpose: ThreadSanitizer then checks that a signal
// orders memory as Windows' does, and nothing more.
#include "PlatformControl.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <vector>

using velmora::test::JoinThread;
using velmora::test::StartThread;

namespace {

// Switches the platform to real time before each test, so the 10 s waits here time out on the wall
// clock.
class EventConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override { velmora::platform::UseRealTime(); }
};

TEST_F(EventConcurrencyTest, PingPongHandsMemoryFromThreadToThread)
{
    constexpr int kRounds = 2000;
    // Auto-reset events let each SetEvent release one wait, so the two players alternate strictly.
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    int counter = 0; // written by both threads in turn
    // Builds a thread body that waits for its own event, bumps the shared counter, then wakes the
    // other player. The handles are copied into the inner lambda and the counter is taken by
    // reference.
    const auto player = [&](HANDLE mine, HANDLE theirs) {
        return [&counter, mine, theirs] {
            for (int i = 0; i < kRounds; ++i) {
                ASSERT_EQ(WaitForSingleObject(mine, 10000), WAIT_OBJECT_0);
                ++counter;
                SetEvent(theirs);
            }
        };
    };
    HANDLE a = StartThread(player(ping, pong));
    HANDLE b = StartThread(player(pong, ping));
    // Nothing moves until the first ping; without it both threads would time out after 10 s.
    SetEvent(ping);
    EXPECT_TRUE(JoinThread(a));
    EXPECT_TRUE(JoinThread(b));
    // Each of 2000 rounds adds one per thread, 4000 in all; a lost or doubled signal would change
    // the count or stall a thread.
    EXPECT_EQ(counter, 2 * kRounds);
    CloseHandle(ping);
    CloseHandle(pong);
}

TEST_F(EventConcurrencyTest, WaitForAnyReportsEverySignalOnceWithItsOwnIndex)
{
    constexpr int kProducers = 4;
    constexpr int kRounds = 300;
    std::array<HANDLE, kProducers> signals{};
    std::array<HANDLE, kProducers> acks{};
    std::array<int, kProducers> payload{}; // written by producer i before each signal
    std::vector<HANDLE> producers;
    for (int i = 0; i < kProducers; ++i) {
        signals[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        acks[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    for (int i = 0; i < kProducers; ++i) {
        // Each producer writes its payload, signals, then waits for the consumer's ack, so at most
        // one signal per producer is pending at a time.
        producers.push_back(StartThread([&, i] {
            for (int round = 1; round <= kRounds; ++round) {
                payload[i] = round;
                SetEvent(signals[i]);
                ASSERT_EQ(WaitForSingleObject(acks[i], 10000), WAIT_OBJECT_0);
            }
        }));
    }
    std::array<int, kProducers> received{};
    for (int n = 0; n < kProducers * kRounds; ++n) {
        // Waits for any of the four signals; the returned offset names the producer whose payload
        // is read.
        const DWORD result = WaitForMultipleObjects(kProducers, signals.data(), FALSE, 10000);
        ASSERT_LT(result, WAIT_OBJECT_0 + kProducers);
        const int index = static_cast<int>(result - WAIT_OBJECT_0);
        // The payload must equal the count of signals seen for that index. A signal reported
        // twice, under the wrong index, or before its write would fail this check.
        EXPECT_EQ(payload[index], ++received[index]);
        SetEvent(acks[index]);
    }
    for (HANDLE producer : producers)
        EXPECT_TRUE(JoinThread(producer));
    for (int i = 0; i < kProducers; ++i) {
        EXPECT_EQ(received[i], kRounds);
        EXPECT_EQ(WaitForSingleObject(signals[i], 0), WAIT_TIMEOUT) << "nothing left over";
        CloseHandle(signals[i]);
        CloseHandle(acks[i]);
    }
}

TEST_F(EventConcurrencyTest, WaitForAllTakesBothSignalsOfEachRound)
{
    constexpr int kRounds = 500;
    HANDLE signals[] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    HANDLE acks[] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::vector<HANDLE> producers;
    for (int i = 0; i < 2; ++i) {
        producers.push_back(StartThread([&, i] {
            for (int round = 0; round < kRounds; ++round) {
                SetEvent(signals[i]);
                ASSERT_EQ(WaitForSingleObject(acks[i], 10000), WAIT_OBJECT_0);
            }
        }));
    }
    for (int round = 0; round < kRounds; ++round) {
        // Wait-all returns only once both auto-reset events are set and takes both together; the
        // zero-time wait-any right after checks that none is left.
        ASSERT_EQ(WaitForMultipleObjects(2, signals, TRUE, 10000), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForMultipleObjects(2, signals, FALSE, 0), WAIT_TIMEOUT) << "both were taken";
        // Acks go out only after the check, so no producer can signal its next round early.
        SetEvent(acks[0]);
        SetEvent(acks[1]);
    }
    for (HANDLE producer : producers)
        EXPECT_TRUE(JoinThread(producer));
    for (HANDLE event : {signals[0], signals[1], acks[0], acks[1]})
        CloseHandle(event);
}

TEST_F(EventConcurrencyTest, TimeOutsRacingWithSignalsLoseNone)
{
    constexpr int kSignals = 1000;
    HANDLE signal = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE ack = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Set when an ack never arrives, meaning the consumer missed a signal; it also ends the main
    // loop.
    std::atomic<bool> setterStuck{false};
    HANDLE setter = StartThread([&] {
        for (int i = 0; i < kSignals; ++i) {
            SetEvent(signal);
            if (WaitForSingleObject(ack, 10000) != WAIT_OBJECT_0) {
                setterStuck = true;
                return;
            }
        }
    });
    int consumed = 0;
    // The attempt cap bounds the loop. Alternating 0 and 1 ms time-outs makes many waits expire
    // just as a SetEvent lands.
    for (int attempt = 0; consumed < kSignals && !setterStuck && attempt < 1'000'000; ++attempt) {
        const DWORD result = WaitForSingleObject(signal, attempt % 2); // 0 ms and 1 ms time-outs
        if (result == WAIT_OBJECT_0) {
            ++consumed;
            SetEvent(ack);
        } else {
            ASSERT_EQ(result, WAIT_TIMEOUT);
        }
    }
    EXPECT_TRUE(JoinThread(setter));
    EXPECT_FALSE(setterStuck) << "a signal was lost to a time-out";
    EXPECT_EQ(consumed, kSignals);
    CloseHandle(signal);
    CloseHandle(ack);
}

TEST_F(EventConcurrencyTest, AManualResetEventReleasesEveryWaiterOfSeveralThreads)
{
    constexpr int kWaiters = 6;
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // target ends only once the gate opens, so waiters on it are released indirectly by the same
    // SetEvent.
    HANDLE target = StartThread([&] { WaitForSingleObject(gate, 10000); });
    std::atomic<int> released{0};
    std::vector<HANDLE> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        // Half wait for the gate, half for the thread the gate releases.
        waiters.push_back(StartThread([&, i] {
            // Odd i waits on the manual-reset gate, even i on the thread handle, which signals
            // when that thread ends.
            if (WaitForSingleObject(i % 2 ? gate : target, 10000) == WAIT_OBJECT_0)
                ++released;
        }));
    }
    SetEvent(gate);
    for (HANDLE waiter : waiters)
        EXPECT_TRUE(JoinThread(waiter));
    EXPECT_TRUE(JoinThread(target));
    // All six waits must see WAIT_OBJECT_0; a manual-reset event that released only some would
    // leave the rest to time out.
    EXPECT_EQ(released, kWaiters);
    CloseHandle(gate);
}

} // namespace
