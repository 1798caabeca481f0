/*
 * A Windows Sockets layer that serves IPv4 UDP sockets through the host's socket functions in
 * sockethost. WSAStartup and WSACleanup keep a process-wide count of open startups, and socket,
 * closesocket, sendto, gethostname and gethostbyname check it first. socket records each host
 * descriptor it opens in a locked set, and closesocket and sendto accept only numbers found in
 * that set. Failures go to the thread's last error through SetLastError, with sockethost failures
 * mapped to WSA codes by ErrorOf. gethostbyname resolves through a resolver installed with
 * SetHostResolver, or through the system when none is set, parses the texts with inet_addr and
 * builds a per-thread hostent.
 */
#include <winsock2.h>

#include "SocketHost.h"

#include "ConsoleSocketControl.h"
#include "win32/Errors.h"

#include "platform/FailureInjection.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>

using velmora::platform::sockethost::Failure;

namespace {

// Open WSAStartup calls of the process.
std::atomic<int> startups{0};

// gethostbyname copies the resolver under the lock and calls the copy unlocked, so a slow resolver
// never holds the lock and SetHostResolver can swap it meanwhile.
struct ResolverState {
    std::mutex lock;
    velmora::platform::HostResolver resolver;
};

ResolverState& Resolver()
{
    // The heap object is never deleted, so it is not destroyed with the statics and stays usable
    // by calls made during process exit.
    static auto* state = new ResolverState;
    return *state;
}

// Returns SOCKET_ERROR after storing the code, so callers can set the error and return in one
// statement.
int Fail(int error)
{
    SetLastError(static_cast<DWORD>(error));
    return SOCKET_ERROR;
}

// True when Windows Sockets is started; sets WSANOTINITIALISED otherwise.
bool Started()
{
    if (startups.load(std::memory_order_acquire) > 0)
        return true;
    SetLastError(WSANOTINITIALISED);
    return false;
}

// Failure::None gives 0; Failure::Other and any value not listed fall through to WSAENETDOWN.
int ErrorOf(Failure failure)
{
    switch (failure) {
    case Failure::None:
        return 0;
    case Failure::TooManySockets:
        return WSAEMFILE;
    case Failure::NoBuffers:
        return WSAENOBUFS;
    case Failure::MessageTooLong:
        return WSAEMSGSIZE;
    case Failure::NetworkUnreachable:
        return WSAENETUNREACH;
    case Failure::HostUnreachable:
        return WSAEHOSTUNREACH;
    case Failure::ConnectionRefused:
        return WSAECONNREFUSED;
    case Failure::AccessDenied:
        return WSAEACCES;
    case Failure::Other:
        break;
    }
    return WSAENETDOWN;
}

// A SOCKET is the host descriptor here; these are the ones socket() made and
// closesocket() has not closed. Any other number is not a socket, even when
// it is a descriptor of the process: closing it would close someone's file.
struct OpenSockets {
    std::mutex lock;
    std::unordered_set<int> descriptors;
};

OpenSockets& Sockets()
{
    static auto* sockets = new OpenSockets;
    return *sockets;
}

// SOCKET is unsigned and may be wider than int, so values above 0x7FFFFFFF are rejected before
// int(s); a 64-bit 0x100000003 would otherwise truncate to 3 and could match descriptor 3.
bool IsDescriptorNumber(SOCKET s)
{
    return s != INVALID_SOCKET && s <= static_cast<SOCKET>(0x7FFFFFFF);
}

// Passes only numbers that socket() recorded and closesocket() has not removed; anything else sets
// WSAENOTSOCK.
bool DescriptorOf(SOCKET s, int& descriptor)
{
    OpenSockets& sockets = Sockets();
    std::lock_guard guard(sockets.lock);
    if (!IsDescriptorNumber(s) || !sockets.descriptors.count(int(s))) {
        SetLastError(WSAENOTSOCK);
        return false;
    }
    descriptor = static_cast<int>(s);
    return true;
}

// The calling thread's answer to gethostbyname: the record and the storage
// its pointers point into.
struct HostAnswer {
    hostent entry{};
    std::string name;
    // Only the terminating null: the answer never has aliases.
    char* aliases[1] = {nullptr};
    std::vector<in_addr> addresses;
    // Built only after addresses is complete, because push_back on addresses can reallocate and
    // leave earlier pointers dangling.
    std::vector<char*> addressList;
};

} // namespace

