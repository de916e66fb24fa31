/*
 * Decides which stands get a static parked aircraft, either from nothing (calcStaticParking) or as
 * an adjustment to the aircraft already there (gf_parkingAdjustments). Both clear the stand marks,
 * exclude the user's stands, work out the wanted count and search real options, then soft ones if
 * still short, at growing half-hour offsets. The adjustment also counts parked live aircraft,
 * sorts active statics into kept and to be removed, and trims the total. The lists pass through
 * the engine: staticCandidates, keptStatics, parkedLive and staticRemovals. Candidates end up
 * sorted with the largest offset first, because placement takes them from the back.
 */
#include "traffic/staticPlan.h"
#include "traffic/liveIndex.h"
#include "traffic/staticIndex.h"

#include "core/geodesy.h"
#include "core/log.h"
#include "core/messageSink.h"
#include "core/parameters.h"
#include "core/textUtil.h"
#include "refdata/dbaseQueries.h"
#include "traffic/engine.h"
#include "traffic/motion.h"
#include "traffic/parkedAircraft.h"
#include "traffic/removal.h"
#include "traffic/standIndex.h"
#include "traffic/standOptions.h"
#include "traffic/standSearch.h"
#include "traffic/staticPlacement.h"
#include "traffic/staticSelection.h"
#include "traffic/tick.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

// Offsets run 0..47, one day of half-hours, which also gives the bucket sorts their 48 keys.
constexpr std::uint32_t MAX_OFFSET = 47;
constexpr std::size_t AGE_BUCKETS = 336; // the half-hours of a week
constexpr std::size_t BATCH_ROOM = 512;
constexpr std::int32_t QF_REAL_NO_SOFT = 45;
constexpr std::size_t STANDS_NO_SOFT = 20;

const char* const WEEKDAY_NAMES[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

std::string lf_weekdayName(std::uint32_t weekday)
{
    return weekday >= 1 && weekday <= 7 ? WEEKDAY_NAMES[weekday - 1] : "???";
}

// One is added, so the text gives the end of the half-hour: 0 prints as 0.5 and 47 as 24.0.
std::string lf_halfHoursAsHours(std::uint32_t halfHours)
{
    return gf_formatOneDecimal(static_cast<float>(halfHours + 1) / 2.0F);
}

// The slot is returned as well as logged, so that one run works with a single "now" even if the
// clock moves on meanwhile.
WeekdayHalfHour lf_logDayAndHour(const TrafficEngine& engine)
{
    const WeekdayHalfHour now =
        gf_isValidWeekdayHalfHour(engine.weekdayHalfHourNow) ? engine.weekdayHalfHourNow : gf_weekdayAndHalfHour();
    gf_logLine(fmt::format("\n{} (utc) It is day {} ({}), {} hours", gf_simTimeOfDay(), gf_weekdayOf(now),
                           lf_weekdayName(gf_weekdayOf(now)), lf_halfHoursAsHours(gf_halfHourOf(now))));
    return now;
}

// Used as the starting count of a search, so stands marked earlier, such as those of parked live
// aircraft, count towards the wanted number.
std::size_t lf_countInPlan(const TrafficEngine& engine)
{
    return static_cast<std::size_t>(std::count_if(engine.stands.begin(), engine.stands.end(),
                                                  [](const ParkPos& stand) { return stand.inPlan != 0; }));
}

// Neighbours get their own mark rather than inPlan, so they are not counted as planned. A number
// without a stand changes nothing.
void lf_markInPlan(TrafficEngine& engine, std::uint32_t standNumber)
{
    ParkPos* stand = gf_standByNumber(engine, standNumber);
    if (stand == nullptr) {
        return;
    }
    stand->inPlan = 1;
    for (const std::uint32_t neighbour : stand->overlaps) {
        if (ParkPos* other = gf_standByNumber(engine, neighbour)) {
            other->nextToPlan = 1;
        }
    }
}

// A new computation: no stand planned, every option usable again (only the
// plan passes options over, and it lists those it does).
void lf_clearStandMarks(TrafficEngine& engine)
{
    for (ParkPos& stand : engine.stands) {
        stand.inPlan = 0;
        // excludeUserStands sets this mark, so it has to run after this function.
        stand.excluded = 0;
        stand.nextToPlan = 0;
    }
    gf_clearPlanSkips(engine);
}

// The display is called on a change of value, not at every call; the last value shown is kept in
// the engine for that comparison.
void lf_setAverageShown(TrafficEngine& engine, float value)
{
    if (engine.liveAvgParkHoursShown != value) {
        engine.liveAvgParkHoursShown = value;
        engine.display.setLiveAvgParkHours(value);
    }
    if (engine.staticAvgParkHoursShown != value) {
        engine.staticAvgParkHoursShown = value;
        engine.display.setStaticAvgParkHours(value);
    }
}

// A stable sort by a small key (below `buckets`): one counting pass, each
// record moved once, where a comparison sort moves every record's strings
// many times. False, with nothing changed, when a key is out of range.
template <typename T, typename Key>
bool lf_bucketSort(std::vector<T>& items, std::size_t buckets, Key key)
{
    // One entry more than there are buckets, because counts go in one place to the right; the
    // running sum then leaves in starts[k] the first output position of key k. Keys 2, 0, 2 with
    // three buckets give counts 0, 1, 0, 2 and sums 0, 1, 1, 3, so key 0 starts at 0 and key 2 at
    // 1.
    std::vector<std::size_t> starts(buckets + 1, 0);
    for (const T& item : items) {
        const std::size_t k = key(item);
        if (k >= buckets) {
            // Leaves before a record has been moved, so the caller can still fall back to a
            // comparison sort.
            return false;
        }
        ++starts[k + 1];
    }
    std::partial_sum(starts.begin(), starts.end(), starts.begin());
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The start moves on after each use, so records with equal keys keep their order. Keys are
        // read in this pass, while the records are still whole; the next loop empties them by
        // moving.
        order[starts[key(items[i])]++] = i;
    }
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const std::size_t i : order) {
        sorted.push_back(std::move(items[i]));
    }
    items = std::move(sorted);
    return true;
}

