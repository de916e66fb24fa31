#pragma once
// Named pipes behind one small interface, shaped like core/net.h: the
// simulator's local connection is a duplex pipe, and the simulator stand-in
// serves one in its Windows build. A client reads every pipe as a byte
// stream; a server may create its pipe in message mode, where each write is
// one message and its reads stop at the end of each. Only Windows has them;
// in native builds every call fails with ERR_NOT_SUPPORTED.
//
// Error numbers are Windows' own (0 when none). Nothing throws. A Pipe or
// PipeServer is used by one thread at a time. No call waits longer than the
// timeout it is given, so a thread that has to stop is never held by a pipe.
#include "core/net.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace npipe {

// Windows error numbers the program tests for.
constexpr int ERR_FILE_NOT_FOUND = 2; // no server has the pipe
constexpr int ERR_INVALID_HANDLE = 6; // a closed Pipe or PipeServer
constexpr int ERR_NOT_SUPPORTED = 50;
constexpr int ERR_BROKEN_PIPE = 109;  // a read after the peer closed: received as `closed`
constexpr int ERR_INVALID_NAME = 123; // not a pipe's name
constexpr int ERR_PIPE_BUSY = 231;    // every instance is taken
constexpr int ERR_PIPE_CLOSING = 232; // a write after the peer closed
constexpr int ERR_TIMEOUT = 1460;

// How long gf_pipeSendAll waits for the peer to take a send.
constexpr std::chrono::milliseconds SEND_TIMEOUT{5000};

// How a server's pipe carries writes: as one stream of bytes, or each write
// as a message of its own, read one at a time.
enum class PipeMode { Byte, Message };

bool gf_pipesSupported();

// The error of the last call of this thread that returned net::Wait::Error.
int gf_lastPipeError();

struct PipeState;
struct PipeServerState;
struct PipeStateDeleter {
    void operator()(PipeState* state) const;
};
struct PipeServerStateDeleter {
    void operator()(PipeServerState* state) const;
};

// One connected end, client or server. Closing it (or letting it go) cancels
// its I/O and waits for that to finish before the handle is closed.
class Pipe {
public:
    Pipe() = default;
    // The state and state() belong to the platform code; to others it is opaque.
    explicit Pipe(std::unique_ptr<PipeState, PipeStateDeleter> state) : m_state(std::move(state)) {}
    Pipe(Pipe&&) noexcept = default;
    Pipe& operator=(Pipe&&) noexcept = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() = default;

    bool valid() const { return m_state != nullptr; }
    void close() { m_state.reset(); }
    PipeState* state() const { return m_state.get(); }

private:
    // On the heap: the system writes into it while a read is pending, so it
    // must not move with the Pipe.
    std::unique_ptr<PipeState, PipeStateDeleter> m_state;
};

struct PipeResult {
    Pipe pipe;
    int error = 0;
};

// Connects to a server's pipe by its full name, UTF-8: "\\.\pipe\..." on this
// PC, "\\server\pipe\..." on another (a host name or address, checked). Never
// waits for a busy pipe: that is ERR_PIPE_BUSY, and the caller tries later.
// Another PC's pipe goes through the network redirector, which takes its own
// time to give up on a server that does not answer.
PipeResult gf_pipeConnect(const std::string& name);

// Sends every byte in one write, never cut: on a message pipe the data is
// one message. 0, or the error. ERR_TIMEOUT when the peer has not taken it
// within `timeout` (of its last progress): part of the data may have gone, so
// the pipe is of no more use.
int gf_pipeSendAll(Pipe& pipe, std::string_view data, std::chrono::milliseconds timeout = SEND_TIMEOUT);

// Waits up to `timeout` (0: only looks) until something can be received: bytes,
// the peer's close or a read error. Ready also when the last receive left
// bytes behind. Error only for a closed Pipe or a failed wait.
net::Wait gf_pipeWaitReadable(Pipe& pipe, std::chrono::milliseconds timeout);

// Takes up to `capacity` bytes of what arrived; never blocks. With nothing
// there yet: no bytes, no error, not closed. `closed` once the peer closed.
// A pipe that reads messages takes bytes of one message at a time and marks
// `messageEnd` on the receive that takes a message's last byte.
net::ReceiveResult gf_pipeReceive(Pipe& pipe, char* buffer, std::size_t capacity);

// True for the server's end of a message-mode pipe: its receives stop at
// each message's end.
bool gf_pipeReadsMessages(const Pipe& pipe);

// The server side: keeps one instance of the pipe listening, so a client finds
// it between the calls of accept. Closing it cancels a listening instance's
// wait before its handle is closed; pipes it handed out stay open.
class PipeServer {
public:
    PipeServer() = default;
    explicit PipeServer(std::unique_ptr<PipeServerState, PipeServerStateDeleter> state) : m_state(std::move(state)) {}
    PipeServer(PipeServer&&) noexcept = default;
    PipeServer& operator=(PipeServer&&) noexcept = default;
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;
    ~PipeServer() = default;

    bool valid() const { return m_state != nullptr; }
    void close() { m_state.reset(); }

    // Waits up to `timeout` (0: only looks) for a client; ERR_TIMEOUT when none came.
    PipeResult accept(std::chrono::milliseconds timeout);

private:
    std::unique_ptr<PipeServerState, PipeServerStateDeleter> m_state;
};

struct PipeServerResult {
    PipeServer server;
    int error = 0;
};

// Creates the pipe under its full name, UTF-8; the ends it hands out read
// in the pipe's mode.
PipeServerResult gf_pipeListen(const std::string& name, PipeMode mode = PipeMode::Byte);

} // namespace npipe
