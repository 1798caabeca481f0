// The debug streams: pieces to the debugger output, numbers on the wide
// stream, datagrams on loopback and the console. The destinations are
// process-wide and the UDP target is resolved once per process, so each test
// relies on running in a process of its own (as ctest runs them).
#include "Utilities/DebugOutput.h"

#include "ConsoleSocketControl.h"
#include <winsock2.h>
#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iomanip>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Collects what reaches the debugger output; resolves host names from a
// table, so that nothing is looked up for real and datagrams stay on this
// machine.
class DebugOutputTest : public ::testing::Test {
protected:
    // Installs a sink that stores each piece as its own string, so a test sees exactly where
    // output was cut, and a resolver that logs every name asked and answers from hosts_ with one
    // address or none.
    void SetUp() override
    {
        previousSink_ = velmora::platform::SetDebugOutputSink([this](std::string_view text) {
            pieces_.emplace_back(text);
        });
        previousResolver_ = velmora::platform::SetHostResolver([this](std::string_view name) {
            asked_.emplace_back(name);
            const auto found = hosts_.find(std::string(name));
            return found != hosts_.end() ? std::vector<std::string>{found->second} : std::vector<std::string>{};
        });
        // Reads the computer's real name under its own short Winsock start-up, so UDP tests can
        // map it in hosts_; a null target host is resolved through this name.
        char own[256] = {};
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        gethostname(own, static_cast<int>(sizeof own));
        WSACleanup();
        ownName_ = own;
    }

    // Puts back the sink and resolver saved in SetUp, so code that runs later in the process sees
    // the previous ones.
    void TearDown() override
    {
        velmora::platform::SetDebugOutputSink(std::move(previousSink_));
        velmora::platform::SetHostResolver(std::move(previousResolver_));
    }

    // Each piece handed to the debugger output sink, in arrival order.
    std::vector<std::string> pieces_;
    // Host name to the single address the resolver returns; a name absent here resolves to
    // nothing.
    std::map<std::string, std::string> hosts_;
    // Every name passed to the resolver, in order, so tests can count look-ups.
    std::vector<std::string> asked_;
    std::string ownName_;

private:
    // The sink and resolver in place before SetUp, handed back in TearDown.
    velmora::platform::DebugOutputSink previousSink_;
    velmora::platform::HostResolver previousResolver_;
};

TEST_F(DebugOutputTest, LongRunsLeaveInPiecesOf1023AndTheRestWaitsForTheFlush)
{
    // 3000 characters fill the buffer twice and leave as 1023 + 1023; the remaining 954 stay
    // buffered until the explicit flush below.
    DebugOutput::Narrow() << std::string(3000, 'n');
    ASSERT_EQ(pieces_.size(), 2u);
    EXPECT_EQ(pieces_[0], std::string(1023, 'n'));
    EXPECT_EQ(pieces_[1], std::string(1023, 'n'));
    DebugOutput::Narrow() << std::flush;
    ASSERT_EQ(pieces_.size(), 3u);
    EXPECT_EQ(pieces_[2], std::string(954, 'n'));

    pieces_.clear();
    // The wide stream cuts at the same 1023 characters and hands the sink UTF-8, so ASCII text
    // arrives byte for byte.
    DebugOutput::Wide() << std::u16string(3000, u'w') << std::flush;
    EXPECT_EQ(pieces_,
              (std::vector<std::string>{std::string(1023, 'w'), std::string(1023, 'w'), std::string(954, 'w')}));

    // A buffer holding 1023 characters after single-character writes sends
    // them all before the next run.
    pieces_.clear();
    // After 1022 'a' and 'b' the buffer holds 1023; 'c', written singly, goes out with them as one
    // 1024-character piece, and the run "d" then waits for the flush.
    DebugOutput::Narrow() << std::string(1022, 'a') << 'b' << 'c' << "d" << std::flush;
    EXPECT_EQ(pieces_, (std::vector<std::string>{std::string(1022, 'a') + "bc", "d"}));
}

