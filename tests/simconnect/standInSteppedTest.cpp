// The stand-in stepped on the test's clock, reached through the client
// layer's in-process link: frame rates, terrain and static data in the
// replies, creation and frozen positions, and the trace.
#include "simconnect/api/SimConnect.h"
#include "tests/simconnect/standInSupport.h"
#include "tools/simstandin/stepped.h"

#include "tests/support/tempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace standInSupport;
using namespace simstandin;

namespace {

// The client's own event numbers. They mean something only after a test has tied them to a name by
// subscribing or mapping.
constexpr std::uint32_t EVENT_FRAME = 204;
constexpr std::uint32_t EVENT_GEAR = 210;
constexpr std::uint32_t EVENT_FREEZE_ALTITUDE = 211;
constexpr double LSZH_LAT = 47.4647;
constexpr double LSZH_LON = 8.5492;
// Makes offsets from the airport readable in miles: 9.9 * NM_DEG is 0.165 degrees.
constexpr double NM_DEG = 1.0 / 60.0; // of latitude
constexpr double HEAVY_CG_FT = 11.5;  // "Test Heavy" in the scenario

// Text in a record sits in a field of fixed size. Reading stops at the NUL or at the capacity, so
// a field filled to its last byte without a NUL is taken whole.
std::string lf_text(const char* field, std::size_t capacity)
{
    return std::string(field, strnlen(field, capacity));
}

// Splits one CSV line, with commas and doubled quotes allowed inside quoted fields: a,"b, ""c""",d
// gives a, then b, "c", then d. An empty line gives one empty field. A line break inside quotes is
// not handled, as the caller reads line by line.
std::vector<std::string> lf_split(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Looks one character ahead: two quotes in a row inside a quoted field stand for one
            // quote, and the second is skipped. A single quote ends the quoted part.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // No comma follows the last field, so it is added here, even when it is empty.
    fields.push_back(field);
    return fields;
}

// The CSV trace as rows of column name -> text.
std::vector<std::map<std::string, std::string>> lf_parseCsv(const std::string& text)
{
    // The first line names the columns and the rest become maps, so the tests can ask for a column
    // by name and do not depend on its position.
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    const auto header = lf_split(line);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(lines, line)) {
        const auto fields = lf_split(line);
        EXPECT_EQ(fields.size(), header.size()) << line;
        std::map<std::string, std::string> row;
        // Goes no further than the shorter of the two, so that a row of the wrong length is
        // reported by the check above rather than read out of range.
        for (std::size_t i = 0; i < std::min(fields.size(), header.size()); ++i) {
            row[header[i]] = fields[i];
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

class SteppedStandInTest : public ::testing::Test {
protected:
    void start(Options options = {}, const Scenario& scenario = gf_parseScenario(SCENARIO_JSON))
    {
        // This object has to exist before the link is made to it, and has to stay until
        // gf_disconnectInProcess.
        standIn = std::make_unique<SteppedStandIn>(options, scenario);
        gf_connectInProcess(*standIn);
    }

    // Returns nullptr when the connection is refused, which one test expects. Otherwise it fetches
    // the OPEN record and expects exactly one in the collector, so a test that opens again must
    // have cleared the earlier records.
    SIMCONNECT_HANDLE open()
    {
        SIMCONNECT_HANDLE opened = nullptr;
        if (SimConnect_Open(&opened, "Brindlewax", nullptr, 0, nullptr, 0) != SIMCONNECT_OK) {
            return nullptr;
        }
        // Kept so that TearDown closes it. A test that closes the handle itself must take it out
        // of the list.
        handles.push_back(opened);
        dispatch(opened);
        EXPECT_EQ(collector.count(SIMCONNECT_RECV_ID_OPEN), 1u);
        return opened;
    }

    SIMCONNECT_HRESULT dispatch(SIMCONNECT_HANDLE of)
    {
        return SimConnect_CallDispatch(of, &Collector::collect, &collector);
    }
    // Moves the stand-in on and hands over what it sent.
    void run(SIMCONNECT_HANDLE of, double seconds)
    {
        // Stepping alone delivers nothing to the test: the records of this time span wait until
        // the dispatch that follows.
        standIn->step(seconds);
        dispatch(of);
    }

    // For commands that must succeed: an answer without "ok": true fails the test. Commands that
    // are meant to be refused go to standIn->command directly.
    nlohmann::json command(const nlohmann::json& request)
    {
        const auto answer = nlohmann::json::parse(standIn->command(request.dump()));
        EXPECT_TRUE(answer.value("ok", false)) << request.dump() << " -> " << answer.dump();
        return answer;
    }
    // Returns a copy of the object's entry in "list", since the list is local, or a JSON null when
    // the object is not there.
    nlohmann::json listed(std::uint32_t id)
    {
        const auto list = command({{"cmd", "list"}});
        for (const auto& entry : list["objects"]) {
            if (entry["id"] == id) {
                return entry;
            }
        }
        return nullptr;
    }

    // Creates an AI aircraft and returns its object id (0 when none came).
    std::uint32_t create(SIMCONNECT_HANDLE of, const char* title, const char* tail,
                         const SIMCONNECT_DATA_INITPOSITION& init)
    {
        // Static, so the number goes on across the tests of one process, from 1001. The collector
        // keeps old answers, and a fresh id for each creation stops one of them from being taken
        // for the new one.
        static std::uint32_t requestId = 1000;
        const std::uint32_t request = ++requestId;
        // An ASSERT cannot be used here, as it returns without a value and this function has one
        // to return.
        EXPECT_EQ(SimConnect_AICreateNonATCAircraft(of, title, tail, init, request), SIMCONNECT_OK);
        dispatch(of);
        for (const auto* record : collector.withId(SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID)) {
            const auto& assigned = record->as<SIMCONNECT_RECV_ASSIGNED_OBJECT_ID>();
            if (assigned.dwRequestID == request) {
                return assigned.dwObjectID;
            }
        }
        return 0;
    }

    void TearDown() override
    {
        for (auto* handle : handles) {
            SimConnect_Close(handle);
        }
        gf_disconnectInProcess();
        standIn.reset();
    }

    std::unique_ptr<SteppedStandIn> standIn;
    // Gathers records across dispatches and also across restarts, because TearDown leaves it
    // alone. Tests clear it where they count records.
    Collector collector;
    std::vector<SIMCONNECT_HANDLE> handles;
};

// The fixed heading of 140 degrees comes back in the trace test as "140.000". Pitch, bank and
// airspeed stay zero from the initialisation.
SIMCONNECT_DATA_INITPOSITION lf_init(double latDeg, double lonDeg, double altitudeFt, bool onGround)
{
    SIMCONNECT_DATA_INITPOSITION init{};
    init.Latitude = latDeg;
    init.Longitude = lonDeg;
    init.Altitude = altitudeFt;
    init.Heading = 140.0;
    init.OnGround = onGround ? 1 : 0;
    return init;
}

} // namespace

TEST_F(SteppedStandInTest, FramesComeAtTheSetRateOnTheSteppedClock)
{
    const struct {
        const char* name;
        double rateFps;
        double jitterFps;
    } cases[] = {
        {"steady 20", 20.0, 0.0},      {"steady 30", 30.0, 0.0},      {"steady 60", 60.0, 0.0},
        {"30 with jitter", 30.0, 3.0}, {"60 with jitter", 60.0, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row's OPEN record is still in the collector, and open() expects exactly
        // one.
        collector.records.clear();
        Options options;
        options.frameRate = c.rateFps;
        options.frameJitterFps = c.jitterFps;
        start(options);
        auto* handle = open();
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_FRAME, "Frame"), SIMCONNECT_OK);
        for (int i = 0; i < 100; ++i) {
            run(handle, 0.1);
        }
        EXPECT_DOUBLE_EQ(standIn->timeS(), 10.0);
        std::vector<float> rates;
        for (const auto* frame : collector.events(EVENT_FRAME)) {
            rates.push_back(frame->as<SIMCONNECT_RECV_EVENT_FRAME>().fFrameRate);
        }
        const double expected = c.rateFps * 10.0;
        // A steady rate may miss by one frame at the edges of the time span. With jitter a tenth
        // is allowed, so 30 a second may give 270 to 330 frames in ten seconds.
        EXPECT_NEAR(static_cast<double>(rates.size()), expected, c.jitterFps > 0.0 ? expected * 0.1 : 1.0);
        // The extremes below are read through iterators, which must not point at the end of an
        // empty list.
        ASSERT_FALSE(rates.empty());
        const auto [low, high] = std::minmax_element(rates.begin(), rates.end());
        // The rate must stay within the jitter on both sides, 55 to 65 for 60 with 5. The small
        // margin covers rounding in the record's float.
        EXPECT_GE(*low, c.rateFps - c.jitterFps - 1e-3);
        EXPECT_LE(*high, c.rateFps + c.jitterFps + 1e-3);
        if (c.jitterFps > 0.0) {
            // The possible spread is twice the jitter. Asking for more than half of it shows a
            // real variation: over 3 out of a possible 6 for the row at 30.
            EXPECT_GT(*high - *low, c.jitterFps); // it does vary
        }
        // An hour goes by at once: nothing waits for the wall clock.
        const auto before = standIn->frameCount();
        standIn->step(3600.0);
        // One percent either way: at 30 a second an hour has 108000 frames, give or take 1080.
        EXPECT_NEAR(static_cast<double>(standIn->frameCount() - before), c.rateFps * 3600.0, c.rateFps * 36.0);
        TearDown();
        handles.clear();
    }
}

// Runs three separate sessions and compares their frame rates: the same seed must give equal
// lists, another seed a different one.
TEST_F(SteppedStandInTest, TheSameSeedGivesTheSameFrames)
{
    const auto ratesOf = [this](std::uint32_t seed) {
        Options options;
        options.frameJitterFps = 3.0;
        options.seed = seed;
        start(options);
        auto* handle = open();
        // Cleared after open() has checked its OPEN record, so the rates below come from this
        // session alone.
        collector.records.clear();
        EXPECT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_FRAME, "Frame"), SIMCONNECT_OK);
        run(handle, 2.0);
        std::vector<float> rates;
        for (const auto* frame : collector.events(EVENT_FRAME)) {
            rates.push_back(frame->as<SIMCONNECT_RECV_EVENT_FRAME>().fFrameRate);
        }
        TearDown();
        handles.clear();
        return rates;
    };
    const auto first = ratesOf(7);
    // Two empty lists would be equal as well, so there must be frames before the comparison means
    // anything.
    EXPECT_GT(first.size(), 50u);
    EXPECT_EQ(ratesOf(7), first);
    EXPECT_NE(ratesOf(8), first);
}