// The comparison sort takes over if an offset is above 47 and gives the same order, also stable,
// so callers need not know which one ran.
void lf_sortSmallestOffsetFirst(std::vector<StaticCandidate>& candidates)
{
    const auto key = [](const StaticCandidate& c) { return std::size_t{c.offset}; };
    if (!lf_bucketSort(candidates, MAX_OFFSET + 1, key)) {
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const StaticCandidate& a, const StaticCandidate& b) { return a.offset < b.offset; });
    }
}

// The key is reversed, so offset 47 becomes key 0 and comes first, and offset 0 becomes key 47 and
// comes last. Equal offsets keep their order here too.
void lf_sortLargestOffsetFirst(std::vector<StaticCandidate>& candidates)
{
    // An offset beyond MAX_OFFSET wraps to a key out of range.
    const auto key = [](const StaticCandidate& c) { return std::size_t{MAX_OFFSET - c.offset}; };
    if (!lf_bucketSort(candidates, MAX_OFFSET + 1, key)) {
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const StaticCandidate& a, const StaticCandidate& b) { return a.offset > b.offset; });
    }
}

// The values go in by position, so a change in the order of KeptStatic's members has to be
// followed here.
KeptStatic lf_keptOf(const StaticAc& aircraft)
{
    return KeptStatic{aircraft.callsign,     aircraft.firstCallsign, aircraft.secondCallsign,
                      aircraft.registration, aircraft.airline,       aircraft.type,
                      aircraft.parkedSince,  aircraft.standId,       0};
}

// The plan's candidates by stand, erased in place and compacted once, in
// order, so that matching every static costs no scan or shift of the list.
// The stands of the list are chained by number; a number beyond it (a stand
// of an older list) has its own small map.
class CandidateTable {
public:
    // The heads have one entry more than there are stands, so that a stand number from 0 up to the
    // count can index them directly. The table refers to the caller's list and stores positions in
    // it, so the list must not grow, shrink or be reordered until compact.
    CandidateTable(std::vector<StaticCandidate>& list, std::size_t standCount)
        : m_list(list), m_erased(list.size(), 0), m_next(list.size(), NONE), m_head(standCount + 1, NONE)
    {
        // Going backwards and putting each entry at the head leaves the chains in list order. For
        // stands 4, 7, 4 the last entry heads stand 4 first, then entry 0 takes its place and
        // points on to 2, so the chain reads 0, 2.
        for (std::size_t i = list.size(); i-- > 0;) {
            const std::uint32_t number = list[i].standNumber;
            if (number < m_head.size()) {
                m_next[i] = m_head[number];
                m_head[number] = i;
            }
        }
        // Forwards this time, because push_back keeps the list order by itself.
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].standNumber >= m_head.size()) {
                m_beyond[list[i].standNumber].push_back(i);
            }
        }
    }
    // The first candidate still in the list on that stand.
    std::optional<std::size_t> firstOn(std::uint32_t standNumber) const
    {
        // Erased entries are stepped over, not unlinked. A known stand whose chain is used up
        // gives no candidate and is not looked up in the map.
        if (standNumber < m_head.size()) {
            for (std::size_t i = m_head[standNumber]; i != NONE; i = m_next[i]) {
                if (m_erased[i] == 0) {
                    return i;
                }
            }
            return std::nullopt;
        }
        const auto found = m_beyond.find(standNumber);
        if (found != m_beyond.end()) {
            for (const std::size_t i : found->second) {
                if (m_erased[i] == 0) {
                    return i;
                }
            }
        }
        return std::nullopt;
    }
    const StaticCandidate& at(std::size_t i) const { return m_list[i]; }
    // Only marks the entry, so the positions held in the chains and by callers stay right while
    // the matching goes on.
    void erase(std::size_t i) { m_erased[i] = 1; }
    // The table is spent afterwards.
    void compact()
    {
        // Closes the gaps in one pass by moving survivors down, so with entry 1 of four erased, 2
        // goes to 1 and 3 to 2. From then on the stored positions no longer fit the list.
        std::size_t out = 0;
        for (std::size_t i = 0; i < m_list.size(); ++i) {
            if (m_erased[i] == 0) {
                // Avoids moving an entry onto itself while nothing before it has been erased.
                if (out != i) {
                    m_list[out] = std::move(m_list[i]);
                }
                ++out;
            }
        }
        m_list.resize(out);
    }

