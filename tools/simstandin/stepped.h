#pragma once
// The stand-in as a library on an outside clock: no threads, no sockets, no
// sleeping. step() moves its time on frame by frame, and the client layer
// reaches it in-process (gf_connectInProcess), so a test can run the program
// and the simulator faster than real time. Calls are handled as they arrive,
// at the stand-in's current time; what the simulator sends waits until the
// client's next dispatch.
#include "simconnect/api/inProcess.h"
#include "tools/simstandin/options.h"
#include "tools/simstandin/scenario.h"
#include "tools/simstandin/session.h"
#include "tools/simstandin/world.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace simstandin {

class SteppedStandIn {
public:
    // Options' ports, duration and open delay do not apply; the record and
    // trace files, refusals, installed titles, frame rate and jitter do. Time
    // starts at 0 s.
    SteppedStandIn(const Options& options, const Scenario& scenario);
    // Writes the picture and the trace when the options name their files.
    ~SteppedStandIn();
    SteppedStandIn(const SteppedStandIn&) = delete;
    SteppedStandIn& operator=(const SteppedStandIn&) = delete;

    // Moves time on by this many simulated seconds: each frame due runs, and
    // the session sends its Frame events and the data due.
    void step(double simulatedSeconds);
    double timeS() const;
    std::uint64_t frameCount() const;

    // One inspection command, as the channel takes it (see control.h).
    std::string command(std::string_view line);
    // A connector for the client layer; one connection at a time (another
    // is refused while one is open).
    scwire::InProcessConnector connector();
    // After a quit.
    bool finished() const;

    // The state both the stand-in and its connections hold.
    struct Shared;

private:
    Options m_options;
    std::shared_ptr<Shared> m_shared;
};

// Points the client layer's SimConnect_Open at the stand-in; until
// gf_disconnectInProcess(), opens no longer use the socket.
void gf_connectInProcess(SteppedStandIn& standIn);
void gf_disconnectInProcess();

} // namespace simstandin
