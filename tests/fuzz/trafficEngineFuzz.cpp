// libFuzzer target: the traffic engine driven by a feed and a simulator that
// both come from the input. Each line of the input is one step:
//
//   a traffic record    through the record parser into the engine's feed queue;
//                       time moves on by the gap between record timestamps
//   @<ticks>            time moves on by that many ticks
//   !<bytes>            simulator reports, three bytes each (see simOp)
//   #                   the 20-minute renewal of the static plan, now
//
// Between the steps a small simulator model answers the engine: it confirms,
// fails or ignores creations, takes handed-over removals out after a delay,
// answers the static CG request and reports ground data every 20 ticks, all
// for the objects the engine made. The park airport has a few stands where
// the seeds' flights start and end, with a plan of statics on some of them;
// the per-second stand jobs run as the program runs them. The run lasts a
// few thousand ticks. Besides sanitizer reports it stops on a non-finite
// position or creation, a record stuck in adding2sim or removingfromsim past
// its deadline, a container that grows beyond what the aircraft fed in can
// explain, a stand number outside the stands, and two statics on one stand.
#include "tests/traffic/support/standEngineFixture.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/parameters.h"
#include "parking/apfOverlaps.h"
#include "realtraffic/feedQueue.h"
#include "realtraffic/readerState.h"
#include "realtraffic/recordParser.h"
#include "refdata/referenceData.h"
#include "simconnect/handover.h"
#include "tests/support/feedQueueTake.h"
#include "traffic/collisions.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"
#include "traffic/parkedAircraft.h"
#include "traffic/standIndex.h"
#include "traffic/standSeamImpl.h"
#include "traffic/staticPlan.h"
#include "traffic/tick.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr LatLon LSZH{47.4581, 8.5556};
constexpr double LSZH_ELEVATION_FT = 1416.0;
constexpr double CG_HEIGHT_FT = 8.0;

// The run: the input's steps, then a tail while anything is left to happen
// (records not yet due, aircraft, queued work, simulator answers), long
// enough for the creation deadline to run out. Input past the input limit is
// ignored.
constexpr std::int32_t INPUT_TICK_LIMIT = 9000;
constexpr std::int32_t TAIL_TICKS = 3200;
constexpr std::int32_t MAX_TICKS = 12000;
constexpr std::int32_t MAX_STEP_TICKS = 1000;
constexpr double TICKS_PER_SECOND = 100.0;

// The engine's promises.
constexpr std::int32_t CREATION_DEADLINE_TICKS = 3000; // after the request left the queue
constexpr std::int32_t SETTLE_TICKS = 200;             // from the creation report to active
constexpr std::int32_t REMOVAL_EVERY_TICKS = 10;       // one removal handed over per 10 ticks
constexpr std::int32_t SLACK_TICKS = 2;
constexpr std::size_t TRACK_CAP = 200;
constexpr std::size_t TRACK_EXTENSION_ROOM = 16; // extension points on top of the cap
constexpr std::size_t SMALL_CONTAINER_ROOM = 16;

constexpr std::uint32_t FIRST_OBJECT_ID = 1000; // below it only raw reports name objects
constexpr std::int32_t GROUND_DATA_EVERY_TICKS = 20;
constexpr std::int32_t STATIC_CG_REPLY_TICKS = 2;
constexpr std::int32_t LINK_CREATION_TIMEOUT_TICKS = 3000; // the link gives a creation up after 30 s

// Wednesday 10:00 UTC: the statics' options are for Wednesday, all day.
constexpr std::int64_t PLAN_UTC_SECONDS = 1764547200 + 2 * 86400 + 10 * 3600;
constexpr std::uint32_t PLAN_WEEKDAY = 3;
constexpr double ENGINE_NM_PER_M = 1.0 / 1852.0;

std::int64_t lf_planUtc()
{
    return PLAN_UTC_SECONDS;
}

std::int64_t lf_planSteady()
{
    return 1'000'000'000;
}

