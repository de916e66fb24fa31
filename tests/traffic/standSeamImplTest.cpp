// The program's stand seam inside the engine: a start on a stand, ghosts,
// the per-second duplicate check with its coupled callsigns, and an arrival
// on its stand, over a few stands loaded by hand.
#include "traffic/standSeamImpl.h"

#include "core/parameters.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/aircraftOps.h"
#include "traffic/coupledCallsign.h"
#include "traffic/learning.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"
#include "traffic/standIndex.h"
#include "traffic/staticIndex.h"
#include "traffic/tick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A nautical mile is 1852 m. It is also close to one minute of latitude, which is what seamNorth
// builds on.
constexpr double SEAM_NM_PER_M = 1.0 / 1852.0;
// A fixed slot, weekday 3 at half-hour 20, so that options and learning do not depend on the real
// clock.
const WeekdayHalfHour SEAM_NOW = gf_makeWeekdayHalfHour(3, 20);

// Goes from metres to nautical miles and then, at 60 to a degree, to degrees of latitude: 60 m is
// about 0.0324 nm or 0.00054 degrees. Keeping the longitude avoids a correction for the latitude.
LatLon seamNorth(double metres)
{
    return {FIELD.lat + metres * SEAM_NM_PER_M / 60.0, FIELD.lon};
}

// Gates G1..G3 of 20 m radius, 60 m apart on a line north of the field.
void seamLoadStands(TrafficEngine& engine)
{
    engine.stands.clear();
    // Numbers run from 1 without a gap, since parkedStatic reads stand n at index n - 1.
    for (std::uint32_t n = 1; n <= 3; ++n) {
        ParkPos stand;
        stand.id = "G" + std::to_string(n);
        stand.number = n;
        // G1 lies on the field's own position, G2 60 m and G3 120 m north of it. With radii of 20
        // m the circles stay 20 m apart, so a position belongs to one stand at most.
        const LatLon at = seamNorth(60.0 * (n - 1));
        stand.lat = at.lat;
        stand.lon = at.lon;
        stand.heading = 1.0;
        stand.radius = 20.0 * SEAM_NM_PER_M;
        engine.stands.push_back(stand);
    }
    // Comes after the last stand has been added, so that the engine takes note of the full list.
    gf_standsChanged(engine);
}

// An option for a single half-hour, with just that bit set in hh. The number is fixed at 1, so a
// stand should get no more than one of these.
ParkOption seamOption(const std::string& callsign, const std::string& coupled, std::uint32_t day,
                      std::uint32_t halfHour)
{
    ParkOption option;
    option.airl = "SWR";
    option.type = "A320";
    option.cs = callsign;
    option.cs2 = coupled;
    option.hh = std::uint64_t{1} << halfHour;
    option.number = 1;
    option.day = day;
    option.real = 1;
    return option;
}

// The engine fixture's ports and livery seam, with the program's stand seam.
struct SeamFixture : EngineFixture {
    // Declared before the engine because members are built in this order and the engine's
    // constructor takes the seam.
    EngineStandSeam realStands;
    // A second engine beside the one from EngineFixture. It shares the fake ports and the
    // reference data but has the program's stand seam, so tests of that seam have to look at the
    // records in here.
    TrafficEngine real{referenceData, sim, feed, display, seams, realStands};

    SeamFixture()
    {
        real.tick = 10000;
        // The fake ports read the tick through a pointer. It is moved to this engine, whose tick
        // starts at 10000, so that what they record carries its time.
        sim.tickSource = &real.tick;
        feed.tickSource = &real.tick;
        real.weekdayHalfHourNow = SEAM_NOW;
        real.userAirport = Airport{"LSZH", "ZRH", FIELD.lat, FIELD.lon, FIELD_ELEVATION_FT};
        // The user flies far off, so no stand is the user's and no spawn conflicts.
        real.userSnapshot.position = {47.0, 8.0};
        real.userSnapshot.altitudeFt = 20000.0;
        real.userSnapshot.heightAboveGroundFt = 20000.0;
        seamLoadStands(real);
    }

