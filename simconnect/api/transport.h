#pragma once
// A connected link between a SimConnect client and the simulator: a TCP
// socket, or (Windows) the simulator's named pipe. The client layer and the
// simulator stand-in both talk through it. TCP is a byte stream; on the pipe
// the simulator may take each write as one message, so a client writes each
// packet whole in a write of its own there.
#include "core/net.h"
#include "core/pipe.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

namespace scwire {

class Transport {
public:
    virtual ~Transport() = default;
    // 0, or the error number of the failure.
    virtual int sendAll(std::string_view bytes) = 0;
    // Blocks up to timeout (0: a look) until something can be received.
    virtual net::Wait waitReadable(std::chrono::milliseconds timeout) = 0;
    // After Ready: what has arrived, or closed, or the error.
    virtual net::ReceiveResult receive(char* buffer, std::size_t capacity) = 0;
    // The error number of a failed wait.
    virtual int lastError() const = 0;
    // The peer may take each write as one message (the pipe): a packet then
    // goes whole, in a write of its own.
    virtual bool writesMessages() const = 0;
    // Each receive takes bytes of one message, the last of them marked
    // messageEnd (the server's end of a message-mode pipe).
    virtual bool readsMessages() const = 0;
};

std::unique_ptr<Transport> gf_tcpTransport(net::Socket socket);
std::unique_ptr<Transport> gf_pipeTransport(npipe::Pipe pipe);

} // namespace scwire