TEST_F(DebugOutputTest, PiecesNeverEndInsideACharacter)
{
    // "\u20ac" is three bytes of UTF-8; the music note a surrogate pair.
    DebugOutput::Narrow() << std::string(1021, 'a') + "\xe2\x82\xac" + "b" << std::flush;
    DebugOutput::Wide() << std::u16string(1022, u'a') + u"\U0001F3B5" << std::flush;
    // Narrow: 1021 'a' plus three bytes would cut at 1023 inside the euro sign, so the first piece
    // stops at 1021 and the sign travels with "b". Wide: a cut after 1023 units would split the
    // pair, so the pair goes alone as four UTF-8 bytes.
    EXPECT_EQ(pieces_, (std::vector<std::string>{std::string(1021, 'a'), "\xe2\x82\xac" "b", std::string(1022, 'a'),
                                                 "\xf0\x9f\x8e\xb5"}));
}

// Each case writes to the wide stream and expects a single piece at the flush, equal to what the
// same manipulators produce on a char stream, sent as UTF-8.
TEST_F(DebugOutputTest, WideStreamFormatsNumbersAsANarrowStreamWould)
{
    struct Case {
        std::function<void(std::basic_ostream<char16_t>&)> write;
        std::string expected;
    };
    const Case cases[] = {
        {[](auto& s) { s << 42 << u' ' << -7L << u' ' << 3000000000u << u' ' << -9000000000LL; },
         "42 -7 3000000000 -9000000000"},
        {[](auto& s) { s << 1.5 << u' ' << 0.1f << u' ' << 1e300; }, "1.5 0.1 1e+300"},
        {[](auto& s) { s << std::fixed << std::setprecision(2) << 2.0; }, "2.00"},
        {[](auto& s) { s << std::hex << std::showbase << 255 << u' ' << std::uppercase << 255; }, "0xff 0XFF"},
        {[](auto& s) { s << std::setw(6) << std::setfill(u'*') << 7 << u'|' << std::left << std::setw(3) << 7; },
         "*****7|7**"},
        {[](auto& s) { s << std::internal << std::setw(6) << std::setfill(u'0') << -42; }, "-00042"},
        {[](auto& s) { s << true << u' ' << std::boolalpha << false; }, "1 false"},
        {[](auto& s) { s << u"caf\u00e9 " << "narrow " << 'c' << std::setw(4) << u"r" << s.widen('\n'); },
         "caf\xc3\xa9 narrow c   r\n"},
    };
    for (const Case& c : cases) {
        pieces_.clear();
        // The same thread's stream is used for every case, so without the reset below the flags
        // set by one case would carry into the next.
        std::basic_ostream<char16_t>& stream = DebugOutput::Wide();
        c.write(stream);
        stream << std::flush;
        // Checks that formatting set no fail or bad bit; the expected text names the case on
        // failure.
        EXPECT_TRUE(stream.good()) << c.expected;
        EXPECT_EQ(pieces_, std::vector<std::string>{c.expected});
        // Back to a fresh stream's format for the next case.
        stream.flags(std::ios_base::dec | std::ios_base::skipws);
        stream.precision(6);
        stream.fill(u' ');
    }
}

TEST_F(DebugOutputTest, EachThreadWritesToItsOwnStreamsWhichItsEndFlushes)
{
    // "main " stays in this thread's buffer; the worker neither sees it nor sends it when it ends.
    DebugOutput::Narrow() << "main ";
    // The worker's endl sends its narrow line first; its wide text is never flushed and goes out
    // when the thread ends, which join waits for.
    std::thread([] {
        DebugOutput::Narrow() << "worker" << std::endl;
        DebugOutput::Wide() << u"left at the end";
    }).join();
    EXPECT_EQ(pieces_, (std::vector<std::string>{"worker\n", "left at the end"}));
    // The main thread's earlier text is still buffered, so this flush sends it joined to "again"
    // as one piece.
    DebugOutput::Narrow() << "again" << std::flush;
    EXPECT_EQ(pieces_.back(), "main again");
}

