// The owner's side of remote windows: accepting connections and serving one
// request on each.
#include "WindowListener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <cstddef>
#include <cstring>
#include <vector>

namespace velmora::platform::remote {

namespace {

// A peer that stops sending halfway through a request without closing its
// side would hold its serving thread for good; past this it is dropped. Only
// a misbehaving peer of the same user ever meets it: a request is written in
// one go.
constexpr int kStalledRequestSeconds = 30;

void Serve(int connection, const std::string& address, WindowOwner& owner)
{
    const auto answer = [&](Answer reply) { SendAll(connection, EncodeAnswer(reply)); };
    const auto refuse = [&] { answer({Status::Refused, 0}); };

    timeval limit{kStalledRequestSeconds, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    RequestBytes header{};
    if (ReceiveAll(connection, header) != header.size())
        return refuse();
    const std::optional<Request> request = DecodeRequest(header);
    if (!request)
        return refuse();
    std::vector<std::byte> payload(request->payloadLength);
    if (ReceiveAll(connection, payload) != payload.size())
        return refuse();

    if (request->call != Call::Find)
        return answer(owner.Run(*request, payload));
    const std::optional<FindPayload> find = DecodeFind(payload);
    if (!find)
        return refuse();
    // Another class whose name hashes alike is not served here.
    if (WindowClassAddress(find->className) != address)
        return answer({Status::Done, 0});
    answer({Status::Done, owner.Find(*find)});
}

} // namespace

std::unique_ptr<WindowListener> WindowListener::Start(const std::string& address, std::shared_ptr<WindowOwner> owner)
{
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    if (address.empty() || address.size() + 1 > sizeof name.sun_path || owner == nullptr)
        return nullptr;
    std::memcpy(name.sun_path + 1, address.data(), address.size()); // sun_path[0] == 0: abstract
    const auto nameLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.size());

    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0)
        return nullptr;
    int wake[2];
    if (::bind(listening, reinterpret_cast<const sockaddr*>(&name), nameLength) != 0 ||
        ::listen(listening, 16) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
        ::close(listening);
        return nullptr;
    }
    return std::unique_ptr<WindowListener>(new WindowListener(address, listening, wake[0], wake[1], std::move(owner)));
}

WindowListener::WindowListener(std::string address, int socket, int wakeRead, int wakeWrite,
                               std::shared_ptr<WindowOwner> owner)
    : m_address(std::move(address)), m_socket(socket), m_wakeRead(wakeRead), m_wakeWrite(wakeWrite),
      m_owner(std::move(owner)), m_acceptor([this] { Accept(); })
{}

WindowListener::~WindowListener()
{
    const char stop = 0;
    while (::write(m_wakeWrite, &stop, 1) < 0 && errno == EINTR) {
    }
    m_acceptor.join();
    ::close(m_socket); // frees the name
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

void WindowListener::Accept()
{
    for (;;) {
        pollfd waits[2] = {{m_socket, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waits[1].revents != 0)
            return;
        if (waits[0].revents == 0)
            continue;
        const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            // The peer gave up before we took it, or the process is out of
            // descriptors or memory for now: then let others free some
            // instead of spinning on a connection that stays ready.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Strangers get no answer, not even a refusal.
        if (!PeerIsSameUser(connection)) {
            ::close(connection);
            continue;
        }
        try {
            std::thread([connection, address = m_address, owner = m_owner] {
                Serve(connection, address, *owner);
                ::close(connection);
            }).detach();
        } catch (const std::system_error&) {
            ::close(connection); // no thread to serve it: the peer sees the connection end unanswered
        }
    }
}

} // namespace velmora::platform::remote
