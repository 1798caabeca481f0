// What two processes of one data root say to each other about windows: a
// process with a top-level window of a class listens on a Unix socket in the
// abstract namespace named after the data root and the class; another process
// connects, sends one request and reads one answer per connection.
//
// Every field is fixed-width in the host's byte order (both ends run on one
// machine, 32-bit and 64-bit builds alike). Whatever comes off a socket is
// outside input: each side checks the other's bytes with the functions below
// before it acts on them, and a peer must run as the same user.
#pragma once

#include "PlatformExport.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform::remote {

enum class Call : std::uint16_t {
    Find = 1,              // payload: class and title (FindPayload); value: window id, 0 for none
    SendMessage = 2,       // message WM_COPYDATA; payload: the data's bytes; value: the handler's result
    BringWindowToTop = 3,  // value: BOOL
    IsIconic = 4,          // value: BOOL
    ShowWindow = 5,        // argument: the show command; value: BOOL (visible before)
    GetLastActivePopup = 6, // value: window id
    SetForegroundWindow = 7, // value: BOOL
};

enum class Status : std::uint16_t {
    Done = 0,     // the call ran; `value` is its result
    NoWindow = 1, // the window is gone (or never was one of the owner's)
    Refused = 2,  // the request was malformed and changed nothing
};

// The only message that crosses: its data is copied, so no pointer has to.
constexpr std::uint32_t kCopyDataMessage = 0x004A; // WM_COPYDATA
// The largest payload either side accepts (the data of one WM_COPYDATA).
constexpr std::uint32_t kMaxPayload = 1u << 20;
// Window class names are at most this many UTF-16 units long.
constexpr std::uint32_t kMaxClassUnits = 256;
constexpr std::uint32_t kNoTitle = 0xFFFFFFFFu;

constexpr std::uint32_t kRequestMagic = 0x444E5756u; // "VWND"
constexpr std::uint32_t kAnswerMagic = 0x414E5756u;  // "VWNA"
constexpr std::uint16_t kVersion = 1;

struct Request {
    Call call = Call::Find;
    std::uint64_t window = 0;  // the owner's window id; 0 for Find
    std::uint32_t message = 0; // SendMessage only
    std::int32_t argument = 0; // ShowWindow only
    std::uint64_t wParam = 0;  // SendMessage only
    std::uint64_t dwData = 0;  // SendMessage only: COPYDATASTRUCT::dwData
    std::uint32_t payloadLength = 0;
};

struct Answer {
    Status status = Status::Done;
    std::uint64_t value = 0;
};

// Header layout (48 bytes): magic u32, version u16, call u16, window u64,
// message u32, argument i32, wParam u64, dwData u64, payload length u32,
// reserved u32 (0). The payload follows.
constexpr std::size_t kRequestSize = 48;
// Answer layout (24 bytes): magic u32, version u16, status u16, value u64,
// reserved u32 (0), payload length u32 (0: answers carry none).
constexpr std::size_t kAnswerSize = 24;

using RequestBytes = std::array<std::byte, kRequestSize>;
using AnswerBytes = std::array<std::byte, kAnswerSize>;

VELMORA_WIN32_API RequestBytes EncodeRequest(const Request& request);
VELMORA_WIN32_API AnswerBytes EncodeAnswer(const Answer& answer);

// The request a header announces, or nullopt when the header is not one this
// side accepts: magic, version, call, reserved bits, the payload length (at
// most kMaxPayload, none but for Find and SendMessage), and the fields each
// call uses (only WM_COPYDATA may be sent; no other call names a message;
// Find names no window, the others one; a show command within SW_HIDE ..
// SW_FORCEMINIMIZE). The payload itself is checked by the call that reads it.
VELMORA_WIN32_API std::optional<Request> DecodeRequest(std::span<const std::byte, kRequestSize> bytes);
// The answer, or nullopt for bytes that are no answer of this version.
VELMORA_WIN32_API std::optional<Answer> DecodeAnswer(std::span<const std::byte, kAnswerSize> bytes);

// Find's payload: class units u32, title units u32 (kNoTitle: any title),
// then the class's and the title's UTF-16 units.
struct FindPayload {
    std::u16string className;
    std::optional<std::u16string> title;
};
VELMORA_WIN32_API std::vector<std::byte> EncodeFind(const FindPayload& find);
// Nullopt unless the lengths account for every byte, the class is 1 to
// kMaxClassUnits units long and no name holds a zero unit.
VELMORA_WIN32_API std::optional<FindPayload> DecodeFind(std::span<const std::byte> payload);

// The abstract socket name of `className`'s windows under this process's
// data root: the class compared as window lookups compare it (letter case
// ignored), so every spelling of one class meets at one socket.
VELMORA_WIN32_API std::string WindowClassAddress(std::u16string_view className);

// Socket helpers both ends use. Each retries after signals and never raises
// SIGPIPE. SendAll: true when every byte went out. ReceiveAll: the bytes read
// before the buffer filled, the peer closed its side, or an error.
VELMORA_WIN32_API bool SendAll(int socket, std::span<const std::byte> bytes);
VELMORA_WIN32_API std::size_t ReceiveAll(int socket, std::span<std::byte> bytes);
// True when the process at the other end of the connected Unix socket runs as
// this process's user. Abstract socket names carry no permissions: anyone may
// bind or connect, so each side asks the kernel who the other is.
VELMORA_WIN32_API bool PeerIsSameUser(int socket);

} // namespace velmora::platform::remote
