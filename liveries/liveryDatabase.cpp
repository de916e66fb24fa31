/*
 * Turns the scanned liveries into lookup tables for matching. gf_processScannedLiveries drives the
 * build: it sorts the records, builds the tree that owns the title strings, runs the registration
 * codes, regroups the tree's titles by type, and then collects the types of each size category and
 * sets the check boxes. The indexes hold views into the tree, so its strings must neither move nor
 * change once the indexes exist, and clear() must empty them together. After the build, the
 * lookups only read these tables and report a miss with nullptr or an empty string.
 */
#include "liveries/liveryDatabase.h"

#include "core/log.h"
#include "core/parameters.h"
#include "core/textUtil.h"
#include "liveries/liveryPorts.h"
#include "liveries/regcodes.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <tuple>

namespace {

// Capacities while building, sized for a full AIG installation.
constexpr std::size_t GROUP_RESERVE = 4048;
constexpr std::size_t TYPE_INDEX_RESERVE = 15000;
constexpr std::size_t TYPES_PER_LOG_LINE = 20;

std::string lf_randomEntry(const std::vector<std::string>& types)
{
    // Without this test the random draw would be asked for a number below 0; the empty string
    // tells the caller that the list has no type.
    if (types.empty()) {
        return {};
    }
    return types[static_cast<std::size_t>(gf_randomBelow(static_cast<std::int64_t>(types.size())))];
}

// Writes the types comma-separated, at most TYPES_PER_LOG_LINE to a line: 45 types give lines of
// 20, 20 and 5.
void lf_logTypes(const std::vector<std::string>& types)
{
    std::string line;
    std::size_t inLine = 0;
    for (const auto& type : types) {
        line += inLine == 0 ? "  " : ",";
        line += type;
        if (++inLine == TYPES_PER_LOG_LINE) {
            gf_logLine(line);
            line.clear();
            inLine = 0;
        }
    }
    // Writes the last, partly filled line. With exactly 40 types the second line went out in the
    // loop and nothing is left here.
    if (inLine != 0) {
        gf_logLine(line);
    }
}

// The check box of a category that must have liveries to be shown at all.
struct CategorySwitch {
    CheckboxParameter* parameter;
    LiveryCheckbox box;
};

// No switch means that the caller leaves the window and the parameters alone for that category.
std::optional<CategorySwitch> lf_categorySwitch(SizeCategory category)
{
    switch (category) {
    case SizeCategory::Light: return CategorySwitch{&LIGHT_AIRCRAFT, LiveryCheckbox::LightAircraft};
    case SizeCategory::HighPerf: return CategorySwitch{&HIGH_PERF_AIRCRAFT, LiveryCheckbox::HighPerfAircraft};
    case SizeCategory::Rotorcraft: return CategorySwitch{&HELICOPTERS, LiveryCheckbox::Helicopters};
    case SizeCategory::Buzjets:
    case SizeCategory::Large:
    case SizeCategory::Heavy: return std::nullopt;
    }
    return std::nullopt;
}

const char* lf_missingWhat(SizeCategory category)
{
    switch (category) {
    case SizeCategory::Light: return "light aircraft";
    case SizeCategory::HighPerf: return "High Perf aircraft";
    case SizeCategory::Rotorcraft: return "Helicopters";
    case SizeCategory::Buzjets:
    case SizeCategory::Large:
    case SizeCategory::Heavy: return "";
    }
    return "";
}

// Sorted by airline, type and title, each of these once: the tree is built
// from runs of equal airline and type.
void lf_sortScanned(std::vector<Livery>& scanned)
{
    // Sorting comes first because std::unique compares neighbours only. The sort is stable, so of
    // several records with the same airline, type and title the one scanned first survives, and
    // its cargo flag and ATC id count.
    std::stable_sort(scanned.begin(), scanned.end(), gf_liveryLess);
    const auto sameKey = [](const Livery& a, const Livery& b) {
        return std::tie(a.airl, a.type, a.title) == std::tie(b.airl, b.type, b.title);
    };
    scanned.erase(std::unique(scanned.begin(), scanned.end(), sameKey), scanned.end());
}

void lf_releaseScanned(std::vector<Livery>& scanned)
{
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<Livery>().swap(scanned);
}

} // namespace

