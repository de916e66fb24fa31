// Stretches of recorded Zurich flights (data/, see its README) through the
// whole path a feed takes: each datagram through the record parser at its
// time into the engine's feed, then tick by tick against a simulator with
// flat terrain at the field. Real feeds are noisy, thinned and irregular
// where the scripted flights are not; the checks are properties of the run,
// not traces.
#include "tests/traffic/support/engineFixture.h"
#include "tests/traffic/support/flatFieldRun.h"
#include "traffic/motion.h"

#include "core/clock.h"
#include "realtraffic/feedQueue.h"
#include "realtraffic/readerState.h"
#include "realtraffic/recordParser.h"
#include "refdata/referenceData.h"
#include "simconnect/simQueues.h"
#include "tests/support/feedQueueTake.h"
#include "tests/support/testFiles.h"
#include "tests/traffic/support/testAngles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The field a snippet lands at or leaves from; the user is parked there.
struct Field {
    LatLon position;
    double elevationFt = 0.0;
};
constexpr Field LSZH{{47.4581, 8.5556}, 1416.0};
constexpr Field LFRO{{48.754398, -3.47166}, 290.0};
constexpr Field MKJP{{17.935699, -76.787498}, 10.0};
constexpr Field EHAM{{52.308601, 4.76389}, -11.0};
constexpr double TICKS_PER_SECOND = 100.0;
constexpr std::int32_t FEED_DELAY = 3000;
// On the ground the player may run this far behind a point's due tick (the
// late window, shrunk to its floor while taxiing).
constexpr std::int32_t GROUND_LATE_TICKS = 1000;
// Past the last datagram: the feed delay and a late window.
constexpr std::int32_t TAIL_TICKS = FEED_DELAY + GROUND_LATE_TICKS;
constexpr double GATE_AGL_FT = 2050.0; // the approach gate of a Large aircraft
constexpr std::uint32_t FULL = 16383;
constexpr std::size_t TAXI_LIGHT = 3; // in NAV, BEACON, LANDING, TAXI, STROBES, LOGO, CABIN

// One datagram of a snippet file and the tick it arrives.
struct SnippetLine {
    std::int32_t tick = 0;
    std::string datagram;
};

// "#" lines are comments; the others are "<seconds>\t<datagram>".
std::vector<SnippetLine> loadSnippet(const std::string& fileName)
{
    std::vector<SnippetLine> lines;
    for (const std::string& line : testFiles::readLines(std::filesystem::path(BWX_TRAFFIC_TEST_DATA_DIR) / fileName)) {
        const auto tab = line.find('\t');
        if (line.empty() || line.front() == '#' || tab == std::string::npos) {
            continue;
        }
        const double seconds = std::stod(line.substr(0, tab));
        lines.push_back({static_cast<std::int32_t>(std::lround(seconds * TICKS_PER_SECOND)), line.substr(tab + 1)});
    }
    return lines;
}

// The fields the checks read from a datagram, as the parser numbers them.
struct RecordedPoint {
    std::uint32_t feedId = 0;
    LatLon position;
    double groundSpeedKt = 0.0;
    double altitudeFt = 0.0;
};

RecordedPoint recordedPoint(const std::string& datagram)
{
    std::vector<std::string_view> fields;
    gf_splitFields(datagram, fields);
    const auto number = [&](std::size_t i) { return std::stod(std::string(fields.at(i))); };
    return {static_cast<std::uint32_t>(number(1)), {number(2), number(3)}, number(8), number(4)};
}

struct Sample {
    std::int32_t tick = 0; // the tick that ran, as the simulator calls are stamped
    LatLon position;
    double headingRad = 0.0;
    double aglFt = 0.0;
    double pitchRad = 0.0;
    LiveAcPhase phase = LiveAcPhase::Birth;
    bool onGround = false;
    bool takeOffRoll = false;
};

