/*
 * Turns planned candidates into static aircraft records and creation requests, one candidate per
 * call, and sheds parked aircraft when the limit is exceeded. A candidate comes off the back of
 * engine.staticCandidates, is checked against live and static aircraft on its stand and the
 * neighbouring ones, gets an id and an identity, joins engine.staticAircraft, gets a livery and
 * ends in the creation queue. A failed step drops the candidate, except that one waiting for a
 * leaving static returns to the list. The limit ranks live aircraft by seconds on the steady clock
 * and statics by half-hour slots of the week. A change to the static list is followed by a call
 * that tells the static index.
 */
#include "traffic/staticPlacement.h"

#include "core/log.h"
#include "core/parameters.h"
#include "traffic/aircraftOps.h"
#include "traffic/engine.h"
#include "traffic/engineSeams.h"
#include "traffic/liveIndex.h"
#include "traffic/motion.h"
#include "traffic/removal.h"
#include "traffic/standIndex.h"
#include "traffic/staticIndex.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Seven days of 48 half-hours, the modulus of all slot arithmetic here.
constexpr std::uint32_t HALF_HOURS_PER_WEEK = 336;
// Stand headings are held in radians, while the creation request takes degrees.
constexpr double DEG_PER_RAD = 57.29577951308232;
constexpr std::int64_t TICKS_100NS_PER_SECOND = 10'000'000;

// Trailing underscores go first, so that the star is judged and added at the end of the real text:
// "AB12__" becomes "AB12*", "AB12*" stays as it is, and a text of underscores alone becomes "*".
std::string lf_starCallsign(std::string text)
{
    while (!text.empty() && text.back() == '_') {
        text.pop_back();
    }
    if (text.empty() || text.back() != '*') {
        text += '*';
    }
    return text;
}

// Takes cs while the candidate stays for the next slot, else cs2, and falls back to the other one
// when the chosen text is empty. The alert therefore needs both to be empty, which lf_identityOf
// rules out by calling this with a non-empty cs.
std::string lf_detcs(const StaticCandidate& candidate)
{
    const bool stays = candidate.staysNextSlot == 1;
    const std::string& taken = stays ? candidate.cs : candidate.cs2;
    const std::string& other = stays ? candidate.cs2 : candidate.cs;
    const std::string& text = taken.empty() ? other : taken;
    if (text.empty()) {
        gf_logAlert(fmt::format("{} callsign is empty..", "lf_detcs"));
        return {};
    }
    return lf_starCallsign(text);
}

// Weekdays count from 1, so day 3 at half-hour 10 gives 2 * 48 + 10 = 106. A valid slot gives
// 0..335.
std::uint32_t lf_weekIndex(WeekdayHalfHour slot)
{
    return (gf_weekdayOf(slot) - 1) * HALF_HOURS_PER_DAY + gf_halfHourOf(slot);
}

// The slot `offset` half-hours before now, over midnight and the week's end.
WeekdayHalfHour lf_slotBefore(WeekdayHalfHour now, std::uint32_t offset)
{
    // The week is added before the subtraction because the values are unsigned and would wrap
    // below zero. Day 1, half-hour 2, with offset 5 gives 2 + 336 - 5 = 333, which is day 7,
    // half-hour 45.
    const std::uint32_t index =
        (lf_weekIndex(now) + HALF_HOURS_PER_WEEK - offset % HALF_HOURS_PER_WEEK) % HALF_HOURS_PER_WEEK;
    return gf_makeWeekdayHalfHour(index / HALF_HOURS_PER_DAY + 1, index % HALF_HOURS_PER_DAY);
}

// The engine's own slot wins over the clock while it is valid. Placement and the age comparison
// both come through here, so a static's parked-since slot and its later age rest on the same
// source.
WeekdayHalfHour lf_now(const TrafficEngine& engine)
{
    return gf_isValidWeekdayHalfHour(engine.weekdayHalfHourNow) ? engine.weekdayHalfHourNow : gf_weekdayAndHalfHour();
}

// Both tests are needed: an aircraft already being removed can still have the Parked phase and
// must not be picked for removal again.
bool lf_parkedActive(const LiveAc& aircraft)
{
    return aircraft.state == AcState::Active && aircraft.phase == LiveAcPhase::Parked;
}

