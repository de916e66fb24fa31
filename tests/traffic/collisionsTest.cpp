// The per-second clearing around the user and the statics, the 61-second
// duplicate check, and the window's block and light requests.
#include "traffic/collisions.h"
#include "core/geodesy.h"
#include "simconnect/handover.h"
#include "tests/traffic/support/engineFixture.h"
#include "traffic/liveIndex.h"
#include "traffic/staticIndex.h"
#include "traffic/userRequests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double USER_HALF_SPAN_NM = 0.0096;

// With the heading due north, ahead is bearing 0 and beside is east. Altitude and height above
// ground are kept in step through the field elevation.
UserSnapshot userAt(bool onGround, double aboveGroundFt)
{
    UserSnapshot user;
    user.position = FIELD;
    user.headingRad = 0.0; // north
    user.onGround = onGround;
    user.heightAboveGroundFt = aboveGroundFt;
    user.altitudeFt = FIELD_ELEVATION_FT + aboveGroundFt;
    user.halfWingSpanNm = USER_HALF_SPAN_NM;
    return user;
}

LatLon east(double distNm)
{
    // gf_destinationPoint takes the bearing in radians and the distance in feet.
    return gf_destinationPoint(FIELD, std::numbers::pi / 2, distNm * FEET_PER_NM);
}

struct CollisionFixture : EngineFixture {
    // A test that needs a moved aircraft must place it away from FIELD, since one on FIELD equals
    // its last check position.
    LiveAc& live(std::uint32_t id, const std::string& callsign, LatLon position, bool onGround,
                 LiveAcPhase phase = LiveAcPhase::Taxi)
    {
        LiveAc& ac = addLive(id, callsign, AcState::Active, id, position, "A320", onGround);
        ac.onGround = onGround ? 1 : 0;
        gf_setLivePhase(engine, ac, phase);
        ac.lastCheckPosition = FIELD; // not where it is now: it has moved
        return ac;
    }
    // Each static is entered on stand number 1 and gets its place from standPos, so several can be
    // spread out without any stand data.
    StaticAc& parkedAt(std::uint32_t id, const std::string& callsign, LatLon stand, AcState state = AcState::Active)
    {
        StaticAc& ac = addStatic(id, callsign, state, state == AcState::Active ? 500 + id : 0, 1);
        ac.standPos = {stand.lat, stand.lon, 0.0};
        return ac;
    }
    // Serves live aircraft as well, because LiveAc derives from StaticAc.
    bool removing(const StaticAc& ac) const { return ac.state == AcState::RemovingFromSim; }
};