private:
    // The largest value of the type, which no list position can reach, so that position 0 remains
    // a valid link.
    static constexpr std::size_t NONE = ~std::size_t{0};
    std::vector<StaticCandidate>& m_list;
    std::vector<std::uint8_t> m_erased;
    // The next candidate on the same stand, in list order.
    std::vector<std::size_t> m_next;
    // By stand number: its first candidate.
    std::vector<std::size_t> m_head;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> m_beyond;
};

// The candidate came later than the static (ages across the week's end): the
// static goes and the candidate stays; otherwise the static stays.
void lf_keepOrReplaceStatic(TrafficEngine& engine, WeekdayHalfHour now, const StaticAc& aircraft,
                            CandidateTable& candidates, std::size_t index)
{
    // With a static parked 10 half-hours ago, a candidate at offset 4 replaces it and one at
    // offset 12 does not. Equal ages keep the static, which spares a removal and a creation. The
    // candidate's age is capped at 47, so a static older than that gives way to whichever
    // candidate is compared with it.
    const std::uint32_t candidateAge = std::min(candidates.at(index).offset, MAX_OFFSET);
    if (candidateAge < gf_slotAgeHalfHours(now, aircraft.parkedSince)) {
        engine.staticRemovals.push_back({aircraft.callsign, aircraft.standId});
        return;
    }
    engine.keptStatics.push_back(lf_keptOf(aircraft));
    // The kept static takes the candidate's place; left in the list, it would be planned onto a
    // stand that is occupied or too close.
    candidates.erase(index);
}

bool lf_plannedAsThisStatic(const StaticAc& aircraft, const StaticCandidate& candidate)
{
    // The static shows its callsign with a star while the plan holds it without. Either callsign
    // may match, as the static can be shown under its first or second one. Empty names are passed
    // over, or a bare "*" would match them.
    const bool named = (!candidate.cs.empty() && aircraft.callsign == candidate.cs + "*") ||
                       (!candidate.cs2.empty() && aircraft.callsign == candidate.cs2 + "*");
    return named && candidate.airl == aircraft.airline && candidate.type == aircraft.type;
}

// A candidate on an overlapping stand too close for both aircraft.
std::optional<std::size_t> lf_collidingNeighbourCandidate(const TrafficEngine& engine, const StaticAc& aircraft,
                                                          const CandidateTable& candidates)
{
    // Tested first because the overlap table is read by position, which is the stand number less
    // one; a number without a stand must not get that far.
    if (gf_standByNumber(engine, aircraft.standId) == nullptr) {
        return std::nullopt;
    }
    for (const std::uint32_t neighbour : gf_planOverlapsOf(engine.standIndex, aircraft.standId - 1)) {
        const std::optional<std::size_t> index = candidates.firstOn(neighbour);
        const ParkPos* other = gf_standByNumber(engine, neighbour);
        if (!index || other == nullptr) {
            continue;
        }
        const double distNm = gf_distanceNm({aircraft.standPos.lat, aircraft.standPos.lon}, {other->lat, other->lon});
        // Both half-spans are compared with the distance between the stand centres: half-spans of
        // 0.010 and 0.009 nm collide at 0.018 nm but not at 0.019. The candidate's span comes from
        // its type, the static's from its record.
        if (distNm < gf_halfWingspanNm(engine.referenceData, candidates.at(*index).type) + aircraft.halfSpanNm) {
            return index;
        }
    }
    return std::nullopt;
}

// The half-hours first..last (last at most 47) as option bits.
std::uint64_t lf_hoursFrom(std::uint32_t first, std::uint32_t last)
{
    // The left part sets the bits up to and including last, the right part clears those below
    // first. For 3..5 that is 63 with the low three bits cleared, 56, which leaves bits 3, 4 and
    // 5. A first beyond last gives 0.
    return (gf_halfHourBit(last) | (gf_halfHourBit(last) - 1)) & ~(gf_halfHourBit(first) - 1);
}

// The stand's packed options when they are those of its records, else none
// (the caller then reads every record).
std::span<const PlanOption> lf_packedOptionsOf(const TrafficEngine& engine, const ParkPos& stand)
{
    const auto s = gf_standPositionOf(engine, stand);
    if (!s) {
        return {};
    }
    const std::span<const PlanOption> packed = gf_planOptionsOf(engine.standIndex, *s);
    // A differing count shows that the packed copy does not belong to the present records, so it
    // is not used. An empty result for a stand without options does no harm, as there is nothing
    // to read either way.
    return packed.size() == stand.opts.size() ? packed : std::span<const PlanOption>{};
}

