/*
 * Runs the SimConnect client calls against a simulator living in the same process and gathers the
 * records that come back. The fixture binds a free port, starts the simulator on it and writes the
 * address into the config; only then can a session be opened. Dispatching passes each record to a
 * static callback that copies it into a collector, where tests wait for a condition and then
 * filter by record, request or event id. Commands go straight to the simulator object, not over
 * the client's connection, so a test whose calls must take effect first has to wait until they
 * appear in the simulator's call log.
 */
#pragma once
// The client layer against an in-process simulator stand-in on a free
// loopback port: start it, point a SimConnect.cfg of this test's own at it,
// and collect what CallDispatch hands over.
#include "simconnect/api/SimConnect.h"
#include "simconnect/api/inProcess.h"
#include "tests/support/testPorts.h"
#include "tests/support/testWait.h"
#include "tools/simstandin/standIn.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace standInSupport {

using namespace std::chrono_literals;

// Gives the client layer this SimConnect.cfg, in a folder of this process's
// own (test programs run side by side).
inline void setConfig(const std::string& text)
{
    // Made once, on the first call; later calls in the same process rewrite the one file in this
    // folder, so only the last text set remains.
    static const std::filesystem::path folder = [] {
        auto path =
            std::filesystem::temp_directory_path() / ("bwx-simconnect-test-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
        return path;
    }();
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // folder is handed to the client layer. Keep the two steps in this order.
    std::ofstream(folder / "SimConnect.cfg", std::ios::binary | std::ios::trunc) << text;
    scwire::gf_setConfigFolder(folder);
}

// A SimConnect.cfg that names the simulator at 127.0.0.1:port.
inline void setAddress(std::uint16_t port)
{
    setConfig("[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=" + std::to_string(port) + "\n");
}

// A copy of one record, 8-byte aligned as the layer hands it over.
struct Received {
    // Whole 8-byte words give the alignment; up to 7 zero bytes may follow the record, so use
    // size, not the storage's length, for its end.
    std::vector<std::uint64_t> storage;
    std::uint32_t size = 0;

    const SIMCONNECT_RECV& header() const { return *reinterpret_cast<const SIMCONNECT_RECV*>(storage.data()); }
    // A record shorter than T is reported as a test failure but does not stop the test. The
    // reference points into storage and is good only while that buffer lives.
    template <typename T>
    const T& as() const
    {
        EXPECT_GE(size, sizeof(T)) << "record " << header().dwID;
        return *reinterpret_cast<const T*>(storage.data());
    }
    // The data block of a SIMOBJECT_DATA record.
    const char* block() const { return reinterpret_cast<const char*>(&as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwData); }
    template <typename T>
    T at(std::size_t offset) const
    {
        // Copied out byte by byte because values in a block are packed: a FLOAT64 after a FLOAT32
        // starts at offset 4, where a double may not be read directly. The offset counts from the
        // start of the block, and the caller keeps it inside the record.
        T value;
        std::memcpy(&value, block() + offset, sizeof(T));
        return value;
    }
};

// Nothing here clears the records, so counts are running totals over the collector's life. It is
// handed to the dispatch by address and must stay in place meanwhile.
class Collector {
public:
    std::vector<Received> records;
    // Result of the latest dispatch round. until() does not act on it, so a test that expects an
    // error has to look here.
    SIMCONNECT_HRESULT lastResult = SIMCONNECT_OK;

    // Static because the dispatch takes a plain function pointer; the collector itself travels as
    // the context.
    static void collect(SIMCONNECT_RECV* data, std::uint32_t size, void* context)
    {
        auto* self = static_cast<Collector*>(context);
        Received copy;
        copy.size = size;
        // Rounds up to whole words: 13 bytes give (13 + 7) / 8 = 2 words, the last 3 bytes staying
        // zero.
        copy.storage.assign((size + 7) / 8, 0);
        std::memcpy(copy.storage.data(), data, size);
        EXPECT_EQ(data->dwSize, size);
        self->records.push_back(std::move(copy));
    }

    // Dispatches every few milliseconds until `done` holds; false after `limit`.
    bool until(SIMCONNECT_HANDLE handle, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Dispatches before looking at the condition or the clock, so there is at least one
            // round even with a limit of 0, and a condition met in the last round still counts.
            lastResult = SimConnect_CallDispatch(handle, &Collector::collect, this);
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Dispatches for a while, collecting everything.
    void during(SIMCONNECT_HANDLE handle, std::chrono::milliseconds time)
    {
        // The condition never holds, so the whole time passes and the false that comes back is
        // expected.
        until(
            handle, [] { return false; }, time);
    }

    // The pointers lead into records, which may move when it grows; use them before the next
    // dispatch.
    std::vector<const Received*> withId(std::uint32_t recvId) const
    {
        std::vector<const Received*> found;
        for (const auto& record : records) {
            if (record.header().dwID == recvId) {
                found.push_back(&record);
            }
        }
        return found;
    }
    std::size_t count(std::uint32_t recvId) const { return withId(recvId).size(); }
    // Records of a data request.
    std::vector<const Received*> data(std::uint32_t requestId) const
    {
        std::vector<const Received*> found;
        for (const auto& record : records) {
            const auto id = record.header().dwID;
            // The record id is tested first, so that as() is not asked for a data record on a
            // shorter one, which would fail the test.
            if ((id == SIMCONNECT_RECV_ID_SIMOBJECT_DATA || id == SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE) &&
                record.as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dwRequestID == requestId) {
                found.push_back(&record);
            }
        }
        return found;
    }
    std::vector<const Received*> events(std::uint32_t eventId) const
    {
        std::vector<const Received*> found;
        for (const auto& record : records) {
            const auto id = record.header().dwID;
            // These four kinds are all read through the plain event record to reach the event id;
            // other record kinds are left out even if they carry one.
            if ((id == SIMCONNECT_RECV_ID_EVENT || id == SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE ||
                 id == SIMCONNECT_RECV_ID_EVENT_FRAME || id == SIMCONNECT_RECV_ID_EVENT_FILENAME) &&
                record.as<SIMCONNECT_RECV_EVENT>().uEventID == eventId) {
                found.push_back(&record);
            }
        }
        return found;
    }
};

// The world of most tests: the user (object 7) on the ground at Zurich, a
// foreign aircraft nearby, one on the ground, one far away.
inline const char* const SCENARIO_JSON = R"({
  "zulu": "2024-02-29T12:34:56Z",
  "user": {"objectId": 7, "title": "Test Liner 320 Livery", "atcModel": "A320", "atcId": "HB-TST",
           "latDeg": 47.4647, "lonDeg": 8.5492, "headingDeg": 90, "onGround": true, "groundSpeedKt": 0,
           "lights": ["nav", "beacon"]},
  "airports": [{"icao": "LSZH", "latDeg": 47.4647, "lonDeg": 8.5492, "elevationFt": 1416},
               {"icao": "LSZB", "latDeg": 46.9141, "lonDeg": 7.4994, "elevationFt": 1674}],
  "foreign": [{"objectId": 900, "atcId": "SWR2", "latDeg": 47.4980, "lonDeg": 8.5492, "aglFt": 2600},
              {"objectId": 901, "atcId": "EZY1*", "latDeg": 47.4600, "lonDeg": 8.5600, "aglFt": 0},
              {"objectId": 902, "atcId": "FAR1", "latDeg": 46.9141, "lonDeg": 7.4994, "aglFt": 0}],
  "models": [{"title": "Test Heavy", "staticCgFt": 11.5, "staticPitchRad": 0.01}]
})";