TEST(Collisions, UserCollisionGeometry)
{
    enum class Target { GroundLive, AirLive, Static };
    struct Case {
        const char* name;
        bool userOnGround;
        double userAglFt;
        Target target;
        double distNm;     // straight ahead of the user (in the air)
        // For airborne traffic the offset becomes a turn of the heading. At 3.9 nm, about 23,700
        // ft, an offset of 650 ft gives asin(650 / 23,700), some 0.027 rad away from the line
        // straight to the user, so the flight line passes 650 ft beside the user.
        double offsetFt;   // off the line that matters
        double spanFactor; // on the ground: east at this many times the two half spans
        bool userMoved;
        bool removed;
    };
    const Case cases[] = {
        // A low user and ground traffic ahead, 50 ft either side of the heading line.
        {"ground traffic 40 ft off the heading line", false, 300.0, Target::GroundLive, 0.5, 40.0, 0.0, true, true},
        {"ground traffic 60 ft off the heading line", false, 300.0, Target::GroundLive, 0.5, 60.0, 0.0, true, false},
        {"the user 500 ft up passes over it", false, 500.0, Target::GroundLive, 0.5, 40.0, 0.0, true, false},
        // Traffic whose line of flight passes the user, 700 ft either side.
        {"the user 650 ft off its line at 3.9 nm", false, 3000.0, Target::AirLive, 3.9, 650.0, 0.0, true, true},
        {"the user 750 ft off its line at 3.9 nm", false, 3000.0, Target::AirLive, 3.9, 750.0, 0.0, true, false},
        {"at 4.1 nm it is not watched", false, 3000.0, Target::AirLive, 4.1, 0.0, 0.0, true, false},
        // On the ground: live traffic within 1.15 x, statics within 1.1 x the two half spans.
        {"live within 1.15 x the spans", true, 0.0, Target::GroundLive, 0.0, 0.0, 1.14, true, true},
        {"live beyond 1.15 x the spans", true, 0.0, Target::GroundLive, 0.0, 0.0, 1.16, true, false},
        {"airborne live is left alone", true, 0.0, Target::AirLive, 0.0, 0.0, 0.5, true, false},
        {"static within 1.1 x the spans", true, 0.0, Target::Static, 0.0, 0.0, 1.09, true, true},
        {"static at 1.12 x the spans", true, 0.0, Target::Static, 0.0, 0.0, 1.12, true, false},
        {"static checked only after the user moved", true, 0.0, Target::Static, 0.0, 0.0, 0.5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollisionFixture f;
        const UserSnapshot user = userAt(c.userOnGround, c.userAglFt);
        if (!c.userMoved) {
            // Stores the present position as already checked, which to the static check means a
            // user standing still.
            f.engine.userStaticCheckPosition = user.position;
        }
        LatLon where;
        // A span factor leaves distNm and offsetFt unused. 1.14 gives 0.02189 nm, just inside the
        // live limit of 0.02208 nm, and 1.16 gives 0.02227 nm, just outside.
        if (c.spanFactor > 0.0) {
            // An A320 either way.
            where = east(c.spanFactor * 2.0 * USER_HALF_SPAN_NM);
        } else {
            // Ground traffic is shifted east from this point, so its distance from the heading
            // line is the offset itself. Airborne traffic stays on the line.
            const LatLon ahead = gf_destinationPoint(FIELD, 0.0, c.distNm * FEET_PER_NM);
            where =
                c.target == Target::GroundLive ? gf_destinationPoint(ahead, std::numbers::pi / 2, c.offsetFt) : ahead;
        }
        const StaticAc* target = nullptr;
        if (c.target == Target::Static) {
            target = &f.parkedAt(1, "S1*", where);
        } else {
            LiveAc& ac = f.live(20001, "SWR12", where, c.target == Target::GroundLive);
            ac.halfSpanNm = USER_HALF_SPAN_NM;
            if (c.target == Target::GroundLive) {
                ac.heading = std::numbers::pi / 2; // across the user's path, never towards the user
                ac.altitudeFt = FIELD_ELEVATION_FT;
            } else if (c.distNm > 0.0) {
                // Towards the user, passing offsetFt beside it.
                ac.heading = std::numbers::pi + std::asin(c.offsetFt / (c.distNm * FEET_PER_NM));
                // 500 ft above the user is still close enough in height for the 650 ft case to end
                // in a removal.
                ac.altitudeFt = user.altitudeFt + 500.0;
            }
            target = &ac;
        }
        if (c.target == Target::Static) {
            // The span is written straight into the stored static, so the engine has to be told of
            // the change before the check runs.
            f.engine.staticAircraft[0].halfSpanNm = USER_HALF_SPAN_NM;
            gf_staticsChanged(f.engine);
        }

        gf_avoidCollisionsWithUser(f.engine, user);

        EXPECT_EQ(f.removing(*target), c.removed);
        EXPECT_EQ(f.engine.removeQueue.size(), c.removed ? 1u : 0u);
    }
}

TEST(Collisions, AtMostOneRemovalAndTheStaticCheckWaitsForTheUserToMove)
{
    CollisionFixture f;
    UserSnapshot user = userAt(true, 0.0);
    // All three aircraft are well within the wings, at 0.004 to 0.006 nm. The static is the
    // nearest and still goes last, so the kind of aircraft comes before distance.
    f.live(20001, "SWR12", east(0.005), true);
    f.live(20002, "SWR14", east(0.006), true);
    f.parkedAt(1, "S1*", east(0.004));
    // These references are taken after the adds above, so growth of the lists during setup cannot
    // leave them behind.
    const LiveAc& first = f.engine.liveAircraft[0];
    const LiveAc& second = f.engine.liveAircraft[1];
    const StaticAc& parked = f.engine.staticAircraft[0];

    gf_avoidCollisionsWithUser(f.engine, user);
    EXPECT_TRUE(f.removing(first));
    EXPECT_FALSE(f.removing(second));
    // The first aircraft is already being removed and is passed over, so this run reaches the
    // second.
    gf_avoidCollisionsWithUser(f.engine, user);
    EXPECT_TRUE(f.removing(second));
    EXPECT_FALSE(f.removing(parked)) << "the live ones go first";

    // Nothing live left within the wings: the static goes, as the user has
    // not been checked against statics at this position yet.
    gf_avoidCollisionsWithUser(f.engine, user);
    EXPECT_TRUE(f.removing(parked));

    // A static that appears under a user standing still stays; one step on, it goes.
    f.parkedAt(2, "S2*", east(0.004));
    // The run before has stored this position for statics, so the new one is left alone although
    // it is just as near.
    gf_avoidCollisionsWithUser(f.engine, user);
    EXPECT_FALSE(f.removing(f.engine.staticAircraft[1]));
    // One foot north is enough to count as a move and hardly changes the distance to the static.
    user.position = gf_destinationPoint(FIELD, 0.0, 1.0);
    gf_avoidCollisionsWithUser(f.engine, user);
    EXPECT_TRUE(f.removing(f.engine.staticAircraft[1]));
}

TEST(Collisions, MovedTaxiingAndParkingAircraftClearStatics)
{
    struct Case {
        const char* name;
        LiveAcPhase phase;
        bool onGround;
        bool moved;
        bool removed;
    };
    const Case cases[] = {
        {"taxiing and moved", LiveAcPhase::Taxi, true, true, true},
        {"parking and moved", LiveAcPhase::Parking, true, true, true},
        {"taxiing, not moved since its check", LiveAcPhase::Taxi, true, false, false},
        {"parked", LiveAcPhase::Parked, true, true, false},
        {"pushing back", LiveAcPhase::PushingBack, true, true, false},
        {"in the air", LiveAcPhase::Taxi, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollisionFixture f;
        // The static and the live aircraft are 0.001 nm apart, about 6 ft. Distance would call for
        // a removal in each case, so only phase, ground state or movement can prevent it.
        StaticAc& parked = f.parkedAt(1, "S1*", east(0.01));
        LiveAc& ac = f.live(20001, "SWR12", east(0.011), c.onGround, c.phase);
        if (!c.moved) {
            ac.lastCheckPosition = ac.position;
        }
        gf_avoidLiveParkedCollisions(f.engine);
        EXPECT_EQ(f.removing(parked), c.removed);
    }
}

// A static matches when its callsign is the live one plus a star, so SWR12 finds SWR12*, or when
// both registrations are equal and not empty. An empty callsign must not turn into a lone star and
// match that way.
TEST(Collisions, LiveStaticDuplicateCheck)
{
    struct StaticSpec {
        const char* callsign;
        const char* registration;
        AcState state;
    };
    struct Case {
        const char* name;
        const char* liveCallsign;
        const char* liveRegistration;
        bool liveOnGround;
        std::vector<StaticSpec> statics;
        int removed; // index of the static removed; -1: none
    };
    const std::vector<Case> cases = {
        {"the callsign with a star",
         "SWR12",
         "HB-JLA",
         true,
         {{"SWR14*", "", AcState::Active}, {"SWR12*", "", AcState::Active}},
         1},
        {"the registration", "SWR12", "HB-JLA", true, {{"EDW9*", "HB-JLA", AcState::Active}}, 0},
        {"the first in list order of both",
         "SWR12",
         "HB-JLA",
         true,
         {{"EDW9*", "HB-JLA", AcState::Active}, {"SWR12*", "", AcState::Active}},
         0},
        {"a static not active is passed over",
         "SWR12",
         "",
         true,
         {{"SWR12*", "", AcState::Adding2Sim}, {"SWR12*", "", AcState::Active}},
         1},
        {"the callsign without the star is another flight", "SWR12", "", true, {{"SWR12", "", AcState::Active}}, -1},
        {"empty registrations never match", "SWR12", "", true, {{"EDW9*", "", AcState::Active}}, -1},
        {"an empty callsign is not \"*\"", "", "", true, {{"*", "", AcState::Active}}, -1},
        {"airborne live aircraft are not checked",
         "SWR12",
         "HB-JLA",
         false,
         {{"SWR12*", "HB-JLA", AcState::Active}},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollisionFixture f;
        for (std::size_t i = 0; i < c.statics.size(); ++i) {
            const StaticSpec& s = c.statics[i];
            // The statics share one place half a nautical mile away, so identity alone decides and
            // not distance.
            StaticAc& ac = f.parkedAt(static_cast<std::uint32_t>(i + 1), s.callsign, east(0.5), s.state);
            ac.registration = s.registration;
        }
        LiveAc& ac = f.live(20001, c.liveCallsign, FIELD, c.liveOnGround, LiveAcPhase::Parked);
        ac.registration = c.liveRegistration;

        gf_checkLiveStaticDuplicates(f.engine);

        for (std::size_t i = 0; i < c.statics.size(); ++i) {
            SCOPED_TRACE(i);
            // With removed at -1 the comparison is false for every index, so the loop then expects
            // all statics to stay.
            EXPECT_EQ(f.removing(f.engine.staticAircraft[i]), static_cast<int>(i) == c.removed);
        }
    }
}

TEST(Collisions, DuplicateCheckRemovesOneStaticPerRun)
{
    CollisionFixture f;
    f.parkedAt(1, "SWR12*", east(0.5));
    f.parkedAt(2, "SWR14*", east(0.6));
    f.live(20001, "SWR12", FIELD, true);
    f.live(20002, "SWR14", FIELD, true);

    // Both pairs match from the start, yet one run takes one static. The next run passes over it,
    // as it is no longer active, and reaches the second pair.
    gf_checkLiveStaticDuplicates(f.engine);
    EXPECT_TRUE(f.removing(f.engine.staticAircraft[0]));
    EXPECT_FALSE(f.removing(f.engine.staticAircraft[1]));
    gf_checkLiveStaticDuplicates(f.engine);
    EXPECT_TRUE(f.removing(f.engine.staticAircraft[1]));
}

TEST(UserRequests, BlockRemovesTheFirstActiveAircraftWithTheCallsign)
{
    CollisionFixture f;
    // Carries the callsign and comes first in the list, but is still being added and has object id
    // 0. The removal must pass over it to the first active match.
    f.addLive(20001, "SWR12", AcState::Adding2Sim, 0, FIELD);
    f.live(20002, "SWR14", FIELD, true);
    f.live(20003, "SWR12", FIELD, true);
    f.live(20004, "SWR12", east(0.5), true);
    const LiveAc& waiting = f.engine.liveAircraft[0];
    const LiveAc& other = f.engine.liveAircraft[1];
    const LiveAc& first = f.engine.liveAircraft[2];
    const LiveAc& second = f.engine.liveAircraft[3];

    gf_removeLiveWithCallsign(f.engine, "SWR12");
    EXPECT_EQ(waiting.state, AcState::Adding2Sim);
    EXPECT_FALSE(f.removing(other));
    EXPECT_TRUE(f.removing(first));
    EXPECT_FALSE(f.removing(second));

    // An empty callsign must not act as a wildcard that takes the remaining aircraft.
    gf_removeLiveWithCallsign(f.engine, "");
    EXPECT_FALSE(f.removing(second));
}

TEST(UserRequests, NavLightsGoToActiveStaticsThenActiveParkedLiveAircraft)
{
    // The event carries the wanted state as 1 or 0, so both directions are run.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        CollisionFixture f;
        f.live(20001, "SWR12", FIELD, true, LiveAcPhase::Parked);
        f.live(20002, "SWR14", FIELD, true, LiveAcPhase::Taxi);
        f.parkedAt(1, "S1*", east(0.1));
        // Still being added, so it has object id 0 and must get no event.
        f.parkedAt(2, "S2*", east(0.2), AcState::Adding2Sim);
        f.parkedAt(3, "S3*", east(0.3));
        // Parked but already being removed, which shows that the phase alone is not enough.
        gf_setLivePhase(f.engine, f.addLive(20003, "SWR16", AcState::RemovingFromSim, 20003, FIELD, "A320", true),
                        LiveAcPhase::Parked);
        // Drops calls made during setup, as the loop below accepts nothing but light events.
        f.sim.calls.clear();

        gf_setNavLightsWhileParked(f.engine, on);

        std::vector<std::uint32_t> objects;
        for (const SimCall& call : f.sim.calls) {
            ASSERT_EQ(call.what, "event");
            EXPECT_EQ(call.eventId, simId::NAV_LIGHTS_SET);
            EXPECT_EQ(call.data, on ? 1u : 0u);
            objects.push_back(call.objectId);
        }
        // Statics come first in list order, with object ids of 500 plus their own, then the live
        // aircraft that is both active and parked. 502 never appears because S2 is not active yet.
        EXPECT_EQ(objects, (std::vector<std::uint32_t>{501, 503, 20001}));
    }
}

} // namespace
