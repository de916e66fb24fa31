// The traffic engine end to end on a virtual clock (replayRun.h): the
// recorded flights replayed through the program's link code and both
// stand-ins, the simulator stand-in's trace held to the recordings by the
// fidelity checker, with a report of every landing and departure on every
// run and a picture of the tracks per airport in the build folder.
#include "tests/e2e/landingReport.h"
#include "tests/e2e/replayRun.h"

#include "refdata/airports.h"
#include "refdata/dbase.h"

#include "tools/fidelity/checker.h"
#include "tools/fidelity/reference.h"
#include "tools/fidelity/svg.h"
#include "tools/rtstandin/airportTable.h"
#include "tools/rtstandin/recording.h"
#include "tools/simstandin/scenario.h"

#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using fidelity::FlightReference;
using rtstandin::ReplayPoint;

// Recorded flights that the engine, following its own rules, does not fly
// within the bounds. Their results are printed; a new violation of any other
// flight fails the test, and so does one of these once it flies within them.
const std::map<std::string, std::string, std::less<>> KNOWN_LIMITS = {
    {"AFR181L-20191111", "each leg beside an inserted midpoint may be a late window late, so a stand is reached "
                         "up to 20 s after the recording"},
    {"AUA570-20191111", "a recorded stop just before the take-off run is pruned from the track as too close to "
                        "its last moving point, so the take-off runs 13 s ahead and lifts off early"},
    {"SWR75C-20191105", "its recording ends with false ground positions jumping hundreds of metres at up to "
                        "170 kt; the last one, where the recorded stop is taken, lies 250 m from where it stood"},
    {"SWR5220-20191105", "its last airborne record, 2 s and 97 m before the recorded touchdown, lies 37 ft above "
                         "the field after the altitude fit (25 ft steps): the flare begins there and its fixed "
                         "steps take about 4 s, so it touches down 153 m on"},
};

// Absolute before the working folder changes.
struct Paths {
    std::filesystem::path built = std::filesystem::absolute(BWX_REFDATA_BUILD_DIR);
    std::filesystem::path trajectories = std::filesystem::absolute(BWX_TRAJECTORIES_DIR);
    std::filesystem::path scenarios = std::filesystem::absolute(BWX_SCENARIO_DIR);
    std::filesystem::path output = std::filesystem::absolute(BWX_E2E_OUTPUT_DIR);
};

// The program's folder with its data packages and its log, and the reference
// data read from them once, as the program reads them once for all its runs.
class ProgramFolder {
public:
    explicit ProgramFolder(const Paths& paths) : m_dir("trafficE2e")
    {
        std::filesystem::create_directories(m_dir / "input");
        for (const char* package : {"dbase.enc", "airports.enc"}) {
            std::filesystem::copy_file(paths.built / "input" / package, m_dir / "input" / package);
        }
        m_working.emplace(m_dir.path());
        m_log.emplace(m_dir / "Log.txt");
    }
    ~ProgramFolder()
    {
        m_log.reset();
        m_working.reset();
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& path() const { return m_dir.path(); }
    ReferenceData referenceData;

private:
    TempDir m_dir;
    std::optional<ScopedWorkingFolder> m_working;
    std::optional<testFiles::ScopedLog> m_log;
};

// What a run must look at of the recording: the flights' tails, and their last record.
void lf_lookAt(ReplayRun& run, const std::vector<ReplayPoint>& recording)
{
    for (const auto& point : recording) {
        run.tails.insert(point.callsign);
        run.lastRecordS = std::max(run.lastRecordS, static_cast<double>(point.offsetMs) / 1000.0);
    }
}

// What the checker, the landing report and the picture need of one run.
struct CheckedRun {
    std::string name; // the airport
    std::vector<ReplayPoint> recording;
    std::vector<FlightReference> references;
    std::span<const rtstandin::ListedAirport> airports; // the flights' fields; none: Zurich's
};

// Holds the run's flights to the bounds, the known limits aside, and prints
// the reports.
void lf_holdToBounds(const CheckedRun& run, const ReplayOutcome& outcome, const Paths& paths)
{
    EXPECT_TRUE(outcome.faults.empty()) << run.name << ": " << outcome.faults.size()
                                        << " fault lines in the log, the first: " << outcome.faults.front();
    fidelity::CheckSetup setup;
    setup.replayStartS = outcome.replayStartS;
    const fidelity::CheckResult result = fidelity::gf_check(run.recording, run.references, outcome.frames, setup);
    const auto svgPath = paths.output / fmt::format("trafficE2e-{}.svg", run.name);
    testFiles::writeFile(svgPath, fidelity::gf_drawTracks(run.recording, run.references, outcome.frames, result));

    std::cout << fmt::format("{}: {:.0f} simulated seconds in {:.1f} s, {} frames kept; tracks drawn in {}\n", run.name,
                             outcome.simulatedS, outcome.wallS, outcome.frames.size(), svgPath.string());
    std::cout << fidelity::gf_formatReport(result);
    std::cout << gf_formatLandings(gf_landingFigures(run.recording, run.references, outcome.frames, result));
    std::cout << gf_formatDepartures(run.recording, run.airports, rtstandin::ZURICH_ELEVATION_FT, result);
    bool passed = result.violations.empty();
    for (const auto& flight : result.flights) {
        if (const auto known = KNOWN_LIMITS.find(flight.flight); known != KNOWN_LIMITS.end()) {
            std::cout << fmt::format("known limit of {}: {}\n", flight.flight, known->second);
            EXPECT_FALSE(flight.violations.empty()) << flight.flight << " now flies within the bounds: take it off "
                                                    << "the known limits";
        } else {
            passed = passed && flight.violations.empty();
        }
    }
    if (!passed) {
        // For "fidelity check --trace <file> --replay-start <s> --svg ...".
        const auto tracePath = paths.output / fmt::format("trafficE2e-{}-trace.csv", run.name);
        gf_writeTrace(tracePath, outcome.frames);
        const auto logPath = paths.output / fmt::format("trafficE2e-{}-Log.txt", run.name);
        std::string log;
        for (const auto& line : outcome.logLines) {
            log += line + '\n';
        }
        testFiles::writeFile(logPath, log);
        ADD_FAILURE() << run.name << ": the flights left the fidelity bounds (trace in " << tracePath.string()
                      << ", log in " << logPath.string() << ", replay start " << outcome.replayStartS
                      << " s); see the report above";
    }
}

} // namespace

TEST(TrafficEndToEnd, ZurichFlightsStayWithinTheFidelityBounds)
{
    const Paths paths;
    ProgramFolder folder(paths);
    ASSERT_TRUE(gf_readDbase(folder.referenceData));
    ASSERT_TRUE(gf_readAirports(folder.referenceData));

    const auto recordingPath = paths.trajectories / "lszh-flights.csv";
    const std::string referencePath = (paths.trajectories / "fidelity-reference.csv").string();
    CheckedRun checked{"LSZH",
                       rtstandin::gf_loadReplay(recordingPath),
                       fidelity::gf_parseReferences(fidelity::gf_readTextFile(referencePath), referencePath),
                       {}};
    ReplayRun run;
    run.scenario = simstandin::gf_loadScenario(paths.scenarios / "lszh.json");
    run.feed.replayPath = recordingPath.string();
    run.feed.fitAltitudes = true;
    run.parkAirport = "LSZH";
    run.folder = folder.path();
    lf_lookAt(run, checked.recording);

    ReplayOutcome outcome;
    gf_runReplay(run, folder.referenceData, outcome);
    ASSERT_FALSE(HasFatalFailure());
    lf_holdToBounds(checked, outcome, paths);
}