// Follows one connection through its life: refused, opened, alone on the link, served with data,
// closed, opened again and finally ended by a quit.
TEST_F(SteppedStandInTest, ClientLayerWorksInProcessOneClientAtATime)
{
    Options options;
    options.refuseOpens = 1;
    // Not the defaults: the OPEN without its reserved fields, a STRINGV padded to 8.
    options.openBytes = simstandin::records::OPEN_BYTES_SHORT;
    options.stringVMultiple = 8;
    start(options);
    EXPECT_EQ(open(), nullptr); // refused, as the simulator does while it starts
    auto* handle = open();
    ASSERT_NE(handle, nullptr);
    // The refused attempt returned before it dispatched anything, so the first record in the
    // collector is the OPEN of the second attempt.
    EXPECT_EQ(collector.records.at(0).size, 300u);
    SIMCONNECT_HANDLE second = nullptr;
    // A second client is turned away while the first is connected, and the command below shows
    // that the first still holds the link.
    EXPECT_EQ(SimConnect_Open(&second, "Other", nullptr, 0, nullptr, 0), SIMCONNECT_FAIL);
    EXPECT_EQ(command({{"cmd", "list"}})["client"], "Brindlewax");

    define(handle, 407, {{"TITLE", nullptr, SIMCONNECT_DATATYPE_STRINGV}});
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(handle, 106, 407, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE),
              SIMCONNECT_OK);
    dispatch(handle);
    ASSERT_EQ(collector.data(106).size(), 1u);
    // The 40 bytes are the header before the data. The title has 21 characters, 22 with its NUL,
    // and the next multiple of 8 is 24.
    EXPECT_EQ(collector.data(106)[0]->size, 40u + 24u); // "Test Liner 320 Livery" and its NUL, padded to 8
    EXPECT_EQ(lf_text(collector.data(106)[0]->block(), 24), "Test Liner 320 Livery");

    // Per-second data follows the stepped clock.
    define(handle, 409, {{"SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64}});
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(handle, 108, 409, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND),
              SIMCONNECT_OK);
    // 45 steps of 0.1 s end at 4.5 s, halfway between two replies, so rounding in the summed time
    // cannot add or lose one.
    for (int i = 0; i < 45; ++i) {
        run(handle, 0.1);
    }
    EXPECT_EQ(collector.data(108).size(), 5u); // at 0, 1, 2, 3 and 4 s

    // Closed: the next client gets in.
    SimConnect_Close(handle);
    // This handle is closed already and must not be closed again in TearDown.
    handles.clear();
    EXPECT_FALSE(command({{"cmd", "list"}})["sessionOpen"].get<bool>());
    // Removes the first connection's OPEN record, or the count in open() would be two.
    collector.records.clear();
    handle = open();
    ASSERT_NE(handle, nullptr);

    // A quit reaches the client, then the connection is gone.
    command({{"cmd", "quit"}});
    // The quit is carried out as the clock moves on, so a step has to come before the dispatch
    // that looks for it.
    standIn->step(0.05);
    // The same dispatch hands over the QUIT record and reports that the connection is gone, so a
    // client must look at its records even when the result is a failure.
    EXPECT_EQ(dispatch(handle), SIMCONNECT_FAIL);
    EXPECT_EQ(collector.count(SIMCONNECT_RECV_ID_QUIT), 1u);
    EXPECT_TRUE(standIn->finished());
}

// Creates an aircraft for each row and checks it three ways: in "list", in the reply by object
// type, and in the reply with its static data.
TEST_F(SteppedStandInTest, CreationPlacesTheAircraftAndRepliesGiveAglOnGroundAndStaticData)
{
    start();
    auto* handle = open();
    ASSERT_NE(handle, nullptr);
    defineByType404(handle);
    // With the title last, as the stand-in sends it by default: unpadded.
    define(handle, 405,
           {{"Static CG to Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
            {"Static Pitch", "radians", SIMCONNECT_DATATYPE_FLOAT64},
            {"TITLE", nullptr, SIMCONNECT_DATATYPE_STRINGV}});
    const double ground = ZURICH_ELEVATION_FT;
    // Aircraft created on the ground take the ground plus their CG height, whatever altitude was
    // sent. LOW5 and LOW6 bracket the on-ground limit: with ground at 1416 ft and a CG at 11.5 ft,
    // 1428.0 ft still counts as on the ground and 1428.1 ft does not. IN99 and OUT1 lie 9.9 and
    // 10.1 miles from the airport, where the ground changes from the airport's elevation to 0.
    const struct {
        const char* tail;
        const char* title;
        double latDeg;
        double lonDeg;
        double altitudeFt;
        bool onGround;
        double expectedGroundFt;
        double expectedAltitudeFt;
        bool expectedOnGround;
        double expectedCgFt;
        double expectedPitchRad;
    } cases[] = {
        {"GND1", "Test Heavy", 47.47, LSZH_LON, 0.0, true, ground, ground + HEAVY_CG_FT, true, HEAVY_CG_FT, 0.01},
        {"GND2", "Airbus A380 Livery", 47.47, LSZH_LON, 0.0, true, ground, ground + 19.5, true, 19.5, 0.0},
        {"SEA1", "No Such Type", 47.9, 9.5, 500.0, true, 0.0, DEFAULT_STATIC_CG_FT, true, DEFAULT_STATIC_CG_FT,
         DEFAULT_STATIC_PITCH_RAD},
        {"LOW5", "Test Heavy", 47.47, LSZH_LON, ground + HEAVY_CG_FT + 0.5, false, ground, ground + HEAVY_CG_FT + 0.5,
         true, HEAVY_CG_FT, 0.01},
        {"LOW6", "Test Heavy", 47.47, LSZH_LON, ground + HEAVY_CG_FT + 0.6, false, ground, ground + HEAVY_CG_FT + 0.6,
         false, HEAVY_CG_FT, 0.01},
        {"IN99", "Test Heavy", LSZH_LAT + 9.9 * NM_DEG, LSZH_LON, 3000.0, false, ground, 3000.0, false, HEAVY_CG_FT,
         0.01},
        {"OUT1", "Test Heavy", LSZH_LAT + 10.1 * NM_DEG, LSZH_LON, 3000.0, false, 0.0, 3000.0, false, HEAVY_CG_FT,
         0.01},
    };
    std::map<std::string, std::uint32_t> ids;
    for (const auto& c : cases) {
        ids[c.tail] = create(handle, c.title, c.tail, lf_init(c.latDeg, c.lonDeg, c.altitudeFt, c.onGround));
        ASSERT_NE(ids[c.tail], 0u) << c.tail;
        // The rows share one request id, so their replies are told apart by the object id in the
        // record.
        ASSERT_EQ(SimConnect_RequestDataOnSimObject(handle, 102, 405, ids[c.tail], SIMCONNECT_PERIOD_ONCE),
                  SIMCONNECT_OK);
    }
    // The radius in metres has to reach the farthest aircraft, SEA1, which is about 86 km from the
    // airport.
    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(handle, 101, 404, 100000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT),
              SIMCONNECT_OK);
    dispatch(handle);
    // The map points at records held by the collector, so nothing may be dispatched or cleared
    // until the checks below are done. The commands sent there do not touch the collector.
    std::map<std::uint32_t, const Received*> byType;
    for (const auto* record : collector.data(101)) {
        byType[record->as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwObjectID] = record;
    }
    std::map<std::uint32_t, const Received*> statics;
    for (const auto* record : collector.data(102)) {
        statics[record->as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwObjectID] = record;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        const auto id = ids[c.tail];
        EXPECT_DOUBLE_EQ(listed(id)["altitudeFt"].get<double>(), c.expectedAltitudeFt);
        // Tested before the lookup, because operator[] would add a null pointer for a missing id
        // and the next line would follow it.
        ASSERT_TRUE(byType.contains(id));
        const auto& reply = *byType[id];
        // Height above ground follows from the other two: 11.5 ft for GND1, which stands on its
        // wheels, 1584 ft for IN99 and 3000 ft for OUT1 at the same altitude.
        EXPECT_DOUBLE_EQ(reply.at<double>(0), c.expectedAltitudeFt - c.expectedGroundFt); // AGL
        EXPECT_DOUBLE_EQ(reply.at<double>(8), c.expectedGroundFt);
        EXPECT_EQ(reply.at<std::int64_t>(16), c.expectedOnGround ? 1 : 0);
        // The tail follows two doubles and a 64-bit integer, hence the offset of 24 bytes, in a
        // field of 32.
        EXPECT_EQ(lf_text(reply.block() + 24, 32), c.tail);
        ASSERT_TRUE(statics.contains(id));
        EXPECT_DOUBLE_EQ(statics[id]->at<double>(0), c.expectedCgFt);
        EXPECT_DOUBLE_EQ(statics[id]->at<double>(8), c.expectedPitchRad);
        // Two doubles make the 16 bytes, and the title adds its length and a NUL without padding:
        // "Test Heavy" gives 40 + 16 + 11 = 67.
        EXPECT_EQ(statics[id]->size, 40u + 16u + std::strlen(c.title) + 1u);
        // 256 is an upper bound for a text of variable length; the NUL counted in the size above
        // ends it earlier.
        EXPECT_EQ(lf_text(statics[id]->block() + 16, 256), c.title);
    }
}

// With a list of installed titles, one on the list is created and one that is missing is refused,
// with the refusal visible to the client and in the call log.
TEST_F(SteppedStandInTest, OnlyInstalledTitlesAreCreated)
{
    Options options;
    options.installedTitles = std::vector<std::string>{"Airbus A320 Neo Asobo"};
    start(options);
    auto* handle = open();
    ASSERT_NE(handle, nullptr);
    // Upper case on purpose: titles are compared without regard to case.
    EXPECT_NE(create(handle, "AIRBUS A320 NEO ASOBO", "OK1", lf_init(47.47, LSZH_LON, 0.0, true)), 0u);
    EXPECT_EQ(create(handle, "Airbus A320 Neo Edelweiss", "NONE1", lf_init(47.47, LSZH_LON, 0.0, true)), 0u);
    const auto exceptions = collector.withId(SIMCONNECT_RECV_ID_EXCEPTION);
    // One exception for two creations. The first one got an object id, so this belongs to the
    // second.
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_EQ(exceptions.front()->as<SIMCONNECT_RECV_EXCEPTION>().dwException,
              SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED);
    const auto log = command({{"cmd", "calls"}});
    int refused = 0;
    for (const auto& entry : log["calls"]) {
        if (entry["call"] == "AICreateNonATCAircraft" && entry.contains("exception")) {
            EXPECT_EQ(entry["args"]["title"], "Airbus A320 Neo Edelweiss");
            // The log gives the exception as a number, 22, the value of
            // SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED that the record above carries.
            EXPECT_EQ(entry["exception"], 22);
            ++refused;
        }
    }
    // Makes sure the loop found the refused call, since its checks are skipped when no entry
    // matches.
    EXPECT_EQ(refused, 1);
}

// Sends a position to aircraft with and without frozen altitude. A frozen one keeps the sent
// height even below the ground, while a free one is held up at the height where it stands on its
// wheels.
TEST_F(SteppedStandInTest, FrozenAircraftTakesExactlyThePositionsItIsSent)
{
    start();
    auto* handle = open();
    ASSERT_NE(handle, nullptr);
    definePosition402(handle);
    ASSERT_EQ(SimConnect_MapClientEventToSimEvent(handle, EVENT_FREEZE_ALTITUDE, "FREEZE_ALTITUDE_SET"), SIMCONNECT_OK);
    // The lowest altitude of a free aircraft: ground plus CG height, 1416 + 11.5 = 1427.5 ft. The
    // row that sends 3 ft less expects this value back.
    const double lowest = ZURICH_ELEVATION_FT + HEAVY_CG_FT;
    const struct {
        const char* name;
        bool frozen;
        double sentFt;
        double expectedFt;
    } cases[] = {
        {"frozen, below the ground", true, ZURICH_ELEVATION_FT - 20.0, ZURICH_ELEVATION_FT - 20.0},
        {"frozen, in the air", true, 2345.678, 2345.678},
        {"free, below its wheels", false, lowest - 3.0, lowest},
        {"free, in the air", false, 2345.678, 2345.678},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new aircraft for each row, so that neither the freeze nor the height of the previous
        // row carries over.
        const auto id = create(handle, "Test Heavy", "FRZ", lf_init(47.47, LSZH_LON, 0.0, true));
        ASSERT_NE(id, 0u);
        ASSERT_EQ(SimConnect_TransmitClientEvent(handle, id, EVENT_FREEZE_ALTITUDE, c.frozen ? 1 : 0, 1, 0),
                  SIMCONNECT_OK);
        // Eight doubles in the order of definition 402: latitude and longitude come first and the
        // altitude is the sixth. The order has to match the definition, as the block carries no
        // names.
        const double block[8] = {47.4712345, 8.5512345, 0.02, -0.01, 1.5, c.sentFt, 0.0, 0.0};
        ASSERT_EQ(SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, sizeof block, block), SIMCONNECT_OK);
        // Time passes before the check, so a frozen aircraft must also hold its height through the
        // frames that follow the block.
        run(handle, 0.1);
        const auto object = listed(id);
        EXPECT_DOUBLE_EQ(object["latDeg"].get<double>(), 47.4712345);
        EXPECT_DOUBLE_EQ(object["lonDeg"].get<double>(), 8.5512345);
        EXPECT_DOUBLE_EQ(object["altitudeFt"].get<double>(), c.expectedFt);
        EXPECT_EQ(object["frozen"]["altitude"], c.frozen);
    }
}

