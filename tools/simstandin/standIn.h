#pragma once
// The whole stand-in: the simulator's port with one client session at a
// time, the inspection channel, and the world they share.
#include "tools/simstandin/options.h"
#include "tools/simstandin/scenario.h"
#include "tools/simstandin/session.h"
#include "tools/simstandin/world.h"

#include "simconnect/api/transport.h"

#include "core/net.h"
#include "core/pipe.h"

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

namespace simstandin {

class StandIn {
public:
    // Listens on 127.0.0.1 at options.port (and options.inspectPort) and
    // starts serving. Throws std::runtime_error naming the port when a bind
    // fails, or the record file when it cannot be written.
    StandIn(const Options& options, const Scenario& scenario);
    // Serves on listening sockets the caller bound (tests pick free ports);
    // no inspection channel when that socket is not valid, and a pipe only
    // when the server is valid.
    StandIn(const Options& options, const Scenario& scenario, net::Socket listener, net::Socket inspectListener,
            npipe::PipeServer pipeServer = {});
    // Stops, and writes the picture when options.svgPath is set.
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    // One inspection command, as the channel takes it (see control.h).
    std::string command(std::string_view line);
    // After a quit, or stop().
    bool finished() const { return m_stop.load(); }
    void stop() { m_stop.store(true); }

private:
    void start();
    void serveClients();
    std::unique_ptr<scwire::Transport> acceptClient();
    void serveInspection();

    Options m_options;
    SessionSettings m_settings;
    SharedWorld m_world;
    net::Socket m_listener;
    net::Socket m_inspectListener;
    npipe::PipeServer m_pipeServer;
    std::atomic<bool> m_stop{false};
    std::thread m_clients;
    std::thread m_inspection;
};

// The simulator's pipe under that name, where pipes exist and the name is not
// empty (else no server): a message pipe, as a client of the simulator must
// expect, on which each write of the client is judged as one packet. Throws
// std::runtime_error when the pipe cannot be made.
npipe::PipeServer gf_listenOnPipe(const std::string& name);

// The open reply of the simulator version.
records::Identity gf_identity(SimVersion sim);
// The open reply of options.sim, and the record forms of the options.
SessionSettings gf_sessionSettings(const Options& options);
FrameSettings gf_frameSettings(const Options& options);
// What the options set in the world at the start: refusals, the call record, the trace.
void gf_applyOptions(const Options& options, World& world);
// At the end: the picture and the trace, when the options name their files (failures logged).
void gf_writeFinalFiles(const Options& options, const World& world);

} // namespace simstandin
