// Windows of other processes: the wire format both ends speak and the side
// that calls a remote window (the owner's side, which listens, is the window
// layer's: platform/ui).
#include "RemoteWindows.h"

#include "HashedName.h"

#include "win32/Errors.h"

#include "platform/DataRoot.h"
#include "platform/HandleTable.h"
#include "platform/Object.h"
#include "platform/Text.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

namespace velmora::platform::remote {

namespace {

// Copies the value's bytes in host byte order with memcpy, so offsets need not be aligned. Both
// ends share a byte order because they meet over a Unix socket on one host.
template <class T>
void Put(std::byte* at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

// Mirrors Put and works at any offset. The caller must make sure sizeof(T) bytes are there; the
// decoders' fixed-size spans and DecodeFind's length check guarantee it.
template <class T>
T Get(const std::byte* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A socket closed when it goes out of scope.
class OwnedSocket {
public:
    // Takes ownership of the descriptor. A negative value, from a failed socket() call, is kept
    // but never closed.
    explicit OwnedSocket(int socket) : m_socket(socket) {}
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    ~OwnedSocket()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    int get() const { return m_socket; }

private:
    int m_socket;
};

constexpr int kLastShowCommand = 11; // SW_FORCEMINIMIZE

// Relies on the Call values running without gaps from Find to SetForegroundWindow. A call added
// outside that range would be refused by DecodeRequest.
bool KnownCall(std::uint16_t call)
{
    return call >= static_cast<std::uint16_t>(Call::Find) && call <= static_cast<std::uint16_t>(Call::SetForegroundWindow);
}

// Whether the fields a call does not use are clear and those it uses make
// sense for it.
bool FitsItsCall(const Request& request)
{
    const bool noMessage = request.message == 0 && request.wParam == 0 && request.dwData == 0;
    switch (request.call) {
    case Call::Find:
        // Find needs at least the two 4-byte counts that DecodeFind reads. Its window is zero
        // because the owner's id is what it answers, not what it takes.
        return request.window == 0 && noMessage && request.argument == 0 && request.payloadLength >= 8;
    case Call::SendMessage:
        // SendMessage carries only the copy-data message. Its wParam, dwData and payload length
        // are unchecked here, apart from DecodeRequest's cap.
        return request.window != 0 && request.message == kCopyDataMessage && request.argument == 0;
    case Call::ShowWindow:
        return request.window != 0 && noMessage && request.payloadLength == 0 && request.argument >= 0 &&
               request.argument <= kLastShowCommand;
    case Call::BringWindowToTop:
    case Call::IsIconic:
    case Call::GetLastActivePopup:
    case Call::SetForegroundWindow:
        return request.window != 0 && noMessage && request.payloadLength == 0 && request.argument == 0;
    }
    // Reached only for a value outside the enum's cases, which KnownCall has already refused.
    return false;
}

// One remote window: where its owner listens and the owner's id for it.
class RemoteWindow final : public Object {
public:
    // The address is the socket name from WindowClassAddress, and the id is the nonzero value the
    // owner answered.
    RemoteWindow(std::string address, std::u16string foundAs, std::uint64_t id)
        : m_address(std::move(address)), m_foundAs(std::move(foundAs)), m_id(id)
    {}

    const char* KindName() const noexcept override { return "Remote window"; }
    std::string Describe() const override
    {
        char id[32];
        // For example, an id of 255 is shown as "0xff".
        std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(m_id));
        return "found as \"" + Utf16ToUtf8(m_foundAs) + "\", the owner's " + id;
    }

    const std::string& Address() const { return m_address; }
    const std::u16string& FoundAs() const { return m_foundAs; }
    std::uint64_t Id() const { return m_id; }

private:
    std::string m_address;
    std::u16string m_foundAs; // the class it was found by (for reports)
    std::uint64_t m_id;
};

// A remote window's HWND is the value of its handle in the handle table plus
// 2: never a value the handle table (multiples of 4) or the window table
// gives out, so no other handle and no window of this process is ever taken
// for one.
HWND WindowOf(HANDLE handle)
{
    // For example, handle 0x1000 becomes HWND 0x1002.
    return handle != nullptr ? reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(handle) + 2) : nullptr;
}

HANDLE HandleOf(HWND window)
{
    const auto value = reinterpret_cast<std::uintptr_t>(window);
    // HWND 0x1002 maps back to 0x1000. HWND 0x1004 has low bits 0, so it maps to null and never
    // reaches the table.
    return (value & 3u) == 2u ? reinterpret_cast<HANDLE>(value - 2) : nullptr;
}

Ref<RemoteWindow> RemoteOf(HWND window)
{
    const HANDLE handle = HandleOf(window);
    // Null for an HWND not of the +2 form, or when its handle no longer refers to a RemoteWindow.
    return handle != nullptr ? HandleTable::Instance().ReferenceAs<RemoteWindow>(handle) : nullptr;
}

// The handles standing for remote windows, one per window, by owner address
// and window id.
struct KnownWindows {
    std::mutex lock;
    // Guarded by lock. Lets the same owner window, found twice, come back as the same HWND.
    std::map<std::pair<std::string, std::uint64_t>, HANDLE> handles;
};

KnownWindows& Known()
{
    // Created once, thread-safely, as a function-local static, and never freed, so no destructor
    // runs at exit.
    static auto* known = new KnownWindows;
    return *known;
}

HWND HandleFor(const std::string& address, const std::u16string& foundAs, std::uint64_t id)
{
    KnownWindows& known = Known();
    std::lock_guard guard(known.lock);
    const auto key = std::make_pair(address, id);
    if (const auto found = known.handles.find(key); found != known.handles.end()) {
        // An entry whose handle was closed elsewhere is stale: it is erased and a fresh handle
        // made. A reused handle keeps the found-as class of its first find.
        if (HandleTable::Instance().ReferenceAs<RemoteWindow>(found->second))
            return WindowOf(found->second);
        known.handles.erase(found);
    }
    HANDLE handle = HandleTable::Instance().Insert(MakeRef<RemoteWindow>(address, foundAs, id));
    // When Insert fails, nothing is stored and WindowOf(null) returns null; callers report that as
    // out of memory.
    if (handle != nullptr)
        known.handles.emplace(key, handle);
    return WindowOf(handle);
}

// The window or its owner is gone: its handle stops standing for anything.
void Forget(HWND window, const RemoteWindow& remote)
{
    KnownWindows& known = Known();
    std::lock_guard guard(known.lock);
    const auto found = known.handles.find(std::make_pair(remote.Address(), remote.Id()));
    // The entry is erased only if it still names this handle, so a newer handle made for the same
    // window stays known. The handle itself is closed either way.
    if (found != known.handles.end() && found->second == HandleOf(window))
        known.handles.erase(found);
    HandleTable::Instance().Close(HandleOf(window));
}

// One request on a connection of its own: the owner's answer, or nullopt when
// nobody (of this user) listens at `address`, or the owner closed the
// connection or ended before it answered, or answered what is no answer.
std::optional<Answer> Exchange(const std::string& address, const Request& request, std::span<const std::byte> payload)
{
    // SOCK_CLOEXEC keeps the descriptor out of child processes.
    OwnedSocket connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0)
        return std::nullopt;
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    // The leading zero byte and the address must fit. No terminating NUL is written, because the
    // length is passed explicitly.
    if (address.size() + 1 > sizeof name.sun_path)
        return std::nullopt;
    std::memcpy(name.sun_path + 1, address.data(), address.size()); // sun_path[0] == 0: abstract
    // Counts only the leading zero and the address bytes; a 20-byte address gives the offset of
    // sun_path plus 21.
    const auto nameLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.size());
    int connected;
    do
        connected = ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&name), nameLength);
    while (connected != 0 && errno == EINTR);
    // Refuses a listener at that name that runs as another user.
    if (connected != 0 || !PeerIsSameUser(connection.get()))
        return std::nullopt;
    const RequestBytes header = EncodeRequest(request);
    if (!SendAll(connection.get(), header) || !SendAll(connection.get(), payload))
        return std::nullopt;
    ::shutdown(connection.get(), SHUT_WR); // the owner reads no further than this
    // No time limit: the owner answers once its handler returned, however
    // long that takes, as a message sent to another thread waits. An owner
    // that ends closes the connection, which ends the wait.
    AnswerBytes answer{};
    // A short read means the owner closed the connection early, and it counts as no answer.
    if (ReceiveAll(connection.get(), answer) != answer.size())
        return std::nullopt;
    return DecodeAnswer(answer);
}