// A stand where a seed flight starts or ends, or one for statics only;
// callsign non-empty: a static is planned there.
struct FixedStand {
    const char* id;
    double lat;
    double lon;
    double radiusM;
    std::uint8_t cargo;
    const char* callsign;
    const char* registration;
};

constexpr FixedStand FIXED_STANDS[] = {
    {"A1", 47.456646, 8.555019, 25.0, 0, "", ""},             // AFR181L starts here
    {"A2", 47.463894, 8.557557, 25.0, 0, "SWR100", "HB-JLA"}, // CAI3208 starts here
    {"B1", 47.444237, 8.560691, 25.0, 0, "", ""},             // SWR5220 starts here
    {"E1", 47.454357, 8.558744, 20.0, 0, "SWR101", "HB-JLB"}, // EDW229 ends here
    {"E2", 47.453862, 8.552592, 20.0, 0, "", ""},             // EDW229 ends here in a variant
    {"C1", 47.449777, 8.559441, 30.0, 1, "", ""},             // CAI3208 taxis to here
    {"V1", 47.455165, 8.567751, 20.0, 0, "SWR102", "HB-JLC"}, // VJT796 ends here
    {"V2", 47.454941, 8.567362, 20.0, 0, "", ""},             // VJT797 ends here, beside V1
    {"G1", 47.4590, 8.5560, 25.0, 0, "EDW229", "HB-IHX"},     // a static twin of a live flight
    {"G2", 47.4592, 8.5560, 25.0, 0, "SWR103", "HB-JLD"},
};

std::vector<ParkPos> lf_fixedStands()
{
    std::vector<ParkPos> stands;
    for (const FixedStand& f : FIXED_STANDS) {
        ParkPos& stand = stands.emplace_back();
        stand.id = f.id;
        stand.lat = f.lat;
        stand.lon = f.lon;
        stand.heading = 1.5;
        stand.radius = f.radiusM * ENGINE_NM_PER_M;
        stand.cargo = f.cargo;
        if (f.callsign[0] != '\0') {
            ParkOption option;
            option.airl = "SWR";
            option.type = "A320";
            option.reg = f.registration;
            option.cs = f.callsign;
            option.hh = (std::uint64_t{1} << 48) - 1;
            option.number = 1;
            option.day = PLAN_WEEKDAY;
            option.origin = 1;
            option.real = 1;
            stand.opts.push_back(option);
        }
    }
    gf_numberAndLinkStands(stands);
    return stands;
}

void lf_require(bool condition, const char* what, std::int32_t tick, std::uint32_t id = 0)
{
    if (!condition) {
        std::fprintf(stderr, "traffic engine breaks at tick %d (id %u): %s\n", tick, id, what);
        std::abort();
    }
}

bool lf_finite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// EngineFixture::indexMatches without the rebuilt index, whose maps and
// vectors would be allocated and freed at every check. With every feed id
// and object id at the position the index gives, and every callsign entry
// found once with nothing else listed, the index equals a rebuild; anything
// else (a repeated id, or a fault) is left to the rebuild to judge.
bool lf_indexMatches(const TrafficEngine& engine)
{
    const std::vector<LiveAc>& live = engine.liveAircraft;
    const LiveIndex& index = engine.liveIndex;
    std::size_t objects = 0;
    std::size_t callsigns = 0;
    std::size_t active = 0;
    std::size_t adding = 0;
    bool sure = index.byId.size() == live.size();
    for (std::size_t i = 0; sure && i < live.size(); ++i) {
        const LiveAc& ac = live[i];
        const auto byId = index.byId.find(ac.id);
        sure = byId != index.byId.end() && byId->second == i;
        if (sure && ac.objectId != 0) {
            ++objects;
            const auto byObject = index.byObjectId.find(ac.objectId);
            sure = byObject != index.byObjectId.end() && byObject->second == i;
        }
        if (sure && !ac.callsign.empty()) {
            ++callsigns;
            const auto ids = index.idsByCallsign.find(ac.callsign);
            sure = ids != index.idsByCallsign.end() && std::count(ids->second.begin(), ids->second.end(), ac.id) == 1;
        }
        active += ac.state == AcState::Active ? 1 : 0;
        adding += ac.state == AcState::Adding2Sim ? 1 : 0;
    }
    std::size_t listed = 0;
    for (const auto& [callsign, ids] : index.idsByCallsign) {
        sure = sure && !ids.empty();
        listed += ids.size();
    }
    sure = sure && index.byObjectId.size() == objects && listed == callsigns && index.activeCount == active &&
           index.adding2SimCount == adding;
    return sure || gf_liveIndexEqual(index, gf_buildLiveIndex(live));
}

