// The traffic engine end to end on a virtual clock (replayRun.h): the
// recorded flights replayed through the program's link code and both
// stand-ins, the simulator stand-in's trace held to the recordings by the
// fidelity checker, with a report of every landing and departure on every
// run and a picture of the tracks per airport in the build folder.
#include "tests/e2e/landingReport.h"
#include "tests/e2e/programFolder.h"
#include "tests/e2e/replayRun.h"

#include "refdata/airports.h"
#include "refdata/dbase.h"

#include "core/parameters.h"
#include "tools/fidelity/checker.h"
#include "tools/fidelity/reference.h"
#include "tools/fidelity/stands.h"
#include "tools/fidelity/svg.h"
#include "tools/rtstandin/airportTable.h"
#include "tools/rtstandin/recording.h"
#include "tools/simstandin/scenario.h"

#include "tests/support/airportFileText.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fidelity::FlightReference;
using rtstandin::ReplayPoint;
using Names = std::set<std::string, std::less<>>;

// Recorded flights that the engine, following its own rules, does not fly
// within the bounds. Their results are printed; a new violation of any other
// flight fails the test, and so does one of these once it flies within them.
const std::map<std::string, std::string, std::less<>> KNOWN_LIMITS = {
    {"EDW229-20191024", "it is created on the ground inside the playback delay, so it has not arrived by landing and "
                        "its stand search is the unforced 20 m one: A49 lies 23.5 m from its recorded stop, so it "
                        "holds there and parks on no stand"},
    {"CAI3208-20191005", "it is created on the ground inside the playback delay, so it has not arrived by landing and "
                         "its stand search is the unforced 20 m one: B32 lies 24.9 m from its recorded stop, so it "
                         "holds there and parks on no stand"},
    {"VJT796-20191005", "it parks on F75, 3.9 m from its recorded stop; there its transponder jumps back and forth "
                        "between two points 13 m apart, the heading turning 180 degrees with each jump, and the feed "
                        "moves it off the stand and back with them while the recording counts as standing still"},
    {"AEE5ZH-20191124", "its first record lies 7.8 m from A10, so it is created parked on the stand's centre; its "
                        "push-back starts from there, not from where the recording stood, so it ends 31 m from the "
                        "recorded stop and follows the feed's corrections there while the recording stands still"},
    {"ENT57BW-20191129", "its last ground record, 1 s before the first airborne record of its climb, repeats that "
                         "record's position, so the recording places the lift-off there; it rotates at the ground "
                         "record 6 s before and lifts off 2 s later, 315 m early; and its transponder jumps 19 m and "
                         "back while it stands after the push-back, more than the jitter box of about 17 m, so it "
                         "follows a jump"},
    {"AFR181L-20191111", "each leg beside an inserted midpoint may be a late window late, so a stand is reached "
                         "up to 20 s after the recording"},
    {"AUA570-20191111", "a recorded stop just before the take-off run is pruned from the track as too close to "
                        "its last moving point, so the take-off runs 13 s ahead and lifts off early"},
    {"SWR75C-20191105", "its recording ends with false ground positions jumping hundreds of metres at up to "
                        "170 kt; the last one, where the recorded stop is taken, lies 250 m from where it stood"},
    {"SWR5220-20191105",
     "having landed, its stand search is the forced 55 m one, and B45, 52.5 m from its recorded stop, is the stand "
     "it drives to: it parks 38 m from the stop and up to 52 m off the recorded ground track. Its touchdown lies at "
     "the bound (148 to 154 m on, with the frames' phase): its last airborne record, 2 s and 97 m before the "
     "recorded touchdown, lies 37 ft above the field after the altitude fit (25 ft steps), the flare begins there, "
     "30 ft over the CG height, and its four fixed steps take 4.4 s to the ground where the recording took 2 s"},
    {"ADA4-20190123", "the record parser's ground rule (up to 84 ft over the field at up to 80 kt is on the ground, "
                      "unless the record climbs or sinks) takes its record 10 s before the recorded touchdown, 72 ft "
                      "up at 74 kt after the altitude fit and with no vertical speed, for the ground, so it touches "
                      "down 306 m short; after the 25-s hole in its taxi-in the late window lets the taxi run up to "
                      "24 s behind: 239 m from its stop when that is checked"},
    {"ELY1747-20191103",
     "the 50-s hole on its final ends with a record 290 ft over the field 20 s before the recorded touchdown, which it "
     "reaches 3 s late after the extension across the hole (its points slow by a tenth each, to 105 kt); the leg from "
     "there to the touchdown, 1.9 km in 20 s by the positions, is timed at that record's 148 kt (25 s), and the "
     "flare's fixed steps from 36 ft, slower than that leg's glide, let it touch down 8 s after the recording and 95 m "
     "on, more than 15 ft up for 6.4 s while the recording rolls"},
    {"HBDGE-20200415",
     "its landing legs are timed at the recorded ground speeds, which run ahead of the positions, and the landing's "
     "30-s early window lets that stand: it reaches the record before the 20-s hole in its taxi-in 16 s early and its "
     "track runs dry there; its landing roll is still set (the 15-degree test runs when a point is set up), so the "
     "roll-out extension carries it 31 m on at 20 kt and holds it there; the 120-m leg from the hold to the next "
     "record gets a midpoint at 5.4 kt, the mean of standstill and the record's 10.8 kt, so its first half is timed at "
     "2.7 kt (43 s), and the late window lets the lag stand: it reaches its stop 22 s after the recording, 58 m from "
     "it when that is checked"},
    {"HBKRA-20200412", "with records 10 to 30 s apart the playback runs up to 27 s ahead (each extension where the "
                       "track runs dry opens the early window to 30 s); as its circuit turns back the extension "
                       "flies on at 1,075 ft over the field, the records of the turn lie behind it and are dropped "
                       "by the extension's turn test (100 degrees), and after its 8 points (64 s) it is removed; it "
                       "is created again on the ground from the ground records: no landing is flown"},
    {"SAVAN02-20220321",
     "after the 61-s hole at the end of its taxi-in the last record lies 383 m from where it holds; the 250-m holding "
     "threshold removes it and drops that record with it, so it is not flown: 383 m from its stop"},
    {"SAVAN12-20220328",
     "after the 107-s hole in its taxi-in the next record lies 985 m from where it holds; the 250-m holding threshold "
     "removes it and drops that record with it; the last record, 11 s on, makes a new aircraft of that one point, "
     "which is erased when it falls due, as a spawn needs two points: 1,104 m from its stop"},
};