// The stand and its neighbours, without 0 (no aircraft stands on "none").
std::vector<std::uint32_t> lf_standAndNeighbours(std::uint32_t standNumber, const ParkPos* stand)
{
    std::vector<std::uint32_t> numbers;
    if (standNumber != 0) {
        numbers.push_back(standNumber);
    }
    if (stand != nullptr) {
        for (const std::uint32_t overlap : stand->overlaps) {
            if (overlap != 0 && overlap != standNumber) {
                numbers.push_back(overlap);
            }
        }
    }
    // Sorted and made unique so that a neighbour listed twice is searched once.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// The first live aircraft (in list order) parking or parked on the stand or a neighbour of it.
const LiveAc* lf_liveBlocker(const TrafficEngine& engine, std::uint32_t standNumber, const ParkPos* stand)
{
    // The list size stands for "none found". The search keeps the lowest list position over the
    // stands, and leaves a stand as soon as its positions reach the best so far, which needs
    // gf_liveOnStand to give them in ascending order.
    std::size_t first = engine.liveAircraft.size();
    for (const std::uint32_t number : lf_standAndNeighbours(standNumber, stand)) {
        for (const std::size_t position : gf_liveOnStand(engine, number)) {
            if (position >= first) {
                break;
            }
            const LiveAcPhase phase = engine.liveAircraft[position].phase;
            if (phase == LiveAcPhase::Parking || phase == LiveAcPhase::Parked) {
                first = position;
                break;
            }
        }
    }
    return first < engine.liveAircraft.size() ? &engine.liveAircraft[first] : nullptr;
}

// With nothing found, allLeaving is still true, so a caller has to test first for null before it
// reads allLeaving.
struct StaticBlockers {
    const StaticAc* first = nullptr;
    bool allLeaving = true; // every static found is already being removed
};

// Unlike the live search this one has no early exit: one static that is not leaving, at whatever
// position, is enough to rule out waiting for the stand.
StaticBlockers lf_staticBlockers(TrafficEngine& engine, std::uint32_t standNumber, const ParkPos* stand)
{
    StaticBlockers found;
    std::size_t first = engine.staticAircraft.size();
    for (const std::uint32_t number : lf_standAndNeighbours(standNumber, stand)) {
        for (const std::size_t position : gf_staticsOnStand(engine, number)) {
            first = std::min(first, position);
            if (engine.staticAircraft[position].state != AcState::RemovingFromSim) {
                found.allLeaving = false;
            }
        }
    }
    if (first < engine.staticAircraft.size()) {
        found.first = &engine.staticAircraft[first];
    }
    return found;
}

// Refused with a log line, put back, or free: true when the candidate may be placed.
bool lf_standFree(TrafficEngine& engine, StaticCandidate& candidate, const ParkPos* stand)
{
    // Live aircraft are tested before statics because they refuse the candidate outright, whereas
    // a static on its way out may merely delay it. A null stand still gets its own number checked,
    // without neighbours.
    const std::string standText = gf_standText(engine, candidate.standNumber);
    if (const LiveAc* live = lf_liveBlocker(engine, candidate.standNumber, stand)) {
        if (LOG.value()) {
            if (live->standId == candidate.standNumber) {
                gf_logLine(fmt::format("{:8}: no static parking for {}, live aircraft {} standing here", standText,
                                       candidate.cs, live->callsign));
            } else {
                gf_logLine(fmt::format("{:8}: no static parking for {}, live aircraft {} is adjacent at {}, possibly "
                                       "colliding",
                                       standText, candidate.cs, live->callsign, gf_standText(engine, live->standId)));
            }
        }
        return false;
    }
    const StaticBlockers statics = lf_staticBlockers(engine, candidate.standNumber, stand);
    if (statics.first == nullptr) {
        return true;
    }
    // The plan's adjustment removes a static and plans its stand again at
    // once; the removal takes a few ticks, so the new one waits for it.
    if (statics.allLeaving && candidate.deferrals < MAX_CANDIDATE_DEFERRALS) {
        // Counted before the copy goes into the list, so the copy carries the count and the limit
        // holds across turns. Candidates are taken from the back, so the front puts this one
        // behind those now waiting. Once the limit is reached, the refusal below applies.
        ++candidate.deferrals;
        engine.staticCandidates.insert(engine.staticCandidates.begin(), candidate);
        return false;
    }
    if (LOG.value()) {
        gf_logLine(fmt::format(
            "{:8}: no static parking for {}, static aircraft {} is adjacent at {}, possibly colliding", standText,
            candidate.cs, statics.first->callsign, gf_standText(engine, statics.first->standId)));
    }
    return false;
}

// Without a cs the callsign is made from the airline and the id, so airline "XYZ" with id 17
// becomes "XYZ17*", even if cs2 is set. Both planned callsigns are kept beside the shown one,
// because the plan later matches the static by them.
AcIdentity lf_identityOf(const StaticCandidate& candidate, std::uint32_t id)
{
    AcIdentity identity;
    identity.airline = candidate.airl;
    identity.type = candidate.type;
    identity.callsign = candidate.cs.empty() ? fmt::format("{}{}{}", candidate.airl, id, "*") : lf_detcs(candidate);
    identity.firstCallsign = candidate.cs;
    identity.secondCallsign = candidate.cs2;
    identity.registration = candidate.reg;
    identity.coupledSearched = 0;
    return identity;
}

// Copies the livery title and callsign out of the record, so it has to be called after the livery
// has been set.
AiCreateRequest lf_createRequest(const StaticAc& aircraft, const ParkPos& stand)
{
    AiCreateRequest request;
    request.init.latDeg = stand.lat;
    request.init.lonDeg = stand.lon;
    request.init.altitudeFt = 0.0;
    request.init.pitchDeg = 0.0;
    request.init.bankDeg = 0.0;
    request.init.headingDeg = stand.heading * DEG_PER_RAD;
    request.init.onGround = 1;
    request.init.airspeedKt = 0;
    request.callsign = aircraft.callsign;
    request.liveryTitle = aircraft.liveryTitle;
    request.feedId = aircraft.id;
    return request;
}

// (aircraft id, seconds parked) of every active parked live aircraft, longest
// parked first; the steady clock, as the parked times are taken.
void lf_parkedLiveByTime(const TrafficEngine& engine, std::vector<std::pair<std::uint32_t, std::uint64_t>>& out)
{
    out.clear();
    const std::int64_t now = gf_steadyTicks100ns();
    for (const LiveAc& aircraft : engine.liveAircraft) {
        if (lf_parkedActive(aircraft)) {
            // A parked time ahead of now counts as 0; without the clamp the negative difference
            // would become a huge unsigned number and sort first. Whole seconds are kept, so
            // 25,999,999 ticks count as 2.
            const std::int64_t parked = std::max<std::int64_t>(0, now - aircraft.parkedSinceTicks);
            out.emplace_back(aircraft.id, static_cast<std::uint64_t>(parked / TICKS_100NS_PER_SECOND));
        }
    }
    // Stable, so aircraft parked for the same number of seconds stay in live-list order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
}

// The ranking holds ids, not pointers, so the record is looked up again and its state checked
// before the removal.
void lf_removeLongestParkedLive(TrafficEngine& engine)
{
    std::vector<std::pair<std::uint32_t, std::uint64_t>> parked;
    parked.reserve(128);
    lf_parkedLiveByTime(engine, parked);
    if (parked.empty()) {
        return;
    }
    LiveAc* aircraft = gf_findLiveById(engine, parked.front().first);
    if (aircraft == nullptr || aircraft->state != AcState::Active) {
        return;
    }
    gf_logLine(fmt::format("{:8}: {} live max park exceeded, removed", gf_standText(engine, aircraft->standId),
                           aircraft->callsign));
    removeAircraftFromSim(engine, *aircraft);
}

// Statics in every state are compared, and the first of equal age wins. If the oldest is not
// Active, for instance because it is already leaving, this call removes nothing and does not go on
// to the next oldest.
void lf_removeOldestStatic(TrafficEngine& engine)
{
    const WeekdayHalfHour now = lf_now(engine);
    StaticAc* oldest = nullptr;
    std::uint32_t oldestAge = 0;
    for (StaticAc& aircraft : engine.staticAircraft) {
        const std::uint32_t age = gf_slotAgeHalfHours(now, aircraft.parkedSince);
        if (oldest == nullptr || age > oldestAge) {
            oldest = &aircraft;
            oldestAge = age;
        }
    }
    if (oldest == nullptr || oldest->state != AcState::Active) {
        return;
    }
    gf_logLine(fmt::format("{:8}: {} static max park exceeded, removed", gf_standText(engine, oldest->standId),
                           oldest->callsign));
    removeAircraftFromSim(engine, *oldest);
}

} // namespace