// How the simulator answers creations.
enum class CreationAnswer : std::uint8_t {
    Confirm = 0, // after the delay; the link gives up unanswered ones after 30 s
    Fail = 1,    // after the delay
    Silent = 2,  // never: neither the simulator nor the link says anything
};

struct PendingCreation {
    std::uint32_t feedId = 0;
    std::int32_t sentTick = 0;
};

// What the harness saw of one feed id: when its creation left the queue, when
// the simulator reported it, and since when it waits for its removal.
struct Watch {
    std::int32_t sentTick = -1;
    std::int32_t createdTick = -1;
    std::int32_t addingSince = -1;
    std::int32_t removingSince = -1;
    std::size_t removeQueueAtStart = 0;
    std::int32_t lastSeen = -2; // the last check that saw a record with the id
};

class Harness {
public:
    Harness()
    {
        LOG.set(true);              // the log is not open: the lines are formatted and dropped
        MAX_HOLDING_MINUTES.set(1); // the shortest hold at the end of a track
        m_engine.userAirport = Airport{"LSZH", "ZRH", LSZH.lat, LSZH.lon, LSZH_ELEVATION_FT};
        f.sim.userReply.position.lat = LSZH.lat;
        f.sim.userReply.position.lon = LSZH.lon;
        f.sim.userOnGroundFlag = true;
        f.sim.keepCalls = false;
        m_engine.userSnapshot = f.sim.userReply;
        // No gf_reserveTrafficContainers: its megabyte would be mapped and
        // unmapped again for every input. The containers grow as the input
        // needs.
        m_reader.setReference(LSZH);
        m_reader.setFieldElevation(LSZH_ELEVATION_FT);
        m_reader.setParkAirport(LSZH);
        m_queue.setAccepting(true); // as while the main loop runs
        // The types of the Zurich recording, so that the seeds' flights are admitted.
        fakeReferenceData::addZurichTypes(f.referenceData);
        f.referenceData.knownTypes.insert("CL35");
        f.referenceData.buzjetTypes.insert("CL35");
        // The park airport's stands as a load leaves them, and the first plan.
        gf_setUtcSource(&lf_planUtc);
        gf_setSteadyTicksSource(&lf_planSteady);
        m_engine.weekdayHalfHourNow = gf_weekdayAndHalfHour();
        parking_percentage.set(100);
        PARK_SOFT.set(false);
        m_engine.stands = lf_fixedStands();
        gf_standsChanged(m_engine);
        m_engine.parking.loaded.store(true);
        calcStaticParking(m_engine);
    }
    ~Harness()
    {
        gf_setUtcSource(nullptr);
        gf_setSteadyTicksSource(nullptr);
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    void run(std::string_view input)
    {
        std::size_t start = 0;
        while (start <= input.size() && m_engine.tick < INPUT_TICK_LIMIT) {
            std::size_t end = input.find('\n', start);
            if (end == std::string_view::npos) {
                end = input.size();
            }
            step(input.substr(start, end - start));
            start = end + 1;
        }
        const std::int32_t stop = std::min(m_engine.tick + TAIL_TICKS, MAX_TICKS);
        while (m_engine.tick < stop && !settled()) {
            runTicks(1);
        }
    }

private:
    // Nothing is left that a further tick could act on or check: an idle
    // engine would only count ticks. Most inputs end here at once, so the
    // fuzzer's time goes to inputs that fly aircraft.
    bool settled()
    {
        const TrafficEngine& e = m_engine;
        // Statics standing in the simulator change nothing once no live
        // aircraft is left.
        const bool staticsStill =
            e.staticCandidates.empty() && std::all_of(e.staticAircraft.begin(), e.staticAircraft.end(),
                                                      [](const StaticAc& ac) { return ac.state == AcState::Active; });
        return e.liveAircraft.empty() && staticsStill && e.idsAwaitingCreation.empty() && e.liveCreateQueue.empty() &&
               e.staticCreateQueue.empty() && e.removeQueue.empty() && e.deferredSimEvents.empty() &&
               f.feed.waiting() == 0 && f.sim.eventsWaiting() == 0 && m_scheduled.empty() && m_pending.empty();
    }

    void step(std::string_view line)
    {
        if (line.empty()) {
            return;
        }
        if (line.front() == '@') {
            int ticks = 0;
            for (char c : line.substr(1)) {
                if (c < '0' || c > '9' || ticks > MAX_STEP_TICKS) {
                    break;
                }
                ticks = ticks * 10 + (c - '0');
            }
            runTicks(std::min(ticks, MAX_STEP_TICKS));
            return;
        }
        if (line.front() == '#') {
            gf_parkingAdjustments(m_engine);
            return;
        }
        if (line.front() == '!') {
            const auto byte = [&](std::size_t i) -> std::uint8_t {
                return i < line.size() ? static_cast<std::uint8_t>(line[i]) : 0;
            };
            for (std::size_t i = 1; i < line.size(); i += 3) {
                simOp(byte(i), byte(i + 1), byte(i + 2));
            }
            return;
        }
        feedLine(line);
    }

    void feedLine(std::string_view line)
    {
        static std::vector<std::string_view> fields;
        // The reader stamps the due tick from the engine's tick.
        m_queue.publishTick(m_engine.tick);
        gf_splitFields(line, fields);
        processLineSub(fields, line, m_reader, m_queue);
        std::vector<FeedRecord> taken = testFeed::takeAll(m_queue);
        for (FeedRecord& record : taken) {
            const double stamp = record.timestamp;
            m_feedIds.insert(record.feedId);
            f.feed.push(std::move(record));
            // Records arrive as their timestamps say, up to a step at a time.
            if (m_lastStamp > 0.0 && stamp > m_lastStamp) {
                const double gap = std::min((stamp - m_lastStamp) * TICKS_PER_SECOND, double{MAX_STEP_TICKS});
                runTicks(static_cast<std::int32_t>(gap));
            }
            m_lastStamp = std::max(m_lastStamp, stamp);
        }
    }

    // Three bytes: what, which, a parameter.
    void simOp(std::uint8_t op, std::uint8_t which, std::uint8_t p)
    {
        SimObjectEvent e;
        switch (op % 8) {
        case 0: // the simulator reports a pending creation now
            if (!m_pending.empty()) {
                const PendingCreation c = takePending(which);
                confirm(c.feedId, p * 10.0);
            }
            return;
        case 1: // a pending creation is refused, or given up, now
            if (!m_pending.empty()) {
                const PendingCreation c = takePending(which);
                e.kind = p % 2 == 0 ? SimEventKind::CreationFailed : SimEventKind::CreationTimedOut;
                e.value = c.feedId;
                deliver(e);
            }
            return;
        case 2: // the simulator removes an object on its own
            if (const auto id = objectAt(which)) {
                e.kind = SimEventKind::Removed;
                e.objectId = *id;
                m_objects.erase(*id);
                deliver(e);
            }
            return;
        case 3: // odd ground data
            if (const auto id = objectAt(which)) {
                e.kind = SimEventKind::GroundData;
                e.objectId = *id;
                e.value = p & 1u;
                e.a = LSZH_ELEVATION_FT + (static_cast<int>(p) - 128) * 4.0;
                e.b = (static_cast<int>(p) - 64) * 20.0;
                deliver(e);
            }
            return;
        case 4: // odd static CG and pitch
            if (const auto id = objectAt(which)) {
                e.kind = SimEventKind::StaticCg;
                e.objectId = *id;
                e.a = p / 5.0;
                e.b = (static_cast<int>(p) - 100) / 1000.0;
                deliver(e);
            }
            return;
        case 5: // a static aircraft the engine does not know
            e.kind = SimEventKind::StaticCreated;
            e.objectId = m_nextObjectId++;
            e.value = 1u + which * 39u;
            deliver(e);
            return;
        case 6: { // any report about an object or feed id the engine never had
            static constexpr SimEventKind KINDS[] = {SimEventKind::LiveCreated,     SimEventKind::StaticCreated,
                                                     SimEventKind::Removed,         SimEventKind::GroundData,
                                                     SimEventKind::StaticCg,        SimEventKind::CreationFailed,
                                                     SimEventKind::CreationTimedOut};
            e.kind = KINDS[p % std::size(KINDS)];
            e.objectId = which; // below FIRST_OBJECT_ID: no object of the model
            m_rawObjectIds.insert(which);
            e.value = p; // a static id: never one of the live records
            e.a = p;
            e.b = -static_cast<double>(p);
            deliver(e);
            return;
        }
        default: // how the simulator answers from now on
            m_answer = static_cast<CreationAnswer>(p % 3);
            m_creationDelay = which * 4;
            m_removalDelay = (p / 3) % 64 * 4;
            return;
        }
    }

    PendingCreation takePending(std::uint8_t which)
    {
        const std::size_t i = which % m_pending.size();
        const PendingCreation c = m_pending[i];
        m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
        return c;
    }

    std::optional<std::uint32_t> objectAt(std::uint8_t which) const
    {
        if (m_objects.empty()) {
            return std::nullopt;
        }
        auto it = m_objects.begin();
        std::advance(it, which % m_objects.size());
        return it->first;
    }

    void confirm(std::uint32_t feedId, double aglFt)
    {
        SimObjectEvent e;
        e.kind = SimEventKind::LiveCreated;
        e.objectId = m_nextObjectId++;
        e.value = feedId;
        e.b = aglFt;
        m_objects[e.objectId] = ObjectModel{feedId, std::nullopt};
        deliver(e);
    }

    void deliver(const SimObjectEvent& e)
    {
        // A report the engine accepts as the creation of its record starts the settling.
        if (e.kind == SimEventKind::LiveCreated && e.objectId >= 3) {
            if (auto it = m_watch.find(e.value); it != m_watch.end()) {
                it->second.createdTick = m_engine.tick;
            }
        }
        f.sim.pushEvent(e);
    }

    void runTicks(std::int32_t n)
    {
        for (std::int32_t i = 0; i < n && m_engine.tick < MAX_TICKS; ++i) {
            beforeTick();
            gf_handleAddingStack(m_engine);
            afterTick();
        }
    }

    void beforeTick()
    {
        const std::int32_t now = m_engine.tick;
        while (!m_scheduled.empty() && m_scheduled.begin()->first <= now) {
            const SimObjectEvent e = m_scheduled.begin()->second;
            m_scheduled.erase(m_scheduled.begin());
            if (e.kind == SimEventKind::Removed) {
                if (m_objects.erase(e.objectId) == 0) {
                    continue; // removed already
                }
            }
            if (e.kind == SimEventKind::LiveCreated) {
                const auto pending = std::find_if(m_pending.begin(), m_pending.end(),
                                                  [&](const PendingCreation& c) { return c.feedId == e.value; });
                if (pending == m_pending.end()) {
                    continue; // answered by an input step already
                }
                m_pending.erase(pending);
                confirm(e.value, e.b);
                continue;
            }
            if (e.kind == SimEventKind::CreationFailed || e.kind == SimEventKind::CreationTimedOut) {
                const auto pending = std::find_if(m_pending.begin(), m_pending.end(),
                                                  [&](const PendingCreation& c) { return c.feedId == e.value; });
                if (pending == m_pending.end()) {
                    continue;
                }
                m_pending.erase(pending);
            }
            deliver(e);
        }
        // The link gives a creation up after 30 s; an object that shows up
        // later never reaches the engine. A silent link tells nobody.
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (now - it->sentTick < LINK_CREATION_TIMEOUT_TICKS) {
                ++it;
                continue;
            }
            SimObjectEvent e;
            e.kind = SimEventKind::CreationFailed;
            e.value = it->feedId;
            it = m_pending.erase(it);
            if (m_answer != CreationAnswer::Silent) {
                deliver(e);
            }
        }
        if (now % GROUND_DATA_EVERY_TICKS == 0) {
            for (const auto& [objectId, object] : m_objects) {
                if (!object.altitudeFt) {
                    continue;
                }
                const double agl = *object.altitudeFt - LSZH_ELEVATION_FT;
                SimObjectEvent e;
                e.kind = SimEventKind::GroundData;
                e.objectId = objectId;
                e.value = agl <= CG_HEIGHT_FT + 0.5 ? 1u : 0u;
                e.a = LSZH_ELEVATION_FT;
                e.b = agl;
                deliver(e);
            }
        }
        if (now % 100 == 0) {
            // The worker's per-second stand jobs.
            gf_avoidCollisionsWithUser(m_engine, m_engine.userSnapshot);
            gf_avoidLiveParkedCollisions(m_engine);
            gf_checkLiveStaticDuplicates(m_engine);
            gf_checkNextDuplicate(m_engine);
            gf_countParkedLiveAc(m_engine, true);
            gf_countStaticAc(m_engine, true);
        }
    }

