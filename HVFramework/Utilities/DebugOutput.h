// The program's diagnostics: a narrow and a wide output stream that go to
// the debugger output, to a console, or as UDP datagrams to a listener.
// Nothing is written to files.
//
// Each thread writes to streams of its own, so diagnostics written on
// several threads never race and every piece that leaves a stream holds the
// text of one thread only. A piece leaves when the stream is flushed, when a
// run of text would take the buffer past 1023 characters, and when the thread
// ends.
#pragma once

#include "Utilities/WideStreamLocale.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>

// Collects characters and sends them to the current debug destination when
// synchronised, in pieces of at most 1023 characters for text written in
// runs (single characters go through the string buffer's usual growth).
// Destroying a buffer that still holds text sends it first.
template <class C>
class basic_debugbuf : public std::basic_stringbuf<C>
{
public:
    // The longest piece a run of text is cut into.
    static constexpr std::streamsize kPieceLength = 1023;

    basic_debugbuf() : std::basic_stringbuf<C>(std::ios_base::out) {}
    ~basic_debugbuf() override;

protected:
    std::streamsize xsputn(const C* text, std::streamsize count) override;
    // Sends the held text (possibly empty) and empties the buffer; 0.
    int sync() override;

private:
    std::streamsize Held() const { return this->pptr() - this->pbase(); }
};

// An output stream over a debug buffer of its own. The wide stream formats
// numbers with the facets of HV::WideStreamLocale.
template <class C>
class basic_dostream : public std::basic_ostream<C>
{
public:
    basic_dostream();
    ~basic_dostream() override;

private:
    std::unique_ptr<basic_debugbuf<C>> m_buffer;
};

// The process's debug destinations. The destination is chosen at start-up,
// before other threads write: the debugger output by default,
// AttachConsole for a console, SetUdpTarget for datagrams.
class DebugOutput
{
public:
    // Where all framework diagnostics are written: the calling thread's debug
    // streams, or the console's error streams after AttachConsole.
    static std::ostream& Narrow();
    static std::basic_ostream<char16_t>& Wide();

    // Makes a console with a 500-line screen buffer, binds the C runtime's
    // standard streams to it, unbuffered, and makes its error streams the
    // current streams (the wide one writes UTF-8).
    static void AttachConsole();
    // Sends debug text as UDP datagrams to `port` (0 or less: back to the
    // debugger output) of `host`, which is kept when one is given. With no
    // host the computer's own address is used. The address is resolved once,
    // at the first datagram.
    static void SetUdpTarget(const char* host, std::int32_t port);
    // Sends `text` as one datagram to the UDP target, set up at the first
    // call from `host` (or null) and `port`: that first call also sends the
    // banner "*** APPLICATION Launched on ", the address, "***\n". An empty
    // text sends nothing more; a send error is ignored.
    static void SendUdp(const char* host, std::int32_t port, const char* text);

private:
    template <class C>
    friend class basic_debugbuf;

    // The flush of a debug buffer: `text` to the debugger output or the UDP
    // target.
    static void Send(const char* text);
    static void Send(const char16_t* text);
};

extern template class basic_debugbuf<char>;
extern template class basic_debugbuf<char16_t>;
extern template class basic_dostream<char>;
extern template class basic_dostream<char16_t>;
