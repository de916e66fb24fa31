// The SimConnect client layer against the simulator stand-in in this
// process, natively and (Windows build) under Wine.
#include "tests/simconnect/standInSupport.h"

#include "simconnect/api/wire.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testWait.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <optional>
#include <set>

using namespace standInSupport;

namespace {

// Ids the client picks for its system event subscriptions: a record comes back under the id it was
// subscribed with, and collector.events() selects by it. They stay clear of 206 to 222, which the
// client event test maps to simulator events, and of 299, which stands for an id that was not
// registered.
constexpr std::uint32_t EVENT_SIM = 201;
constexpr std::uint32_t EVENT_ADDED = 202;
constexpr std::uint32_t EVENT_REMOVED = 203;
constexpr std::uint32_t EVENT_FRAME = 204;
constexpr std::uint32_t EVENT_LOADED = 205;

// Reads a fixed-width text field that may be filled to its last byte: strnlen stops at the first
// NUL or at the capacity, whichever comes first. "DLH4X" in a 32-byte field gives 5 characters,
// and 32 characters without a NUL give 32 instead of a read past the field.
std::string lf_text(const char* field, std::size_t capacity)
{
    return std::string(field, strnlen(field, capacity));
}

} // namespace

class SimConnectApi : public StandInFixture {};

// An open that cannot reach a simulator must return a failure and also clear the caller's handle,
// whatever the reason: no listener, no usable section, or a file that cannot be accepted.
TEST_F(SimConnectApi, OpenFailsWithoutAnAcceptingSimulator)
{
    // A port nobody listens on: bound, then let go.
    const auto unused = testPorts::bindFree([](std::uint16_t p) { return net::gf_tcpListen(p); }).port;
    // The open's last argument, 0, is the config index. The second file has only a section for
    // index 3, so its address must not be used for index 0. The third file's port, 70000, is above
    // 65535, the largest TCP port.
    const struct {
        const char* name;
        std::string config;
    } cases[] = {
        {"nothing listens", "[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=" + std::to_string(unused) + "\n"},
        // The default pipe, which nobody serves here.
        {"no section for the index", "[SimConnect.3]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=500\n"},
        {"a bad file", "[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=70000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setConfig(c.config);
        // Preloaded with a value that is not null, so that the check below proves the failed open
        // wrote nullptr and did not just leave the variable alone.
        SIMCONNECT_HANDLE handle = reinterpret_cast<SIMCONNECT_HANDLE>(1);
        EXPECT_EQ(SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_FAIL);
        EXPECT_EQ(handle, nullptr);
    }
}

TEST_F(SimConnectApi, OpenIsRefusedAsOftenAsToldThenAccepted)
{
    simstandin::Options options;
    options.refuseOpens = 2;
    start(options);
    SIMCONNECT_HANDLE handle = nullptr;
    EXPECT_EQ(SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_FAIL);
    EXPECT_EQ(SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_FAIL);
    EXPECT_EQ(handle, nullptr);
    Collector collector;
    ASSERT_NE(open(collector), nullptr);
    std::uint32_t sendId = 0;
    // Packet ids are counted per session, so the two refused attempts do not show in the new
    // session's count.
    EXPECT_EQ(SimConnect_GetLastSentPacketID(handles.front(), &sendId), SIMCONNECT_OK);
    EXPECT_EQ(sendId, 1u); // the open itself
    const auto log = calls();
    ASSERT_EQ(log.size(), 3u);
    for (const auto& call : log) {
        EXPECT_EQ(call["call"], "Open");
        EXPECT_EQ(call["args"]["name"], "Brindlewax");
    }
}

// An open answered with an exception still returns OK with a handle, because the simulator did
// reply. The refusal is kept and delivered by the first dispatch, after which the session reports
// failure. A caller therefore has to dispatch before it can take the session as accepted.
TEST_F(SimConnectApi, OpenAnsweredWithAnExceptionHandsItToTheFirstDispatch)
{
    simstandin::Options options;
    options.mismatchOpens = 1;
    start(options);
    SIMCONNECT_HANDLE handle = nullptr;
    ASSERT_EQ(SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_OK);
    ASSERT_NE(handle, nullptr);
    // This handle did not come from the fixture's open(), so it is entered in the fixture's list
    // by hand.
    handles.push_back(handle);
    // Sent to a simulator that has closed; the refusal still comes first.
    EXPECT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_SIM, "Sim"), SIMCONNECT_OK);
    Collector collector;
    // Dispatches until the session fails. Exactly one record must have come before that, so the
    // refusal is neither lost with the closed connection nor followed by anything else.
    ASSERT_TRUE(collector.until(handle, [&] { return collector.lastResult == SIMCONNECT_FAIL; }));
    ASSERT_EQ(collector.records.size(), 1u);
    const auto& refusal = collector.records.front().as<SIMCONNECT_RECV_EXCEPTION>();
    EXPECT_EQ(refusal.dwID, SIMCONNECT_RECV_ID_EXCEPTION);
    EXPECT_EQ(refusal.dwException, SIMCONNECT_EXCEPTION_VERSION_MISMATCH);
    EXPECT_EQ(refusal.dwSendID, 1u); // the open

    Collector second;
    ASSERT_NE(open(second), nullptr);
    // The subscription sent after the refusal leaves no entry: the log holds the two opens, and
    // the exception belongs to the first.
    const auto log = calls();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["call"], "Open");
    EXPECT_EQ(log[0]["exception"], SIMCONNECT_EXCEPTION_VERSION_MISMATCH);
    EXPECT_EQ(log[1]["call"], "Open");
    EXPECT_FALSE(log[1].contains("exception"));
}

