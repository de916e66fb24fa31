#pragma once
// Which learned option of which stand becomes a static parked aircraft at a
// given half-hour: the search over the stands for one slot, the order of
// competing options, the test that an option's aircraft is present already,
// the schedule tests of a static aircraft, the coupled-callsign search of a
// live aircraft, the busy state of the parking controls and the static count.
#include "traffic/records.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TrafficEngine;

// Names, each with a few bits of use, in one open-addressing table over one
// text: a look-up reads a slot and a name, and filling it allocates no node
// per name.
class NameUses {
public:
    // Room for that many names without growing.
    void reserve(std::size_t names);
    // Adds the use bits to the name's.
    void add(std::string_view name, std::uint8_t uses);
    // The name's use bits; 0 for a name not held.
    std::uint8_t usesOf(std::string_view name) const;
    std::size_t size() const { return m_count; }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t begin = EMPTY; // in m_text
        std::uint32_t length = 0;
        std::uint8_t uses = 0;
    };
    static constexpr std::uint32_t EMPTY = ~std::uint32_t{0};
    std::size_t slotOf(std::string_view name, std::uint64_t hash) const;
    void rehash(std::size_t slots);

    std::vector<Slot> m_slots; // a power of two, at most half full
    std::string m_text;
    std::size_t m_count = 0;
};

// The slot `offset` half-hours before when, across midnight and the week's
// end (Monday's half-hour 0 is preceded by Sunday's 47).
WeekdayHalfHour gf_slotBefore(WeekdayHalfHour when, std::uint32_t offset);
// The slot after when (47 is followed by 0 of the next weekday, 7 by 1).
WeekdayHalfHour gf_slotAfter(WeekdayHalfHour when);

// The names the stand search asks "in use already?" of, gathered once per
// plan pass instead of scanning every aircraft for every option. The plan's
// own candidates are added as they are found, so the current offset's batch
// counts too. Empty names are never held: an empty text matches nothing.
struct PlanLookup {
    // Which names are held, each with the sets it belongs to: one hash
    // per name asked for answers every set.
    enum NameUse : std::uint8_t {
        CANDIDATE_REG = 1,
        CANDIDATE_CALLSIGN = 2, // cs of each candidate
        STATIC_REG = 4,
        STATIC_CALLSIGN = 8, // firstCallsign of each static
        PARKED_LIVE_CALLSIGN = 16,
        // In use in the feed: the callsign, or it followed by "_".
        FEED_CALLSIGN = 32,
    };
    NameUses names;
    // Half wing span (nm) by StandIndex::planTypes position, read from the
    // reference data when the spacing test first asks; UNKNOWN_SPAN before.
    static constexpr double UNKNOWN_SPAN = -1.0;
    std::vector<double> halfSpansNm;
    // (stand number, position in staticAircraft) of each static with a
    // stand, by number and then in vector order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> staticsByStand;
    // Where the first active static of each stand stands, in a few bytes
    // each, so the spacing test reads no aircraft record.
    struct ActiveStatic {
        double latDeg = 0.0;
        double lonDeg = 0.0;
        double halfSpanNm = 0.0;
    };
    std::vector<ActiveStatic> activeStatics;
    // By stand number: its entry in activeStatics, NO_STATIC for none.
    static constexpr std::uint32_t NO_STATIC = ~std::uint32_t{0};
    std::vector<std::uint32_t> firstActiveStatic;
    // The active statics next to a stand as the spacing test sees them,
    // read once per stand: the statics stand still while a lookup lives.
    struct Neighbour {
        double distNm = 0.0;     // from the stand's centre
        double halfSpanNm = 0.0; // the static's
    };
    std::vector<Neighbour> neighbours;
    // By stand list position: its run in neighbours, begin NOT_READ until
    // the stand is first tested.
    static constexpr std::uint32_t NOT_READ = ~std::uint32_t{0};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> neighbourRuns;
    // By stand list position, for the mode of the searches made with this
    // lookup: the half-hours at which the stand may still give a candidate,
    // all until it is read. None once it is excluded, planned, next to a
    // planned stand or a helipad while helicopters are off; else those of its
    // numbered options of the mode not passed over and not kept off by the
    // spacing from a static next to it. Each of these only ever shrinks while
    // one lookup lives, so a later offset passes over the stand without
    // reading it.
    std::vector<std::uint64_t> openHours;
    // Of those, the hours of the options of one day, dayOf (the weekday, 0
    // for any day with WEEK on, NO_DAY until the stand is read): a search at
    // a slot of that day passes over the stand unless one of them is the
    // slot's.
    static constexpr std::uint8_t NO_DAY = 0xFF;
    std::vector<std::uint64_t> dayOpenHours;
    std::vector<std::uint8_t> dayOf;
    // Stand list positions, ascending, among them every stand whose open
    // hours are not 0: a closed stand is not looked at again.
    std::vector<std::uint32_t> openStands;
    std::uint32_t openMode = 0;
};