// Works in two passes. The first cuts the sorted list into runs and fills the tree; the second
// walks the finished tree and makes the views. The input must be sorted: emplace keeps an existing
// entry, so a second, separate run of the same airline and type would be lost.
void LiveryDatabase::buildTree(const std::vector<Livery>& sorted)
{
    std::string currentAirline;
    std::string currentType;
    std::vector<LiveryRef> group;
    group.reserve(GROUP_RESERVE);
    LiveryTypeMap types;
    const auto flushGroup = [&] {
        if (!group.empty()) {
            // A copy of exactly its size; the working vector keeps its room.
            types.emplace(currentType, std::vector<LiveryRef>(std::make_move_iterator(group.begin()),
                                                              std::make_move_iterator(group.end())));
            group.clear();
        }
    };
    const auto flushTypes = [&] {
        if (!types.empty()) {
            m_tree.emplace(currentAirline, std::move(types));
            // A moved-from map has no guaranteed content, so it is set to empty before the next
            // airline collects its types.
            types = {};
        }
    };
    for (const auto& livery : sorted) {
        if (livery.type != currentType) {
            // The flush must come before the assignment, since flushGroup files the group under
            // the value currentType has at that moment.
            flushGroup();
            currentType = livery.type;
        }
        if (livery.airl != currentAirline) {
            // Needed when the airline changes but the type does not: after AAL/B738 comes
            // BAW/B738, the type test above sees no change, and AAL's group would otherwise run on
            // into BAW's. If both change, the group is already empty here and this call does
            // nothing.
            flushGroup();
            flushTypes();
            currentAirline = livery.airl;
        }
        group.push_back(LiveryRef{livery.title, livery.cargo});
    }
    // The last group and the last airline have no successor whose change would flush them.
    flushGroup();
    flushTypes();

    for (auto& [airline, typeMap] : m_tree) {
        std::array<TitlesByType, 2> byCargo;
        for (auto& [type, refs] : typeMap) {
            std::array<TitleList, 2> split;
            for (auto& ref : refs) {
                // Shrinking may move the characters to a new buffer, so it has to happen before
                // the first view of the title is taken.
                ref.title.shrink_to_fit();
                split.at(ref.cargo ? CARGO_INDEX : PAX_INDEX).push_back(ref.title);
                m_titleIndex.emplace(ref.title, ref.title); // the first in tree order stays
            }
            for (std::size_t c = 0; c < 2; ++c) {
                // Only lists with titles are stored. The lookups rely on this: a type with
                // passenger liveries only gives nullptr for cargo, not an empty list.
                if (!split.at(c).empty()) {
                    split.at(c).shrink_to_fit();
                    byCargo.at(c).emplace(type, std::move(split.at(c)));
                }
            }
        }
        for (std::size_t c = 0; c < 2; ++c) {
            if (!byCargo.at(c).empty()) {
                m_byAirline.at(c).emplace(airline, std::move(byCargo.at(c)));
            }
        }
    }
}

