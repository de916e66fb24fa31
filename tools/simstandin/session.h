#pragma once
// One client connection: the open handshake, the calls, and what the
// simulator sends on its own (Sim events, frames, periodic data, notices).
// SessionCore is the simulator's side without a transport; gf_serveSession
// runs it over a socket or pipe, the stepped stand-in over an in-process link.
#include "tools/simstandin/records.h"
#include "tools/simstandin/world.h"

#include "simconnect/api/transport.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace simstandin {

struct SessionSettings {
    records::Identity identity;
    std::uint32_t newestProtocol = 6; // 5 for MSFS 2020
    // The forms servers differ in (Options).
    std::size_t openBytes = records::OPEN_BYTES_FULL;
    std::size_t stringVMultiple = 1;
    bool emptyByTypeReply = true;
};

// A message of a client on the message pipe that does not hold exactly one
// whole packet: several back to back, or part of one.
struct MessageFault {
    std::string what;
    std::size_t bytes = 0;            // the message's length
    std::size_t packets = 0;          // whole packets from its start
    std::size_t firstPacketBytes = 0; // the first packet, when it is whole
};

// Judges one message; `message` holds its first bytes, messageBytes is its
// length. Nothing when it is one whole packet, or when its first size is no
// packet's (the session's reader rejects that as malformed).
std::optional<MessageFault> gf_messageFault(std::string_view message, std::size_t messageBytes);

enum class SessionEnd { ClosedByClient, Refused, Malformed, NoOpen, ReceiveFailed, SendFailed, Quit, Stopped };
const char* gf_sessionEndText(SessionEnd end);

class SessionCore {
public:
    explicit SessionCore(const SessionSettings& settings);
    ~SessionCore();
    SessionCore(const SessionCore&) = delete;
    SessionCore& operator=(const SessionCore&) = delete;

    // Bytes from the client; each whole call is handled at once, at the
    // world's time. A malformed message ends the session (logged).
    void receive(World& world, std::string_view bytes);
    // One message of a client on the message pipe, which the simulator
    // takes as one packet. Any other message is the client's fault: it is
    // reported (log, call record, the world's count) and only its first
    // whole packet is handled.
    void receiveMessage(World& world, std::string_view message, std::size_t messageBytes);
    // What the simulator does on its own: notices, the frames the world has
    // run since the last tick, periodic data due at the world's time.
    void tick(World& world);
    // When tick() next has something to send, at most `poll` after `now`.
    Clock::time_point nextDue(const World& world, Clock::time_point now, Clock::duration poll) const;
    // The records to send, taken.
    std::string takeOutput();

    std::optional<SessionEnd> ended() const;
    bool opened() const;
    // Ends the session for that reason (if not ended yet) and tells the world.
    void finish(World& world, SessionEnd why);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// Serves the connection until it ends; a malformed message ends only this
// session (logged), never the stand-in. A transport that reads messages is
// served message by message.
SessionEnd gf_serveSession(scwire::Transport& transport, SharedWorld& world, const SessionSettings& settings,
                           const std::atomic<bool>& stop);

} // namespace simstandin
