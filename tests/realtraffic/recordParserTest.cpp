/*
 * Checks how one RealTraffic datagram becomes a queued FeedRecord, or is dropped silently or with
 * a logged error. The tests vary one known-good record field by field, join it with commas, split
 * it and pass it to processLineSub. They then compare the return value, the queue, the captured
 * log lines and the stored timestamps. Range, airborne-only setting and feed timestamp are
 * process-wide, so the fixture resets them around each test. The reader state is built before the
 * parse, because building it also sets the first two.
 */
#include "realtraffic/recordParser.h"
#include "core/clock.h"
#include "core/geodesy.h"
#include "core/parameters.h"
#include "realtraffic/feedQueue.h"
#include "tests/support/feedQueueTake.h"
#include "tests/support/testFiles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using testFiles::LogCapture;

constexpr double PI = 3.141592653589793;
// Put before a case's own text to form the full expected log line. It contains the word
// processLineSub, by which lf_run picks the lines it returns.
constexpr const char* EXCEPTION_PREFIX = "exception in processLineSub: ";

// SWR137H climbing out of Zurich, a point of the recorded flights made into a
// complete record. Its ICAO address 4b1614 is sent in decimal, as the feed
// does.
const std::array<std::string_view, RECORD_FIELDS> ZURICH_RECORD{
    "RTTFC", "4920852", "47.4208374", "8.4690170", "6150",         "960",   "0",      "144.32",    "192.04", "SWR137H",
    "A320",  "HB-JLT",  "ZRH",        "LHR",       "1572953774.5", "X",     "LX137H", "adsb_icao", "6400",   "175",
    "190",   "0.296",   "0.0",        "-2.5",      "141.2",        "143.9", "960",    "none",      "A3"};
// Equal to fields 2 and 3 of the record. Tests that need a ground record to pass use it as the
// park airport, which puts the aircraft at distance zero from it.
constexpr LatLon ZURICH_POINT{47.4208374, 8.4690170};
constexpr LatLon LSZH{47.4581, 8.5556}; // the user aircraft, at the airport

using Changes = std::map<std::size_t, std::string>;

// The Zurich record with some fields replaced, cut to its first fieldCount fields.
std::string lf_record(const Changes& changes = {}, std::size_t fieldCount = RECORD_FIELDS)
{
    // fieldCount must not exceed RECORD_FIELDS, or the loop reads past the end of the array.
    // Changes at an index at or above fieldCount have no effect.
    std::string datagram;
    for (std::size_t i = 0; i < fieldCount; ++i) {
        const auto changed = changes.find(i);
        datagram += i == 0 ? "" : ",";
        // Both branches are string_views, so the replacement text is not copied into a temporary
        // string before it is appended.
        datagram += changed != changes.end() ? std::string_view(changed->second) : ZURICH_RECORD[i];
    }
    return datagram;
}

// Splits and parses in one step. The fields are views of text, so the datagram has to outlive
// them. The parser gets the whole datagram as well, which the altitude error message quotes.
bool lf_parse(const std::string& datagram, TrafficReaderState& state, FeedQueue& queue)
{
    std::vector<std::string_view> fields;
    gf_splitFields(datagram, fields);
    return processLineSub(fields, datagram, state, queue);
}

// What the worker has published for the reader, and the two settings the
// filter reads.
struct ReaderSetup {
    // The order of these members matters: several case tables fill them by position, as in {100.0,
    // here} or {1400.0, here, true}. An empty elevation means unknown, which gives other results
    // than an elevation of 0 would state.
    std::optional<double> fieldElevationFt{};
    std::optional<LatLon> parkAirport{};
    bool airborneOnly = false;
    double rangeNm = 40.0;
};

// Gives a case its own reader state, whose timestamp starts at 0. Range and airborne-only are
// globals, though, so a second call also changes what an earlier state is filtered by. Call it
// right before the parse it is meant for.
std::unique_ptr<TrafficReaderState> lf_state(const ReaderSetup& setup = {})
{
    auto state = std::make_unique<TrafficReaderState>();
    state->setReference(LSZH);
    state->setFieldElevation(setup.fieldElevationFt);
    state->setParkAirport(setup.parkAirport);
    AIRBORNE_ONLY.set(setup.airborneOnly);
    g_rangeNm.store(setup.rangeNm);
    return state;
}

// Parses one datagram with an empty queue and its own log; what came of it.
struct Outcome {
    // What processLineSub returned. It is true only if the record was queued: a good record
    // offered to a closed queue gives false as well.
    bool returned = false;
    std::vector<FeedRecord> queued;
    std::vector<std::string> errors; // log lines of processLineSub
};

