// The process-wide debug streams written from threads that truly race: every
// piece holds one thread's text whole, and the first datagrams of several
// threads make one socket and one banner.
#include "Utilities/DebugOutput.h"

#include "ConsoleSocketControl.h"
#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kThreads = 4;
constexpr int kLines = 100;

// Thread t writes its lines, alternating the narrow and wide stream, each
// flushed on its own, and leaves its last line for its end to flush.
void WriteLines(int t)
{
    for (int i = 0; i < kLines; ++i) {
        if (i % 2 == 0)
            DebugOutput::Narrow() << "thread " << t << " line " << i << std::endl;
        else
            DebugOutput::Wide() << u"thread " << t << u" line " << i << std::endl;
    }
    DebugOutput::Narrow() << "thread " << t << " line " << kLines << '\n';
}

// Checks that `pieces` are exactly the lines of every thread, each whole and
// in its thread's order.
void ExpectWholeLinesInOrder(const std::vector<std::string>& pieces)
{
    std::map<int, int> next;
    for (const std::string& piece : pieces) {
        int t = -1;
        int line = -1;
        char end = 0;
        ASSERT_EQ(std::sscanf(piece.c_str(), "thread %d line %d%c", &t, &line, &end), 3) << piece;
        ASSERT_EQ(piece, "thread " + std::to_string(t) + " line " + std::to_string(line) + "\n");
        EXPECT_EQ(line, next[t]++) << piece;
    }
    ASSERT_EQ(next.size(), static_cast<std::size_t>(kThreads));
    for (const auto& [t, count] : next)
        EXPECT_EQ(count, kLines + 1) << "thread " << t;
}

TEST(DebugOutputConcurrencyTest, EveryPieceHoldsOneThreadsLineWhole)
{
    velmora::platform::UseRealTime();
    std::mutex lock;
    std::vector<std::string> pieces;
    auto previous = velmora::platform::SetDebugOutputSink([&](std::string_view text) {
        std::lock_guard guard(lock);
        pieces.emplace_back(text);
    });

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(WriteLines, t);
    for (std::thread& thread : threads)
        thread.join();

    velmora::platform::SetDebugOutputSink(std::move(previous));
    ExpectWholeLinesInOrder(pieces);
}

TEST(DebugOutputConcurrencyTest, ThreadsFlushingFirstAtOnceSendOneBanner)
{
    velmora::platform::UseRealTime();
    auto previous = velmora::platform::SetHostResolver([](std::string_view) {
        return std::vector<std::string>{"127.0.0.1"};
    });
    velmora::platform::LoopbackUdpReceiver receiver("127.0.0.1");
    DebugOutput::SetUdpTarget(nullptr, receiver.Port());

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(WriteLines, t);
    for (std::thread& thread : threads)
        thread.join();
    velmora::platform::SetHostResolver(std::move(previous));

    std::vector<std::string> datagrams;
    while (auto datagram = receiver.Receive(datagrams.empty() ? 1000ms : 100ms))
        datagrams.push_back(std::move(*datagram));

    ASSERT_GE(datagrams.size(), 3u);
    EXPECT_EQ(datagrams[0], "*** APPLICATION Launched on ");
    EXPECT_EQ(datagrams[1], "127.0.0.1");
    EXPECT_EQ(datagrams[2], "***\n");
    ExpectWholeLinesInOrder(std::vector<std::string>(datagrams.begin() + 3, datagrams.end()));
}

} // namespace
