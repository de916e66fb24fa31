// The replay as the fidelity runs use it: fitted altitudes, shifted flights,
// and the virtual clock.
#include "tools/rtstandin/recording.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tools/rtstandin/options.h"
#include "tools/rtstandin/replay.h"
#include "tools/rtstandin/schedule.h"
#include "tools/toolsupport/csvRow.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using rtstandin::FitBasis;
using rtstandin::ReplayPoint;

// The expected offsets below are this elevation minus the altitude of the drawn line at the runway
// moment, so changing it changes them: 1416 - 1100 = 316.
constexpr double FIELD_FT = 1416.0;
// Milliseconds since the Unix epoch, on the day that lf_point writes into its flight names.
constexpr std::int64_t T0_MS = 1571948485000;

// One record tS seconds after T0_MS; tS may be negative. The flight name is the callsign plus a
// day, so the two differ and a test can select a flight by either. offsetMs counts from T0_MS, not
// from the flight's first point, which matters to the shift test only, where the flights start at
// 0.
ReplayPoint lf_point(double tS, bool onGround, double altFt, const std::string& callsign = "TST1")
{
    ReplayPoint p;
    p.flight = callsign + "-20191024";
    p.callsign = callsign;
    // Rounded, not cut off, so that a time such as 0.3 s that has no exact binary form still lands
    // on its millisecond.
    p.recordedMs = T0_MS + static_cast<std::int64_t>(std::llround(tS * 1000.0));
    p.offsetMs = p.recordedMs - T0_MS;
    p.onGround = onGround;
    // A ground point gets altitude 0 whatever was passed, as in the recordings, where on-ground
    // rows carry 0.
    p.altFt = onGround ? 0.0 : altFt;
    return p;
}

// Airborne points every 3 s on the line alt = atFt + slope * (t - atS).
void lf_line(std::vector<ReplayPoint>& points, double fromS, double toS, double atS, double atFt, double slopeFtS)
{
    // The small margin keeps toS included if the summed steps overshoot it by a rounding error: 0
    // to 9 gives points at 0, 3, 6 and 9. atS may lie outside the range, and then the line only
    // aims at atFt without a point there.
    for (double t = fromS; t <= toS + 1e-9; t += 3.0) {
        points.push_back(lf_point(t, false, atFt + slopeFtS * (t - atS)));
    }
}

void lf_ground(std::vector<ReplayPoint>& points, double fromS, double toS)
{
    // Steps of 5 s need not hit toS: 12 to 25 gives 12, 17 and 22. The run therefore lasts 10 s,
    // not 13, which is what counts against SETTLED_S.
    for (double t = fromS; t <= toS + 1e-9; t += 5.0) {
        points.push_back(lf_point(t, true, 0.0));
    }
}

std::vector<std::string> lf_recordFields(const std::string& record)
{
    // The fields are copied into strings of the result's own, so it can be kept longer than the
    // record.
    const auto fields = toolsupport::gf_splitCsvLine(record);
    return {fields.begin(), fields.end()};
}

} // namespace

