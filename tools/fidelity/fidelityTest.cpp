/*
 * Exercises the fidelity check from end to end on invented flights: deriving touchdown, lift-off
 * and stop from a recording, reading and writing tables and traces, and comparing simulated frames
 * with the recording. The builders make a recording and a matching trace along the same path; a
 * test then bends one of them a little and looks at the violations, numbers and report text that
 * come out. The two sides meet through fixed times: what was recorded at t seconds is expected on
 * show at REPLAY_START_S + DELAY_S + t, that is 110 + t. A change to a path, a time or a constant
 * therefore has to be made on both sides and in the frame counts the tables expect. One test also
 * holds the reference tables in the repository to what the rules derive now.
 */
#include "parking/apfOverlaps.h"
#include "refdata/referenceData.h"
#include "tests/support/tempDir.h"
#include "tools/fidelity/checker.h"
#include "tools/fidelity/cli.h"
#include "tools/fidelity/reference.h"
#include "tools/fidelity/stands.h"
#include "tools/fidelity/svg.h"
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
#include <tuple>
#include <vector>

using namespace fidelity;

namespace {

// Anchor of the metre grid that lf_at and lf_eastOf convert to and from. Both must use the same
// point, or the eastings the tests compare would be shifted.
constexpr LatLonDeg ORIGIN{47.45, 8.55};
// Serves both as the field elevation handed to the reference rules and as the ground altitude of
// the trace frames, so heights on the two sides agree.
constexpr double FIELD_FT = 1416.0;
// Height above ground that a frame shows while the aircraft rests on its wheels. The cases add
// their heights to it: CG_FT + 20 is 20 ft of hovering, not 26.
constexpr double CG_FT = 6.0;
// Time of second 0 in the recordings. Expected record times are written as this plus whole
// milliseconds, so touchdown at 12 s is T0_MS + 12000.
constexpr std::int64_t T0_MS = 1600000000000;
// On the trace's clock, which is separate from the recording's. The command line test passes the
// same value as text to --replay-start, so the two must change together.
constexpr double REPLAY_START_S = 100.0;
// Shorter than the program's: the test arrival's 12 s approach is flown only
// when its first ground record arrives after the delay.
constexpr double DELAY_S = 10.0;

// A position east and north of the origin, metres.
LatLonDeg lf_at(double eastM, double northM)
{
    // Flat-earth conversion: a metre north is a fixed angle, and a metre east is widened by the
    // cosine of the origin's latitude, not of the point's own. That keeps eastings independent of
    // the northing, and the error is negligible over the few kilometres used here.
    const double toRad = PI / 180.0;
    return {ORIGIN.latDeg + northM / EARTH_RADIUS_M / toRad,
            ORIGIN.lonDeg + eastM / (EARTH_RADIUS_M * std::cos(ORIGIN.latDeg * toRad)) / toRad};
}

// Builds one record on the east-west line through the origin. An altitude given for a ground
// record is dropped and stored as 0, so a test that turns such a record airborne afterwards has to
// set altFt itself, as the bounce and glitch cases do.
ReplayPoint lf_point(const std::string& callsign, double tS, double eastM, bool onGround, double altFt)
{
    ReplayPoint p;
    p.flight = callsign + "-20200913";
    p.callsign = callsign;
    // Rounded rather than truncated, so that a time that is not exact in binary still lands on its
    // intended millisecond.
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
    // Tests address these records by index. 0 to 3 are the approach at 0, 3, 6 and 9 s, 4 to 10
    // the roll-out at 12 to 30 s, and 11 to 28 the stand at 35 to 120 s. Index 5 is thus the
    // record at 15 s and index 15 the one at 55 s; adding or removing a record moves them.
    std::vector<ReplayPoint> points;
    for (int i = 0; i < 4; ++i) {
        const double t = 3.0 * i;
        // Approaches at 70 m/s: 840 m before the touchdown point at 0 s, 210 m before it at 9 s,
        // while the altitude falls from 1800 to 1500 ft, 84 ft above the field.
        points.push_back(lf_point(callsign, t, -70.0 * (12.0 - t), false, 1800.0 - 100.0 * i));
    }
    // Steps of 3 s are exact in a double, so the loop does reach 30 s, and with it the record at
    // 500 m from which the recorded stand begins.
    for (double t = 12.0; t <= 30.0; t += 3.0) {
        points.push_back(lf_point(callsign, t, 500.0 * (t - 12.0) / 18.0, true, 0.0));
    }
    for (double t = 35.0; t <= 120.0; t += 5.0) {
        points.push_back(lf_point(callsign, t, 500.0, true, 0.0));
    }
    return points;
}

// A departure's path, east and north of the origin, metres: parked at the
// origin until 60 s, pushed back 70 m south by 90 s, standing there until
// 180 s, taxiing east to 250 m by 230 s, then the take-off run, lifting off
// at 1250 m at 258 s.
constexpr double PUSHED_BACK_NORTH_M = -70.0;
// The recorded departure has its last ground record at 255 s and its first airborne one at this
// time. The real lift-off could lie anywhere between them, and the lift-off cases depend on that
// gap.
constexpr double LIFT_OFF_S = 258.0;
constexpr double LIFT_OFF_EAST_M = 1250.0;
constexpr double DEPARTURE_END_S = 276.0;

// Shared by the recording and the trace, so the two agree exactly until a test changes one. The
// take-off run grows with the square of time from rest: at 255 s f is 25/28, which puts the
// aircraft at about 1047 m, 203 m before the lift-off point.
LocalM lf_departurePath(double t)
{
    if (t <= 60.0) {
        return {0.0, 0.0};
    }
    if (t <= 90.0) {
        return {0.0, PUSHED_BACK_NORTH_M * (t - 60.0) / 30.0};
    }
    if (t <= 180.0) {
        return {0.0, PUSHED_BACK_NORTH_M};
    }
    if (t <= 230.0) {
        return {5.0 * (t - 180.0), PUSHED_BACK_NORTH_M};
    }
    if (t <= LIFT_OFF_S) {
        const double f = (t - 230.0) / (LIFT_OFF_S - 230.0);
        return {250.0 + (LIFT_OFF_EAST_M - 250.0) * f * f, PUSHED_BACK_NORTH_M};
    }
    // Carries on at the speed the run ends with, the slope of the square at f = 1: 2 x 1000 m / 28
    // s, about 71.4 m/s. Without it the speed would jump at the lift-off.
    return {LIFT_OFF_EAST_M + 2.0 * (LIFT_OFF_EAST_M - 250.0) / (LIFT_OFF_S - 230.0) * (t - LIFT_OFF_S),
            PUSHED_BACK_NORTH_M};
}

// Inverse of lf_at for the easting, so that a test can pick or rebuild frames by their place along
// the track instead of by time.
double lf_eastOf(const TraceFrame& frame)
{
    return gf_toLocal(ORIGIN, frame.position).eastM;
}

// Chooses how the recording describes the push-back and the stand after it. The trace from
// lf_departureTrace is the same for the three, so a differing result comes from the records alone.
enum class PushRecords {
    Dense,   // a record every 5 s
    Sparse,  // none between the two stands: 70 m apart
    Jumping, // dense, and the stand after it jumps 19 m north and back twice a minute
};

// The departure as recorded: every 5 s on the ground, every 3 s in the air.
std::vector<ReplayPoint> lf_departure(PushRecords push)
{
    // Records come out in time order: 52 on the ground from 0 to 255 s when dense, then 7 in the
    // air from 258 to 276 s. Sparse leaves out those at 65 to 85 s.
    std::vector<ReplayPoint> points;
    const auto add = [&points](double t, LocalM at, bool onGround, double altFt, double gsKt) {
        ReplayPoint p;
        p.flight = "PSH1-20200913";
        p.callsign = "PSH1";
        p.recordedMs = T0_MS + static_cast<std::int64_t>(std::llround(t * 1000.0));
        p.offsetMs = p.recordedMs - T0_MS;
        const auto position = lf_at(at.eastM, at.northM);
        p.latDeg = position.latDeg;
        p.lonDeg = position.lonDeg;
        p.onGround = onGround;
        p.altFt = onGround ? 0.0 : altFt;
        p.gsKt = gsKt;
        points.push_back(p);
    };
    // Takes the smaller of the distances covered in the second before and the second after. At 60
    // s that is 0 m before and 2.3 m after, giving 0, so the records at the edges of a stand count
    // as standing; at 75 s both are 2.3 m, about 4.5 kt.
    const auto speedKt = [](double t) { // 0 where it stops or starts
        const auto metresIn = [](double from, double to) {
            const auto a = lf_departurePath(from);
            const auto b = lf_departurePath(to);
            return std::hypot(b.eastM - a.eastM, b.northM - a.northM);
        };
        return std::min(metresIn(t - 1.0, t), metresIn(t, t + 1.0)) * 3600.0 / 1852.0;
    };
    for (double t = 0.0; t < LIFT_OFF_S; t += 5.0) {
        // The records at 60 and 90 s stay, since they mark the two stands. What remains between
        // them is a single step of 70 m.
        if (push == PushRecords::Sparse && t > 60.0 && t < 90.0) {
            continue;
        }
        // Jumps come 30 s apart and last one record: 19 m north at 105 s, back in place at 110 s,
        // and so on. The long stand from 90 to 180 s is thereby cut into short still pieces.
        const bool jumped = push == PushRecords::Jumping && (t == 105.0 || t == 135.0 || t == 165.0);
        const bool back = push == PushRecords::Jumping && (t == 110.0 || t == 140.0 || t == 170.0);
        const auto at = jumped ? LocalM{0.0, PUSHED_BACK_NORTH_M + 19.0} : lf_departurePath(t);
        // Both the record that jumps and the one that returns get a speed above 0.
        // lf_departurePath stands still at those times, so speedKt would report 0 and the jump
        // would look like a standing aircraft.
        add(t, at, true, 0.0, jumped || back ? 3.8 : speedKt(t));
    }
    for (double t = LIFT_OFF_S; t <= DEPARTURE_END_S; t += 3.0) {
        // Starts 100 ft above the field and climbs 200 ft per record, reaching 2716 ft in the last
        // one, a steady climb that can count as a lift-off.
        add(t, lf_departurePath(t), false, FIELD_FT + 100.0 + 200.0 * (t - LIFT_OFF_S) / 3.0, 150.0);
    }
    return points;
}

// The departure flown as recorded, 10 frames a second, standing still through
// the recorded jumps.
std::vector<TraceFrame> lf_departureTrace()
{
    std::vector<TraceFrame> frames;
    // Counts tenths in an integer and divides, so rounding does not build up over 2761 frames and
    // the frame at 258.0 s falls exactly on LIFT_OFF_S.
    for (int tenth = 0; tenth <= static_cast<int>(DEPARTURE_END_S * 10.0); ++tenth) {
        const double t = tenth / 10.0;
        const auto at = lf_departurePath(t);
        TraceFrame frame;
        frame.timeS = REPLAY_START_S + DELAY_S + t;
        frame.objectId = 9;
        frame.tail = "PSH1";
        frame.position = lf_at(at.eastM, at.northM);
        frame.groundAltFt = FIELD_FT;
        // The frame at the lift-off itself still counts as on the ground. The first airborne one
        // is 0.1 s later and about 7 m further on, which is why an unchanged trace is expected to
        // lift off 7 m from the recorded point, not 0.
        frame.onGround = t <= LIFT_OFF_S;
        frame.aglFt = frame.onGround ? CG_FT : CG_FT + 20.0 * (t - LIFT_OFF_S);
        frame.altFt = frame.groundAltFt + frame.aglFt;
        frame.headingDeg = 90.0;
        frames.push_back(frame);
    }
    return frames;
}

// The simulated counterpart as it should be: the recorded track shown 30 s
// after it was sent, at 10 frames a second, AGL falling to the CG height at
// the touchdown.
std::vector<TraceFrame> lf_perfectTrace(const std::vector<ReplayPoint>& flight, std::uint32_t objectId = 7)
{
    // Takes just the callsign and the last time from the flight; the path is lf_arrival's, written
    // out again. The flight must not be empty and must follow that path, or the trace will not
    // match it. For lf_arrival it gives 1201 frames, shown from 110 to 230 s, with the touchdown
    // at 122 s.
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
        // Contact comes in the same frame in which the height reaches CG_FT, at 0 m east. Both are
        // set from t, so a case that moves the touchdown has to change aglFt and onGround
        // together.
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
    // Applies the change to the frames of whichever object falls in the interval. Where a trace
    // holds several objects, the change itself has to look at the tail.
    const double shownS = REPLAY_START_S + DELAY_S;
    for (auto& frame : frames) {
        // Both ends belong to the interval, and the small margin keeps a frame at an end from
        // being lost to rounding in 110 + t. Expected counts rely on this: 60 to 66 s is 61
        // frames, not 60, and 20 to 20 s is exactly one.
        if (frame.timeS >= shownS + fromS - 1e-9 && frame.timeS <= shownS + toS + 1e-9) {
            change(frame);
        }
    }
}

// Sets the two times that map records to frames and leaves the remaining settings at their
// defaults. Tests that need shifts, a CG height, chosen flights or stands add them to the returned
// copy.
CheckSetup lf_setup()
{
    CheckSetup setup;
    setup.replayStartS = REPLAY_START_S;
    setup.delayS = DELAY_S;
    return setup;
}

// Derives the references afresh from the same recording, with one field elevation for its flights
// and no stands. Tests that need stop stands call gf_check themselves, after gf_addStopStands.
CheckResult lf_check(const std::vector<ReplayPoint>& recording, const std::vector<TraceFrame>& trace,
                     const CheckSetup& setup = lf_setup())
{
    return gf_check(recording, gf_deriveReferences(recording, FIELD_FT), trace, setup);
}

// Writes rows that gf_parseTrace accepts: 13 filled fields and three empty ones make the 16 it
// asks for. The tail is written without quotes, so it must not contain a comma. Eight decimals of
// a degree keep positions to about a millimetre, far below the limits under test.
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

// Covers the 16 columns of the header, but speed and vertical rate are written as 0 and the track
// is left empty. Rules tested through this text therefore see positions, altitudes and the ground
// flag, not the speeds of the points.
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
    // Binary mode keeps line ends as written on Windows too. The temporary stream closes at the
    // end of the statement, so the file is complete before the next step reads it.
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// Runs gf_deriveReference on one flight per case and compares the times of the events, not just
// whether they were found. The flights differ from lf_arrival or from one departure by a few
// records, so a failing case points to the rule those records touch.
TEST(FidelityReference, DerivesTouchdownAndStopFromARecording)
{
    auto bounced = lf_arrival("BNC1");
    // A bounce: airborne again 3 s after the first ground contact.
    bounced[5].onGround = false;
    // The bounce must look like real flight near the ground, hence 34 ft above the field. Contact
    // at 12 s, airborne at 15 s and down again at 18 s: the expected touchdown is 18 s.
    bounced[5].altFt = 1450.0;
    auto glitched = lf_arrival("GLT1");
    // A cruise-level report while standing: no second touchdown.
    glitched[15].onGround = false;
    // Index 15 is the record at 55 s, in the middle of the stand. Neither the touchdown at 12 s
    // nor the stand from 30 to 120 s may be disturbed by it.
    glitched[15].altFt = 36000.0;
    // ADS-B altitudes come in 25-ft steps: the flare ends a step above the
    // record two before it.
    auto flare = lf_arrival("FLR1");
    // Gives 1450, 1450 and 1475 ft at 3, 6 and 9 s. The last airborne record is thus 25 ft above
    // the one two before it, which must still count as landing, unlike the go-around below with
    // its rise of 250 ft over the same records.
    flare[1].altFt = 1450.0;
    flare[2].altFt = 1450.0;
    flare[3].altFt = 1475.0;
    // Climbing away when the ground records come.
    auto goAround = lf_arrival("GOA1");
    // Ground records still follow from 12 s on, so the climb is what denies the touchdown. The
    // stop does not depend on a touchdown and is still expected at 30 s.
    goAround[1].altFt = 1450.0;
    goAround[2].altFt = 1550.0;
    goAround[3].altFt = 1700.0;
    auto rolling = lf_arrival("END1");
    rolling.resize(9); // ends while rolling out, 12 s after the touchdown
    std::vector<ReplayPoint> departure;
    // One record every 5 s: parked to 15 s, taxiing to 120 m at 45 s, waiting there until 65 s,
    // rolling from then on. Index 16, at 80 s, is the first airborne one, at 1450 ft.
    for (int i = 0; i < 20; ++i) { // parked, taxis, stands 20 s, takes off
        const double t = 5.0 * i;
        const double eastM = i < 4 ? 0.0 : i < 10 ? 20.0 * (i - 3) : i < 14 ? 120.0 : 120.0 + 200.0 * (i - 13);
        departure.push_back(lf_point("DEP1", t, eastM, i < 16, 1450.0 + 200.0 * (i - 16)));
    }
    // Cruise-level reports while taxiing, and a hop of two records at the runway: no climb.
    auto glitchedDeparture = departure;
    // Index 6 is at 30 s, during the taxi. The hop at 13 and 14 covers 65 and 70 s; the ground
    // record at 75 s ends it, so the lift-off has to stay at 80 s.
    glitchedDeparture[6].onGround = false;
    glitchedDeparture[6].altFt = 36000.0;
    for (const std::size_t i : {13u, 14u}) {
        glitchedDeparture[i].onGround = false;
        glitchedDeparture[i].altFt = 1500.0;
    }
    // From a field 5000 ft higher: its climb starts above Zurich's ceiling.
    auto highDeparture = departure;
    // Raises airborne records alone, because ground records carry altitude 0. The climb now starts
    // at 6450 ft, and the two cases that use it show that a lift-off is found with the second
    // field 5000 ft higher, but not when FIELD_FT is used for the whole flight.
    for (auto& p : highDeparture) {
        p.altFt += p.onGround ? 0.0 : 5000.0;
    }
    const rtstandin::FlightFields highField{{FIELD_FT, ""}, {FIELD_FT + 5000.0, ""}};

    // An empty optional means that the event must be absent, not that it is left unchecked. Kind
    // and untilS are compared just where a stop is expected; in the other rows they are fillers.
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
        // The reason must be filled exactly when there is no touchdown, so a derivation that finds
        // none without saying why fails here as well.
        EXPECT_EQ(r.whyNoTouchdown.empty(), c.touchdownS.has_value()) << r.whyNoTouchdown;
        if (c.touchdownS) {
            EXPECT_EQ(r.touchdown->recordedMs, T0_MS + static_cast<std::int64_t>(*c.touchdownS * 1000.0));
        }
        ASSERT_EQ(r.liftOff.has_value(), c.liftOffS.has_value());
        if (c.liftOffS) {
            EXPECT_EQ(r.liftOff->recordedMs, T0_MS + static_cast<std::int64_t>(*c.liftOffS * 1000.0));
        }
        // Presence is asserted before the value is read, since using an empty optional is
        // undefined behaviour. The kind tells a stand from a recording that breaks off: the
        // rolling case stops at its last record, 24 s, with End.
        ASSERT_EQ(r.stop.has_value(), c.stopS.has_value());
        if (c.stopS) {
            EXPECT_EQ(r.stop->recordedMs, T0_MS + static_cast<std::int64_t>(*c.stopS * 1000.0));
            EXPECT_EQ(r.stopKind, c.kind);
            EXPECT_EQ(r.stopUntilMs, T0_MS + static_cast<std::int64_t>(c.untilS * 1000.0));
        }
    }
}