template <class Item>
std::vector<Item> lf_only(const std::vector<Item>& items, const Names& flights)
{
    std::vector<Item> kept;
    std::copy_if(items.begin(), items.end(), std::back_inserter(kept),
                 [&](const Item& item) { return flights.contains(item.flight); });
    return kept;
}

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
void lf_holdToBounds(const CheckedRun& run, const ReplayOutcome& outcome, const Paths& paths,
                     const fidelity::StandSet* stands = nullptr, const ReferenceData* referenceData = nullptr)
{
    EXPECT_TRUE(outcome.faults.empty()) << run.name << ": " << outcome.faults.size()
                                        << " fault lines in the log, the first: " << outcome.faults.front();
    fidelity::CheckSetup setup;
    setup.replayStartS = outcome.replayStartS;
    setup.stands = stands;
    setup.referenceData = referenceData;
    const fidelity::CheckResult result = fidelity::gf_check(run.recording, run.references, outcome.frames, setup);
    const auto svgPath = paths.output / fmt::format("trafficE2e-{}.svg", run.name);
    testFiles::writeFile(svgPath,
                         fidelity::gf_drawTracks(run.recording, run.references, outcome.frames, result, stands));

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

std::size_t lf_countLinesWith(const std::vector<std::string>& lines, std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// The program's log from the first line holding text on; empty when none does.
std::vector<std::string> lf_linesFrom(const std::vector<std::string>& lines, std::string_view text)
{
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; });
    return {first, lines.end()};
}