    void schedule(std::int32_t tick, const SimObjectEvent& e) { m_scheduled.emplace(tick, e); }

    void afterTick()
    {
        const std::int32_t now = m_engine.tick;
        // Creations that left the queue.
        for (const AiCreateRequest& r : f.sim.creations) {
            const auto& init = r.init;
            lf_require(
                lf_finite({init.latDeg, init.lonDeg, init.altitudeFt, init.pitchDeg, init.bankDeg, init.headingDeg}),
                "creation request with a non-finite value", now, r.feedId);
            Watch& w = m_watch[r.feedId];
            w.sentTick = now - 1;
            w.createdTick = -1;
            if (r.feedId <= STATIC_FEED_ID_MAX) {
                // A static: the simulator makes it after the delay, unless silent.
                if (m_answer != CreationAnswer::Silent) {
                    SimObjectEvent e;
                    e.kind = SimEventKind::StaticCreated;
                    e.objectId = m_nextObjectId++;
                    e.value = r.feedId;
                    m_objects[e.objectId] = ObjectModel{r.feedId, std::nullopt};
                    schedule(now + m_creationDelay, e);
                }
                continue;
            }
            m_pending.push_back({r.feedId, now - 1});
            SimObjectEvent e;
            e.value = r.feedId;
            if (m_answer == CreationAnswer::Confirm) {
                e.kind = SimEventKind::LiveCreated;
                e.b = init.onGround != 0 ? 0.0 : 2500.0;
                schedule(now + m_creationDelay, e);
            } else if (m_answer == CreationAnswer::Fail) {
                e.kind = SimEventKind::CreationFailed;
                schedule(now + m_creationDelay, e);
            }
        }
        // Removals handed over: the simulator takes the object out after a delay.
        for (const std::uint32_t objectId : f.sim.removals) {
            m_handedOver[objectId] = HandOver{now - 1, std::nullopt};
            if (m_objects.contains(objectId)) {
                m_handedOver[objectId].removedBy = now + m_removalDelay;
                SimObjectEvent e;
                e.kind = SimEventKind::Removed;
                e.objectId = objectId;
                schedule(now + m_removalDelay, e);
            }
        }
        // The static CG request is answered.
        for (const std::uint32_t objectId : f.sim.staticCgRequests) {
            if (m_objects.contains(objectId)) {
                SimObjectEvent e;
                e.kind = SimEventKind::StaticCg;
                e.objectId = objectId;
                e.a = CG_HEIGHT_FT;
                e.b = 0.7 * DEG_TO_RAD;
                schedule(now + STATIC_CG_REPLY_TICKS, e);
            }
        }
        // Seen: a run's thousands of records would only be copied again and
        // again as the vectors grow.
        f.sim.clearCalls();
        f.feed.trafficRequests.clear();
        if (f.sim.swaps != m_swapsSeen) {
            m_swapsSeen = f.sim.swaps;
            for (const AiPositionUpdate& u : f.sim.sentPositions) {
                const AiPositionBlock& b = u.block;
                lf_require(lf_finite({b.latDeg, b.lonDeg, b.pitchRad, b.bankRad, b.headingRad, b.altitudeFt,
                                      b.verticalSpeedFtPerS, b.trueAirspeedKt}),
                           "position update with a non-finite value", now, u.objectId);
                lf_require(u.objectId != 0, "position update without an object", now);
                if (auto it = m_objects.find(u.objectId); it != m_objects.end()) {
                    it->second.altitudeFt = b.altitudeFt;
                }
            }
        }
        checkDeadlines(now);
        checkContainers(now);
    }

