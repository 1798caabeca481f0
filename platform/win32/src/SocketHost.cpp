// The host side of the Winsock emulation, and the loopback receiver tests
// read datagrams with. Only the C library's socket headers are seen here.
#include "SocketHost.h"

#include "ConsoleSocketControl.h"
#include "platform/Fatal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::platform::sockethost {
namespace {

// errno values not listed become Other.
Failure FailureOf(int error)
{
    switch (error) {
    case EMFILE:
    case ENFILE:
        return Failure::TooManySockets;
    case ENOBUFS:
    case ENOMEM:
        return Failure::NoBuffers;
    case EMSGSIZE:
        return Failure::MessageTooLong;
    case ENETUNREACH:
        return Failure::NetworkUnreachable;
    case EHOSTUNREACH:
        return Failure::HostUnreachable;
    case ECONNREFUSED:
        return Failure::ConnectionRefused;
    case EACCES:
    case EPERM:
        return Failure::AccessDenied;
    default:
        return Failure::Other;
    }
}

} // namespace

int OpenUdpSocket(Failure& failure)
{
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    // errno is read right after the failing call, before anything else can change it.
    failure = descriptor < 0 ? FailureOf(errno) : Failure::None;
    return descriptor;
}

void CloseSocket(int descriptor)
{
    ::close(descriptor);
}

long SendDatagram(int descriptor, const void* data, std::size_t length, std::uint32_t address, std::uint16_t port,
                  Failure& failure)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // The port and address are stored unchanged, since the caller passes them in network byte
    // order.
    target.sin_port = port;
    target.sin_addr.s_addr = address;
    const ssize_t sent =
        ::sendto(descriptor, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    failure = sent < 0 ? FailureOf(errno) : Failure::None;
    return static_cast<long>(sent);
}

std::string HostName()
{
    // The buffer is one larger than the size passed and zeroed, so the name stays NUL-terminated
    // even if gethostname truncates it.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::vector<std::string> ResolveWithSystem(std::string_view name)
{
    addrinfo hints{};
    // IPv4 only. The datagram socket type keeps getaddrinfo from listing each address once per
    // socket type. A failed lookup gives an empty vector.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(std::string(name).c_str(), nullptr, &hints, &found) != 0)
        return {};
    std::vector<std::string> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr)
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

} // namespace velmora::platform::sockethost

namespace velmora::platform {

LoopbackUdpReceiver::LoopbackUdpReceiver(const char* address)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address, &local.sin_addr) != 1 || (ntohl(local.sin_addr.s_addr) >> 24) != 127)
        Fatal(std::string("LoopbackUdpReceiver: not a loopback address: ") + address);
    // The zeroed port lets bind pick a free one, which getsockname reads back into local.
    descriptor_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    socklen_t length = sizeof local;
    if (descriptor_ < 0 || ::bind(descriptor_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        Fatal(std::string("LoopbackUdpReceiver: cannot bind a UDP socket: ") + std::strerror(errno));
    // As large a buffer as the system allows, so that a burst of datagrams
    // from several threads waits for the test instead of being dropped.
    const int bufferBytes = 8 << 20;
    ::setsockopt(descriptor_, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    // Converted to host order for the tests that send here.
    port_ = ntohs(local.sin_port);
}

LoopbackUdpReceiver::~LoopbackUdpReceiver()
{
    ::close(descriptor_);
}

std::optional<std::string> LoopbackUdpReceiver::Receive(std::chrono::milliseconds timeout)
{
    pollfd ready{descriptor_, POLLIN, 0};
    // Returns nullopt on timeout or poll error; a zero timeout returns at once.
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    // A UDP datagram over IPv4 carries at most 65507 bytes.
    std::string datagram(65536, '\0');
    // The buffer is larger than any datagram, so none is truncated.
    const ssize_t received = ::recv(descriptor_, datagram.data(), datagram.size(), 0);
    if (received < 0)
        return std::nullopt;
    datagram.resize(static_cast<std::size_t>(received));
    return datagram;
}

std::vector<std::string> LoopbackUdpReceiver::ReceiveAll()
{
    std::vector<std::string> datagrams;
    // Drains what is already queued without waiting and stops at the first empty poll.
    while (auto datagram = Receive(std::chrono::milliseconds(0)))
        datagrams.push_back(std::move(*datagram));
    return datagrams;
}

} // namespace velmora::platform
