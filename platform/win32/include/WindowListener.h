// The owner's side of remote windows (RemoteWindows.h): while a process has a
// top-level window of a class, it listens at the class's socket and answers
// what other processes of its data root ask about its windows.
//
// One thread accepts connections; each connection is served on a thread of
// its own, so a peer that is slow to send (or a handler that takes long)
// holds up no other. A request is checked whole (RemoteWindowWire.h) before
// the owner sees it; a malformed one is answered "refused" and changes
// nothing. Peers of another user are not answered at all.
#pragma once

#include "PlatformExport.h"
#include "RemoteWindowWire.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>

namespace velmora::platform::remote {

// What the listener asks of this process's windows. Called on the listener's
// threads, several at once, never while the listener holds a lock.
class WindowOwner {
public:
    virtual ~WindowOwner() = default;
    // The id of the top-level window of the class (and title, when given),
    // or 0 when there is none.
    virtual std::uint64_t Find(const FindPayload& find) = 0;
    // Runs a checked request other than Find on `request.window` (with the
    // data of a SendMessage in `payload`, the owner's own copy, which its
    // handler may write to); NoWindow when that id is no window of this
    // process. A SendMessage returns once the window's handler did.
    virtual Answer Run(const Request& request, std::span<std::byte> payload) = 0;
};

class VELMORA_WIN32_API WindowListener {
public:
    // Listens at `address` (an abstract socket name), or null when it cannot:
    // another process listens there already, or sockets fail.
    static std::unique_ptr<WindowListener> Start(const std::string& address, std::shared_ptr<WindowOwner> owner);
    // Stops listening; the name is free again when this returns. Requests
    // already being served run to their end on their own threads (a handler
    // may be waiting for the very thread that stops the listener).
    ~WindowListener();

    WindowListener(const WindowListener&) = delete;
    WindowListener& operator=(const WindowListener&) = delete;

private:
    WindowListener(std::string address, int socket, int wakeRead, int wakeWrite, std::shared_ptr<WindowOwner> owner);
    void Accept();

    std::string m_address;
    int m_socket;
    int m_wakeRead;
    int m_wakeWrite;
    std::shared_ptr<WindowOwner> m_owner;
    std::thread m_acceptor;
};

} // namespace velmora::platform::remote