// Turns the tree's airline -> type order into type -> titles across the airlines, by flattening it
// to triples, sorting these by type and cutting the result into runs. For one type under two
// airlines, the titles of both end up in one list per cargo flag.
void LiveryDatabase::buildTypeIndexes()
{
    struct Triple {
        std::string_view type;
        std::string_view title;
        bool cargo;
    };
    std::vector<Triple> triples;
    for (const auto& [airline, typeMap] : m_tree) {
        for (const auto& [type, refs] : typeMap) {
            for (const auto& ref : refs) {
                triples.push_back(Triple{type, ref.title, ref.cargo});
            }
        }
    }
    // Stable, so that the titles of a type keep the tree's order and picks
    // with RANDOM off are the same in every run.
    std::stable_sort(triples.begin(), triples.end(), [](const Triple& a, const Triple& b) { return a.type < b.type; });
    std::array<TitleList, 2> working;
    working.at(PAX_INDEX).reserve(TYPE_INDEX_RESERVE);
    working.at(CARGO_INDEX).reserve(TYPE_INDEX_RESERVE);
    std::string_view currentType;
    const auto flush = [&] {
        for (const std::size_t c : {CARGO_INDEX, PAX_INDEX}) {
            if (!working.at(c).empty()) {
                // The list is copied, not moved, so that the working vector keeps its reserved
                // room for the next type.
                m_byType.at(c).emplace(std::string(currentType), working.at(c));
                working.at(c).clear();
            }
        }
    };
    for (const auto& triple : triples) {
        if (triple.type != currentType) {
            flush();
            currentType = triple.type;
        }
        working.at(triple.cargo ? CARGO_INDEX : PAX_INDEX).push_back(triple.title);
    }
    flush();
}

LiveryDatabase::CategoryTypes LiveryDatabase::collectCategoryTypes(const ReferenceData& data, SizeCategory category)
{
    CategoryTypes result;
    std::array<std::vector<std::string_view>, 2> typesOfPairs;
    for (const std::size_t c : {PAX_INDEX, CARGO_INDEX}) {
        for (const auto& [type, titles] : m_byType.at(c)) {
            if (gf_typeCategory(data, type) == category) {
                // Adds the type once per title, so that the vector's size is the number of
                // liveries: a type with 3 titles and another with 2 give 5 entries. The repeats
                // are dropped further down, after counting.
                typesOfPairs.at(c).insert(typesOfPairs.at(c).end(), titles.size(), type);
            }
        }
    }
    result.paxLiveries = typesOfPairs.at(PAX_INDEX).size();
    result.cargoLiveries = typesOfPairs.at(CARGO_INDEX).size();
    const std::string name(gf_sizeCategoryName(category));
    if (result.paxLiveries == 0 && result.cargoLiveries == 0) {
        gf_logLine(fmt::format("Category {}: No livery found", name));
        return result;
    }
    std::string cargoPart;
    if (result.cargoLiveries != 0) {
        cargoPart =
            fmt::format(" and {} cargo liverie{}", result.cargoLiveries, gf_pluralSuffixSize(result.cargoLiveries));
    }
    gf_logLine(fmt::format("Category {}: {} pax liverie{}{}", name, result.paxLiveries,
                           gf_pluralSuffixSize(result.paxLiveries), cargoPart));
    // Joins passenger and cargo types; a type that has both appears twice until the unique step
    // below.
    for (const auto& types : typesOfPairs) {
        result.types.insert(result.types.end(), types.begin(), types.end());
    }
    std::sort(result.types.begin(), result.types.end());
    result.types.erase(std::unique(result.types.begin(), result.types.end()), result.types.end());
    // HighPerf, Large and Heavy have no list for random picks; their types are only returned and
    // logged.
    std::vector<std::string>* list = category == SizeCategory::Light        ? &m_lightTypes
                                     : category == SizeCategory::Buzjets    ? &m_buzjetLiveryTypes
                                     : category == SizeCategory::Rotorcraft ? &m_rotorcraftLiveryTypes
                                                                            : nullptr;
    if (list != nullptr) {
        // Appends without looking for entries already there, so collecting a category again
        // without clear() in between would list its types twice.
        list->insert(list->end(), result.types.begin(), result.types.end());
    }
    lf_logTypes(result.types);
    return result;
}