// The value of a call on `window`, or nullopt with the last error set.
std::optional<std::uint64_t> Perform(HWND window, const Request& shape, std::span<const std::byte> payload)
{
    const Ref<RemoteWindow> remote = RemoteOf(window);
    if (!remote) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    // Callers pass a request with window 0; the owner's id is filled in here from the handle.
    Request request = shape;
    request.window = remote->Id();
    const std::optional<Answer> answer = Exchange(remote->Address(), request, payload);
    if (answer && answer->status == Status::Done)
        return answer->value;
    // A refusal keeps the handle, since the owner is still there.
    if (answer && answer->status == Status::Refused) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    // No connection, no valid answer or any other status: the handle is dropped, and later calls
    // on it fail at RemoteOf.
    Forget(window, *remote);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return std::nullopt;
}

} // namespace

// Fields sit at fixed offsets: magic 0, version 4, call 6, window 8, message 16, argument 20,
// wParam 24, dwData 32, payload length 40. The zero word at 44 is one DecodeRequest insists on.
RequestBytes EncodeRequest(const Request& request)
{
    RequestBytes bytes{};
    Put<std::uint32_t>(&bytes[0], kRequestMagic);
    Put<std::uint16_t>(&bytes[4], kVersion);
    Put<std::uint16_t>(&bytes[6], static_cast<std::uint16_t>(request.call));
    Put<std::uint64_t>(&bytes[8], request.window);
    Put<std::uint32_t>(&bytes[16], request.message);
    Put<std::int32_t>(&bytes[20], request.argument);
    Put<std::uint64_t>(&bytes[24], request.wParam);
    Put<std::uint64_t>(&bytes[32], request.dwData);
    Put<std::uint32_t>(&bytes[40], request.payloadLength);
    Put<std::uint32_t>(&bytes[44], 0);
    return bytes;
}