// The wait for the open's answer can end in three ways, each with its own result: the answer comes
// (OK), the timeout passes (UNANSWERED), or the caller's cancel function returns true (FAIL). Both
// the result and the time taken are checked, since a wait that ends too late would still return
// the right code.
TEST_F(SimConnectApi, OpenWaitsForASlowSimulatorUntilItsTimeOrACancel)
{
    using Clock = std::chrono::steady_clock;
    // Each row gives a window for the elapsed time. An answer after 1.5 s may be measured from
    // 1400 ms on, which leaves 100 ms of slack. In the cancelled row the answer would take 60 s,
    // so returning within 1 s after a cancel at 300 ms shows that the cancel function is asked
    // again and again during the wait.
    const struct {
        const char* name;
        double answerAfterS;
        std::chrono::milliseconds timeout;
        std::optional<std::chrono::milliseconds> cancelAfter;
        SIMCONNECT_HRESULT expected;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    } cases[] = {
        {"answered after 1.5 s", 1.5, SIMCONNECT_OPEN_REPLY_TIMEOUT, std::nullopt, SIMCONNECT_OK, 1400ms, 9s},
        {"no answer in time", 60.0, 500ms, std::nullopt, SIMCONNECT_OPEN_UNANSWERED, 500ms, 2s},
        {"cancelled while waiting", 60.0, SIMCONNECT_OPEN_REPLY_TIMEOUT, 300ms, SIMCONNECT_FAIL, 300ms, 1s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        simstandin::Options options;
        options.openDelayS = c.answerAfterS;
        start(options);
        const auto started = Clock::now();
        // Left empty in the rows without a cancel time, so the open must also accept a function
        // that has no target.
        std::function<bool()> cancelled;
        if (c.cancelAfter) {
            cancelled = [&] { return Clock::now() - started >= *c.cancelAfter; };
        }
        SIMCONNECT_HANDLE handle = nullptr;
        EXPECT_EQ(gf_simConnectOpen(&handle, "Brindlewax", 0, c.timeout, cancelled), c.expected);
        const auto took = Clock::now() - started;
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
        // A handle comes back with OK and with no other result, so a caller that timed out or
        // cancelled has nothing to close.
        EXPECT_EQ(handle != nullptr, c.expected == SIMCONNECT_OK);
        if (handle != nullptr) {
            handles.push_back(handle);
            Collector collector;
            // The wait inside the open must not swallow the answer: the OPEN record is still the
            // first one the dispatch delivers.
            ASSERT_TRUE(collector.until(handle, [&] { return !collector.records.empty(); }));
            EXPECT_EQ(collector.records.front().header().dwID, SIMCONNECT_RECV_ID_OPEN);
        }
        EXPECT_EQ(calls().size(), 1u) << "one connection, one open";
        TearDown();
        handles.clear();
    }
}

// An unknown key is skipped without giving up its section. Port stands after the unknown key here,
// so the opens succeed only if reading went on past it. The file also uses CRLF line ends, which
// must not become part of the values.
TEST_F(SimConnectApi, UnknownKeysAreLoggedOnceAndTheirSectionStillCounts)
{
    testFiles::LogCapture log("simCfgUnknownKey");
    start();
    setConfig("[SimConnect]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nMaxSendSize=1\r\nPort=" + std::to_string(port) +
              "\r\n");
    // The config is needed for both opens, yet the message must appear once: a program that keeps
    // retrying its connection would otherwise fill the log with it.
    for (int i = 0; i < 2; ++i) {
        Collector collector;
        auto* handle = open(collector);
        ASSERT_NE(handle, nullptr);
        SimConnect_Close(handle);
        handles.clear();
    }
    const auto ignored = log.linesContaining("SimConnect.cfg line 4: unknown key 'MaxSendSize' ignored");
    EXPECT_EQ(ignored.size(), 1u);
}

// An address that names another PC is turned into a pipe path on that PC and really tried. The
// .invalid domain is reserved and does not resolve, so the attempt fails without depending on the
// network the test runs in.
TEST_F(SimConnectApi, AnotherPcsPipeIsTriedAndItsFailureLoggedOnce)
{
    testFiles::LogCapture log("simRemotePipe");
    setConfig("[SimConnect]\nProtocol=Pipe\nAddress=bwx-sim.invalid\n");
    for (int i = 0; i < 2; ++i) {
        SIMCONNECT_HANDLE handle = nullptr;
        EXPECT_EQ(SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_FAIL);
        EXPECT_EQ(handle, nullptr);
    }
    // Two failed opens, one line: the failure is logged for the first attempt and not repeated for
    // the second. The path shows the default pipe name, since the file gives no Port.
    const auto failed =
        log.linesContaining("pipe \\\\bwx-sim.invalid\\pipe\\Microsoft Flight Simulator\\SimConnect cannot be opened");
    ASSERT_EQ(failed.size(), 1u);
    // The system's own error, not a refusal of the name.
    EXPECT_EQ(failed[0].find(fmt::format("(error {})", npipe::ERR_INVALID_NAME)), std::string::npos) << failed[0];
}

TEST_F(SimConnectApi, TheWorkingFoldersConfigIsNotRead)
{
    start();
    const TempDir elsewhere("bwx-simcwd");
    testFiles::writeFile(elsewhere / "SimConnect.cfg",
                         "[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=" + std::to_string(port) + "\n");
    // Clears the config folder, so that a folder set earlier cannot decide the outcome in place of
    // the working folder.
    scwire::gf_setConfigFolder(std::nullopt);
    {
        // Declared after the temporary folder and in an inner block, so the change of directory
        // ends before that folder is destroyed.
        const ScopedWorkingFolder moved(elsewhere.path());
        SIMCONNECT_HANDLE handle = nullptr;
        SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0);
        if (handle != nullptr) {
            SimConnect_Close(handle); // another simulator on the default pipe
        }
    }
    EXPECT_TRUE(calls().empty());
}

TEST_F(SimConnectApi, OpenRecordNamesTheSimulatorAndItsVersion)
{
    const struct {
        simstandin::SimVersion sim;
        const char* name;
        std::uint32_t major;
        std::uint32_t minor;
    } cases[] = {
        {simstandin::SimVersion::Msfs2020, "KittyHawk", 11, 0},
        {simstandin::SimVersion::Msfs2024, "SunRise", 12, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        simstandin::Options options;
        options.sim = c.sim;
        start(options);
        Collector collector;
        auto* handle = open(collector);
        ASSERT_NE(handle, nullptr);
        // The fixture's open() has already collected the OPEN record, so it is the collector's
        // first and needs no further dispatch.
        const auto& record = collector.records.front().as<SIMCONNECT_RECV_OPEN>();
        EXPECT_EQ(record.dwID, SIMCONNECT_RECV_ID_OPEN);
        EXPECT_EQ(record.dwSize, sizeof(SIMCONNECT_RECV_OPEN) + 8); // and the two reserved fields
        EXPECT_EQ(lf_text(record.szApplicationName, sizeof record.szApplicationName), c.name);
        EXPECT_EQ(record.dwApplicationVersionMajor, c.major);
        EXPECT_EQ(record.dwApplicationVersionMinor, c.minor);
        EXPECT_EQ(record.dwApplicationBuildMajor, 282174u);
        EXPECT_EQ(record.dwApplicationBuildMinor, 999u);
        // A running flight answers the "Sim" subscription with 1.
        ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_SIM, "Sim"), SIMCONNECT_OK);
        ASSERT_TRUE(collector.until(handle, [&] { return !collector.events(EVENT_SIM).empty(); }));
        EXPECT_EQ(collector.events(EVENT_SIM).front()->as<SIMCONNECT_RECV_EVENT>().dwData, 1u);
        TearDown();
        handles.clear();
    }
}

