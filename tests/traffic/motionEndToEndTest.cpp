// Whole flights through the whole tick: feed records in, admission, spawn,
// creation and settling against a simulator with flat terrain, then the
// flight itself until the aircraft is removed.
#include "tests/traffic/support/engineFixture.h"
#include "tests/traffic/support/flatFieldRun.h"
#include "traffic/motion.h"

#include "core/parameters.h"
#include "simconnect/simQueues.h"
#include "traffic/liveIndex.h"
#include "traffic/tick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Added to the field elevation, this gives the lowest altitude the aircraft may have once it has
// been on the ground.
constexpr double CG_HEIGHT_FT = FLAT_FIELD_CG_HEIGHT_FT;
constexpr std::uint32_t FEED_ID = 80001;
// 500 ticks are 5 seconds, the same spacing as the timestamps in makeRecord. The two have to
// change together.
constexpr std::int32_t RECORD_TICKS = 500;

// A height of 0 makes a ground record, with altitude 0 and not the field elevation. The index sets
// the timestamp, so it must rise by one from record to record; callers pass the number of records
// stored so far.
FeedRecord makeRecord(const LatLon& at, double aglFt, double speedKt, double vsFpm, double trackDeg, int index)
{
    FeedRecord r;
    r.feedId = FEED_ID;
    r.timestamp = 1.7e9 + 5.0 * index;
    r.identity.callsign = "SWR123";
    r.identity.type = "A320";
    r.identity.origin = "LEMD";
    r.identity.destination = "LSZH";
    r.point.lat = at.lat;
    r.point.lon = at.lon;
    r.point.altitudeFt = aglFt > 0.0 ? FIELD_ELEVATION_FT + aglFt : 0.0;
    r.point.airborne = aglFt > 0.0 ? 1 : 0;
    r.point.groundSpeedKt = speedKt;
    r.point.trueAirspeedKt = speedKt;
    r.point.verticalSpeed = vsFpm;
    r.point.trackDeg = trackDeg;
    return r;
}

// The distance flown or rolled between two records, with ticks turned into seconds and then hours.
// At 140 kt this is 140 * 5 / 3600 = 0.194 nm, about 1181 ft.
double recordLegFt(double speedKt)
{
    return speedKt * RECORD_TICKS / 100.0 / 3600.0 * FEET_PER_NM;
}

std::vector<FeedRecord> arrival()
{
    std::vector<FeedRecord> out;
    constexpr int AIR = 20;
    const double perRecordFt = 700.0 * RECORD_TICKS / 6000.0;
    // Starts 20 legs west of the threshold, so that the first record on the ground lies at the
    // threshold.
    LatLon at = gf_destinationPoint(THRESHOLD, 270.0 * DEG_TO_RAD, recordLegFt(140.0) * AIR);
    for (int i = 0; i < AIR; ++i) {
        // Each record is 700 * 500 / 6000 = 58.3 ft lower, from about 1167 ft down to 58.3 ft.
        // Counting down from AIR - i keeps the last one above 0, which would make it a ground
        // record.
        out.push_back(makeRecord(at, (AIR - i) * perRecordFt, 140.0, -700.0, 90.0, static_cast<int>(out.size())));
        at = gf_destinationPoint(at, 90.0 * DEG_TO_RAD, recordLegFt(140.0));
    }
    for (double kt : {125.0, 100.0, 75.0, 50.0, 30.0, 20.0}) {
        out.push_back(makeRecord(at, 0.0, kt, 0.0, 90.0, static_cast<int>(out.size())));
        at = gf_destinationPoint(at, 90.0 * DEG_TO_RAD, recordLegFt(kt));
    }
    for (int i = 0; i < 6; ++i) {
        // The position moves before it is recorded, so the first taxi record is already a leg
        // south of where the roll ended.
        at = gf_destinationPoint(at, 180.0 * DEG_TO_RAD, recordLegFt(15.0));
        out.push_back(makeRecord(at, 0.0, 15.0, 0.0, 180.0, static_cast<int>(out.size())));
    }
    return out;
}

// A departure: taxi to the runway, a roll to 150 kt, a climb away to 6000 ft.
std::vector<FeedRecord> departure()
{
    std::vector<FeedRecord> out;
    LatLon at = gf_destinationPoint(THRESHOLD, 0.0, 1200.0);
    for (int i = 0; i < 6; ++i) {
        out.push_back(makeRecord(at, 0.0, 15.0, 0.0, 180.0, static_cast<int>(out.size())));
        at = gf_destinationPoint(at, 180.0 * DEG_TO_RAD, recordLegFt(15.0));
    }
    for (double kt : {20.0, 45.0, 70.0, 95.0, 120.0, 150.0}) {
        out.push_back(makeRecord(at, 0.0, kt, 0.0, 90.0, static_cast<int>(out.size())));
        at = gf_destinationPoint(at, 90.0 * DEG_TO_RAD, recordLegFt(kt));
    }
    double agl = 0.0;
    for (int i = 0; i < 40; ++i) {
        // Raised before it is recorded, so that even the first climb record is airborne. Each adds
        // 166.7 ft, which reaches 6000 ft after about 36 of the 40 records; the rest are level
        // with no vertical speed.
        agl = std::min(agl + 2000.0 * RECORD_TICKS / 6000.0, 6000.0);
        out.push_back(makeRecord(at, agl, 180.0, agl < 6000.0 ? 2000.0 : 0.0, 90.0, static_cast<int>(out.size())));
        at = gf_destinationPoint(at, 90.0 * DEG_TO_RAD, recordLegFt(180.0));
    }
    return out;
}

