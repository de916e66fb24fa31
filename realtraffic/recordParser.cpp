#include "realtraffic/recordParser.h"

#include "core/clock.h"
#include "core/geodesy.h"
#include "core/log.h"
#include "core/parameters.h"
#include "realtraffic/feedQueue.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

// Field positions in a traffic record (0-based, after splitting at ",").
constexpr std::size_t F_FEED_ID = 1; // named "hexid" by the feed, but sent in decimal
constexpr std::size_t F_LAT = 2;
constexpr std::size_t F_LON = 3;
constexpr std::size_t F_ALTITUDE = 4;
constexpr std::size_t F_VERTICAL_SPEED = 5;
constexpr std::size_t F_TRACK = 7;
constexpr std::size_t F_GROUND_SPEED = 8;
constexpr std::size_t F_CALLSIGN = 9;
constexpr std::size_t F_TYPE = 10;
constexpr std::size_t F_REGISTRATION = 11;
constexpr std::size_t F_ORIGIN = 12;
constexpr std::size_t F_DESTINATION = 13;
constexpr std::size_t F_TIMESTAMP = 14;
constexpr std::size_t F_SOURCE = 17;
constexpr std::size_t F_TRUE_AIRSPEED = 20;
constexpr std::size_t F_ROLL = 23;
constexpr std::size_t F_TRUE_HEADING = 25;
constexpr std::size_t F_CATEGORY = 28;
static_assert(F_CATEGORY + 1 == RECORD_FIELDS);

constexpr std::uint32_t LAST_STATIC_FEED_ID = 10000; // ids up to this belong to static aircraft
constexpr double ZERO_POSITION_DEG = 0.0001;         // a position this close to 0,0 is a missing one
constexpr std::size_t MAX_REGISTRATION_CHARS = 12;
constexpr double PARK_AIRPORT_RADIUS_NM = 5.0;   // ground traffic is kept this close to the park airport
constexpr double LOW_ALTITUDE_FT = 14000.0;      // below it, a low and slow aircraft counts as on the ground
constexpr double UNKNOWN_ELEVATION_FT = -1000.0; // subtracted when the field elevation is unknown
constexpr double TAXI_SPEED_KT = 35.0;           // at or below it an aircraft is on the ground
constexpr double FLYING_VS_FPM = 250.0;          // climbing or sinking this fast, a low record is flying
constexpr double AIRBORNE_ONLY_MARGIN_FT = 300.0;
constexpr double NO_VALUE = -1.0; // the feed's "no value" for roll and true airspeed

// Plausible feed timestamps (Unix seconds, 2001 .. 2096): the traffic clock
// takes the stamp as its time, so nothing else may reach it.
constexpr double MIN_FEED_SECONDS = 1e9;
constexpr double MAX_FEED_SECONDS = 4e9;

// A height above the field (ft) and the ground speed (kt) at or below which
// an aircraft is taxiing or rolling, not flying.
struct GroundLimit {
    double heightFt;
    double gsKt;
};
constexpr std::array<GroundLimit, 3> GROUND_LIMITS{{{42.0, 120.0}, {84.0, 80.0}, {108.0, 43.0}}};

// The true airspeed assumed when the feed has none, by altitude.
struct AssumedAirspeed {
    double upToFt;
    double tasKt;
};
constexpr std::array<AssumedAirspeed, 4> ASSUMED_AIRSPEEDS{
    {{2000.0, 180.0}, {5000.0, 220.0}, {10000.0, 250.0}, {20000.0, 350.0}}};
constexpr double HIGH_ALTITUDE_TAS_KT = 430.0;

