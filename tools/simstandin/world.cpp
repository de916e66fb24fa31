/*
 * Runs a simulated world of one user aircraft, foreign aircraft from the scenario and AI aircraft
 * made on request, and logs calls as JSON lines. advance() drives time: it moves the user up to
 * each due frame, runs the frame, which samples every object into the trace, then moves the user
 * on to the present. Positions, ground tests and the zulu clock all rest on the time and object
 * map it keeps. Object altitudes are measured against the terrain, so a change of place is
 * followed by a settle step where the aircraft must stay on the ground.
 */
#include "tools/simstandin/world.h"

#include "core/geodesy.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace simstandin {
namespace {

// Gives a percentage. The cast to a signed type brings back the sign: 16383 gives 100, and
// 0xFFFFC001, which is -16383, gives -100. Larger inputs pass 100, so callers clamp.
double lf_eventFraction(std::uint32_t data)
{
    // Full scale is 16383; reverse thrust comes as a negative number.
    return static_cast<double>(static_cast<std::int32_t>(data)) / CONTROL_FULL_SCALE * 100.0;
}

constexpr std::chrono::seconds MAX_FRAME_BACKLOG{1};
constexpr std::size_t MAX_FRAMES_KEPT = 1000; // frames nobody took are forgotten
// Jitter wider than the base rate could draw zero or less; the period would then be infinite or
// negative, and the loop in advance() relies on it moving forward.
constexpr double MIN_FRAME_FPS = 1.0;

void lf_setLight(SimObject& object, std::uint32_t bit, std::uint32_t data)
{
    object.lights = data != 0 ? (object.lights | bit) : (object.lights & ~bit);
}

} // namespace