void LiveryDatabase::reserveTables()
{
    // Once is enough: clear() empties these vectors but leaves their capacity, and so leaves this
    // flag set as well.
    if (m_tablesReserved) {
        return;
    }
    m_specialTitles.reserve(SPECIAL_TITLES_RESERVE);
    m_lightTypes.reserve(LIGHT_TYPES_RESERVE);
    m_buzjetLiveryTypes.reserve(BUZJET_TYPES_RESERVE);
    m_rotorcraftLiveryTypes.reserve(ROTORCRAFT_TYPES_RESERVE);
    m_tablesReserved = true;
}

void LiveryDatabase::clear()
{
    // The similar types name types of this livery set only.
    gf_clearSimilarModels();
    m_lightTypes.clear();
    m_buzjetLiveryTypes.clear();
    m_rotorcraftLiveryTypes.clear();
    m_specialTitleSet.clear();
    m_specialTitles.clear();
    m_specialRegistrations.clear();
    for (auto& map : m_byType) {
        map.clear();
    }
    for (auto& map : m_byAirline) {
        map.clear();
    }
    m_titleIndex.clear();
    m_tree.clear(); // last: every table above points into it
    // Lets the next gf_processScannedLiveries build again instead of skipping.
    m_processed = false;
}

// Returns a view into the tree, not the caller's argument, so the result outlives the text that
// was passed in. It is valid until clear().
std::string_view LiveryDatabase::storedTitle(std::string_view title) const
{
    const auto it = m_titleIndex.find(title);
    return it == m_titleIndex.end() ? std::string_view{} : it->second;
}

std::string_view LiveryDatabase::storedTitleByScan(std::string_view title) const
{
    for (const auto& [airline, typeMap] : m_tree) {
        for (const auto& [type, refs] : typeMap) {
            for (const auto& ref : refs) {
                if (ref.title == title) {
                    return ref.title;
                }
            }
        }
    }
    return {};
}

bool LiveryDatabase::hasTypeLiveries(const std::string& type) const
{
    // A key alone proves that there is a livery, because empty lists are not stored. Gives false
    // for every type until buildTypeIndexes has run.
    return m_byType.at(PAX_INDEX).contains(type) || m_byType.at(CARGO_INDEX).contains(type);
}

bool LiveryDatabase::hasAirlineTypeLivery(const std::string& airline, const std::string& type) const
{
    // Asks the tree itself, so it answers as soon as buildTree is done and counts passenger and
    // cargo liveries alike.
    const auto it = m_tree.find(airline);
    return it != m_tree.end() && it->second.contains(type);
}

std::vector<std::string> LiveryDatabase::airlines() const
{
    std::vector<std::string> codes;
    codes.reserve(m_tree.size());
    for (const auto& entry : m_tree) {
        // At most the first three characters of the key are returned; a shorter key comes back
        // whole.
        codes.push_back(entry.first.substr(0, 3));
    }
    return codes;
}

const TitleList* LiveryDatabase::airlineTypeTitles(const std::string& airline, const std::string& type,
                                                   bool cargo) const
{
    const auto& byAirline = m_byAirline.at(cargo ? CARGO_INDEX : PAX_INDEX);
    const auto airlineIt = byAirline.find(airline);
    if (airlineIt == byAirline.end()) {
        return nullptr;
    }
    const auto typeIt = airlineIt->second.find(type);
    return typeIt == airlineIt->second.end() ? nullptr : &typeIt->second;
}

const TitleList* LiveryDatabase::typeTitles(const std::string& type, bool cargo) const
{
    const auto& byType = m_byType.at(cargo ? CARGO_INDEX : PAX_INDEX);
    const auto it = byType.find(type);
    return it == byType.end() ? nullptr : &it->second;
}

std::string_view LiveryDatabase::specialRegistrationTitle(const std::string& registration) const
{
    const auto it = m_specialRegistrations.find(registration);
    return it == m_specialRegistrations.end() ? std::string_view{} : it->second;
}

std::string LiveryDatabase::randomTypeOf(SizeCategory category) const
{
    switch (category) {
    case SizeCategory::Light: return randomLightType();
    case SizeCategory::Buzjets: return randomBuzjetType();
    case SizeCategory::Rotorcraft: return randomRotorcraftType();
    case SizeCategory::Large:
    case SizeCategory::Heavy:
    // HighPerf has a check box but no type list, so it gives an empty string like the two large
    // categories.
    case SizeCategory::HighPerf: return {};
    }
    return {};
}