// Two checks in one: a table written as text must read back to the same events, and the tables in
// the repository must equal, character for character, what is derived from their recordings now.
TEST(FidelityReference, TableReadsBackAndTheCheckedInOneIsCurrent)
{
    std::vector<ReplayPoint> points = lf_arrival();
    auto departure = lf_arrival("DEP1");
    // Airborne at 5000 ft from first to last record, so this flight has no event and tests that a
    // row of empty fields survives the round trip.
    for (auto& p : departure) {
        p.onGround = false;
        p.altFt = 5000.0;
    }
    points.insert(points.end(), departure.begin(), departure.end());
    for (int i = 0; i < 10; ++i) { // rolls 20 s, climbs from 25 s
        // On the ground up to 20 s, then at 25 s 100 ft above the field and climbing 100 ft per
        // record. The lift-off is expected at T0_MS + 25000.
        points.push_back(lf_point("LFT1", 5.0 * i, 100.0 * i, i < 5, FIELD_FT + 100.0 * (i - 4)));
    }
    const auto derived = gf_deriveReferences(points, FIELD_FT);
    const auto text = gf_formatReferences(derived, {"t.csv", FIELD_FT, "", ""});
    const auto parsed = gf_parseReferences(text, "t.csv");
    ASSERT_EQ(parsed.size(), 3u);
    // References come sorted by flight, not in the order the points were added: DEP1 is 0, LFT1 is
    // 1 and TST1 is 2. The indices below rest on that.
    EXPECT_EQ(parsed[2].flight, "TST1-20200913");
    ASSERT_TRUE(parsed[2].touchdown && parsed[2].stop);
    EXPECT_EQ(parsed[2].touchdown->recordedMs, derived[2].touchdown->recordedMs);
    // Positions are rounded when written, so they are compared within a millionth of a degree,
    // here less than 10 cm. Record times are whole milliseconds and must match exactly.
    EXPECT_NEAR(parsed[2].stop->position.lonDeg, derived[2].stop->position.lonDeg, 1e-6);
    EXPECT_EQ(parsed[2].stopKind, StopKind::Still);
    EXPECT_FALSE(parsed[2].liftOff);
    EXPECT_FALSE(parsed[0].touchdown || parsed[0].liftOff || parsed[0].stop);
    ASSERT_TRUE(parsed[1].liftOff);
    EXPECT_EQ(parsed[1].liftOff->recordedMs, T0_MS + 25000);
    EXPECT_NEAR(parsed[1].liftOff->position.lonDeg, derived[1].liftOff->position.lonDeg, 1e-6);

    // The tables in the repository are what the rules make of their recordings.
    const std::filesystem::path data = std::filesystem::absolute(BWX_TRAJECTORIES_DIR);
    // LSZH's stands come from the build's converted stock file.
    const std::filesystem::path lszhStands = BWX_LSZH_STOCK_FILE;
    // Adding a table takes a row here. An empty airports name and a null stands pointer switch
    // those inputs off, both for the derivation and for the command printed on a mismatch.
    const struct {
        const char* recording;
        const char* airports; // empty: every flight at Zurich's field
        const std::filesystem::path* stands;
        const char* reference;
    } tables[] = {
        {"lszh-flights.csv", "", &lszhStands, "fidelity-reference.csv"},
        {"more-flights.csv", "more-airports.csv", nullptr, "more-reference.csv"},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.reference);
        const auto recording = rtstandin::gf_loadReplay(data / t.recording);
        rtstandin::AirportTable airports;
        // Without an airports file the table stays empty, and the elevation passed to
        // gf_deriveReferences serves as the field for the flights. The check for skipped entries
        // below then holds trivially.
        if (*t.airports != '\0') {
            airports = rtstandin::gf_loadAirportTable(data / t.airports);
        }
        EXPECT_TRUE(airports.skipped.empty());
        auto references = gf_deriveReferences(recording, airports.airports, rtstandin::ZURICH_ELEVATION_FT);
        std::string standsName;
        if (t.stands != nullptr) {
            gf_addStopStands(references, recording, gf_loadStands(*t.stands, {}).stands);
            // Just the file name goes into the table's text. The full path depends on the build
            // directory and would make the comparison fail on another machine.
            standsName = t.stands->filename().string();
        }
        const std::string options =
            (*t.airports == '\0' ? "" : fmt::format(" --airports data/trajectories/{}", t.airports)) +
            (t.stands == nullptr ? "" : fmt::format(" --stands {}", t.stands->string()));
        // Compares whole texts, so a change to a rule, a rounding or the wording of the table's
        // opening lines fails as much as a moved touchdown. After an intended change the table has
        // to be written again with the printed command, whose data paths start at the repository
        // root.
        EXPECT_EQ(
            gf_readTextFile(data / t.reference),
            gf_formatReferences(references, {t.recording, rtstandin::ZURICH_ELEVATION_FT, t.airports, standsName}))
            << fmt::format("run: fidelity reference --recording data/trajectories/{}{} --out data/trajectories/{}",
                           t.recording, options, t.reference);
    }
}

