// libFuzzer target: the simulator stand-in's side of a session. The input is
// the byte stream a client sends after its Open; the target sends a valid
// Open first, so that inputs reach the call handlers, then the input in a few
// chunks, with the world's time moving on and the session's tick() and
// takeOutput() between them.
//
// A malformed message ends the session, which is the stand-in's answer to
// bad input. Any exception out of the session is a finding, and so is a
// record it sends that the client layer would skip or could not read.
#include "simconnect/api/SimConnect.h"
#include "simconnect/api/wire.h"
#include "tools/simstandin/scenario.h"
#include "tools/simstandin/session.h"
#include "tools/simstandin/standIn.h"
#include "tools/simstandin/world.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The user (object 7) on the ground at Zurich, a foreign aircraft in the
// air nearby and one on the ground; AI aircraft get ids from 100 on.
constexpr const char* SCENARIO_JSON = R"({
  "zulu": "2024-02-29T12:34:56Z",
  "user": {"objectId": 7, "title": "Test Liner 320 Livery", "atcModel": "A320", "atcId": "HB-TST",
           "latDeg": 47.4647, "lonDeg": 8.5492, "headingDeg": 90, "onGround": true, "groundSpeedKt": 0,
           "lights": ["nav", "beacon"]},
  "airports": [{"icao": "LSZH", "latDeg": 47.4647, "lonDeg": 8.5492, "elevationFt": 1416}],
  "foreign": [{"objectId": 900, "atcId": "SWR2", "latDeg": 47.4980, "lonDeg": 8.5492, "aglFt": 2600},
              {"objectId": 901, "atcId": "EZY1*", "latDeg": 47.4600, "lonDeg": 8.5600, "aglFt": 0}],
  "models": [{"title": "Test Heavy", "staticCgFt": 11.5, "staticPitchRad": 0.01}]
})";

// Creations of this title fail, as the seeds expect.
constexpr const char* REFUSED_TITLE = "REFUSED LINER";

// The chunks, as in simconnectReceiveFuzz.cpp: their lengths follow from the
// input's length; the last chunk takes what is left.
constexpr std::size_t REST = 0;
constexpr std::size_t CHUNK_BYTES[] = {1, 16, 40, 300, 1000, REST};
constexpr std::size_t MAX_CHUNKS = 8;
// How far time moves on before each chunk: none, about a frame, a few frames.
constexpr std::chrono::milliseconds TIME_STEPS[] = {std::chrono::milliseconds{0}, std::chrono::milliseconds{35},
                                                    std::chrono::milliseconds{120}};

void lf_require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "simulator stand-in breaks: %s\n", what);
        std::abort();
    }
}

// What the session sends must be whole records the client layer takes, but
// for the one reply to a search that found nothing, which it skips by design.
void lf_checkOutput(const std::string& out)
{
    scwire::PacketReader reader(sizeof(SIMCONNECT_RECV));
    reader.append(out.data(), out.size());
    try {
        while (const auto record = reader.next()) {
            SIMCONNECT_RECV header{};
            std::memcpy(&header, record->data(), sizeof(header));
            lf_require(scwire::gf_isHandledRecord(header.dwID), "a record the client does not handle");
            const auto problem = scwire::gf_checkRecord(*record);
            if (problem && problem->fault != scwire::RecordFault::EmptyByTypeReply) {
                std::fprintf(stderr, "a record the client skips: %s (%s)\n", scwire::gf_recordFaultText(problem->fault),
                             problem->detail.c_str());
                std::abort();
            }
        }
    } catch (const scwire::WireError& e) {
        std::fprintf(stderr, "a record the client cannot read: %s\n", e.what());
        std::abort();
    }
    lf_require(reader.pending() == 0, "a record cut off");
}

void lf_run(std::string_view stream)
{
    static const simstandin::Scenario scenario = simstandin::gf_parseScenario(SCENARIO_JSON);
    static const simstandin::SessionSettings settings =
        simstandin::gf_sessionSettings(simstandin::Options{.sim = simstandin::SimVersion::Msfs2024});
    static const std::string open =
        scwire::gf_encodeCall(scwire::Call{1, scwire::PROTOCOL_VERSION, scwire::OpenCall{.clientName = "Brindlewax"}});

    // A world and a session of the input's own.
    simstandin::Clock::time_point now{};
    simstandin::World world(scenario, now);
    world.refusedTitles.insert(REFUSED_TITLE);
    simstandin::SessionCore session(settings);
    session.receive(world, open);
    session.tick(world);
    lf_checkOutput(session.takeOutput());
    lf_require(session.opened(), "the Open was not taken");

    const std::size_t pattern = stream.size() % std::size(CHUNK_BYTES);
    const std::size_t step = 1 + stream.size() % (std::size(CHUNK_BYTES) - 1);
    std::size_t offset = 0;
    for (std::size_t chunk = 0; offset < stream.size() && !session.ended(); ++chunk) {
        std::size_t bytes = CHUNK_BYTES[(pattern + chunk * step) % std::size(CHUNK_BYTES)];
        if (bytes == REST || chunk + 1 >= MAX_CHUNKS) {
            bytes = stream.size() - offset;
        }
        bytes = std::min(bytes, stream.size() - offset);
        now += TIME_STEPS[(pattern + chunk) % std::size(TIME_STEPS)];
        world.advance(now);
        session.receive(world, stream.substr(offset, bytes));
        offset += bytes;
        session.tick(world);
        lf_checkOutput(session.takeOutput());
    }
    session.finish(world, session.ended().value_or(simstandin::SessionEnd::ClosedByClient));
    lf_require(!world.sessionOpen, "the world still sees the session open");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The stand-in says each session's start and end on standard output:
    // thousands of inputs a second would bury the fuzzer's own report.
    lf_require(std::freopen("/dev/null", "w", stdout) != nullptr, "standard output not redirected");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        lf_run(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simulator stand-in breaks: exception out of the session: %s\n", e.what());
        std::abort();
    }
    return 0;
}