// Must match the user's objectId in SCENARIO_JSON.
constexpr std::uint32_t USER_ID = 7;
// Must match LSZH in SCENARIO_JSON, where the user stands.
constexpr double ZURICH_ELEVATION_FT = 1416.0;

// A stand-in in this process; the client layer finds it through the environment.
class StandInFixture : public ::testing::Test {
protected:
    void start(simstandin::Options options = {},
               const simstandin::Scenario& scenario = simstandin::gf_parseScenario(SCENARIO_JSON))
    {
        // The socket comes back already listening and is moved into the simulator, so the port is
        // never given up in between.
        auto bound = testPorts::bindFree([](std::uint16_t p) { return net::gf_tcpListen(p); });
        ASSERT_TRUE(bound.socket.valid());
        port = bound.port;
        // The last argument is the inspection socket; it is empty because the tests here call
        // command() directly.
        standIn = std::make_unique<simstandin::StandIn>(options, scenario, std::move(bound.socket), net::Socket{});
        setAddress(port);
    }

    // An open session whose OPEN record has arrived.
    SIMCONNECT_HANDLE open(Collector& collector)
    {
        SIMCONNECT_HANDLE handle = nullptr;
        EXPECT_EQ(SimConnect_Open(&handle, "Brindlewax", nullptr, 0, nullptr, 0), SIMCONNECT_OK);
        if (handle != nullptr) {
            // Noted before the wait, so TearDown closes the session even if the OPEN record never
            // comes. The wait ends at once if the collector already holds an OPEN, so use a fresh
            // one per session.
            handles.push_back(handle);
            EXPECT_TRUE(collector.until(handle, [&] { return collector.count(SIMCONNECT_RECV_ID_OPEN) > 0; }));
        }
        return handle;
    }

