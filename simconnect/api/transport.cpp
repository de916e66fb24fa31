/*
 * Puts one interface over two kinds of connected handle, a TCP socket and a named pipe, so callers
 * send, wait and receive without knowing which they hold. Both adapters are local to this source
 * and are made by the two factory functions, which move the handle into the object that then owns
 * it.
 */
#include "simconnect/api/transport.h"

namespace scwire {
namespace {

class TcpTransport final : public Transport {
public:
    explicit TcpTransport(net::Socket socket) : m_socket(std::move(socket)) {}
    int sendAll(std::string_view bytes) override { return net::gf_sendAll(m_socket, bytes); }
    net::Wait waitReadable(std::chrono::milliseconds timeout) override
    {
        return net::gf_waitReadable(m_socket, timeout);
    }
    net::ReceiveResult receive(char* buffer, std::size_t capacity) override
    {
        return net::gf_receive(m_socket, buffer, capacity);
    }
    // The number is the net layer's last error, not one kept for this socket, so read it straight
    // after the failed wait.
    int lastError() const override { return net::gf_lastNetError(); }
    bool writesMessages() const override { return false; }
    bool readsMessages() const override { return false; }

private:
    net::Socket m_socket;
};

class PipeTransport final : public Transport {
public:
    explicit PipeTransport(npipe::Pipe pipe) : m_pipe(std::move(pipe)) {}
    int sendAll(std::string_view bytes) override { return npipe::gf_pipeSendAll(m_pipe, bytes); }
    net::Wait waitReadable(std::chrono::milliseconds timeout) override
    {
        return npipe::gf_pipeWaitReadable(m_pipe, timeout);
    }
    net::ReceiveResult receive(char* buffer, std::size_t capacity) override
    {
        return npipe::gf_pipeReceive(m_pipe, buffer, capacity);
    }
    int lastError() const override { return npipe::gf_lastPipeError(); }
    bool writesMessages() const override { return true; }
    // Asked of the pipe itself, as the answer depends on its end and mode, while writes on a pipe
    // count as messages in either case.
    bool readsMessages() const override { return npipe::gf_pipeReadsMessages(m_pipe); }

private:
    npipe::Pipe m_pipe;
};

} // namespace

std::unique_ptr<Transport> gf_pipeTransport(npipe::Pipe pipe)
{
    return std::make_unique<PipeTransport>(std::move(pipe));
}

std::unique_ptr<Transport> gf_tcpTransport(net::Socket socket)
{
    return std::make_unique<TcpTransport>(std::move(socket));
}

} // namespace scwire