// A snippet fed through the record parser, as the traffic reader does, into
// a flat-field run at its field (Zurich unless told) with the user parked
// there; its log is kept.
class SnippetRun {
public:
    explicit SnippetRun(const std::string& fileName, const Field& field = LSZH)
        : m_lines(loadSnippet(fileName)), m_field(field),
          m_run(field.position, field.position, field.elevationFt,
                m_lines.empty() ? 0 : recordedPoint(m_lines.front().datagram).feedId, OBJECT_ID)
    {
        // The recording's types, which the small reference database lacks;
        // a type in neither size list is a light aircraft.
        ReferenceData& reference = m_run.f.referenceData;
        reference.knownTypes.insert({"A321", "A333", "B738", "BE58", "B350"});
        reference.largeTypes.insert({"A321", "B738"});
        reference.heavyTypes.insert("A333");
        m_reader.setReference(field.position);
        m_reader.setFieldElevation(field.elevationFt);
        m_reader.setParkAirport(field.position);
        m_queue.setAccepting(true);
    }
    // The reader's global back as the other tests expect it.
    ~SnippetRun() { g_feedTimestamp.store(0.0); }
    SnippetRun(const SnippetRun&) = delete;
    SnippetRun& operator=(const SnippetRun&) = delete;

    // Until the aircraft is removed or the tail after the last datagram ends.
    void run()
    {
        ASSERT_FALSE(m_lines.empty());
        m_run.run(
            m_lines.back().tick + TAIL_TICKS, [this](std::int32_t tick) { feed(tick); },
            [this](const LiveAc& ac) {
                samples.push_back({m_run.f.engine.tick - 1, ac.position, ac.heading,
                                   ac.altitudeFt - m_field.elevationFt, ac.pitch, ac.phase, ac.onGround != 0,
                                   ac.takeOffRoll != 0});
            });
    }

    // Runs it and checks what every snippet must show: one creation, on the
    // ground or in the air as its first record is, and no fault in the log.
    void runCreatedOnce(bool onGround)
    {
        run();
        ASSERT_EQ(sim().creations.size(), 1u);
        EXPECT_EQ(sim().creations.front().init.onGround, onGround ? 1u : 0u);
        const auto faults = faultLines();
        EXPECT_TRUE(faults.empty()) << faults.front();
    }

    const std::vector<SnippetLine>& lines() const { return m_lines; }
    FlatFieldRun& flat() { return m_run; }
    FakeSimPort& sim() { return m_run.f.sim; }

    // Log lines that only a fault writes: a caught exception, a failed curve,
    // a track found empty.
    std::vector<std::string> faultLines() const
    {
        std::vector<std::string> found;
        for (const char* marker :
             {"updateLiveAc", "nextPosMain", "handleFeedRecord", "processLineSub", "error in curve", "empty sz?"}) {
            for (auto& line : m_log.linesContaining(marker)) {
                found.push_back(std::move(line));
            }
        }
        return found;
    }

    // The first sample from the tick on that satisfies pred; nullptr when none.
    template <class Pred>
    const Sample* first(Pred pred, std::int32_t fromTick = 0) const
    {
        const auto it = std::find_if(samples.begin(), samples.end(),
                                     [&](const Sample& s) { return s.tick >= fromTick && pred(s); });
        return it == samples.end() ? nullptr : &*it;
    }
    const Sample* at(std::int32_t tick) const
    {
        return first([tick](const Sample& s) { return s.tick == tick; }, tick);
    }

    std::vector<Sample> samples;

private:
    void feed(std::int32_t tick)
    {
        std::vector<std::string_view> fields;
        while (m_next < m_lines.size() && m_lines[m_next].tick <= tick) {
            m_queue.publishTick(tick); // the reader stamps the due tick from the engine's tick
            const std::string& datagram = m_lines[m_next++].datagram;
            gf_splitFields(datagram, fields);
            processLineSub(fields, datagram, m_reader, m_queue);
        }
        std::vector<FeedRecord> taken = testFeed::takeAll(m_queue);
        for (FeedRecord& record : taken) {
            m_run.f.feed.push(std::move(record));
        }
    }