// Feeds the records one per 5 s against flat terrain, until the aircraft is removed.
struct EndToEndRun : FlatFieldRun {
    explicit EndToEndRun(const std::vector<FeedRecord>& records)
        : FlatFieldRun(THRESHOLD, {THRESHOLD.lat + 0.05, THRESHOLD.lon}, FIELD_ELEVATION_FT, FEED_ID, OBJECT_ID)
    {
        // The whole flight runs inside the constructor, so the tests only read the results.
        run(60000, gf_feedEvery(f, records, RECORD_TICKS));
    }

    // Hides the base function of the same name, which returns the matching events; the qualified
    // call is needed to reach it.
    bool sent(std::uint32_t eventId, std::uint32_t data) const { return !FlatFieldRun::sent(eventId, data).empty(); }
};

} // namespace

TEST(MotionEndToEnd, ArrivalLandsTaxisHoldsAndGoes)
{
    EndToEndRun run(arrival());
    // A single creation shows that one object served the whole flight.
    EXPECT_EQ(run.f.sim.creations.size(), 1u);
    EXPECT_EQ(run.f.sim.creations.front().init.onGround, 0u);
    EXPECT_TRUE(run.everActive);
    EXPECT_TRUE(run.indexKept);
    // The duration below means something only if both ticks were recorded, so the test stops here
    // if either is missing.
    ASSERT_GE(run.firstGroundReport, 0) << "never touched down";
    ASSERT_GE(run.removedAt, 0) << "never removed";
    EXPECT_GE(run.lowestAfterGroundFt, FIELD_ELEVATION_FT + CG_HEIGHT_FT - 1e-6);
    // The hold at the end of the taxi track lasts the holding minutes.
    EXPECT_GT(run.removedAt - run.firstGroundReport, 6000);
    EXPECT_TRUE(run.sent(simId::FLAPS_SET, 16383));
    EXPECT_TRUE(run.sent(simId::SPOILERS_SET, 16383));
}

TEST(MotionEndToEnd, DepartureTaxisTakesOffAndGoesAfterItsExtension)
{
    EndToEndRun run(departure());
    // The test has to stop here without a creation, since front() on an empty list is undefined.
    ASSERT_EQ(run.f.sim.creations.size(), 1u);
    const AiCreateRequest& request = run.f.sim.creations.front();
    EXPECT_EQ(request.init.onGround, 1u);
    // Ground records carry altitude 0, so the creation has to take its height from the field.
    EXPECT_GE(request.init.altitudeFt, FIELD_ELEVATION_FT);
    EXPECT_TRUE(run.everActive);
    EXPECT_TRUE(run.everFlying);
    EXPECT_TRUE(run.indexKept);
    ASSERT_GE(run.removedAt, 0) << "never removed";
    EXPECT_GE(run.lowestAfterGroundFt, FIELD_ELEVATION_FT + CG_HEIGHT_FT - 1e-6);
    EXPECT_TRUE(run.sent(simId::THROTTLE_SET, 16383));
    EXPECT_TRUE(run.sent(simId::GEAR_SET, 0));
}

// A restart resets the engine while the feed goes on: the same flight is
// admitted and created again, and nothing of the first run holds it back.
TEST(MotionEndToEnd, AfterAResetTheFlightIsAdmittedAndCreatedAgain)
{
    const std::vector<FeedRecord> records = arrival();
    EngineFixture f;
    const auto atTheAirport = [&f] {
        f.engine.userAirport = Airport{"LSZH", "ZRH", THRESHOLD.lat, THRESHOLD.lon, FIELD_ELEVATION_FT};
    };
    atTheAirport();
    f.sim.userReply.position.lat = THRESHOLD.lat + 0.05;
    f.sim.userReply.position.lon = THRESHOLD.lon;
    f.sim.userOnGroundFlag = true;
    std::size_t answered = 0;
    // Feeds the records from up to but not including to, each followed by 500 ticks, and plays the
    // simulator's part in between by answering creations.
    const auto replay = [&](std::size_t from, std::size_t to) {
        for (std::size_t next = from; next < to; ++next) {
            // A copy, because the due tick is changed and the record is then moved into the feed.
            FeedRecord r = records[next];
            // Counted from the engine's tick at that moment, so the point lies 30 seconds ahead
            // before and after the reset alike.
            r.point.dueTick = static_cast<std::uint32_t>(f.engine.tick + 3000);
            f.feed.push(std::move(r));
            for (std::int32_t i = 0; i < RECORD_TICKS; ++i) {
                // Each creation request is answered once. The count lives outside the lambda, so
                // the second run's object gets OBJECT_ID + 1 and can be told apart from the first.
                if (f.sim.creations.size() > answered) {
                    SimObjectEvent event;
                    event.objectId = OBJECT_ID + static_cast<std::uint32_t>(answered++);
                    event.kind = SimEventKind::LiveCreated;
                    event.value = FEED_ID;
                    event.b = 2500.0;
                    f.sim.pushEvent(event);
                }
                f.runTicks(1);
            }
        }
    };
    const auto activeAs = [&f](std::uint32_t objectId) {
        const LiveAc* ac = gf_findLiveById(f.engine, FEED_ID);
        return ac != nullptr && ac->state == AcState::Active && ac->objectId == objectId;
    };

    replay(0, 12);
    ASSERT_TRUE(activeAs(OBJECT_ID));
    gf_resetTraffic(f.engine);
    EXPECT_EQ(gf_findLiveById(f.engine, FEED_ID), nullptr);
    atTheAirport(); // chosen again by the first per-second work
    // Records 12 to 19 are still airborne ones, so the flight is created again during its
    // approach.
    replay(12, 20);
    EXPECT_EQ(f.sim.creations.size(), 2u);
    EXPECT_TRUE(activeAs(OBJECT_ID + 1));
    EXPECT_TRUE(f.indexMatches());
}