// The data is filled and reports version 2.2 even when the request is refused. Only the low byte,
// the major version, is checked: MAKEWORD(1,1) gives major 1 and WSAVERNOTSUPPORTED without
// raising the count. Errors are returned directly rather than through the last error.
int WINAPI WSAStartup(WORD versionRequested, LPWSADATA data)
{
    if (data == nullptr)
        return WSAEFAULT;
    const BYTE major = static_cast<BYTE>(versionRequested & 0xFF);
    std::memset(data, 0, sizeof *data);
    data->wVersion = MAKEWORD(2, 2);
    data->wHighVersion = MAKEWORD(2, 2);
    std::snprintf(data->szDescription, sizeof data->szDescription, "WinSock 2.0");
    std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
    if (major < 2) {
        // Windows answers the highest version it has; the caller decides.
        return WSAVERNOTSUPPORTED;
    }
    startups.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

int WINAPI WSACleanup()
{
    // The compare-exchange loop keeps concurrent cleanups from driving the count below zero; on
    // failure compare_exchange_weak reloads open, which may also fail spuriously, hence the loop.
    int open = startups.load(std::memory_order_acquire);
    while (open > 0) {
        if (startups.compare_exchange_weak(open, open - 1, std::memory_order_acq_rel))
            return 0;
    }
    return Fail(WSANOTINITIALISED);
}

// This is the thread's Win32 last error, so every SetLastError in this file is what it reads.
int WINAPI WSAGetLastError()
{
    return static_cast<int>(GetLastError());
}

void WINAPI WSASetLastError(int error)
{
    SetLastError(static_cast<DWORD>(error));
}

SOCKET WINAPI socket(int af, int type, int protocol)
{
    if (!Started())
        return INVALID_SOCKET;
    if (af != AF_INET) {
        SetLastError(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (type != SOCK_DGRAM) {
        SetLastError(WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (protocol != 0 && protocol != IPPROTO_UDP) {
        SetLastError(WSAEPROTONOSUPPORT);
        return INVALID_SOCKET;
    }
    // The injected failure comes before any host descriptor is opened, so nothing needs closing.
    if (velmora::platform::ShouldFail("socket")) {
        SetLastError(WSAEMFILE);
        return INVALID_SOCKET;
    }
    Failure failure = Failure::None;
    const int descriptor = velmora::platform::sockethost::OpenUdpSocket(failure);
    if (descriptor < 0) {
        SetLastError(static_cast<DWORD>(ErrorOf(failure)));
        return INVALID_SOCKET;
    }
    OpenSockets& sockets = Sockets();
    std::lock_guard guard(sockets.lock);
    sockets.descriptors.insert(descriptor);
    return static_cast<SOCKET>(descriptor);
}

int WINAPI closesocket(SOCKET s)
{
    if (!Started())
        return SOCKET_ERROR;
    OpenSockets& sockets = Sockets();
    std::lock_guard guard(sockets.lock);
    // Erasing first means a number closesocket has handled can never match again, even while the
    // host close is still in progress.
    if (!IsDescriptorNumber(s) || sockets.descriptors.erase(int(s)) == 0)
        return Fail(WSAENOTSOCK);
    // Closed under the lock, so a new socket cannot take the number before it
    // leaves the set.
    velmora::platform::sockethost::CloseSocket(int(s));
    return 0;
}

int WINAPI sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, int toLength)
{
    int descriptor = -1;
    if (!Started() || !DescriptorOf(s, descriptor))
        return SOCKET_ERROR;
    // toLength must cover a whole sockaddr_in; a null buffer is allowed only for a zero-length
    // datagram.
    if (length < 0 || (buffer == nullptr && length > 0) || to == nullptr ||
        toLength < static_cast<int>(sizeof(sockaddr_in)))
        return Fail(WSAEFAULT);
    if (flags != 0)
        return Fail(WSAEINVAL);
    sockaddr_in target;
    std::memcpy(&target, to, sizeof target);
    if (target.sin_family != AF_INET)
        return Fail(WSAEAFNOSUPPORT);
    Failure failure = Failure::None;
    // Address and port are passed as stored in sockaddr_in, in network byte order.
    const long sent = velmora::platform::sockethost::SendDatagram(descriptor, buffer, static_cast<std::size_t>(length),
                                                                  target.sin_addr.s_addr, target.sin_port, failure);
    if (sent < 0)
        return Fail(ErrorOf(failure));
    return static_cast<int>(sent);
}

int WINAPI gethostname(char* name, int nameLength)
{
    if (!Started())
        return SOCKET_ERROR;
    const std::string host = velmora::platform::sockethost::HostName();
    // There must be room for the terminator: a five-character host name needs nameLength of at
    // least 6, otherwise WSAEFAULT.
    if (name == nullptr || nameLength <= 0 || host.size() >= static_cast<std::size_t>(nameLength))
        return Fail(WSAEFAULT);
    std::memcpy(name, host.c_str(), host.size() + 1);
    return 0;
}

hostent* WINAPI gethostbyname(const char* name)
{
    if (!Started())
        return nullptr;
    // A null name resolves this machine's own host name.
    const std::string host = name != nullptr ? std::string(name) : velmora::platform::sockethost::HostName();

    velmora::platform::HostResolver resolver;
    {
        ResolverState& state = Resolver();
        std::lock_guard guard(state.lock);
        resolver = state.resolver;
    }
    const std::vector<std::string> texts =
        resolver ? resolver(host) : velmora::platform::sockethost::ResolveWithSystem(host);

    // The returned pointer stays valid until the same thread calls again; each thread has its own
    // answer.
    thread_local HostAnswer answer;
    answer.addresses.clear();
    for (const std::string& text : texts) {
        in_addr address;
        address.s_addr = inet_addr(text.c_str());
        // inet_addr returns INADDR_NONE both for bad text and for the broadcast address, so that
        // exact text is let through and other unparsable texts are skipped.
        if (address.s_addr != INADDR_NONE || text == "255.255.255.255")
            answer.addresses.push_back(address);
    }
    if (answer.addresses.empty()) {
        SetLastError(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    answer.name = host;
    answer.addressList.clear();
    for (in_addr& address : answer.addresses)
        answer.addressList.push_back(reinterpret_cast<char*>(&address));
    answer.addressList.push_back(nullptr);
    answer.entry.h_name = answer.name.data();
    answer.entry.h_aliases = answer.aliases;
    answer.entry.h_addrtype = AF_INET;
    answer.entry.h_length = sizeof(in_addr);
    answer.entry.h_addr_list = answer.addressList.data();
    return &answer.entry;
}

ULONG WINAPI inet_addr(const char* text)
{
    if (text == nullptr)
        return INADDR_NONE;
    const char* cursor = text;
    const char* end = text + std::strlen(text);
    ULONG address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (cursor == end || *cursor != '.')
                return INADDR_NONE;
            ++cursor;
        }
        unsigned value = 0;
        const auto [next, error] = std::from_chars(cursor, end, value);
        if (error != std::errc() || next == cursor || next - cursor > 3 || value > 255)
            return INADDR_NONE;
        cursor = next;
        address = (address << 8) | value;
    }
    return cursor == end ? htonl(address) : INADDR_NONE;
}

char* WINAPI inet_ntoa(in_addr address)
{
    thread_local char text[16];
    UCHAR bytes[4];
    // in_addr is in network order, so the bytes in memory are printed first to last.
    std::memcpy(bytes, &address, sizeof bytes);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

namespace velmora::platform {

// Returns the previous resolver so a caller can restore it; a resolver that tests false sends
// gethostbyname back to the system.
HostResolver SetHostResolver(HostResolver resolver)
{
    ResolverState& state = Resolver();
    std::lock_guard guard(state.lock);
    return std::exchange(state.resolver, std::move(resolver));
}

} // namespace velmora::platform