    testFiles::LogCapture m_log{"bwx-snippets"};
    FeedQueue m_queue;
    std::vector<SnippetLine> m_lines;
    Field m_field;
    FlatFieldRun m_run;
    TrafficReaderState m_reader;
    std::size_t m_next = 0;
};

// The recorded touchdown: the first datagram that reports no altitude.
const SnippetLine* firstGroundLine(const std::vector<SnippetLine>& lines)
{
    std::vector<std::string_view> fields;
    for (const SnippetLine& line : lines) {
        gf_splitFields(line.datagram, fields);
        if (fields.at(4) == "0") {
            return &line;
        }
    }
    return nullptr;
}

double metresBetween(const LatLon& a, const LatLon& b)
{
    return gf_distanceNm(a, b) * METRES_PER_NM;
}

// A stop of the recording: rows at one position from the first to the last
// that still reports no speed, as ticks when the points are due.
struct RecordedStop {
    std::int32_t fromDue = 0;
    std::int32_t toDue = 0;
    LatLon position;
};

// Stops of at least minTicks. The engine thins shorter ones away (a stop
// that ends less than 15 s after the last moving point is cut before the
// next moving one).
std::vector<RecordedStop> recordedStops(const std::vector<SnippetLine>& lines, std::int32_t minTicks)
{
    constexpr double STILL_KT = 1.0;
    std::vector<RecordedStop> stops;
    for (std::size_t i = 0; i < lines.size();) {
        const RecordedPoint start = recordedPoint(lines[i].datagram);
        std::size_t lastStill = i;
        std::size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            const RecordedPoint p = recordedPoint(lines[j].datagram);
            if (metresBetween(p.position, start.position) > 0.01) {
                break;
            }
            lastStill = p.groundSpeedKt < STILL_KT ? j : lastStill;
        }
        if (lines[lastStill].tick - lines[i].tick >= minTicks) {
            stops.push_back({lines[i].tick + FEED_DELAY, lines[lastStill].tick + FEED_DELAY, start.position});
        }
        i = j;
    }
    return stops;
}

} // namespace

// SWR5220 comes back to Zurich: the last 3 minutes of the approach to
// runway 14, touchdown, roll-out and the turn off the runway.
TEST(RecordedSnippets, ApproachConfiguresBelowTheGateLandsAndTurnsOff)
{
    SnippetRun run("swr5220-approach.txt");
    ASSERT_NO_FATAL_FAILURE(run.runCreatedOnce(false));

    // Gear down and flaps 3 only below the gate, and the gear stays down.
    const auto gearDown = run.flat().sent(simId::GEAR_SET, 1);
    const auto flaps3 = run.flat().sent(simId::FLAPS_SET, FULL);
    ASSERT_FALSE(gearDown.empty());
    ASSERT_FALSE(flaps3.empty());
    ASSERT_NE(run.at(gearDown.front().tick), nullptr);
    ASSERT_NE(run.at(flaps3.front().tick), nullptr);
    EXPECT_LE(run.at(gearDown.front().tick)->aglFt, GATE_AGL_FT);
    EXPECT_LE(run.at(flaps3.front().tick)->aglFt, GATE_AGL_FT);
    for (const SimCall& up : run.flat().sent(simId::GEAR_SET, 0)) {
        EXPECT_LT(up.tick, gearDown.front().tick) << "gear up again at tick " << up.tick;
    }

    // Spoilers out at the touchdown; from then on never below the ground.
    const Sample* touchdown = run.first([](const Sample& s) { return s.onGround; });
    ASSERT_NE(touchdown, nullptr) << "never touched down";
    const auto spoilersOut = run.flat().sent(simId::SPOILERS_SET, FULL);
    ASSERT_FALSE(spoilersOut.empty());
    EXPECT_EQ(spoilersOut.front().tick, touchdown->tick);
    for (const Sample& s : run.samples) {
        EXPECT_GE(s.pitchRad, -4.0 * DEG_TO_RAD - 1e-9) << "more than 4 degrees nose-up at tick " << s.tick;
        if (s.tick >= touchdown->tick) {
            EXPECT_TRUE(s.onGround) << "airborne again at tick " << s.tick;
            EXPECT_GE(s.aglFt, FLAT_FIELD_CG_HEIGHT_FT - 1e-6) << "below ground at tick " << s.tick;
        }
    }

    // Off the runway (the recording turns 30 degrees into the exit): flaps
    // up only then, and the taxi light on.
    const auto flapsUp = run.flat().sent(simId::FLAPS_SET, 0);
    const auto turnedOff =
        std::find_if(flapsUp.begin(), flapsUp.end(), [&](const SimCall& c) { return c.tick > touchdown->tick; });
    ASSERT_NE(turnedOff, flapsUp.end()) << "never left the runway";
    ASSERT_NE(run.at(turnedOff->tick), nullptr);
    EXPECT_GE(degreesBetween(run.at(turnedOff->tick)->headingRad, touchdown->headingRad), 15.0);
    ASSERT_EQ(run.sim().lastLights(OBJECT_ID).size(), 7u);
    EXPECT_EQ(run.sim().lastLights(OBJECT_ID)[TAXI_LIGHT], 1u);
}