// The static's own schedule still has it on the stand within the fit window,
// which may reach back over midnight into yesterday's options.
bool lf_scheduleKeeps(const TrafficEngine& engine, WeekdayHalfHour now, const StaticAc& aircraft, const ParkPos& stand)
{
    // The wider of the two search offsets sets the window. The soft one is -1 when no soft search
    // ran, hence the signed maximum and the clamp before the cast.
    const std::uint32_t fit = static_cast<std::uint32_t>(std::clamp<std::int32_t>(
        std::max(engine.realFitOffset, engine.softFitOffset), 0, static_cast<std::int32_t>(MAX_OFFSET)));
    const std::uint32_t halfHour = gf_halfHourOf(now);
    // Going back one more than the current half-hour lands on the last slot of the day before:
    // from half-hour 3, four steps back.
    const WeekdayHalfHour yesterday = gf_slotBefore(now, halfHour + 1);
    // The packed days and hours pass over the options that cannot keep it
    // without reading their records.
    const std::uint64_t todayHours = lf_hoursFrom(halfHour > fit ? halfHour - fit : 0, halfHour);
    // With half-hour 3 and a fit of 10, today covers 0..3 and the remainder is 10 - 3 - 1 = 6, so
    // yesterday covers 41..47. That makes 4 + 7 = 11 slots, the offsets 0 to 10.
    const std::uint32_t yesterdayWindow = fit > halfHour ? fit - halfHour - 1 : 0;
    const std::uint64_t yesterdayHours =
        fit > halfHour ? lf_hoursFrom(LAST_HALF_HOUR > yesterdayWindow ? LAST_HALF_HOUR - yesterdayWindow : 0,
                                      LAST_HALF_HOUR)
                       : 0;
    const std::span<const PlanOption> packed = lf_packedOptionsOf(engine, stand);
    for (std::size_t o = 0; o < stand.opts.size(); ++o) {
        // A coarse filter on day and hours, skipped when there are no packed options. What passes
        // is still tested against the full record, which is compared with the aircraft itself.
        if (!packed.empty() &&
            !((packed[o].day == gf_weekdayOf(now) && (packed[o].hh & todayHours) != 0) ||
              (packed[o].day == gf_weekdayOf(yesterday) && (packed[o].hh & yesterdayHours) != 0))) {
            continue;
        }
        const ParkOption& option = stand.opts[o];
        if (optionCoversTodayWindow(aircraft, now, fit, option)) {
            return true;
        }
        // The test on fit also guards the subtraction, which is unsigned and would wrap when the
        // window stays within today.
        if (fit > halfHour && optionCoversYesterdayEnd(aircraft, gf_weekdayOf(yesterday), fit - halfHour - 1, option)) {
            return true;
        }
    }
    return false;
}

// The tests run from strongest to weakest: a callsign in use elsewhere, a candidate on the same
// stand, a candidate too close on a neighbouring stand, then the static's own schedule. The first
// that applies decides, and each static ends in exactly one of keptStatics and staticRemovals.
void lf_matchOneStatic(TrafficEngine& engine, WeekdayHalfHour now, const StaticAc& aircraft, CandidateTable& candidates)
{
    const auto inUse = [&engine](const std::string& name) {
        return !name.empty() && engine.usedCallsigns.contains(name);
    };
    // Both planned callsigns count, not just the one shown, because the static may change to the
    // second later. An empty name is not a clash.
    if (inUse(aircraft.firstCallsign) || inUse(aircraft.secondCallsign)) {
        engine.staticRemovals.push_back({aircraft.callsign, aircraft.standId});
        return;
    }
    if (const std::optional<std::size_t> index = candidates.firstOn(aircraft.standId)) {
        // The plan has arrived at the same aircraft, so it stays whatever the ages say, and the
        // candidate is used up.
        if (lf_plannedAsThisStatic(aircraft, candidates.at(*index))) {
            engine.keptStatics.push_back(lf_keptOf(aircraft));
            candidates.erase(*index);
        } else {
            lf_keepOrReplaceStatic(engine, now, aircraft, candidates, *index);
        }
        return;
    }
    if (const std::optional<std::size_t> index = lf_collidingNeighbourCandidate(engine, aircraft, candidates)) {
        lf_keepOrReplaceStatic(engine, now, aircraft, candidates, *index);
        return;
    }
    // No candidate competes for the place. The static then stays if its schedule still covers it;
    // a stand number that is no longer known leads to removal.
    const ParkPos* stand = gf_standByNumber(engine, aircraft.standId);
    if (stand != nullptr && lf_scheduleKeeps(engine, now, aircraft, *stand)) {
        engine.keptStatics.push_back(lf_keptOf(aircraft));
        return;
    }
    engine.staticRemovals.push_back({aircraft.callsign, aircraft.standId});
}

// Whether the kept static's option has it on the stand in the half-hour after now.
// packed: the stand's packed options, or none to read every record.
std::optional<bool> lf_presentNextSlot(const ParkPos& stand, std::span<const PlanOption> packed,
                                       const KeptStatic& kept, WeekdayHalfHour now)
{
    // Options hold the callsign without the star, so it comes off before the comparison.
    std::string callsign = kept.callsign;
    if (!callsign.empty() && callsign.back() == '*') {
        callsign.pop_back();
    }
    const std::uint32_t today = gf_weekdayOf(now);
    const WeekdayHalfHour next = gf_slotAfter(now);
    // Answers "possibly" from the packed data alone; the records are still compared in full below.
    // Without packed options everything is possible.
    const auto maybeOn = [&packed](std::size_t o, std::uint32_t weekday) {
        return packed.empty() || (packed[o].numbered != 0 && packed[o].day == weekday);
    };
    for (std::size_t o = 0; o < stand.opts.size(); ++o) {
        const ParkOption& option = stand.opts[o];
        if (!maybeOn(o, today) || option.number == 0 || option.day != today || option.cs != callsign ||
            option.airl != kept.airl || option.type != kept.type) {
            continue;
        }
        // The first option of today that matches decides, and within the same day one bit gives
        // the answer. From half-hour 20, for example, bit 21 is tested.
        if (gf_weekdayOf(next) == today) {
            return (option.hh & gf_halfHourBit(gf_halfHourOf(next))) != 0;
        }
        // At the last half-hour the next slot falls on another weekday and so in another option.
        // Airline, type and the day's first half-hour have to match there, but not the callsign,
        // which may differ after midnight.
        for (std::size_t i = 0; i < stand.opts.size(); ++i) {
            const ParkOption& other = stand.opts[i];
            if (maybeOn(i, gf_weekdayOf(next)) && other.number != 0 && other.day == gf_weekdayOf(next) &&
                other.airl == kept.airl && other.type == kept.type && (other.hh & 1U) != 0) {
                return true;
            }
        }
        return false;
    }
    // No matching option today means "unknown", which the caller keeps apart from "not present"
    // and leaves unmarked.
    return std::nullopt;
}

