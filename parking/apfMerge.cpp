/*
 * Turns the bytes of a learned parking file into plain records, then folds them into a list of
 * stands read elsewhere. Parsing yields either a full replacement list or one record per element;
 * merging moves the contents out of those records, so a parsed file serves for one merge. Learned
 * elements are taken in document order and find their stand by id. Repeated options are found by a
 * scan on small stands and through a map shared by the whole merge on large ones, under the same
 * rule. Trouble with one stand is logged and that part skipped, while trouble with the whole file
 * comes back as text, empty meaning success.
 */
#include "parking/apfMerge.h"

#include "core/log.h"
#include "core/metaInfo.h"
#include "parking/apfLimits.h"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

constexpr double LEARNED_NM_PER_METRE = 0.0005399568034557236; // 1 / 1852
constexpr double NO_POSITION_DEG = 0.0001;                     // a manual stand this close to 0/0 has no position
constexpr std::size_t EXPECTED_STANDS = 512;
constexpr std::size_t SCAN_OPTIONS = 64;             // a stand with more goes through the map
constexpr std::size_t HASH_MIX = 0x9e3779b97f4a7c15; // the golden ratio's bits, as boost's hash_combine

LearnedSettings lf_readLearnedSettings(const pugi::xml_document& document)
{
    LearnedSettings s;
    // The one setting stored without its found flag, so an absent name and an empty one look alike
    // from here on.
    s.airport_name = gf_readApfString(document, "airport_name").value;
    s.LEARN_SOFT = gf_readApfBool(document, "LEARN_SOFT");
    s.MAX_LIVE = gf_readApfInt(document, "MAX_LIVE");
    s.LATERAL_RANGE = gf_readApfInt(document, "LATERAL_RANGE");
    s.AUTO_RANGE = gf_readApfBool(document, "AUTO_RANGE");
    s.PARK_FAKE = gf_readApfBool(document, "PARK_FAKE");
    s.WEEK = gf_readApfBool(document, "WEEK");
    s.PARK_SOFT = gf_readApfBool(document, "PARK_SOFT");
    s.parking_percentage = gf_readApfInt(document, "parking_percentage");
    s.INITIAL_LOAD_ONLY = gf_readApfBool(document, "INITIAL_LOAD_ONLY");
    s.MAX_FIT = gf_readApfInt(document, "MAX_FIT");
    s.handmade = gf_readApfBool(document, "handmade");
    return s;
}

// A manual stand needs a position away from 0/0 and a radius other than 0;
// written so that a NaN misses them too.
bool lf_manualHasAttributes(double latDeg, double lonDeg, double radiusMetres)
{
    // Infinities have to go here as well: an infinite latitude would pass the comparison below as
    // a position.
    if (!(std::isfinite(latDeg) && std::isfinite(lonDeg) && std::isfinite(radiusMetres))) {
        return false;
    }
    // One coordinate away from 0 is enough: 0/9.5 is a position, 0.00005/-0.00005 is not. This
    // tests for presence, not range, so a radius of -5 passes.
    return (std::abs(latDeg) > NO_POSITION_DEG || std::abs(lonDeg) > NO_POSITION_DEG) && radiusMetres != 0.0;
}

// Sorts a manual element into one of three outcomes, and the stand is filled for Usable alone. An
// absent attribute reads as 0, so a missing radius ends as MissesAttributes, while a missing
// heading simply means 0 degrees.
void lf_readManualStand(LearnedStand& learned, pugi::xml_node element, ApfReadContext& context)
{
    const double latDeg = element.attribute("latitude").as_double(0.0);
    const double lonDeg = element.attribute("longitude").as_double(0.0);
    const double radiusMetres = element.attribute("radius").as_double(0.0);
    const double headingDeg = element.attribute("heading").as_double(0.0);
    if (!lf_manualHasAttributes(latDeg, lonDeg, radiusMetres)) {
        learned.manual = ManualStand::MissesAttributes;
        return;
    }
    // The result is kept as a view and printed during the merge, so the text behind it must
    // outlive the record.
    learned.problem = gf_standProblem(latDeg, lonDeg, headingDeg, radiusMetres);
    if (!learned.problem.empty()) {
        learned.manual = ManualStand::OutOfRange;
        return;
    }
    // readParkpos appends to a list, hence the vector for a single stand; front() needs that stand
    // to have been appended, which is why the numbers are tested first.
    std::vector<ParkPos> one;
    readParkpos(one, element, learned.id, 0, context);
    learned.stand = std::move(one.front());
    learned.stand.manual = 1;
    learned.manual = ManualStand::Usable;
}