// VJT796 after its landing: the turn off the runway, three stops of 20 s to
// a minute, corners onto the taxiway, and one record of the recording that
// puts the taxiing aircraft at 38000 ft.
TEST(RecordedSnippets, TaxiHoldsStillAtTheRecordedStopsAndStaysOnTheGround)
{
    SnippetRun run("vjt796-taxi.txt");
    ASSERT_NO_FATAL_FAILURE(run.runCreatedOnce(true));
    EXPECT_FALSE(run.flat().everFlying);
    EXPECT_GE(run.flat().lowestAfterGroundFt, LSZH.elevationFt + FLAT_FIELD_CG_HEIGHT_FT - 1e-6);
    const Sample* grounded = run.first([](const Sample& s) { return s.onGround; });
    ASSERT_NE(grounded, nullptr);
    for (const Sample& s : run.samples) {
        if (s.tick >= grounded->tick) {
            ASSERT_TRUE(s.onGround && s.phase == LiveAcPhase::Taxi) << "left the taxi at tick " << s.tick;
        }
    }

    // The player may reach a stop up to a late window after it is due;
    // from then until the stop ends the aircraft stands where the recording
    // stands.
    const auto stops = recordedStops(run.lines(), 1500);
    ASSERT_EQ(stops.size(), 3u);
    for (const RecordedStop& stop : stops) {
        SCOPED_TRACE(stop.fromDue);
        const Sample* arrived = run.at(stop.fromDue + GROUND_LATE_TICKS);
        ASSERT_NE(arrived, nullptr);
        for (const Sample& s : run.samples) {
            if (s.tick >= arrived->tick && s.tick <= stop.toDue) {
                ASSERT_LE(metresBetween(s.position, stop.position), 1.0) << "moved at tick " << s.tick;
                ASSERT_LE(degreesBetween(s.headingRad, arrived->headingRad), 1.0) << "turned at tick " << s.tick;
            }
        }
    }

    // The taxi ends where the recording ends.
    ASSERT_FALSE(run.samples.empty());
    EXPECT_LE(metresBetween(run.samples.back().position, recordedPoint(run.lines().back().datagram).position), 1.0);
}