std::string gf_upper(std::string_view text)
{
    std::string upper(text);
    // toupper() is undefined for negative values, which a plain char can hold, hence the unsigned
    // char.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

void gf_say(std::string_view line)
{
    fmt::print("simstandin: {}\n", line);
    std::fflush(stdout);
}

// Empties an existing file. Calls logged before this are not written to it.
void CallLog::recordTo(const std::string& path)
{
    m_file.open(path, std::ios::binary | std::ios::trunc);
    if (!m_file) {
        throw std::runtime_error(fmt::format("cannot write the call record {}", path));
    }
}

// Cuts the opening brace and puts the number in its place: {"op":"x"} becomes {"seq":1,"op":"x"}.
// The body must therefore start with its brace and have at least one member, or the comma is left
// dangling.
void CallLog::add(std::string_view jsonObjectBody)
{
    std::string line = fmt::format("{{\"seq\":{},{}", m_next, jsonObjectBody.substr(1));
    if (m_file.is_open()) {
        m_file << line << '\n';
        m_file.flush(); // read while the stand-in runs
    }
    m_entries.emplace_back(m_next++, std::move(line));
    // The limit holds for memory only; the record file keeps the lines that are dropped here.
    if (m_entries.size() > MAX_ENTRIES) {
        m_entries.pop_front();
        ++m_dropped;
    }
}

// A reader polls by passing the last answer's "next" as first. "dropped" counts entries lost since
// the log began, not just those after first.
std::string CallLog::since(std::uint64_t first) const
{
    std::string text = "{\"calls\":[";
    bool comma = false;
    for (const auto& [seq, line] : m_entries) {
        if (seq >= first) {
            text += comma ? "," : "";
            text += line;
            comma = true;
        }
    }
    return text + fmt::format("],\"next\":{},\"dropped\":{}}}", m_next, m_dropped);
}

World::World(const Scenario& scenario, Clock::time_point start, const FrameSettings& frames)
    : m_userId(scenario.user.objectId), m_terrain(scenario.airports), m_models(scenario.models),
      m_stands(scenario.stands), m_zuluStartS(scenario.zuluUnixS), m_start(start), m_now(start),
      m_frameSettings(frames), m_random(frames.seed), m_frameFps(frames.rateFps)
{
    // The first frame falls one period after the start, at the base rate; jitter begins with the
    // second.
    m_nextFrame = start + framePeriod();
    SimObject user;
    user.id = scenario.user.objectId;
    user.kind = ObjectKind::User;
    user.title = scenario.user.title;
    user.atcModel = scenario.user.atcModel;
    user.atcId = scenario.user.atcId;
    user.latDeg = scenario.user.latDeg;
    user.lonDeg = scenario.user.lonDeg;
    user.headingDeg = scenario.user.headingDeg;
    user.altitudeFt = scenario.user.altitudeFt;
    user.userOnGround = scenario.user.onGround;
    user.gearDown = scenario.user.onGround;
    user.groundSpeedKt = scenario.user.groundSpeedKt;
    user.trueAirspeedKt = scenario.user.groundSpeedKt;
    user.lights = scenario.user.lights;
    user.enginesRunning = true;
    m_objects.emplace(user.id, std::move(user));
    // Must follow the emplace, since settleUser() looks the user up in the map.
    settleUser();
    for (const auto& setup : scenario.foreign) {
        SimObject foreign;
        foreign.id = setup.objectId;
        foreign.kind = ObjectKind::Foreign;
        foreign.title = setup.title;
        foreign.atcId = setup.atcId;
        foreign.latDeg = setup.latDeg;
        foreign.lonDeg = setup.lonDeg;
        foreign.headingDeg = setup.headingDeg;
        // The scenario gives a height above ground, so the terrain is added. The gear line below
        // needs this altitude and the position set first.
        foreign.altitudeFt = groundAltitudeFt(setup.latDeg, setup.lonDeg) + setup.aglFt;
        foreign.gearDown = onGround(foreign);
        foreign.enginesRunning = true;
        // emplace() keeps what is already there, so a setup repeating a used id is ignored.
        m_objects.emplace(foreign.id, std::move(foreign));
    }
    // Gives noteMoved() a starting point to measure from.
    for (auto& [id, object] : m_objects) {
        object.track.push_back({object.latDeg, object.lonDeg});
    }
}

// The pointer stays good while other objects come and go, as map nodes don't move, but not once
// its own object is removed.
SimObject* World::find(std::uint32_t id)
{
    const auto found = m_objects.find(id == SIMCONNECT_OBJECT_ID_USER ? m_userId : id);
    return found == m_objects.end() ? nullptr : &found->second;
}

double World::groundAltitudeFt(double latDeg, double lonDeg) const
{
    return m_terrain.elevationFt(latDeg, lonDeg);
}

double World::aglFt(const SimObject& object) const
{
    return object.altitudeFt - groundAltitudeFt(object.latDeg, object.lonDeg);
}

bool World::onGround(const SimObject& object) const
{
    if (object.kind == ObjectKind::User) {
        return object.userOnGround;
    }
    // An aircraft standing on its wheels has its reference point about its
    // static CG height above the ground.
    return aglFt(object) <= object.staticCgFt + ON_GROUND_MARGIN_FT;
}

World::Zulu World::zulu() const
{
    const auto elapsedS = std::chrono::duration_cast<std::chrono::seconds>(m_now - m_start).count();
    const std::int64_t unixS = m_zuluStartS + elapsedS;
    // Rounds down for times before 1970 too: -1 s gives day -1 and second 86399, where plain
    // division would give day 0 and a negative second.
    const std::int64_t days = unixS >= 0 ? unixS / 86400 : (unixS - 86399) / 86400;
    const CivilDate date = gf_civilFromDays(days);
    Zulu zulu;
    zulu.secondsOfDay = unixS - days * 86400;
    zulu.year = date.year;
    zulu.dayOfYear = days - gf_daysFromCivil({date.year, 1, 1}) + 1;
    return zulu;
}

double World::elapsedMs(Clock::time_point time) const
{
    return std::chrono::duration<double, std::milli>(time - m_start).count();
}

// At 30 fps, a call 0.1 s after the start runs three frames. A time not later than the current one
// does nothing. While the flight is paused the clock still moves on, but the user stays put.
void World::advance(Clock::time_point now)
{
    if (now <= m_now) {
        return;
    }
    if (!flightRunning) {
        m_now = now;
        m_nextFrame = now + framePeriod(); // paused: no frames pile up
        return;
    }
    // After a long stall the late frames shrink to a single one at the present time. The user
    // still covers the whole distance, because moveUser() works from the time elapsed.
    if (now - m_nextFrame > MAX_FRAME_BACKLOG) {
        m_nextFrame = now;
    }
    // runFrame() pushes m_nextFrame on, which ends the loop.
    while (m_nextFrame <= now) {
        moveUser(m_nextFrame);
        runFrame();
    }
    moveUser(now);
}

void World::moveUser(Clock::time_point to)
{
    // Taken before m_now changes, or the step would be zero.
    const double dtS = std::chrono::duration<double>(to - m_now).count();
    m_now = std::max(m_now, to);
    SimObject& self = user();
    if (dtS > 0.0 && self.groundSpeedKt > 0.0) {
        // Positions go in as degrees, but the heading as radians and the distance as feet: 120 kt
        // for 0.5 s is 1/60 nm, about 101 ft.
        const auto moved = gf_destinationPoint({self.latDeg, self.lonDeg}, self.headingDeg * DEG_TO_RAD,
                                               self.groundSpeedKt * FEET_PER_NM / 3600.0 * dtS);
        self.latDeg = moved.lat;
        self.lonDeg = moved.lon;
        settleUser();
        noteMoved(self);
    }
}

// Expects moveUser() to have set the time and place of the frame, as the trace reads both.
void World::runFrame()
{
    ++m_frameCount;
    if (m_framesRun.size() < MAX_FRAMES_KEPT) {
        // Stored before the next draw, so it is the rate that set the wait for this frame.
        m_framesRun.push_back(static_cast<float>(m_frameFps));
    }
    if (trace.recording()) {
        const double timeS = elapsedS();
        for (const auto& [id, object] : m_objects) {
            trace.add(TraceKind::Frame, timeS, sample(object));
        }
    }
    if (m_frameSettings.jitterFps > 0.0) {
        std::uniform_real_distribution<double> jitter(-m_frameSettings.jitterFps, m_frameSettings.jitterFps);
        // A base of 30 with jitter 5 draws between 25 and 35 for the coming frame.
        m_frameFps = std::max(MIN_FRAME_FPS, m_frameSettings.rateFps + jitter(m_random));
    }
    m_nextFrame += framePeriod();
}

Clock::duration World::framePeriod() const
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_frameFps));
}