// A data block has no field names or offsets in it: values lie back to back in the order they were
// added to the definition, in the type and unit asked for. The program reads the blocks as plain
// structures, so any shift here would give it wrong values without an error.
TEST_F(SimConnectApi, UserBlocksAreLaidOutAsTheClientDefinedThem)
{
    start();
    Collector collector;
    auto* handle = open(collector);
    ASSERT_NE(handle, nullptr);
    define(handle, 407, {{"TITLE", nullptr, SIMCONNECT_DATATYPE_STRINGV}});
    define(handle, 408, {{"ATC MODEL", nullptr, SIMCONNECT_DATATYPE_STRING32}});
    define(handle, 409, {{"SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64}});
    // Twelve values of 8 bytes make a 96-byte block. The offset of a value is its place in this
    // list times 8: altitude is the sixth, at 5 * 8 = 40, height above ground at 48, zulu time at
    // 64 and the light mask at 88.
    define(handle, 403,
           {{"Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
            {"Plane Longitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
            {"Plane Pitch degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
            {"Plane Bank degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
            {"Plane Heading degrees true", "radians", SIMCONNECT_DATATYPE_FLOAT64},
            {"Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
            {"Plane Alt Above Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
            {"Ground Velocity", "knots", SIMCONNECT_DATATYPE_FLOAT64},
            {"ZULU TIME", "Seconds", SIMCONNECT_DATATYPE_INT64},
            {"ZULU DAY OF YEAR", "Number", SIMCONNECT_DATATYPE_INT64},
            {"ZULU YEAR", "Number", SIMCONNECT_DATATYPE_INT64},
            {"LIGHT STATES", "Mask", SIMCONNECT_DATATYPE_INT64}});
    // The user moves first, so the values are not the scenario's defaults.
    command({{"cmd", "user"}, {"latDeg", 47.4600}, {"lonDeg", 8.5500}, {"headingDeg", 90.0}, {"groundSpeedKt", 0}});
    for (const std::uint32_t request : {106u, 107u, 109u}) {
        // Pairs each request with its definition: 106 with 407, 107 with 408 and 109 with 403.
        // Definition 409 is requested further down.
        const std::uint32_t define = request == 106 ? 407 : request == 107 ? 408 : 403;
        ASSERT_EQ(SimConnect_RequestDataOnSimObject(handle, request, define, SIMCONNECT_OBJECT_ID_USER,
                                                    SIMCONNECT_PERIOD_ONCE),
                  SIMCONNECT_OK);
    }
    // Waiting for the last request is enough: replies come in the order of the requests, so those
    // for 106 and 107 are in by then.
    ASSERT_TRUE(collector.until(handle, [&] { return collector.data(109).size() == 1; }));

    const auto& title = *collector.data(106).at(0);
    EXPECT_EQ(title.size, 40u + 22u); // "Test Liner 320 Livery" + NUL: the stand-in pads no STRINGV by default
    EXPECT_STREQ(title.block(), "Test Liner 320 Livery");
    EXPECT_EQ(title.as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwObjectID, USER_ID);

    const auto& model = *collector.data(107).at(0);
    // A STRING32 takes its full 32 bytes however short the text is, unlike the STRINGV above. The
    // 40 in these sizes is the record's header before the block.
    EXPECT_EQ(model.size, 40u + 32u);
    EXPECT_STREQ(model.block(), "A320");

    const auto& user = *collector.data(109).at(0);
    const auto& header = user.as<SIMCONNECT_RECV_SIMOBJECT_DATA>();
    EXPECT_EQ(header.dwID, SIMCONNECT_RECV_ID_SIMOBJECT_DATA);
    EXPECT_EQ(user.size, 40u + 96u);
    EXPECT_EQ(header.dwObjectID, USER_ID);
    EXPECT_EQ(header.dwDefineID, 403u);
    EXPECT_EQ(header.dwDefineCount, 12u);
    EXPECT_NEAR(user.at<double>(0), 47.46, 1e-9);
    EXPECT_NEAR(user.at<double>(8), 8.55, 1e-9);
    EXPECT_NEAR(user.at<double>(32), std::numbers::pi / 2.0, 1e-9);
    EXPECT_NEAR(user.at<double>(40), ZURICH_ELEVATION_FT, 1e-9); // on the ground at the airport
    EXPECT_NEAR(user.at<double>(48), 0.0, 1e-9);
    EXPECT_NEAR(user.at<double>(56), 0.0, 1e-9);
    // 2024-02-29T12:34:56Z, a few seconds on at most.
    EXPECT_GE(user.at<std::int64_t>(64), 12 * 3600 + 34 * 60 + 56);
    // The clock runs on during the test, so a minute is allowed: from 45296 s (12:34:56) to 45356
    // s (12:35:56).
    EXPECT_LE(user.at<std::int64_t>(64), 12 * 3600 + 35 * 60 + 56);
    // Days count from 1 in January: 31 + 29 = 60 for the leap day.
    EXPECT_EQ(user.at<std::int64_t>(72), 60);
    EXPECT_EQ(user.at<std::int64_t>(80), 2024);
    EXPECT_EQ(user.at<std::int64_t>(88), 0x3); // nav and beacon

    // In the air: the altitude as set, the ground below it.
    command({{"cmd", "user"}, {"onGround", false}, {"altitudeFt", 3416.0}});
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(handle, 110, 409, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE),
              SIMCONNECT_OK);
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(handle, 111, 403, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE),
              SIMCONNECT_OK);
    ASSERT_TRUE(collector.until(handle, [&] { return collector.data(111).size() == 1; }));
    EXPECT_EQ(collector.data(110).at(0)->at<std::int64_t>(0), 0);
    // Height above ground is altitude less ground elevation: 3416 - 1416 = 2000 ft. The earlier
    // value at this offset was 0, so the block follows the change to flight.
    EXPECT_NEAR(collector.data(111).at(0)->at<double>(48), 2000.0, 1e-9);
}

// A SECOND request repeats by itself while the flight runs, pauses when it stops and resumes
// without a new request. Each change of the flight state is also announced by a "Sim" event, 1 for
// running and 0 for stopped.
TEST_F(SimConnectApi, PerSecondRepliesFollowTheFlight)
{
    start();
    Collector collector;
    auto* handle = open(collector);
    ASSERT_NE(handle, nullptr);
    define(handle, 409, {{"SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64}});
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_SIM, "Sim"), SIMCONNECT_OK);
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(handle, 108, 409, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND),
              SIMCONNECT_OK);
    collector.during(handle, 2500ms);
    // At about 0, 1 and 2 seconds.
    const auto replies = collector.data(108).size();
    EXPECT_GE(replies, 2u);
    EXPECT_LE(replies, 4u);
    EXPECT_EQ(collector.data(108).front()->at<std::int64_t>(0), 1);

    command({{"cmd", "flight"}, {"running", false}});
    ASSERT_TRUE(collector.until(handle, [&] { return collector.events(EVENT_SIM).size() == 2; }));
    EXPECT_EQ(collector.events(EVENT_SIM).back()->as<SIMCONNECT_RECV_EVENT>().dwData, 0u);
    // Counted only after the stop event has arrived, so replies sent before the stop are already
    // included. The 1.5 s that follow are longer than one period, so a reply that still came would
    // be noticed.
    const auto whileRunning = collector.data(108).size();
    collector.during(handle, 1500ms);
    EXPECT_EQ(collector.data(108).size(), whileRunning);

    command({{"cmd", "flight"}, {"running", true}});
    ASSERT_TRUE(collector.until(
        handle, [&] { return collector.data(108).size() > whileRunning; }, 3000ms));
    // The reply that ended the wait came after the event, so the client learns that the flight
    // runs before its data resumes.
    EXPECT_EQ(collector.events(EVENT_SIM).back()->as<SIMCONNECT_RECV_EVENT>().dwData, 1u);
}

// Follows one aircraft through the ways the client gets to know it: the ObjectAdded event, the
// assigned id for its create request, its static data, and the listing by type. All of them must
// carry the same object id.
TEST_F(SimConnectApi, CreatedAircraftIsAnnouncedAndListedByType)
{
    start();
    Collector collector;
    auto* handle = open(collector);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_ADDED, "ObjectAdded"), SIMCONNECT_OK);
    defineByType404(handle);
    define(handle, 405,
           {{"Static CG to Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
            {"Static Pitch", "radians", SIMCONNECT_DATATYPE_FLOAT64}});
    ASSERT_EQ(
        SimConnect_AICreateNonATCAircraft(handle, "Test Heavy", "DLH4X", initPosition(47.4700, 8.5492, true), 104),
        SIMCONNECT_OK);
    ASSERT_TRUE(collector.until(handle, [&] { return !collector.events(EVENT_ADDED).empty(); }));
    const auto& added = collector.events(EVENT_ADDED).front()->as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>();
    EXPECT_EQ(added.dwID, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE);
    EXPECT_EQ(added.eObjType, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
    // For this event dwData holds the object id. It is the key for the later requests, and the
    // assigned id record below ties it to create request 104.
    const std::uint32_t objectId = added.dwData;
    EXPECT_GT(objectId, USER_ID);
    ASSERT_TRUE(collector.until(handle, [&] { return collector.count(SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID) == 1; }));
    const auto& assigned =
        collector.withId(SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID).front()->as<SIMCONNECT_RECV_ASSIGNED_OBJECT_ID>();
    EXPECT_EQ(assigned.dwRequestID, 104u);
    EXPECT_EQ(assigned.dwObjectID, objectId);

    // Static data of the title, for the new object.
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(handle, 102, 405, objectId, SIMCONNECT_PERIOD_ONCE), SIMCONNECT_OK);
    // The radius is in metres and counts from the user aircraft. The static data was requested
    // first, so its single reply is in by the time the three listing entries are.
    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(handle, 101, 404, 10000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT),
              SIMCONNECT_OK);
    ASSERT_TRUE(collector.until(handle, [&] { return collector.data(101).size() == 3; }));
    const auto& cg = *collector.data(102).at(0);
    EXPECT_EQ(cg.as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwObjectID, objectId);
    EXPECT_DOUBLE_EQ(cg.at<double>(0), 11.5);
    EXPECT_DOUBLE_EQ(cg.at<double>(8), 0.01);

    // Within 10 km: the new aircraft and the two foreign ones nearby, never the user.
    struct Seen {
        double aglFt;
        double groundFt;
        std::int64_t onGround;
        std::string atcId;
    };
    std::map<std::uint32_t, Seen> seen;
    std::uint32_t entry = 0;
    for (const auto* record : collector.data(101)) {
        const auto& header = record->as<SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE>();
        EXPECT_EQ(header.dwID, SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE);
        // Entries are numbered from 1 and arrive in order, and each carries the total. A client
        // can tell that the list is complete when the number equals dwoutof.
        EXPECT_EQ(header.dwentrynumber, ++entry);
        EXPECT_EQ(header.dwoutof, 3u);
        // The block is two doubles, an INT64 and a STRING32: 8 + 8 + 8 + 32 = 56 bytes, with the
        // text at offset 24.
        EXPECT_EQ(record->size, 40u + 56u);
        seen[header.dwObjectID] = {record->at<double>(0), record->at<double>(8), record->at<std::int64_t>(16),
                                   lf_text(record->block() + 24, 32)};
    }
    ASSERT_EQ(seen.size(), 3u);
    ASSERT_TRUE(seen.contains(objectId));
    EXPECT_EQ(seen[objectId].atcId, "DLH4X");
    // The value equals the static CG height read above: an aircraft on the ground is still 11.5 ft
    // up, because the height is taken at its centre of gravity and not at its wheels.
    EXPECT_DOUBLE_EQ(seen[objectId].aglFt, 11.5); // standing on its wheels
    EXPECT_DOUBLE_EQ(seen[objectId].groundFt, ZURICH_ELEVATION_FT);
    EXPECT_EQ(seen[objectId].onGround, 1);
    // 900 and 901 are the scenario's foreign aircraft. Indexing an id that is missing would insert
    // an empty entry, whose atcId then fails the comparison.
    EXPECT_EQ(seen[900].atcId, "SWR2");
    EXPECT_DOUBLE_EQ(seen[900].aglFt, 2600.0);
    EXPECT_EQ(seen[900].onGround, 0);
    EXPECT_EQ(seen[901].atcId, "EZY1*");
    EXPECT_EQ(seen[901].onGround, 1);

    const auto listed = object(objectId);
    EXPECT_EQ(listed["title"], "Test Heavy");
    EXPECT_EQ(listed["tailNumber"], "DLH4X");
    EXPECT_EQ(listed["kind"], "ai");
}

// A failed create yields no object id, so the send id in the exception is the client's only link
// to the call that failed. The bad create sits between two good ones to show that the right call
// is named and that the session goes on.
TEST_F(SimConnectApi, RefusedTitleFailsWithTheCallsSendId)
{
    const struct {
        const char* name;
        bool byCommandLine;
    } cases[] = {{"command line", true}, {"control channel", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        simstandin::Options options;
        if (c.byCommandLine) {
            options.refusedTitles.push_back("Broken Livery");
        }
        start(options);
        if (!c.byCommandLine) {
            // Given in lower case while the create below uses capitals: refused titles are
            // compared without regard to case.
            command({{"cmd", "refuse-title"}, {"title", "broken livery"}});
        }
        Collector collector;
        auto* handle = open(collector);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_ADDED, "ObjectAdded"), SIMCONNECT_OK);
        ASSERT_EQ(SimConnect_AICreateNonATCAircraft(handle, "Good Livery", "OK1", initPosition(47.47, 8.55, true), 104),
                  SIMCONNECT_OK);
        ASSERT_EQ(
            SimConnect_AICreateNonATCAircraft(handle, "Broken Livery", "BAD1", initPosition(47.47, 8.55, true), 104),
            SIMCONNECT_OK);
        // Must be read right after the bad create. The next call takes a new id, and the last-sent
        // id would then name the wrong create.
        std::uint32_t sendId = 0;
        ASSERT_EQ(SimConnect_GetLastSentPacketID(handle, &sendId), SIMCONNECT_OK);
        ASSERT_EQ(SimConnect_AICreateNonATCAircraft(handle, "Good Livery", "OK2", initPosition(47.47, 8.55, true), 104),
                  SIMCONNECT_OK);
        // The second addition belongs to the create sent after the bad one, so the exception has
        // arrived by then and needs no wait of its own.
        ASSERT_TRUE(collector.until(handle, [&] { return collector.events(EVENT_ADDED).size() == 2; }));
        const auto exceptions = collector.withId(SIMCONNECT_RECV_ID_EXCEPTION);
        ASSERT_EQ(exceptions.size(), 1u);
        const auto& failed = exceptions.front()->as<SIMCONNECT_RECV_EXCEPTION>();
        EXPECT_EQ(failed.dwException, SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED);
        EXPECT_EQ(failed.dwSendID, sendId);
        TearDown();
        handles.clear();
    }
}

TEST_F(SimConnectApi, OnlyInstalledTitlesAreCreated)
{
    simstandin::Options options;
    // The escapes are the UTF-8 bytes of a u with umlaut. The letter after them must not be a hex
    // digit, or the compiler would read it as part of the escape.
    options.installedTitles = std::vector<std::string>{"Good Livery", "Z\xC3\xBCrich Livery", "Broken Livery"};
    options.refusedTitles.push_back("Broken Livery"); // installed, yet refused
    start(options);
    Collector collector;
    auto* handle = open(collector);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_ADDED, "ObjectAdded"), SIMCONNECT_OK);
    const struct {
        const char* title;
        const char* tail;
        bool created;
    } cases[] = {
        {"Good Livery", "OK1", true},          {"GOOD LIVERY", "OK2", true}, // titles compare upper-cased
        {"Z\xC3\xBCrich Livery", "OK3", true}, {"Missing Livery", "NONE1", false},
        {"Good Livery 2", "NONE2", false},     {"Broken Livery", "BAD1", false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SimConnect_AICreateNonATCAircraft(handle, c.title, c.tail, initPosition(47.47, 8.55, true), 104),
                  SIMCONNECT_OK);
    }
    handled(handle);
    ASSERT_TRUE(collector.until(handle, [&] { return collector.events(EVENT_ADDED).size() == 3; }));
    ASSERT_TRUE(collector.until(handle, [&] { return collector.count(SIMCONNECT_RECV_ID_EXCEPTION) == 3; }));
    for (const auto& exception : collector.withId(SIMCONNECT_RECV_ID_EXCEPTION)) {
        EXPECT_EQ(exception->as<SIMCONNECT_RECV_EXCEPTION>().dwException, SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED);
    }

    // Keyed by the title as the client sent it, so the two spellings of the good livery have an
    // entry each.
    std::map<std::string, bool> created;
    const auto log = calls();
    for (const auto& entry : log) {
        if (entry["call"] == "AICreateNonATCAircraft") {
            created[entry["args"]["title"].get<std::string>()] = !entry.contains("exception");
            if (entry.contains("exception")) {
                // 22 is the number of the create failure checked by name above; the log stores the
                // plain number.
                EXPECT_EQ(entry["exception"], 22);
            }
        }
    }
    std::set<std::string> listed;
    // The reply is held in a variable because the loop refers into its objects array for as long
    // as it runs.
    const auto list = command({{"cmd", "list"}});
    for (const auto& entry : list["objects"]) {
        if (entry["kind"] == "ai") {
            listed.insert(entry["title"].get<std::string>());
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(created.contains(c.title));
        EXPECT_EQ(created[c.title], c.created);
        EXPECT_EQ(listed.contains(c.title), c.created);
    }
}

TEST_F(SimConnectApi, SetDataMovesTheObject)
{
    start();
    Collector collector;
    auto* handle = open(collector);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_ADDED, "ObjectAdded"), SIMCONNECT_OK);
    definePosition402(handle);
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(handle, "Any Livery", "MOVE1", initPosition(47.47, 8.55, true), 104),
              SIMCONNECT_OK);
    ASSERT_TRUE(collector.until(handle, [&] { return !collector.events(EVENT_ADDED).empty(); }));
    // The add/remove record begins with the plain event record, so reading it as one is enough
    // when just the id is wanted.
    const std::uint32_t objectId = collector.events(EVENT_ADDED).front()->as<SIMCONNECT_RECV_EVENT>().dwData;

    const double block[8] = {47.5, 8.6, -0.05, 0.1, std::numbers::pi, 4200.0, 12.5, 165.0};
    ASSERT_EQ(SimConnect_SetDataOnSimObject(handle, 402, objectId, 0, 0, sizeof block, block), SIMCONNECT_OK);
    // Wrong size, and an object that does not exist: exceptions naming the call.
    ASSERT_EQ(SimConnect_SetDataOnSimObject(handle, 402, objectId, 0, 0, 56, block), SIMCONNECT_OK);
    std::uint32_t shortSend = 0;
    SimConnect_GetLastSentPacketID(handle, &shortSend);
    ASSERT_EQ(SimConnect_SetDataOnSimObject(handle, 402, 4242, 0, 0, sizeof block, block), SIMCONNECT_OK);
    std::uint32_t unknownSend = 0;
    SimConnect_GetLastSentPacketID(handle, &unknownSend);
    // Both exceptions come in the order of the calls, which is why they are checked by position.
    ASSERT_TRUE(collector.until(handle, [&] { return collector.count(SIMCONNECT_RECV_ID_EXCEPTION) == 2; }));
    const auto exceptions = collector.withId(SIMCONNECT_RECV_ID_EXCEPTION);
    EXPECT_EQ(exceptions[0]->as<SIMCONNECT_RECV_EXCEPTION>().dwException, SIMCONNECT_EXCEPTION_SIZE_MISMATCH);
    EXPECT_EQ(exceptions[0]->as<SIMCONNECT_RECV_EXCEPTION>().dwSendID, shortSend);
    EXPECT_EQ(exceptions[1]->as<SIMCONNECT_RECV_EXCEPTION>().dwException, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    EXPECT_EQ(exceptions[1]->as<SIMCONNECT_RECV_EXCEPTION>().dwSendID, unknownSend);

    const auto moved = object(objectId);
    EXPECT_DOUBLE_EQ(moved["latDeg"].get<double>(), 47.5);
    EXPECT_DOUBLE_EQ(moved["lonDeg"].get<double>(), 8.6);
    // -0.05 rad is about -2.86 degrees, and the heading of pi below becomes 180.
    EXPECT_NEAR(moved["pitchDeg"].get<double>(), -0.05 * 180.0 / std::numbers::pi, 1e-9);
    EXPECT_NEAR(moved["headingDeg"].get<double>(), 180.0, 1e-9);
    EXPECT_DOUBLE_EQ(moved["altitudeFt"].get<double>(), 4200.0);
    EXPECT_NEAR(moved["verticalSpeedFps"].get<double>(), 12.5, 1e-9);
    EXPECT_NEAR(moved["trueAirspeedKt"].get<double>(), 165.0, 1e-9);
    EXPECT_EQ(moved["onGround"], false);
    // One update: neither the short block nor the one for object 4242 was applied to this
    // aircraft.
    EXPECT_EQ(moved["positionUpdates"], 1);
}

TEST_F(SimConnectApi, ClientEventsChangeTheObjectByTheirMappedName)
{
    start();
    Collector collector;
    auto* handle = open(collector);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_ADDED, "ObjectAdded"), SIMCONNECT_OK);
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(handle, "Any Livery", "EVT1", initPosition(47.47, 8.55, true), 104),
              SIMCONNECT_OK);
    ASSERT_TRUE(collector.until(handle, [&] { return !collector.events(EVENT_ADDED).empty(); }));
    const std::uint32_t objectId = collector.events(EVENT_ADDED).front()->as<SIMCONNECT_RECV_EVENT>().dwData;

    // The rows build on each other, so their order matters. By the first ALL_LIGHTS_TOGGLE landing
    // is off again but other lights are on, so the toggle clears the mask; the second finds none
    // on and sets 0x31F, seven bits for the seven lights switched in the rows above. 16383 is full
    // travel and reads back as 100 percent.
    const struct {
        std::uint32_t eventId;
        const char* name;
        std::uint32_t data;
        const char* pointer; // into the object's "list" entry
        nlohmann::json expected;
    } cases[] = {
        {207, "NAV_LIGHTS_SET", 1, "/lights/nav", true},
        {206, "BEACON_LIGHTS_SET", 1, "/lights/beacon", true},
        {210, "LANDING_LIGHTS_SET", 1, "/lights/landing", true},
        {208, "TAXI_LIGHTS_SET", 1, "/lights/taxi", true},
        {209, "STROBES_SET", 1, "/lights/strobe", true},
        {212, "LOGO_LIGHTS_SET", 1, "/lights/logo", true},
        {211, "CABIN_LIGHTS_SET", 1, "/lights/cabin", true},
        {210, "LANDING_LIGHTS_SET", 0, "/lights/landing", false},
        {213, "ALL_LIGHTS_TOGGLE", 0, "/lights/mask", 0}, // some on: all off
        {213, "ALL_LIGHTS_TOGGLE", 0, "/lights/mask", 0x31F},
        {219, "GEAR_SET", 0, "/gearDown", false},
        {217, "FLAPS_SET", 16383, "/flapsPct", 100.0},
        {218, "SPOILERS_SET", 0, "/spoilersPct", 0.0},
        {222, "THROTTLE_SET", 16383, "/throttlePct/1", 100.0},
        {220, "ENGINE_AUTO_START", 0, "/enginesRunning", true},
        {221, "ENGINE_AUTO_SHUTDOWN", 0, "/enginesRunning", false},
        {214, "FREEZE_LATITUDE_LONGITUDE_SET", 1, "/frozen/latLon", true},
        {215, "FREEZE_ALTITUDE_SET", 1, "/frozen/altitude", true},
        {216, "FREEZE_ATTITUDE_SET", 1, "/frozen/attitude", true},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SimConnect_MapClientEventToSimEvent(handle, c.eventId, c.name), SIMCONNECT_OK);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.name, c.data));
        // Flaps go out between two releases of AI control, as the program sends them.
        const bool flaps = c.eventId == 217;
        if (flaps) {
            ASSERT_EQ(SimConnect_AIReleaseControl(handle, objectId, 103), SIMCONNECT_OK);
        }
        ASSERT_EQ(SimConnect_TransmitClientEvent(handle, objectId, c.eventId, c.data, 301, 0), SIMCONNECT_OK);
        if (flaps) {
            ASSERT_EQ(SimConnect_AIReleaseControl(handle, objectId, 103), SIMCONNECT_OK);
        }
        // Calls are queued in the client until a wait or dispatch sends them. The object state
        // below comes over the control channel, which does not touch this handle, so without this
        // line the event would not leave the client.
        ASSERT_EQ(gf_simConnectWait(handle, 0ms), SIMCONNECT_OK); // sends them
        nlohmann::json state;
        ASSERT_TRUE(testWait::until(
            [&] {
                // Kept outside the lambda so that a timeout can print the last state seen.
                state = object(objectId);
                return state[nlohmann::json::json_pointer(c.pointer)] == c.expected;
            },
            5s))
            << state.dump();
    }
    EXPECT_EQ(object(objectId)["released"], true);

    // The call log keeps the order and the mapped names.
    std::vector<std::string> order;
    std::uint32_t lastPacket = 0;
    for (const auto& call : calls()) {
        // Packet ids must rise strictly through the log, so no call was repeated or overtook
        // another.
        EXPECT_GT(call["packet"].get<std::uint32_t>(), lastPacket);
        lastPacket = call["packet"];
        if (call["call"] == "AIReleaseControl") {
            order.push_back("release");
        } else if (call["call"] == "TransmitClientEvent" && call["args"]["event"] == "FLAPS_SET") {
            order.push_back("flaps");
        }
    }
    // The flaps event must stay between its two releases even though all three go out in one
    // flush.
    EXPECT_EQ(order, (std::vector<std::string>{"release", "flaps", "release"}));

    // An event id never mapped, and an unknown object.
    ASSERT_EQ(SimConnect_TransmitClientEvent(handle, objectId, 299, 1, 301, 0), SIMCONNECT_OK);
    ASSERT_EQ(SimConnect_TransmitClientEvent(handle, 4242, 207, 1, 301, 0), SIMCONNECT_OK);
    // Both calls were accepted locally; the simulator answers both with the same exception,
    // whether it is the event or the object that it does not know.
    ASSERT_TRUE(collector.until(handle, [&] { return collector.count(SIMCONNECT_RECV_ID_EXCEPTION) == 2; }));
    for (const auto* record : collector.withId(SIMCONNECT_RECV_ID_EXCEPTION)) {
        EXPECT_EQ(record->as<SIMCONNECT_RECV_EXCEPTION>().dwException, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    }
}