// The status goes at 6 and the value at 8. The zero words at 16 and 20 are checked by
// DecodeAnswer.
AnswerBytes EncodeAnswer(const Answer& answer)
{
    AnswerBytes bytes{};
    Put<std::uint32_t>(&bytes[0], kAnswerMagic);
    Put<std::uint16_t>(&bytes[4], kVersion);
    Put<std::uint16_t>(&bytes[6], static_cast<std::uint16_t>(answer.status));
    Put<std::uint64_t>(&bytes[8], answer.value);
    Put<std::uint32_t>(&bytes[16], 0);
    Put<std::uint32_t>(&bytes[20], 0);
    return bytes;
}

std::optional<Request> DecodeRequest(std::span<const std::byte, kRequestSize> bytes)
{
    const std::byte* at = bytes.data();
    // Magic, version, call and the trailing zero are checked before any field is trusted. Any
    // mismatch yields nullopt, never a partial Request.
    if (Get<std::uint32_t>(at) != kRequestMagic || Get<std::uint16_t>(at + 4) != kVersion ||
        !KnownCall(Get<std::uint16_t>(at + 6)) || Get<std::uint32_t>(at + 44) != 0)
        return std::nullopt;
    Request request;
    request.call = static_cast<Call>(Get<std::uint16_t>(at + 6));
    request.window = Get<std::uint64_t>(at + 8);
    request.message = Get<std::uint32_t>(at + 16);
    request.argument = Get<std::int32_t>(at + 20);
    request.wParam = Get<std::uint64_t>(at + 24);
    request.dwData = Get<std::uint64_t>(at + 32);
    request.payloadLength = Get<std::uint32_t>(at + 40);
    // The payload cap and the per-call shape are checked last, once all fields are read.
    if (request.payloadLength > kMaxPayload || !FitsItsCall(request))
        return std::nullopt;
    return request;
}