Outcome lf_run(const std::string& datagram, TrafficReaderState& state, FeedQueue& queue)
{
    // Has to exist before the parse, so that the lines the parser writes land in this capture.
    const LogCapture log("bwx-parser");
    Outcome outcome;
    outcome.returned = lf_parse(datagram, state, queue);
    // Taking all records also empties the queue for the next case, since the cases of a test share
    // the fixture's queue.
    outcome.queued = testFeed::takeAll(queue);
    outcome.errors = log.linesContaining("processLineSub");
    return outcome;
}

// Every test has its own open queue, and starts with the default range, no
// feed timestamp and AIRBORNE_ONLY off, and leaves them so.
class RecordParserTest : public ::testing::Test {
protected:
    RecordParserTest()
    {
        reset();
        // A queue that is not accepting discards good records, so without this call the tests that
        // expect a queued record would fail.
        m_queue.setAccepting(true);
    }
    // The globals outlive the fixture, so they are reset here too for whatever test runs next in
    // the same process.
    ~RecordParserTest() override { reset(); }

    static void reset()
    {
        g_rangeNm.store(static_cast<double>(RANGE.defaultValue()));
        AIRBORNE_ONLY.set(false);
        g_feedTimestamp.store(0.0);
    }

    Outcome run(const std::string& datagram, TrafficReaderState& state) { return lf_run(datagram, state, m_queue); }

    // A record that must be queued on its own, with nothing logged.
    FeedRecord queuedRecord(const std::string& datagram, TrafficReaderState& state)
    {
        Outcome outcome = run(datagram, state);
        EXPECT_TRUE(outcome.returned);
        // The message after << is built only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(outcome.errors.empty()) << outcome.errors.front();
        if (outcome.queued.size() != 1) {
            // A function that returns a value cannot use the ASSERT macros, which return void. It
            // therefore records the failure and hands back an empty record, and the caller's own
            // checks go on with that.
            ADD_FAILURE() << "queued " << outcome.queued.size() << " records";
            return {};
        }
        return outcome.queued.front();
    }

    FeedQueue m_queue;
};

TEST_F(RecordParserTest, QueuesTheRecordWithEveryField)
{
    // The due tick counts from the last published tick: 500 plus a delay of 3000 ticks gives the
    // 3500 expected below. With 30 s of delay that makes 100 ticks a second.
    m_queue.publishTick(500);
    const auto state = lf_state();
    const FeedRecord r = queuedRecord(lf_record(), *state);

    const AcIdentity& id = r.identity;
    EXPECT_EQ(id.type, "A320");
    EXPECT_EQ(id.origin, "ZRH");
    EXPECT_EQ(id.destination, "LHR");
    // Field 9 and not field 16, which holds the similar LX137H.
    EXPECT_EQ(id.callsign, "SWR137H");
    EXPECT_EQ(id.registration, "HB-JLT");
    EXPECT_EQ(id.airline, "") << "the feed sends no airline";
    EXPECT_EQ(id.firstCallsign, "");
    EXPECT_EQ(id.secondCallsign, "");
    EXPECT_EQ(id.coupledSearched, 0u);

    const TrackPoint& p = r.point;
    EXPECT_DOUBLE_EQ(p.lat, 47.4208374);
    EXPECT_DOUBLE_EQ(p.lon, 8.4690170);
    // The record has look-alike values, so these checks also prove the right column is read:
    // altitude is field 4 and not the 6400 of field 18, and true airspeed is field 20 and not the
    // 175 of field 19.
    EXPECT_DOUBLE_EQ(p.altitudeFt, 6150.0);
    EXPECT_DOUBLE_EQ(p.groundSpeedKt, 192.04);
    EXPECT_DOUBLE_EQ(p.trackDeg, 144.32);
    EXPECT_DOUBLE_EQ(p.verticalSpeed, 960.0);
    EXPECT_DOUBLE_EQ(p.trueAirspeedKt, 190.0);
    EXPECT_EQ(p.dueTick, 3500u) << "30 s behind the feed";
    EXPECT_EQ(p.airborne, 1);
    EXPECT_EQ(p.stationary, 0);
    EXPECT_EQ(p.trueHeadingKnown, 1);
    EXPECT_TRUE(p.trueHeadingValid);
    // Taken from field 25 and turned into radians, while the track above stays in degrees. Field
    // 24 holds 141.2, so a slip by one column would show.
    EXPECT_DOUBLE_EQ(p.trueHeadingRad, 143.9 * PI / 180.0);
    EXPECT_TRUE(p.bankValid);
    EXPECT_DOUBLE_EQ(p.bankRad, 2.5 * PI / 180.0) << "the opposite sign of the roll";

    EXPECT_DOUBLE_EQ(r.timestamp, 1572953774.5);
    EXPECT_EQ(r.feedId, 4920852u);
    EXPECT_DOUBLE_EQ(state->timestamp.load(), 1572953774.5);
    EXPECT_DOUBLE_EQ(g_feedTimestamp.load(), 1572953774.5);
}