    void checkDeadlines(std::int32_t now)
    {
        const TrafficEngine& e = m_engine;
        for (const LiveAc& ac : e.liveAircraft) {
            Watch& w = m_watch[ac.id];
            if (w.lastSeen != now - 1) {
                // A new record for the id: what its predecessor waited for is not its own.
                w.addingSince = -1;
                w.removingSince = -1;
            }
            w.lastSeen = now;
            if (ac.state != AcState::Adding2Sim) {
                w.addingSince = -1;
            } else if (w.addingSince < 0) {
                w.addingSince = now - 1;
            }
            // Only a creation sent while this record waited in adding2sim is its own.
            const bool sent = ac.state == AcState::Adding2Sim && w.sentTick >= w.addingSince;
            if (sent && w.sentTick >= w.createdTick) {
                lf_require(now - w.sentTick <= CREATION_DEADLINE_TICKS + SLACK_TICKS,
                           "adding2sim past the creation deadline", now, ac.id);
            }
            if (sent && w.createdTick > w.sentTick) {
                lf_require(now - w.createdTick <= SETTLE_TICKS + SLACK_TICKS, "created but never active", now, ac.id);
            }
            const bool removing = ac.state == AcState::RemovingFromSim || ac.state == AcState::LiveryRespawn;
            if (!removing) {
                w.removingSince = -1;
                continue;
            }
            if (w.removingSince < 0) {
                w.removingSince = now;
                w.removeQueueAtStart = e.removeQueue.size();
            }
            const std::int32_t waited = now - w.removingSince;
            if (ac.objectId == 0) {
                lf_require(waited <= SLACK_TICKS, "removing without an object, never erased", now, ac.id);
                continue;
            }
            const auto handed = m_handedOver.find(ac.objectId);
            if (handed == m_handedOver.end() || handed->second.tick < w.removingSince - 1) {
                const auto limit = static_cast<std::int32_t>(w.removeQueueAtStart + 2) * REMOVAL_EVERY_TICKS;
                lf_require(waited <= limit, "removal never handed over", now, ac.id);
                continue;
            }
            // An object the simulator no longer had is nobody's to report.
            if (handed->second.removedBy) {
                lf_require(now <= *handed->second.removedBy + SLACK_TICKS, "removed object still removing", now, ac.id);
            }
        }
    }

