// Windows: named pipes with overlapped I/O. Every wait is on an event with a
// timeout, and no I/O outlives its handle: it is cancelled and waited for first.
#include "core/pipe.h"

#include "core/errors.h"
#include "core/log.h"
#include "core/textConvert.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace npipe {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t READ_BUFFER_BYTES = 64 * 1024;
// The system's buffers of a server instance. A longer write waits until the
// peer has read enough of it.
constexpr DWORD PIPE_BUFFER_BYTES = 64 * 1024;
// One write takes at most this much: its length is a DWORD.
constexpr std::size_t MAX_WRITE_BYTES = 0x7FFFFFFF;
// A cancelled pipe I/O ends at once; this only bounds a system that fails to.
constexpr DWORD CANCEL_WAIT_MS = 2000;
constexpr std::string_view PIPE_PREFIX = "\\\\.\\pipe\\";
constexpr std::size_t MAX_SERVER_NAME_CHARS = 253; // the longest DNS name

thread_local int g_lastPipeError = 0;

DWORD lf_remainingMs(Clock::time_point deadline)
{
    // Rounded up: a 1 ms wait cut to 0 would turn the caller's loop into a spin.
    // Never INFINITE (0xFFFFFFFF): every wait here ends.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<DWORD>(std::clamp<long long>(left, 0, 0x7FFFFFFF));
}

Clock::time_point lf_deadline(std::chrono::milliseconds timeout)
{
    return Clock::now() + std::clamp(timeout, std::chrono::milliseconds{0}, std::chrono::milliseconds{0x7FFFFFFF});
}

int lf_lastError()
{
    return static_cast<int>(GetLastError());
}