// The swap hands the list over and leaves an empty one, so a rate is reported once.
std::vector<float> World::takeFrames()
{
    std::vector<float> frames;
    frames.swap(m_framesRun);
    return frames;
}

// The tail is a view into the object's own text, so the sample must not outlive the object; the
// trace stores its own copy. The values follow the field order of TraceSample.
TraceSample World::sample(const SimObject& object) const
{
    return {object.id,        object.atcId,      object.latDeg,
            object.lonDeg,    object.altitudeFt, groundAltitudeFt(object.latDeg, object.lonDeg),
            onGround(object), object.headingDeg, object.pitchDeg,
            object.bankDeg};
}

SimObject& World::createAi(const std::string& title, const std::string& tailNumber,
                           const SIMCONNECT_DATA_INITPOSITION& init)
{
    // Like the simulator: ids only grow, so a removed object's id is not
    // handed out again at once, and AI ids never take the small numbers.
    std::uint32_t id = std::max(m_nextAiId, m_userId + 1);
    // Scenario aircraft may hold ids in the AI range: with 100 taken, the first AI aircraft gets
    // 101.
    while (m_objects.contains(id)) {
        ++id;
    }
    m_nextAiId = id + 1;
    SimObject object;
    object.id = id;
    object.kind = ObjectKind::Ai;
    object.title = title;
    object.atcId = tailNumber;
    // Needed before the altitude below, which adds the model's CG height: ground at 1000 ft and a
    // height of 8 ft place it at 1008 ft.
    const StaticData statics = gf_staticDataFor(title, m_models);
    object.staticCgFt = statics.cgFt;
    object.staticPitchRad = statics.pitchRad;
    object.latDeg = init.Latitude;
    object.lonDeg = init.Longitude;
    object.headingDeg = init.Heading;
    object.pitchDeg = init.Pitch;
    object.bankDeg = init.Bank;
    object.trueAirspeedKt = init.Airspeed;
    // The simulator puts an aircraft created on the ground onto its wheels.
    object.altitudeFt =
        init.OnGround != 0 ? groundAltitudeFt(init.Latitude, init.Longitude) + object.staticCgFt : init.Altitude;
    object.gearDown = init.OnGround != 0;
    object.track.push_back({object.latDeg, object.lonDeg});
    return m_objects.emplace(id, std::move(object)).first->second;
}

// An unknown id does nothing. The user must stay in the map, since user() throws without it.
void World::remove(std::uint32_t id)
{
    m_objects.erase(id);
}