// From the statics, the candidates, the batch, the parked-live list and the
// feed's callsigns (which stay as they are while the lookup lives), with room
// for the names of `plannable` candidates still to be found.
PlanLookup gf_makePlanLookup(const TrafficEngine& engine, const std::vector<StaticCandidate>& batch,
                             std::size_t plannable = 0);
void gf_notePlanned(PlanLookup& lookup, const StaticCandidate& candidate);

// Which options a search takes.
enum PlanMode : std::uint32_t {
    PLAN_SOFT = 0, // real not 1
    PLAN_REAL = 1,
    PLAN_BOTH = 2, // any other value
};

// Appends to out at most one candidate per stand that is neither excluded nor
// in the plan, from the options of the slot `offset` half-hours before when,
// and marks the planned stand and its neighbours. Returns the number of
// stands planned. An exception ends the search with an alert; what was
// appended stays. Which stands have options at a slot comes from the plan's
// masks (gf_notePlanSlots): whoever adds or widens an option tells them.
std::uint32_t searchStands(TrafficEngine& engine, WeekdayHalfHour when, std::uint32_t mode, std::uint32_t offset,
                           std::vector<StaticCandidate>& out, PlanLookup& lookup);

// With RANDOM on and two or more options: an option whose aircraft already
// stands on this stand as a static goes first, else the order is shuffled.
// optionIndexes are positions in stand.opts.
void orderStandOptions(const TrafficEngine& engine, const PlanLookup& lookup, std::vector<std::size_t>& optionIndexes,
                       const ParkPos& stand);

// The name, or the name followed by "_", is a callsign in use in the feed.
// A plan's lookup holds the same answer for each name (FEED_CALLSIGN).
bool callsignInUse(const TrafficEngine& engine, const std::string& name);
// Some static / some candidate names the option's aircraft: its first
// callsign (a candidate's cs) is the option's cs or cs2, or its registration
// is reg. Empty texts never match.
bool optionUsedByStatic(const PlanLookup& lookup, const ParkOption& option, const std::string& reg);
bool optionUsedByCandidate(const PlanLookup& lookup, const ParkOption& option, const std::string& reg);
// The option's aircraft is planned, flying (its callsign in the feed), static
// or parked already, as the lookup was made.
bool optionAircraftInUse(const PlanLookup& lookup, const ParkOption& option);

// The option is the aircraft's (registration, airline and type) on when's
// weekday, with a half-hour set from `window` half-hours before when's up to
// when's own (not before midnight).
bool optionCoversTodayWindow(const AcIdentity& aircraft, WeekdayHalfHour when, std::uint32_t window,
                             const ParkOption& option);
// The option is the aircraft's on that weekday, with a half-hour set in the
// last `window` + 1 half-hours of the day.
bool optionCoversYesterdayEnd(const AcIdentity& aircraft, std::uint32_t weekday, std::uint32_t window,
                              const ParkOption& option);

// The busy state: set while a plan is computed and placed; the parking
// controls are disabled meanwhile.
void gf_setStaticParkingBusy(TrafficEngine& engine);
void clearStaticParkingBusy(TrafficEngine& engine);
