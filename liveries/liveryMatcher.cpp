/*
 * Turns an aircraft's airline, type, registration, category and cargo flag into one installed
 * livery title and the step that found it. matchLive and matchParked first run firstSteps, then
 * try the airline with the type, the airline with similar types, and at last generic, returning at
 * the first hit. Each lookup ends in pick, which drops the refused titles, chooses one of the rest
 * and writes the title on success alone, so a failed step leaves the result empty for the next
 * one. The matcher changes neither the catalog nor the match book. The shared parameters
 * MATCHING_DEPTH and RANDOM are read on each call, so a changed setting takes effect with the next
 * match.
 */
#include "liveries/liveryMatcher.h"

#include "core/parameters.h"
#include "core/textUtil.h"
#include "refdata/dbaseQueries.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// These numbers reach the caller in MatchResult::step. MatchBook counts 1 to MATCH_STEPS and
// ignores others, so a seventh step would need that constant raised too.
constexpr std::uint32_t STEP_SPECIAL = 1;
constexpr std::uint32_t STEP_AIRLINE_TYPE = 2;
constexpr std::uint32_t STEP_SIMILAR_OF_AIRLINE = 3;
constexpr std::uint32_t STEP_GENERIC = 4;
constexpr std::uint32_t STEP_TYPE_ONLY = 5;
constexpr std::uint32_t STEP_SIMILAR_TYPE = 6;
constexpr int PICK_TRIES = 5;
const std::string GENERIC_AIRLINE = "ZZZ";
const std::string PRIVATE_AIRLINE = "PVT";

bool lf_smallCategory(SizeCategory category)
{
    return category == SizeCategory::Light || category == SizeCategory::Buzjets || category == SizeCategory::Rotorcraft;
}

} // namespace

// Refused titles are passed over before the pick, so a list of refused
// titles is no match and the next lookup gets its turn.
bool LiveryMatcher::pick(const TitleList* candidates, std::string& title) const
{
    // The catalog's answer may be a null list, which counts as no match just like a list whose
    // titles were all refused.
    if (candidates == nullptr) {
        return false;
    }
    std::vector<std::string_view> usable;
    usable.reserve(candidates->size());
    for (const std::string_view candidate : *candidates) {
        if (!m_book.refused(candidate)) {
            usable.push_back(candidate);
        }
    }
    if (usable.empty()) {
        return false;
    }
    std::string_view chosen;
    // Special titles are drawn again, since they belong to particular registrations and should not
    // end up on ordinary aircraft. With RANDOM off or a single title the index stays 0, so all
    // tries see the same title and a special one leads to the search below.
    for (int attempt = 0; attempt < PICK_TRIES; ++attempt) {
        const std::size_t index =
            RANDOM.value() && usable.size() >= 2 ? static_cast<std::size_t>(g_randomEngine() % usable.size()) : 0;
        chosen = usable[index];
        if (!m_catalog.isSpecialTitle(chosen)) {
            title.assign(chosen);
            return true;
        }
    }
    // Reached when every try hit a special title. The ordinary titles are now collected and one of
    // them is drawn. If there are none, the special title drawn last is used, so a list with a
    // usable title never ends without a match.
    std::vector<std::string_view> plain;
    for (const std::string_view candidate : usable) {
        if (!m_catalog.isSpecialTitle(candidate)) {
            plain.push_back(candidate);
        }
    }
    if (!plain.empty()) {
        chosen = plain[static_cast<std::size_t>(gf_randomBelow(static_cast<std::int64_t>(plain.size())))];
    }
    title.assign(chosen);
    return true;
}

bool LiveryMatcher::airlineTypeIn(const std::string& airline, const std::string& type, bool cargo,
                                  std::string& title) const
{
    return pick(m_catalog.airlineTypeTitles(airline, type, cargo), title);
}

// A cargo aircraft may fly a passenger livery of its airline, never the
// other way round.
bool LiveryMatcher::airlineType(const MatchSubject& aircraft, const std::string& airline, const std::string& type,
                                std::string& title) const
{
    if (airlineTypeIn(airline, type, aircraft.cargo, title)) {
        return true;
    }
    // A cargo aircraft without a cargo livery is looked up once more with the flag off. A
    // passenger aircraft stops after the first lookup.
    return aircraft.cargo && airlineTypeIn(airline, type, false, title);
}

// No airline takes part here. Unlike airlineType, there is no second lookup with the cargo flag
// off.
bool LiveryMatcher::typeOnly(const MatchSubject& aircraft, const std::string& type, std::string& title) const
{
    return pick(m_catalog.typeTitles(type, aircraft.cargo), title);
}

// sameCategory: only similar types of the aircraft's own size category.
bool LiveryMatcher::similarType(const MatchSubject& aircraft, const std::string& airline, bool sameCategory,
                                std::string& title) const
{
    // matchLive passes an empty airline when the registration has no record, so the check belongs
    // here and not with the callers.
    if (airline.empty()) {
        return false;
    }
    for (const std::string& similar : gf_similarModelsOfAirline(airline, aircraft.type)) {
        if (sameCategory && gf_typeCategory(m_data, similar) != aircraft.category) {
            continue;
        }
        // Cargo rules apply to each similar type in turn: a passenger livery of the first type is
        // taken before a cargo livery of the second is looked for.
        if (airlineType(aircraft, airline, similar, title)) {
            return true;
        }
    }
    return false;
}

