#pragma once
// One run of the program against both stand-ins on a virtual clock of 10 ms
// steps: the program's own ports over the two links, the SimConnect link
// dispatched here instead of on its thread, the record parser fed with the
// RealTraffic stand-in's replay, and the simulator stand-in stepped
// in-process. A run is what the program does from its start (or a restart)
// on: fresh link state, settings and engine, one session.
#include "refdata/referenceData.h"
#include "tools/fidelity/trace.h"
#include "tools/rtstandin/options.h"
#include "tools/simstandin/records.h"
#include "tools/simstandin/scenario.h"
#include "traffic/engineSeams.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct ReplayRun {
    simstandin::Scenario scenario;            // the terrain and where the user stands
    rtstandin::Options feed;                  // the replay as the RealTraffic stand-in sends it
    std::set<std::string, std::less<>> tails; // the flights looked at; of other objects only frames below the ground
    double lastRecordS = 0.0;                 // of those flights, after the replay's start
    std::string parkAirport;                  // the one the program must choose for the user
    std::filesystem::path folder;             // the program's working folder, with its log
    // After the replay the user flies off beyond the park airport's range and
    // comes back to where the scenario put it.
    bool leaveAndReturn = false;
    // The program removes an aircraft that comes within the wings of the
    // user's on the ground; a run whose user stands where arrivals taxi
    // switches that off.
    bool avoidUserOnGround = true;
    // The engine's livery seams, as the program plugs the liveries in; none:
    // the plain seams, every aircraft with the stand-in's one title.
    EngineSeams* seams = nullptr;
    // What the simulator has installed (none: every title) and refuses.
    std::optional<std::vector<std::string>> installedTitles;
    std::vector<std::string> refusedTitles;
    // How the simulator lays out what servers differ in: a STRINGV's padding
    // (1: none) and the size of its OPEN record.
    std::size_t stringVMultiple = 1;
    std::size_t openBytes = simstandin::records::OPEN_BYTES_FULL;
};

// One AI creation the program asked the simulator for, from its call log.
struct AiCreation {
    double timeS = 0.0; // on the simulator's clock
    std::string title;
    std::string tail;
    std::uint32_t exception = 0; // 0: created
};

// What the program did with its park airport when the user left and came back.
struct LeaveAndReturn {
    std::size_t staticsBeforeLeaving = 0; // objects of the simulator whose tail number ends in "*"
    std::size_t staticsAfterLeaving = 0;
    std::size_t staticsAfterReturn = 0;
    double leftAtS = 0.0; // on the simulator's clock
    double returnedAtS = 0.0;
    std::string learnedBeforeLeaving; // the park airport's learned file: "" when there was none
    std::string learnedAfterLeaving;
    std::vector<std::filesystem::path> strayFiles; // beside the learned file after the leave: temporaries
};

struct ReplayOutcome {
    std::vector<fidelity::TraceFrame> frames; // in time order
    double replayStartS = 0.0;                // on the simulator's clock
    double simulatedS = 0.0;
    double wallS = 0.0;
    std::vector<std::string> logLines; // the run's own
    std::vector<std::string> faults;   // alerts, and the lines only a fault writes
    LeaveAndReturn leaveAndReturn;     // when the run asked for it
    std::vector<AiCreation> creations; // in the order asked
};

// Adds a fatal failure when the links fail; the caller checks HasFatalFailure().
void gf_runReplay(const ReplayRun& run, const ReferenceData& referenceData, ReplayOutcome& out);

// The frames kept, as the stand-in writes its trace, for "fidelity check --trace".
void gf_writeTrace(const std::filesystem::path& path, const std::vector<fidelity::TraceFrame>& frames);
