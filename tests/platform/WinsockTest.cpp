// The Winsock emulation: datagrams to loopback, the host name and the
// injected resolver, and the address helpers.
#include <winsock2.h>

#include "ConsoleSocketControl.h"
#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The fixture swaps in its own resolver for each test and gives the previous one back afterwards.
// Each test that starts the layer also calls WSACleanup itself.
class WinsockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every name resolves to loopback, except "nowhere.invalid"; the
        // names asked are kept.
        previous_ = velmora::platform::SetHostResolver([this](std::string_view name) {
            // Records every name in the order it was asked. The name test compares this list,
            // including the host's own name that gethostbyname(nullptr) asks for.
            asked_.emplace_back(name);
            // Two answers give hostent two address entries followed by a null. An empty answer is
            // what makes gethostbyname fail with WSAHOST_NOT_FOUND.
            return name == "nowhere.invalid" ? std::vector<std::string>{}
                                             : std::vector<std::string>{"127.0.0.1", "127.0.0.2"};
        });
    }
    // Moves the saved resolver back in. This runs even when an ASSERT ended the test early.
    void TearDown() override { velmora::platform::SetHostResolver(std::move(previous_)); }

    std::vector<std::string> asked_;

private:
    // The resolver that SetHostResolver returned, held only until TearDown.
    velmora::platform::HostResolver previous_;
};

// Calls made before WSAStartup fail with WSANOTINITIALISED. Startups are counted, so two startups
// need two cleanups before socket fails again.
TEST_F(WinsockTest, EverySocketCallFailsOutsideAStartup)
{
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    char name[256];
    EXPECT_EQ(gethostname(name, static_cast<int>(sizeof name)), SOCKET_ERROR);
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    // A cleanup with no startup outstanding fails as well.
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);

    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, 0x0202);
    // The second startup raises the count to two. The cleanup just below leaves one, so socket
    // still works, and the second cleanup ends it.
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(WSACleanup(), 0);
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(WSACleanup(), 0);
    // After the last cleanup socket is refused again, here with protocol 0.
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
    // Only 2.2 is accepted; asking for 1.1 gives WSAVERNOTSUPPORTED.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), WSAVERNOTSUPPORTED);
}

