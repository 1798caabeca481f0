#include "Utilities/DebugOutput.h"

#include "Utilities/UtfConversion.h"

#include <ConsoleCrt.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <type_traits>

#include <winsock2.h>

namespace {

// The UDP target, and the socket made for it at the first datagram. One for
// the process; every thread's streams send through it.
struct UdpState {
    std::mutex lock;
    // As SetUdpTarget gave them.
    std::string host;
    std::atomic<std::int32_t> port{-1};
    // Resolved once, at the first datagram, outside the lock: a slow name
    // service holds up only the first flush, never the other threads' ones.
    std::once_flag resolved;
    std::string address;
    sockaddr_in target{};
    // Made under the lock, so that threads flushing at once make one socket
    // and send one banner; a failed one is tried again at the next flush.
    SOCKET socket = INVALID_SOCKET;
};

struct DebugOutputState {
    UdpState udp;
    // Set by AttachConsole: the current streams are the console's.
    std::atomic<bool> toConsole{false};
};

// Never destroyed: diagnostics may be written, and threads may end, until
// the process is gone.
DebugOutputState& State()
{
    static auto* state = new DebugOutputState;
    return *state;
}

// Built before the program's main code runs.
[[maybe_unused]] const DebugOutputState& builtAtStart = State();

// The console's wide error stream: UTF-16 text written to the console's
// error handle, which reaches standard error as UTF-8.
class ConsoleWideBuffer : public std::basic_streambuf<char16_t>
{
public:
    ConsoleWideBuffer() { setp(m_units, m_units + kUnits); }
    ~ConsoleWideBuffer() override { Write(); }

protected:
    int_type overflow(int_type c) override
    {
        Write();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override
    {
        Write();
        return 0;
    }

private:
    static constexpr int kUnits = 256;

    // Writes what is held; a lead surrogate at the end waits for its pair, so
    // that a character is never written in halves.
    void Write()
    {
        char16_t* end = pptr();
        const bool keepLast = end > pbase() && end[-1] >= 0xD800 && end[-1] <= 0xDBFF;
        const char16_t last = keepLast ? end[-1] : u'\0';
        const auto count = static_cast<DWORD>(end - pbase() - (keepLast ? 1 : 0));
        if (count > 0) {
            DWORD written = 0;
            WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), pbase(), count, &written, nullptr);
        }
        setp(m_units, m_units + kUnits);
        if (keepLast) {
            *pptr() = last;
            pbump(1);
        }
    }

    char16_t m_units[kUnits];
};

class ConsoleWideStream : public std::basic_ostream<char16_t>
{
public:
    // Unit-buffered, as the narrow error stream is, so that the two keep
    // their order on the console.
    ConsoleWideStream() : std::basic_ostream<char16_t>(nullptr)
    {
        rdbuf(&m_buffer);
        imbue(HV::WideStreamLocale());
        setf(std::ios_base::unitbuf);
    }

private:
    ConsoleWideBuffer m_buffer;
};

// One thread's streams. Text written to them is the thread's alone until it
// leaves as a whole piece.
struct ThreadStreams {
    ~ThreadStreams();

    basic_dostream<char> narrow;
    basic_dostream<char16_t> wide;
    ConsoleWideStream consoleWide;
};

// Set once the calling thread's streams are destroyed (the thread is ending).
thread_local bool threadStreamsGone = false;

ThreadStreams::~ThreadStreams()
{
    // The members are destroyed after this, sending what they still hold.
    threadStreamsGone = true;
}

// For writers that come after their thread's streams are gone (destructors
// run at the end of a thread or of the process): shared streams that send
// every output at once, so that nothing waits in them.
ThreadStreams& LateStreams()
{
    static ThreadStreams* late = [] {
        auto* streams = new ThreadStreams;
        streams->narrow.setf(std::ios_base::unitbuf);
        streams->wide.setf(std::ios_base::unitbuf);
        return streams;
    }();
    return *late;
}

ThreadStreams& Streams()
{
    if (threadStreamsGone)
        return LateStreams();
    thread_local ThreadStreams streams;
    return streams;
}