    void checkContainers(std::int32_t now)
    {
        const TrafficEngine& e = m_engine;
        const std::size_t fed = m_feedIds.size();
        const std::size_t live = e.liveAircraft.size();
        const std::size_t objects = live + e.staticAircraft.size();
        lf_require(live <= fed, "more live records than feed ids", now);
        lf_require(e.liveCreateQueue.size() <= live, "creation queue beyond the live records", now);
        lf_require(e.idsAwaitingCreation.size() <= live, "awaiting ids beyond the live records", now);
        // A creation report about an object the engine does not wait for
        // has that object removed, raw reports included.
        lf_require(e.removeQueue.size() <= m_nextObjectId - FIRST_OBJECT_ID + m_rawObjectIds.size(),
                   "removal queue beyond the objects", now);
        lf_require(e.deferredSimEvents.size() <= objects + SMALL_CONTAINER_ROOM, "deferred events pile up", now);
        lf_require(e.duplicateCheckIds.size() <= 4 * fed + SMALL_CONTAINER_ROOM, "duplicate check ids pile up", now);
        for (const std::size_t size :
             {e.usedCallsigns.size(), e.trafficCache.size(), e.pendingLiveries.size(), e.unmatchedLiveries.size(),
              e.standRateLimits.size(), e.blockedCallsigns.size()}) {
            lf_require(size <= fed + SMALL_CONTAINER_ROOM, "a per-aircraft list outgrows the aircraft", now);
        }
        for (const LiveAc& ac : e.liveAircraft) {
            lf_require(ac.track.size() <= TRACK_CAP + TRACK_EXTENSION_ROOM, "track beyond its cap", now, ac.id);
        }
        lf_require(e.liveIndex.activeCount + e.liveIndex.adding2SimCount <= live, "index counts beyond the records",
                   now);
        if (now % 10 == 0) {
            lf_require(lf_indexMatches(m_engine), "live index differs from the records", now);
        }
        checkStands(now);
    }