std::uint32_t gf_slotAgeHalfHours(WeekdayHalfHour now, WeekdayHalfHour slot)
{
    // An invalid now is treated like an invalid slot. For valid ones the difference wraps over the
    // week: now day 1, half-hour 2 (index 2) and slot day 7, half-hour 45 (index 333) give 2 + 336
    // - 333 = 5. A slot one half-hour in the future reads as 335.
    if (!gf_isValidWeekdayHalfHour(slot) || !gf_isValidWeekdayHalfHour(now)) {
        return HALF_HOURS_PER_WEEK - 1;
    }
    return (lf_weekIndex(now) + HALF_HOURS_PER_WEEK - lf_weekIndex(slot)) % HALF_HOURS_PER_WEEK;
}

// The counter lives in the engine and goes on from the last id handed out, so a freed id is not
// reused at once.
std::uint32_t gf_nextStaticId(TrafficEngine& engine)
{
    std::unordered_set<std::uint32_t> held;
    held.reserve(engine.staticAircraft.size());
    for (const StaticAc& aircraft : engine.staticAircraft) {
        held.insert(aircraft.id);
    }
    std::uint32_t& counter = engine.staticIdCounter;
    for (std::uint32_t tried = 0; tried < STATIC_FEED_ID_MAX; ++tried) {
        // Steps through 1..STATIC_FEED_ID_MAX and wraps from the maximum back to 1, so 0 stays
        // free to mean "no id". The loop's bound lets it try each id once.
        counter = counter % STATIC_FEED_ID_MAX + 1;
        if (!held.contains(counter)) {
            return counter;
        }
    }
    return 0;
}