    // A waiting aircraft of two points at one place: standing when on the ground.
    LiveAc& waiting(std::uint32_t id, const std::string& callsign, const LatLon& at, double altitudeFt)
    {
        AcIdentity identity;
        identity.callsign = callsign;
        identity.type = "A320";
        AcInfo info = makeAcInfo(referenceData, identity);
        info.id = id;
        const auto now = static_cast<std::uint32_t>(real.tick);
        // The altitude also decides about the movement: above 0 the aircraft flies at 200 kt, at 0
        // it stands.
        const double speedKt = altitudeFt > 0.0 ? 200.0 : 0.0;
        // The track begins 50 ticks ahead of now and ends 1800 ticks later at the same place, so
        // there is a track to follow but no distance to cover.
        LiveAc ac(trackPointAt(at, altitudeFt, speedKt, now + 50), std::move(info), 1000.0);
        ac.track.push_back(trackPointAt(at, altitudeFt, speedKt, now + 1850));
        ac.track.back().stationary = altitudeFt > 0.0 ? 0 : 1;
        ac.position = at;
        ac.altitudeFt = altitudeFt;
        return gf_appendLive(real, std::move(ac));
    }
    // Starts from a waiting aircraft in flight and makes it a shown one. State and object id go
    // through the setters that take the engine, so that its live index can follow.
    LiveAc& shown(std::uint32_t id, const std::string& callsign, std::uint32_t objectId)
    {
        LiveAc& ac = waiting(id, callsign, {47.2, 8.2}, 5000.0);
        gf_setLiveState(real, ac, AcState::Active);
        gf_setLiveObjectId(real, ac, objectId);
        return ac;
    }
    // The stand number counts from 1 and must be one of the loaded stands, as it is used to index
    // the list without a check.
    StaticAc& parkedStatic(std::uint32_t standNumber, const std::string& callsign, std::uint32_t objectId)
    {
        const ParkPos& stand = real.stands[standNumber - 1];
        AcIdentity identity;
        identity.callsign = callsign;
        identity.type = "A320";
        identity.airline = "SWR";
        AcInfo info = makeAcInfo(referenceData, identity);
        // Derived from the stand number, so statics on different stands get different ids.
        info.id = 500 + standNumber;
        StaticAc ac(std::move(info), standNumber, StandPos{stand.lat, stand.lon, stand.heading}, 0);
        ac.state = AcState::Active;
        ac.objectId = objectId;
        ac.parkedSince = SEAM_NOW;
        real.staticAircraft.push_back(std::move(ac));
        // The engine has to be told after the static is stored; lookups made before that could
        // miss it.
        gf_staticsChanged(real);
        return real.staticAircraft.back();
    }
};

} // namespace