// A removal is confirmed by the ObjectRemoved event, and a call on an id that is gone, unknown or
// not the client's to remove is answered by an exception and no removal event.
TEST_F(SimConnectApi, RemovalIsAnnouncedAndAnUnknownIdRaisesAnException)
{
    start();
    Collector collector;
    auto* handle = open(collector);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_ADDED, "ObjectAdded"), SIMCONNECT_OK);
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_REMOVED, "ObjectRemoved"), SIMCONNECT_OK);
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(handle, "Any Livery", "GONE1", initPosition(47.47, 8.55, true), 104),
              SIMCONNECT_OK);
    ASSERT_TRUE(collector.until(handle, [&] { return !collector.events(EVENT_ADDED).empty(); }));
    const std::uint32_t objectId = collector.events(EVENT_ADDED).front()->as<SIMCONNECT_RECV_EVENT>().dwData;

    ASSERT_EQ(SimConnect_AIRemoveObject(handle, objectId, 105), SIMCONNECT_OK);
    ASSERT_TRUE(collector.until(handle, [&] { return !collector.events(EVENT_REMOVED).empty(); }));
    const auto& removed = collector.events(EVENT_REMOVED).front()->as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>();
    EXPECT_EQ(removed.dwData, objectId);
    EXPECT_EQ(removed.eObjType, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
    EXPECT_TRUE(object(objectId).is_null());

    const struct {
        const char* name;
        std::function<SIMCONNECT_HRESULT()> call;
        SIMCONNECT_EXCEPTION expected;
    } cases[] = {
        {"removed again", [&] { return SimConnect_AIRemoveObject(handle, objectId, 105); },
         SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID},
        {"release of a removed object", [&] { return SimConnect_AIReleaseControl(handle, objectId, 103); },
         SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID},
        {"flight plan of an unknown object", [&] { return SimConnect_AISetAircraftFlightPlan(handle, 4242, "x", 110); },
         SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID},
        {"the user aircraft", [&] { return SimConnect_AIRemoveObject(handle, USER_ID, 105); },
         SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row with no records, so that the counts below belong to this call alone. It
        // also ends the records that the reference to the removal event points into, so that
        // reference must not be used from here on.
        collector.records.clear();
        ASSERT_EQ(c.call(), SIMCONNECT_OK);
        std::uint32_t sendId = 0;
        SimConnect_GetLastSentPacketID(handle, &sendId);
        ASSERT_TRUE(collector.until(handle, [&] { return collector.count(SIMCONNECT_RECV_ID_EXCEPTION) == 1; }));
        const auto& exception = collector.withId(SIMCONNECT_RECV_ID_EXCEPTION).front()->as<SIMCONNECT_RECV_EXCEPTION>();
        EXPECT_EQ(exception.dwException, c.expected);
        // The id was read after the row's one call, so it names exactly that call.
        EXPECT_EQ(exception.dwSendID, sendId);
        EXPECT_TRUE(collector.events(EVENT_REMOVED).empty());
    }
}

TEST_F(SimConnectApi, FramesArriveAtTheRateWhileTheFlightRuns)
{
    simstandin::Options options;
    options.frameRate = 50.0;
    start(options);
    Collector collector;
    auto* handle = open(collector);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_FRAME, "Frame"), SIMCONNECT_OK);
    collector.during(handle, 2000ms);
    const auto frames = collector.events(EVENT_FRAME);
    // 100 in two seconds; a loaded machine may lose a few.
    EXPECT_GE(frames.size(), 60u);
    // The upper bound catches a frame event sent twice, which would give about 200.
    EXPECT_LE(frames.size(), 110u);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front()->header().dwID, SIMCONNECT_RECV_ID_EVENT_FRAME);
    EXPECT_FLOAT_EQ(frames.front()->as<SIMCONNECT_RECV_EVENT_FRAME>().fFrameRate, 50.0f);

    command({{"cmd", "flight"}, {"running", false}});
    // Gives frames sent before the stop time to arrive before the count is taken. At 50 a second
    // the 500 ms after it would bring about 25 more if they still came.
    collector.during(handle, 200ms);
    const auto stopped = collector.events(EVENT_FRAME).size();
    collector.during(handle, 500ms);
    EXPECT_EQ(collector.events(EVENT_FRAME).size(), stopped);
}