// Records a short flight with known contents, then compares the trace's rows, its CSV, JSON and
// file forms, and the picture with it. Recording covers the simulated time from 1.0 s to 2.5 s.
TEST_F(SteppedStandInTest, TraceRecordsFramesCreationsRemovalsEventsAndBlocks)
{
    const TempDir folder("simtrace");
    Options options;
    options.svgPath = (folder / "scene.svg").string();
    start(options);
    auto* handle = open();
    ASSERT_NE(handle, nullptr);
    define(handle, 401,
           {{"SPOILERS HANDLE POSITION", "percent", SIMCONNECT_DATATYPE_FLOAT64},
            {"GENERAL ENG THROTTLE LEVER POSITION:1", "percent", SIMCONNECT_DATATYPE_FLOAT64},
            {"GENERAL ENG THROTTLE LEVER POSITION:2", "percent", SIMCONNECT_DATATYPE_FLOAT64}});
    definePosition402(handle);
    ASSERT_EQ(SimConnect_MapClientEventToSimEvent(handle, EVENT_GEAR, "GEAR_SET"), SIMCONNECT_OK);

    // Moves the clock to 1.0 s before recording starts, so a row from before the start would show
    // up by its time.
    run(handle, 1.0); // not recorded yet
    command({{"cmd", "trace-start"}});
    // The comma and the quotes in the title make the CSV writer quote this field, and the
    // comparison further down shows that it survives the round trip.
    const auto id = create(handle, "Test Heavy, \"quoted\"", "TRC1", lf_init(47.47, LSZH_LON, 0.0, true));
    ASSERT_NE(id, 0u);
    // Moves north over 1 s, with a gear event and a spoiler block on the way.
    for (int frame = 1; frame <= 30; ++frame) {
        // Each step goes 0.0001 degrees north, so the thirtieth block ends at latitude 47.473, the
        // place expected in the last frame row and in the removal row.
        const double block[8] = {47.47 + frame * 0.0001, LSZH_LON, 0.0, 0.0, 0.0, 1500.0, 0.0, 0.0};
        ASSERT_EQ(SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, sizeof block, block), SIMCONNECT_OK);
        if (frame == 10) {
            ASSERT_EQ(SimConnect_TransmitClientEvent(handle, id, EVENT_GEAR, 1, 1, 0), SIMCONNECT_OK);
            const double controls[3] = {100.0, -100.0, -100.0};
            // One block with three values. The trace holds one row per value, which gives the
            // three "data" rows counted below; the 30 position blocks add none.
            ASSERT_EQ(SimConnect_SetDataOnSimObject(handle, 401, id, 0, 0, sizeof controls, controls), SIMCONNECT_OK);
        }
        run(handle, 1.0 / 30.0);
    }
    ASSERT_EQ(SimConnect_AIRemoveObject(handle, id, 2000), SIMCONNECT_OK);
    // Half a second more, so that frame rows of a removed aircraft would have time to appear.
    run(handle, 0.5);
    command({{"cmd", "trace-stop"}});
    // Runs on after the stop. A row from this span would be later than the 2.5 s allowed below.
    run(handle, 0.5);

    const auto dump = command({{"cmd", "trace-dump"}});
    const auto rows = lf_parseCsv(dump["text"].get<std::string>());
    ASSERT_EQ(rows.size(), dump["rows"].get<std::size_t>());
    std::map<std::string, int> kinds;
    std::set<std::string> objectsInFrames;
    double lastTime = -1.0;
    int aiFrames = 0;
    for (const auto& row : rows) {
        // A kind seen for the first time starts at zero. One that never appears reads as zero
        // below as well and fails its count.
        ++kinds[row.at("kind")];
        const double time = std::stod(row.at("time_s"));
        EXPECT_GE(time, std::max(lastTime, 1.0)); // in order, from the start of the trace
        EXPECT_LE(time, 2.5 + 1e-9);
        lastTime = time;
        if (row.at("kind") == "frame") {
            objectsInFrames.insert(row.at("object_id"));
            // The columns are rounded text, so the difference of two of them may be off by one in
            // the second decimal.
            EXPECT_NEAR(std::stod(row.at("agl_ft")), std::stod(row.at("alt_ft")) - std::stod(row.at("ground_ft")),
                        0.011);
        }
        if (row.at("object_id") == std::to_string(id) && row.at("kind") == "frame") {
            ++aiFrames;
            EXPECT_EQ(row.at("tail"), "TRC1");
            EXPECT_EQ(row.at("ground_ft"), "1416.00");
        }
    }
    // The user, three foreign aircraft and the AI one, at about 30 frames a second.
    EXPECT_EQ(objectsInFrames.size(), 5u);
    EXPECT_NEAR(aiFrames, 30, 2);
    // The four other objects are there for 1.5 s, 45 frames each, and the AI aircraft for about 30
    // of them: some 210 rows in all.
    EXPECT_NEAR(kinds["frame"], 4 * 45 + aiFrames, 8);
    EXPECT_EQ(kinds["create"], 1);
    EXPECT_EQ(kinds["remove"], 1);
    EXPECT_EQ(kinds["event"], 1);
    EXPECT_EQ(kinds["data"], 3);
    for (const auto& row : rows) {
        const auto& kind = row.at("kind");
        if (kind == "create") {
            EXPECT_EQ(row.at("title"), "Test Heavy, \"quoted\"");
            EXPECT_EQ(row.at("tail"), "TRC1");
            EXPECT_EQ(row.at("on_ground"), "1");
            EXPECT_EQ(row.at("heading_deg"), "140.000");
        } else if (kind == "event") {
            EXPECT_EQ(row.at("name"), "GEAR_SET");
            EXPECT_EQ(row.at("value"), "1");
        } else if (kind == "data") {
            // The spoilers were sent 100 and both throttles -100, so the name decides which value
            // the row must have.
            EXPECT_EQ(row.at("value"), row.at("name") == "SPOILERS HANDLE POSITION" ? "100" : "-100");
        } else if (kind == "remove") {
            // The removal row still carries the position the aircraft had at the end.
            EXPECT_NEAR(std::stod(row.at("lat_deg")), 47.473, 1e-9);
        }
    }
    // Each frame row is the state at its frame: the AI aircraft's last frame is
    // at its last position, and no frame follows its removal.
    const auto last = std::find_if(rows.rbegin(), rows.rend(), [&](const auto& row) {
        return row.at("object_id") == std::to_string(id) && row.at("kind") == "frame";
    });
    // A failed search returns rend(), which must not be read in the next line.
    ASSERT_NE(last, rows.rend());
    EXPECT_NEAR(std::stod(last->at("lat_deg")), 47.473, 1e-7);

    // The same rows as JSON, and into a file.
    const auto jsonDump = command({{"cmd", "trace-dump"}, {"format", "json"}});
    const auto json = nlohmann::json::parse(jsonDump["text"].get<std::string>());
    ASSERT_EQ(json.size(), rows.size());
    EXPECT_EQ(json[0]["kind"], rows[0].at("kind"));
    const auto file = (folder / "trace.csv").string();
    command({{"cmd", "trace-dump"}, {"path", file}});
    std::ifstream written(file, std::ios::binary);
    std::stringstream text;
    text << written.rdbuf();
    // Read back in binary, so the file must match the dumped text byte for byte, line ends
    // included.
    EXPECT_EQ(text.str(), dump["text"].get<std::string>());
    // Pins the names and the order of the columns. Whoever adds or renames one has to change this
    // text and the lookups by name above.
    EXPECT_EQ(text.str().substr(0, text.str().find('\n')),
              "time_s,kind,object_id,tail,lat_deg,lon_deg,alt_ft,ground_ft,agl_ft,on_ground,heading_deg,pitch_deg,"
              "bank_deg,title,name,value");

    // The picture keeps the removed aircraft's trace.
    command({{"cmd", "svg"}});
    std::ifstream svgFile(options.svgPath, std::ios::binary);
    std::stringstream svg;
    svg << svgFile.rdbuf();
    EXPECT_NE(svg.str().find("stroke=\"#8e44ad\""), std::string::npos);
    // The aircraft was removed well before the picture was asked for, so its label can come only
    // from what was kept of it.
    EXPECT_NE(svg.str().find(">TRC1</text>"), std::string::npos);
}

