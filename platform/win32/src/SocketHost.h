// The host's sockets and name resolution, for the Winsock emulation. This
// header names no Winsock or C library type, so it can be included on both
// sides: Winsock.cpp sees only our own winsock2.h, SocketHost.cpp only the C
// library's headers, whose names clash with Winsock's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform::sockethost {

// Why a host call failed, in Winsock's terms.
enum class Failure { None, TooManySockets, NoBuffers, MessageTooLong, NetworkUnreachable, HostUnreachable,
                     ConnectionRefused, AccessDenied, Other };

// A new IPv4 datagram socket's descriptor, or -1 with `failure` set.
int OpenUdpSocket(Failure& failure);
void CloseSocket(int descriptor);
// Sends one datagram to an IPv4 address (both in network byte order); the
// number of bytes sent, or -1 with `failure` set.
long SendDatagram(int descriptor, const void* data, std::size_t length, std::uint32_t address, std::uint16_t port,
                  Failure& failure);

// The computer's host name; empty when the host cannot say.
std::string HostName();
// The system's own resolution of a name to IPv4 addresses, as dotted texts.
std::vector<std::string> ResolveWithSystem(std::string_view name);

} // namespace velmora::platform::sockethost