// The park airport's stands and statics through the replay, the renewals,
// and the learned file across a leave and a return.
void lf_checkParkAirportCycle(const ReplayOutcome& outcome, std::string_view learnedNow)
{
    const auto& lines = outcome.logLines;
    const std::size_t renewals = static_cast<std::size_t>(outcome.simulatedS / 1200.0);
    EXPECT_GE(lf_countLinesWith(lines, "Parking adjustments: "), renewals - 1)
        << "a renewal every 20 minutes of the " << outcome.simulatedS << " s";
    EXPECT_EQ(lf_countLinesWith(lines, "The park airport is LSZH"), 2u) << "chosen at the start and at the return";

    const LeaveAndReturn& trip = outcome.leaveAndReturn;
    EXPECT_GT(trip.staticsBeforeLeaving, 0u) << "no static on the stands at the end of the replay";
    const auto left = lf_linesFrom(lines, "is out of sight");
    ASSERT_FALSE(left.empty()) << "LSZH never went out of sight";
    EXPECT_NE(left.front().find("LSZH"), std::string::npos) << left.front();
    EXPECT_EQ(trip.staticsAfterLeaving, 0u) << "statics left behind " << trip.leftAtS << " s on";
    EXPECT_GE(lf_countLinesWith(left, "saved with"), 1u) << "the learned file was not saved on leaving";
    EXPECT_NE(trip.learnedAfterLeaving, trip.learnedBeforeLeaving) << "the stay's learning was not saved";
    EXPECT_TRUE(trip.strayFiles.empty()) << trip.strayFiles.front().string();
    // The arrival that parked is in the file saved.
    EXPECT_NE(trip.learnedAfterLeaving.find("VJT796"), std::string::npos)
        << "VJT796's stay on its stand was not learned";

    const auto back = lf_linesFrom(left, "The park airport is LSZH");
    ASSERT_FALSE(back.empty()) << "LSZH was not chosen again on the return";
    EXPECT_GE(lf_countLinesWith(back, "Read from learned airport file"), 1u);
    EXPECT_GT(trip.staticsAfterReturn, 0u) << "no static placed after the return";
    EXPECT_EQ(learnedNow, trip.learnedAfterLeaving) << "the file read back is not the one saved";
}

TEST(TrafficEndToEnd, ZurichFlightsStayWithinTheFidelityBounds)
{
    if (!gf_serverGiven()) {
        GTEST_SKIP() << "BWX_TEST_STUB_DIR is not set: the loopback server runs only under ctest";
    }
    const Paths paths;
    ProgramFolder folder(paths, true);
    ASSERT_TRUE(folder.seeded) << folder.seedReport;
    ASSERT_TRUE(gf_readDbase(folder.referenceData));
    ASSERT_TRUE(gf_readAirports(folder.referenceData));

    const auto recordingPath = paths.trajectories / "lszh-flights.csv";
    const std::string referencePath = (paths.trajectories / "fidelity-reference.csv").string();
    CheckedRun checked{"LSZH",
                       rtstandin::gf_loadReplay(recordingPath),
                       fidelity::gf_parseReferences(fidelity::gf_readTextFile(referencePath), referencePath),
                       {}};
    ReplayRun run;
    // The user parked on E27, well clear of every recorded ground position.
    run.scenario = simstandin::gf_loadScenario(paths.scenarios / "lszh-stand.json", paths.convertedLszh.parent_path());
    run.feed.replayPath = recordingPath.string();
    run.feed.fitAltitudes = true;
    run.parkAirport = "LSZH";
    run.folder = folder.path();
    run.leaveAndReturn = true;
    lf_lookAt(run, checked.recording);

    ReplayOutcome outcome;
    gf_runReplay(run, folder.referenceData, outcome);
    ASSERT_FALSE(HasFatalFailure());
    const auto learnedPath = folder.path() / g_learnedStockFolder / "LSZH.xml";
    const fidelity::StandSet stands = fidelity::gf_loadStands(paths.convertedLszh, learnedPath);
    lf_holdToBounds(checked, outcome, paths, &stands, &folder.referenceData);
    lf_checkParkAirportCycle(outcome, testFiles::readFile(learnedPath));
}

// An airport file for an airport that has none: the program takes a park
// airport, and ground records there, only with one. Its one stand is a
// helipad at the airport's reference point, where the user stands: no
// fixed-wing arrival parks on it, and no learned file gives it a static, so
// these arrivals end where they stop, as they did before stands.
void lf_writeHelipadFile(const std::filesystem::path& folder, const rtstandin::ListedAirport& airport)
{
    const std::string pad =
        fmt::format("\t<parkpos id=\"H1\" latitude=\"{:.6f}\" longitude=\"{:.6f}\" heading=\"0.0\" radius=\"10.0\" "
                    "heli=\"true\" />\n",
                    airport.latDeg, airport.lonDeg);
    const auto path = folder / g_simaddonFolder / (airport.ident + ".xml");
    std::filesystem::create_directories(path.parent_path());
    testFiles::writeFile(path, testAirportFile(airport.ident, static_cast<int>(std::lround(airport.elevationFt)), pad));
}