TEST(FidelityReference, BadTablesAndTracesNameFileAndLine)
{
    const std::string header = "flight,touchdown_ms,touchdown_lat,touchdown_lon,liftoff_ms,liftoff_lat,liftoff_lon,"
                               "stop_ms,stop_lat,stop_lon,stop_kind,stop_until_ms\n";
    // Each reader is wrapped in a function so that the loop can call it inside the try block. The
    // nan case matters because common number conversions accept that word, and a NaN altitude
    // would compare false against any limit.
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
            // Reached when the reader accepted the text. An exception of another type is not
            // caught here and ends the test as a failure, so the error type is checked too.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // Searching backwards from position 0 can match at the very start alone, so file and
            // line must lead the message while its tail stays free.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

// The title holds a comma and doubled quotes inside a quoted field. If the comma split it, the
// first row would have 17 fields and be refused. The create and event rows have to parse correctly
// even though they add no frame.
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

// Holds the near side of the limits: each case departs from the recording by less than is allowed
// and must pass. EachViolationFails goes past several of the same limits, so together they bracket
// them, for example 5 s of hovering against 6 s, or a stop 25 m short against 35 m.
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
             // Frames up to 15.5 s are lifted off the ground, so the first contact is at 15.6 s.
             // The roll-out covers 500 m in 18 s, which puts the touchdown 3.6 x 500 / 18 = 100 m
             // along.
             lf_between(t, 12.0, 15.5, [](TraceFrame& f) {
                 f.aglFt = CG_FT + 10.0;
                 f.onGround = false;
             });
         }},
        {"5 s at 20 ft over the CG while standing",
         [](std::vector<TraceFrame>& t) { lf_between(t, 60.0, 65.0, [](TraceFrame& f) { f.aglFt = CG_FT + 20.0; }); }},
        {"touches down 100 m short",
         [](std::vector<TraceFrame>& t) {
             // At 70 m/s the first frame past -100 m is the one at 10.6 s, 98 m before the
             // recorded touchdown. Later frames up to 12 s are put on the ground too, so it stays
             // down after the first contact.
             lf_between(t, 0.0, 12.0, [](TraceFrame& f) {
                 if (gf_toLocal(ORIGIN, f.position).eastM >= -100.0) {
                     f.aglFt = CG_FT;
                     f.onGround = true;
                 }
             });
         }},
        {"stops 25 m short",
         [](std::vector<TraceFrame>& t) {
             // The shortened stop still lies on the recorded roll-out, so the ground track is not
             // left and the distance of the stop is the single value that changes.
             lf_between(t, 30.0, 120.0, [](TraceFrame& f) { f.position = lf_at(475.0, 0.0); });
         }},
        {"0.4 m and 0.8 deg of wobble while standing",
         [](std::vector<TraceFrame>& t) {
             // Even frames are in place and odd ones displaced, in position and heading together,
             // since the counter steps once per frame after both have used it. The two values stay
             // below the limits of 1 m and 1 deg for a standing aircraft.
             int n = 0;
             lf_between(t, 40.0, 110.0, [&n](TraceFrame& f) {
                 f.position = lf_at(500.0 + (n % 2) * 0.4, 0.0);
                 f.headingDeg = 90.0 + (n++ % 2) * 0.8;
             });
         }},
        {"settles in the first 3 s of the stand",
         [](std::vector<TraceFrame>& t) {
             // 3 m and 10 deg are well past the limits for standing still. They pass because the
             // frames lie in the first 3 s after the recorded stop at 30 s, before movement is
             // counted.
             lf_between(t, 30.0, 32.9, [](TraceFrame& f) {
                 f.position = lf_at(497.0, 0.0);
                 f.headingDeg = 80.0;
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since the change works in place and would otherwise carry over
        // into the next one.
        auto trace = lf_perfectTrace(recording);
        c.change(trace);
        const auto result = lf_check(recording, trace);
        EXPECT_TRUE(result.passed()) << gf_formatReport(result);
        ASSERT_EQ(result.flights.size(), 1u);
        EXPECT_LT(*result.flights[0].touchdownDistM, TOUCHDOWN_LIMIT_M);
        EXPECT_LT(result.flights[0].groundTrackWorst->distM, GROUND_TRACK_LIMIT_M);
    }
}

// Each change must cause exactly one violation. That shows that the rule meant by the case fires
// and also that no other rule reacts to the same deviation, so a new case has to be built to trip
// one rule alone.
TEST(FidelityCheck, EachViolationFails)
{
    const auto recording = lf_arrival();
    const struct {
        const char* name;
        std::function<void(std::vector<TraceFrame>&)> change;
        const char* violation;
        // Names the counter in FlightResult that must hold expectedCount. It is null for
        // violations that are not about a number of frames, and the count is then not compared.
        std::size_t FlightResult::*count;
        std::size_t expectedCount;
    } cases[] = {
        {"touchdown 160 m long",
         [](std::vector<TraceFrame>& t) {
             // The first contact is at 17.9 s, and 5.9 s of roll-out at 500 m in 18 s is about 164
             // m, hence the text "touchdown 16". The height stays at 10 ft over the CG so that
             // this does not also count as hovering.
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
        {"stops 35 m short",
         [](std::vector<TraceFrame>& t) {
             lf_between(t, 30.0, 120.0, [](TraceFrame& f) { f.position = lf_at(465.0, 0.0); });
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
             // The shift covers 401 frames, from 80 to 120 s, but 371 are expected: those from
             // 80.0 to 117.0 s. The last 3 s of the recorded stand are left out, like its first 3
             // s.
             lf_between(t, 80.0, 120.0, [](TraceFrame& f) { f.position = lf_at(501.5, 0.0); });
         },
         "frames move while the recording stands still", &FlightResult::movingWhileStoppedFrames, 371},
        {"turns 2 deg while standing",
         [](std::vector<TraceFrame>& t) { lf_between(t, 100.0, 100.0, [](TraceFrame& f) { f.headingDeg = 92.0; }); },
         "2.00 deg of turn", &FlightResult::movingWhileStoppedFrames, 1},
        {"another tail number",
         [](std::vector<TraceFrame>& t) {
             // The tail is what ties an object to its flight, so the right movement under another
             // tail leaves the flight without a counterpart. The remaining comparisons are then
             // skipped, which keeps it at one violation.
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
        // Asserted, not merely expected, because the next lines read the first entry.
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
    // What remains starts at 12 s, already on the ground. The same frames serve for both halves of
    // the test, and the delay alone decides whether the missing landing is a violation.
    std::erase_if(trace, [](const TraceFrame& f) { return !f.onGround; });
    for (auto& frame : trace) {
        // The frames have to move with the delay in the setup, or they would be compared with the
        // wrong records.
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
    // Takes the shift back to match the delay of 10 s. The first ground record, 12 s after the
    // start, now comes after the delay, so a landing is due; an object that is on the ground from
    // its first frame does not count as having touched down.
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
        // Time and height are both off by a constant, and the setup below names both: 40 s for the
        // flight and a CG height of 10 ft. With them the trace must pass exactly like the plain
        // one.
        frame.timeS += 40.0;
        frame.aglFt += 4.0;
    }
    auto setup = lf_setup();
    setup.shifts = {{"TST1", 40.0}};
    setup.cgFt = CG_FT + 4.0;
    EXPECT_TRUE(lf_check(recording, trace, setup).passed());
    // Shows that the shift is what made the trace pass; otherwise the first expectation could hold
    // for a check that ignores shifts.
    setup.shifts.clear();
    const auto unshifted = lf_check(recording, trace, setup);
    EXPECT_FALSE(unshifted.passed()) << "40 s early, the recorded stand finds the aircraft rolling";

    // Another object below the ground fails the run; a chosen flight limits the check to it.
    trace.push_back(trace.back());
    // The copied frame keeps object id 7, so the tail is what sets it apart from the flight. It
    // counts among the other objects, and choosing flights afterwards leaves it out. The shift is
    // now keyed by the full flight name instead of the callsign: both forms have to work.
    trace.back().tail = "OTHER";
    trace.back().aglFt = -2.0;
    setup.shifts = {{"TST1-20200913", 40.0}};
    EXPECT_EQ(lf_check(recording, trace, setup).otherBelowGroundFrames, 1u);
    setup.flights = {"TST1"};
    EXPECT_TRUE(lf_check(recording, trace, setup).passed());
    // An unknown flight must throw. If it were passed over, a mistyped name would select nothing
    // to compare and the run would look like a success.
    setup.flights = {"NOPE"};
    EXPECT_THROW(lf_check(recording, trace, setup), std::invalid_argument);
}

// Goes through files and arguments as a user would: the reference mode writes the table, then the
// check mode reads it together with the recording and a trace. The exit code and the drawing are
// what is judged.
TEST(FidelityCheck, CommandLineExitsNonZeroOnAViolationAndDrawsTheTracks)
{
    TempDir dir("fidelity");
    const auto recording = lf_arrival();
    lf_write(dir / "flights.csv", lf_recordingCsv(recording));
    // Owns the argument texts. The views passed to gf_runFidelity point into these strings, so the
    // vector has to outlive the call.
    const std::vector<std::string> reference = {"reference", "--recording", (dir / "flights.csv").string(), "--out",
                                                (dir / "reference.csv").string()};
    const std::vector<std::string_view> referenceArgs(reference.begin(), reference.end());
    ASSERT_EQ(gf_runFidelity(referenceArgs), 0);

    auto trace = lf_perfectTrace(recording);
    lf_write(dir / "good.csv", lf_csv(trace));
    // The good trace must be on disk before this line, because the same vector is changed for the
    // bad one: a single frame 3 ft below the ground, enough for exit code 1.
    lf_between(trace, 20.0, 20.0, [](TraceFrame& f) { f.aglFt = -3.0; });
    lf_write(dir / "bad.csv", lf_csv(trace));
    for (const auto& [name, expected] : {std::pair{"good.csv", 0}, std::pair{"bad.csv", 1}}) {
        SCOPED_TRACE(name);
        // The replay start and delay are REPLAY_START_S and DELAY_S written as text and have to
        // follow them. Both runs draw, so the picture is also expected when the check fails.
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
        // The bad trace differs in height alone, so 0 m off the ground track is expected for both
        // runs.
        EXPECT_NE(picture.find("TST1-20200913, off the ground track up to 0 m (limit 30 m)"), std::string::npos);
    }
    const std::vector<std::string_view> bad = {"check", "--cg", "-1"};
    EXPECT_THROW(gf_runFidelity(bad), std::invalid_argument);
}

TEST(FidelityReference, APushBackRunsFromTheStandWhereTheFlightStartsToTheNextLongStand)
{
    // Without the records up to 60 s the flight begins in motion, so there is no stand from which
    // a push-back could start.
    auto taxiingAtTheStart = lf_departure(PushRecords::Dense);
    std::erase_if(taxiingAtTheStart, [](const ReplayPoint& p) { return p.recordedMs <= T0_MS + 60000; });
    auto standingFarOn = lf_departure(PushRecords::Dense);
    // Moves the records after 60 s to 300 m east, so the aircraft leaves one stand and stands
    // again far away. That is a taxi, not a push-back, and none may be found.
    for (auto& p : standingFarOn) {
        if (p.recordedMs > T0_MS + 60000) {
            p.lonDeg = lf_at(300.0, 0.0).lonDeg;
        }
    }
    const struct {
        const char* name;
        std::vector<ReplayPoint> flight;
        bool found;
        double largestStepM;
    } cases[] = {
        {"dense", lf_departure(PushRecords::Dense), true, 70.0 / 6.0},
        {"sparse", lf_departure(PushRecords::Sparse), true, 70.0},
        {"its stand jumps", lf_departure(PushRecords::Jumping), true, 70.0 / 6.0},
        {"the recording starts moving: none", taxiingAtTheStart, false, 0.0},
        {"stands again 300 m on: none", standingFarOn, false, 0.0},
    };
    // PushBack members are indices into the flight's records, and they shift when records are
    // missing. Turning them into seconds lets the dense and sparse cases share the same expected
    // times.
    const auto at = [](const std::vector<ReplayPoint>& flight, std::size_t i) {
        return static_cast<double>(flight[i].recordedMs - T0_MS) / 1000.0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pushBack = gf_recordedPushBack(c.flight);
        ASSERT_EQ(pushBack.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(at(c.flight, pushBack->leaves), 60.0);
            EXPECT_EQ(at(c.flight, pushBack->stand), 90.0);
            EXPECT_EQ(at(c.flight, pushBack->standLast), 180.0);
            // The dense push-back covers 70 m in six steps of 5 s, 11.7 m each; the sparse one in
            // a single step. In the jumping case 11.7 m is still expected, so the 19 m jumps
            // during the stand do not count as steps of the push-back.
            EXPECT_NEAR(pushBack->largestStepM, c.largestStepM, 0.1);
        }
    }
}

TEST(FidelityCheck, DeparturesKeepToTheGroundTrackLiftOffWhereRecordedAndStandStillAfterThePushBack)
{
    // Holds frames after the recorded lift-off on the ground until they pass the given easting.
    // The returned function captures the value by copy because it outlives this call; it is stored
    // in the case table and run later.
    const auto onGroundUntilEast = [](double eastM) {
        return [eastM](std::vector<TraceFrame>& t) {
            lf_between(t, LIFT_OFF_S, DEPARTURE_END_S, [eastM](TraceFrame& f) {
                if (lf_eastOf(f) < eastM) {
                    f.onGround = true;
                    f.aglFt = CG_FT;
                }
            });
        };
    };
    // The reverse: lifts frames of the take-off run off the ground from the given easting on. It
    // ends at LIFT_OFF_S, after which the trace is airborne anyway, so the aircraft does not
    // settle back.
    const auto airborneFromEast = [](double eastM) {
        return [eastM](std::vector<TraceFrame>& t) {
            lf_between(t, 230.0, LIFT_OFF_S, [eastM](TraceFrame& f) {
                if (lf_eastOf(f) >= eastM) {
                    f.onGround = false;
                    f.aglFt = CG_FT + 10.0;
                }
            });
        };
    };
    // About 1047 m. A lift-off from here to 1250 m counts as 0 m off, because the recording does
    // not tell where between its two records it happened. One 200 m before this point is past the
    // limit of 150 m.
    const double LAST_GROUND_EAST_M = lf_departurePath(LIFT_OFF_S - 3.0).eastM; // the record at 255 s
    // Replaces the northing and keeps the easting, so progress along the taxi is unchanged. In the
    // 40 m case the frames are off the line from 295 s, but the push-back leg at 0 m east is
    // within 30 m until the aircraft is 30 m east, one second later; hence the first counted frame
    // at 296.0 s.
    const auto offTheLine = [](double fromS, double toS, double northM) {
        return [=](std::vector<TraceFrame>& t) {
            lf_between(t, fromS, toS, [northM](TraceFrame& f) { f.position = lf_at(lf_eastOf(f), northM); });
        };
    };
    // Pushed back along a curve bulging 40 m east of the recorded line.
    const auto curvedPushBack = [](std::vector<TraceFrame>& t) {
        lf_between(t, 60.0, 90.0, [](TraceFrame& f) {
            const double s = f.timeS - REPLAY_START_S - DELAY_S;
            const auto at = lf_departurePath(s);
            // The bulge passes 30 m where the sine reaches 0.75, about 8.1 s into the push-back.
            // That is 68.1 s of the flight, shown at 178.1 s, the time the dense case expects. The
            // sparse recording must let the same curve pass.
            f.position = lf_at(40.0 * std::sin(PI * (s - 60.0) / 30.0), at.northM);
        });
    };
    // Each listed text must be found in the violation at the same place, so their order matters
    // and their number must match. A negative liftOffM leaves the distance unchecked, as for the
    // aircraft that does not lift off.
    const struct {
        const char* name;
        PushRecords push;
        std::function<void(std::vector<TraceFrame>&)> change;
        std::vector<const char*> violations; // in the order the checks run
        double liftOffM;
        const char* reported; // in the report; nullptr: nothing to look for
    } cases[] = {
        {"as recorded", PushRecords::Dense, [](std::vector<TraceFrame>&) {}, {}, 7.0, nullptr},
        {"taxis 25 m beside its track",
         PushRecords::Dense,
         offTheLine(185.0, 225.0, PUSHED_BACK_NORTH_M + 25.0),
         {},
         7.0,
         "off the ground track by up to 25.0 m"},
        {"taxis 40 m beside its track",
         PushRecords::Dense,
         offTheLine(185.0, 225.0, PUSHED_BACK_NORTH_M + 40.0),
         {"ground frames off the recorded ground track (limit 30 m), the first at 296.0 s; the farthest 40 m off"},
         7.0,
         nullptr},
        {"lifts off 100 m on", PushRecords::Dense, onGroundUntilEast(LIFT_OFF_EAST_M + 100.0), {}, 100.0, nullptr},
        // The recording lifts off between its last ground record and its
        // first airborne one, 203 m further on.
        {"lifts off between its last ground record and its first airborne one",
         PushRecords::Dense,
         airborneFromEast(LIFT_OFF_EAST_M - 150.0),
         {},
         0.0,
         nullptr},
        {"lifts off 200 m before its last ground record",
         PushRecords::Dense,
         airborneFromEast(LAST_GROUND_EAST_M - 200.0),
         {"m from the recorded one (limit 150 m)"},
         200.0,
         nullptr},
        {"never lifts off",
         PushRecords::Dense,
         onGroundUntilEast(1e9),
         {"no lift-off", "ground frames off the recorded ground track"},
         -1.0,
         nullptr},
        {"jitters 2 m while standing after its push-back",
         PushRecords::Dense,
         [](std::vector<TraceFrame>& t) {
             // Swings between 0 and 2 m east from frame to frame. The interval lies inside the
             // recorded stand from 90 to 180 s, clear of its ends, so that settling cannot explain
             // the movement.
             int n = 0;
             lf_between(t, 110.0, 170.0,
                        [&n](TraceFrame& f) { f.position = lf_at((n++ % 2) * 2.0, PUSHED_BACK_NORTH_M); });
         },
         {"frames move while the recording stands still after its push-back"},
         7.0,
         "after the push-back 2.00 m and 0.00 deg, limits 1 m, 1 deg"},
        // Its recorded stand is cut into still periods too short to be checked
        // on their own: only the stand after the push-back as a whole holds it.
        {"stands still through the recorded jumps",
         PushRecords::Jumping,
         [](std::vector<TraceFrame>&) {},
         {},
         7.0,
         "after the push-back 0.00 m and 0.00 deg"},
        {"follows a recorded jump",
         PushRecords::Jumping,
         [](std::vector<TraceFrame>& t) {
             // Does what the recording literally says at 135 s, including a turn to north. It must
             // fail, since an aircraft standing after its push-back should not repeat a position
             // error of the recording.
             lf_between(t, 135.0, 140.0, [](TraceFrame& f) {
                 f.position = lf_at(0.0, PUSHED_BACK_NORTH_M + 19.0);
                 f.headingDeg = 0.0;
             });
         },
         {"frames move while the recording stands still after its push-back"},
         7.0,
         "after the push-back 19.00 m and 90.00 deg"},
        {"a sparse push-back is not held to the track",
         PushRecords::Sparse,
         curvedPushBack,
         {},
         7.0,
         "the push-back from record 1600000060000 to 1600000090000 (shown 170.0 to 210.0 s) is not held to the "
         "ground track: its recorded positions lie up to 70 m apart, more than 60 m"},
        {"a dense one is",
         PushRecords::Dense,
         curvedPushBack,
         {"ground frames off the recorded ground track (limit 30 m), the first at 178.1 s"},
         7.0,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The trace is the same for the three kinds of recording; c.push changes the records it is
        // compared with, and c.change the frames.
        auto trace = lf_departureTrace();
        c.change(trace);
        const auto result = lf_check(lf_departure(c.push), trace);
        const auto report = gf_formatReport(result);
        ASSERT_EQ(result.flights.size(), 1u);
        const auto& flight = result.flights[0];
        ASSERT_EQ(flight.violations.size(), c.violations.size()) << report;
        for (std::size_t i = 0; i < c.violations.size(); ++i) {
            EXPECT_NE(flight.violations[i].find(c.violations[i]), std::string::npos) << flight.violations[i];
        }
        if (c.liftOffM >= 0.0) {
            ASSERT_TRUE(flight.liftOffDistM) << report;
            // One frame covers about 7.1 m at lift-off speed, and the first airborne frame may lie
            // up to that far past the intended easting. The tolerance is just above that.
            EXPECT_NEAR(*flight.liftOffDistM, c.liftOffM, 7.5);
        }
        ASSERT_TRUE(flight.pushBackStand && flight.groundTrackWorst) << report;
        // The note that the push-back is not held to the track has to appear for the sparse
        // recording and for no other kind, or a dense one could escape the comparison unnoticed.
        EXPECT_EQ(flight.groundTrackNote.empty(), c.push != PushRecords::Sparse) << report;
        if (c.reported != nullptr) {
            EXPECT_NE(report.find(c.reported), std::string::npos) << report;
        }
    }
}

namespace {

// Half spans decide both whether a stand is large enough and how far apart two aircraft must be.
// Two A320s need 1.1 x 2 x 17.9 m = 39.4 m, and the test stands are laid out around that figure.
constexpr double A320_HALF_SPAN_M = 17.9;
constexpr double EC35_HALF_SPAN_M = 5.1;
// Equals the heading of the trace frames, so a parked aircraft is aligned with its stand unless a
// case turns it.
constexpr double STAND_HEADING_DEG = 90.0;

// A stand east and north of the origin, metres.
ParkPos lf_stand(const std::string& id, double eastM, double northM, double radiusM, bool heli = false)
{
    ParkPos stand;
    stand.id = id;
    const auto at = lf_at(eastM, northM);
    stand.lat = at.latDeg;
    stand.lon = at.lonDeg;
    // ParkPos takes its heading in radians and its radius in nautical miles, while the tests speak
    // of degrees and metres. Converting here keeps the two from being mixed up in the cases.
    stand.heading = STAND_HEADING_DEG * PI / 180.0;
    stand.radius = radiusM / METRES_PER_NM;
    stand.heli = heli ? 1 : 0;
    return stand;
}

// Holds just what the stand checks look up for these tests: half spans in nautical miles, the type
// that counts as a rotorcraft, and 10 m for each category.
ReferenceData lf_spans()
{
    ReferenceData data;
    data.halfSpansNm["A320"] = A320_HALF_SPAN_M / METRES_PER_NM;
    data.halfSpansNm["EC35"] = EC35_HALF_SPAN_M / METRES_PER_NM;
    data.rotorcraftTypes.insert("EC35");
    data.categoryHalfSpansNm.fill(10.0 / METRES_PER_NM);
    return data;
}

// The arrival stops at S1 (500 m east); S2 lies apart. S3 overlaps S1 35 m
// north, within 1.1 x two A320 half spans (39.4 m); S4 overlaps it 40 m south,
// beyond them.
std::vector<ParkPos> lf_testStands()
{
    // S1 and S3 overlap because 20 + 20 m exceeds their distance of 35 m, and S1 and S4 because 20
    // + 25 m exceeds 40 m. S2 and H1 are clear of the others. Moving one or changing a radius can
    // alter which cases pass.
    std::vector<ParkPos> stands = {lf_stand("S1", 500.0, 0.0, 20.0), lf_stand("S2", 500.0, 200.0, 20.0),
                                   lf_stand("S3", 500.0, 35.0, 20.0), lf_stand("S4", 500.0, -40.0, 25.0),
                                   lf_stand("H1", 300.0, 200.0, 8.0, true)};
    // Has to run after the positions are set, since the overlaps follow from them. A test that
    // moves a stand and relies on overlaps runs it again.
    gf_numberAndLinkStands(stands);
    return stands;
}

std::vector<ReplayPoint> lf_typedArrival()
{
    // Adds the type, which plain arrivals lack. It gives the aircraft its half span and makes it a
    // fixed-wing aircraft for the stand rules.
    auto points = lf_arrival();
    for (auto& p : points) {
        p.type = "A320";
    }
    return points;
}

// The arrival rolls out to 470 m by 29 s, holds, and drives into S1 at 2 m/s
// from 30 s, stopping there at 45 s: 15 s after the recording stands still.
std::vector<TraceFrame> lf_driveInTrace(const std::vector<ReplayPoint>& recording)
{
    auto frames = lf_perfectTrace(recording);
    lf_between(frames, 12.0, 120.0, [](TraceFrame& f) {
        const double t = f.timeS - REPLAY_START_S - DELAY_S;
        // The smaller of the recorded roll-out and the drive-in. The roll-out reaches 470 m at
        // about 28.9 s and is cut there; after 30 s the second term grows by 2 m per second for 15
        // s, ending at 500 m.
        f.position = lf_at(std::min(500.0 * (t - 12.0) / 18.0, 470.0 + 2.0 * std::clamp(t - 30.0, 0.0, 15.0)), 0.0);
    });
    return frames;
}

// A static standing on a stand (its heading too) for the whole arrival.
std::vector<TraceFrame> lf_staticFrames(const std::string& tail, std::uint32_t objectId, double eastM, double northM)
{
    std::vector<TraceFrame> frames;
    // Covers the same 110 to 230 s as the arrival's trace, so the static is present during the
    // whole roll-out and stand, and two aircraft on neighbouring stands overlap in time.
    for (int tenth = 0; tenth <= 1200; ++tenth) {
        TraceFrame frame;
        frame.timeS = REPLAY_START_S + DELAY_S + tenth / 10.0;
        frame.objectId = objectId;
        frame.tail = tail;
        frame.position = lf_at(eastM, northM);
        frame.groundAltFt = FIELD_FT;
        frame.aglFt = CG_FT;
        frame.altFt = FIELD_FT + CG_FT;
        frame.onGround = true;
        frame.headingDeg = STAND_HEADING_DEG;
        frames.push_back(frame);
    }
    return frames;
}

// Puts one object's frames after another's, so the trace is in time order within an object but not
// as a whole.
void lf_append(std::vector<TraceFrame>& to, const std::vector<TraceFrame>& frames)
{
    to.insert(to.end(), frames.begin(), frames.end());
}

// Gives a static its type. The option has the callsign without the trailing star: "ST2" belongs to
// the object with the tail "ST2*".
ParkOption lf_option(const std::string& cs, const std::string& type)
{
    ParkOption option;
    option.cs = cs;
    option.type = type;
    return option;
}

} // namespace

TEST(FidelityReference, StopStandsNameTheNearestStandOfTheArrivalsKind)
{
    std::vector<ReplayPoint> points = lf_typedArrival(); // stops at 500 m east, 0 m from S1
    // Same path as the arrival; the category alone makes it a rotorcraft, which must send it to a
    // heli stand even though S1 lies right at its stop.
    for (const auto& p : lf_arrival("HEL1")) {           // a rotorcraft stopping there too
        points.push_back(p);
        points.back().category = std::string(ROTORCRAFT_CATEGORY);
    }
    // A departure that leaves its stand at 300 m, stops 70 s at S1 and takes off.
    for (const auto& [t, eastM, onGround] : std::vector<std::tuple<double, double, bool>>{{0.0, 300.0, true},
                                                                                          {20.0, 300.0, true},
                                                                                          {25.0, 400.0, true},
                                                                                          {30.0, 500.0, true},
                                                                                          {65.0, 500.0, true},
                                                                                          {100.0, 500.0, true},
                                                                                          {105.0, 700.0, true},
                                                                                          {110.0, 900.0, true},
                                                                                          {115.0, 1100.0, false},
                                                                                          {120.0, 1300.0, false}}) {
        points.push_back(lf_point("DEP1", t, eastM, onGround, FIELD_FT + 10.0 * t));
    }
    // The flights were added one after another, while a recording has its records in time order.
    // Records with equal times belong to different flights, so their order among themselves does
    // not matter.
    std::sort(points.begin(), points.end(),
              [](const ReplayPoint& a, const ReplayPoint& b) { return a.recordedMs < b.recordedMs; });
    auto stands = lf_testStands();
    stands.push_back(lf_stand("H2", 510.0, 0.0, 8.0, true)); // 10 m from the stop: only for the rotorcraft
    auto references = gf_deriveReferences(points, FIELD_FT);
    gf_addStopStands(references, points, stands);
    ASSERT_EQ(references.size(), 3u);
    // These refer into the vector, so they show the result of the second gf_addStopStands below
    // without being fetched again. The order is by flight: DEP1, HEL1, TST1.
    const auto& departure = references[0];
    const auto& rotorcraft = references[1];
    const auto& arrival = references[2];
    ASSERT_TRUE(departure.stop);
    // It stands 70 s right on S1, long enough to have a stop, but it takes off afterwards. A stop
    // stand belongs to arrivals, so the name stays empty.
    EXPECT_EQ(departure.stopStand, "");
    EXPECT_EQ(rotorcraft.stopStand, "H2");
    EXPECT_NEAR(rotorcraft.stopStandDistM.value_or(0.0), 10.0, 0.1);
    EXPECT_EQ(arrival.stopStand, "S1");

    // Beyond 30 m there is none; the columns read back, empty where none.
    stands[0] = lf_stand("S1", 531.0, 0.0, 20.0);
    gf_addStopStands(references, points, stands);
    EXPECT_EQ(arrival.stopStand, "");
    EXPECT_FALSE(arrival.stopStandDistM);
    const auto text = gf_formatReferences(references, {"t.csv", FIELD_FT, "", "stands.xml"});
    const auto parsed = gf_parseReferences(text, "t.csv");
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[1].stopStand, "H2");
    EXPECT_NEAR(parsed[1].stopStandDistM.value_or(0.0), 10.0, 0.1);
    EXPECT_EQ(parsed[2].stopStand, "");
    // The last row is the arrival's, which ends in two empty stand columns. Cutting there and
    // adding S9 gives a stand name without a distance, and a half-filled pair must be refused.
    EXPECT_THROW(gf_parseReferences(text.substr(0, text.rfind(",,")) + ",S9,\n", "t.csv"), std::runtime_error);
}

TEST(FidelityCheck, ObjectsRestOnFittingStandsApartAndStaticsStayPut)
{
    const auto recording = lf_typedArrival();
    const auto data = lf_spans();
    auto references = gf_deriveReferences(recording, FIELD_FT);
    gf_addStopStands(references, recording, lf_testStands());
    // The cases below speak of S1 as the recorded stop stand, so the test ends here if the setup
    // does not provide it.
    ASSERT_EQ(references[0].stopStand, "S1");
    // Bundles what a case may change. Some cases move frames and others the stands, and both need
    // one signature.
    struct Scene {
        std::vector<TraceFrame> trace;
        StandSet stands;
    };
    const struct {
        const char* name;
        std::function<void(Scene&)> change;
        const char* violation; // nullptr: passes
    } cases[] = {
        {"the drive into the stand is no jitter; a static on S2 stays put", [](Scene&) {}, nullptr},
        {"a static that drifts 0.6 m",
         [](Scene& s) {
             for (auto& f : s.trace) {
                 if (f.tail == "ST2*" && f.timeS > REPLAY_START_S + DELAY_S + 60.0) {
                     // 0.6 m would pass for a live aircraft, whose limit is 1 m. A static does not
                     // move by itself, so it is held to its stand more tightly; the same goes for
                     // the turn of 1 deg below.
                     f.position = lf_at(500.6, 200.0);
                 }
             }
         },
         "frames off its centre or heading, up to 0.60 m"},
        {"a static that hovers",
         [](Scene& s) {
             for (auto& f : s.trace) {
                 if (f.tail == "ST2*" && f.timeS > REPLAY_START_S + DELAY_S + 60.0) {
                     f.aglFt = CG_FT + 20.0;
                 }
             }
         },
         "frames above its CG height"},
        {"a static turned 1 deg",
         [](Scene& s) {
             for (auto& f : s.trace) {
                 if (f.tail == "ST2*") {
                     f.headingDeg = STAND_HEADING_DEG + 1.0;
                 }
             }
         },
         "up to 0.00 m and 1.00 deg"},
        {"two objects rest on one stand", [](Scene& s) { lf_append(s.trace, lf_staticFrames("ST3*", 22, 500.0, 0.0)); },
         "rests on stand S1 from"},
        {"a static on an overlapping stand within 1.1 x the spans",
         [](Scene& s) { lf_append(s.trace, lf_staticFrames("ST3*", 22, 500.0, 35.0)); },
         "rests on the overlapping stand S3 35.0 m away"},
        {"a static on an overlapping stand beyond them",
         [](Scene& s) { lf_append(s.trace, lf_staticFrames("ST3*", 22, 500.0, -40.0)); }, nullptr},
        {"a fixed-wing aircraft on a heli stand", [](Scene& s) { s.stands.stands[0].heli = 1; },
         "fixed-wing A320 rests on heli stand S1"},
        {"a rotorcraft on another stand", [](Scene& s) { s.stands.options[0].type = "EC35"; },
         "rotorcraft EC35 rests on the non-heli stand S2"},
        {"a parked live aircraft that jitters 2 m",
         [](Scene& s) {
             lf_between(s.trace, 60.0, 80.0, [](TraceFrame& f) {
                 if (f.tail == "TST1") {
                     // Swings 1 m to either side of the centre every half second. The tail is
                     // checked because lf_between also reaches the static's frames at these times.
                     f.position = lf_at(500.0, std::fmod(f.timeS, 1.0) < 0.5 ? 1.0 : -1.0);
                 }
             });
         },
         "moves while parked on stand S1"},
        {"rests on no stand within 30 m of the recorded stop",
         [](Scene& s) {
             // The stop is now 40 m from S1 and 35 m from S3, so no stand lies within 30 m. The
             // stands are linked again because S1 has moved.
             s.stands.stands[0] = lf_stand("S1", 540.0, 0.0, 20.0);
             gf_numberAndLinkStands(s.stands.stands);
         },
         "does not come to rest on a stand within 30 m of its recorded stop"},
        {"a stand too small, found within 20 m: enlarged, but not learned",
         [](Scene& s) { s.stands.stands[0].radius = 10.0 / METRES_PER_NM; },
         "the learned file records no radius_change that fits"},
        {"enlarged and learned",
         [](Scene& s) {
             s.stands.stands[0].radius = 10.0 / METRES_PER_NM;
             // The learned radius is 16.9 m, one metre less than the half span, and is still
             // accepted as fitting. The stand itself stays at 10 m, so the learned entry is what
             // makes this case pass where the previous one fails.
             s.stands.learnedRadii.push_back({"S1", (A320_HALF_SPAN_M - 1.0) / METRES_PER_NM});
         },
         nullptr},
        {"a static on a stand too small", [](Scene& s) { s.stands.stands[1].radius = 10.0 / METRES_PER_NM; },
         "rests on stand S2 of radius 10.0 m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene{lf_driveInTrace(recording), {lf_testStands(), true, {}, {lf_option("ST2", "A320")}}};
        // Present in all cases, though a few alone add ST3* frames. Those then have a known type,
        // and the violation found is about the stand.
        scene.stands.options.push_back(lf_option("ST3", "A320"));
        lf_append(scene.trace, lf_staticFrames("ST2*", 21, 500.0, 200.0));
        c.change(scene);
        auto setup = lf_setup();
        // Taken after the change, and just a pointer: scene has to live until gf_check returns.
        // The same holds for the reference data.
        setup.stands = &scene.stands;
        setup.referenceData = &data;
        const auto result = gf_check(recording, references, scene.trace, setup);
        const auto report = gf_formatReport(result);
        // Rules about statics and pairs of objects may report for the whole run, others for the
        // flight. Both lists are joined so that a case need not know which one holds its text.
        std::vector<std::string> violations = result.violations;
        for (const auto& f : result.flights) {
            violations.insert(violations.end(), f.violations.begin(), f.violations.end());
        }
        if (c.violation == nullptr) {
            EXPECT_TRUE(result.passed()) << report;
            EXPECT_NE(report.find("rests on S1, 0.0 m from its recorded stop"), std::string::npos) << report;
            continue;
        }
        // Further violations are tolerated here, unlike in EachViolationFails, because one
        // misplaced object can break several stand rules at once.
        EXPECT_TRUE(std::any_of(violations.begin(), violations.end(), [&](const std::string& v) {
            return v.find(c.violation) != std::string::npos;
        })) << report;
    }

    // Without the stands, the drive into the stand is jitter of the recorded stand.
    const auto plain = lf_check(recording, lf_driveInTrace(recording));
    ASSERT_EQ(plain.flights.size(), 1u);
    // Shows that the stands are what excuses the drive-in: the recording stands still from 30 s,
    // while the trace moves until 45 s.
    EXPECT_GT(plain.flights[0].movingWhileStoppedFrames, 0u) << gf_formatReport(plain);
}

// The simulator's own traffic may carry a tail ending in "*": only what the
// program created (the trace's create rows) is held to the statics' rules.
TEST(FidelityCheck, OnlyCreatedObjectsAreStatics)
{
    const auto recording = lf_typedArrival();
    const auto data = lf_spans();
    auto references = gf_deriveReferences(recording, FIELD_FT);
    gf_addStopStands(references, recording, lf_testStands());
    const StandSet stands{lf_testStands(), true, {}, {lf_option("ST2", "A320")}};
    auto trace = lf_driveInTrace(recording);
    lf_append(trace, lf_staticFrames("ST2*", 21, 500.0, 200.0));
    // Carries the star of a static but has no parking option and no stand near it. Without a set
    // of created objects it is taken for a static and fails the run.
    lf_append(trace, lf_staticFrames("SIM9*", 90, 300.0, 300.0)); // on no stand
    auto setup = lf_setup();
    setup.stands = &stands;
    setup.referenceData = &data;
    const auto unknown = gf_check(recording, references, trace, setup);
    EXPECT_FALSE(unknown.passed());
    EXPECT_NE(gf_formatReport(unknown).find("SIM9* (object 90): static created"), std::string::npos);

    std::set<std::uint32_t> created;
    const std::string text =
        std::string(TRACE_HEADER) + "\n1.000,create,21,ST2*,47.0,8.0,0.00,1416.00,-1416.00,1,0.000,0.000,0.000,T,,\n";
    // The row yields no frame, just its object id in the set. Its height of -1416 ft must
    // therefore not count as a frame below the ground.
    EXPECT_TRUE(gf_parseTrace(text, "t.csv", &created).empty());
    EXPECT_EQ(created, std::set<std::uint32_t>{21});
    // Object 90 is not in the set, so the same trace now passes with the star on its tail. The set
    // is passed by pointer and must outlive the check.
    setup.createdObjects = &created;
    const auto known = gf_check(recording, references, trace, setup);
    EXPECT_TRUE(known.passed()) << gf_formatReport(known);
}

TEST(FidelityCheck, StandsAreDrawn)
{
    const auto recording = lf_typedArrival();
    const auto data = lf_spans();
    const StandSet stands{lf_testStands(), false, {}, {lf_option("ST2", "A320")}};
    auto trace = lf_driveInTrace(recording);
    lf_append(trace, lf_staticFrames("ST2*", 21, 500.0, 200.0)); // out of the tracks' view: it widens
    auto setup = lf_setup();
    setup.stands = &stands;
    setup.referenceData = &data;
    const auto references = gf_deriveReferences(recording, FIELD_FT);
    const auto result = gf_check(recording, references, trace, setup);
    // Draws from the same recording, references and trace that were checked, along with the
    // result. The stand's label and the grey fill are searched as literal SVG text, so a change of
    // colour or markup has to be repeated here.
    const auto svg = gf_drawTracks(recording, references, trace, result, &stands);
    EXPECT_NE(svg.find(">S1</text>"), std::string::npos);
    EXPECT_NE(svg.find(R"(fill="#dddddd")"), std::string::npos); // S2 holds the static
}