// EDW229 taxis in to its stand. Its last record comes 3 s after the one
// before, at 6.6 kt on the same track, close enough to be thinned away; the
// taxi still ends where the feed last shows the aircraft, not 10 m short.
TEST(RecordedSnippets, TaxiInEndsAtTheLastRecord)
{
    SnippetRun run("edw229-taxi-in.txt");
    ASSERT_NO_FATAL_FAILURE(run.runCreatedOnce(true));
    ASSERT_FALSE(run.samples.empty());
    EXPECT_LE(metresBetween(run.samples.back().position, recordedPoint(run.lines().back().datagram).position), 1.0);
}

// ACA879 (A333) turns onto runway 16, rolls, lifts off and climbs to about
// 2000 ft above the field. Its transponder reports airborne from 96 kt on,
// at the altitude of the roll, for 21 s: those records lie on the field and
// it lifts off where the recorded altitude first rises.
TEST(RecordedSnippets, TakeOffRollsLiftsOffRetractsTheGearAndFlies)
{
    SnippetRun run("aca879-takeoff.txt");
    ASSERT_NO_FATAL_FAILURE(run.runCreatedOnce(true));

    const Sample* roll = run.first([](const Sample& s) { return s.takeOffRoll; });
    ASSERT_NE(roll, nullptr) << "no take-off roll";
    const Sample* liftOff = run.first([](const Sample& s) { return !s.onGround; }, roll->tick);
    ASSERT_NE(liftOff, nullptr) << "never lifted off";
    EXPECT_EQ(liftOff->phase, LiveAcPhase::TakeOff);
    // The wheels leave the runway at the end of the rotation.
    const Sample* wheelsUp =
        run.first([](const Sample& s) { return s.aglFt > FLAT_FIELD_CG_HEIGHT_FT + 0.5; }, liftOff->tick);
    ASSERT_NE(wheelsUp, nullptr);
    const auto recordedLiftOff = std::find_if(run.lines().begin(), run.lines().end(), [](const SnippetLine& line) {
        return recordedPoint(line.datagram).altitudeFt > LSZH.elevationFt;
    });
    ASSERT_NE(recordedLiftOff, run.lines().end());
    EXPECT_LE(metresBetween(wheelsUp->position, recordedPoint(recordedLiftOff->datagram).position), 150.0);
    const Sample* flying = run.first([](const Sample& s) { return s.phase == LiveAcPhase::Flying; }, liftOff->tick);
    ASSERT_NE(flying, nullptr) << "never flying after the lift-off";

    // Full throttle on the roll, the gear up only once airborne.
    const auto fullThrottle = run.flat().sent(simId::THROTTLE_SET, FULL);
    ASSERT_FALSE(fullThrottle.empty());
    EXPECT_GE(fullThrottle.front().tick, roll->tick);
    EXPECT_LT(fullThrottle.front().tick, liftOff->tick);
    const auto gearUp = run.flat().sent(simId::GEAR_SET, 0);
    ASSERT_FALSE(gearUp.empty());
    for (const SimCall& up : gearUp) {
        EXPECT_GT(up.tick, liftOff->tick) << "gear up on the ground at tick " << up.tick;
    }
    EXPECT_GE(run.flat().lowestAfterGroundFt, LSZH.elevationFt + FLAT_FIELD_CG_HEIGHT_FT - 1e-6);
    EXPECT_GT(run.samples.back().aglFt, 1000.0);
}