// Distance counts from the last track point, not the last position, so small moves add up: in
// straight steps of 20 ft, the third, at 60 ft, adds a point. At the limit the oldest point goes.
void World::noteMoved(SimObject& object)
{
    const TrackPoint here{object.latDeg, object.lonDeg};
    if (!object.track.empty() &&
        gf_distanceNm({object.track.back().latDeg, object.track.back().lonDeg}, {here.latDeg, here.lonDeg}) *
                FEET_PER_NM <
            TRACK_STEP_FT) {
        return;
    }
    object.track.push_back(here);
    if (object.track.size() > MAX_TRACK_POINTS) {
        object.track.pop_front();
    }
}

void World::settleUser()
{
    SimObject& self = user();
    if (self.userOnGround) {
        // The user sits at ground level itself, with no CG height added as for AI aircraft.
        self.altitudeFt = groundAltitudeFt(self.latDeg, self.lonDeg);
    }
}

void World::settleAi(SimObject& object)
{
    if (object.kind != ObjectKind::Ai || object.freezeAltitude) {
        return;
    }
    const double lowestFt = groundAltitudeFt(object.latDeg, object.lonDeg) + object.staticCgFt;
    // Raises but never lowers: with ground at 500 ft and a CG height of 10 ft, 505 becomes 510 and
    // 2000 stays.
    object.altitudeFt = std::max(object.altitudeFt, lowestFt);
}

// Names match in any letter case. It changes only the object's fields and doesn't settle its
// altitude.
bool World::applyEvent(SimObject& object, std::string_view eventName, std::uint32_t data)
{
    const std::string name = gf_upper(eventName);
    struct LightEvent {
        const char* name;
        std::uint32_t bit;
    };
    static constexpr LightEvent LIGHT_EVENTS[] = {
        {"NAV_LIGHTS_SET", LIGHT_NAV},     {"BEACON_LIGHTS_SET", LIGHT_BEACON}, {"LANDING_LIGHTS_SET", LIGHT_LANDING},
        {"TAXI_LIGHTS_SET", LIGHT_TAXI},   {"STROBES_SET", LIGHT_STROBE},       {"LOGO_LIGHTS_SET", LIGHT_LOGO},
        {"CABIN_LIGHTS_SET", LIGHT_CABIN},
    };
    for (const auto& light : LIGHT_EVENTS) {
        if (name == light.name) {
            lf_setLight(object, light.bit, data);
            return true;
        }
    }
    // Panel, recognition and wing lights are outside the mask and neither count nor change: nav
    // and wing (0x81) becomes wing alone (0x80), and the next toggle gives 0x39F.
    if (name == "ALL_LIGHTS_TOGGLE") {
        // Any light on: all go off; all off: all come on.
        object.lights = (object.lights & LIGHTS_SETTABLE) != 0 ? (object.lights & ~LIGHTS_SETTABLE)
                                                               : (object.lights | LIGHTS_SETTABLE);
    } else if (name == "GEAR_SET") {
        object.gearDown = data != 0;
    } else if (name == "FLAPS_SET") {
        // Negative data ends at 0 here; only the throttle keeps it, down to -100 for reverse.
        object.flapsPct = std::clamp(lf_eventFraction(data), 0.0, 100.0);
    } else if (name == "SPOILERS_SET") {
        object.spoilersPct = std::clamp(lf_eventFraction(data), 0.0, 100.0);
    } else if (name == "THROTTLE_SET") {
        object.throttlePct.fill(std::clamp(lf_eventFraction(data), -100.0, 100.0));
    } else if (name == "ENGINE_AUTO_START") {
        object.enginesRunning = true;
    } else if (name == "ENGINE_AUTO_SHUTDOWN") {
        object.enginesRunning = false;
    } else if (name == "FREEZE_LATITUDE_LONGITUDE_SET") {
        object.freezeLatLon = data != 0;
    } else if (name == "FREEZE_ALTITUDE_SET") {
        // settleAi() reads this flag and leaves a frozen aircraft where it was put, even below
        // ground.
        object.freezeAltitude = data != 0;
    } else if (name == "FREEZE_ATTITUDE_SET") {
        object.freezeAttitude = data != 0;
    } else {
        return false;
    }
    return true;
}

} // namespace simstandin