void lf_markLeavingStatics(TrafficEngine& engine, WeekdayHalfHour now)
{
    // Youngest first, which trimToWanted relies on: it takes kept statics off the back, so the
    // longest parked go first. An invalid parked-since slot gives the highest age, 335, which
    // still fits the buckets.
    const auto age = [now](const KeptStatic& kept) { return std::size_t{gf_slotAgeHalfHours(now, kept.parkedSince)}; };
    if (!lf_bucketSort(engine.keptStatics, AGE_BUCKETS, age)) {
        std::stable_sort(engine.keptStatics.begin(), engine.keptStatics.end(),
                         [&age](const KeptStatic& a, const KeptStatic& b) { return age(a) < age(b); });
    }
    for (KeptStatic& kept : engine.keptStatics) {
        // A change of callsign needs both names and a static still shown under the first. One
        // already shown under its second callsign has nothing left to change to.
        if (kept.cs2.empty() || kept.cs.empty() || kept.callsign.find(kept.cs) == std::string::npos) {
            continue;
        }
        const ParkPos* stand = gf_standByNumber(engine, kept.standNumber);
        if (stand == nullptr) {
            continue;
        }
        if (const std::optional<bool> present =
                lf_presentNextSlot(*stand, lf_packedOptionsOf(engine, *stand), kept, now)) {
            kept.leavesNextSlot = *present ? 0 : 1;
        }
    }
}

// A kept static whose first callsign ends now is removed and planned again
// on its stand, so that it is created under its departure callsign. Its
// offset is its age, so placement gives it back its parked-since slot.
void lf_recreateLeavingStatics(TrafficEngine& engine, WeekdayHalfHour now)
{
    for (const KeptStatic& kept : engine.keptStatics) {
        if (kept.leavesNextSlot == 0) {
            continue;
        }
        StaticCandidate candidate;
        candidate.standNumber = kept.standNumber;
        // An age above 47 is capped, so a static parked for 60 half-hours comes back as parked for
        // 47.
        candidate.offset = std::min(gf_slotAgeHalfHours(now, kept.parkedSince), MAX_OFFSET);
        candidate.airl = kept.airl;
        candidate.type = kept.type;
        candidate.cs = kept.cs;
        candidate.cs2 = kept.cs2;
        candidate.reg = kept.reg;
        // Makes lf_detcs choose cs2 when the candidate is placed.
        candidate.staysNextSlot = 0;
        engine.staticCandidates.push_back(std::move(candidate));
        // The old static still holds the stand for a while; placement sees that it is leaving and
        // defers the new candidate meanwhile.
        engine.staticRemovals.push_back({kept.callsign, kept.standNumber});
    }
    // Done after the loop, since erasing inside it would upset the iteration. The aircraft is now
    // counted once, as a candidate, when the total is trimmed.
    std::erase_if(engine.keptStatics, [](const KeptStatic& kept) { return kept.leavesNextSlot != 0; });
}

// The static a removal names: on its stand, by callsign when one there has
// it, else the first on the stand.
StaticAc* lf_staticOfRemoval(TrafficEngine& engine, const StaticRemoval& removal)
{
    StaticAc* first = nullptr;
    for (const std::size_t position : gf_staticsOnStand(engine, removal.standNumber)) {
        StaticAc& aircraft = engine.staticAircraft[position];
        if (aircraft.callsign == removal.callsign) {
            return &aircraft;
        }
        if (first == nullptr) {
            first = &aircraft;
        }
    }
    return first;
}

void lf_carryOutRemovals(TrafficEngine& engine)
{
    for (const StaticRemoval& removal : engine.staticRemovals) {
        // Entries name a callsign and a stand, not a record, so each is looked up when its turn
        // comes. Statics in other states, such as one still being added, are left alone.
        StaticAc* aircraft = lf_staticOfRemoval(engine, removal);
        if (aircraft != nullptr &&
            (aircraft->state == AcState::Active || aircraft->state == AcState::RemovingFromSim)) {
            removeAircraftFromSim(engine, *aircraft);
        }
    }
    engine.staticRemovals.clear();
}

} // namespace