// The leading number of a field, as the feed writes it: an optional minus
// sign, digits, a fraction and an exponent; what follows is ignored.
// from_chars reads it the same in every locale. Infinity and NaN are refused:
// they would pass every range check and reach the engine and the traffic
// clock. "0x1p3" would read as 0 with "x1p3" ignored, so a hex prefix is
// refused as well.
std::optional<double> lf_leadingNumber(std::string_view field)
{
    const std::string_view unsignedPart = field.substr(field.starts_with('-') ? 1 : 0);
    if (unsignedPart.size() > 1 && unsignedPart[0] == '0' && (unsignedPart[1] == 'x' || unsignedPart[1] == 'X')) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto result = std::from_chars(field.data(), field.data() + field.size(), value, std::chars_format::general);
    if (result.ec != std::errc{} || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The number of a field; the error text is "<name>:<field>".
double lf_number(std::string_view field, std::string_view name)
{
    const auto value = lf_leadingNumber(field);
    if (!value) {
        throw std::runtime_error(fmt::format("{}:{}", name, field));
    }
    return *value;
}

// The leading decimal digits of the id field.
std::uint32_t lf_feedId(std::string_view field)
{
    std::uint32_t id = 0;
    const auto result = std::from_chars(field.data(), field.data() + field.size(), id, 10);
    if (result.ec != std::errc{}) {
        throw std::runtime_error(fmt::format("hexid incorrect{}", field));
    }
    return id;
}

// Steps 2 to 4: the position, checked, and within the traffic range.
bool lf_readPosition(const RecordInput& in, TrackPoint& point)
{
    const LatLon position{lf_number(in.fields[F_LAT], "lat"), lf_number(in.fields[F_LON], "lon")};
    const bool onMap = position.lat >= -90.0 && position.lat <= 90.0 && position.lon >= -180.0 && position.lon <= 180.0;
    const bool zero = std::abs(position.lat) < ZERO_POSITION_DEG && std::abs(position.lon) < ZERO_POSITION_DEG;
    if (!onMap || zero) {
        throw std::runtime_error(fmt::format("invalid lalo: {}", formatLatLon(position)));
    }
    point.lat = position.lat;
    point.lon = position.lon;
    return gf_distanceNm(in.context.reference, position) <= g_rangeNm.load();
}

// An empty callsign or one with an at sign is no callsign the engine could use.
void lf_collectCallsign(std::string_view callsign, TrafficReaderState& state)
{
    if (state.collectCallsigns.load() && !callsign.empty() && callsign != "null" &&
        callsign.find('@') == std::string_view::npos) {
        state.addCallsign(std::string(callsign));
    }
}

std::string lf_type(std::string_view field)
{
    if (field == "null" || field == "0" || field == "ZZZZ") {
        return {};
    }
    return std::string(field);
}

// The true heading is trusted only from the aircraft's own ADS-B report.
void lf_readTrueHeading(const RecordInput& in, TrackPoint& point)
{
    if (in.fields[F_SOURCE] != "adsb_icao") {
        return;
    }
    const double headingDeg = lf_number(in.fields[F_TRUE_HEADING], "trueheading");
    if (headingDeg > 360.0) {
        throw std::runtime_error(fmt::format("trueheading: {:.2f}", headingDeg));
    }
    if (headingDeg < 0.0) {
        return;
    }
    // North is sent as 0 and kept as a full circle.
    point.trueHeadingRad = headingDeg == 0.0 ? FULL_CIRCLE_RAD : headingDeg * DEG_TO_RAD;
    point.trueHeadingValid = true;
    point.trueHeadingKnown = 1;
}

bool lf_lowAndSlow(double heightFt, double gsKt)
{
    return std::any_of(GROUND_LIMITS.begin(), GROUND_LIMITS.end(),
                       [&](const GroundLimit& limit) { return heightFt <= limit.heightFt && gsKt <= limit.gsKt; });
}

// A record on short final or just after lift-off is low and slow too; its
// vertical speed tells it from one rolling on the runway, which the feed
// sends with 0. An unreadable field is reported where the point reads it.
bool lf_climbsOrSinks(const RecordInput& in)
{
    const auto vsFpm = lf_leadingNumber(in.fields[F_VERTICAL_SPEED]);
    return vsFpm && std::abs(*vsFpm) >= FLYING_VS_FPM;
}

// The engine places ground traffic only at the park airport.
bool lf_nearParkAirport(const ReaderContext& context, const TrackPoint& point)
{
    return context.parkAirport.has_value() &&
           gf_distanceNm(*context.parkAirport, LatLon{point.lat, point.lon}) <= PARK_AIRPORT_RADIUS_NM;
}

// An empty track is 0; a track of 0 is often a missing one, so the true
// heading stands in for it when the aircraft sent one.
void lf_readTrack(std::string_view field, TrackPoint& point)
{
    if (!field.empty()) {
        const auto trackDeg = lf_leadingNumber(field);
        if (!trackDeg) {
            throw std::runtime_error(fmt::format("track incorrect {}", field));
        }
        point.trackDeg = *trackDeg;
    }
    if (point.trackDeg == 0.0 && point.trueHeadingValid) {
        point.trackDeg = point.trueHeadingRad * RAD_TO_DEG;
    }
}

// The engine's bank has the opposite sign of the feed's roll; -1 and 0 both
// mean the feed has no roll.
void lf_readBank(const RecordInput& in, TrackPoint& point)
{
    const double rollDeg = lf_number(in.fields[F_ROLL], "roll");
    if (rollDeg != NO_VALUE && rollDeg != 0.0) {
        point.bankRad = -rollDeg * DEG_TO_RAD;
        point.bankValid = true;
    }
}

void lf_readTrueAirspeed(std::string_view field, TrackPoint& point)
{
    const auto tasKt = lf_leadingNumber(field);
    if (!tasKt) {
        throw std::runtime_error(fmt::format("TAS incorrect{}", field));
    }
    point.trueAirspeedKt = *tasKt;
    if (*tasKt != NO_VALUE) {
        return;
    }
    point.trueAirspeedKt = HIGH_ALTITUDE_TAS_KT;
    for (const auto& row : ASSUMED_AIRSPEEDS) {
        if (point.altitudeFt <= row.upToFt) {
            point.trueAirspeedKt = row.tasKt;
            break;
        }
    }
}

// Only an accepted record moves the traffic clock, and only with a real time.
void lf_storeTimestamp(double timestamp, TrafficReaderState& state)
{
    if (timestamp >= MIN_FEED_SECONDS && timestamp <= MAX_FEED_SECONDS) {
        state.timestamp.store(timestamp);
        g_feedTimestamp.store(timestamp);
    }
}

// Steps 16 to 21: the ground filter and the fields of an aircraft that stays.
bool lf_completePoint(const RecordInput& in, FeedRecord& record)
{
    TrackPoint& point = record.point;
    if (!point.airborne && !lf_nearParkAirport(in.context, point)) {
        return false;
    }
    lf_readTrack(in.fields[F_TRACK], point);
    point.verticalSpeed = lf_number(in.fields[F_VERTICAL_SPEED], "vs");
    record.identity.origin = copyNullableField(in.fields[F_ORIGIN]);
    record.identity.destination = copyNullableField(in.fields[F_DESTINATION]);
    if (point.airborne) {
        lf_readBank(in, point);
    }
    lf_readTrueAirspeed(in.fields[F_TRUE_AIRSPEED], point);
    return true;
}

// Every step of the record in its order; a drop returns false.
bool lf_parseAndQueue(std::span<const std::string_view> fields, std::string_view datagram, TrafficReaderState& state,
                      FeedQueue& queue)
{
    if (fields.size() < RECORD_FIELDS) {
        throw std::runtime_error(fmt::format("record of {} fields", fields.size()));
    }
    const RecordInput in{fields, datagram, state.context()};
    FeedRecord record;
    record.timestamp = lf_number(fields[F_TIMESTAMP], "timestamp");
    if (!lf_readPosition(in, record.point) || !copyTrafficField11(in, record)) {
        return false;
    }
    lf_collectCallsign(fields[F_CALLSIGN], state);
    record.identity.type = lf_type(fields[F_TYPE]);
    if (!gf_acceptFeedAircraft(record.identity.type, fields[F_CATEGORY])) {
        return false;
    }
    lf_readTrueHeading(in, record.point);
    record.feedId = lf_feedId(fields[F_FEED_ID]);
    if (record.feedId <= LAST_STATIC_FEED_ID) {
        return false;
    }
    record.point.groundSpeedKt = lf_number(fields[F_GROUND_SPEED], "gs");
    if (!checkAltitude(in, record)) {
        return false;
    }
    record.point.airborne = record.point.altitudeFt > 0.0 ? 1 : 0;
    if (!checkTrafficField9(in, record) || (record.identity.registration.empty() && record.identity.callsign.empty()) ||
        !lf_completePoint(in, record)) {
        return false;
    }
    lf_storeTimestamp(record.timestamp, state);
    return queue.push(std::move(record));
}

} // namespace

bool processLineSub(std::span<const std::string_view> fields, std::string_view datagram, TrafficReaderState& state,
                    FeedQueue& queue)
{
    try {
        return lf_parseAndQueue(fields, datagram, state, queue);
    } catch (const std::exception& e) {
        gf_logLine(fmt::format("exception in processLineSub: {}", e.what()));
    }
    return false;
}

void gf_splitFields(std::string_view datagram, std::vector<std::string_view>& fields)
{
    fields.clear();
    std::size_t start = 0;
    for (std::size_t comma = datagram.find(','); comma != std::string_view::npos; comma = datagram.find(',', start)) {
        fields.push_back(datagram.substr(start, comma - start));
        start = comma + 1;
    }
    fields.push_back(datagram.substr(start));
}

bool gf_isNonAircraftType(std::string_view type)
{
    // Type codes the feed gives to things that are no aircraft.
    static constexpr std::array<std::string_view, 9> NON_AIRCRAFT{"BALL", "EMER", "GLID", "GRND", "GND",
                                                                  "PARA", "SERV", "SHIP", "VENT"};
    return type.size() > 4 || std::find(NON_AIRCRAFT.begin(), NON_AIRCRAFT.end(), type) != NON_AIRCRAFT.end();
}

bool gf_acceptFeedAircraft(std::string_view type, std::string_view category)
{
    if (type.empty()) {
        return false;
    }
    if (category.empty() || category == "null") {
        return true;
    }
    // ADS-B emitter categories: glider, lighter-than-air, ultralight, surface
    // emergency vehicle, surface service vehicle.
    static constexpr std::array<std::string_view, 5> NON_AIRCRAFT_CATEGORIES{"B1", "B2", "B4", "C1", "C2"};
    if (std::find(NON_AIRCRAFT_CATEGORIES.begin(), NON_AIRCRAFT_CATEGORIES.end(), category) !=
        NON_AIRCRAFT_CATEGORIES.end()) {
        return false;
    }
    return !gf_isNonAircraftType(type);
}

std::string formatLatLon(const LatLon& position)
{
    return fmt::format("{:.6f},{:.6f}", position.lat, position.lon);
}

bool copyTrafficField11(const RecordInput& in, FeedRecord& record)
{
    const std::string_view field = in.fields[F_REGISTRATION];
    if (field.size() > MAX_REGISTRATION_CHARS) {
        return false;
    }
    record.identity.registration = copyNullableField(field);
    return true;
}

// Feed altitudes near the ground are noisy: a low, slow aircraft is put on
// the ground unless it climbs or sinks. With AIRBORNE_ONLY, only aircraft clear of the park airport stay.
bool checkAltitude(const RecordInput& in, FeedRecord& record)
{
    const std::string_view field = in.fields[F_ALTITUDE];
    const auto altitude = lf_leadingNumber(field);
    if (!altitude) {
        throw std::runtime_error(fmt::format("altitude {} incorrect, from: {}", field, in.datagram));
    }
    double altFt = std::max(*altitude, 0.0);
    const double gsKt = record.point.groundSpeedKt;
    if (altFt > 0.0 && altFt < LOW_ALTITUDE_FT) {
        const double heightFt = altFt - in.context.fieldElevationFt.value_or(UNKNOWN_ELEVATION_FT);
        if (heightFt <= 0.0 || (lf_lowAndSlow(heightFt, gsKt) && !lf_climbsOrSinks(in))) {
            altFt = 0.0;
        }
    }
    if (altFt > 0.0 && gsKt <= TAXI_SPEED_KT) {
        altFt = 0.0;
    }
    record.point.altitudeFt = altFt;
    if (!AIRBORNE_ONLY.value()) {
        return true;
    }
    const double groundFt = in.context.parkAirport ? in.context.fieldElevationFt.value_or(0.0) : 0.0;
    return std::abs(altFt - groundFt) > AIRBORNE_ONLY_MARGIN_FT;
}

// Two callsigns the feed gives to stations that are no aircraft.
bool checkTrafficField9(const RecordInput& in, FeedRecord& record)
{
    const std::string_view field = in.fields[F_CALLSIGN];
    if (field == "ERARMTR0" || field == "AIRPORT1") {
        return false;
    }
    record.identity.callsign = field.find('@') == std::string_view::npos ? copyNullableField(field) : std::string();
    return true;
}

std::string copyNullableField(std::string_view field)
{
    return field == "null" ? std::string() : std::string(field);
}