// A 3000-byte datagram arrives as a single message, an empty datagram arrives as a single empty
// message, and nothing else arrives.
TEST_F(WinsockTest, DatagramReachesALoopbackReceiverWhole)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    velmora::platform::LoopbackUdpReceiver receiver;
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(s, INVALID_SOCKET);

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(receiver.Port());
    target.sin_addr.s_addr = inet_addr("127.0.0.1");
    const std::string text(3000, 'x');
    EXPECT_EQ(sendto(s, text.data(), static_cast<int>(text.size()), 0, reinterpret_cast<const sockaddr*>(&target),
                     sizeof target),
              3000);
    // A zero-length send returns 0 and still delivers a datagram, which is why the second Receive
    // returns an empty string.
    EXPECT_EQ(sendto(s, "", 0, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target), 0);
    EXPECT_EQ(receiver.Receive(2s), text);
    EXPECT_EQ(receiver.Receive(2s), std::string());
    // Nothing is left after the two messages: no duplicates and no split pieces.
    EXPECT_EQ(receiver.ReceiveAll(), std::vector<std::string>{});

    // An address length of 8 is shorter than sockaddr_in's 16 bytes, so sendto fails with
    // WSAEFAULT.
    EXPECT_EQ(sendto(s, "x", 1, 0, reinterpret_cast<const sockaddr*>(&target), 8), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(closesocket(s), 0);
    // INVALID_SOCKET was never handed out by the layer, so it gives WSAENOTSOCK.
    EXPECT_EQ(sendto(INVALID_SOCKET, "x", 1, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    // The result is not checked; this only undoes this test's startup.
    WSACleanup();
}

// closesocket and sendto accept only descriptors the layer handed out. A pipe's write end is
// refused by both and stays usable.
TEST_F(WinsockTest, OnlySocketsTheLayerOpenedAreSockets)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = inet_addr("127.0.0.1");
    // A descriptor of the process that is no socket stays open.
    EXPECT_EQ(closesocket(static_cast<SOCKET>(ends[1])), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(sendto(static_cast<SOCKET>(ends[1]), "x", 1, 0, reinterpret_cast<const sockaddr*>(&target),
                     sizeof target),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    // The one-byte write succeeding shows that closesocket left the descriptor open.
    EXPECT_EQ(::write(ends[1], "x", 1), 1);

    // A socket closes once.
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(closesocket(s), 0);
    // A second close of the same value gives WSAENOTSOCK, because the layer forgets the socket on
    // its first close.
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    ::close(ends[0]);
    ::close(ends[1]);
    WSACleanup();
}

// Each case changes one of family, type or protocol away from AF_INET, SOCK_DGRAM and IPPROTO_UDP,
// and each change has its own error. The streamed values name the failing case.
TEST_F(WinsockTest, OnlyIpv4DatagramSocketsExistAndCreationCanBeMadeToFail)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    struct Case {
        int af, type, protocol, error;
    };
    for (const Case& c : {Case{23, SOCK_DGRAM, 0, WSAEAFNOSUPPORT}, Case{AF_INET, SOCK_STREAM, 0, WSAESOCKTNOSUPPORT},
                          Case{AF_INET, SOCK_DGRAM, IPPROTO_TCP, WSAEPROTONOSUPPORT}}) {
        EXPECT_EQ(socket(c.af, c.type, c.protocol), INVALID_SOCKET);
        EXPECT_EQ(WSAGetLastError(), c.error) << c.af << " " << c.type << " " << c.protocol;
    }
    // The injection affects one call only: the first socket call fails with WSAEMFILE and the next
    // one succeeds.
    velmora::platform::InjectFailure("socket");
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEMFILE);
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    EXPECT_NE(s, INVALID_SOCKET);
    closesocket(s);
    WSACleanup();
}

TEST_F(WinsockTest, NamesResolveThroughTheInjectedResolver)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    char own[256];
    ASSERT_EQ(gethostname(own, static_cast<int>(sizeof own)), 0);
    EXPECT_GT(std::strlen(own), 0u);
    char tiny[1];
    // A one-byte buffer holds only the terminator, so any non-empty name fails with WSAEFAULT.
    EXPECT_EQ(gethostname(tiny, static_cast<int>(sizeof tiny)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    const hostent* host = gethostbyname("debughost");
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->h_name, "debughost");
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    // The resolver's two answers fill entries 0 and 1, and entry 2 is the null end.
    ASSERT_NE(host->h_addr_list[1], nullptr);
    EXPECT_EQ(host->h_addr_list[2], nullptr);
    // h_addr is the first list entry. inet_ntoa turns its four network-order bytes back into
    // dotted text.
    EXPECT_STREQ(inet_ntoa(*reinterpret_cast<const in_addr*>(host->h_addr)), "127.0.0.1");
    EXPECT_STREQ(inet_ntoa(*reinterpret_cast<const in_addr*>(host->h_addr_list[1])), "127.0.0.2");

    EXPECT_EQ(gethostbyname("nowhere.invalid"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    // A null name resolves the host's own name, which is why `own` is the third name the resolver
    // saw.
    ASSERT_NE(gethostbyname(nullptr), nullptr);
    EXPECT_EQ(asked_, (std::vector<std::string>{"debughost", "nowhere.invalid", own}));
    WSACleanup();
}

// inet_addr accepts exactly four decimal parts, each 0 to 255, with nothing before or after them,
// and returns the value in network order.
TEST(WinsockAddressTest, DottedAddressesAndByteOrder)
{
    struct Case {
        const char* text;
        ULONG hostOrder; // INADDR_NONE: refused
    };
    const Case cases[] = {
        {"127.0.0.1", 0x7F000001u}, {"10.20.30.40", 0x0A141E28u}, {"0.0.0.0", 0u},
        {"1.2.3", INADDR_NONE},     {"1.2.3.4.5", INADDR_NONE},   {"256.1.1.1", INADDR_NONE},
        {"1.2.3.4 ", INADDR_NONE},  {"", INADDR_NONE},            {"a.b.c.d", INADDR_NONE},
        {"-1.2.3.4", INADDR_NONE},
    };
    for (const Case& c : cases) {
        // INADDR_NONE is all ones, the same in both byte orders, so it is compared without
        // conversion.
        const ULONG expected = c.hostOrder == INADDR_NONE ? INADDR_NONE : htonl(c.hostOrder);
        EXPECT_EQ(inet_addr(c.text), expected) << c.text;
    }
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);

    in_addr address;
    address.s_addr = inet_addr("192.168.1.254");
    EXPECT_STREQ(inet_ntoa(address), "192.168.1.254");
    // On a little-endian host htons swaps the two bytes, 0x1234 becoming 0x3412. The htonl check
    // two lines below expects the same byte order.
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(ntohl(htonl(0x01020304u)), 0x01020304u);
    EXPECT_EQ(htonl(0x01020304u), 0x04030201u);
}

} // namespace