// The two flags decide whether radius and cargo count: a radius without radius_change is ignored.
// Options are read whatever the flags say.
void lf_readChanges(LearnedStand& learned, pugi::xml_node element, ApfReadContext& context)
{
    if (element.attribute("radius_change").as_bool(false)) {
        const double radiusMetres = element.attribute("radius").as_double(0.0);
        // A bad radius leaves radiusChange false, so the merge keeps the stand's present radius,
        // yet the cargo change and options of the same element still apply.
        if (gf_standRadiusValid(radiusMetres)) {
            learned.radiusChange = true;
            // Stand radii are held in nautical miles: 36 m becomes about 0.0194.
            learned.radiusNm = radiusMetres * LEARNED_NM_PER_METRE;
        } else {
            gf_logAlert(fmt::format("{} '{}': radius_change of stand '{}' ignored, radius not within 0 m and 1 nm",
                                    "gf_parseLearnedApf", context.fileLabel, learned.id));
        }
    }
    if (element.attribute("cargo_change").as_bool(false)) {
        learned.cargoChange = true;
        // With cargo_change set, an absent cargo attribute reads as false and so clears the
        // stand's cargo flag.
        learned.cargo = element.attribute("cargo").as_bool(false) ? 1 : 0;
    }
    const auto children = element.children("opt");
    learned.opts.reserve(static_cast<std::size_t>(std::distance(children.begin(), children.end())));
    for (pugi::xml_node opt : children) {
        learned.opts.push_back(readParkOption(opt, 0, 0, context));
    }
}

// Where an option of the stand list is. Indices, not pointers: places stay
// valid while stands and options are appended.
struct OptionPlace {
    std::uint32_t stand = 0;
    std::uint32_t option = 0;
};

// The duplicate test's identity of an option: its stand, day, real/soft,
// registration, airline and type, read from the stand list.
class OptionIdentity {
public:
    explicit OptionIdentity(const std::vector<ParkPos>& stands) : m_stands(&stands) {}

    std::size_t operator()(OptionPlace place) const noexcept
    {
        const ParkOption& option = optionAt(place);
        const std::hash<std::string_view> text;
        // Starting from the stand index keeps equal options of different stands apart. The hash
        // reads the option's texts in place, so these fields must not change while the option is a
        // key in the map.
        std::size_t h = place.stand;
        for (const std::size_t part : {std::size_t{option.day}, std::size_t{option.real}, text(option.reg),
                                       text(option.airl), text(option.type)}) {
            // The shifts make the order of the parts count, so the same text as registration or as
            // airline gives different hashes.
            h ^= part + HASH_MIX + (h << 6) + (h >> 2);
        }
        return h;
    }
    // Must compare exactly the fields that are hashed. The half-hours are left out because they
    // are the value stored under the identity, not part of it.
    bool operator()(OptionPlace a, OptionPlace b) const noexcept
    {
        const ParkOption& x = optionAt(a);
        const ParkOption& y = optionAt(b);
        return a.stand == b.stand && x.day == y.day && x.real == y.real && x.reg == y.reg && x.airl == y.airl &&
               x.type == y.type;
    }

private:
    const ParkOption& optionAt(OptionPlace place) const { return (*m_stands)[place.stand].opts[place.option]; }

    // Points at the vector, not at its elements: appending a manual stand may reallocate the
    // elements without harm, but the vector itself must outlive the map.
    const std::vector<ParkPos>* m_stands;
};