// Besides returning the count it stores maxParkCount, which checkMaxPark enforces between plans,
// so both work to the same limit.
std::int64_t wantedStaticCount(TrafficEngine& engine)
{
    // A custom percentage of 0 or more overrides the general one; a negative value means it is not
    // set.
    const std::int64_t percent =
        CUSTOM_PARKING_PERCENTAGE.value() >= 0 ? CUSTOM_PARKING_PERCENTAGE.value() : parking_percentage.value();
    const std::int64_t stands = static_cast<std::int64_t>(engine.stands.size());
    const std::int64_t maxPark = MAX_PARK_SEL.value();
    if (maxPark <= 0) {
        // A zero here also switches off the limit in checkMaxPark, which returns at once for
        // values under 1.
        engine.maxParkCount = 0;
        engine.display.setMaxPark(0, parking_percentage.value());
        return 0;
    }
    std::int64_t base = 1;
    // Small airports keep a base of 1 where a low percentage would round badly: 3 stands at 40%
    // stay at 1, while 3 at 50% give 1.5, rounded to 2. With 40 stands at 30% the base is 12, then
    // capped by the selected maximum.
    if (stands > 1 && (stands > 3 || percent >= 50)) {
        base = std::lround(static_cast<double>(percent * stands) / 100.0);
    }
    const std::int64_t result = std::min(maxPark, base);
    engine.maxParkCount = static_cast<std::int32_t>(result);
    engine.display.setMaxPark(engine.maxParkCount, gf_percentOf(result, stands));
    return result;
}

// Marks up to two stands, the reserved one and the one at the user's position. A name that matches
// no stand is passed over without a message.
void excludeUserStands(TrafficEngine& engine)
{
    if (!engine.reservedStand.empty()) {
        if (const std::optional<std::uint32_t> number = findStandByName(engine, engine.reservedStand)) {
            if (ParkPos* stand = gf_standByNumber(engine, *number)) {
                stand->excluded = 1;
            }
        }
    }
    const std::string userStand = gf_standNameAt(engine, engine.userSnapshot.position);
    // The second lookup is skipped when the user already stands on the reserved stand.
    if (!userStand.empty() && userStand != engine.reservedStand) {
        if (const std::optional<std::uint32_t> number = findStandByName(engine, userStand)) {
            if (ParkPos* stand = gf_standByNumber(engine, *number)) {
                stand->excluded = 1;
            }
        }
    }
}

void decideSoftLearning(TrafficEngine& engine)
{
    // Signed: -1 says no factor is known, which must never read as good data.
    const std::int32_t realQuality = engine.parking.qualityFactors.real();
    // Both limits have to be met: a quality of 60 with 30 stands ends soft learning, the same
    // quality with 12 stands does not.
    if (realQuality >= QF_REAL_NO_SOFT && engine.stands.size() >= STANDS_NO_SOFT) {
        engine.softLearningAllowed = false;
        // The setting is touched only if it was on, so the learned data is not marked as changed
        // for nothing.
        if (LEARN_SOFT.value()) {
            LEARN_SOFT.set(false);
            engine.display.setLearnSoftChecked(false);
            engine.parking.dirty.store(true); // the learned file keeps the change
        }
        engine.display.enableLearnSoft(false);
        return;
    }
    // Allows learning and frees the control, but does not switch LEARN_SOFT back on.
    engine.softLearningAllowed = true;
    engine.display.enableLearnSoft(true);
}

// Returns true when the wanted count is reached, and then leaves the finds of the last offset in
// batch for the caller to trim. On false the finds of all offsets are already in staticCandidates
// and batch is empty.
bool searchPositions(TrafficEngine& engine, WeekdayHalfHour now, std::uint32_t kind, std::int64_t wanted,
                     std::vector<StaticCandidate>& batch)
{
    if (wanted == 0) {
        return true;
    }
    // The target covers stands marked before this search too. With 3 marked and 10 wanted, the
    // search stops once 7 more are found.
    const std::size_t before = lf_countInPlan(engine);
    std::size_t planned = before;
    // Each candidate found adds its registration and callsign: room for as
    // many as may be planned, so the names are not rehashed as they come.
    const std::size_t plannable =
        std::min(static_cast<std::size_t>(std::max<std::int64_t>(wanted, 0)), engine.stands.size());
    PlanLookup lookup = gf_makePlanLookup(engine, batch, plannable);
    std::uint32_t offset = 0;
    bool reached = false;
    const std::uint32_t maxFit = static_cast<std::uint32_t>(std::clamp<std::int32_t>(MAX_FIT.value(), 0, MAX_OFFSET));
    for (;;) {
        planned += searchStands(engine, now, kind, offset, batch, lookup);
        if (wanted <= static_cast<std::int64_t>(planned)) {
            reached = true;
            break;
        }
        // Moved out before the next offset is tried, so that batch holds the finds of a single
        // offset and earlier ones stay apart from the later trimming.
        std::move(batch.begin(), batch.end(), std::back_inserter(engine.staticCandidates));
        batch.clear();
        // With a maximum fit of 4 the offsets 0..4 are searched, five rounds in all.
        if (++offset > maxFit) {
            break;
        }
    }
    const std::size_t found = planned - before;
    // A real search resets the soft offset, so the soft search has to come second or its offset
    // would be lost. lf_scheduleKeeps reads both afterwards.
    if (kind == PLAN_REAL) {
        engine.realFitOffset = static_cast<std::int32_t>(offset);
        engine.softFitOffset = -1;
    } else {
        engine.softFitOffset = static_cast<std::int32_t>(offset);
    }
    if (found >= 1) {
        const std::string day = WEEK.value() ? std::string(", week") : fmt::format(", day {}", gf_weekdayOf(now));
        gf_logLine(fmt::format("{} {} position{} found, Max fit={} hours{}{}", found,
                               kind == PLAN_REAL ? "real" : "soft", gf_pluralSuffix(static_cast<std::int64_t>(found)),
                               lf_halfHoursAsHours(maxFit), day,
                               fmt::format(", hh:{} or {} hrs, fit: {} hour", gf_halfHourOf(now),
                                           lf_halfHoursAsHours(gf_halfHourOf(now)), lf_halfHoursAsHours(offset))));
    }
    engine.display.setStaticSearchMark(kind != PLAN_REAL && found > 0);
    return reached;
}