// Light aircraft on straight-in approaches from about 1000 ft above the
// field. A light aircraft's gate (625 ft) lies below the height under which
// an unconfigured aircraft holds its height, and the feed's last records
// before the touchdown, low and slow, look like those of a rolling aircraft
// unless their sink rate is read.
TEST(RecordedSnippets, LightApproachDescendsWithTheRecordingFlaresAndTouchesDownWhereItDid)
{
    struct Case {
        const char* file;
        Field field;
    };
    const Case cases[] = {
        // ASR991, a light twin; its last record 27 ft up at 81 kt.
        {"asr991-approach.txt", LFRO},
        // YS111N, a King Air: a 15-s hole at 300 ft, then one record 38 ft
        // up at 120 kt, 5 s before the touchdown.
        {"ys111n-approach.txt", MKJP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SnippetRun run(c.file, c.field);
        ASSERT_NO_FATAL_FAILURE(run.runCreatedOnce(false));

        const Sample* touchdown = run.first([](const Sample& s) { return s.onGround; });
        ASSERT_NE(touchdown, nullptr) << "never touched down";
        const SnippetLine* recordedTouchdown = firstGroundLine(run.lines());
        ASSERT_NE(recordedTouchdown, nullptr);
        EXPECT_LE(metresBetween(touchdown->position, recordedPoint(recordedTouchdown->datagram).position), 150.0);

        // No steeper than a light aircraft may descend (0.5 ft a tick) over
        // any second of the approach, and never below the ground.
        constexpr double LIGHT_MAX_SINK_FPM = 0.5 * TICKS_PER_SECOND * 60.0;
        const auto created = std::find_if(run.samples.begin(), run.samples.end(),
                                          [](const Sample& s) { return s.phase != LiveAcPhase::Birth; });
        ASSERT_NE(created, run.samples.end());
        const auto from = static_cast<std::size_t>(created - run.samples.begin()) + 1;
        for (std::size_t i = from + static_cast<std::size_t>(TICKS_PER_SECOND); i < run.samples.size(); ++i) {
            const Sample& s = run.samples[i];
            const double sinkFpm = (run.samples[i - static_cast<std::size_t>(TICKS_PER_SECOND)].aglFt - s.aglFt) * 60.0;
            if (s.tick < touchdown->tick) {
                EXPECT_LE(sinkFpm, LIGHT_MAX_SINK_FPM + 1e-6) << "diving at tick " << s.tick;
            }
            EXPECT_GE(s.aglFt, FLAT_FIELD_CG_HEIGHT_FT - 1e-6) << "below ground at tick " << s.tick;
        }

        // Configured for landing below its gate, then the flare: idle before
        // the wheels touch.
        const auto flaps3 = run.flat().sent(simId::FLAPS_SET, FULL);
        ASSERT_FALSE(flaps3.empty());
        ASSERT_NE(run.at(flaps3.front().tick), nullptr);
        EXPECT_LE(run.at(flaps3.front().tick)->aglFt, 625.0);
        const auto idle = run.flat().sent(simId::THROTTLE_SET, 0);
        ASSERT_FALSE(idle.empty()) << "no flare";
        EXPECT_GT(idle.front().tick, flaps3.front().tick);
        EXPECT_LT(idle.front().tick, touchdown->tick);
    }
}

// TRA051, a 737, on its final to EHAM: the recorded ground speed falls to
// 119 kt and rises again to 135 kt over the last 40 s in the air. Flown at
// the recorded speeds, it touches down where and when the recording does,
// instead of floating late over the runway the recording already rolls on.
TEST(RecordedSnippets, FinalThatSpeedsUpTouchesDownOnTime)
{
    SnippetRun run("tra051-approach.txt", EHAM);
    ASSERT_NO_FATAL_FAILURE(run.runCreatedOnce(false));

    const Sample* touchdown = run.first([](const Sample& s) { return s.onGround; });
    ASSERT_NE(touchdown, nullptr) << "never touched down";
    const SnippetLine* recordedTouchdown = firstGroundLine(run.lines());
    ASSERT_NE(recordedTouchdown, nullptr);
    EXPECT_LE(metresBetween(touchdown->position, recordedPoint(recordedTouchdown->datagram).position), 150.0);
    // Its first ground record is due on the feed delay after it arrives.
    EXPECT_LE(touchdown->tick, recordedTouchdown->tick + FEED_DELAY + 2 * static_cast<std::int32_t>(TICKS_PER_SECOND));
}