void SendDatagram(const UdpState& udp, const char* text, std::size_t length)
{
    if (sendto(udp.socket, text, static_cast<int>(length), 0, reinterpret_cast<const sockaddr*>(&udp.target),
               sizeof udp.target) == SOCKET_ERROR)
        static_cast<void>(WSAGetLastError());
}

// A port a datagram can go to.
bool ValidPort(std::int32_t port)
{
    return port > 0 && port <= 0xFFFF;
}

// DebugOutput::SendUdp for a valid port.
void SendUdpTo(UdpState& udp, const char* host, std::int32_t port, const char* text)
{
    std::call_once(udp.resolved, [&] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        const hostent* found = host != nullptr ? gethostbyname(host) : nullptr;
        if (found == nullptr) {
            char name[256];
            if (gethostname(name, static_cast<int>(sizeof name)) == 0)
                found = gethostbyname(name);
        }
        const std::string address = found != nullptr && found->h_addr_list[0] != nullptr
                                        ? inet_ntoa(*reinterpret_cast<const in_addr*>(found->h_addr_list[0]))
                                        : "127.0.0.1";
        std::lock_guard guard(udp.lock);
        udp.address = address;
        udp.target = sockaddr_in{};
        udp.target.sin_family = AF_INET;
        udp.target.sin_port = htons(static_cast<USHORT>(port));
        udp.target.sin_addr.s_addr = inet_addr(address.c_str());
    });
    std::lock_guard guard(udp.lock);
    if (udp.socket == INVALID_SOCKET) {
        udp.socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (udp.socket != INVALID_SOCKET) {
            static constexpr char kBanner[] = "*** APPLICATION Launched on ";
            static constexpr char kBannerEnd[] = "***\n";
            SendDatagram(udp, kBanner, sizeof kBanner - 1);
            SendDatagram(udp, udp.address.c_str(), udp.address.size());
            SendDatagram(udp, kBannerEnd, sizeof kBannerEnd - 1);
        }
    }
    if (udp.socket != INVALID_SOCKET && text != nullptr && text[0] != '\0')
        SendDatagram(udp, text, std::char_traits<char>::length(text));
}

// A flushed text to the UDP target that SetUdpTarget gave.
void SendToUdpTarget(const char* text)
{
    UdpState& udp = State().udp;
    std::string host;
    {
        std::lock_guard guard(udp.lock);
        host = udp.host;
    }
    DebugOutput::SendUdp(host.empty() ? nullptr : host.c_str(), udp.port.load(std::memory_order_relaxed), text);
}

bool UdpTargetSet()
{
    return State().udp.port.load(std::memory_order_acquire) > 0;
}

// How much of a run of `take` units can end a piece without cutting a
// character in two (a surrogate pair, or a UTF-8 sequence): `take` or less,
// 0 when the run's first character does not fit.
std::streamsize WholeCharacters(const char16_t* run, std::streamsize take)
{
    const bool lowHalfNext = run[take] >= 0xDC00 && run[take] <= 0xDFFF;
    const bool highHalfLast = run[take - 1] >= 0xD800 && run[take - 1] <= 0xDBFF;
    return lowHalfNext && highHalfLast ? take - 1 : take;
}

std::streamsize WholeCharacters(const char* run, std::streamsize take)
{
    // Back over at most three continuation bytes to the lead byte of the
    // character that the cut would split.
    std::streamsize cut = take;
    while (cut > 0 && take - cut < 3 && (static_cast<unsigned char>(run[cut]) & 0xC0) == 0x80)
        --cut;
    return (static_cast<unsigned char>(run[cut]) & 0xC0) == 0x80 ? take : cut;
}

} // namespace

// --- basic_debugbuf ----------------------------------------------------------

template <class C>
basic_debugbuf<C>::~basic_debugbuf()
{
    if (Held() > 0)
        basic_debugbuf::sync();
}