TEST_F(RecordParserTest, DropsBadRecordsWithTheirErrorText)
{
    struct Case {
        const char* name;
        Changes changes;
        const char* expected; // after the prefix; "{}" is the whole datagram
        // Last in the struct so that just the two short-record cases have to give it. The others
        // get a full record.
        std::size_t fieldCount = RECORD_FIELDS;
    };
    // The expected texts show how each message is formatted. Positions have six decimals, so
    // 8.4690170 appears as 8.469017. Headings have two, so 360.001 is refused but logged as
    // 360.00. 4294967296 is the first number that no longer fits in 32 bits. Texts such as nan,
    // inf, hex floats, a leading plus or a leading blank count as no number at all.
    const Case cases[] = {
        {"position at 0,0", {{2, "0.00005"}, {3, "0.00002"}}, "invalid lalo: 0.000050,0.000020"},
        {"latitude beyond the pole", {{2, "90.5"}}, "invalid lalo: 90.500000,8.469017"},
        {"longitude beyond the date line", {{3, "-180.25"}}, "invalid lalo: 47.420837,-180.250000"},
        {"timestamp not a number", {{14, "now"}}, "timestamp:now"},
        {"timestamp empty", {{14, ""}}, "timestamp:"},
        {"timestamp NaN", {{14, "nan"}}, "timestamp:nan"},
        {"timestamp infinite", {{14, "inf"}}, "timestamp:inf"},
        {"latitude NaN", {{2, "NaN"}}, "lat:NaN"},
        {"latitude minus infinity", {{2, "-Infinity"}}, "lat:-Infinity"},
        {"longitude infinite", {{3, "INF"}}, "lon:INF"},
        {"longitude NaN with payload", {{3, "nan(1)"}}, "lon:nan(1)"},
        {"latitude as hex float", {{2, "0x1.7cp5"}}, "lat:0x1.7cp5"},
        {"negative hex float", {{3, "-0X8p0"}}, "lon:-0X8p0"},
        {"latitude with a plus sign", {{2, "+47.42"}}, "lat:+47.42"},
        {"latitude after a blank", {{2, " 47.42"}}, "lat: 47.42"},
        {"latitude overflowing a double", {{2, "1e999"}}, "lat:1e999"},
        {"altitude NaN", {{4, "nan"}}, "altitude nan incorrect, from: {}"},
        {"altitude minus infinity", {{4, "-inf"}}, "altitude -inf incorrect, from: {}"},
        {"altitude empty", {{4, ""}}, "altitude  incorrect, from: {}"},
        {"ground speed NaN", {{8, "nan"}}, "gs:nan"},
        {"ground speed infinite", {{8, "infinity"}}, "gs:infinity"},
        {"feed id without a leading digit", {{1, "b1614"}}, "hexid incorrectb1614"},
        {"feed id beyond 32 bits", {{1, "4294967296"}}, "hexid incorrect4294967296"},
        {"feed id negative", {{1, "-20000"}}, "hexid incorrect-20000"},
        {"true heading above 360", {{25, "361"}}, "trueheading: 361.00"},
        {"true heading a hair above 360", {{25, "360.001"}}, "trueheading: 360.00"},
        {"true heading NaN", {{25, "nan"}}, "trueheading:nan"},
        {"track not a number", {{7, "north"}}, "track incorrect north"},
        {"track infinite", {{7, "inf"}}, "track incorrect inf"},
        {"vertical speed", {{5, "up"}}, "vs:up"},
        {"roll of an airborne aircraft", {{23, "-"}}, "roll:-"},
        {"true airspeed", {{20, "fast"}}, "TAS incorrectfast"},
        {"true airspeed NaN", {{20, "nan"}}, "TAS incorrectnan"},
        {"one field short", {}, "record of 28 fields", RECORD_FIELDS - 1},
        {"a single field", {}, "record of 1 fields", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = lf_state();
        const std::string datagram = lf_record(c.changes, c.fieldCount);
        const Outcome outcome = run(datagram, *state);
        EXPECT_FALSE(outcome.returned);
        EXPECT_TRUE(outcome.queued.empty());
        // The pattern comes from a table and is not known at compile time, hence fmt::runtime.
        // Patterns without {} ignore the datagram argument.
        const std::vector<std::string> expected{EXCEPTION_PREFIX + fmt::format(fmt::runtime(c.expected), datagram)};
        // Comparing whole lists also checks that exactly one line was logged.
        EXPECT_EQ(outcome.errors, expected);
        EXPECT_EQ(state->timestamp.load(), 0.0) << "a dropped record moves no clock";
        // The global is not cleared between these cases, so one wrong store would make the later
        // cases fail too.
        EXPECT_EQ(g_feedTimestamp.load(), 0.0);
    }
}

// The fields the feed fills by hand show every way of writing a number.
TEST_F(RecordParserTest, ReadsTheLeadingNumberOfAField)
{
    struct Case {
        const char* name;
        std::size_t field;
        const char* text;
        // A pointer to member lets one table check different fields of TrackPoint with the same
        // loop.
        double TrackPoint::*member;
        double expected;
    };
    // Reading stops at the first character that cannot continue the number, and the rest is
    // ignored: 192e gives 192 and 5inf gives 5. The exponent is applied when it is complete, so
    // .4742e2 gives 47.42. This leniency needs a number at the start; a field that starts with inf
    // is an error instead.
    const Case cases[] = {
        {"exponent", 4, "6.15e3", &TrackPoint::altitudeFt, 6150.0},
        {"unit after the number", 8, "192.5kt", &TrackPoint::groundSpeedKt, 192.5},
        {"point without a fraction", 5, "960.", &TrackPoint::verticalSpeed, 960.0},
        {"negative", 5, "-1200", &TrackPoint::verticalSpeed, -1200.0},
        {"exponent without digits ignored", 8, "192e", &TrackPoint::groundSpeedKt, 192.0},
        {"fraction without a leading digit", 2, ".4742e2", &TrackPoint::lat, 47.42},
        {"second number ignored", 7, "144.32 145", &TrackPoint::trackDeg, 144.32},
        {"infinity spelled inside other text", 5, "5inf", &TrackPoint::verticalSpeed, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = lf_state();
        const FeedRecord r = queuedRecord(lf_record({{c.field, c.text}}), *state);
        // The dot in c.member binds tighter than .*, so this picks the member named by the case
        // out of r.point.
        EXPECT_DOUBLE_EQ(r.point.*c.member, c.expected);
    }
}

TEST_F(RecordParserTest, DropsRecordsTheProgramDoesNotWant)
{
    struct Case {
        const char* name;
        Changes changes;
        bool queued;
        double rangeNm = 40.0;
    };
    // These records are well formed but unwanted, so nothing is logged. Ids up to 10000 are
    // dropped. 4b1614 is read as 4 and falls under that limit, whereas an id with no leading digit
    // is an error. Latitude 48.2 lies about 45 nm from the user aircraft, outside 40 nm but inside
    // 50.
    const Case cases[] = {
        {"feed id of a static aircraft", {{1, "10000"}}, false},
        {"first live feed id", {{1, "10001"}}, true},
        {"hex address read as its leading digit", {{1, "4b1614"}}, false},
        {"text after the feed id", {{1, "10001x"}}, true},
        {"beyond the range", {{2, "48.2"}}, false},
        {"inside a wider range", {{2, "48.2"}}, true, 50.0},
        {"registration of 13 characters", {{11, "HB-JLT-ABCDEF"}}, false},
        {"registration of 12 characters", {{11, "HB-JLT-ABCDE"}}, true},
        {"station callsign ERARMTR0", {{9, "ERARMTR0"}}, false},
        {"station callsign AIRPORT1", {{9, "AIRPORT1"}}, false},
        {"neither callsign nor registration", {{9, "null"}, {11, "null"}}, false},
        {"empty callsign and registration", {{9, ""}, {11, ""}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = lf_state({.rangeNm = c.rangeNm});
        const Outcome outcome = run(lf_record(c.changes), *state);
        EXPECT_EQ(outcome.returned, c.queued);
        EXPECT_EQ(outcome.queued.size(), c.queued ? 1u : 0u);
        EXPECT_TRUE(outcome.errors.empty()) << "dropped without a message";
        // The timestamp moves only for records that pass the filters, so a dropped one must leave
        // it at 0.
        EXPECT_EQ(state->timestamp.load() != 0.0, c.queued);
    }
}

TEST_F(RecordParserTest, KeepsAircraftByTypeAndCategory)
{
    struct Case {
        const char* type;
        const char* category;
        bool kept;
    };
    // An empty type, null, 0 and ZZZZ are dropped whatever the category here. A given category
    // makes the check stricter: GLID and the five-letter ABCDE are dropped with A1 or A3, yet kept
    // when the category is empty. A category of null counts as empty. Of the B and C categories
    // tried, only B3 and C3 are kept.
    const Case cases[] = {
        {"GLID", "A1", false}, {"GLID", "", true},     {"B738", "C1", false}, {"B738", "null", true},
        {"B738", "A3", true},  {"ABCDE", "A3", false}, {"ABCDE", "", true},   {"", "", false},
        {"", "A3", false},     {"null", "A3", false},  {"0", "", false},      {"ZZZZ", "null", false},
        {"B738", "B1", false}, {"B738", "B2", false},  {"B738", "B4", false}, {"B738", "C2", false},
        {"B738", "B3", true},  {"B738", "C3", true},   {"GRND", "A7", false}, {"GND", "A7", false},
        {"BALL", "A1", false}, {"VENT", "A1", false},  {"A20N", "A3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("type '{}', category '{}'", c.type, c.category));
        const auto state = lf_state();
        const Outcome outcome = run(lf_record({{10, c.type}, {28, c.category}}), *state);
        // Must be the fatal form, because the code below takes the front of the list. It also ends
        // the test, so later cases do not run after a failure.
        ASSERT_EQ(outcome.queued.size(), c.kept ? 1u : 0u);
        EXPECT_TRUE(outcome.errors.empty());
        if (c.kept) {
            EXPECT_EQ(outcome.queued.front().identity.type, c.type);
        }
    }
}

TEST_F(RecordParserTest, PutsLowSlowAircraftOnTheGround)
{
    struct Case {
        const char* name;
        const char* altitude;
        const char* gs;
        ReaderSetup setup;
        bool queued;
        // Ground records are expected with their altitude set to 0, so this value also tells the
        // check below whether the aircraft counts as airborne.
        double expectedFt = 0.0;
        const char* vs = "0"; // ft/min; the feed sends 0 for a rolling aircraft
    };
    // The park airport right under the aircraft keeps its ground records.
    const LatLon here = ZURICH_POINT;
    // At 35 kt or less an aircraft is on the ground at any altitude, as at 30000 ft. Above that,
    // the height limit over the field shrinks with speed: 108 ft at 43 kt, 42 ft at 120 kt. A
    // climb or descent of 250 ft/min or more overrides this limit, but not taxi speed or an
    // altitude below the field. The low band needs a known field elevation. Airborne-only keeps
    // records more than 300 ft up: 1701 - 1400 = 301 passes, 1700 does not.
    const Case cases[] = {
        {"150 ft at 60 kt over a 100 ft field", "150", "60", {100.0, here}, true, 0.0},
        {"150 ft at 130 kt over a 100 ft field", "150", "130", {100.0, here}, true, 150.0},
        {"13000 ft at 20 kt", "13000", "20", {std::nullopt, here}, true, 0.0},
        {"30000 ft at 35 kt", "30000", "35", {std::nullopt, here}, true, 0.0},
        {"30000 ft at 36 kt", "30000", "36", {}, true, 30000.0},
        {"150 ft at 60 kt, field elevation unknown", "150", "60", {}, true, 150.0},
        {"below the field", "90", "130", {100.0, here}, true, 0.0},
        {"negative altitude", "-50", "130", {std::nullopt, here}, true, 0.0},
        {"84 ft above the field at 80 kt", "184", "80", {100.0, here}, true, 0.0},
        {"84 ft above the field at 81 kt", "184", "81", {100.0, here}, true, 184.0},
        {"108 ft above the field at 43 kt", "208", "43", {100.0, here}, true, 0.0},
        {"109 ft above the field at 43 kt", "209", "43", {100.0, here}, true, 209.0},
        {"42 ft above the field at 120 kt", "142", "120", {100.0, here}, true, 0.0},
        {"43 ft above the field at 120 kt", "143", "120", {100.0, here}, true, 143.0},
        // Short final and the first seconds of a climb are low and slow too.
        {"42 ft at 120 kt sinking 250 ft/min", "142", "120", {100.0, here}, true, 142.0, "-250"},
        {"42 ft at 120 kt sinking 249 ft/min", "142", "120", {100.0, here}, true, 0.0, "-249"},
        {"108 ft at 43 kt climbing 250 ft/min", "208", "43", {100.0, here}, true, 208.0, "250"},
        {"sinking at taxi speed", "142", "35", {100.0, here}, true, 0.0, "-700"},
        {"sinking below the field", "90", "100", {100.0, here}, true, 0.0, "-700"},
        {"14000 ft is above the low band", "14000", "50", {13990.0, here}, true, 14000.0},
        {"on the ground without a park airport", "13000", "20", {}, false},
        {"airborne only: 301 ft, no park airport", "301", "130", {.airborneOnly = true}, true, 301.0},
        {"airborne only: 300 ft, no park airport", "300", "130", {.airborneOnly = true}, false},
        {"airborne only: 300 ft above the park airport", "1700", "130", {1400.0, here, true}, false},
        {"airborne only: 301 ft above the park airport", "1701", "130", {1400.0, here, true}, true, 1701.0},
        {"airborne only: elevation of an unset park airport ignored", "1500", "130", {1400.0, {}, true}, true, 1500.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = lf_state(c.setup);
        // The vertical speed is replaced in each case because the base record climbs at 960
        // ft/min, which would keep the low, slow aircraft airborne.
        const Outcome outcome = run(lf_record({{4, c.altitude}, {5, c.vs}, {8, c.gs}}), *state);
        EXPECT_TRUE(outcome.errors.empty());
        ASSERT_EQ(outcome.queued.size(), c.queued ? 1u : 0u);
        if (c.queued) {
            const TrackPoint& p = outcome.queued.front().point;
            EXPECT_EQ(p.altitudeFt, c.expectedFt);
            EXPECT_EQ(p.airborne, c.expectedFt > 0.0 ? 1 : 0);
        }
    }
}

TEST_F(RecordParserTest, KeepsGroundTrafficOnlyNearTheParkAirport)
{
    struct Case {
        const char* name;
        std::optional<LatLon> parkAirport{};
        double northNm; // of the record from the park airport
        bool queued;
    };
    const LatLon park = LSZH;
    // The last case has distance 0 but no airport, to show that a missing park airport drops
    // ground records and is not treated as being near.
    const Case cases[] = {
        {"5.0 nm away", park, 5.0, true},
        {"5.1 nm away", park, 5.1, false},
        {"at the park airport", park, 0.0, true},
        {"no park airport", std::nullopt, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = lf_state({.parkAirport = c.parkAirport});
        // One nautical mile is one minute of latitude.
        const std::string lat = fmt::format("{}", park.lat + c.northNm / 60.0);
        // The longitude stays that of the airport, so the offset is purely northward: 5.1 nm adds
        // 0.085 degrees of latitude. The user aircraft is at the same spot, so the 40 nm range
        // cannot be what drops a record here.
        const std::string lon = fmt::format("{}", park.lon);
        const Outcome outcome = run(lf_record({{2, lat}, {3, lon}, {4, "0"}, {8, "12"}}), *state);
        EXPECT_TRUE(outcome.errors.empty());
        ASSERT_EQ(outcome.queued.size(), c.queued ? 1u : 0u);
        if (c.queued) {
            EXPECT_EQ(outcome.queued.front().point.airborne, 0);
        }
    }
}

TEST_F(RecordParserTest, TakesTheCallsignAndCollectsUsableOnes)
{
    struct Case {
        const char* name;
        const char* callsign;
        const char* registration;
        bool collect;
        bool queued;
        std::string expectedCallsign;
        std::set<std::string> collected;
    };
    // A callsign with an at sign is treated as empty and not collected. The record then survives
    // by its registration, and without one it is dropped for having no identity. AIRPORT1 is
    // collected although its record is dropped, which fixes the order of the two steps.
    const Case cases[] = {
        {"plain", "SWR137H", "HB-JLT", true, true, "SWR137H", {"SWR137H"}},
        {"not collecting", "SWR137H", "HB-JLT", false, true, "SWR137H", {}},
        {"null", "null", "HB-JLT", true, true, "", {}},
        {"empty", "", "HB-JLT", true, true, "", {}},
        {"at sign, with registration", "SWR@137", "HB-JLT", true, true, "", {}},
        {"at sign, without registration", "SWR@137", "null", true, false, "", {}},
        {"callsign alone", "SWR137H", "null", true, true, "SWR137H", {"SWR137H"}},
        {"seen before the station is dropped", "AIRPORT1", "HB-JLT", true, false, "", {"AIRPORT1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = lf_state();
        state->collectCallsigns.store(c.collect);
        const Outcome outcome = run(lf_record({{9, c.callsign}, {11, c.registration}}), *state);
        EXPECT_TRUE(outcome.errors.empty());
        ASSERT_EQ(outcome.queued.size(), c.queued ? 1u : 0u);
        if (c.queued) {
            EXPECT_EQ(outcome.queued.front().identity.callsign, c.expectedCallsign);
        }
        // Checked for dropped records too, since collecting happens before some of the filters.
        EXPECT_EQ(state->takeCallsigns(), c.collected);
    }
}

TEST_F(RecordParserTest, CollectsNoCallsignOfARecordOutOfRange)
{
    const auto state = lf_state();
    state->collectCallsigns.store(true);
    // Latitude 49.0 is more than 90 nm away. The range check therefore has to come before
    // collecting, unlike the station check that drops AIRPORT1.
    EXPECT_FALSE(run(lf_record({{2, "49.0"}}), *state).returned);
    EXPECT_TRUE(state->takeCallsigns().empty());
}

TEST_F(RecordParserTest, UsesTheTrueHeadingOfAnAdsbReport)
{
    struct Case {
        const char* name;
        const char* source;
        const char* trueHeading;
        const char* track;
        bool headingValid;
        double headingRad;
        double trackDeg;
    };
    // Only the source adsb_icao makes the parser read the heading field, so garbage from mlat
    // causes no error. A heading of 0 becomes 360 degrees, or 2 pi, and -1 means there is none. An
    // empty or zero track takes the heading when there is one: heading 0 with track 0 gives a
    // track of 360.
    const Case cases[] = {
        {"north sent as 0 is a full circle", "adsb_icao", "0", "0", true, 2.0 * PI, 360.0},
        {"360", "adsb_icao", "360", "12", true, 2.0 * PI, 12.0},
        {"empty track replaced", "adsb_icao", "90", "", true, PI / 2.0, 90.0},
        {"track of 0 replaced", "adsb_icao", "90", "0", true, PI / 2.0, 90.0},
        {"track kept", "adsb_icao", "90", "144.32", true, PI / 2.0, 144.32},
        {"negative heading is none", "adsb_icao", "-1", "0", false, 0.0, 0.0},
        {"another source", "adsb", "90", "0", false, 0.0, 0.0},
        {"another source's field is not read", "mlat", "garbage", "", false, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = lf_state();
        const FeedRecord r = queuedRecord(lf_record({{17, c.source}, {25, c.trueHeading}, {7, c.track}}), *state);
        EXPECT_EQ(r.point.trueHeadingValid, c.headingValid);
        EXPECT_EQ(r.point.trueHeadingKnown, c.headingValid ? 1 : 0);
        EXPECT_DOUBLE_EQ(r.point.trueHeadingRad, c.headingRad);
        EXPECT_DOUBLE_EQ(r.point.trackDeg, c.trackDeg);
    }
}

TEST_F(RecordParserTest, ReadsTheBankOnlyWhenAirborne)
{
    struct Case {
        const char* name;
        const char* altitude;
        const char* roll;
        bool bankValid;
        double bankRad;
    };
    // The bank has the opposite sign of the roll, so 15 becomes -15 degrees in radians. Rolls of 0
    // and -1 both give no valid bank. On the ground even the text x is accepted, because the field
    // is skipped.
    const Case cases[] = {
        {"rolled left", "6150", "-2.5", true, 2.5 * PI / 180.0},
        {"rolled right", "6150", "15", true, -15.0 * PI / 180.0},
        {"roll 0", "6150", "0", false, 0.0},
        {"roll -1 means none", "6150", "-1", false, 0.0},
        {"on the ground", "0", "15", false, 0.0},
        {"on the ground the field is not read", "0", "x", false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The park airport lies under the aircraft so that the ground cases are queued. Altitude 0
        // makes them ground records even at the base record's 192 kt and climb of 960 ft/min.
        const auto state = lf_state({.parkAirport = ZURICH_POINT});
        const FeedRecord r = queuedRecord(lf_record({{4, c.altitude}, {23, c.roll}}), *state);
        EXPECT_EQ(r.point.bankValid, c.bankValid);
        EXPECT_DOUBLE_EQ(r.point.bankRad, c.bankRad);
    }
}

TEST_F(RecordParserTest, AssumesATrueAirspeedWhenTheFeedHasNone)
{
    struct Case {
        const char* altitude;
        const char* tas;
        double expectedKt;
    };
    // Only a value of exactly -1 is replaced, so -1.5 comes through as sent. The assumed speed
    // depends on altitude, and each upper limit belongs to its band: 180 kt up to 2000 ft, 220 up
    // to 5000, 250 up to 10000, 350 up to 20000 and 430 above.
    const Case cases[] = {
        {"6150", "190", 190.0}, {"6000", "-1", 250.0},  {"6000", "-1.0", 250.0}, {"0", "-1", 180.0},
        {"2000", "-1", 180.0},  {"2001", "-1", 220.0},  {"5000", "-1", 220.0},   {"10000", "-1", 250.0},
        {"10001", "-1", 350.0}, {"20000", "-1", 350.0}, {"20001", "-1", 430.0},  {"41000", "-1", 430.0},
        {"6000", "-1.5", -1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} ft, TAS {}", c.altitude, c.tas));
        const auto state = lf_state({.parkAirport = ZURICH_POINT});
        const FeedRecord r = queuedRecord(lf_record({{4, c.altitude}, {20, c.tas}}), *state);
        EXPECT_EQ(r.point.trueAirspeedKt, c.expectedKt);
    }
}

TEST_F(RecordParserTest, NullFieldsAreEmpty)
{
    struct Case {
        std::size_t field;
        const char* text;
        std::string AcIdentity::*member;
        const char* expected;
    };
    // The word null is matched in lower case only, so NULL is kept as a real value.
    const Case cases[] = {
        {11, "null", &AcIdentity::registration, ""},    {12, "null", &AcIdentity::origin, ""},
        {13, "null", &AcIdentity::destination, ""},     {12, "", &AcIdentity::origin, ""},
        {13, "NULL", &AcIdentity::destination, "NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("field {} '{}'", c.field, c.text));
        const auto state = lf_state();
        const FeedRecord r = queuedRecord(lf_record({{c.field, c.text}}), *state);
        EXPECT_EQ(r.identity.*c.member, c.expected);
    }
}

TEST_F(RecordParserTest, DiscardsRecordsWhileTheFeedIsNotAccepted)
{
    const auto state = lf_state();
    // Closing the queue affects just the last step. The record is still parsed and passes the
    // filters, which is why its timestamp is stored although the call returns false.
    m_queue.setAccepting(false);
    const Outcome closed = run(lf_record(), *state);
    EXPECT_FALSE(closed.returned);
    EXPECT_TRUE(closed.queued.empty());
    EXPECT_TRUE(closed.errors.empty());
    EXPECT_DOUBLE_EQ(state->timestamp.load(), 1572953774.5) << "the record itself was good";

    m_queue.setAccepting(true);
    m_queue.publishTick(42);
    const FeedRecord r = queuedRecord(lf_record(), *state);
    // 42 + 3000: the due tick follows the tick published just before the parse.
    EXPECT_EQ(r.point.dueTick, 3042u);
}

TEST_F(RecordParserTest, StoresOnlyPlausibleTimestampsOfAcceptedRecords)
{
    struct Case {
        const char* name;
        Changes changes;
        bool queued;
        double stored; // 0: left alone
    };
    // Timestamps from 1e9 to 4e9 seconds, both ends included, are stored. One outside that span,
    // such as a time in milliseconds, leaves the clocks alone but does not drop the record. In the
    // case with 10 kt, the aircraft counts as on the ground and there is no park airport.
    const Case cases[] = {
        {"accepted", {}, true, 1572953774.5},
        {"dropped as a static aircraft", {{1, "10000"}}, false, 0.0},
        {"dropped on the ground", {{8, "10"}}, false, 0.0},
        {"dropped as no aircraft", {{10, "GLID"}}, false, 0.0},
        {"seconds of 1970", {{14, "999999999"}}, true, 0.0},
        {"first plausible second", {{14, "1e9"}}, true, 1e9},
        {"last plausible second", {{14, "4e9"}}, true, 4e9},
        {"beyond the plausible", {{14, "4000000001"}}, true, 0.0},
        {"milliseconds", {{14, "1572953774500"}}, true, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted case leaves its time in the global, so it has to be cleared before each
        // case. The reader's own timestamp starts anew with the new state.
        g_feedTimestamp.store(0.0);
        const auto state = lf_state();
        const Outcome outcome = run(lf_record(c.changes), *state);
        ASSERT_EQ(outcome.queued.size(), c.queued ? 1u : 0u);
        EXPECT_EQ(state->timestamp.load(), c.stored);
        EXPECT_EQ(g_feedTimestamp.load(), c.stored);
    }
}

TEST_F(RecordParserTest, SplitsAtEveryComma)
{
    struct Case {
        const char* datagram;
        std::vector<std::string_view> expected;
    };
    // A text with n commas gives n + 1 fields, so an empty datagram has one empty field and a
    // trailing comma adds one more. Blanks are kept, as in the second field of "1, 2".
    const Case cases[] = {
        {"a,,b,", {"a", "", "b", ""}}, {"", {""}}, {",", {"", ""}}, {"abc", {"abc"}}, {"1, 2", {"1", " 2"}},
    };
    // Starts with an old entry and is reused across the cases, so the comparison fails if
    // gf_splitFields appends without clearing the list first.
    std::vector<std::string_view> fields{"left over"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datagram);
        gf_splitFields(c.datagram, fields);
        EXPECT_EQ(fields, c.expected);
    }
}

} // namespace
