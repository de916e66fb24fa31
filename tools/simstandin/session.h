#pragma once
// One client connection: the open handshake, the calls, and what the
// simulator sends on its own (Sim events, frames, periodic data, notices).
#include "records.h"
#include "world.h"

#include "net.h"

#include <atomic>

namespace simstandin {

struct SessionSettings {
    records::Identity identity;
    double frameRate = 30.0;
};

enum class SessionEnd { ClosedByClient, Refused, Malformed, NoOpen, ReceiveFailed, SendFailed, Quit, Stopped };
const char* gf_sessionEndText(SessionEnd end);

// Serves the connection until it ends; a malformed message ends only this
// session (logged), never the stand-in.
SessionEnd gf_serveSession(net::Socket socket, SharedWorld& world, const SessionSettings& settings,
                           const std::atomic<bool>& stop);

} // namespace simstandin