// The program takes a record only within its range of the user aircraft
// (RANGE, 40 nm as the user may set it: the shell's automatic range is no
// part of these runs; the flights start up to 40 nm out) and places ground
// traffic only at its park airport, the nearest airport within 5 nm of the
// user on the ground, chosen once per run and kept until the run ends. The
// fifteen airports lie 70 nm and more apart, so no place of the user sees
// two of them, and a user moved on within a run would keep the first park
// airport. The program's way to another airport is a flight loaded there,
// which ends the run and starts a fresh one. So each airport gets a run of
// its own, with the user standing at its reference point: each replays the
// whole set on its own clock, of which the range admits only that airport's
// arrival, and ends once that arrival has come to rest. The fifteen runs
// take about 5 s natively and 30 s with the sanitizers.
TEST(TrafficEndToEnd, ArrivalsAtFifteenAirportsStayWithinTheFidelityBounds)
{
    if (!gf_serverGiven()) {
        GTEST_SKIP() << "BWX_TEST_STUB_DIR is not set: the loopback server runs only under ctest";
    }
    const Paths paths;
    ProgramFolder folder(paths, false);
    ASSERT_TRUE(gf_readDbase(folder.referenceData));
    ASSERT_TRUE(gf_readAirports(folder.referenceData));

    const auto recordingPath = paths.trajectories / "more-flights.csv";
    const auto airportsPath = paths.trajectories / "more-airports.csv";
    const std::string referencePath = (paths.trajectories / "more-reference.csv").string();
    const auto recording = rtstandin::gf_loadReplay(recordingPath);
    const auto references = fidelity::gf_parseReferences(fidelity::gf_readTextFile(referencePath), referencePath);
    const auto table = rtstandin::gf_loadAirportTable(airportsPath);
    ASSERT_TRUE(table.skipped.empty()) << table.skipped.front();
    const auto scenario = simstandin::gf_loadScenario(paths.scenarios / "more.json");

    std::map<std::string, Names> flightsByAirport;
    for (const auto& [name, points] : rtstandin::gf_flightsOf(recording)) {
        const auto field = rtstandin::gf_flightFields(points, table.airports, rtstandin::ZURICH_ELEVATION_FT);
        ASSERT_FALSE(field.arrival.airport.empty()) << name << " lands at no listed airport";
        flightsByAirport[field.arrival.airport].insert(name);
    }
    double wallS = 0.0;
    for (const auto& [ident, flights] : flightsByAirport) {
        const auto airport =
            std::find_if(table.airports.begin(), table.airports.end(),
                         [code = ident](const rtstandin::ListedAirport& a) { return a.ident == code; });
        lf_writeHelipadFile(folder.path(), *airport);
        CheckedRun checked{ident, lf_only(recording, flights), lf_only(references, flights), table.airports};
        ReplayRun run;
        run.scenario = scenario;
        run.scenario.user.latDeg = airport->latDeg;
        run.scenario.user.lonDeg = airport->lonDeg;
        run.scenario.user.onGround = true;
        run.feed.replayPath = recordingPath.string();
        run.feed.fitAltitudes = true;
        run.feed.airportsPath = airportsPath.string();
        run.parkAirport = ident;
        run.folder = folder.path();
        // The reference point lies on some of these arrivals' taxi routes.
        run.avoidUserOnGround = false;
        // The Zurich run has the stand-in's default forms, these the others.
        run.stringVMultiple = 8;
        run.openBytes = simstandin::records::OPEN_BYTES_SHORT;
        lf_lookAt(run, checked.recording);

        ReplayOutcome outcome;
        gf_runReplay(run, folder.referenceData, outcome);
        ASSERT_FALSE(HasFatalFailure()) << ident;
        lf_holdToBounds(checked, outcome, paths);
        wallS += outcome.wallS;
    }
    std::cout << fmt::format("{} airports in {:.1f} s\n", flightsByAirport.size(), wallS);
}
