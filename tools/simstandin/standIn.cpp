/*
 * Runs the simulator's side as a service: one thread takes clients from a TCP port or a pipe, one
 * at a time, and a second, optional one answers text commands. The two share one SharedWorld and
 * the flag m_stop, which ends both loops. The constructor sets the options in the world before it
 * starts the threads. The destructor sets the flag, joins the threads and only then writes the
 * picture and the trace. The free functions turn Options into the settings these steps need.
 */
#include "tools/simstandin/standIn.h"

#include "tools/simstandin/control.h"
#include "tools/simstandin/svg.h"

#include <fmt/format.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace simstandin {
namespace {

constexpr std::chrono::milliseconds ACCEPT_POLL{5}; // the world moves on between connections too
// Also about how long the inspection thread may take to notice m_stop while it waits for a
// connection or for data.
constexpr std::chrono::milliseconds INSPECT_POLL{50};
// Bounds what pending can grow to when an inspector sends data without a line end.
constexpr std::size_t MAX_COMMAND_BYTES = 1u << 20;

net::Socket lf_listen(std::uint16_t port, std::string_view what)
{
    auto bound = net::gf_tcpListen(port);
    if (bound.error != 0) {
        throw std::runtime_error(
            fmt::format("cannot listen on 127.0.0.1:{} for {}: error {}", port, what, bound.error));
    }
    // The socket is a member of a local, which a return statement does not move by itself.
    return std::move(bound.socket);
}

} // namespace

// An empty server means "no pipe" and is no error; callers ask valid() before they use it.
npipe::PipeServer gf_listenOnPipe(const std::string& name)
{
    if (name.empty() || !npipe::gf_pipesSupported()) {
        return {};
    }
    auto listening = npipe::gf_pipeListen(name, npipe::PipeMode::Message);
    if (listening.error != 0) {
        throw std::runtime_error(fmt::format("cannot serve the pipe {}: error {}", name, listening.error));
    }
    return std::move(listening.server);
}

FrameSettings gf_frameSettings(const Options& options)
{
    return {options.frameRate, options.frameJitterFps, options.seed};
}

void gf_applyOptions(const Options& options, World& world)
{
    world.refuseOpens = options.refuseOpens;
    world.mismatchOpens = options.mismatchOpens;
    // The option holds fractional seconds, which do not convert to the clock's ticks without a
    // cast; 0.25 stands for 250 ms.
    world.openDelay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.openDelayS));
    world.rawCalls = options.rawCalls;
    // The set holds upper-case titles, so a lookup has to pass its title through gf_upper too.
    for (const auto& title : options.refusedTitles) {
        world.refusedTitles.insert(gf_upper(title));
    }
    if (options.installedTitles) {
        // Emplaced before the loop, so a list that is given but empty stays distinct from no list
        // at all.
        auto& installed = world.installedTitles.emplace();
        for (const auto& title : *options.installedTitles) {
            installed.insert(gf_upper(title));
        }
    }
    if (!options.recordPath.empty()) {
        world.calls.recordTo(options.recordPath);
    }
    if (!options.tracePath.empty()) {
        world.trace.start();
    }
}

// Each file has its own try block, so a picture that fails does not cost the trace. The destructor
// calls this, and an exception escaping from there would end the program.
void gf_writeFinalFiles(const Options& options, const World& world)
{
    if (!options.svgPath.empty()) {
        try {
            gf_writeFile(options.svgPath, gf_sceneSvg(world));
        } catch (const std::exception& e) {
            gf_say(fmt::format("the picture: {}", e.what()));
        }
    }
    if (!options.tracePath.empty()) {
        try {
            gf_writeTraceFile(world.trace, options.tracePath);
        } catch (const std::exception& e) {
            gf_say(fmt::format("the trace: {}", e.what()));
        }
    }
}