template <class C>
std::streamsize basic_debugbuf<C>::xsputn(const C* text, std::streamsize count)
{
    std::streamsize done = 0;
    while (done < count) {
        if (Held() > kPieceLength - 1)
            basic_debugbuf::sync();
        std::streamsize take = std::min(kPieceLength - Held(), count - done);
        if (done + take < count) {
            // Each piece is sent (and a wide one converted) on its own, so it
            // must not end inside a character.
            const std::streamsize whole = WholeCharacters(text + done, take);
            if (whole == 0 && Held() > 0) {
                basic_debugbuf::sync();
                continue;
            }
            if (whole > 0)
                take = whole;
        }
        std::basic_stringbuf<C>::xsputn(text + done, take);
        done += take;
    }
    return count;
}

template <class C>
int basic_debugbuf<C>::sync()
{
    std::basic_string<C> text(this->view());
    DebugOutput::Send(text.c_str());
    // Empty the buffer, keeping its storage for the next piece.
    text.clear();
    this->str(std::move(text));
    return 0;
}

template class basic_debugbuf<char>;
template class basic_debugbuf<char16_t>;

// --- basic_dostream ----------------------------------------------------------

template <class C>
basic_dostream<C>::basic_dostream() : std::basic_ostream<C>(nullptr), m_buffer(std::make_unique<basic_debugbuf<C>>())
{
    this->rdbuf(m_buffer.get());
    if constexpr (std::is_same_v<C, char16_t>)
        this->imbue(HV::WideStreamLocale());
}

// The buffer goes with its member, sending what it holds.
template <class C>
basic_dostream<C>::~basic_dostream() = default;

template class basic_dostream<char>;
template class basic_dostream<char16_t>;

// --- DebugOutput -------------------------------------------------------------

std::ostream& DebugOutput::Narrow()
{
    if (State().toConsole.load(std::memory_order_acquire))
        return std::cerr;
    return Streams().narrow;
}

std::basic_ostream<char16_t>& DebugOutput::Wide()
{
    if (State().toConsole.load(std::memory_order_acquire))
        return Streams().consoleWide;
    return Streams().wide;
}

void DebugOutput::AttachConsole()
{
    AllocConsole();
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(output, &info)) {
        info.dwSize.Y = 500;
        SetConsoleScreenBufferSize(output, info.dwSize);
    }

    std::FILE* stream = nullptr;
    freopen_s(&stream, "CONOUT$", "w", stdout);
    freopen_s(&stream, "CONIN$", "r", stdin);
    freopen_s(&stream, "CONOUT$", "w", stderr);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::ios::sync_with_stdio(true);

    State().toConsole.store(true, std::memory_order_release);
}

void DebugOutput::SetUdpTarget(const char* host, std::int32_t port)
{
    // A port past 65535 names no target: the settings stay as they were.
    // Zero or less leaves the UDP target, as before.
    if (port > 0xFFFF)
        return;
    UdpState& udp = State().udp;
    std::lock_guard guard(udp.lock);
    if (host != nullptr)
        udp.host = host;
    udp.port.store(port, std::memory_order_release);
}

void DebugOutput::SendUdp(const char* host, std::int32_t port, const char* text)
{
    if (ValidPort(port))
        SendUdpTo(State().udp, host, port, text);
}

void DebugOutput::Send(const char* text)
{
    if (UdpTargetSet())
        SendToUdpTarget(text);
    else
        OutputDebugStringA(text);
}

void DebugOutput::Send(const char16_t* text)
{
    if (!UdpTargetSet()) {
        OutputDebugStringW(text);
        return;
    }
    const char16_t* source = text;
    const char16_t* sourceEnd = text + std::char_traits<char16_t>::length(text);
    // A UTF-16 unit becomes at most three bytes of UTF-8.
    std::string narrow(static_cast<std::size_t>(sourceEnd - source) * 3 + 1, '\0');
    char* target = narrow.data();
    Utf16ToUtf8(&source, sourceEnd, &target, narrow.data() + narrow.size() - 1, true);
    narrow.resize(static_cast<std::size_t>(target - narrow.data()));
    SendToUdpTarget(narrow.c_str());
}
