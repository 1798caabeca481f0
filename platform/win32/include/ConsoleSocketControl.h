// The platform's controls for the console and Winsock emulations, for tests
// and programs: the name resolver behind gethostbyname, a datagram receiver
// on a loopback address, and what the console looks like. These are not
// Windows names; system code never includes this header.
#pragma once

#include "PlatformExport.h"
#include "win32/Console.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// Answers the IPv4 addresses of a host name as dotted texts ("127.0.0.1"),
// first the one to use; none when the name does not resolve. Called on the
// thread that looks the name up.
using HostResolver = std::function<std::vector<std::string>(std::string_view hostName)>;

// Installs the resolver behind gethostbyname and returns the previous one. An
// empty resolver restores the system's own resolution. Tests install one that
// answers loopback addresses, so that they make no real look-ups and send
// datagrams only to this machine.
VELMORA_WIN32_API HostResolver SetHostResolver(HostResolver resolver);

// A UDP socket bound to a free port of a loopback address, which collects the
// datagrams sent to it. Its buffer is as large as the system allows (a few
// thousand short datagrams), so that a burst waits for the reader.
class VELMORA_WIN32_API LoopbackUdpReceiver {
public:
    // `address` is a 127.x.x.x address; the process ends with a message when
    // the socket cannot be bound.
    explicit LoopbackUdpReceiver(const char* address = "127.0.0.1");
    ~LoopbackUdpReceiver();

    LoopbackUdpReceiver(const LoopbackUdpReceiver&) = delete;
    LoopbackUdpReceiver& operator=(const LoopbackUdpReceiver&) = delete;

    // The bound port.
    std::uint16_t Port() const { return port_; }
    // The next datagram, whole; none when nothing arrives within `timeout`
    // of real time.
    std::optional<std::string> Receive(std::chrono::milliseconds timeout);
    // Every datagram that has arrived by now, in order.
    std::vector<std::string> ReceiveAll();

private:
    int descriptor_ = -1;
    std::uint16_t port_ = 0;
};

// Whether the process has a console (AllocConsole made one).
VELMORA_WIN32_API bool HasConsole();
// The console's screen buffer: columns and lines.
VELMORA_WIN32_API COORD ConsoleScreenBufferSize();

} // namespace velmora::platform