// One search of one kind, followed by a cut to the wanted count. A search that falls short brings
// no surplus, so its candidates stay as they are.
void planPass(TrafficEngine& engine, WeekdayHalfHour now, std::int64_t wanted, std::uint64_t present,
              std::uint32_t kind)
{
    std::vector<StaticCandidate> batch;
    batch.reserve(BATCH_ROOM);
    if (!searchPositions(engine, now, kind, wanted, batch)) {
        return;
    }
    // The offset that reached the wanted count may bring more than are
    // missing: a random choice among them, the earlier offsets kept whole.
    std::vector<StaticCandidate>& planned = engine.staticCandidates;
    // With 10 wanted, 3 present, 5 planned and 4 in the batch the sum is 12, so two have to go. A
    // negative wanted counts as 0.
    std::int64_t surplus =
        static_cast<std::int64_t>(planned.size() + batch.size() + present) - std::max<std::int64_t>(wanted, 0);
    if (surplus >= 1 && RANDOM.value()) {
        std::shuffle(batch.begin(), batch.end(), g_randomEngine);
    }
    // The batch has the largest offset and so the loosest fit, hence it pays first. Earlier
    // candidates are cut only once it is empty.
    while (surplus >= 1 && !batch.empty()) {
        batch.pop_back();
        --surplus;
    }
    while (surplus >= 1 && !planned.empty()) {
        planned.pop_back();
        --surplus;
    }
    std::move(batch.begin(), batch.end(), std::back_inserter(planned));
}

void planRealThenSoft(TrafficEngine& engine, WeekdayHalfHour now, std::int64_t wanted, std::uint64_t present)
{
    engine.realFitOffset = 0;
    engine.softFitOffset = -1;
    planPass(engine, now, wanted, present, PLAN_REAL);
    // Soft candidates merely fill the gap: with 20 wanted, 4 present and 12 real ones, up to 4 are
    // still missing. If neither soft nor fake parking is on, the plan stays short.
    if (wanted > static_cast<std::int64_t>(engine.staticCandidates.size() + present) &&
        (PARK_SOFT.value() || PARK_FAKE.value())) {
        planPass(engine, now, wanted, present, PLAN_SOFT);
    }
}

void calcStaticParking(TrafficEngine& engine)
{
    const WeekdayHalfHour now = lf_logDayAndHour(engine);
    // Until the busy state below takes over the message line.
    engine.display.showMessageUnlogged(
        "Making changes to airport parking parameters is disabled while static parking takes place ...");
    engine.staticCandidates.clear();
    engine.keptStatics.clear();
    engine.parkedLive.clear();
    lf_setAverageShown(engine, -1.0F);
    engine.display.setStaticSearchMark(false);
    clearCaches(engine);
    // Clearing comes before excluding, and both before planning, so that the search sees the
    // user's stands as excluded and no marks from an earlier plan.
    lf_clearStandMarks(engine);
    excludeUserStands(engine);
    const std::int64_t wanted = wantedStaticCount(engine);
    if (wanted > 0) {
        planRealThenSoft(engine, now, wanted, 0);
    }
    std::vector<StaticCandidate>& candidates = engine.staticCandidates;
    // Smallest offsets first for the cut below, so that what falls off the end is the loosest fit.
    // The order is turned round afterwards for placement.
    lf_sortSmallestOffsetFirst(candidates);
    if (static_cast<std::int64_t>(candidates.size()) > wanted) {
        candidates.resize(static_cast<std::size_t>(std::max<std::int64_t>(wanted, 0)));
    }
    if (candidates.empty()) {
        gf_logLine("no parking positions found");
        // With nothing to place, the busy state has to be ended here.
        clearStaticParkingBusy(engine);
        return;
    }
    const std::int64_t count = static_cast<std::int64_t>(candidates.size());
    gf_logLine(fmt::format(
        "{} positions ({}% vs wanted {}%, with Max fit={} hours)\n", count,
        gf_percentOf(count, static_cast<std::int64_t>(engine.stands.size())), parking_percentage.value(),
        lf_halfHoursAsHours(static_cast<std::uint32_t>(std::clamp<std::int32_t>(MAX_FIT.value(), 0, MAX_OFFSET)))));
    lf_sortLargestOffsetFirst(candidates);
    gf_setStaticParkingBusy(engine);
}