// Adds helpers that read what a LoopbackUdpReceiver collected and build the three-datagram banner
// that comes before the first text sent to a target.
class DebugOutputUdpTest : public DebugOutputTest {
protected:
    // The datagrams that arrived, waiting up to a second for the first.
    std::vector<std::string> Received(velmora::platform::LoopbackUdpReceiver& receiver)
    {
        std::vector<std::string> datagrams;
        // Only this first read waits, so a test that expects nothing pays one second, while the
        // rest drain without blocking.
        if (auto first = receiver.Receive(1s))
            datagrams.push_back(std::move(*first));
        // Datagrams sent on loopback before this call have all arrived.
        for (std::string& next : receiver.ReceiveAll())
            datagrams.push_back(std::move(next));
        return datagrams;
    }

    // The banner arrives as three separate datagrams, with the target's address in the middle one.
    static std::vector<std::string> Banner(const std::string& address)
    {
        return {"*** APPLICATION Launched on ", address, "***\n"};
    }
};

TEST_F(DebugOutputUdpTest, BannerFirstThenOneDatagramPerFlushedText)
{
    // A null host means the computer's own name, so mapping that name to loopback lets the
    // receiver see the traffic.
    hosts_[ownName_] = "127.0.0.1";
    velmora::platform::LoopbackUdpReceiver receiver("127.0.0.1");
    DebugOutput::SetUdpTarget(nullptr, receiver.Port());

    // The first text sent causes the banner to be sent ahead of it; endl both ends the line and
    // sends it.
    DebugOutput::Narrow() << "value " << 5 << std::endl;
    std::vector<std::string> expected = Banner("127.0.0.1");
    expected.push_back("value 5\n");
    EXPECT_EQ(Received(receiver), expected);
    // One look-up so far; the one below shows it is not repeated for later sends.
    EXPECT_EQ(asked_, std::vector<std::string>{ownName_});

    // An empty flush sends nothing; wide text arrives as UTF-8; long runs
    // arrive in their pieces.
    DebugOutput::Narrow() << std::flush;
    DebugOutput::Wide() << u"caf\u00e9 " << 12 << std::flush;
    DebugOutput::Narrow() << std::string(3000, 'x') << std::flush;
    EXPECT_EQ(Received(receiver), (std::vector<std::string>{"caf\xc3\xa9 12", std::string(1023, 'x'),
                                                            std::string(1023, 'x'), std::string(954, 'x')}));
    // With a target set, no text reaches the debugger output, and the name has still been asked
    // for only once.
    EXPECT_TRUE(pieces_.empty());
    EXPECT_EQ(asked_.size(), 1u);
}

TEST_F(DebugOutputUdpTest, GivenHostIsTheTarget)
{
    hosts_["debughost"] = "127.0.0.3";
    hosts_[ownName_] = "127.0.0.2";
    velmora::platform::LoopbackUdpReceiver receiver("127.0.0.3");
    DebugOutput::SetUdpTarget("debughost", receiver.Port());
    DebugOutput::Narrow() << "to the host" << std::flush;
    std::vector<std::string> expected = Banner("127.0.0.3");
    expected.push_back("to the host");
    EXPECT_EQ(Received(receiver), expected);
}

TEST_F(DebugOutputUdpTest, UnresolvableHostSendsToTheComputersOwnAddress)
{
    hosts_[ownName_] = "127.0.0.2";
    velmora::platform::LoopbackUdpReceiver receiver("127.0.0.2");
    DebugOutput::SetUdpTarget("nowhere.invalid", receiver.Port());
    DebugOutput::Narrow() << "lost host" << std::flush;
    std::vector<std::string> expected = Banner("127.0.0.2");
    expected.push_back("lost host");
    EXPECT_EQ(Received(receiver), expected);
    // The given name is tried first; when it resolves to nothing, the computer's own name is tried
    // next.
    EXPECT_EQ(asked_, (std::vector<std::string>{"nowhere.invalid", ownName_}));
}