TEST(EngineStandSeam, StartOnAStandCountsItselfAgainstMaxPark)
{
    // One static shown on G3; the aircraft starting on G1 is not yet among the
    // parked ones, so only its extra count can exceed a max-park of 1.
    struct Case {
        const char* name;
        std::int32_t maxPark;
        bool staticRemoved;
    };
    // The static and the starting aircraft make two. That is more than 1, so the static has to go,
    // but not more than 2, so both may stay.
    const Case cases[] = {
        {"max park 1: one more than allowed", 1, true},
        {"max park 2: room for both", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeamFixture f;
        f.real.maxParkCount = c.maxPark;
        f.parkedStatic(3, "EZY1", 77);
        // Three metres from the middle of G1 and on the ground, well within the 20 m radius, which
        // is why the start below ends as Parked on stand 1.
        LiveAc& ac = f.waiting(40001, "SWR12", seamNorth(3.0), 0.0);
        spawnLiveAc(f.real, ac);
        EXPECT_EQ(ac.state, AcState::Adding2Sim);
        EXPECT_EQ(ac.phase, LiveAcPhase::Parked);
        EXPECT_EQ(ac.standId, 1u);
        EXPECT_EQ(f.real.stands[0].occupied, 1);
        EXPECT_EQ(f.real.staticAircraft.front().state, c.staticRemoved ? AcState::RemovingFromSim : AcState::Active);
    }
}

// A trailing underscore marks a ghost. A ghost gives way to its shown original, and an original
// pushes out its shown ghost; a ghost of another callsign is left in peace.
TEST(EngineStandSeam, GhostSpawnsOnlyWithoutItsOriginal)
{
    struct Case {
        const char* name;
        std::string shownCallsign; // empty: nothing shown
        std::string spawning;
        bool spawns;
        bool shownRemoved;
    };
    const Case cases[] = {
        {"ghost of a shown original", "SWR12", "SWR12_", false, false},
        {"ghost alone", "", "SWR12_", true, false},
        {"original removes its ghost", "SWR12_", "SWR12", true, true},
        {"another flight's ghost", "SWR13_", "SWR12", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeamFixture f;
        if (!c.shownCallsign.empty()) {
            f.shown(20001, c.shownCallsign, 100);
        }
        // The id is kept instead of the reference, and the record is looked up again after the
        // decision, so the checks do not rely on where it is stored.
        const std::uint32_t id = f.waiting(40001, c.spawning, {47.3, 8.3}, 5000.0).id;
        spawnDecision(f.real, *gf_findLiveById(f.real, id));
        const LiveAc* ac = gf_findLiveById(f.real, id);
        ASSERT_NE(ac, nullptr);
        EXPECT_EQ(ac->state == AcState::Adding2Sim, c.spawns);
        // A ghost turned down is marked for erasing and not erased on the spot, so its record can
        // still be found here.
        EXPECT_EQ(ac->eraseNow, c.spawns ? 0 : 1);
        if (!c.shownCallsign.empty()) {
            const LiveAc* shown = gf_findLiveById(f.real, 20001);
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->state == AcState::RemovingFromSim, c.shownRemoved);
            // The callsign of the ghost that was pushed out is blocked as well; one that stays
            // shown is not.
            EXPECT_EQ(f.real.blockedCallsigns.contains(c.shownCallsign), c.shownRemoved);
        }
    }
}

TEST(EngineStandSeam, CoupledCallsignFollowsTheScheduleAroundNow)
{
    // The stand's option pairs SWR12 (in) with SWR13 (out) on Wednesday at 10:00.
    struct Case {
        const char* name;
        std::string callsign;
        std::string airline;
        WeekdayHalfHour when;
        std::string second; // found, or empty
    };
    // The pair is found up to ten half-hours away: 20 + 10 = 30 still works, 31 does not. Either
    // callsign finds it, and the result names the pair in the schedule's order, so a search for
    // SWR13 also gives SWR12 as the first.
    const Case cases[] = {
        {"inbound callsign", "SWR12", "SWR", SEAM_NOW, "SWR13"},
        {"outbound callsign", "SWR13", "SWR", SEAM_NOW, "SWR13"},
        {"ghost of the inbound", "SWR12_", "SWR", SEAM_NOW, "SWR13"},
        {"five hours later", "SWR12", "SWR", gf_makeWeekdayHalfHour(3, 30), "SWR13"},
        {"five and a half hours later", "SWR12", "SWR", gf_makeWeekdayHalfHour(3, 31), ""},
        {"another weekday", "SWR12", "SWR", gf_makeWeekdayHalfHour(4, 20), ""},
        {"another airline", "SWR12", "EZY", SEAM_NOW, ""},
        {"no callsign", "", "SWR", SEAM_NOW, ""},
        {"a ghost mark alone", "_", "SWR", SEAM_NOW, ""},
        {"invalid slot", "SWR12", "SWR", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeamFixture f;
        // The option is on G2 while the aircraft has no stand set, so the search has to go through
        // the options of the stands.
        f.real.stands[1].opts.push_back(seamOption("SWR12", "SWR13", 3, 20));
        LiveAc& ac = f.shown(20001, c.callsign, 100);
        // Set by hand because the search compares it with the airline of the option.
        ac.airline = c.airline;
        gf_searchCoupledCallsign(f.real, ac, c.when);
        EXPECT_EQ(ac.secondCallsign, c.second);
        // The two names are filled together or not at all, so an empty second callsign goes with
        // an empty first one.
        EXPECT_EQ(ac.firstCallsign, c.second.empty() ? "" : "SWR12");
    }
}

// A search that found nothing must not be remembered past a change to the options it looked at.
TEST(EngineStandSeam, CoupledSearchSeesTheSecondCallsignLearnedSinceTheLastSearch)
{
    SeamFixture f;
    ParkPos& stand = f.real.stands[1];
    stand.opts.push_back(seamOption("SWR12", "", 3, 20));
    LiveAc& before = f.shown(20001, "SWR13", 100);
    before.airline = "SWR";
    gf_searchCoupledCallsign(f.real, before, SEAM_NOW);
    ASSERT_EQ(before.secondCallsign, "");
    // The stay goes on two half-hours later under the departure callsign.
    AcInfo departing;
    departing.callsign = "SWR13";
    // Describes the arrival: the aircraft, its half-hour and the number of the option that was
    // recorded for it.
    StandVisit entry{20001, SEAM_NOW, stand.opts.back().number};
    // This call does more than answer. Half-hour 22 still belongs to the stay begun at 20, so the
    // departing callsign is written to the option as its second one, and the next search depends
    // on that.
    ASSERT_TRUE(
        inTurnaroundWindow(f.real, gf_makeWeekdayHalfHour(3, 22), stand, entry.number, entry, departing, "HB-JLA", 1));
    // A new record, so the result cannot come from anything the first search left in the old one.
    LiveAc& after = f.shown(20002, "SWR13", 101);
    after.airline = "SWR";
    gf_searchCoupledCallsign(f.real, after, SEAM_NOW);
    EXPECT_EQ(after.firstCallsign, "SWR12");
    EXPECT_EQ(after.secondCallsign, "SWR13");
}

TEST(EngineStandSeam, DuplicateCheckSearchesTheCoupledCallsignOnceFirst)
{
    // Recorded: the check sees the coupled callsign, and a second check of
    // the same aircraft does not search again.
    {
        EngineFixture f;
        seamLoadStands(f.engine);
        f.engine.weekdayHalfHourNow = SEAM_NOW;
        f.engine.stands[0].opts.push_back(seamOption("SWR12", "SWR13", 3, 20));
        LiveAc& ac = f.addLive(20001, "SWR12", AcState::Active, 100);
        ac.airline = "SWR";
        // The check takes its aircraft from this list, so the id is put in again before the second
        // call.
        f.engine.duplicateCheckIds = {20001};
        gf_checkNextDuplicate(f.engine);
        // A new search would now find SWR14. That the second check is still recorded with SWR13
        // shows that the aircraft's stored result was used.
        f.engine.stands[0].opts.front().cs2 = "SWR14";
        f.engine.duplicateCheckIds = {20001};
        gf_checkNextDuplicate(f.engine);
        EXPECT_EQ(f.standSeam.duplicateChecks,
                  (std::vector<RecordingStandSeam::DuplicateCheck>{{20001, "SWR13"}, {20001, "SWR13"}}));
    }
    // The program's seam: the static standing for the outbound flight goes
    // when the inbound one arrives live.
    SeamFixture f;
    f.real.stands[0].opts.push_back(seamOption("SWR12", "SWR13", 3, 20));
    // The two statics stand on G3 and G2 while the aircraft is in flight, so the callsign must
    // decide which one goes, not the place.
    StaticAc& outbound = f.parkedStatic(3, "SWR13", 77);
    outbound.firstCallsign = "SWR13";
    StaticAc& other = f.parkedStatic(2, "EZY1", 78);
    other.firstCallsign = "EZY1";
    LiveAc& ac = f.shown(20001, "SWR12", 100);
    ac.airline = "SWR";
    f.real.duplicateCheckIds = {20001};
    // SWR12 leads through the option on G1 to SWR13, which is the first callsign of the static on
    // G3.
    gf_checkNextDuplicate(f.real);
    EXPECT_EQ(f.real.staticAircraft[0].state, AcState::RemovingFromSim);
    EXPECT_EQ(f.real.staticAircraft[1].state, AcState::Active);
}

// An arrival has to do several things in one call: take the stand, stop the aircraft there, clear
// what the last departure left behind and record the stay.
TEST(EngineStandSeam, ArrivalOnItsReservedStandParksAndLearnsOnce)
{
    SeamFixture f;
    LiveAc& ac = f.shown(20001, "SWR12", 100);
    ac.airline = "SWR";
    ac.registration = "HB-JLA";
    const ParkPos& stand = f.real.stands[1];
    gf_setLiveStandId(f.engine, ac, 2);
    ac.standPos = StandPos{stand.lat, stand.lon, stand.heading};
    ac.standCargo = ac.cargo;
    gf_setLivePhase(f.engine, ac, LiveAcPhase::Parking);
    // G2 lies 60 m north, so the aircraft is half a metre from the middle of its stand.
    ac.position = seamNorth(60.5);
    // One point is left of the track, so there is nothing more to follow.
    ac.track.resize(1);
    ac.onGround = 1;
    // Left from the aircraft's last departure.
    ac.departFirstDist = 0.01;
    ac.departLastDist = 0.02;
    ac.departSteps = 3;
    ac.departWatching = 1;
    ac.holdMarker = 0;

    f.real.standSeam.arriveAtStand(f.real, ac);
    EXPECT_EQ(ac.phase, LiveAcPhase::Parked);
    EXPECT_EQ(f.real.stands[1].occupied, 1);
    EXPECT_EQ(ac.holdMarker, 1);
    EXPECT_EQ(ac.departWatching, 0);
    EXPECT_EQ(ac.departSteps, 0u);
    EXPECT_EQ(ac.departFirstDist, 0.0);
    // The stand had no options, so the one found here comes from this arrival, with the half-hour
    // taken from the engine's current slot.
    ASSERT_EQ(f.real.stands[1].opts.size(), 1u);
    EXPECT_EQ(f.real.stands[1].opts.front().reg, "HB-JLA");
    // The arrival also leaves an entry for this aircraft among the rate limits.
    EXPECT_EQ(f.real.standRateLimits.count(20001), 1u);
    EXPECT_EQ(f.real.stands[1].opts.front().hh, std::uint64_t{1} << 20);
    // Recorded again in the same half-hour, the stay adds no second option.
    f.real.standSeam.addStandOption(f.real, 2, ac, SEAM_NOW, 0);
    EXPECT_EQ(f.real.stands[1].opts.size(), 1u);
    EXPECT_EQ(f.real.standSeam.standNameOf(f.real, 2), "G2");
    // A number beyond the loaded stands gives a placeholder name instead of reading past the list.
    EXPECT_EQ(f.real.standSeam.standNameOf(f.real, 9), "sid==?");
    // A stand number from before a reload is ignored.
    f.real.standSeam.setOccupied(f.real, 9);
    f.real.standSeam.clearOccupied(f.real, 2);
    EXPECT_EQ(f.real.stands[1].occupied, 0);
}