// The half-hours of the stands' options by identity: a new option is known
// exactly when its half-hours meet the union under its identity. A stand's
// own options enter when a learned element first reaches it.
class KnownHours {
public:
    KnownHours(const std::vector<ParkPos>& stands, std::size_t expected)
        : m_hours(expected, OptionIdentity(stands), OptionIdentity(stands))
    {}

    // An index beyond m_seeded counts as not seeded, so the flags need no space until a stand
    // first goes through the map.
    bool seeded(std::uint32_t index) const { return index < m_seeded.size() && m_seeded[index]; }

    void seed(const std::vector<ParkPos>& stands, std::uint32_t index)
    {
        // Sized to the list as it is now, which covers index; manual stands appended later are
        // covered by the next resize, with their flags false.
        if (index >= m_seeded.size()) {
            m_seeded.resize(stands.size());
        }
        // Options added after seeding enter the map through add, so a second pass would find
        // nothing new.
        if (m_seeded[index]) {
            return;
        }
        m_seeded[index] = true;
        const std::vector<ParkOption>& opts = stands[index].opts;
        for (std::uint32_t k = 0; k < opts.size(); ++k) {
            // Options of equal identity share one entry, keyed by the first of them: half-hours
            // 0b0011 and 0b0100 leave 0b0111.
            m_hours.try_emplace(OptionPlace{index, k}, 0).first->second |= opts[k].hh;
        }
    }

    // Appends the learned option to its stand, numbered, unless it is known.
    // It goes in first so that the map can name it by its place; a known one
    // is taken out again.
    bool add(std::vector<ParkPos>& stands, std::uint32_t index, ParkOption&& option, std::uint32_t number)
    {
        std::vector<ParkOption>& opts = stands[index].opts;
        option.number = number;
        opts.push_back(std::move(option));
        // When the identity is known, try_emplace keeps the earlier key, so taking the new option
        // out again leaves no key naming a removed place.
        const auto [entry, added] =
            m_hours.try_emplace(OptionPlace{index, static_cast<std::uint32_t>(opts.size() - 1)}, 0);
        // A newly added entry must stay, because its key names the option just appended. An option
        // without half-hours meets nothing and is kept even beside a twin.
        if (!added && (entry->second & opts.back().hh) != 0) {
            opts.pop_back();
            return false;
        }
        // With 0b0110 known, a learned 0b0100 is refused, while 0b1000 is kept and widens the
        // union to 0b1110.
        entry->second |= opts.back().hh;
        return true;
    }

private:
    std::unordered_map<OptionPlace, std::uint64_t, OptionIdentity, OptionIdentity> m_hours;
    std::vector<bool> m_seeded; // by stand index
};

// Overwrites without comparing, so when two learned elements name the same stand, the later one's
// values win.
void lf_applyChanges(ParkPos& stand, const LearnedStand& learned)
{
    if (learned.radiusChange) {
        stand.radius = learned.radiusNm;
        stand.radius_change = 1;
    }
    if (learned.cargoChange) {
        stand.cargo = learned.cargo;
        stand.cargo_change = 1;
    }
}

// The duplicate test by a scan of the stand's options, for stands small
// enough that a scan is cheaper than the map: the same union of half-hours
// under the same identity.
bool lf_knownByScan(const std::vector<ParkOption>& opts, const ParkOption& option)
{
    std::uint64_t hours = 0;
    for (const ParkOption& other : opts) {
        if (other.day == option.day && other.real == option.real && other.reg == option.reg &&
            other.airl == option.airl && other.type == option.type) {
            hours |= other.hh;
        }
    }
    return (hours & option.hh) != 0;
}