void matchStaticsToPlan(TrafficEngine& engine, WeekdayHalfHour now)
{
    gf_notePlanSlots(engine);
    // Built on the engine's own list. The matching loop adds to the kept and removal lists but not
    // to this one, so the stored positions stay valid until compact.
    CandidateTable candidates(engine.staticCandidates, engine.stands.size());
    for (const StaticAc& aircraft : engine.staticAircraft) {
        // Statics still being added or already leaving are not judged, and so appear in neither
        // list.
        if (aircraft.state == AcState::Active) {
            lf_matchOneStatic(engine, now, aircraft, candidates);
        }
    }
    candidates.compact();
    lf_markLeavingStatics(engine, now);
}

// Gives up what costs least first: candidates not yet created, then kept statics, then parked live
// aircraft. With 10 wanted and 4 candidates, 5 kept and 3 live, the excess is 2 and two candidates
// are dropped.
void trimToWanted(TrafficEngine& engine, std::int64_t wanted)
{
    std::int64_t excess = static_cast<std::int64_t>(engine.staticCandidates.size() + engine.keptStatics.size() +
                                                    engine.parkedLive.size()) -
                          wanted;
    while (excess > 0) {
        if (!engine.staticCandidates.empty()) {
            engine.staticCandidates.pop_back();
        } else if (!engine.keptStatics.empty()) {
            // The entry is read into the removal list before pop_back, which ends the life of the
            // reference.
            const KeptStatic& last = engine.keptStatics.back();
            engine.staticRemovals.push_back({last.callsign, last.standNumber});
            engine.keptStatics.pop_back();
        } else if (wanted >= 1 && !engine.parkedLive.empty()) {
            // With nothing wanted static parking is off: live aircraft stay.
            const std::uint32_t standNumber = engine.parkedLive.back().standNumber;
            if (standNumber != 0) {
                if (const auto& onStand = gf_liveOnStand(engine, standNumber); !onStand.empty()) {
                    removeAircraftFromSim(engine, engine.liveAircraft[onStand.front()]);
                }
            } else {
                // Aircraft without a stand carry 0; the index leaves them out.
                for (LiveAc& aircraft : engine.liveAircraft) {
                    if (aircraft.standId == 0) {
                        removeAircraftFromSim(engine, aircraft);
                        break;
                    }
                }
            }
            engine.parkedLive.pop_back();
        } else {
            // Nothing more may be taken, so the loop ends with the excess still above zero instead
            // of running for ever.
            break;
        }
        --excess;
    }
}

// Works on the aircraft already there: live ones are counted first, the plan fills the rest, and
// existing statics are then compared with that plan. Removals are gathered in a list along the way
// and carried out at the end.
void gf_parkingAdjustments(TrafficEngine& engine)
{
    const WeekdayHalfHour now = lf_logDayAndHour(engine);
    clearCaches(engine);
    gf_setStaticParkingBusy(engine);
    engine.display.setStaticSearchMark(false);
    engine.staticRemovals.clear();
    engine.keptStatics.clear();
    engine.parkedLive.clear();
    engine.staticCandidates.clear();
    lf_clearStandMarks(engine);
    excludeUserStands(engine);
    const std::int64_t wanted = wantedStaticCount(engine);
    collectParkedLive(engine);
    // Live aircraft alone may exceed the target; the longest parked go, and the list is collected
    // again because it still names those just removed.
    if (wanted >= 1 && static_cast<std::int64_t>(engine.parkedLive.size()) > wanted) {
        const std::int64_t surplus = static_cast<std::int64_t>(engine.parkedLive.size()) - wanted;
        gf_reportMessage(fmt::format("Parking adjustments: {} more live ac than wanted", surplus));
        removeLongestParkedLive(engine, static_cast<std::uint64_t>(surplus));
        engine.parkedLive.clear();
        collectParkedLive(engine);
    }
    // Marks the stands of live aircraft before the search, whose starting count includes marked
    // stands.
    for (const ParkedLiveEntry& entry : engine.parkedLive) {
        lf_markInPlan(engine, entry.standNumber);
    }
    const std::uint64_t present = engine.keptStatics.size() + engine.parkedLive.size();
    // When live aircraft already make up the wanted number no plan is made, and the statics are
    // matched against an empty candidate list.
    if (wanted != static_cast<std::int64_t>(present)) {
        planRealThenSoft(engine, now, wanted, present);
    }
    matchStaticsToPlan(engine, now);
    // Has to come before the trimming, so that a static about to change its callsign is counted as
    // a candidate and not as a kept one.
    lf_recreateLeavingStatics(engine, now);
    trimToWanted(engine, wanted);
    // Sorted once the list is final, since recreated statics were appended at its end without
    // regard to their offset.
    lf_sortLargestOffsetFirst(engine.staticCandidates);
    gf_reportMessage(fmt::format("Parking adjustments: {} to be removed, {} to be added", engine.staticRemovals.size(),
                                 engine.staticCandidates.size()));
    // Comes after the message, because it empties the list whose size is reported there.
    lf_carryOutRemovals(engine);
    // The busy flag stays set until the controller sees the candidates placed.
}
