// Native builds: no named pipes. Every call fails with ERR_NOT_SUPPORTED, so
// the code above them can still be built and tested for that answer.
#include "core/pipe.h"

namespace npipe {

struct PipeState {};
struct PipeServerState {};

void PipeStateDeleter::operator()(PipeState* state) const
{
    delete state;
}

void PipeServerStateDeleter::operator()(PipeServerState* state) const
{
    delete state;
}

bool gf_pipesSupported()
{
    return false;
}

int gf_lastPipeError()
{
    return ERR_NOT_SUPPORTED;
}

PipeResult gf_pipeConnect(const std::string& /*name*/)
{
    return PipeResult{Pipe{}, ERR_NOT_SUPPORTED};
}

int gf_pipeSendAll(Pipe& /*pipe*/, std::string_view /*data*/, std::chrono::milliseconds /*timeout*/)
{
    return ERR_NOT_SUPPORTED;
}

net::Wait gf_pipeWaitReadable(Pipe& /*pipe*/, std::chrono::milliseconds /*timeout*/)
{
    return net::Wait::Error;
}

net::ReceiveResult gf_pipeReceive(Pipe& /*pipe*/, char* /*buffer*/, std::size_t /*capacity*/)
{
    net::ReceiveResult result;
    result.error = ERR_NOT_SUPPORTED;
    return result;
}

bool gf_pipeReadsMessages(const Pipe& /*pipe*/)
{
    return false;
}

PipeServerResult gf_pipeListen(const std::string& /*name*/, PipeMode /*mode*/)
{
    return PipeServerResult{PipeServer{}, ERR_NOT_SUPPORTED};
}

PipeResult PipeServer::accept(std::chrono::milliseconds /*timeout*/)
{
    return PipeResult{Pipe{}, ERR_NOT_SUPPORTED};
}

} // namespace npipe