// Appends options but no stands, so the reference to the stand holds throughout.
void lf_mergeIntoStand(std::vector<ParkPos>& stands, std::uint32_t index, LearnedStand& learned, KnownHours& known)
{
    ParkPos& stand = stands[index];
    lf_applyChanges(stand, learned);
    stand.opts.reserve(stand.opts.size() + learned.opts.size());
    // The sum counts learned options before duplicates are dropped: 40 + 24 is scanned, 40 + 25
    // goes through the map. Once seeded, a stand must stay with the map, since options added by
    // the scan would be unknown to it.
    if (stand.opts.size() + learned.opts.size() <= SCAN_OPTIONS && !known.seeded(index)) {
        // Numbering goes on from the last option, and dropped ones use up no number: after 7,
        // three learned options with the second known become 8 and 9.
        std::uint32_t next = stand.opts.empty() ? 1 : stand.opts.back().number + 1;
        for (ParkOption& option : learned.opts) {
            // Options accepted in this loop are already in the list, so a repeat within the same
            // learned element is caught too.
            if (!lf_knownByScan(stand.opts, option)) {
                option.number = next++;
                stand.opts.push_back(std::move(option));
            }
        }
        // Swapping with an empty vector gives the memory back, which clear() would keep as
        // capacity.
        std::vector<ParkOption>().swap(learned.opts);
        return;
    }
    // Has to precede add: without the stand's own options in the map, learned copies of them would
    // pass as new.
    known.seed(stands, index);
    std::uint32_t next = stand.opts.empty() ? 1 : stand.opts.back().number + 1;
    for (ParkOption& option : learned.opts) {
        if (known.add(stands, index, std::move(option), next)) {
            ++next;
        }
    }
    // Freed now, the learned options' memory serves the next stand's: the
    // merge then takes little more memory than the learned file holds.
    std::vector<ParkOption>().swap(learned.opts);
}

void lf_addManualStand(std::vector<ParkPos>& stands, std::unordered_map<std::string, std::size_t>& firstById,
                       LearnedStand& learned, const std::string& label)
{
    // Tested before the attributes, so a repeated id is reported as such even if the element is
    // also faulty. Manual stands added earlier in this merge count as existing.
    if (firstById.count(learned.id) != 0) {
        gf_logAlert(fmt::format("manually created standid {} already exists in {}", learned.id, label));
        return;
    }
    switch (learned.manual) {
    case ManualStand::MissesAttributes:
        gf_logAlert(fmt::format("manually created standid {} misses correct attributes in {}", learned.id, label));
        return;
    case ManualStand::OutOfRange:
        gf_logAlert(fmt::format("manually created standid {} skipped in {}: {}", learned.id, label, learned.problem));
        return;
    case ManualStand::Usable:
        // The size before push_back is the index the stand is about to get. With the id entered,
        // later learned elements can merge into this manual stand.
        firstById.emplace(learned.id, stands.size());
        stands.push_back(std::move(learned.stand));
        return;
    // Not reached from gf_mergeLearned, which sends learned stands elsewhere.
    case ManualStand::No: return;
    }
}

// Counts what the merge really left, so dropped duplicates do not weigh. A list exactly at a limit
// passes.
std::string lf_mergedLimitProblem(const std::vector<ParkPos>& stands)
{
    if (stands.size() > MAX_APF_STANDS) {
        return fmt::format("more than {} stands after the merge (MAX_APF_STANDS)", MAX_APF_STANDS);
    }
    std::size_t options = 0;
    for (const ParkPos& stand : stands) {
        if (stand.opts.size() > MAX_APF_OPTIONS_PER_STAND) {
            return fmt::format("stand '{}' has more than {} options after the merge (MAX_APF_OPTIONS_PER_STAND)",
                               stand.id, MAX_APF_OPTIONS_PER_STAND);
        }
        options += stand.opts.size();
    }
    if (options > MAX_APF_OPTIONS) {
        return fmt::format("more than {} options after the merge (MAX_APF_OPTIONS)", MAX_APF_OPTIONS);
    }
    return {};
}

} // namespace

std::string gf_apfMetaProblem(const pugi::xml_document& document)
{
    for (const char* entry : {"author", "date", "version"}) {
        if (!gf_readMetaValue(document, entry)) {
            return fmt::format("meta entry '{}' missing", entry);
        }
    }
    return {};
}

