#pragma once
// Lookups of the park airport's stands: by number, with the bounds check
// every stored standId needs (the stands are reloaded while aircraft keep
// their old numbers), and by place, through a grid so that the searches run
// over the few stands near a position instead of the whole list.
#include "core/geodesy.h"
#include "parking/parkingRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

struct TrafficEngine;

// The stands in cells of 0.001 deg (about 110 m north-south). Built on first use, and again whenever
// the stand list changed (gf_standsChanged).
class StandGrid {
public:
    // Positions (0-based, ascending) of every stand whose centre may lie
    // within radiusNm of the position; every stand that does is among them.
    // Stands without a finite position are never listed: no distance to them
    // passes a test.
    void near(const std::vector<ParkPos>& stands, const LatLon& position, double radiusNm,
              std::vector<std::uint32_t>& out);
    void clear();

private:
    void build(const std::vector<ParkPos>& stands);

    std::unordered_map<std::int64_t, std::vector<std::uint32_t>> m_cells;
    // Finite but outside the globe's ranges: no cell holds them, every query lists them.
    std::vector<std::uint32_t> m_outside;
    const ParkPos* m_builtFor = nullptr;
    std::size_t m_builtSize = 0;
    bool m_built = false;
};

// Where options sit: stand position, option position in it.
struct OptionPlace {
    std::uint32_t stand = 0;
    std::uint32_t option = 0;
};

// An option as the plan tests it, a few bytes beside its record's hundreds.
struct PlanOption {
    std::uint64_t hh = 0;
    std::uint32_t type = 0; // position in StandIndex::planTypes
    std::uint8_t day = 0;   // 255 for any day beyond
    std::uint8_t numbered = 0;
    std::uint8_t real = 0; // real == 1
    std::uint8_t skip = 0; // passed over in this plan
};

// A stand's options in StandIndex::planOptions.
struct PlanOptionRun {
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
    std::uint32_t room = 0;
};

// What the stand searches keep between calls; emptied with the stands.
struct StandIndex {
    StandGrid grid;
    // Each callsign -> the options whose pair (with a second callsign) named
    // it, in list order; built by the coupled search on first use. Learning
    // adds the options it renames; an entry renamed since stays and is
    // tested again.
    bool coupledBuilt = false;
    std::unordered_map<std::string, std::vector<OptionPlace>> coupledOptions;
    // Each registration -> its real options, in list order; built on first
    // use, then extended by learning as it appends options (numbers,
    // registrations and kinds never change afterwards).
    bool realOptionsBuilt = false;
    std::unordered_map<std::string, std::vector<OptionPlace>> realOptions;
    // Each aircraft id -> the stands (positions, ascending) whose soft visit
    // map holds its entry; built on first use, then kept by learning.
    bool softVisitsBuilt = false;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> softVisits;
    // The list both were built from: a list swapped without
    // gf_standsChanged is read again rather than trusted.
    const ParkPos* lookupsBuiltFor = nullptr;
    std::size_t lookupsBuiltSize = 0;
    // The half-hours the numbered options of each stand cover, by day ([0..6]
    // weekdays 1..7, [7] any day) and then by stand list position, real and
    // other options apart: the plan passes over a stand none of whose options
    // covers a slot without reading it. Built by the first search after a
    // load; learning adds the hours of what it appends or widens. An option
    // dropped later leaves its bits: a stand read for nothing, never missed.
    bool planSlotsNoted = false;
    std::array<std::vector<std::uint64_t>, 8> realPlanSlots;
    std::array<std::vector<std::uint64_t>, 8> softPlanSlots;
    // Every stand counts as having options at every slot: the plan then reads
    // every stand at every offset, as it did before the masks and the open
    // hours of PlanLookup, for a check of their answers.
    bool everyStandAtEverySlot = false;
    // Built and kept with the masks: each stand's options as the plan tests
    // them, packed in runs by stand list position, and its overlapping stand
    // numbers in one array, so that a stand passed over costs a few cache
    // lines instead of one per option record. Learning notes what it appends
    // or widens: the stand's run is written again, and moves to the end when
    // it outgrows its room.
    std::vector<PlanOption> planOptions;
    std::vector<PlanOptionRun> planOptionRuns;
    std::vector<std::string> planTypes;
    std::unordered_map<std::string, std::uint32_t> planTypeIds;
    std::vector<std::uint32_t> planOverlaps;
    std::vector<std::uint32_t> planOverlapStarts; // by stand list position, and one past the last
    // The options the last plan passed over: the next one clears only these.
    std::vector<OptionPlace> skippedOptions;
    // The last answer of gf_standNameAt.
    bool nameCached = false;
    LatLon namePosition;
    std::string name;
};

// The stand of that number; nullptr for 0 or a number no loaded stand has.
ParkPos* gf_standByNumber(TrafficEngine& engine, std::uint32_t number);
const ParkPos* gf_standByNumber(const TrafficEngine& engine, std::uint32_t number);
// A stand in a log line: its id, "sid==0?" for no stand, "sid==?" for a
// number no loaded stand has.
std::string gf_standText(const TrafficEngine& engine, std::uint32_t number);
// The stand's position in the engine's list; nothing for a stand outside it.
std::optional<std::uint32_t> gf_standPositionOf(const TrafficEngine& engine, const ParkPos& stand);
// Whoever loads, replaces or clears the stands calls this.
void gf_standsChanged(TrafficEngine& engine);

// The numbered real options whose registration is this one, in list order
// (stand, then option); none for an empty registration.
const std::vector<OptionPlace>& gf_realOptionsOf(TrafficEngine& engine, const std::string& registration);
// The positions (ascending) of the stands whose soft visit map holds an
// entry for the aircraft.
const std::vector<std::uint32_t>& gf_softVisitStands(TrafficEngine& engine, std::uint32_t aircraftId);
// Learning appended an option to the stand: its last.
void gf_noteOptionAppended(TrafficEngine& engine, const ParkPos& stand);
// Learning widened the hours of an option of the stand.
void gf_noteOptionHours(TrafficEngine& engine, const ParkPos& stand);
// Builds the plan's per-slot masks and packed options unless they are built
// for this list.
void gf_notePlanSlots(TrafficEngine& engine);
// After gf_notePlanSlots: the stand's packed options, in the order of its
// records, and its overlapping stand numbers; s its list position.
std::span<PlanOption> gf_planOptionsOf(StandIndex& index, std::size_t s);
std::span<const PlanOption> gf_planOptionsOf(const StandIndex& index, std::size_t s);
std::span<const std::uint32_t> gf_planOverlapsOf(const StandIndex& index, std::size_t s);
// The plan passes over option o of the stand at list position s, in its
// record and its packed copy, until the next gf_clearPlanSkips.
void gf_markOptionSkipped(TrafficEngine& engine, std::size_t s, std::size_t o);
void gf_clearPlanSkips(TrafficEngine& engine);
// Learning set (held) or erased the aircraft's entry in the stand's soft visit map.
void gf_noteSoftVisit(TrafficEngine& engine, const ParkPos& stand, std::uint32_t aircraftId, bool held);
