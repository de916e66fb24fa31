#include "refdata/dbaseQueries.h"

#include "core/log.h"
#include "core/textUtil.h"

#include <fmt/format.h>

#include <set>

std::unordered_map<std::string, std::vector<std::string>> g_similarTypes;
std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>> g_airlineSimilarTypes;

namespace {

// Registrations of this length or more may be stored with a dash.
constexpr std::size_t MIN_DASHLESS_REG_CHARS = 5;
// Only registrations shorter than this are searched in livery titles.
constexpr std::size_t MAX_REG_IN_TEXT_CHARS = 6;

// Returns a pointer into data.registrations, so it holds only while that entry stays in the map.
// The first stored spelling wins, which puts the dashed forms ahead of the text as given.
const DbaseRecord* lf_findRecord(const ReferenceData& data, const std::string& reg)
{
    if (reg.empty()) {
        return nullptr;
    }
    for (const auto& candidate : gf_regcodeCandidates(reg)) {
        if (const auto it = data.registrations.find(candidate); it != data.registrations.end()) {
            return &it->second;
        }
    }
    return nullptr;
}

// "T,A,B": the type followed by those other members of its group that pass
// the filter; "" when none does.
template <typename Filter>
std::string lf_groupText(const std::vector<std::string>& group, const std::string& type, Filter keep)
{
    std::string text = type;
    for (const auto& other : group) {
        if (other != type && keep(other)) {
            text += ',';
            text += other;
        }
    }
    // The text is still as long as the type exactly when no other member passed, so comparing
    // lengths replaces a flag.
    return text.size() > type.size() ? text : std::string{};
}

// Step 1 and 2: a type in several groups takes the list of the group whose
// text sorts first.
void lf_buildSimilarTypes(const ReferenceData& data, const LiveryIndex& liveries)
{
    // The set drops equal texts and sorts the rest, which makes the result independent of the
    // order of the groups in the file.
    std::set<std::string> available;
    for (const auto& group : data.similarTypeGroups) {
        for (const auto& type : group) {
            auto text =
                lf_groupText(group, type, [&](const std::string& other) { return liveries.hasTypeLiveries(other); });
            if (!text.empty()) {
                available.insert(std::move(text));
            }
        }
    }
    for (const auto& text : available) {
        auto pieces = gf_splitAtComma(text);
        std::string key = pieces.front();
        pieces.erase(pieces.begin());
        // emplace keeps the first list per key and ignores later ones; lists are not merged. With
        // "A320,A319" and "A320,A321" in the set, A320 gets only A319.
        g_similarTypes.emplace(std::move(key), std::move(pieces));
    }
}

void lf_buildAirlineIndex(const LiveryIndex& liveries)
{
    // Reads g_similarTypes, so lf_buildSimilarTypes must have filled it before.
    for (const auto& airline : liveries.airlines()) {
        std::unordered_map<std::string, std::vector<std::string>> byType;
        for (const auto& [type, similar] : g_similarTypes) {
            if (liveries.hasAirlineTypeLivery(airline, type)) {
                continue;
            }
            std::vector<std::string> found;
            // The first pass asked for liveries of whatever airline; this narrows the list to
            // those this airline has.
            for (const auto& other : similar) {
                if (liveries.hasAirlineTypeLivery(airline, other)) {
                    found.push_back(other);
                }
            }
            if (!found.empty()) {
                byType.emplace(type, std::move(found));
            }
        }
        if (!byType.empty()) {
            g_airlineSimilarTypes.emplace(airline, std::move(byType));
        }
    }
}

} // namespace

SizeCategory gf_typeCategory(const ReferenceData& data, const std::string& type)
{
    if (data.largeTypes.contains(type)) {
        return SizeCategory::Large;
    }
    if (data.heavyTypes.contains(type)) {
        return SizeCategory::Heavy;
    }
    if (data.buzjetTypes.contains(type)) {
        return SizeCategory::Buzjets;
    }
    if (data.rotorcraftTypes.contains(type)) {
        return SizeCategory::Rotorcraft;
    }
    if (data.highPerfTypes.contains(type)) {
        return SizeCategory::HighPerf;
    }
    // Reached for a type in none of the five sets, which includes designators the database does
    // not know.
    return SizeCategory::Light;
}

bool gf_isKnownType(const ReferenceData& data, const std::string& type)
{
    return !type.empty() && data.knownTypes.contains(type);
}

double gf_halfWingspanNm(const ReferenceData& data, const std::string& type)
{
    if (const auto it = data.halfSpansNm.find(type); it != data.halfSpansNm.end()) {
        return it->second;
    }
    // The enum value is the array index, so a new category needs a matching slot. Before the
    // database is read the slots are 0.0.
    return data.categoryHalfSpansNm[gf_sizeCategoryIndex(gf_typeCategory(data, type))];
}