TEST(RtStandInRecording, AltitudesAreOffsetSoThatTheApproachMeetsTheField)
{
    // An approach on a line through 1100 ft at the touchdown (12 s): the
    // field is 316 ft higher. A cruise-level glitch on the ground follows.
    std::vector<ReplayPoint> arrival;
    // The last point is 1220 ft at 9 s. The fit has to extend the line by 3 s at -40 ft/s to reach
    // 1100 ft; using the last reading as it stands would give 196 ft instead of 316.
    lf_line(arrival, 0.0, 9.0, 12.0, 1100.0, -40.0);
    // These points run from 12 to 22 s, exactly SETTLED_S, so the landing counts as settled before
    // the glitch at 27 s can break the run.
    lf_ground(arrival, 12.0, 25.0);
    // Searching from the end meets this point first, but alone it is no run of three airborne
    // points, so the search goes on back to the real approach.
    arrival.push_back(lf_point(27.0, false, 36000.0));
    lf_ground(arrival, 30.0, 40.0);

    // Older points off the line, level at 5000 ft, are left out of the fit.
    std::vector<ReplayPoint> longApproach;
    lf_line(longApproach, -60.0, -33.0, 0.0, 5000.0, 0.0);
    // The first of these points is at -18 s, exactly 30 s before the touchdown and still inside
    // the fit window. The next older one is at -33 s, 45 s before it, and ends the collection.
    lf_line(longApproach, -18.0, 9.0, 12.0, 1300.0, -25.0);
    lf_ground(longApproach, 12.0, 25.0);

    // A climb through 1700 ft at the lift-off (16 s).
    std::vector<ReplayPoint> departure;
    // The last ground point is at 15 s, so the airborne point at 16 s directly follows the ground,
    // as a lift-off must. No ground comes after the climb, so the touchdown search, which has
    // priority, finds nothing.
    lf_ground(departure, 0.0, 15.0);
    lf_line(departure, 16.0, 46.0, 16.0, 1700.0, 35.0);

    // A single airborne point at the runway, then a cruise-level run on the ground.
    std::vector<ReplayPoint> glitches;
    lf_ground(glitches, 0.0, 20.0);
    glitches.push_back(lf_point(21.0, false, 1500.0));
    lf_ground(glitches, 22.0, 40.0);
    // Seven points are enough for an approach, and ground follows, so only the ceiling of 1416 +
    // 3000 = 4416 ft keeps this run from being taken for a landing. The same ceiling refuses it as
    // a climb.
    lf_line(glitches, 42.0, 60.0, 42.0, 36000.0, 0.0);
    lf_ground(glitches, 62.0, 80.0);

    const struct {
        const char* name;
        std::vector<ReplayPoint> flight;
        FitBasis basis;
        double offsetFt;
        // Counted from the flight's own first point: the far approach begins at -60 s and touches
        // down at 12 s, hence 72.
        double atS;
    } cases[] = {
        {"arrival", arrival, FitBasis::Touchdown, 316.0, 12.0},
        {"arrival from far", longApproach, FitBasis::Touchdown, 116.0, 72.0},
        {"departure", departure, FitBasis::LiftOff, -284.0, 16.0},
        {"glitches on the ground only", glitches, FitBasis::None, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This overload puts both ends of the flight at the one elevation, so the expected offset
        // does not depend on which of the two moments was found.
        const auto fit = rtstandin::gf_fitAltitude(c.flight, FIELD_FT);
        EXPECT_EQ(fit.basis, c.basis);
        EXPECT_NEAR(fit.offsetFt, c.offsetFt, 0.01);
        EXPECT_NEAR(fit.atS, c.atS, 1e-9);
    }

    // Applied: every airborne point moves by the one value, the ground stays at 0.
    auto points = arrival;
    // Changes the altitudes in points, while arrival keeps the recorded ones to compare with.
    const auto fits = rtstandin::gf_fitAltitudes(points, FIELD_FT);
    ASSERT_EQ(fits.size(), 1u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The glitch at 36000 ft moves to 36316 ft too: the offset goes to airborne points without
        // asking whether they took part in the fit.
        EXPECT_NEAR(points[i].altFt, arrival[i].onGround ? 0.0 : arrival[i].altFt + 316.0, 0.01) << i;
    }
    EXPECT_EQ(rtstandin::gf_describeFit("TST1-20191024", fits.at("TST1-20191024")),
              "TST1-20191024: altitudes +316 ft (touchdown at 12.0 s, 4 points)");
}

TEST(RtStandInRecording, AFlareMayStepUpButAClimbIsNoTouchdown)
{
    // SAVAN02's last records at LFBO, a 499 ft field (more-flights.csv): its
    // approach ends 225, 200, 200 ft. The cases give its last three airborne
    // records other altitudes, in the 25-ft steps of ADS-B.
    constexpr const char* SAVAN02_FINAL =
        "flight,time_ms,lat,lon,alt_ft,gs_kt,track_deg,vrate_fpm,on_ground,callsign,icao24,type,registration,origin,"
        "destination,category\n"
        "SAVAN02-20220321,1647884150000,43.649240,1.340528,400,119.0,143.2,-448,0,SAVAN02,39b415,B350,F-HNAV,,LFBO,A1\n"
        "SAVAN02-20220321,1647884153000,43.647858,1.341993,375,122.0,142.7,-1024,0,SAVAN02,39b415,B350,F-HNAV,,LFBO,"
        "A1\n"
        "SAVAN02-20220321,1647884156000,43.646667,1.343270,325,125.0,142.5,-576,0,SAVAN02,39b415,B350,F-HNAV,,LFBO,A1\n"
        "SAVAN02-20220321,1647884159000,43.645203,1.344803,300,124.0,143.5,-640,0,SAVAN02,39b415,B350,F-HNAV,,LFBO,A1\n"
        "SAVAN02-20220321,1647884165000,43.642630,1.347460,225,114.0,143.2,-320,0,SAVAN02,39b415,B350,F-HNAV,,LFBO,A1\n"
        "SAVAN02-20220321,1647884168000,43.641312,1.348827,200,108.0,142.5,-320,0,SAVAN02,39b415,B350,F-HNAV,,LFBO,A1\n"
        "SAVAN02-20220321,1647884171000,43.640213,1.349977,200,108.0,142.5,-320,0,SAVAN02,39b415,B350,F-HNAV,,LFBO,A1\n"
        "SAVAN02-20220321,1647884173000,43.639604,1.350599,0,91.6,143.3,0,1,SAVAN02,39b415,B350,F-HNAV,,LFBO,A1\n"
        "SAVAN02-20220321,1647884178000,43.637835,1.352430,0,92.3,143.2,0,1,SAVAN02,39b415,B350,F-HNAV,,LFBO,A1\n"
        "SAVAN02-20220321,1647884183000,43.636185,1.354129,0,73.6,142.7,0,1,SAVAN02,39b415,B350,F-HNAV,,LFBO,A1\n"
        "SAVAN02-20220321,1647884189000,43.634856,1.355569,0,57.7,142.2,0,1,SAVAN02,39b415,B350,F-HNAV,,LFBO,A1\n"
        "SAVAN02-20220321,1647884194000,43.633866,1.356615,0,49.8,142.6,0,1,SAVAN02,39b415,B350,F-HNAV,,LFBO,A1\n";
    // The field is higher than the readings near the touchdown. Only the ceiling of 499 + 3000 ft
    // and the change over the last three records matter to the search, so it works before the
    // offset is known.
    constexpr double LFBO_FT = 499.0;
    // Seven airborne records come first, at indexes 0 to 6. This one is 23 s after the first, the
    // time that the expected messages quote.
    constexpr std::size_t FIRST_GROUND = 7;
    const auto recorded = rtstandin::gf_parseReplay(SAVAN02_FINAL, "savan02.csv");
    // Guards the index: if the rows above are edited, the cases would otherwise overwrite the
    // wrong records.
    ASSERT_TRUE(recorded[FIRST_GROUND].onGround && !recorded[FIRST_GROUND - 1].onGround);

    const struct {
        const char* name;
        // The rule compares the third with the first, not neighbours. From 175 to 225 is a rise of
        // 50 ft, just the limit and still a flare; from 175 to 250 is 75 ft and a climb.
        std::array<double, 3> lastFt; // the last three airborne records
        const char* whyNot;           // empty: the first ground record is the touchdown
    } cases[] = {
        {"as recorded", {225.0, 200.0, 200.0}, ""},
        {"one step up in the flare", {175.0, 175.0, 200.0}, ""},
        {"two steps up", {175.0, 200.0, 225.0}, ""},
        {"three steps up",
         {175.0, 200.0, 250.0},
         "the last 3 airborne records before the ground at 23.0 s climb 75 ft"},
        // The altitudes of YS111N's recorded low pass at MKJP: a go-around,
        // here with ground records after it.
        {"a go-around that climbs",
         {25.0, 250.0, 450.0},
         "the last 3 airborne records before the ground at 23.0 s climb 425 ft"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto flight = recorded;
        for (std::size_t i = 0; i < c.lastFt.size(); ++i) {
            // Writes indexes 4, 5 and 6, the three records right before the ground; the earlier
            // descent stays as recorded.
            flight[FIRST_GROUND - c.lastFt.size() + i].altFt = c.lastFt[i];
        }
        const auto touchdown = rtstandin::gf_recordedTouchdown(flight, LFBO_FT);
        const auto fit = rtstandin::gf_fitAltitude(flight, LFBO_FT);
        EXPECT_EQ(fit.whyNot, c.whyNot);
        if (*c.whyNot == '\0') {
            ASSERT_TRUE(touchdown);
            EXPECT_EQ(*touchdown, FIRST_GROUND);
            EXPECT_EQ(fit.basis, FitBasis::Touchdown);
        } else {
            EXPECT_FALSE(touchdown);
            // There is no lift-off to fall back on either, since the flight is airborne from its
            // first record and never leaves the ground.
            EXPECT_EQ(fit.basis, FitBasis::None);
            // The reason is checked at its source as well as in the fit, which must pass it on
            // unchanged.
            EXPECT_EQ(rtstandin::gf_whyNoTouchdown(flight, LFBO_FT), c.whyNot);
        }
    }
}

TEST(RtStandInRecording, AnAirborneRollIsNoLiftOff)
{
    // ACA879's take-off from runway 16 (lszh-flights.csv): its transponder
    // reports airborne from 96 kt on, at 1775 ft for 21 s, and the altitude
    // rises only at 175 kt. The cases give its first eight airborne records
    // other altitudes, in the 25-ft steps of ADS-B.
    constexpr const char* ACA879_ROLL =
        "flight,time_ms,lat,lon,alt_ft,gs_kt,track_deg,vrate_fpm,on_ground,callsign,icao24,type,registration,origin,"
        "destination,category\n"
        "ACA879-20191105,1572943235000,47.471121,8.539106,0,76.3,155.2,0,1,ACA879,c01074,A333,,LSZH,CYUL,A5\n"
        "ACA879-20191105,1572943240000,47.469363,8.540321,1775,96.2,154.8,-64,0,ACA879,c01074,A333,,LSZH,CYUL,A5\n"
        "ACA879-20191105,1572943243000,47.468013,8.541236,1775,103.8,154.9,-64,0,ACA879,c01074,A333,,LSZH,CYUL,A5\n"
        "ACA879-20191105,1572943246000,47.466614,8.542213,1775,119.4,154.7,-64,0,ACA879,c01074,A333,,LSZH,CYUL,A5\n"
        "ACA879-20191105,1572943249000,47.465286,8.543175,1775,127.0,154.8,0,0,ACA879,c01074,A333,,LSZH,CYUL,A5\n"
        "ACA879-20191105,1572943252000,47.463358,8.544476,1775,140.5,154.7,0,0,ACA879,c01074,A333,,LSZH,CYUL,A5\n"
        "ACA879-20191105,1572943255000,47.461775,8.545532,1775,151.2,155.0,64,0,ACA879,c01074,A333,,LSZH,CYUL,A5\n"
        "ACA879-20191105,1572943258000,47.459473,8.547157,1775,157.5,155.2,64,0,ACA879,c01074,A333,,LSZH,CYUL,A5\n"
        "ACA879-20191105,1572943261000,47.457367,8.548531,1775,168.7,155.1,256,0,ACA879,c01074,A333,,LSZH,CYUL,A5\n"
        "ACA879-20191105,1572943264000,47.455078,8.550110,1800,175.0,155.3,896,0,ACA879,c01074,A333,,LSZH,CYUL,A5\n"
        "ACA879-20191105,1572943267000,47.452931,8.551589,1900,175.8,154.7,1984,0,ACA879,c01074,A333,,LSZH,CYUL,A5\n"
        "ACA879-20191105,1572943270000,47.450556,8.553209,2000,174.9,154.6,2496,0,ACA879,c01074,A333,,LSZH,CYUL,A5\n";
    // Index 0 is the only ground record. The airborne ones before index 9 run from 5 to 26 s after
    // it, which makes the 21 s of the roll.
    constexpr std::size_t FIRST_AIRBORNE = 1;
    constexpr std::size_t FIRST_CLIMBING = 9;
    const auto recorded = rtstandin::gf_parseReplay(ACA879_ROLL, "aca879.csv");
    ASSERT_EQ(recorded.size(), 12u);

    const struct {
        const char* name;
        // These replace indexes 1 to 8; the records from index 9 on keep 1800, 1900 and 2000 ft.
        // The third value must not be below the first, or the run would not count as the start of
        // a climb. That is why the case with a step down is back at 1775 ft in third place.
        std::array<double, 8> rollFt; // the first eight airborne records
        // Index of the record expected as the lift-off. A roll is passed over only if it lasts 10
        // s or more: 21 s moves the lift-off to index 9, while 9 s leaves it at index 1.
        std::size_t liftOff;
    } cases[] = {
        {"as recorded", {1775, 1775, 1775, 1775, 1775, 1775, 1775, 1775}, FIRST_CLIMBING},
        {"a step down on the roll", {1775, 1750, 1775, 1750, 1750, 1775, 1775, 1775}, FIRST_CLIMBING},
        // Held for 9 s, less than a roll: a climb that leaves its first step late.
        {"a climb that holds its first step", {1775, 1775, 1775, 1775, 1800, 1800, 1825, 1850}, FIRST_AIRBORNE},
        {"a climb from the first record", {1775, 1800, 1825, 1850, 1875, 1900, 1925, 1950}, FIRST_AIRBORNE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto flight = recorded;
        for (std::size_t i = 0; i < c.rollFt.size(); ++i) {
            flight[FIRST_AIRBORNE + i].altFt = c.rollFt[i];
        }
        const auto liftOff = rtstandin::gf_recordedLiftOff(flight, FIELD_FT);
        // Stops the test here if nothing was found, as the next line reads the value.
        ASSERT_TRUE(liftOff);
        EXPECT_EQ(*liftOff, c.liftOff);
        // The fit puts the lift-off on the field, so a roll lies on it or below.
        const auto fit = rtstandin::gf_fitAltitude(flight, FIELD_FT);
        EXPECT_EQ(fit.basis, FitBasis::LiftOff);
        // The time must belong to the chosen record, not to the first airborne one: 29 s when the
        // roll is passed over, 5 s otherwise.
        EXPECT_NEAR(fit.atS, static_cast<double>(flight[c.liftOff].recordedMs - flight.front().recordedMs) / 1000.0,
                    1e-9);
        // As recorded, the line through 1800, 1900 and 2000 ft gives 1800 ft at the lift-off and
        // an offset of -384 ft, so the roll at 1775 ft comes to 1391 ft, below the field. With the
        // lift-off at the first airborne record the loop has no passes.
        for (std::size_t i = FIRST_AIRBORNE; i < c.liftOff; ++i) {
            EXPECT_LE(flight[i].altFt + fit.offsetFt, FIELD_FT) << i;
        }
    }
}

TEST(RtStandInRecording, FlightsWithoutATouchdownSayWhy)
{
    std::vector<ReplayPoint> onFinal;
    // Comes down to 1600 ft at 30 s and stops there: a good approach without a ground record after
    // it, so no touchdown can be named.
    lf_line(onFinal, 0.0, 30.0, 30.0, 1600.0, -10.0);
    std::vector<ReplayPoint> towed;
    lf_ground(towed, 0.0, 60.0);
    std::vector<ReplayPoint> bounceAtTheEnd;
    lf_line(bounceAtTheEnd, 0.0, 9.0, 12.0, 1450.0, -10.0);
    // Ground points at 12 and 17 s only. The approach itself passes, ending at 1480 ft, but 5 s on
    // the ground are less than SETTLED_S.
    lf_ground(bounceAtTheEnd, 12.0, 17.0);
    std::vector<ReplayPoint> highGlitch;
    lf_line(highGlitch, 0.0, 9.0, 12.0, 36000.0, 0.0);
    // Long enough on the ground to be settled, so the altitude before it is the one thing wrong
    // with this landing.
    lf_ground(highGlitch, 12.0, 40.0);
    std::vector<ReplayPoint> singlePoint;
    lf_ground(singlePoint, 0.0, 20.0);
    singlePoint.push_back(lf_point(21.0, false, 1500.0));
    // The second ground run starts at 22 s, and the message names that time, not the 21 s of the
    // airborne record.
    lf_ground(singlePoint, 22.0, 40.0);

    const struct {
        const char* name;
        std::vector<ReplayPoint> flight;
        // gf_whyNoTouchdown tests in a fixed order: no ground or no air at all, length of the
        // airborne run, ceiling, climb, time on the ground. Each flight here passes the tests
        // before the one it is meant to fail.
        const char* why;
    } cases[] = {
        {"ends on final", onFinal, "never on the ground"},
        {"towed", towed, "never airborne"},
        {"ends on the runway", bounceAtTheEnd, "the recording ends less than 10 s after the ground at 12.0 s"},
        {"cruise level on the ground", highGlitch,
         "the last airborne record before the ground at 12.0 s reads 36000 ft, not below the field's 1416 ft + "
         "3000 ft"},
        {"a single airborne record", singlePoint, "only 1 airborne record before the ground at 22.0 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fit = rtstandin::gf_fitAltitude(c.flight, FIELD_FT);
        EXPECT_EQ(fit.basis, FitBasis::None);
        EXPECT_EQ(fit.whyNot, c.why);
    }
    auto points = onFinal;
    const auto fits = rtstandin::gf_fitAltitudes(points, FIELD_FT);
    // The flight has no named airport, so the text ends without a field. The lookup by name also
    // shows that flights which cannot be fitted still get an entry.
    EXPECT_EQ(rtstandin::gf_describeFit("TST1-20191024", fits.at("TST1-20191024")),
              "TST1-20191024: not fitted, altitudes as recorded (no lift-off, and no touchdown: never on the ground)");
}

TEST(RtStandInRecording, RecordedFlightsMeetTheirField)
{
    const std::filesystem::path data = std::filesystem::absolute(BWX_TRAJECTORIES_DIR);
    auto points = rtstandin::gf_loadReplay(data / "lszh-flights.csv");
    // Grouped into copies before the next line changes the altitudes in points; the touchdown
    // below is looked up in these.
    const auto recorded = rtstandin::gf_flightsOf(points);
    const auto fits = rtstandin::gf_fitAltitudes(points, rtstandin::ZURICH_ELEVATION_FT);
    const auto fitted = rtstandin::gf_flightsOf(points);
    for (const auto& [name, fit] : fits) {
        SCOPED_TRACE(name);
        const auto& flight = fitted.at(name);
        // The flights are sorted by hand, by the start of their names. One that matches none of
        // these prefixes is expected to be a departure, so a new arrival in the recording must be
        // added here.
        const bool endsOnFinal = name.starts_with("DLH4TR");
        const bool towed = name.starts_with("SWISS") || name.starts_with("SWR75C");
        const bool arrives = name.starts_with("EDW229") || name.starts_with("CAI3208") || name.starts_with("VJT796") ||
                             name.starts_with("SWR5220");
        EXPECT_EQ(fit.basis, endsOnFinal || towed ? FitBasis::None : arrives ? FitBasis::Touchdown : FitBasis::LiftOff);
        if (fit.basis != FitBasis::Touchdown) {
            continue;
        }
        // The last airborne point before the touchdown now lies just above the field.
        const auto touchdown = rtstandin::gf_recordedTouchdown(recorded.at(name), rtstandin::ZURICH_ELEVATION_FT);
        ASSERT_TRUE(touchdown);
        std::size_t last = *touchdown;
        // Needs no lower bound, since a touchdown is found only after a run of airborne points.
        while (flight[last].onGround) {
            --last;
        }
        EXPECT_GE(flight[last].altFt, rtstandin::ZURICH_ELEVATION_FT);
        EXPECT_LE(flight[last].altFt, rtstandin::ZURICH_ELEVATION_FT + 100.0);
    }
    // The example of the recording: 1250 ft reported at a 1416 ft field.
    EXPECT_GT(fits.at("EDW229-20191024").offsetFt, 150.0);
    EXPECT_LT(fits.at("EDW229-20191024").offsetFt, 230.0);
}

TEST(RtStandInRecording, AirportTableLeavesOutBadRowsAndNamesThem)
{
    // The rows mix both line endings and the last has none, so that a stray carriage return in an
    // elevation or a lost final row would show.
    const auto table = rtstandin::gf_parseAirportTable("ident,lat_deg,lon_deg,elevation_ft\r\n"
                                                       "LFBO,43.629101,1.36382,499\r\n"
                                                       "LFPB,48.962276,2.436539\n"
                                                       "XXXX,nan,2,3\n"
                                                       "YYYY,91,2,3\n"
                                                       "ZZZZ,10,20,25000\n"
                                                       ",10,20,30\n"
                                                       "\n"
                                                       "LFBO,43.6,1.3,500\n"
                                                       "EHAM,52.308601,4.76389,-11",
                                                       "a.csv");
    // Two of the eight data rows remain. The second LFBO row is refused, so the first one's 499 ft
    // stands and not 500.
    ASSERT_EQ(table.airports.size(), 2u);
    EXPECT_EQ(table.airports[0].ident, "LFBO");
    EXPECT_DOUBLE_EQ(table.airports[0].latDeg, 43.629101);
    EXPECT_DOUBLE_EQ(table.airports[0].lonDeg, 1.36382);
    EXPECT_DOUBLE_EQ(table.airports[0].elevationFt, 499.0);
    EXPECT_EQ(table.airports[1].ident, "EHAM");
    // An elevation below sea level is valid; the range check must not reject it along with 25000.
    EXPECT_DOUBLE_EQ(table.airports[1].elevationFt, -11.0);
    const std::vector<std::string> skipped = {
        "a.csv:3: 3 fields, 4 expected",
        "a.csv:4: lat_deg is not a number: \"nan\"",
        "a.csv:5: position 91 2 is off the globe",
        "a.csv:6: elevation_ft 25000 is not an airport's",
        "a.csv:7: the ident is empty",
        "a.csv:9: LFBO is listed before",
    };
    EXPECT_EQ(table.skipped, skipped);

    for (const char* text : {"", "ident,lat,lon,elevation\nLFBO,43.6,1.3,499\n"}) {
        SCOPED_TRACE(text);
        try {
            rtstandin::gf_parseAirportTable(text, "a.csv");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "a.csv:1: the header is not ident,lat_deg,lon_deg,elevation_ft");
        }
    }
}

TEST(RtStandInRecording, EachFlightIsFittedAtItsOwnAirports)
{
    const std::vector<rtstandin::ListedAirport> airports = {{"LFBO", 43.629101, 1.36382, 499.0},
                                                            {"LFPB", 48.962276, 2.436539, 218.0}};
    constexpr double FALLBACK_FT = 1416.0;
    // A record of a flight from origin to destination at a position.
    const auto at = [](bool onGround, double latDeg, double lonDeg, const char* origin, const char* destination) {
        // All records get the same time, so first and last here mean their order in the vector.
        // The altitude plays no part in choosing the airports.
        ReplayPoint p = lf_point(0.0, onGround, 1000.0);
        p.latDeg = latDeg;
        p.lonDeg = lonDeg;
        p.origin = origin;
        p.destination = destination;
        return p;
    };
    // One nautical mile is about a sixtieth of a degree of latitude, so moving north by n / 60
    // degrees gives the distance without a longitude correction.
    constexpr double NEAR_LFPB_LAT = 48.962276 + 2.0 / 60.0; // 2 nm north of it
    constexpr double OFF_LFPB_LAT = 48.962276 + 15.0 / 60.0; // 15 nm north of it

    // An empty airport name marks the fallback. In the third case LSZH is not in the list, so the
    // positions decide: the last ground record is 2 nm from LFPB, while the first, at 43.0 north,
    // is some 38 nm from LFBO and gets the fallback.
    const struct {
        const char* name;
        std::vector<ReplayPoint> flight;
        rtstandin::RunwayField arrival;
        rtstandin::RunwayField departure;
    } cases[] = {
        {"destination and origin listed",
         {at(true, NEAR_LFPB_LAT, 2.436539, "LFPB", "LFBO"), at(false, 45.0, 2.0, "LFPB", "LFBO")},
         {499.0, "LFBO"},
         {218.0, "LFPB"}},
        {"the destination wins over where the recording ends",
         {at(false, 45.0, 2.0, "", "LFBO"), at(true, NEAR_LFPB_LAT, 2.436539, "", "LFBO")},
         {499.0, "LFBO"},
         {218.0, "LFPB"}},
        {"destination not listed: the airport it stops at",
         {at(true, 43.0, 1.0, "LSZH", "LSZH"), at(false, 45.0, 2.0, "LSZH", "LSZH"),
          at(true, NEAR_LFPB_LAT, 2.436539, "LSZH", "LSZH")},
         {218.0, "LFPB"},
         {FALLBACK_FT, ""}},
        {"no airport within 10 nm", {at(true, OFF_LFPB_LAT, 2.436539, "", "")}, {FALLBACK_FT, ""}, {FALLBACK_FT, ""}},
        {"never on the ground", {at(false, NEAR_LFPB_LAT, 2.436539, "", "")}, {FALLBACK_FT, ""}, {FALLBACK_FT, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fields = rtstandin::gf_flightFields(c.flight, airports, FALLBACK_FT);
        EXPECT_EQ(fields.arrival.airport, c.arrival.airport);
        EXPECT_DOUBLE_EQ(fields.arrival.elevationFt, c.arrival.elevationFt);
        EXPECT_EQ(fields.departure.airport, c.departure.airport);
        EXPECT_DOUBLE_EQ(fields.departure.elevationFt, c.departure.elevationFt);
    }
}

TEST(RtStandInRecording, ArrivalsAtManyAirportsMeetTheGroundOfTheirScenario)
{
    const std::filesystem::path data = std::filesystem::absolute(BWX_TRAJECTORIES_DIR);
    // Kept in named strings because args holds only views of them; a view of a temporary string
    // would dangle by the time the options are parsed.
    const std::string replay = (data / "more-flights.csv").string();
    const std::string airports = (data / "more-airports.csv").string();
    const std::vector<std::string_view> args = {"--replay", replay, "--fit-altitudes", "--airports", airports};
    // Takes the path of the command line, options first and then the prepared replay, so that the
    // airports file and the fit are tested together.
    const auto prepared = rtstandin::gf_prepareReplay(rtstandin::gf_parseOptions(args));
    EXPECT_TRUE(prepared.skippedAirports.empty());
    const auto& fits = prepared.fits;
    ASSERT_EQ(fits.size(), 15u);
    // The simulator stand-in's terrain for the set.
    const auto scenario =
        nlohmann::json::parse(testFiles::readFile(std::filesystem::path(BWX_SCENARIOS_DIR) / "more.json"));
    // Read from the scenario and not from the airports file, so the comparison below is between
    // two independent sources. They must agree exactly, or aircraft would touch down above or
    // below the simulated ground.
    std::map<std::string, double> groundFt;
    for (const auto& airport : scenario.at("airports")) {
        groundFt[airport.at("icao").get<std::string>()] = airport.at("elevationFt").get<double>();
    }
    EXPECT_EQ(groundFt.size(), 15u);

    for (const auto& [name, flight] : rtstandin::gf_flightsOf(prepared.points)) {
        SCOPED_TRACE(rtstandin::gf_describeFit(name, fits.at(name)));
        const auto& fit = fits.at(name);
        EXPECT_EQ(fit.basis, FitBasis::Touchdown);
        // The field was chosen by the destination in the records, not by the nearest airport or
        // the fallback.
        EXPECT_EQ(fit.field.airport, flight.front().destination);
        // Ends the test with a message, where at() on the next line would throw for an unlisted
        // airport.
        ASSERT_TRUE(groundFt.contains(fit.field.airport));
        EXPECT_DOUBLE_EQ(fit.field.elevationFt, groundFt.at(fit.field.airport));
        // Fitted to the wrong field, an approach would run into the ground or stop short of it.
        for (const auto& p : flight) {
            if (!p.onGround) {
                EXPECT_GE(p.altFt, fit.field.elevationFt) << p.recordedMs;
            }
        }
    }
}

TEST(RtStandInRecording, ShiftsMoveChosenFlights)
{
    // Each flight starts at offset 0, and the two tie there. The cases show that the order of this
    // list decides a tie: AAA1 stays before BBB2.
    const std::vector<ReplayPoint> points = {lf_point(0.0, true, 0.0, "AAA1"), lf_point(4.0, true, 0.0, "AAA1"),
                                             lf_point(0.0, true, 0.0, "BBB2"), lf_point(2.0, true, 0.0, "BBB2")};
    const struct {
        const char* name;
        std::vector<rtstandin::FlightShift> shifts;
        // The shift is added to each offset of the flight, and the whole list is then in time
        // order again. With 3.5 s, BBB2 moves from 0 and 2000 to 3500 and 5500 ms, so AAA1's
        // record at 4000 falls between them. With -1 s, AAA1's first record would be at -1000 and
        // is dropped, and its second goes from 4000 to 3000.
        std::vector<std::pair<std::string, std::int64_t>> expected; // callsign, offset, in sending order
    } cases[] = {
        {"none", {}, {{"AAA1", 0}, {"BBB2", 0}, {"BBB2", 2000}, {"AAA1", 4000}}},
        {"by callsign", {{"BBB2", 3.5}}, {{"AAA1", 0}, {"BBB2", 3500}, {"AAA1", 4000}, {"BBB2", 5500}}},
        {"by flight name", {{"AAA1-20191024", 1.0}}, {{"BBB2", 0}, {"AAA1", 1000}, {"BBB2", 2000}, {"AAA1", 5000}}},
        {"negative drops what it moves before the start",
         {{"AAA1", -1.0}},
         {{"BBB2", 0}, {"BBB2", 2000}, {"AAA1", 3000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shifted = points;
        rtstandin::gf_shiftFlights(shifted, c.shifts);
        std::vector<std::pair<std::string, std::int64_t>> order;
        for (const auto& p : shifted) {
            order.emplace_back(p.callsign, p.offsetMs);
        }
        EXPECT_EQ(order, c.expected);
    }
    auto shifted = points;
    // A shift that matches neither a flight name nor a callsign is an error, so a mistyped name
    // cannot pass unnoticed.
    EXPECT_THROW(rtstandin::gf_shiftFlights(shifted, {{"CCC3", 1.0}}), std::invalid_argument);
}

TEST(RtStandInRecording, VirtualClockHandsOutWhatCameDue)
{
    TempDir dir("rtstandin");
    testFiles::writeFile(dir / "flights.csv",
                         "flight,time_ms,lat,lon,alt_ft,gs_kt,track_deg,vrate_fpm,on_ground,callsign,icao24,type,"
                         "registration,origin,destination,category\n"
                         "AAA1-20191105,1572958623000,47.1,8.1,0,12.3,,0,1,AAA1,4b1614,A320,,LSZH,,A3\n"
                         "AAA1-20191105,1572958625000,47.3,8.3,1800,140,270,800,0,AAA1,4b1614,A320,,LSZH,,A3\n"
                         "BBB2-20191005,1570000000000,47.2,8.2,3000,150,90,-500,0,BBB2,0083c3,CL60,,,LSZH,A2\n");
    rtstandin::Options options;
    options.replayPath = (dir / "flights.csv").string();
    options.fitAltitudes = true; // no runway moment in these: altitudes as recorded, QNH 1013
    // The two flights were recorded far apart, yet each starts at 0 on the replay's clock. With
    // the shift, BBB2's only record is due at 1.5 s, between AAA1's at 0 and 2 s.
    options.shifts = {{"BBB2", 1.5}};
    options.hostile = {rtstandin::HostileMode::Oversized};
    constexpr double START_UNIX_S = 1700000000.0;
    rtstandin::VirtualStandIn standIn(options, START_UNIX_S);

    struct Due {
        double atS;
        rtstandin::Stream stream;
        const char* callsign; // field 9 of a record; "" for the others
    };
    const struct {
        // The amount to move the clock by, not the time to reach: the steps add up to 2.5 s. What
        // is due exactly at the new time is handed out in the same step, so advancing by 0 already
        // yields the items of second 0. At equal times the QNH comes before the traffic, and the
        // hostile datagram before the records.
        double advanceS;
        std::vector<Due> expected;
    } steps[] = {
        {0.0,
         {{0.0, rtstandin::Stream::Qnh, ""},
          {0.0, rtstandin::Stream::Traffic, ""},
          {0.0, rtstandin::Stream::Traffic, "AAA1"}}},
        {1.0, {{1.0, rtstandin::Stream::Qnh, ""}}},
        {1.0,
         {{1.5, rtstandin::Stream::Traffic, "BBB2"},
          {2.0, rtstandin::Stream::Qnh, ""},
          {2.0, rtstandin::Stream::Traffic, "AAA1"}}},
        {0.5, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(standIn.elapsedS());
        const auto due = standIn.advance(step.advanceS);
        // Must stop here on a mismatch, since the loop reads both lists by the same index.
        ASSERT_EQ(due.size(), step.expected.size());
        for (std::size_t i = 0; i < due.size(); ++i) {
            EXPECT_DOUBLE_EQ(due[i].atS, step.expected[i].atS);
            EXPECT_EQ(due[i].stream, step.expected[i].stream);
            if (due[i].stream == rtstandin::Stream::Qnh) {
                // Sent as a number without quotes, because the text 1013 reads as JSON.
                EXPECT_EQ(due[i].text, R"({"QNH":1013})");
            } else if (*step.expected[i].callsign != '\0') {
                // The hostile datagram is left out by its empty callsign; it need not have the
                // fields of a record.
                const auto fields = lf_recordFields(due[i].text);
                ASSERT_EQ(fields.size(), rtstandin::RECORD_FIELDS);
                EXPECT_EQ(fields[9], step.expected[i].callsign);
                // The record carries the time it is sent on the virtual clock, not its recorded
                // time: BBB2 goes out at the start time plus 1.5 s.
                EXPECT_NEAR(std::stod(fields[14]), START_UNIX_S + due[i].atS, 0.001);
            }
        }
    }
    // The QNH has no end of its own, so the replay alone decides: its last record went out at 2 s.
    EXPECT_TRUE(standIn.finished());
    EXPECT_DOUBLE_EQ(standIn.elapsedS(), 2.5);

    options.loop = true;
    // Without this the hostile datagram would count as traffic below, and one pass of three
    // records plus it would already exceed 3 without any repeat.
    options.hostile.clear();
    rtstandin::VirtualStandIn looping(options, START_UNIX_S);
    std::size_t records = 0;
    for (const auto& d : looping.advance(10.0)) {
        records += d.stream == rtstandin::Stream::Traffic ? 1 : 0;
    }
    EXPECT_GT(records, 3u) << "passes repeat";
    // A looping replay has no last record, so it cannot report an end however far the clock moves.
    EXPECT_FALSE(looping.finished());
}