void placeStaticAircraft(TrafficEngine& engine)
{
    if (engine.staticCandidates.empty() || engine.stands.empty()) {
        return;
    }
    // The candidate leaves the list before the checks, so an early return below drops it unless
    // lf_standFree has put a copy back.
    StaticCandidate candidate = std::move(engine.staticCandidates.back());
    engine.staticCandidates.pop_back();
    const ParkPos* stand = gf_standByNumber(engine, candidate.standNumber);
    // Runs before the null test on the stand, which works because its helpers accept a null stand.
    if (!lf_standFree(engine, candidate, stand)) {
        return;
    }
    if (stand == nullptr) {
        gf_logAlert(fmt::format("stand with id {} not found", gf_standText(engine, candidate.standNumber)));
        return;
    }
    const std::uint32_t id = gf_nextStaticId(engine);
    if (id == 0) {
        gf_logAlert(fmt::format("{:8}: no static parking for {}, every static aircraft id is taken",
                                gf_standText(engine, candidate.standNumber), candidate.cs));
        return;
    }
    AcInfo info = makeAcInfo(engine.referenceData, lf_identityOf(candidate, id));
    info.id = id;
    // The record is appended before the livery is sought because the search takes the record
    // itself. The reference is taken after the append, since growing the vector can move its
    // elements.
    engine.staticAircraft.emplace_back(std::move(info), stand->number, StandPos{stand->lat, stand->lon, stand->heading},
                                       stand->cargo);
    gf_staticAppended(engine);
    StaticAc& aircraft = engine.staticAircraft.back();
    std::string title = engine.seams.findLiveryForParkedAc(engine, aircraft, *stand);
    if (title.empty()) {
        // Undoes the append; aircraft refers to the erased element from here on and must not be
        // used.
        engine.staticAircraft.pop_back(); // the id stays used
        gf_staticsChanged(engine);
        return;
    }
    aircraft.liveryTitle = std::move(title);
    // The offset becomes a parked-since slot, so a candidate with offset 6 counts as parked three
    // hours ago and ages from there.
    aircraft.parkedSince = lf_slotBefore(lf_now(engine), candidate.offset);
    // The old state is saved because the index is told of the change from it.
    const AcState before = aircraft.state;
    aircraft.state = AcState::Adding2Sim;
    gf_staticStateChanged(engine, aircraft, before);
    engine.staticCreateQueue.push_back(lf_createRequest(aircraft, *stand));
}

void checkMaxPark(TrafficEngine& engine, std::uint8_t extra)
{
    // Running counts: this runs at every arrival and spawn on a stand.
    const std::int64_t parkedLive = static_cast<std::int64_t>(engine.liveIndex.parkedActiveCount) + extra;
    // Signed 64-bit arithmetic keeps the comparisons below free of wrap-around. A limit under 1
    // switches the whole check off.
    const std::int64_t maxPark = engine.maxParkCount;
    if (maxPark < 1) {
        return;
    }
    if (!INITIAL_LOAD_ONLY.value() && parkedLive > maxPark) {
        lf_removeLongestParkedLive(engine);
    }
    // With a limit of 10, 8 parked live and 3 shown statics make 11, so the oldest static goes.
    // The live count is the one taken at the start, even when a live aircraft has just been
    // removed.
    if (engine.staticAircraft.empty() ||
        static_cast<std::int64_t>(gf_shownStaticCount(engine)) + parkedLive <= maxPark) {
        return;
    }
    lf_removeOldestStatic(engine);
}

void removeLongestParkedLive(TrafficEngine& engine, std::uint64_t n)
{
    std::vector<std::pair<std::uint32_t, std::uint64_t>> parked;
    parked.reserve(128);
    lf_parkedLiveByTime(engine, parked);
    std::unordered_set<std::uint32_t> ids(8);
    ids.max_load_factor(1.0F);
    // An n beyond the number of parked aircraft takes them all, and 0 takes none.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, parked.size()));
    for (std::size_t i = 0; i < count; ++i) {
        ids.insert(parked[i].first);
    }
    // The loop walks liveAircraft while removing, so removeAircraftFromSim must not insert or
    // erase records of that list.
    for (LiveAc& aircraft : engine.liveAircraft) {
        if (ids.contains(aircraft.id)) {
            gf_logLine(fmt::format("live parked {} at {} removed", gf_acDescription(aircraft),
                                   gf_standText(engine, aircraft.standId)));
            removeAircraftFromSim(engine, aircraft);
        }
    }
}