TEST_F(SimConnectApi, InjectedRecordsReachTheDispatch)
{
    start();
    Collector collector;
    auto* handle = open(collector);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_LOADED, "FlightLoaded"), SIMCONNECT_OK);
    // The commands travel on a different channel from the session's calls. The subscription has to
    // be handled first, or the events could be raised before anyone is subscribed to them.
    handled(handle);
    command({{"cmd", "loaded"}, {"file", "flights\\other.FLT"}});
    command({{"cmd", "loaded"}, {"record", "event"}});
    command({{"cmd", "exception"}, {"exception", 23}, {"sendId", 77}, {"index", 2}});
    ASSERT_TRUE(collector.until(handle, [&] {
        return collector.events(EVENT_LOADED).size() == 2 && collector.count(SIMCONNECT_RECV_ID_EXCEPTION) == 1;
    }));
    // Both come under the one subscribed id but as different record types, with and without a file
    // name. A client must look at dwID before it reads szFileName.
    const auto loaded = collector.events(EVENT_LOADED);
    EXPECT_EQ(loaded[0]->header().dwID, SIMCONNECT_RECV_ID_EVENT_FILENAME);
    const auto& file = loaded[0]->as<SIMCONNECT_RECV_EVENT_FILENAME>();
    EXPECT_EQ(lf_text(file.szFileName, sizeof file.szFileName), "flights\\other.FLT");
    EXPECT_EQ(loaded[1]->header().dwID, SIMCONNECT_RECV_ID_EVENT);
    const auto& exception = collector.withId(SIMCONNECT_RECV_ID_EXCEPTION).front()->as<SIMCONNECT_RECV_EXCEPTION>();
    EXPECT_EQ(exception.dwException, 23u);
    EXPECT_EQ(exception.dwSendID, 77u);
    EXPECT_EQ(exception.dwIndex, 2u);
}