// With stillEveryS a parked object keeps a frame row only now and then, and
// one that moves keeps every frame.
TEST_F(SteppedStandInTest, TraceKeepsStillObjectsOnlyNowAndThen)
{
    start();
    auto* handle = open();
    ASSERT_NE(handle, nullptr);
    definePosition402(handle);
    // This aircraft gets no position after its creation, while the other one gets a new one before
    // every step.
    const auto parked = create(handle, "Test Heavy", "PRK1*", lf_init(47.47, LSZH_LON, 0.0, true));
    const auto moving = create(handle, "Test Heavy", "MOV1", lf_init(47.46, LSZH_LON, 0.0, true));
    ASSERT_NE(parked, 0u);
    ASSERT_NE(moving, 0u);
    command({{"cmd", "trace-start"}, {"stillEveryS", 2}});
    for (int frame = 1; frame <= 150; ++frame) { // 5 s
        // About 1.1 m further north per frame, enough for the aircraft to count as moving in each
        // of them.
        const double block[8] = {47.46 + frame * 0.00001, LSZH_LON, 0.0, 0.0, 0.0, 1500.0, 0.0, 0.0};
        ASSERT_EQ(SimConnect_SetDataOnSimObject(handle, 402, moving, 0, 0, sizeof block, block), SIMCONNECT_OK);
        run(handle, 1.0 / 30.0);
    }
    const auto rows = lf_parseCsv(command({{"cmd", "trace-dump"}})["text"].get<std::string>());
    // Counts an object's frame rows alone, so rows of other kinds do not blur the figures.
    const auto framesOf = [&](std::uint32_t id) {
        return std::count_if(rows.begin(), rows.end(), [&](const auto& row) {
            return row.at("object_id") == std::to_string(id) && row.at("kind") == "frame";
        });
    };
    // Exact, unlike the count for the moving aircraft: the next row would be due at 6 s, and the
    // run ends at 5 s.
    EXPECT_EQ(framesOf(parked), 3); // at 0, 2 and 4 s
    EXPECT_NEAR(static_cast<double>(framesOf(moving)), 150.0, 2.0);
    const auto refused = nlohmann::json::parse(standIn->command(R"({"cmd":"trace-start","stillEveryS":-1})"));
    // The default is true, so an answer that lacks "ok" fails here too.
    EXPECT_FALSE(refused.value("ok", true));
}
