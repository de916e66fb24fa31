// libFuzzer target: any bytes as one traffic datagram through the record
// parser and filter. The worker's view is fixed at Zurich, so that inputs
// grown from the seed records get past the range and ground checks to the
// queue. Besides crashes and sanitizer reports, it stops on a queued record
// that breaks what the traffic engine relies on.
#include "core/clock.h"
#include "core/parameters.h"
#include "realtraffic/feedQueue.h"
#include "realtraffic/readerState.h"
#include "realtraffic/recordParser.h"
#include "tests/support/feedQueueTake.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr LatLon LSZH{47.4581, 8.5556};
constexpr double LSZH_ELEVATION_FT = 1416.0;

// One state serves all inputs: what LLVMFuzzerInitialize sets stays in force, and a timestamp
// stored by one input can still be there for the next.
TrafficReaderState& lf_state()
{
    static TrafficReaderState state;
    return state;
}

FeedQueue& lf_queue()
{
    static FeedQueue queue;
    return queue;
}

void lf_require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "queued record breaks: %s\n", what);
        std::abort();
    }
}

// Needed besides the range checks: an infinite altitude would satisfy altitudeFt >= 0, and speeds,
// track and bank have no other check.
bool lf_finite(const TrackPoint& p)
{
    for (const double value : {p.lat, p.lon, p.altitudeFt, p.groundSpeedKt, p.trackDeg, p.verticalSpeed,
                               p.trueAirspeedKt, p.bankRad, p.trueHeadingRad}) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    return true;
}

// Call it only for a record that was really queued; a rejected datagram has nothing to check.
void lf_checkQueued(const FeedRecord& r)
{
    const TrackPoint& p = r.point;
    lf_require(lf_finite(p), "a value is not finite");
    lf_require(p.lat >= -90.0 && p.lat <= 90.0 && p.lon >= -180.0 && p.lon <= 180.0, "position off the map");
    lf_require(r.feedId > 10000, "feed id of a static aircraft");
    // Height and flag must agree both ways: 0 ft only with airborne 0, and anything above 0 ft
    // only with a nonzero flag.
    lf_require(p.altitudeFt >= 0.0 && (p.airborne != 0) == (p.altitudeFt > 0.0), "altitude and airborne flag");
    lf_require(!r.identity.type.empty(), "empty type");
    lf_require(r.identity.registration.size() <= 12, "registration too long");
    // Registration or callsign may be empty, but not both.
    lf_require(!r.identity.registration.empty() || !r.identity.callsign.empty(), "no identity");
    lf_require(r.identity.callsign.find('@') == std::string::npos, "at sign in the callsign");
    // The small margin lets a full circle pass despite rounding in radians. A heading marked
    // invalid only has to be finite.
    lf_require(!p.trueHeadingValid || (p.trueHeadingRad >= 0.0 && p.trueHeadingRad <= FULL_CIRCLE_RAD + 1e-9),
               "true heading out of range");
}

} // namespace

// libFuzzer calls this once before the first input, so every datagram meets the same position,
// elevation and park airport.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    TrafficReaderState& state = lf_state();
    state.setReference(LSZH);
    state.setFieldElevation(LSZH_ELEVATION_FT);
    state.setParkAirport(LSZH);
    state.collectCallsigns.store(true);
    lf_queue().setAccepting(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Kept between calls to reuse its storage. The elements are views, not copies, so they are of
    // use only while this input's bytes exist.
    static std::vector<std::string_view> fields;
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    gf_splitFields(datagram, fields);
    TrafficReaderState& state = lf_state();
    const bool queued = processLineSub(fields, datagram, state, lf_queue());

    // Emptied on every input, accepted or not, so that the count belongs to this datagram alone:
    // one record for true, none for false.
    const std::vector<FeedRecord> taken = testFeed::takeAll(lf_queue());
    lf_require(taken.size() == (queued ? 1u : 0u), "queue and result disagree");
    if (queued) {
        lf_checkQueued(taken.front());
    }
    // Checked after rejected datagrams too. 0.0 passes as the value with nothing stored; 1.7e12
    // fails, and so does NaN, since every comparison with it is false.
    const double stamp = state.timestamp.load();
    lf_require(stamp == 0.0 || (stamp >= 1e9 && stamp <= 4e9), "implausible feed timestamp stored");
    // An exact comparison, so the global and the state's own copy must hold the identical value
    // after each input.
    lf_require(g_feedTimestamp.load() == stamp, "feed timestamps differ");
    for (const auto& callsign : state.takeCallsigns()) {
        lf_require(!callsign.empty() && callsign.find('@') == std::string::npos, "unusable callsign collected");
    }
    return 0;
}