// A simulator that quits first says so and then closes. The client gets the QUIT record as its
// last one, and from then on dispatching and sending both fail on this handle.
TEST_F(SimConnectApi, QuitSendsQuitThenClosesAndTheSessionFails)
{
    start();
    Collector collector;
    auto* handle = open(collector);
    ASSERT_NE(handle, nullptr);
    command({{"cmd", "quit"}});
    ASSERT_TRUE(collector.until(handle, [&] { return collector.lastResult == SIMCONNECT_FAIL; }));
    ASSERT_EQ(collector.count(SIMCONNECT_RECV_ID_QUIT), 1u);
    EXPECT_EQ(collector.records.back().header().dwID, SIMCONNECT_RECV_ID_QUIT);
    EXPECT_EQ(collector.records.back().size, sizeof(SIMCONNECT_RECV_QUIT));
    EXPECT_EQ(SimConnect_CallDispatch(handle, &Collector::collect, &collector), SIMCONNECT_FAIL);
    EXPECT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_SIM, "Sim"), SIMCONNECT_FAIL);
    EXPECT_TRUE(testWait::until([&] { return standIn->finished(); }, 5s));
}

// Definitions and packet ids belong to a session, so a client that reconnects has to register
// everything again.
TEST_F(SimConnectApi, ASecondSessionAfterTheFirstClosedStartsAfresh)
{
    start();
    Collector first;
    auto* handle = open(first);
    ASSERT_NE(handle, nullptr);
    define(handle, 409, {{"SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64}});
    ASSERT_EQ(SimConnect_Close(handle), SIMCONNECT_OK);
    // The handle was closed by the test itself and must not stay in the fixture's list.
    handles.clear();

    Collector second;
    handle = open(second);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(second.records.front().header().dwID, SIMCONNECT_RECV_ID_OPEN);
    std::uint32_t sendId = 0;
    SimConnect_GetLastSentPacketID(handle, &sendId);
    EXPECT_EQ(sendId, 1u);
    // The first session's definitions are gone with it.
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(handle, 108, 409, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE),
              SIMCONNECT_OK);
    // Definition 409 was made in the first session. The new one does not know it, so the request
    // brings an exception and no data.
    ASSERT_TRUE(second.until(handle, [&] { return second.count(SIMCONNECT_RECV_ID_EXCEPTION) == 1; }));
    EXPECT_EQ(second.withId(SIMCONNECT_RECV_ID_EXCEPTION).front()->as<SIMCONNECT_RECV_EXCEPTION>().dwException,
              SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    EXPECT_EQ(command({{"cmd", "list"}})["client"], "Brindlewax");
}

// A bad name or unit does not remove its entry from the definition: the slot keeps the size of its
// type and the good values stay at the offsets the client expects. The mistake is reported by an
// exception for each call.
TEST_F(SimConnectApi, UnknownNamesAreReportedAndKeepTheBlockSize)
{
    start();
    Collector collector;
    auto* handle = open(collector);
    ASSERT_NE(handle, nullptr);
    define(handle, 500,
           {{"PLANE LATITUDE", "degrees", SIMCONNECT_DATATYPE_FLOAT64},
            {"NO SUCH VARIABLE", "feet", SIMCONNECT_DATATYPE_FLOAT64},
            {"PLANE ALTITUDE", "furlongs", SIMCONNECT_DATATYPE_INT32},
            {"TITLE", nullptr, SIMCONNECT_DATATYPE_FLOAT64}});
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, 299, "NoSuchEvent"), SIMCONNECT_OK);
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(handle, 1, 500, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE),
              SIMCONNECT_OK);
    ASSERT_TRUE(collector.until(handle, [&] { return collector.data(1).size() == 1; }));
    std::vector<std::uint32_t> exceptions;
    for (const auto* record : collector.withId(SIMCONNECT_RECV_ID_EXCEPTION)) {
        exceptions.push_back(record->as<SIMCONNECT_RECV_EXCEPTION>().dwException);
    }
    // In the order of the calls: the unknown variable, the unknown unit, a text variable asked for
    // as a number, and the unknown system event.
    EXPECT_EQ(exceptions, (std::vector<std::uint32_t>{
                              SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED,
                              SIMCONNECT_EXCEPTION_ERROR, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED}));
    const auto& reply = *collector.data(1).front();
    // All four slots count, at the width of their types: 8 + 8 + 4 + 8 = 28 bytes after the
    // header. The INT32 takes 4 bytes, with no padding after it.
    EXPECT_EQ(reply.size, 40u + 8u + 8u + 4u + 8u);
    EXPECT_NEAR(reply.at<double>(0), 47.4647, 1e-9);
    // The slot of the unknown variable is filled with zero.
    EXPECT_EQ(reply.at<double>(8), 0.0);
    EXPECT_EQ(SimConnect_CallDispatch(handle, &Collector::collect, &collector), SIMCONNECT_OK);
}

