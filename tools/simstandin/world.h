#pragma once
// The simulated world: the user aircraft, the AI aircraft the client creates,
// the simulator's own aircraft, terrain and time, and what the inspection
// channel asks of the session (notices). One mutex guards it all (Shared).
#include "simconnect/api/SimConnect.h"
#include "tools/simstandin/scenario.h"
#include "tools/simstandin/statics.h"
#include "tools/simstandin/terrain.h"
#include "tools/simstandin/trace.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace simstandin {

using Clock = std::chrono::steady_clock;

// The simulator's light-state mask bits.
// AI objects get ids from here on (the user aircraft is 1).
constexpr std::uint32_t FIRST_AI_OBJECT_ID = 100;

constexpr std::uint32_t LIGHT_NAV = 0x1;
constexpr std::uint32_t LIGHT_BEACON = 0x2;
constexpr std::uint32_t LIGHT_LANDING = 0x4;
constexpr std::uint32_t LIGHT_TAXI = 0x8;
constexpr std::uint32_t LIGHT_STROBE = 0x10;
constexpr std::uint32_t LIGHT_PANEL = 0x20;
constexpr std::uint32_t LIGHT_RECOGNITION = 0x40;
constexpr std::uint32_t LIGHT_WING = 0x80;
constexpr std::uint32_t LIGHT_LOGO = 0x100;
constexpr std::uint32_t LIGHT_CABIN = 0x200;
// What ALL_LIGHTS_TOGGLE switches: the lights a client can set one by one.
constexpr std::uint32_t LIGHTS_SETTABLE =
    LIGHT_NAV | LIGHT_BEACON | LIGHT_LANDING | LIGHT_TAXI | LIGHT_STROBE | LIGHT_LOGO | LIGHT_CABIN;

struct LightName {
    std::uint32_t bit;
    const char* name;
};
constexpr std::array<LightName, 10> LIGHT_NAMES{{{LIGHT_NAV, "nav"},
                                                 {LIGHT_BEACON, "beacon"},
                                                 {LIGHT_LANDING, "landing"},
                                                 {LIGHT_TAXI, "taxi"},
                                                 {LIGHT_STROBE, "strobe"},
                                                 {LIGHT_PANEL, "panel"},
                                                 {LIGHT_RECOGNITION, "recognition"},
                                                 {LIGHT_WING, "wing"},
                                                 {LIGHT_LOGO, "logo"},
                                                 {LIGHT_CABIN, "cabin"}}};

constexpr double CONTROL_FULL_SCALE = 16383.0; // event data of a full flaps, spoilers or throttle setting
constexpr double ON_GROUND_MARGIN_FT = 0.5;    // on the ground: AGL at most the static CG height plus this
constexpr std::size_t MAX_TRACK_POINTS = 5000;
constexpr double TRACK_STEP_FT = 50.0; // a track point after this much movement

enum class ObjectKind { User, Ai, Foreign };

struct TrackPoint {
    double latDeg = 0.0;
    double lonDeg = 0.0;
};

struct SimObject {
    std::uint32_t id = 0;
    ObjectKind kind = ObjectKind::Ai;
    std::string title;
    std::string atcId; // an AI aircraft's tail number
    std::string atcModel;
    double latDeg = 0.0;
    double lonDeg = 0.0;
    double altitudeFt = 0.0;
    double headingDeg = 0.0;
    double pitchDeg = 0.0;
    double bankDeg = 0.0;
    double verticalSpeedFps = 0.0;
    double trueAirspeedKt = 0.0;
    double groundSpeedKt = 0.0;
    bool userOnGround = false; // the user's flag; the others are on the ground when close to it
    std::uint32_t lights = 0;
    bool gearDown = true;
    double flapsPct = 0.0;
    double spoilersPct = 0.0;
    std::array<double, 2> throttlePct{};
    bool enginesRunning = false;
    bool freezeLatLon = false;
    bool freezeAltitude = false;
    bool freezeAttitude = false;
    bool released = false; // AI control released
    std::string flightPlan;
    std::uint64_t positionUpdates = 0;
    double staticCgFt = DEFAULT_STATIC_CG_FT;
    double staticPitchRad = DEFAULT_STATIC_PITCH_RAD;
    std::deque<TrackPoint> track;
};

// Something the inspection channel asks the connected client to be told.
struct Notice {
    enum class Kind { SimRunning, FlightLoaded, Quit, Exception };
    Kind kind = Kind::SimRunning;
    bool running = false;         // SimRunning
    std::string fileName;         // FlightLoaded
    bool asFilenameRecord = true; // FlightLoaded: EVENT_FILENAME, else a plain EVENT
    std::uint32_t exception = 0;  // Exception
    std::uint32_t sendId = 0;
    std::uint32_t index = 0;
};

// Every call the clients made, in order, for the inspection channel and the
// --record file (one JSON object a line).
class CallLog {
public:
    static constexpr std::size_t MAX_ENTRIES = 200000; // the oldest go first