records::Identity gf_identity(SimVersion sim)
{
    switch (sim) {
    case SimVersion::Msfs2020: return {"KittyHawk", {11, 0, 282174, 999}, {11, 0, 62651, 3}};
    case SimVersion::Msfs2024: return {"SunRise", {12, 1, 282174, 999}, {12, 1, 62651, 3}};
    }
    // Reached only by a value outside the enumerators. As the switch has no default, a compiler
    // can warn when a new version lacks its case.
    throw std::invalid_argument("unknown simulator version");
}

// The braces fill SessionSettings by position. openBytes and stringVMultiple have the same type,
// so swapping them would still compile.
SessionSettings gf_sessionSettings(const Options& options)
{
    // MSFS 2020 serves protocols up to its own, 5; MSFS 2024 up to 6.
    return {gf_identity(options.sim), options.sim == SimVersion::Msfs2020 ? 5u : 6u, options.openBytes,
            options.stringVMultiple, options.emptyByTypeReply};
}

// Binds the ports and the pipe while making the arguments of the other constructor, so a bind that
// fails throws before any thread exists. Without options.inspectPort an empty socket is passed on,
// and no inspection thread starts.
StandIn::StandIn(const Options& options, const Scenario& scenario)
    : StandIn(options, scenario, lf_listen(options.port, "the simulator"),
              options.inspectPort ? lf_listen(*options.inspectPort, "the inspection channel") : net::Socket{},
              gf_listenOnPipe(options.pipeName))
{}

StandIn::StandIn(const Options& options, const Scenario& scenario, net::Socket listener, net::Socket inspectListener,
                 npipe::PipeServer pipeServer)
    : m_options(options), m_settings{gf_sessionSettings(options)},
      m_world(scenario, Clock::now(), gf_frameSettings(options)), m_listener(std::move(listener)),
      m_inspectListener(std::move(inspectListener)), m_pipeServer(std::move(pipeServer))
{
    {
        // Done before the threads start, so the first client already meets these options, and a
        // record file that cannot be written throws with nothing running. The scope gives the lock
        // back before the threads need it.
        auto world = m_world.lock();
        gf_applyOptions(options, *world);
    }
    gf_say(fmt::format("simulator {} on {}{}{}", m_settings.identity.applicationName, net::gf_localAddress(m_listener),
                       m_pipeServer.valid() ? " and " + options.pipeName : "",
                       m_inspectListener.valid() ? ", inspection on " + net::gf_localAddress(m_inspectListener) : ""));
    m_clients = std::thread([this] { serveClients(); });
    if (m_inspectListener.valid()) {
        m_inspection = std::thread([this] { serveInspection(); });
    }
}

// The order matters. Without the flag the joins could wait forever, and the files are written
// after them so that neither thread still changes the world. m_inspection is joinable only when
// there was an inspection socket.
StandIn::~StandIn()
{
    m_stop.store(true);
    if (m_clients.joinable()) {
        m_clients.join();
    }
    if (m_inspection.joinable()) {
        m_inspection.join();
    }
    auto world = m_world.lock();
    gf_writeFinalFiles(m_options, *world);
}

// The inspection thread calls this, and other threads may too. It hands the SharedWorld on without
// holding its lock.
std::string StandIn::command(std::string_view line)
{
    return gf_runCommand(m_world, m_options.svgPath, line);
}

// Alternates between moving the idle world on and a short wait for a client. Exceptions are caught
// here because one that leaves a thread's function ends the program.
void StandIn::serveClients()
{
    try {
        while (!m_stop.load()) {
            {
                // The scope releases the lock before the wait for a client, so commands can reach
                // the world meanwhile.
                auto world = m_world.lock();
                world->advance(Clock::now());
                world->takeFrames(); // nobody to send them to
                // Nobody to tell: a quit ends the stand-in at once.
                for (const auto& notice : world->notices) {
                    world->quitRequested = world->quitRequested || notice.kind == Notice::Kind::Quit;
                }
                world->notices.clear();
                if (world->quitRequested) {
                    break;
                }
            }
            if (const auto transport = acceptClient()) {
                // Blocks until the session ends, so a second client is not accepted before then.
                // However it ended, the loop goes on and checks m_stop.
                gf_serveSession(*transport, m_world, m_settings, m_stop);
            }
        }
    } catch (const std::exception& e) {
        gf_say(fmt::format("serveClients: {}", e.what()));
    }
    // Reached after a quit, a stop or an exception alike. It ends the inspection thread's loops
    // and makes finished() true.
    m_stop.store(true);
}