// Closing must first send what is still queued. No dispatch or wait comes between the last calls
// and the close, so the close is the only thing that can bring them out.
TEST_F(SimConnectApi, CallsQueuedBeforeACloseStillReachTheSimulator)
{
    start();
    Collector collector;
    auto* handle = open(collector);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(handle, EVENT_ADDED, "ObjectAdded"), SIMCONNECT_OK);
    ASSERT_EQ(SimConnect_MapClientEventToSimEvent(handle, 207, "NAV_LIGHTS_SET"), SIMCONNECT_OK);
    handles.clear();
    ASSERT_EQ(SimConnect_Close(handle), SIMCONNECT_OK);
    ASSERT_TRUE(testWait::until([&] { return calls().size() == 3; }, 5s)) << calls().dump();
    EXPECT_EQ(calls().back()["call"], "MapClientEventToSimEvent");
}

// Over the simulator's pipe, which the stand-in makes a message pipe as the
// simulator's may be: only where the build has pipes.
class SimConnectApiOverPipe : public StandInFixture {
protected:
    void SetUp() override
    {
        if (!npipe::gf_pipesSupported()) {
            GTEST_SKIP() << "no named pipes in this build";
        }
    }

    // Does the work of start() for a pipe: serves the session on a pipe of its own and writes a
    // config that leads there. It returns void because the ASSERT macros need that.
    void startOnPipe()
    {
        // A random part in the name keeps test processes on the same machine from meeting on one
        // pipe.
        const std::string tail = "brindlewax-test-" + std::to_string(std::random_device{}()) + "\\SimConnect";
        pipeName = "\\\\.\\pipe\\" + tail;
        simstandin::Options options;
        options.pipeName = pipeName;
        auto bound = testPorts::bindFree([](std::uint16_t p) { return net::gf_tcpListen(p); });
        ASSERT_TRUE(bound.socket.valid());
        standIn = std::make_unique<simstandin::StandIn>(options, simstandin::gf_parseScenario(SCENARIO_JSON),
                                                        std::move(bound.socket), net::Socket{},
                                                        simstandin::gf_listenOnPipe(pipeName));
        setConfig("[SimConnect]\nProtocol=Pipe\nPort=" + tail + "\n");
    }