// The vector keeps the order of declaration, the set answers isSpecialTitle without a search
// through it. Both keep only the view, so the argument must come from the tree, as storedTitle()
// returns it.
void LiveryDatabase::addSpecialTitle(std::string_view storedTitle)
{
    m_specialTitles.push_back(storedTitle);
    m_specialTitleSet.insert(storedTitle);
}

bool LiveryDatabase::isSpecialTitle(std::string_view title) const
{
    return m_specialTitleSet.contains(title);
}

std::string LiveryDatabase::randomLightType() const
{
    return lf_randomEntry(m_lightTypes);
}

std::string LiveryDatabase::randomBuzjetType() const
{
    return lf_randomEntry(m_buzjetLiveryTypes);
}

std::string LiveryDatabase::randomRotorcraftType() const
{
    return lf_randomEntry(m_rotorcraftLiveryTypes);
}

LiveryProcessResult gf_processScannedLiveries(LiveryDatabase& database, std::vector<Livery>& scanned,
                                              const ReferenceData& data, const RegcodePaths& paths,
                                              LiveryWindowPort& window)
{
    LiveryProcessResult result;
    // A second call changes neither tables nor window; it frees the scanned records and returns
    // zero counts with skipped set.
    if (database.processed()) {
        gf_logLine("Processing scanned liveries skipped; already done in previous start-up");
        lf_releaseScanned(scanned);
        result.skipped = true;
        return result;
    }
    lf_sortScanned(scanned);
    // Counted after the duplicates are gone, so the window shows distinct liveries.
    result.liveryCount = scanned.size();
    window.setLiveryCount(result.liveryCount);
    window.repaintBands();
    database.buildTree(scanned);
    // Runs after buildTree, which gives it the title index for finding stored titles. It also
    // reads the scanned records, which is why they are released only at the end.
    result.regcodes = gf_processRegcodes(database, scanned, paths);
    result.registrationCodes = database.specialRegistrations().size();
    gf_logLine(fmt::format("{} registration codes", result.registrationCodes));
    database.buildTypeIndexes();
    gf_logLine(fmt::format("{} airlines, {} pax aircraft models and {} cargo aircraft models", database.tree().size(),
                           database.liveriesByType(PAX_INDEX).size(), database.liveriesByType(CARGO_INDEX).size()));
    // The similar-types builder asks hasTypeLiveries, so the type indexes must be there by now.
    gf_buildSimilarModels(data, database);
    for (std::size_t c = 0; c < SIZE_CATEGORY_COUNT; ++c) {
        const auto category = static_cast<SizeCategory>(c);
        const auto found = database.collectCategoryTypes(data, category);
        const auto categorySwitch = lf_categorySwitch(category);
        // Categories without a check box stop here, but their types have already been collected
        // and logged.
        if (!categorySwitch) {
            continue;
        }
        const bool any = found.paxLiveries != 0 || found.cargoLiveries != 0;
        CheckboxParameter& parameter = *categorySwitch->parameter;
        if (!any && parameter.value()) {
            // Off for this run only: the saved preference brings the
            // category back once its liveries are installed.
            parameter.set(false);
            window.setChecked(categorySwitch->box, false);
            gf_logLine(fmt::format("{} temporarily switched off because you do not have {} installed", parameter.name(),
                                   lf_missingWhat(category)));
        }
        // Enabling does not tick the box: a category that has liveries keeps the state the user
        // chose.
        window.setEnabled(categorySwitch->box, any);
    }
    // Set last, so that an exception in an earlier step leaves the database unprocessed and the
    // build is not skipped next time.
    database.setProcessed();
    window.repaintBands();
    lf_releaseScanned(scanned);
    return result;
}