// A client on the TCP port or the pipe, or nothing after a short wait.
std::unique_ptr<scwire::Transport> StandIn::acceptClient()
{
    // With a pipe the wait is shared between both listeners. In whole milliseconds 5 / 2 is 2, so
    // a round without a client waits about 4 ms.
    const auto poll = m_pipeServer.valid() ? ACCEPT_POLL / 2 : ACCEPT_POLL;
    const auto ready = net::gf_waitReadable(m_listener, poll);
    // The pipe gets its turn only when no TCP client is waiting. A wait that failed takes the path
    // of a failed accept: its error code is thrown and ends serveClients.
    if (ready != net::Wait::Timeout) {
        auto accepted = ready == net::Wait::Ready ? net::gf_tcpAccept(m_listener)
                                                  : net::BindResult{net::Socket{}, net::gf_lastNetError()};
        if (accepted.error != 0) {
            throw std::runtime_error(fmt::format("accepting a client failed with error {}", accepted.error));
        }
        net::gf_setNoDelay(accepted.socket);
        return scwire::gf_tcpTransport(std::move(accepted.socket));
    }
    if (!m_pipeServer.valid()) {
        return nullptr;
    }
    auto connected = m_pipeServer.accept(poll);
    if (connected.error == npipe::ERR_TIMEOUT) {
        return nullptr;
    }
    if (connected.error != 0) {
        throw std::runtime_error(fmt::format("accepting a client on the pipe failed with error {}", connected.error));
    }
    return scwire::gf_pipeTransport(std::move(connected.pipe));
}

void StandIn::serveInspection()
{
    try {
        std::vector<char> chunk(64 * 1024);
        while (!m_stop.load()) {
            if (net::gf_waitReadable(m_inspectListener, INSPECT_POLL) != net::Wait::Ready) {
                continue;
            }
            auto accepted = net::gf_tcpAccept(m_inspectListener);
            if (accepted.error != 0) {
                throw std::runtime_error(fmt::format("accepting an inspector failed with error {}", accepted.error));
            }
            // Keeps an unfinished line between reads: when "a", a line end and "b" arrive, a is
            // run and b waits for the rest. Each connection starts with an empty one.
            std::string pending;
            while (!m_stop.load()) {
                const auto ready = net::gf_waitReadable(accepted.socket, INSPECT_POLL);
                if (ready == net::Wait::Timeout) {
                    continue;
                }
                const auto received = ready == net::Wait::Ready
                                          ? net::gf_receive(accepted.socket, chunk.data(), chunk.size())
                                          : net::ReceiveResult{.error = net::gf_lastNetError()};
                if (received.error != 0 || received.closed) {
                    break;
                }
                pending.append(chunk.data(), received.bytes);
                std::string answers;
                for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                    // The view points into pending, so the command must be done before the erase
                    // below.
                    answers += command(std::string_view(pending).substr(0, end)) + "\n";
                    pending.erase(0, end + 1);
                }
                // The complete lines are gone by now, so the limit applies to the unfinished one
                // alone.
                if (pending.size() > MAX_COMMAND_BYTES) {
                    gf_say("inspection: a command line longer than 1 MiB; connection closed");
                    break;
                }
                if (!answers.empty() && net::gf_sendAll(accepted.socket, answers) != 0) {
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        gf_say(fmt::format("serveInspection: {}", e.what()));
        m_stop.store(true);
    }
}

} // namespace simstandin
