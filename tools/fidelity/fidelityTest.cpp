#include "tests/support/tempDir.h"
#include "tools/fidelity/checker.h"
#include "tools/fidelity/cli.h"
#include "tools/fidelity/reference.h"
#include "tools/fidelity/trace.h"
#include "tools/rtstandin/recording.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace fidelity;

namespace {

constexpr LatLonDeg ORIGIN{47.45, 8.55};
constexpr double FIELD_FT = 1416.0;
constexpr double CG_FT = 6.0;
constexpr std::int64_t T0_MS = 1600000000000;
constexpr double REPLAY_START_S = 100.0;
// Shorter than the program's: the test arrival's 12 s approach is flown only
// when its first ground record arrives after the delay.
constexpr double DELAY_S = 10.0;

// A position east and north of the origin, metres.
LatLonDeg lf_at(double eastM, double northM)
{
    const double toRad = PI / 180.0;
    return {ORIGIN.latDeg + northM / EARTH_RADIUS_M / toRad,
            ORIGIN.lonDeg + eastM / (EARTH_RADIUS_M * std::cos(ORIGIN.latDeg * toRad)) / toRad};
}

ReplayPoint lf_point(const std::string& callsign, double tS, double eastM, bool onGround, double altFt)
{
    ReplayPoint p;
    p.flight = callsign + "-20200913";
    p.callsign = callsign;
    p.recordedMs = T0_MS + static_cast<std::int64_t>(std::llround(tS * 1000.0));
    p.offsetMs = p.recordedMs - T0_MS;
    const auto position = lf_at(eastM, 0.0);
    p.latDeg = position.latDeg;
    p.lonDeg = position.lonDeg;
    p.onGround = onGround;
    p.altFt = onGround ? 0.0 : altFt;
    return p;
}

// An arrival along a line eastward: final approach, touchdown at 12 s (0 m),
// roll-out to 500 m at 30 s, then standing there until 120 s.
std::vector<ReplayPoint> lf_arrival(const std::string& callsign = "TST1")
{
    std::vector<ReplayPoint> points;
    for (int i = 0; i < 4; ++i) {
        const double t = 3.0 * i;
        points.push_back(lf_point(callsign, t, -70.0 * (12.0 - t), false, 1800.0 - 100.0 * i));
    }
    for (double t = 12.0; t <= 30.0; t += 3.0) {
        points.push_back(lf_point(callsign, t, 500.0 * (t - 12.0) / 18.0, true, 0.0));
    }
    for (double t = 35.0; t <= 120.0; t += 5.0) {
        points.push_back(lf_point(callsign, t, 500.0, true, 0.0));
    }
    return points;
}

// The simulated counterpart as it should be: the recorded track shown 30 s
// after it was sent, at 10 frames a second, AGL falling to the CG height at
// the touchdown.
std::vector<TraceFrame> lf_perfectTrace(const std::vector<ReplayPoint>& flight, std::uint32_t objectId = 7)
{
    std::vector<TraceFrame> frames;
    const double shownS = REPLAY_START_S + DELAY_S;
    const double endS = static_cast<double>(flight.back().recordedMs - T0_MS) / 1000.0;
    for (int tenth = 0; tenth <= static_cast<int>(endS * 10.0); ++tenth) {
        const double t = tenth / 10.0;
        double eastM = 0.0;
        if (t < 12.0) {
            eastM = -70.0 * (12.0 - t);
        } else if (t < 30.0) {
            eastM = 500.0 * (t - 12.0) / 18.0;
        } else {
            eastM = 500.0;
        }
        TraceFrame frame;
        frame.timeS = shownS + t;
        frame.objectId = objectId;
        frame.tail = flight.front().callsign;
        frame.position = lf_at(eastM, 0.0);
        frame.groundAltFt = FIELD_FT;
        frame.aglFt = t < 12.0 ? CG_FT + 30.0 * (12.0 - t) : CG_FT;
        frame.altFt = frame.groundAltFt + frame.aglFt;
        frame.onGround = t >= 12.0;
        frame.headingDeg = 90.0;
        frames.push_back(frame);
    }
    return frames;
}

// Changes the frames shown between two recorded times (seconds of the flight).
void lf_between(std::vector<TraceFrame>& frames, double fromS, double toS,
                const std::function<void(TraceFrame&)>& change)
{
    const double shownS = REPLAY_START_S + DELAY_S;
    for (auto& frame : frames) {
        if (frame.timeS >= shownS + fromS - 1e-9 && frame.timeS <= shownS + toS + 1e-9) {
            change(frame);
        }
    }
}

CheckSetup lf_setup()
{
    CheckSetup setup;
    setup.replayStartS = REPLAY_START_S;
    setup.delayS = DELAY_S;
    return setup;
}

CheckResult lf_check(const std::vector<ReplayPoint>& recording, const std::vector<TraceFrame>& trace,
                     const CheckSetup& setup = lf_setup())
{
    return gf_check(recording, gf_deriveReferences(recording, FIELD_FT), trace, setup);
}

std::string lf_csv(const std::vector<TraceFrame>& frames)
{
    std::string text = std::string(TRACE_HEADER) + "\n";
    for (const auto& f : frames) {
        text += fmt::format("{:.3f},frame,{},{},{:.8f},{:.8f},{:.2f},{:.2f},{:.2f},{},{:.2f},{:.2f},{:.2f},,,\n",
                            f.timeS, f.objectId, f.tail, f.position.latDeg, f.position.lonDeg, f.altFt, f.groundAltFt,
                            f.aglFt, f.onGround ? 1 : 0, f.headingDeg, f.pitchDeg, f.bankDeg);
    }
    return text;
}

std::string lf_recordingCsv(const std::vector<ReplayPoint>& points)
{
    std::string text = "flight,time_ms,lat,lon,alt_ft,gs_kt,track_deg,vrate_fpm,on_ground,callsign,icao24,type,"
                       "registration,origin,destination,category\n";
    for (const auto& p : points) {
        text += fmt::format("{},{},{:.8f},{:.8f},{:.0f},0,,0,{},{},4b1614,A320,,,LSZH,A3\n", p.flight, p.recordedMs,
                            p.latDeg, p.lonDeg, p.altFt, p.onGround ? 1 : 0, p.callsign);
    }
    return text;
}

void lf_write(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(FidelityReference, DerivesTouchdownAndStopFromARecording)
{
    auto bounced = lf_arrival("BNC1");
    // A bounce: airborne again 3 s after the first ground contact.
    bounced[5].onGround = false;
    bounced[5].altFt = 1450.0;
    auto glitched = lf_arrival("GLT1");
    // A cruise-level report while standing: no second touchdown.
    glitched[15].onGround = false;
    glitched[15].altFt = 36000.0;
    // ADS-B altitudes come in 25-ft steps: the flare ends a step above the
    // record two before it.
    auto flare = lf_arrival("FLR1");
    flare[1].altFt = 1450.0;
    flare[2].altFt = 1450.0;
    flare[3].altFt = 1475.0;
    // Climbing away when the ground records come.
    auto goAround = lf_arrival("GOA1");
    goAround[1].altFt = 1450.0;
    goAround[2].altFt = 1550.0;
    goAround[3].altFt = 1700.0;
    auto rolling = lf_arrival("END1");
    rolling.resize(9); // ends while rolling out, 12 s after the touchdown
    std::vector<ReplayPoint> departure;
    for (int i = 0; i < 20; ++i) { // parked, taxis, stands 20 s, takes off
        const double t = 5.0 * i;
        const double eastM = i < 4 ? 0.0 : i < 10 ? 20.0 * (i - 3) : i < 14 ? 120.0 : 120.0 + 200.0 * (i - 13);
        departure.push_back(lf_point("DEP1", t, eastM, i < 16, 1450.0 + 200.0 * (i - 16)));
    }
    // Cruise-level reports while taxiing, and a hop of two records at the runway: no climb.
    auto glitchedDeparture = departure;
    glitchedDeparture[6].onGround = false;
    glitchedDeparture[6].altFt = 36000.0;
    for (const std::size_t i : {13u, 14u}) {
        glitchedDeparture[i].onGround = false;
        glitchedDeparture[i].altFt = 1500.0;
    }
    // From a field 5000 ft higher: its climb starts above Zurich's ceiling.
    auto highDeparture = departure;
    for (auto& p : highDeparture) {
        p.altFt += p.onGround ? 0.0 : 5000.0;
    }
    const rtstandin::FlightFields highField{{FIELD_FT, ""}, {FIELD_FT + 5000.0, ""}};

    const struct {
        const char* name;
        std::vector<ReplayPoint> flight;
        rtstandin::FlightFields fields;
        std::optional<double> touchdownS;
        std::optional<double> liftOffS;
        std::optional<double> stopS;
        StopKind kind;
        double untilS;
    } cases[] = {
        {"arrival that parks", lf_arrival(), rtstandin::gf_oneField(FIELD_FT), 12.0, std::nullopt, 30.0,
         StopKind::Still, 120.0},
        {"bounce: the contact that stays", bounced, rtstandin::gf_oneField(FIELD_FT), 18.0, std::nullopt, 30.0,
         StopKind::Still, 120.0},
        {"glitch while parked", glitched, rtstandin::gf_oneField(FIELD_FT), 12.0, std::nullopt, 30.0, StopKind::Still,
         120.0},
        {"flare a step up", flare, rtstandin::gf_oneField(FIELD_FT), 12.0, std::nullopt, 30.0, StopKind::Still, 120.0},
        {"go-around that climbs: no touchdown", goAround, rtstandin::gf_oneField(FIELD_FT), std::nullopt, std::nullopt,
         30.0, StopKind::Still, 120.0},
        {"recording ends rolling", rolling, rtstandin::gf_oneField(FIELD_FT), 12.0, std::nullopt, 24.0, StopKind::End,
         24.0},
        {"departure: waiting at the start is no stop", departure, rtstandin::gf_oneField(FIELD_FT), std::nullopt, 80.0,
         std::nullopt, StopKind::End, 0.0},
        {"departure: glitches are no lift-off", glitchedDeparture, rtstandin::gf_oneField(FIELD_FT), std::nullopt, 80.0,
         std::nullopt, StopKind::End, 0.0},
        {"departure from a high field: lifts off at its own", highDeparture, highField, std::nullopt, 80.0,
         std::nullopt, StopKind::End, 0.0},
        {"departure from a high field held to the arrival's: none", highDeparture, rtstandin::gf_oneField(FIELD_FT),
         std::nullopt, std::nullopt, std::nullopt, StopKind::End, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = gf_deriveReference("F", c.flight, c.fields);
        ASSERT_EQ(r.touchdown.has_value(), c.touchdownS.has_value());
        EXPECT_EQ(r.whyNoTouchdown.empty(), c.touchdownS.has_value()) << r.whyNoTouchdown;
        if (c.touchdownS) {
            EXPECT_EQ(r.touchdown->recordedMs, T0_MS + static_cast<std::int64_t>(*c.touchdownS * 1000.0));
        }
        ASSERT_EQ(r.liftOff.has_value(), c.liftOffS.has_value());
        if (c.liftOffS) {
            EXPECT_EQ(r.liftOff->recordedMs, T0_MS + static_cast<std::int64_t>(*c.liftOffS * 1000.0));
        }
        ASSERT_EQ(r.stop.has_value(), c.stopS.has_value());
        if (c.stopS) {
            EXPECT_EQ(r.stop->recordedMs, T0_MS + static_cast<std::int64_t>(*c.stopS * 1000.0));
            EXPECT_EQ(r.stopKind, c.kind);
            EXPECT_EQ(r.stopUntilMs, T0_MS + static_cast<std::int64_t>(c.untilS * 1000.0));
        }
    }
}

TEST(FidelityReference, TableReadsBackAndTheCheckedInOneIsCurrent)
{
    std::vector<ReplayPoint> points = lf_arrival();
    auto departure = lf_arrival("DEP1");
    for (auto& p : departure) {
        p.onGround = false;
        p.altFt = 5000.0;
    }
    points.insert(points.end(), departure.begin(), departure.end());
    for (int i = 0; i < 10; ++i) { // rolls 20 s, climbs from 25 s
        points.push_back(lf_point("LFT1", 5.0 * i, 100.0 * i, i < 5, FIELD_FT + 100.0 * (i - 4)));
    }
    const auto derived = gf_deriveReferences(points, FIELD_FT);
    const auto text = gf_formatReferences(derived, {"t.csv", FIELD_FT, ""});
    const auto parsed = gf_parseReferences(text, "t.csv");
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[2].flight, "TST1-20200913");
    ASSERT_TRUE(parsed[2].touchdown && parsed[2].stop);
    EXPECT_EQ(parsed[2].touchdown->recordedMs, derived[2].touchdown->recordedMs);
    EXPECT_NEAR(parsed[2].stop->position.lonDeg, derived[2].stop->position.lonDeg, 1e-6);
    EXPECT_EQ(parsed[2].stopKind, StopKind::Still);
    EXPECT_FALSE(parsed[2].liftOff);
    EXPECT_FALSE(parsed[0].touchdown || parsed[0].liftOff || parsed[0].stop);
    ASSERT_TRUE(parsed[1].liftOff);
    EXPECT_EQ(parsed[1].liftOff->recordedMs, T0_MS + 25000);
    EXPECT_NEAR(parsed[1].liftOff->position.lonDeg, derived[1].liftOff->position.lonDeg, 1e-6);

    // The tables in the repository are what the rules make of their recordings.
    const std::filesystem::path data = std::filesystem::absolute(BWX_TRAJECTORIES_DIR);
    const struct {
        const char* recording;
        const char* airports; // empty: every flight at Zurich's field
        const char* reference;
    } tables[] = {
        {"lszh-flights.csv", "", "fidelity-reference.csv"},
        {"more-flights.csv", "more-airports.csv", "more-reference.csv"},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.reference);
        const auto recording = rtstandin::gf_loadReplay(data / t.recording);
        rtstandin::AirportTable airports;
        if (*t.airports != '\0') {
            airports = rtstandin::gf_loadAirportTable(data / t.airports);
        }
        EXPECT_TRUE(airports.skipped.empty());
        const std::string airportsOption =
            *t.airports == '\0' ? "" : fmt::format(" --airports data/trajectories/{}", t.airports);
        EXPECT_EQ(gf_readTextFile(data / t.reference),
                  gf_formatReferences(gf_deriveReferences(recording, airports.airports, rtstandin::ZURICH_ELEVATION_FT),
                                      {t.recording, rtstandin::ZURICH_ELEVATION_FT, t.airports}))
            << fmt::format("run: fidelity reference --recording data/trajectories/{}{} --out data/trajectories/{}",
                           t.recording, airportsOption, t.reference);
    }
}

TEST(FidelityReference, BadTablesAndTracesNameFileAndLine)
{
    const std::string header = "flight,touchdown_ms,touchdown_lat,touchdown_lon,liftoff_ms,liftoff_lat,liftoff_lon,"
                               "stop_ms,stop_lat,stop_lon,stop_kind,stop_until_ms\n";
    const struct {
        const char* name;
        std::function<void()> read;
        const char* message;
    } cases[] = {
        {"table without header", [] { gf_parseReferences("# rules\n", "r.csv"); }, "r.csv:1: no header line"},
        {"table stop kind", [&] { gf_parseReferences(header + "F,,,,,,,1,47,8,parked,2\n", "r.csv"); },
         "r.csv:2: stop_kind is not still or end"},
        {"table lift-off", [&] { gf_parseReferences(header + "F,,,,1,x,8,,,,,\n", "r.csv"); },
         "r.csv:2: liftoff_lat is not a number"},
        {"table short row", [&] { gf_parseReferences(header + "F,,,\n", "r.csv"); }, "r.csv:2: 4 fields, 12 expected"},
        {"trace header", [] { gf_parseTrace("time,objectId\n", "t.csv"); }, "t.csv:1: the header is not time_s,"},
        {"trace number",
         [] { gf_parseTrace(std::string(TRACE_HEADER) + "\n1,frame,2,X,47,8,nan,0,0,1,0,0,0,,,\n", "t.csv"); },
         "t.csv:2: alt_ft is not a number"},
        {"trace fields", [] { gf_parseTrace(std::string(TRACE_HEADER) + "\n1,frame,2,X,47,8\n", "t.csv"); },
         "t.csv:2: not 16 fields"},
        {"trace on ground",
         [] { gf_parseTrace(std::string(TRACE_HEADER) + "\n1,frame,2,X,47,8,0,0,0,yes,0,0,0,,,\n", "t.csv"); },
         "t.csv:2: on_ground is not 0 or 1"},
        {"trace quote",
         [] { gf_parseTrace(std::string(TRACE_HEADER) + "\n1,frame,2,\"X,47,8,0,0,0,1,0,0,0,,,\n", "t.csv"); },
         "t.csv:2: a quoted field does not end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.read();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST(FidelityReference, TraceKeepsOnlyFrameRowsAndReadsQuotedFields)
{
    // As the stand-in writes it: a creation with a quoted title, a client
    // event, and frames of a tail that needed quoting.
    const std::string text =
        std::string(TRACE_HEADER) +
        "\n1.000,create,100,EDW229,47.4,8.5,1417.00,1416.00,1.00,1,97.7,0.6,0.0,\"A320, \"\"Neo\"\"\",,\n"
        "1.100,event,100,EDW229,47.4,8.5,1423.00,1416.00,7.00,1,97.7,0.6,0.0,,GEAR_SET,1\n"
        "1.133,frame,100,\"X,Y\",47.4,8.5,1423.00,1416.00,7.00,1,97.7,0.6,0.0,,,\n";
    const auto frames = gf_parseTrace(text, "t.csv");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].tail, "X,Y");
    EXPECT_EQ(frames[0].objectId, 100u);
    EXPECT_DOUBLE_EQ(frames[0].aglFt, 7.0);
    EXPECT_TRUE(frames[0].onGround);
}

TEST(FidelityCheck, FaithfulTracesPass)
{
    const auto recording = lf_arrival();
    const struct {
        const char* name;
        std::function<void(std::vector<TraceFrame>&)> change;
    } cases[] = {
        {"as recorded", [](std::vector<TraceFrame>&) {}},
        {"touchdown 100 m long, high but not 15 ft",
         [](std::vector<TraceFrame>& t) {
             lf_between(t, 12.0, 15.5, [](TraceFrame& f) {
                 f.aglFt = CG_FT + 10.0;
                 f.onGround = false;
             });
         }},
        {"5 s at 20 ft over the CG while standing",
         [](std::vector<TraceFrame>& t) { lf_between(t, 60.0, 65.0, [](TraceFrame& f) { f.aglFt = CG_FT + 20.0; }); }},
        {"stops 25 m short",
         [](std::vector<TraceFrame>& t) {
             lf_between(t, 30.0, 120.0, [](TraceFrame& f) { f.position = lf_at(475.0, 0.0); });
         }},
        {"0.4 m and 0.8 deg of wobble while standing",
         [](std::vector<TraceFrame>& t) {
             int n = 0;
             lf_between(t, 40.0, 110.0, [&n](TraceFrame& f) {
                 f.position = lf_at(500.0 + (n % 2) * 0.4, 0.0);
                 f.headingDeg = 90.0 + (n++ % 2) * 0.8;
             });
         }},
        {"settles in the first 3 s of the stand",
         [](std::vector<TraceFrame>& t) {
             lf_between(t, 30.0, 32.9, [](TraceFrame& f) {
                 f.position = lf_at(497.0, 0.0);
                 f.headingDeg = 80.0;
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto trace = lf_perfectTrace(recording);
        c.change(trace);
        const auto result = lf_check(recording, trace);
        EXPECT_TRUE(result.passed()) << gf_formatReport(result);
        ASSERT_EQ(result.flights.size(), 1u);
        EXPECT_LT(*result.flights[0].touchdownDistM, TOUCHDOWN_LIMIT_M);
        EXPECT_LT(*result.flights[0].taxiOffTrackM, 30.0);
    }
}

TEST(FidelityCheck, EachViolationFails)
{
    const auto recording = lf_arrival();
    const struct {
        const char* name;
        std::function<void(std::vector<TraceFrame>&)> change;
        const char* violation;
        std::size_t FlightResult::*count;
        std::size_t expectedCount;
    } cases[] = {
        {"touchdown 160 m long",
         [](std::vector<TraceFrame>& t) {
             lf_between(t, 12.0, 17.8, [](TraceFrame& f) {
                 f.aglFt = CG_FT + 10.0;
                 f.onGround = false;
             });
         },
         "touchdown 16", nullptr, 0},
        {"never lands",
         [](std::vector<TraceFrame>& t) {
             // Never on the ground, so the CG height is taken as 0: below 15 ft, no hovering.
             lf_between(t, 12.0, 120.0, [](TraceFrame& f) {
                 f.aglFt = 12.0;
                 f.onGround = false;
             });
         },
         "no touchdown", nullptr, 0},
        {"stops 35 m off",
         [](std::vector<TraceFrame>& t) {
             lf_between(t, 30.0, 120.0, [](TraceFrame& f) { f.position = lf_at(500.0, 35.0); });
         },
         "stop 35 m", nullptr, 0},
        {"one frame below the ground",
         [](std::vector<TraceFrame>& t) { lf_between(t, 20.0, 20.0, [](TraceFrame& f) { f.aglFt = -0.5; }); },
         "1 frames below the ground", &FlightResult::belowGroundFrames, 1},
        {"hovers 6 s at 20 ft over the CG",
         [](std::vector<TraceFrame>& t) { lf_between(t, 60.0, 66.0, [](TraceFrame& f) { f.aglFt = CG_FT + 20.0; }); },
         "hovers 6.0 s", &FlightResult::hoverFrames, 61},
        {"creeps 1.5 m while standing",
         [](std::vector<TraceFrame>& t) {
             lf_between(t, 80.0, 120.0, [](TraceFrame& f) { f.position = lf_at(501.5, 0.0); });
         },
         "frames move while the recording stands still", &FlightResult::movingWhileStoppedFrames, 371},
        {"turns 2 deg while standing",
         [](std::vector<TraceFrame>& t) { lf_between(t, 100.0, 100.0, [](TraceFrame& f) { f.headingDeg = 92.0; }); },
         "2.00 deg of turn", &FlightResult::movingWhileStoppedFrames, 1},
        {"another tail number",
         [](std::vector<TraceFrame>& t) {
             for (auto& f : t) {
                 f.tail = "HB-ABC";
             }
         },
         "no object with tail number TST1", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto trace = lf_perfectTrace(recording);
        c.change(trace);
        const auto result = lf_check(recording, trace);
        EXPECT_FALSE(result.passed());
        ASSERT_EQ(result.flights.size(), 1u);
        const auto& flight = result.flights[0];
        ASSERT_EQ(flight.violations.size(), 1u) << gf_formatReport(result);
        EXPECT_NE(flight.violations[0].find(c.violation), std::string::npos) << flight.violations[0];
        if (c.count != nullptr) {
            EXPECT_EQ(flight.*c.count, c.expectedCount);
        }
    }
}

TEST(FidelityCheck, ArrivalOnTheGroundWithinTheDelayIsNotComparedAtTouchdown)
{
    // The first ground record arrives 12 s after the first one: with the
    // program's 30 s delay the aircraft is created on the ground.
    const auto recording = lf_arrival();
    auto trace = lf_perfectTrace(recording);
    std::erase_if(trace, [](const TraceFrame& f) { return !f.onGround; });
    for (auto& frame : trace) {
        frame.timeS += PLAYBACK_DELAY_S - DELAY_S;
    }
    auto setup = lf_setup();
    setup.delayS = PLAYBACK_DELAY_S;
    const auto spawnedOnTheGround = lf_check(recording, trace, setup);
    EXPECT_TRUE(spawnedOnTheGround.passed()) << gf_formatReport(spawnedOnTheGround);
    EXPECT_FALSE(spawnedOnTheGround.flights[0].touchdownDistM);
    EXPECT_NE(gf_formatReport(spawnedOnTheGround).find("touchdown not flown: the recording reaches the ground 12 s"),
              std::string::npos);

    // With a delay shorter than the approach, the landing must be flown.
    setup.delayS = DELAY_S;
    for (auto& frame : trace) {
        frame.timeS -= PLAYBACK_DELAY_S - DELAY_S;
    }
    const auto notLanded = lf_check(recording, trace, setup);
    ASSERT_EQ(notLanded.flights[0].violations.size(), 1u) << gf_formatReport(notLanded);
    EXPECT_NE(notLanded.flights[0].violations[0].find("no touchdown"), std::string::npos);
}

TEST(FidelityCheck, ShiftsDelayAndCgMapRecordsToTheirFrames)
{
    const auto recording = lf_arrival();
    auto trace = lf_perfectTrace(recording);
    // Sent 40 s late; the object's CG is 4 ft higher than its frames say.
    for (auto& frame : trace) {
        frame.timeS += 40.0;
        frame.aglFt += 4.0;
    }
    auto setup = lf_setup();
    setup.shifts = {{"TST1", 40.0}};
    setup.cgFt = CG_FT + 4.0;
    EXPECT_TRUE(lf_check(recording, trace, setup).passed());
    setup.shifts.clear();
    const auto unshifted = lf_check(recording, trace, setup);
    EXPECT_FALSE(unshifted.passed()) << "40 s early, the recorded stand finds the aircraft rolling";

    // Another object below the ground fails the run; a chosen flight limits the check to it.
    trace.push_back(trace.back());
    trace.back().tail = "OTHER";
    trace.back().aglFt = -2.0;
    setup.shifts = {{"TST1-20200913", 40.0}};
    EXPECT_EQ(lf_check(recording, trace, setup).otherBelowGroundFrames, 1u);
    setup.flights = {"TST1"};
    EXPECT_TRUE(lf_check(recording, trace, setup).passed());
    setup.flights = {"NOPE"};
    EXPECT_THROW(lf_check(recording, trace, setup), std::invalid_argument);
}

TEST(FidelityCheck, CommandLineExitsNonZeroOnAViolationAndDrawsTheTracks)
{
    TempDir dir("fidelity");
    const auto recording = lf_arrival();
    lf_write(dir / "flights.csv", lf_recordingCsv(recording));
    const std::vector<std::string> reference = {"reference", "--recording", (dir / "flights.csv").string(), "--out",
                                                (dir / "reference.csv").string()};
    const std::vector<std::string_view> referenceArgs(reference.begin(), reference.end());
    ASSERT_EQ(gf_runFidelity(referenceArgs), 0);

    auto trace = lf_perfectTrace(recording);
    lf_write(dir / "good.csv", lf_csv(trace));
    lf_between(trace, 20.0, 20.0, [](TraceFrame& f) { f.aglFt = -3.0; });
    lf_write(dir / "bad.csv", lf_csv(trace));
    for (const auto& [name, expected] : {std::pair{"good.csv", 0}, std::pair{"bad.csv", 1}}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> args = {"check",
                                               "--recording",
                                               (dir / "flights.csv").string(),
                                               "--reference",
                                               (dir / "reference.csv").string(),
                                               "--trace",
                                               (dir / name).string(),
                                               "--replay-start",
                                               "100",
                                               "--delay",
                                               "10",
                                               "--svg",
                                               (dir / "tracks.svg").string()};
        const std::vector<std::string_view> views(args.begin(), args.end());
        EXPECT_EQ(gf_runFidelity(views), expected);
        std::ifstream svg(dir / "tracks.svg");
        const std::string picture{std::istreambuf_iterator<char>(svg), std::istreambuf_iterator<char>()};
        EXPECT_NE(picture.find("<polyline"), std::string::npos);
        EXPECT_NE(picture.find("TST1-20200913"), std::string::npos);
    }
    const std::vector<std::string_view> bad = {"check", "--cg", "-1"};
    EXPECT_THROW(gf_runFidelity(bad), std::invalid_argument);
}