    std::uint64_t faults() { return command({{"cmd", "faults"}})["faults"]; }

    std::string pipeName;
};

// On a message pipe a write is one message, so the client must write each packet separately even
// when it flushes many at once. A packet joined to another would show up as a fault entry in the
// log or as a missing call.
TEST_F(SimConnectApiOverPipe, EveryPacketOfAFlushIsAMessageOfItsOwn)
{
    startOnPipe();
    Collector collector;
    auto* handle = open(collector);
    ASSERT_NE(handle, nullptr);
    // More calls in one flush than a session's start makes, each answered by
    // an exception: the answers come back several to a write.
    constexpr std::uint32_t UNKNOWN = 90;
    // Definition ids 600 to 689, each with one unknown variable, so that each call is answered by
    // exactly one exception.
    for (std::uint32_t i = 0; i < UNKNOWN; ++i) {
        define(handle, 600 + i, {{"No Such Datum", "feet", SIMCONNECT_DATATYPE_FLOAT64}});
    }
    // One packet longer than the pipe's buffers.
    definePosition402(handle);
    const std::string block(200000, 'b');
    ASSERT_EQ(SimConnect_SetDataOnSimObject(handle, 402, USER_ID, 0, 1, static_cast<std::uint32_t>(block.size()),
                                            block.data()),
              SIMCONNECT_OK);
    handled(handle);

    const auto log = calls();
    std::size_t definitions = 0;
    for (const auto& entry : log) {
        ASSERT_FALSE(entry.contains("fault")) << entry.dump();
        definitions += entry["call"] == "AddToDataDefinition" ? 1 : 0;
    }
    // The 90 unknown entries and the eight of the position definition.
    EXPECT_EQ(definitions, UNKNOWN + 8);
    EXPECT_EQ(log.back()["call"], "SetDataOnSimObject");
    EXPECT_EQ(log.back()["args"]["bytes"], block.size());
    // The long packet arrived whole, as its byte count shows, and was turned down for its content:
    // definition 402 takes 64 bytes, not 200000.
    EXPECT_EQ(log.back()["exception"], SIMCONNECT_EXCEPTION_SIZE_MISMATCH);
    EXPECT_EQ(faults(), 0u);
    // One exception for each unknown variable and one for the oversized block. Reaching the exact
    // count shows that answers joined in one write are taken apart again without loss.
    ASSERT_TRUE(collector.until(handle, [&] { return collector.count(SIMCONNECT_RECV_ID_EXCEPTION) == UNKNOWN + 1; }))
        << collector.count(SIMCONNECT_RECV_ID_EXCEPTION) << " exceptions";
    EXPECT_EQ(SimConnect_CallDispatch(handle, &Collector::collect, &collector), SIMCONNECT_OK);
}

TEST_F(SimConnectApiOverPipe, AWriteOfTwoPacketsIsReportedAndOnlyItsFirstTaken)
{
    startOnPipe();
    auto connected = npipe::gf_pipeConnect(pipeName);
    ASSERT_EQ(connected.error, 0);
    // Builds the bytes of one packet from its id and arguments, in the same encoding and protocol
    // version as the client layer.
    const auto encode = [](std::uint32_t id, scwire::CallArgs args) {
        return scwire::gf_encodeCall({id, scwire::PROTOCOL_VERSION, std::move(args)});
    };
    const std::string open = encode(1, scwire::OpenCall{.clientName = "Coalescer"});
    const std::string sim = encode(2, scwire::SubscribeCall{EVENT_SIM, "Sim"});
    // One send of both strings makes one message with two packets in it.
    ASSERT_EQ(npipe::gf_pipeSendAll(connected.pipe, open + sim), 0);
    ASSERT_TRUE(testWait::until([&] { return faults() == 1; }, 5s));
    // The session goes on: a packet alone in its write is taken.
    const std::string frame = encode(3, scwire::SubscribeCall{EVENT_FRAME, "Frame"});
    ASSERT_EQ(npipe::gf_pipeSendAll(connected.pipe, frame), 0);
    // The fault entry need not have a packet number, so a missing one reads as 0 and the wait goes
    // on.
    ASSERT_TRUE(testWait::until([&] { return calls().back().value("packet", 0) == 3; }, 5s));

    const auto log = calls();
    // The fault, the open and the frame subscription. Packet 2, the "Sim" subscription that came
    // second in the joined write, is missing: it was counted in the fault but not carried out.
    ASSERT_EQ(log.size(), 3u) << log.dump();
    EXPECT_EQ(log[0]["fault"], "several packets in one message");
    EXPECT_EQ(log[0]["bytes"], open.size() + sim.size());
    EXPECT_EQ(log[0]["packets"], 2);
    EXPECT_EQ(log[1]["call"], "Open");
    EXPECT_EQ(log[2]["call"], "SubscribeToSystemEvent");
    EXPECT_EQ(faults(), 1u);
}