    // Throws std::runtime_error when the file cannot be written.
    void recordTo(const std::string& path);
    // line: a JSON object without its sequence number, which add() inserts.
    void add(std::string_view jsonObjectBody);
    // {"calls":[...],"next":N,"dropped":D} from sequence number `since` on.
    std::string since(std::uint64_t first) const;

private:
    std::deque<std::pair<std::uint64_t, std::string>> m_entries;
    std::uint64_t m_next = 1;
    std::uint64_t m_dropped = 0;
    std::ofstream m_file;
};

// How the simulator's frames come: a base rate, each frame's rate drawn
// evenly from base - jitter to base + jitter (seeded, so a run repeats).
struct FrameSettings {
    double rateFps = 30.0;
    double jitterFps = 0.0;
    std::uint32_t seed = 1;
};

class World {
public:
    World(const Scenario& scenario, Clock::time_point start, const FrameSettings& frames = {});

    // Object id 0 is the user aircraft, as is its own id. nullptr when unknown.
    SimObject* find(std::uint32_t id);
    SimObject& user() { return m_objects.at(m_userId); }
    const SimObject& user() const { return m_objects.at(m_userId); }
    const std::map<std::uint32_t, SimObject>& objects() const { return m_objects; }
    const std::vector<AirportSetup>& airports() const { return m_terrain.airports(); }
    // Empty unless the scenario names a stands file.
    const std::vector<StandSetup>& stands() const { return m_stands; }

    double groundAltitudeFt(double latDeg, double lonDeg) const;
    double aglFt(const SimObject& object) const;
    bool onGround(const SimObject& object) const;

    struct Zulu {
        std::int64_t secondsOfDay = 0;
        std::int64_t dayOfYear = 1;
        std::int64_t year = 1970;
    };
    Zulu zulu() const;
    Clock::time_point now() const { return m_now; }
    double elapsedMs(Clock::time_point time) const;
    double elapsedS() const { return elapsedMs(m_now) / 1000.0; }

    // Moves time on, frame by frame while the flight runs: the user moves
    // along its heading, and the trace takes every object. A process that
    // stalled for more than a second skips the frames it missed.
    void advance(Clock::time_point now);
    // When the next frame is due (while the flight runs).
    Clock::time_point nextFrame() const { return m_nextFrame; }
    // The rates of the frames run since the last call, for the session to report.
    std::vector<float> takeFrames();
    std::uint64_t frameCount() const { return m_frameCount; }

    // The object as the trace keeps it.
    TraceSample sample(const SimObject& object) const;

    SimObject& createAi(const std::string& title, const std::string& tailNumber,
                        const SIMCONNECT_DATA_INITPOSITION& init);
    void remove(std::uint32_t id);
    // Adds a track point when the object has moved far enough.
    void noteMoved(SimObject& object);
    // Places the user on the terrain when its flag says so.
    void settleUser();
    // An AI aircraft sent below its wheels' reach is put back on them, unless
    // its altitude is frozen: a frozen object takes exactly what it is sent.
    void settleAi(SimObject& object);

    // A simulator event on an object, by the event's name; false when this
    // model does not know the event (nothing changes).
    static bool applyEvent(SimObject& object, std::string_view eventName, std::uint32_t data);

    bool flightRunning = true;
    std::set<std::string> refusedTitles; // upper case
    // Upper case; unset: every title is installed.
    std::optional<std::set<std::string>> installedTitles;
    int refuseOpens = 0;
    int mismatchOpens = 0;
    Clock::duration openDelay{}; // before the OPEN record goes out
    bool rawCalls = false;       // the call log keeps each packet's bytes
    std::vector<Notice> notices;
    CallLog calls;
    // Messages of clients on the message pipe that held other than one whole packet.
    std::uint64_t clientFaults = 0;
    Trace trace;
    bool sessionOpen = false;
    std::string clientName;
    bool quitRequested = false;

private:
    void moveUser(Clock::time_point to);
    void runFrame();
    Clock::duration framePeriod() const;

    std::map<std::uint32_t, SimObject> m_objects;
    std::uint32_t m_userId = 1;
    std::uint32_t m_nextAiId = FIRST_AI_OBJECT_ID;
    Terrain m_terrain;
    std::vector<ModelSetup> m_models;
    std::vector<StandSetup> m_stands;
    std::int64_t m_zuluStartS = 0;
    Clock::time_point m_start;
    Clock::time_point m_now;
    FrameSettings m_frameSettings;
    std::mt19937 m_random;
    double m_frameFps = 30.0; // the rate of the frame now running
    Clock::time_point m_nextFrame;
    std::uint64_t m_frameCount = 0;
    std::vector<float> m_framesRun; // not yet taken
};

// The world and its mutex; reachable only locked.
class SharedWorld {
public:
    template <typename... Args>
    explicit SharedWorld(Args&&... args) : m_world(std::forward<Args>(args)...)
    {}

    class Locked {
    public:
        explicit Locked(SharedWorld& owner) : m_lock(owner.m_mutex), m_world(owner.m_world) {}
        World* operator->() { return &m_world; }
        World& operator*() { return m_world; }

    private:
        std::unique_lock<std::mutex> m_lock;
        World& m_world;
    };
    Locked lock() { return Locked(*this); }

private:
    std::mutex m_mutex;
    World m_world;
};

std::string gf_upper(std::string_view text);
// A line on standard output, "simstandin: " first, flushed at once (read by scripts).
void gf_say(std::string_view line);

} // namespace simstandin
