/*
 * Drives the simulated world and one client session on a clock that moves only inside step(). The
 * connector opens a session and hands out a peer; the peer's bytes go straight into the session,
 * and what the session answers gathers in one shared buffer until the peer fetches it. Each new
 * connection gets a higher number, and a peer acts only while its own number is the current one.
 * The peers and the connector share ownership of the state, so they may outlive the SteppedStandIn
 * object.
 */
#include "tools/simstandin/stepped.h"

#include "tools/simstandin/control.h"
#include "tools/simstandin/standIn.h"

#include <cmath>
#include <optional>
#include <stdexcept>

namespace simstandin {

// Locks: `mutex` (the session) first, then the world's own.
struct SteppedStandIn::Shared {
    // The world starts at the clock's zero point instead of the present time, so a run does not
    // depend on when it is started.
    Shared(const Options& options, const Scenario& scenario)
        : settings{gf_sessionSettings(options)}, world(scenario, Clock::time_point{}, gf_frameSettings(options))
    {}

    SessionSettings settings;
    SharedWorld world;
    std::mutex mutex;
    std::optional<SessionCore> session;
    std::uint64_t connection = 0; // which connection the session belongs to
    // Outlives the session on purpose: the last bytes of a session that has just ended wait here
    // for its peer.
    std::string toClient;         // not yet taken by the client

    // With `mutex` and the world held: takes what the session sends, and
    // lets it go once it has ended (refused, malformed, quit).
    void afterActivity(World& locked)
    {
        // The output must be taken before the reset below, or the session's last answer would be
        // lost with it.
        toClient += session->takeOutput();
        if (const auto ended = session->ended()) {
            session->finish(locked, *ended);
            session.reset();
        }
    }
    // With `mutex` held, the world not.
    void endSession(SessionEnd why)
    {
        // Does nothing without a session, so callers need not check first.
        if (session) {
            auto locked = world.lock();
            session->finish(*locked, why);
            session.reset();
        }
    }
};

namespace {

class Peer : public scwire::InProcessPeer {
public:
    Peer(std::shared_ptr<SteppedStandIn::Shared> shared, std::uint64_t connection)
        : m_shared(std::move(shared)), m_connection(connection)
    {}

    ~Peer() override
    {
        const std::lock_guard lock(m_shared->mutex);
        // A peer may be destroyed late: when peer 1 goes while connection 2 is open, the session
        // and the waiting bytes belong to the other client and must stay.
        if (current()) {
            m_shared->endSession(SessionEnd::ClosedByClient);
            m_shared->toClient.clear();
        }
    }

    void fromClient(std::string_view bytes) override
    {
        const std::lock_guard lock(m_shared->mutex);
        // Bytes that come after the end are dropped; the session is empty by then and must not be
        // dereferenced.
        if (!current()) {
            return;
        }
        auto locked = m_shared->world.lock();
        m_shared->session->receive(*locked, bytes);
        m_shared->afterActivity(*locked);
    }

    std::string toClient() override
    {
        const std::lock_guard lock(m_shared->mutex);
        // Checks the number alone, not current(): after a session has ended, its client can still
        // fetch the last bytes.
        if (m_connection != m_shared->connection) {
            return {};
        }
        std::string out;
        out.swap(m_shared->toClient);
        return out;
    }

    bool open() const override
    {
        const std::lock_guard lock(m_shared->mutex);
        return current();
    }

private:
    // The caller holds the mutex.
    bool current() const
    {
        return m_connection == m_shared->connection && m_shared->session && !m_shared->session->ended();
    }

    std::shared_ptr<SteppedStandIn::Shared> m_shared;
    std::uint64_t m_connection;
};

} // namespace

SteppedStandIn::SteppedStandIn(const Options& options, const Scenario& scenario)
    : m_options(options), m_shared(std::make_shared<Shared>(options, scenario))
{
    auto world = m_shared->world.lock();
    gf_applyOptions(options, *world);
    // The client in this process takes the answer with its open; a late one would never reach it.
    world->openDelay = {};
}

SteppedStandIn::~SteppedStandIn()
{
    {
        // The session ends before the files are written, so that they show the world after its
        // finish.
        const std::lock_guard lock(m_shared->mutex);
        m_shared->endSession(SessionEnd::Stopped);
        ++m_shared->connection; // peers still held by a client see a closed connection
    }
    auto world = m_shared->world.lock();
    gf_writeFinalFiles(m_options, *world);
}

void SteppedStandIn::step(double simulatedSeconds)
{
    // Written as a negated comparison so that NaN is refused too.
    if (!(simulatedSeconds >= 0.0) || !std::isfinite(simulatedSeconds)) {
        throw std::invalid_argument("step: the seconds must be finite and not negative");
    }
    const std::lock_guard lock(m_shared->mutex);
    Shared& shared = *m_shared;
    auto world = shared.world.lock();
    const auto target =
        world->now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(simulatedSeconds));
    // Frame by frame, so that per-second data and notices fall between the right frames.
    for (;;) {
        // With frames due at 0.04 s and 0.08 s, a step from 0 to 0.1 s makes three rounds, ending
        // at 0.04, 0.08 and 0.1. While the flight is stopped, one round goes straight to the
        // target. A step of 0 still makes one round, so the session ticks once.
        const auto next = world->flightRunning ? std::min(world->nextFrame(), target) : target;
        world->advance(next);
        if (shared.session) {
            shared.session->tick(*world);
            shared.afterActivity(*world);
        } else {
            // Nobody is there to take the frames and notices, so they are discarded and do not
            // pile up for the next client. A quit is still remembered.
            world->takeFrames();
            for (const auto& notice : world->notices) {
                world->quitRequested = world->quitRequested || notice.kind == Notice::Kind::Quit;
            }
            world->notices.clear();
        }
        if (next >= target) {
            break;
        }
    }
}

double SteppedStandIn::timeS() const
{
    return m_shared->world.lock()->elapsedS();
}

std::uint64_t SteppedStandIn::frameCount() const
{
    return m_shared->world.lock()->frameCount();
}

std::string SteppedStandIn::command(std::string_view line)
{
    return gf_runCommand(m_shared->world, m_options.svgPath, line);
}

scwire::InProcessConnector SteppedStandIn::connector()
{
    // Captures the shared state, not this, so that the connector stays valid without the object.
    return [shared = m_shared]() -> std::shared_ptr<scwire::InProcessPeer> {
        const std::lock_guard lock(shared->mutex);
        if (shared->session) {
            return nullptr; // one client at a time
        }
        shared->session.emplace(shared->settings);
        // What an earlier client left unread must not reach the new one.
        shared->toClient.clear();
        return std::make_shared<Peer>(shared, ++shared->connection);
    };
}

bool SteppedStandIn::finished() const
{
    return m_shared->world.lock()->quitRequested;
}

void gf_connectInProcess(SteppedStandIn& standIn)
{
    scwire::gf_setInProcessConnector(standIn.connector());
}

void gf_disconnectInProcess()
{
    scwire::gf_setInProcessConnector({});
}

} // namespace simstandin
