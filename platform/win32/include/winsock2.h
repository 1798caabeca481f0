// Windows Sockets 2, the part this system calls: UDP datagrams to an IPv4
// address, the computer's own host name and name resolution.
//
// Several of these names (socket, sendto, gethostname, inet_addr, htons, ...)
// are also C library functions here. They are declared with C++ linkage, so
// that their symbols never stand in for the C library's own in this process;
// system code calls them exactly as it would on Windows. Name resolution asks
// a resolver that tests replace (ConsoleSocketControl.h), so that tests make
// no real look-ups.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"

#include <cstdint>

#ifndef MAKEWORD
#define MAKEWORD(low, high) \
    (static_cast<WORD>(static_cast<BYTE>(low) | (static_cast<WORD>(static_cast<BYTE>(high)) << 8)))
#endif

// Windows' u_char, u_short and u_long are written UCHAR, USHORT and ULONG
// here: the C library's headers have BSD types of those names, and its u_long
// is 64 bits where Windows' is 32.

using SOCKET = UINT_PTR;
constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;
constexpr int IPPROTO_TCP = 6;
constexpr int IPPROTO_UDP = 17;

constexpr ULONG INADDR_ANY = 0x00000000u;
constexpr ULONG INADDR_LOOPBACK = 0x7F000001u;
constexpr ULONG INADDR_NONE = 0xFFFFFFFFu;

// Winsock error codes (WSAGetLastError).
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSANO_DATA = 11004;

// An IPv4 address in network byte order, readable as bytes, words or one
// 32-bit value.
struct in_addr {
    union {
        struct {
            UCHAR s_b1, s_b2, s_b3, s_b4;
        } S_un_b;
        struct {
            USHORT s_w1, s_w2;
        } S_un_w;
        ULONG S_addr;
    } S_un;
};
#define s_addr S_un.S_addr

struct sockaddr {
    USHORT sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    short sin_family;
    USHORT sin_port; // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(in_addr) == 4 && sizeof(sockaddr_in) == 16 && sizeof(sockaddr) == 16);

using SOCKADDR = sockaddr;
using SOCKADDR_IN = sockaddr_in;
using IN_ADDR = in_addr;

// A look-up's answer. It belongs to the calling thread and stays valid until
// that thread's next look-up.
struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list; // null-terminated; each entry h_length bytes, network byte order
};
#define h_addr h_addr_list[0]
using HOSTENT = hostent;

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

// Byte order: the network's is big-endian.
constexpr USHORT htons(USHORT value)
{
    return static_cast<USHORT>((value >> 8) | (value << 8));
}
constexpr USHORT ntohs(USHORT value)
{
    return htons(value);
}
constexpr ULONG htonl(ULONG value)
{
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}
constexpr ULONG ntohl(ULONG value)
{
    return htonl(value);
}

// Starts Windows Sockets for the caller: version 2.2 and lower 2.x versions
// are given 2.2, others fail with WSAVERNOTSUPPORTED. Every successful call is
// matched by one WSACleanup. Every other call below except the address and
// byte-order helpers fails with WSANOTINITIALISED while no start is open.
VELMORA_WIN32_API int WINAPI WSAStartup(WORD versionRequested, LPWSADATA data);
VELMORA_WIN32_API int WINAPI WSACleanup();
// The calling thread's last Winsock error (its last Win32 error).
VELMORA_WIN32_API int WINAPI WSAGetLastError();
VELMORA_WIN32_API void WINAPI WSASetLastError(int error);

// Only IPv4 datagram sockets (AF_INET, SOCK_DGRAM, IPPROTO_UDP or 0) exist
// here; failure injection: "socket".
VELMORA_WIN32_API SOCKET WINAPI socket(int af, int type, int protocol);
VELMORA_WIN32_API int WINAPI closesocket(SOCKET s);
// Sends one datagram to an IPv4 address; the number of bytes sent or
// SOCKET_ERROR.
VELMORA_WIN32_API int WINAPI sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to,
                                    int toLength);

// The computer's host name, zero-terminated; WSAEFAULT when it does not fit.
// The length is an int, as in Windows: called with a size_t, the C library's
// gethostname answers instead (with the same name, but outside any start).
VELMORA_WIN32_API int WINAPI gethostname(char* name, int nameLength);
// The IPv4 addresses of a host name (null: the computer's own name), or null
// with WSAHOST_NOT_FOUND.
VELMORA_WIN32_API hostent* WINAPI gethostbyname(const char* name);

// A dotted address "a.b.c.d" (four decimal parts, each 0-255) in network byte
// order; INADDR_NONE for any other text.
VELMORA_WIN32_API ULONG WINAPI inet_addr(const char* text);
// The dotted text of an address, in a buffer of the calling thread that its
// next call overwrites.
VELMORA_WIN32_API char* WINAPI inet_ntoa(in_addr address);
