#pragma once
// What the SimConnect link shows in the main window. The link sits below the
// application, so the shell installs an implementation; without one the
// message and error lines go to the message sink (logged) and the rest is
// dropped. Every call means "changed, repaint".
//
// Called from the SimClient thread, sometimes while it holds g_simCommands locked:
// an implementation must never take that lock or wait for the worker.
#include "core/messageSink.h"

#include <atomic>
#include <string_view>

class SimDisplaySink {
public:
    virtual ~SimDisplaySink() = default;
    // The message line (shown and logged).
    virtual void message(std::string_view text) { gf_reportMessage(text); }
    virtual void clearMessage() {}
    // The error line: an error the user must act on; the run waits.
    virtual void error(std::string_view text) { gf_reportMessage(text); }
    // "MSFS 2020 (1.37.19.0)"
    virtual void simulatorText(std::string_view /*text*/) {}
    // The simulator answered the open (its name is known).
    virtual void simConnected(bool /*connected*/) {}
    // A flight runs (the "Sim" event).
    virtual void flightRunning(bool /*running*/) {}
    // The first status text: the user aircraft's title, or a notice about it.
    virtual void userAircraftText(std::string_view /*text*/) {}
    // The stand under the user aircraft; empty when none.
    virtual void userStandText(std::string_view /*text*/) {}
    // The user aircraft's wing span is known (else the largest is assumed).
    virtual void userSpanKnown(bool /*known*/) {}
};

namespace simDisplayDetail {
inline SimDisplaySink g_defaultSink;
inline std::atomic<SimDisplaySink*> g_sink{&g_defaultSink};
} // namespace simDisplayDetail

// The sink must outlive the SimClient thread; nullptr restores the default.
inline void gf_setSimDisplaySink(SimDisplaySink* sink)
{
    simDisplayDetail::g_sink.store(sink != nullptr ? sink : &simDisplayDetail::g_defaultSink);
}

inline SimDisplaySink& gf_simDisplay()
{
    return *simDisplayDetail::g_sink.load();
}