std::string gf_readApfStandList(std::vector<ParkPos>& stands, const pugi::xml_document& document,
                                ApfReadContext& context)
{
    std::unordered_set<std::string> seen;
    seen.reserve(EXPECTED_STANDS);
    for (pugi::xml_node element : document.child("parkpositions").children("parkpos")) {
        std::string id = element.attribute("id").value();
        if (!seen.insert(id).second) {
            // The stands read before the repeat remain in the list; the caller has to discard
            // them.
            return fmt::format("Parking position {} appears more than once?", id);
        }
        readParkpos(stands, element, id, 1, context);
    }
    return {};
}

std::string gf_parseLearnedApf(LearnedApf& out, std::string_view bytes, const std::string& label,
                               const ReferenceData& data)
{
    out = LearnedApf{};
    pugi::xml_document document;
    if (std::string problem = gf_parseAirportDocument(document, bytes, label); !problem.empty()) {
        return problem;
    }
    if (std::string problem = gf_apfMetaProblem(document); !problem.empty()) {
        return problem;
    }
    out.settings = lf_readLearnedSettings(document);
    // Presence decides, not the value: a handmade entry set to false still makes the file
    // handmade.
    out.handmade = out.settings.handmade.found;
    ApfReadContext context{data, label};
    if (out.handmade) {
        if (std::string problem = gf_readApfStandList(out.handmadeStands, document, context); !problem.empty()) {
            out.handmadeStands.clear();
            return "handmade file damaged: " + problem;
        }
    } else {
        pugi::xml_node parkpositions = document.child("parkpositions");
        const auto elements = parkpositions.children("parkpos");
        out.learned.reserve(static_cast<std::size_t>(std::distance(elements.begin(), elements.end())));
        // Each element is dropped once read: the document's memory then
        // serves the records, and the read never holds both in full.
        for (pugi::xml_node element = parkpositions.child("parkpos"); element;) {
            // Every element gets a record, faulty manual ones included, so that the merge can
            // report them with their id.
            LearnedStand& learned = out.learned.emplace_back();
            learned.id = element.attribute("id").value();
            if (element.attribute("manual").as_bool(false)) {
                lf_readManualStand(learned, element, context);
            } else {
                lf_readChanges(learned, element, context);
            }
            // Taken before the removal, which destroys the element together with its link to the
            // next one.
            const pugi::xml_node next = element.next_sibling("parkpos");
            parkpositions.remove_child(element);
            element = next;
        }
    }
    // Reached when the file is accepted; the early returns above leave the collected tokens
    // unreported.
    gf_reportBadHourTokens(context);
    return {};
}

std::string gf_mergeLearned(std::vector<ParkPos>& stands, LearnedApf& learned, const std::string& label)
{
    if (learned.handmade) {
        stands = std::move(learned.handmadeStands);
        return lf_mergedLimitProblem(stands);
    }
    std::unordered_map<std::string, std::size_t> firstById;
    firstById.reserve(stands.size() + learned.learned.size());
    for (std::size_t i = 0; i < stands.size(); ++i) {
        // emplace ignores an id already present, so the first stand of a repeated id is the one
        // changed. Indices are stored because appending stands may move the elements.
        firstById.emplace(stands[i].id, i);
    }
    std::size_t learnedOptions = 0;
    for (const LearnedStand& element : learned.learned) {
        learnedOptions += element.opts.size();
    }
    // Sized for all learned options at once to spare rehashing. It refers to the caller's list,
    // which may grow but must not be replaced during the loop.
    KnownHours known(stands, learnedOptions);
    for (LearnedStand& element : learned.learned) {
        if (element.manual != ManualStand::No) {
            lf_addManualStand(stands, firstById, element, label);
            continue;
        }
        const auto found = firstById.find(element.id);
        if (found == firstById.end()) {
            // Order matters here: a learned element placed before the manual stand of its id is
            // not found and is skipped.
            gf_logLine(fmt::format("learned stand {} in {} not found?", element.id, label));
            continue;
        }
        lf_mergeIntoStand(stands, static_cast<std::uint32_t>(found->second), element, known);
    }
    return lf_mergedLimitProblem(stands);
}