    nlohmann::json command(const nlohmann::json& request)
    {
        const auto answer = nlohmann::json::parse(standIn->command(request.dump()));
        // An answer without "ok" counts as a failure. The answer is returned either way, for the
        // caller's own checks.
        EXPECT_TRUE(answer.value("ok", false)) << request.dump() << " -> " << answer.dump();
        return answer;
    }
    nlohmann::json object(std::uint32_t id)
    {
        const auto list = command({{"cmd", "list"}});
        for (const auto& entry : list["objects"]) {
            if (entry["id"] == id) {
                return entry;
            }
        }
        // An id that is not listed gives a JSON null, not an exception.
        return nullptr;
    }
    nlohmann::json calls() { return command({{"cmd", "calls"}})["calls"]; }

    // Sends the queued calls and waits until the stand-in has handled them,
    // so that a command that follows acts after them.
    void handled(SIMCONNECT_HANDLE handle)
    {
        ASSERT_EQ(gf_simConnectWait(handle, std::chrono::milliseconds(0)), SIMCONNECT_OK);
        std::uint32_t sendId = 0;
        ASSERT_EQ(SimConnect_GetLastSentPacketID(handle, &sendId), SIMCONNECT_OK);
        ASSERT_TRUE(testWait::until(
            [&] {
                const auto log = calls();
                // Compares with the last entry only, so it fits one session sending at a time; a
                // later call from another session would hide this packet.
                return !log.empty() && log.back()["packet"] == sendId;
            },
            std::chrono::seconds(5)));
    }

    void TearDown() override
    {
        // Sessions are closed while the simulator still runs; it goes last.
        for (auto* handle : handles) {
            SimConnect_Close(handle);
        }
        standIn.reset();
    }

    std::uint16_t port = 0;
    std::unique_ptr<simstandin::StandIn> standIn;
    std::vector<SIMCONNECT_HANDLE> handles; // closed at the end
};

struct DatumSpec {
    const char* name;
    const char* unit; // nullptr: none
    SIMCONNECT_DATATYPE type;
};

// The order of the datums is the order of the values in the block. ASSERT leaves this function at
// the first one refused, so later ones are not added.
inline void define(SIMCONNECT_HANDLE handle, std::uint32_t defineId, std::initializer_list<DatumSpec> datums)
{
    for (const auto& datum : datums) {
        ASSERT_EQ(SimConnect_AddToDataDefinition(handle, defineId, datum.name, datum.unit, datum.type, 0.0f,
                                                 SIMCONNECT_UNUSED),
                  SIMCONNECT_OK);
    }
}

// The program's definitions 402 (AI position, written) and 404 (per object, by type).
inline void definePosition402(SIMCONNECT_HANDLE handle)
{
    // Eight FLOAT64 make a block of 64 bytes, altitude at offset 40. Latitude and longitude are in
    // degrees, the three attitude angles in radians.
    define(handle, 402,
           {{"Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
            {"Plane Longitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
            {"Plane Pitch degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
            {"Plane Bank degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
            {"Plane Heading degrees true", "radians", SIMCONNECT_DATATYPE_FLOAT64},
            {"Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
            {"Vertical Speed", "feet per second", SIMCONNECT_DATATYPE_FLOAT64},
            {"Airspeed True", "knots", SIMCONNECT_DATATYPE_FLOAT64}});
}

inline void defineByType404(SIMCONNECT_HANDLE handle)
{
    // Offsets for Received::at(): height 0, ground 8, the on-ground flag 16 as a 64-bit integer,
    // the tail number 24 with 32 bytes; 56 bytes in all.
    define(handle, 404,
           {{"Plane Alt Above Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
            {"Ground Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
            {"SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64},
            {"ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32}});
}

inline SIMCONNECT_DATA_INITPOSITION initPosition(double latDeg, double lonDeg, bool onGround)
{
    // Starts zeroed, so pitch and bank stay level. On the ground means altitude and speed 0,
    // otherwise 5000 ft at 180 knots; the heading is 270 degrees in both.
    SIMCONNECT_DATA_INITPOSITION init{};
    init.Latitude = latDeg;
    init.Longitude = lonDeg;
    init.Altitude = onGround ? 0.0 : 5000.0;
    init.Heading = 270.0;
    init.OnGround = onGround ? 1 : 0;
    init.Airspeed = onGround ? 0 : 180;
    return init;
}

} // namespace standInSupport