    // The stands never change here, so every stand number lies among them,
    // and a stand holds at most one static (leaving ones included: the next
    // waits until it is gone).
    void checkStands(std::int32_t now)
    {
        const TrafficEngine& e = m_engine;
        const std::size_t stands = e.stands.size();
        for (const LiveAc& ac : e.liveAircraft) {
            lf_require(ac.standId <= stands, "live aircraft's stand out of range", now, ac.id);
        }
        m_staticOnStand.assign(stands + 1, 0);
        for (const StaticAc& ac : e.staticAircraft) {
            lf_require(ac.standId <= stands, "static's stand out of range", now, ac.id);
            if (ac.standId == 0 || ac.eraseNow != 0 || ac.eraseDequeued != 0) {
                continue;
            }
            lf_require(m_staticOnStand[ac.standId] == 0, "two statics on one stand", now, ac.id);
            m_staticOnStand[ac.standId] = ac.id;
        }
        for (const StaticCandidate& c : e.staticCandidates) {
            lf_require(c.standNumber >= 1 && c.standNumber <= stands, "candidate's stand out of range", now);
        }
    }

    struct ObjectModel {
        std::uint32_t feedId = 0;
        std::optional<double> altitudeFt; // the last position sent for it
    };

    StandEngineFixture f;
    TrafficEngine& m_engine = f.real;
    std::vector<std::uint32_t> m_staticOnStand; // stand number -> static id
    TrafficReaderState m_reader;
    FeedQueue m_queue;
    double m_lastStamp = 0.0;
    std::set<std::uint32_t> m_feedIds;

    CreationAnswer m_answer = CreationAnswer::Confirm;
    std::int32_t m_creationDelay = 30;
    std::int32_t m_removalDelay = 20;
    std::uint32_t m_nextObjectId = FIRST_OBJECT_ID;
    std::vector<PendingCreation> m_pending;
    std::map<std::uint32_t, ObjectModel> m_objects; // object id -> the simulator's object
    std::multimap<std::int32_t, SimObjectEvent> m_scheduled;
    std::set<std::uint32_t> m_rawObjectIds; // object ids the raw reports named
    struct HandOver {
        std::int32_t tick = 0;
        std::optional<std::int32_t> removedBy; // when the simulator reports the removal
    };
    std::unordered_map<std::uint32_t, HandOver> m_handedOver; // object id -> its last removal
    std::unordered_map<std::uint32_t, Watch> m_watch;         // feed id -> what was seen

    std::size_t m_swapsSeen = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Harness harness;
    harness.run(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