HANDLE lf_newEvent()
{
    // Manual reset: overlapped I/O requires it, and a finished read's event
    // stays set until the next read starts.
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// Cancels one pending I/O and waits for it to end; false when it did not,
// so its OVERLAPPED and buffer must stay allocated.
bool lf_cancel(HANDLE handle, OVERLAPPED& overlap, HANDLE event)
{
    // ERROR_NOT_FOUND when it had already finished: its event is set then.
    CancelIoEx(handle, &overlap);
    if (WaitForSingleObject(event, CANCEL_WAIT_MS) != WAIT_OBJECT_0) {
        return false;
    }
    DWORD ignored = 0;
    GetOverlappedResult(handle, &overlap, &ignored, FALSE);
    return true;
}

void lf_closeEvent(HANDLE event)
{
    if (event != nullptr) {
        CloseHandle(event);
    }
}

int lf_wideName(const std::string& name, std::wstring& wide)
{
    try {
        wide = gf_utf8ToWide(name);
        return 0;
    } catch (const win32::Utf8ConversionException& e) {
        return static_cast<int>(e.errorCode());
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::exception&) {
        return ERROR_INVALID_NAME; // longer than a Windows call takes
    }
}

bool lf_isPipeName(std::string_view name)
{
    if (name.size() <= PIPE_PREFIX.size()) {
        return false;
    }
    return std::equal(PIPE_PREFIX.begin(), PIPE_PREFIX.end(), name.begin(),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

// A host name or address the network redirector can take, nothing more: no
// "?" of a device path, no separator, not only dots.
bool lf_isServerName(std::string_view server)
{
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    };
    return !server.empty() && server.size() <= MAX_SERVER_NAME_CHARS &&
           std::all_of(server.begin(), server.end(), allowed) &&
           server.find_first_not_of('.') != std::string_view::npos;
}

// "\\.\pipe\..." on this PC, or "\\server\pipe\..." on another.
bool lf_isClientPipeName(std::string_view name)
{
    if (lf_isPipeName(name)) {
        return true;
    }
    if (name.substr(0, 2) != "\\\\") {
        return false;
    }
    const auto serverEnd = name.find('\\', 2);
    if (serverEnd == std::string_view::npos || !lf_isServerName(name.substr(2, serverEnd - 2))) {
        return false;
    }
    // The part after the server as this PC's names have it.
    return lf_isPipeName("\\\\." + std::string(name.substr(serverEnd)));
}

} // namespace

struct PipeState {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE readEvent = nullptr;
    HANDLE writeEvent = nullptr;
    OVERLAPPED readOverlap{};
    OVERLAPPED writeOverlap{};
    bool readPending = false;
    bool writePending = false; // only after a write whose cancel did not end
    std::vector<char> buffer;  // a pending read's target, then its bytes until taken
    std::size_t start = 0;
    std::size_t end = 0;
    bool readsMessages = false;   // the server's end of a message-mode pipe
    bool messageComplete = false; // the buffer's bytes end their message
    bool closed = false;          // the peer closed: sticky
    int readError = 0;            // a read failed: sticky
};

void PipeStateDeleter::operator()(PipeState* state) const
{
    bool settled = true;
    if (state->readPending) {
        settled = lf_cancel(state->pipe, state->readOverlap, state->readEvent);
    }
    if (state->writePending) {
        settled = lf_cancel(state->pipe, state->writeOverlap, state->writeEvent) && settled;
    }
    if (state->pipe != INVALID_HANDLE_VALUE) {
        CloseHandle(state->pipe);
    }
    if (!settled) {
        gf_logAlert("npipe: a cancelled pipe I/O did not end; its buffers stay allocated");
        return;
    }
    lf_closeEvent(state->readEvent);
    lf_closeEvent(state->writeEvent);
    delete state;
}

namespace {

using StatePtr = std::unique_ptr<PipeState, PipeStateDeleter>;

// A state with its events and buffer but no pipe yet; null and the error on failure.
StatePtr lf_newState(int& error)
{
    StatePtr state;
    try {
        state.reset(new PipeState);
        state->buffer.resize(READ_BUFFER_BYTES);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    state->readEvent = lf_newEvent();
    state->writeEvent = lf_newEvent();
    if (state->readEvent == nullptr || state->writeEvent == nullptr) {
        error = lf_lastError();
        return nullptr;
    }
    state->readOverlap.hEvent = state->readEvent;
    state->writeOverlap.hEvent = state->writeEvent;
    return state;
}

bool lf_hasNews(const PipeState& state)
{
    return state.start < state.end || state.closed || state.readError != 0;
}

void lf_settleRead(PipeState& state, bool ok, DWORD bytes, DWORD error)
{
    state.readPending = false;
    state.start = 0;
    state.end = 0;
    // ERROR_MORE_DATA: a message longer than the buffer; the rest comes next.
    state.messageComplete = ok;
    if (ok || error == ERROR_MORE_DATA) {
        state.end = bytes;
    } else if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
        state.closed = true;
    } else {
        state.readError = static_cast<int>(error);
    }
}

// Starts a read unless one is pending or something waits to be taken. It
// may finish at once; a read of no bytes leaves no news.
void lf_startRead(PipeState& state)
{
    if (state.readPending || lf_hasNews(state)) {
        return;
    }
    ResetEvent(state.readEvent);
    const BOOL ok =
        ReadFile(state.pipe, state.buffer.data(), static_cast<DWORD>(state.buffer.size()), nullptr, &state.readOverlap);
    const DWORD error = ok ? 0 : GetLastError();
    if (!ok && error == ERROR_IO_PENDING) {
        state.readPending = true;
        return;
    }
    DWORD bytes = 0;
    if (ok || error == ERROR_MORE_DATA) {
        GetOverlappedResult(state.pipe, &state.readOverlap, &bytes, FALSE);
    }
    lf_settleRead(state, ok, bytes, error);
}

// The pending read after its event was set.
void lf_finishRead(PipeState& state)
{
    DWORD bytes = 0;
    const BOOL ok = GetOverlappedResult(state.pipe, &state.readOverlap, &bytes, FALSE);
    const DWORD error = ok ? 0 : GetLastError();
    if (!ok && error == ERROR_IO_INCOMPLETE) {
        return; // still pending
    }
    lf_settleRead(state, ok, bytes, error);
}

net::Wait lf_failedWait(int error)
{
    g_lastPipeError = error;
    return net::Wait::Error;
}

} // namespace

bool gf_pipesSupported()
{
    return true;
}

int gf_lastPipeError()
{
    return g_lastPipeError;
}

PipeResult gf_pipeConnect(const std::string& name)
{
    if (!lf_isClientPipeName(name)) {
        return PipeResult{Pipe{}, ERROR_INVALID_NAME};
    }
    std::wstring wide;
    if (const int error = lf_wideName(name, wide); error != 0) {
        return PipeResult{Pipe{}, error};
    }
    int error = 0;
    StatePtr state = lf_newState(error);
    if (!state) {
        return PipeResult{Pipe{}, error};
    }
    // SECURITY_IDENTIFICATION: the server may learn who connected but never act as us.
    state->pipe = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (state->pipe == INVALID_HANDLE_VALUE) {
        return PipeResult{Pipe{}, lf_lastError()};
    }
    return PipeResult{Pipe{std::move(state)}, 0};
}

int gf_pipeSendAll(Pipe& pipe, std::string_view data, std::chrono::milliseconds timeout)
{
    PipeState* state = pipe.state();
    if (state == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (state->writePending) {
        return ERR_TIMEOUT; // an earlier send timed out and its cancel never ended
    }
    if (data.size() > MAX_WRITE_BYTES) {
        return ERROR_INVALID_PARAMETER;
    }
    auto deadline = lf_deadline(timeout);
    // All of it in one write, never cut: a message pipe takes a write as one
    // message. A byte pipe may take part of it; the rest goes in the next.
    while (!data.empty()) {
        ResetEvent(state->writeEvent);
        BOOL ok = WriteFile(state->pipe, data.data(), static_cast<DWORD>(data.size()), nullptr, &state->writeOverlap);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            const DWORD waited = WaitForSingleObject(state->writeEvent, lf_remainingMs(deadline));
            if (waited != WAIT_OBJECT_0) {
                const int error = waited == WAIT_TIMEOUT ? ERR_TIMEOUT : lf_lastError();
                state->writePending = !lf_cancel(state->pipe, state->writeOverlap, state->writeEvent);
                return error;
            }
            ok = TRUE;
        }
        DWORD written = 0;
        if (!ok || !GetOverlappedResult(state->pipe, &state->writeOverlap, &written, FALSE)) {
            return lf_lastError();
        }
        if (written > 0) {
            data.remove_prefix(std::min<std::size_t>(written, data.size()));
            deadline = lf_deadline(timeout);
        } else if (Clock::now() >= deadline) {
            return ERR_TIMEOUT;
        }
    }
    return 0;
}

net::Wait gf_pipeWaitReadable(Pipe& pipe, std::chrono::milliseconds timeout)
{
    PipeState* state = pipe.state();
    if (state == nullptr) {
        return lf_failedWait(ERROR_INVALID_HANDLE);
    }
    const auto deadline = lf_deadline(timeout);
    for (;;) {
        lf_startRead(*state);
        if (state->readPending) {
            const DWORD waited = WaitForSingleObject(state->readEvent, lf_remainingMs(deadline));
            if (waited == WAIT_TIMEOUT) {
                return net::Wait::Timeout;
            }
            if (waited != WAIT_OBJECT_0) {
                return lf_failedWait(lf_lastError());
            }
            lf_finishRead(*state);
        }
        if (lf_hasNews(*state)) {
            return net::Wait::Ready;
        }
        // A read of no bytes: read again while there is time.
        if (Clock::now() >= deadline) {
            return net::Wait::Timeout;
        }
    }
}

net::ReceiveResult gf_pipeReceive(Pipe& pipe, char* buffer, std::size_t capacity)
{
    net::ReceiveResult result;
    PipeState* state = pipe.state();
    if (state == nullptr) {
        result.error = ERROR_INVALID_HANDLE;
        return result;
    }
    if (!lf_hasNews(*state) && gf_pipeWaitReadable(pipe, std::chrono::milliseconds{0}) == net::Wait::Error) {
        result.error = g_lastPipeError;
        return result;
    }
    if (state->start < state->end) {
        const std::size_t count = std::min(capacity, state->end - state->start);
        if (count > 0) {
            std::memcpy(buffer, state->buffer.data() + state->start, count);
        }
        state->start += count;
        result.bytes = count;
        result.messageEnd = state->readsMessages && state->messageComplete && state->start == state->end;
        // The next bytes flow into the buffer while the caller works on these.
        lf_startRead(*state);
    } else if (state->closed) {
        result.closed = true;
    } else {
        result.error = state->readError;
    }
    return result;
}

bool gf_pipeReadsMessages(const Pipe& pipe)
{
    const PipeState* state = pipe.state();
    return state != nullptr && state->readsMessages;
}

namespace {

// One listening instance of the server's pipe, with its pending connect.
struct Listener {
    HANDLE instance = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlap{};
    bool pending = false;
};

struct ListenerCloser {
    void operator()(Listener* listener) const
    {
        const bool settled = !listener->pending || lf_cancel(listener->instance, listener->overlap, listener->event);
        if (listener->instance != INVALID_HANDLE_VALUE) {
            CloseHandle(listener->instance);
        }
        if (!settled) {
            gf_logAlert("npipe: a cancelled pipe connect did not end; its buffers stay allocated");
            return;
        }
        lf_closeEvent(listener->event);
        delete listener;
    }
};

using ListenerPtr = std::unique_ptr<Listener, ListenerCloser>;

} // namespace

struct PipeServerState {
    std::wstring name;
    PipeMode mode = PipeMode::Byte;
    ListenerPtr listener;
};

void PipeServerStateDeleter::operator()(PipeServerState* state) const
{
    delete state;
}

namespace {

ListenerPtr lf_newListener(const std::wstring& name, PipeMode mode, int& error)
{
    ListenerPtr listener;
    try {
        listener.reset(new Listener);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    listener->event = lf_newEvent();
    if (listener->event == nullptr) {
        error = lf_lastError();
        return nullptr;
    }
    listener->overlap.hEvent = listener->event;
    const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
    const DWORD typeAndRead =
        mode == PipeMode::Message ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE : PIPE_TYPE_BYTE | PIPE_READMODE_BYTE;
    const DWORD pipeMode = typeAndRead | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    listener->instance = CreateNamedPipeW(name.c_str(), openMode, pipeMode, PIPE_UNLIMITED_INSTANCES, PIPE_BUFFER_BYTES,
                                          PIPE_BUFFER_BYTES, 0, nullptr);
    if (listener->instance == INVALID_HANDLE_VALUE) {
        error = lf_lastError();
        return nullptr;
    }
    return listener;
}

enum class Listen { Pending, Connected, Gone, Failed };

Listen lf_startListening(Listener& listener, int& error)
{
    ResetEvent(listener.event);
    if (ConnectNamedPipe(listener.instance, &listener.overlap)) {
        return Listen::Connected;
    }
    error = lf_lastError();
    switch (error) {
    case ERROR_IO_PENDING: listener.pending = true; return Listen::Pending;
    // A client may open the instance before the server waits for one.
    case ERROR_PIPE_CONNECTED: return Listen::Connected;
    case ERROR_NO_DATA: return Listen::Gone; // ... and may have closed it again
    default: return Listen::Failed;
    }
}

Listen lf_awaitClient(Listener& listener, DWORD waitMs, int& error)
{
    const DWORD waited = WaitForSingleObject(listener.event, waitMs);
    if (waited == WAIT_TIMEOUT) {
        return Listen::Pending;
    }
    if (waited != WAIT_OBJECT_0) {
        error = lf_lastError();
        return Listen::Failed;
    }
    DWORD ignored = 0;
    const BOOL ok = GetOverlappedResult(listener.instance, &listener.overlap, &ignored, FALSE);
    error = ok ? 0 : lf_lastError();
    if (!ok && error == ERROR_IO_INCOMPLETE) {
        return Listen::Pending;
    }
    listener.pending = false;
    if (ok) {
        return Listen::Connected;
    }
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ? Listen::Gone : Listen::Failed;
}

} // namespace

PipeServerResult gf_pipeListen(const std::string& name, PipeMode mode)
{
    if (!lf_isPipeName(name)) {
        return PipeServerResult{PipeServer{}, ERROR_INVALID_NAME};
    }
    std::unique_ptr<PipeServerState, PipeServerStateDeleter> state;
    try {
        state.reset(new PipeServerState);
    } catch (const std::bad_alloc&) {
        return PipeServerResult{PipeServer{}, ERROR_NOT_ENOUGH_MEMORY};
    }
    if (const int error = lf_wideName(name, state->name); error != 0) {
        return PipeServerResult{PipeServer{}, error};
    }
    state->mode = mode;
    int error = 0;
    state->listener = lf_newListener(state->name, mode, error);
    if (!state->listener) {
        return PipeServerResult{PipeServer{}, error};
    }
    return PipeServerResult{PipeServer{std::move(state)}, 0};
}

PipeResult PipeServer::accept(std::chrono::milliseconds timeout)
{
    if (!m_state) {
        return PipeResult{Pipe{}, ERROR_INVALID_HANDLE};
    }
    PipeServerState& server = *m_state;
    const auto deadline = lf_deadline(timeout);
    for (;;) {
        int error = 0;
        if (!server.listener) {
            server.listener = lf_newListener(server.name, server.mode, error);
            if (!server.listener) {
                return PipeResult{Pipe{}, error};
            }
        }
        Listener& listener = *server.listener;
        Listen outcome = listener.pending ? Listen::Pending : lf_startListening(listener, error);
        if (outcome == Listen::Pending) {
            outcome = lf_awaitClient(listener, lf_remainingMs(deadline), error);
        }
        switch (outcome) {
        case Listen::Pending: return PipeResult{Pipe{}, ERR_TIMEOUT};
        case Listen::Failed: server.listener.reset(); return PipeResult{Pipe{}, error};
        case Listen::Gone: server.listener.reset(); continue; // a fresh instance for the next client
        case Listen::Connected: break;
        }
        StatePtr state = lf_newState(error);
        if (!state) {
            server.listener.reset();
            return PipeResult{Pipe{}, error};
        }
        state->pipe = std::exchange(listener.instance, INVALID_HANDLE_VALUE);
        state->readsMessages = server.mode == PipeMode::Message;
        // A new instance at once, so a client arriving before the next accept
        // finds the pipe free rather than busy; if it fails, accept tries again.
        server.listener = lf_newListener(server.name, server.mode, error);
        return PipeResult{Pipe{std::move(state)}, 0};
    }
}

} // namespace npipe
