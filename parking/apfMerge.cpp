#include "parking/apfMerge.h"

#include "core/log.h"
#include "core/metaInfo.h"
#include "parking/apfLimits.h"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

constexpr double LEARNED_NM_PER_METRE = 0.0005399568034557236; // 1 / 1852
constexpr double NO_POSITION_DEG = 0.0001;                     // a manual stand this close to 0/0 has no position
constexpr std::size_t EXPECTED_STANDS = 512;

LearnedSettings lf_readLearnedSettings(const pugi::xml_document& document)
{
    LearnedSettings s;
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
    if (!(std::isfinite(latDeg) && std::isfinite(lonDeg) && std::isfinite(radiusMetres))) {
        return false;
    }
    return (std::abs(latDeg) > NO_POSITION_DEG || std::abs(lonDeg) > NO_POSITION_DEG) && radiusMetres != 0.0;
}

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
    learned.problem = gf_standProblem(latDeg, lonDeg, headingDeg, radiusMetres);
    if (!learned.problem.empty()) {
        learned.manual = ManualStand::OutOfRange;
        return;
    }
    std::vector<ParkPos> one;
    readParkpos(one, element, learned.id, 0, context);
    learned.stand = std::move(one.front());
    learned.stand.manual = 1;
    learned.manual = ManualStand::Usable;
}

void lf_readChanges(LearnedStand& learned, pugi::xml_node element, ApfReadContext& context)
{
    if (element.attribute("radius_change").as_bool(false)) {
        const double radiusMetres = element.attribute("radius").as_double(0.0);
        if (gf_standRadiusValid(radiusMetres)) {
            learned.radiusChange = true;
            learned.radiusNm = radiusMetres * LEARNED_NM_PER_METRE;
        } else {
            gf_logAlert(fmt::format("{} '{}': radius_change of stand '{}' ignored, radius not within 0 m and 1 nm",
                                    "gf_parseLearnedApf", context.fileLabel, learned.id));
        }
    }
    if (element.attribute("cargo_change").as_bool(false)) {
        learned.cargoChange = true;
        learned.cargo = element.attribute("cargo").as_bool(false) ? 1 : 0;
    }
    for (pugi::xml_node opt : element.children("opt")) {
        learned.opts.push_back(readParkOption(opt, 0, 0, context));
    }
}

// (day, real, reg, airl, type) as one hash key; each text with its length, so
// no two different tuples give the same key.
std::string lf_optionKey(const ParkOption& option)
{
    std::string key = fmt::format("{}|{}|{}|", option.day, option.real, option.reg.size());
    key += option.reg;
    key += fmt::format("|{}|", option.airl.size());
    key += option.airl;
    key += '|';
    key += option.type;
    return key;
}

// The half-hours of a stand's options by option key: a new option is known
// exactly when its half-hours meet the union under its key.
using KnownHours = std::unordered_map<std::string, std::uint64_t>;

KnownHours lf_knownHours(const ParkPos& stand)
{
    KnownHours known;
    known.reserve(stand.opts.size());
    for (const ParkOption& option : stand.opts) {
        known[lf_optionKey(option)] |= option.hh;
    }
    return known;
}

void lf_mergeIntoStand(ParkPos& stand, LearnedStand& learned, KnownHours& known)
{
    if (learned.radiusChange) {
        stand.radius = learned.radiusNm;
        stand.radius_change = 1;
    }
    if (learned.cargoChange) {
        stand.cargo = learned.cargo;
        stand.cargo_change = 1;
    }
    std::uint32_t next = stand.opts.empty() ? 1 : stand.opts.back().number + 1;
    for (ParkOption& option : learned.opts) {
        std::uint64_t& hours = known[lf_optionKey(option)];
        if ((hours & option.hh) != 0) {
            continue;
        }
        hours |= option.hh;
        option.number = next++;
        stand.opts.push_back(std::move(option));
    }
}

void lf_addManualStand(std::vector<ParkPos>& stands, std::unordered_map<std::string, std::size_t>& firstById,
                       LearnedStand& learned, const std::string& label)
{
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
        firstById.emplace(learned.id, stands.size());
        stands.push_back(std::move(learned.stand));
        return;
    case ManualStand::No: return;
    }
}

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
    out.handmade = out.settings.handmade.found;
    ApfReadContext context{data, label};
    if (out.handmade) {
        if (std::string problem = gf_readApfStandList(out.handmadeStands, document, context); !problem.empty()) {
            out.handmadeStands.clear();
            return "handmade file damaged: " + problem;
        }
    } else {
        for (pugi::xml_node element : document.child("parkpositions").children("parkpos")) {
            LearnedStand& learned = out.learned.emplace_back();
            learned.id = element.attribute("id").value();
            if (element.attribute("manual").as_bool(false)) {
                lf_readManualStand(learned, element, context);
            } else {
                lf_readChanges(learned, element, context);
            }
        }
    }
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
        firstById.emplace(stands[i].id, i);
    }
    std::unordered_map<std::size_t, KnownHours> knownByStand;
    for (LearnedStand& element : learned.learned) {
        if (element.manual != ManualStand::No) {
            lf_addManualStand(stands, firstById, element, label);
            continue;
        }
        const auto found = firstById.find(element.id);
        if (found == firstById.end()) {
            gf_logLine(fmt::format("learned stand {} in {} not found?", element.id, label));
            continue;
        }
        auto known = knownByStand.find(found->second);
        if (known == knownByStand.end()) {
            known = knownByStand.emplace(found->second, lf_knownHours(stands[found->second])).first;
        }
        lf_mergeIntoStand(stands[found->second], element, known->second);
    }
    return lf_mergedLimitProblem(stands);
}