TEST_F(DebugOutputUdpTest, NothingResolvesSendsToLoopback)
{
    // hosts_ is empty, so neither the given nor the own name resolves and the target falls back to
    // 127.0.0.1.
    velmora::platform::LoopbackUdpReceiver receiver("127.0.0.1");
    DebugOutput::SetUdpTarget(nullptr, receiver.Port());
    DebugOutput::Narrow() << "fallback" << std::flush;
    std::vector<std::string> expected = Banner("127.0.0.1");
    expected.push_back("fallback");
    EXPECT_EQ(Received(receiver), expected);
}

TEST_F(DebugOutputUdpTest, FailedSocketIsMadeAgainAtTheNextFlush)
{
    hosts_[ownName_] = "127.0.0.1";
    velmora::platform::LoopbackUdpReceiver receiver("127.0.0.1");
    DebugOutput::SetUdpTarget(nullptr, receiver.Port());
    // While socket creation fails, the flush of "dropped" sends nothing; the receive waits 50 ms
    // for a datagram that must not come.
    velmora::platform::InjectFailure("socket");
    DebugOutput::Narrow() << "dropped" << std::flush;
    EXPECT_EQ(receiver.Receive(50ms), std::nullopt);

    // This flush creates the socket again; the banner comes with it, and "dropped" is not resent.
    DebugOutput::Narrow() << "second" << std::flush;
    std::vector<std::string> expected = Banner("127.0.0.1");
    expected.push_back("second");
    EXPECT_EQ(Received(receiver), expected);
    EXPECT_TRUE(pieces_.empty());
    // The name was looked up once, not again for the second socket.
    EXPECT_EQ(asked_, std::vector<std::string>{ownName_});

    // A port of 0 or less sends to the debugger output again.
    DebugOutput::SetUdpTarget(nullptr, 0);
    DebugOutput::Narrow() << "local" << std::flush;
    EXPECT_EQ(pieces_, std::vector<std::string>{"local"});
}

TEST_F(DebugOutputTest, AfterAttachConsoleDiagnosticsGoToTheConsoleOnly)
{
    // Attaching creates a console with an 80-column, 500-line screen buffer, and text then goes to
    // stderr instead of the sink.
    DebugOutput::AttachConsole();
    EXPECT_TRUE(velmora::platform::HasConsole());
    EXPECT_EQ(velmora::platform::ConsoleScreenBufferSize().Y, 500);
    EXPECT_EQ(velmora::platform::ConsoleScreenBufferSize().X, 80);

    ::testing::internal::CaptureStderr();
    // Only the wide write ends with endl, yet stderr holds all three writes in write order, with
    // the wide text as UTF-8.
    DebugOutput::Narrow() << "narrow " << 5 << '\n';
    DebugOutput::Wide() << u"wide caf\u00e9 \U0001F3B5 " << 6 << std::endl;
    DebugOutput::Narrow() << "end\n";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "narrow 5\nwide caf\xc3\xa9 \xf0\x9f\x8e\xb5 6\nend\n");
    EXPECT_TRUE(pieces_.empty());
}

TEST_F(DebugOutputTest, APortPast65535NamesNoTarget)
{
    // 65536 + 80 is past the largest UDP port, so SetUdpTarget leaves output on the debugger and
    // SendUdp resolves no name at all.
    DebugOutput::SetUdpTarget("debughost", 65536 + 80);
    DebugOutput::Narrow() << "still local" << std::flush;
    EXPECT_EQ(pieces_, std::vector<std::string>{"still local"});
    DebugOutput::SendUdp(nullptr, 65536 + 80, "nowhere");
    EXPECT_TRUE(asked_.empty());
}

} // namespace