std::optional<Answer> DecodeAnswer(std::span<const std::byte, kAnswerSize> bytes)
{
    const std::byte* at = bytes.data();
    const auto status = Get<std::uint16_t>(at + 6);
    // The status must be no greater than Refused before it is cast to Status.
    if (Get<std::uint32_t>(at) != kAnswerMagic || Get<std::uint16_t>(at + 4) != kVersion ||
        status > static_cast<std::uint16_t>(Status::Refused) || Get<std::uint32_t>(at + 16) != 0 ||
        Get<std::uint32_t>(at + 20) != 0)
        return std::nullopt;
    return Answer{static_cast<Status>(status), Get<std::uint64_t>(at + 8)};
}

std::vector<std::byte> EncodeFind(const FindPayload& find)
{
    const std::size_t titleUnits = find.title ? find.title->size() : 0;
    // For example, class "AB" with title "x" gives 8 + 2*(2+1) = 14 bytes. An empty title has
    // count 0, while no title writes kNoTitle and no title bytes.
    std::vector<std::byte> payload(8 + 2 * (find.className.size() + titleUnits));
    Put<std::uint32_t>(&payload[0], static_cast<std::uint32_t>(find.className.size()));
    Put<std::uint32_t>(&payload[4], find.title ? static_cast<std::uint32_t>(titleUnits) : kNoTitle);
    std::memcpy(&payload[8], find.className.data(), 2 * find.className.size());
    if (titleUnits != 0)
        std::memcpy(&payload[8 + 2 * find.className.size()], find.title->data(), 2 * titleUnits);
    return payload;
}

std::optional<FindPayload> DecodeFind(std::span<const std::byte> payload)
{
    if (payload.size() < 8)
        return std::nullopt;
    const auto classUnits = Get<std::uint32_t>(payload.data());
    const auto titleField = Get<std::uint32_t>(payload.data() + 4);
    const std::uint64_t titleUnits = titleField == kNoTitle ? 0 : titleField;
    // The size must match exactly, so missing or trailing bytes are refused. titleUnits is 64-bit,
    // so the sum cannot wrap.
    if (classUnits == 0 || classUnits > kMaxClassUnits || payload.size() != 8 + 2 * (classUnits + titleUnits))
        return std::nullopt;
    const auto units = [&](std::size_t offset, std::size_t count) {
        std::u16string text(count, u'\0');
        std::memcpy(text.data(), payload.data() + offset, 2 * count);
        return text;
    };
    FindPayload find;
    find.className = units(8, classUnits);
    if (titleField != kNoTitle)
        find.title = units(8 + 2 * classUnits, titleUnits);
    // Embedded NULs are refused here, as FindRemoteWindow refuses them on the calling side.
    if (find.className.find(u'\0') != std::u16string::npos ||
        (find.title && find.title->find(u'\0') != std::u16string::npos))
        return std::nullopt;
    return find;
}

// Class names that differ only in case map to one address, and the canonical data root keeps
// processes with different roots apart. The NUL separates root from class in the hashed text. When
// canonical fails, the root is used as given.
std::string WindowClassAddress(std::u16string_view className)
{
    std::error_code error;
    std::filesystem::path root = std::filesystem::canonical(DataRoot(), error);
    if (error)
        root = DataRoot();
    std::u16string folded(className);
    for (char16_t& unit : folded)
        unit = UpperCaseUnit(unit);
    return HashedName("velmora-window-", root.string() + '\0' + Utf16ToUtf8(folded));
}

bool SendAll(int socket, std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. EINTR retries,
        // and a zero or failed send gives false.
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return true;
}