bool gf_isIcaoAirline(const ReferenceData& data, const std::string& code)
{
    return !code.empty() && data.icaoAirlines.contains(code);
}

std::vector<std::string> gf_regcodeCandidates(const std::string& reg)
{
    // The length test comes first, so front() is not called on an empty text and substr(2) stays
    // in range. "GABCD" gives "GA-BCD", "G-ABCD", "GABCD"; "N123AB" and the four-character "ABCD"
    // give just themselves.
    if (reg.size() >= MIN_DASHLESS_REG_CHARS && reg.front() != 'N' && reg.find('-') == std::string::npos) {
        return {reg.substr(0, 2) + "-" + reg.substr(2), reg.substr(0, 1) + "-" + reg.substr(1), reg};
    }
    return {reg};
}

std::optional<DbaseRecord> gf_findRegcode(const ReferenceData& data, const std::string& reg)
{
    if (const DbaseRecord* record = lf_findRecord(data, reg)) {
        return *record;
    }
    return std::nullopt;
}

std::string gf_dbaseAirlineOfReg(const ReferenceData& data, const std::string& reg)
{
    const DbaseRecord* record = lf_findRecord(data, reg);
    // An empty result can mean either no record or a record without an airline code.
    return record ? record->airl : std::string{};
}

std::string gf_dbaseOperatorOfReg(const ReferenceData& data, const std::string& reg)
{
    const DbaseRecord* record = lf_findRecord(data, reg);
    return record ? record->opr : std::string{};
}

std::optional<std::string> gf_dbaseRegInText(const ReferenceData& data, std::string_view text)
{
    // Walks the table until the first hit, so a text without one costs a full pass. The stored
    // length counts, dash included: "N123A" with 5 characters is searched for, "G-ABCD" with 6 is
    // skipped.
    for (const auto& [reg, record] : data.registrations) {
        // The reader keeps no empty key; the check guards against one anyway,
        // since it would be found in every text.
        if (!reg.empty() && reg.size() < MAX_REG_IN_TEXT_CHARS && text.find(reg) != std::string_view::npos) {
            return reg;
        }
    }
    return std::nullopt;
}

bool containsNoCase(std::string_view text, std::string_view part)
{
    if (part.empty()) {
        return true;
    }
    if (part.size() > text.size()) {
        return false;
    }
    // The last start is text.size() - part.size(), which keeps text[start + i] in range: for 10
    // and 3 characters, start runs from 0 to 7.
    for (std::size_t start = 0; start + part.size() <= text.size(); ++start) {
        std::size_t i = 0;
        while (i < part.size() && gf_toLower(text[start + i]) == gf_toLower(part[i])) {
            ++i;
        }
        if (i == part.size()) {
            return true;
        }
    }
    return false;
}

std::string gf_publisherByKeyword(const ReferenceData& data, std::string_view text)
{
    for (const auto& row : data.publishers) {
        for (const auto& name : row) {
            // containsNoCase is true for an empty part, so without the first test an empty keyword
            // would match whatever text is given.
            if (!name.empty() && containsNoCase(text, name)) {
                // A hit on a later keyword still yields the row's first name, the publisher
                // itself.
                return row.front();
            }
        }
    }
    return "unknown";
}

void gf_buildSimilarModels(const ReferenceData& data, const LiveryIndex& liveries)
{
    // The order matters: the airline index is derived from the table this call fills.
    lf_buildSimilarTypes(data, liveries);
    lf_buildAirlineIndex(liveries);
    gf_logLine(fmt::format("{} similar model definitions", g_similarTypes.size()));
}

std::vector<std::string> gf_similarModelsOfAirline(const std::string& airline, const std::string& type)
{
    const auto byAirline = g_airlineSimilarTypes.find(airline);
    if (byAirline == g_airlineSimilarTypes.end()) {
        return {};
    }
    const auto byType = byAirline->second.find(type);
    if (byType == byAirline->second.end()) {
        return {};
    }
    // Shuffling works on this copy, so the stored order survives for the next call.
    std::vector<std::string> types = byType->second;
    gf_shuffleIfRandom(types);
    return types;
}

std::vector<std::string> gf_singleTypeList(const std::function<std::string()>& provider)
{
    // Called exactly once; an empty std::function would throw std::bad_function_call here.
    std::string type = provider();
    if (type.empty()) {
        return {};
    }
    return {std::move(type)};
}

// Both tables go together because the second is derived from the first. As the builders never
// overwrite a key, entries left behind would outlive the liveries they came from.
void gf_clearSimilarModels()
{
    g_similarTypes.clear();
    g_airlineSimilarTypes.clear();
}