// Both callers return below depth 3, so the depth is at least 3 here. An empty title in the result
// means that nothing was found.
MatchResult LiveryMatcher::generic(const MatchSubject& aircraft, std::int32_t depth) const
{
    MatchResult result;
    // At depth exactly 4 aircraft of any size may get the generic airline's livery. At other
    // depths a large aircraft leaves at the next check without a match.
    if (depth == 4 && airlineType(aircraft, GENERIC_AIRLINE, aircraft.type, result.title)) {
        result.step = STEP_GENERIC;
        return result;
    }
    if (!lf_smallCategory(aircraft.category)) {
        return result;
    }
    // Private aircraft are left out because firstSteps has already tried this same lookup for
    // them.
    if (depth >= 3 && aircraft.airline != PRIVATE_AIRLINE &&
        airlineType(aircraft, GENERIC_AIRLINE, aircraft.type, result.title)) {
        result.step = STEP_GENERIC;
        return result;
    }
    if (typeOnly(aircraft, aircraft.type, result.title)) {
        result.step = STEP_TYPE_ONLY;
        return result;
    }
    // The list is a copy, so shuffling it leaves the shared table g_similarTypes in its order.
    std::vector<std::string> types;
    if (const auto found = g_similarTypes.find(aircraft.type); found != g_similarTypes.end()) {
        types = found->second;
        gf_shuffleIfRandom(types);
    } else {
        // Types without an entry in the table fall back to a type of the same small category from
        // the catalog. The category comes from the reference data here, not from the aircraft's
        // own field.
        const SizeCategory category = gf_typeCategory(m_data, aircraft.type);
        if (lf_smallCategory(category)) {
            types = gf_singleTypeList([this, category] { return m_catalog.randomTypeOf(category); });
        }
    }
    for (const std::string& type : types) {
        if (typeOnly(aircraft, type, result.title)) {
            result.step = STEP_SIMILAR_TYPE;
            return result;
        }
    }
    return result;
}

// Three outcomes: a value with a title is a match, a value with an empty title stops the search
// without one, and nullopt sends the caller on to the airline steps.
std::optional<MatchResult> LiveryMatcher::firstSteps(const MatchSubject& aircraft, std::int32_t depth) const
{
    if (!aircraft.registration.empty()) {
        const std::string_view special = m_catalog.specialRegistrationTitle(aircraft.registration);
        // A refused special livery lets the other steps try.
        if (!special.empty() && !m_book.refused(special)) {
            return MatchResult{std::string(special), STEP_SPECIAL};
        }
    }
    MatchResult result;
    if (depth < 2) {
        return result;
    }
    if (aircraft.airline == PRIVATE_AIRLINE && airlineType(aircraft, GENERIC_AIRLINE, aircraft.type, result.title)) {
        result.step = STEP_GENERIC;
        return result;
    }
    return std::nullopt;
}

MatchResult LiveryMatcher::matchLive(const MatchSubject& aircraft) const
{
    const std::int32_t depth = MATCHING_DEPTH.value();
    if (std::optional<MatchResult> ended = firstSteps(aircraft, depth)) {
        return std::move(*ended);
    }
    MatchResult result;
    // The airline on record for the registration serves as a second choice, and is asked only when
    // the database knows an operator for that registration.
    const bool hasOperator = !gf_dbaseOperatorOfReg(m_data, aircraft.registration).empty();
    if (!aircraft.airline.empty()) {
        if (airlineType(aircraft, aircraft.airline, aircraft.type, result.title) ||
            (hasOperator &&
             airlineType(aircraft, gf_dbaseAirlineOfReg(m_data, aircraft.registration), aircraft.type, result.title))) {
            result.step = STEP_AIRLINE_TYPE;
            return result;
        }
    }
    if (depth < 3) {
        return result;
    }
    if (!aircraft.airline.empty()) {
        // Stays empty when no record is found, and similarType then answers false at once.
        std::string registered;
        if (hasOperator && !aircraft.registration.empty()) {
            if (const auto record = gf_findRegcode(m_data, aircraft.registration)) {
                registered = record->airl;
            }
        }
        // Live aircraft accept similar types of their own size category only, while matchParked
        // passes false and takes any.
        if (similarType(aircraft, aircraft.airline, true, result.title) ||
            (hasOperator && similarType(aircraft, registered, true, result.title))) {
            result.step = STEP_SIMILAR_OF_AIRLINE;
            return result;
        }
    }
    return generic(aircraft, depth);
}

// The aircraft is taken by value, so the stand's cargo flag can replace its own without touching
// the caller's copy. It has to be set before firstSteps, which already looks up liveries by that
// flag.
MatchResult LiveryMatcher::matchParked(MatchSubject aircraft, bool standCargo) const
{
    const std::int32_t depth = MATCHING_DEPTH.value();
    aircraft.cargo = standCargo;
    if (std::optional<MatchResult> ended = firstSteps(aircraft, depth)) {
        return std::move(*ended);
    }
    MatchResult result;
    const bool hasOperator = !gf_dbaseOperatorOfReg(m_data, aircraft.registration).empty();
    const std::string registered = hasOperator ? gf_dbaseAirlineOfReg(m_data, aircraft.registration) : std::string();
    if (airlineType(aircraft, aircraft.airline, aircraft.type, result.title) ||
        (hasOperator && airlineType(aircraft, registered, aircraft.type, result.title))) {
        result.step = STEP_AIRLINE_TYPE;
        return result;
    }
    if (depth < 3) {
        return result;
    }
    if (similarType(aircraft, aircraft.airline, false, result.title) ||
        (hasOperator && similarType(aircraft, registered, false, result.title))) {
        result.step = STEP_SIMILAR_OF_AIRLINE;
        return result;
    }
    return generic(aircraft, depth);
}