// Returns how many bytes arrived; fewer than asked means the peer closed or an error occurred, and
// callers compare against the size.
std::size_t ReceiveAll(int socket, std::span<std::byte> bytes)
{
    std::size_t received = 0;
    while (received < bytes.size()) {
        const ssize_t got = ::recv(socket, bytes.data() + received, bytes.size() - received, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received += static_cast<std::size_t>(got);
    }
    return received;
}

bool PeerIsSameUser(int socket)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    // SO_PEERCRED reports the peer process's credentials, compared here with this process's
    // effective uid.
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
           peer.uid == ::geteuid();
}

HWND FindRemoteWindow(std::u16string_view className, std::optional<std::u16string_view> title)
{
    // Set first so that every early null return keeps this error: bad input, no listener, refusal
    // or a zero answer.
    SetLastError(ERROR_FILE_NOT_FOUND);
    // The title limit is in 2-byte units. The full encoded size is checked again once the header
    // and class are added.
    if (className.empty() || className.size() > kMaxClassUnits ||
        className.find(u'\0') != std::u16string_view::npos ||
        (title && (title->size() > kMaxPayload / 2 || title->find(u'\0') != std::u16string_view::npos)))
        return nullptr;
    FindPayload find{std::u16string(className), title ? std::optional<std::u16string>(*title) : std::nullopt};
    const std::vector<std::byte> payload = EncodeFind(find);
    if (payload.size() > kMaxPayload)
        return nullptr;
    Request request;
    request.call = Call::Find;
    request.payloadLength = static_cast<std::uint32_t>(payload.size());
    const std::string address = WindowClassAddress(className);
    const std::optional<Answer> answer = Exchange(address, request, payload);
    // A zero value means the owner has no such window.
    if (!answer || answer->status != Status::Done || answer->value == 0)
        return nullptr;
    HWND window = HandleFor(address, find.className, answer->value);
    if (window == nullptr)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    else
        SetLastError(ERROR_SUCCESS);
    return window;
}

bool IsRemoteWindow(HWND window)
{
    return static_cast<bool>(RemoteOf(window));
}

std::optional<std::uint64_t> CallRemoteWindow(HWND window, remote::Call call, std::int32_t argument)
{
    // Find and SendMessage need payloads, which only FindRemoteWindow and SendRemoteCopyData
    // build.
    if (call == Call::Find || call == Call::SendMessage) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    Request request;
    request.call = call;
    request.argument = argument;
    return Perform(window, request, {});
}

HWND RemoteLastActivePopup(HWND window)
{
    // remote is only dereferenced after the call has succeeded, which requires the window to
    // resolve.
    const Ref<RemoteWindow> remote = RemoteOf(window);
    const std::optional<std::uint64_t> popup = CallRemoteWindow(window, Call::GetLastActivePopup);
    if (!popup)
        return nullptr;
    // Zero, or the window's own id, means the window itself. Any other id gets a handle at the
    // same owner, reported under the same found-as class.
    if (*popup == 0 || *popup == remote->Id())
        return window;
    HWND handle = HandleFor(remote->Address(), remote->FoundAs(), *popup);
    if (handle == nullptr)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return handle;
}

std::optional<std::int64_t> SendRemoteCopyData(HWND window, std::uint64_t wParam, std::uint64_t dwData,
                                               std::span<const std::byte> data)
{
    // The cap keeps the length within the request's 32-bit field.
    if (data.size() > kMaxPayload) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    Request request;
    request.call = Call::SendMessage;
    request.message = kCopyDataMessage;
    request.wParam = wParam;
    request.dwData = dwData;
    request.payloadLength = static_cast<std::uint32_t>(data.size());
    const std::optional<std::uint64_t> result = Perform(window, request, data);
    if (!result)
        return std::nullopt;
    // The owner's value is read as signed, so negative results come back negative.
    return static_cast<std::int64_t>(*result);
}

} // namespace velmora::platform::remote
