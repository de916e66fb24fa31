#pragma once
// The questions the rest of the program asks the reference database: size and
// span of a type, known types and airlines, registrations, publishers, and
// which alike types may stand in for a type without livery. Each takes the
// reference data it asks; read-only after start-up, so no locks.
#include "refdata/referenceData.h"
#include "refdata/sizeCategory.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Large, heavy, buzjet, rotorcraft, high-performance: the first set holding
// the type decides; otherwise Light.
SizeCategory gf_typeCategory(const ReferenceData& data, const std::string& type);
bool gf_isKnownType(const ReferenceData& data, const std::string& type);
// The type's own half span, else its category's average, nautical miles.
double gf_halfWingspanNm(const ReferenceData& data, const std::string& type);
bool gf_isIcaoAirline(const ReferenceData& data, const std::string& code);

// The forms under which a registration may be stored: "ABCDE" is also tried
// as "AB-CDE" and "A-BCDE" (first), unless it starts with N (US registrations
// have no dash) or already has one.
std::vector<std::string> gf_regcodeCandidates(const std::string& reg);
std::optional<DbaseRecord> gf_findRegcode(const ReferenceData& data, const std::string& reg);
std::string gf_dbaseAirlineOfReg(const ReferenceData& data, const std::string& reg);  // "" when none
std::string gf_dbaseOperatorOfReg(const ReferenceData& data, const std::string& reg); // "" when none
// A registration of fewer than 6 characters found in the text (a livery
// title), case-sensitive. With several, the hash table's order decides.
std::optional<std::string> gf_dbaseRegInText(const ReferenceData& data, std::string_view text);

// The first name of the first publisher row one of whose names occurs in the
// text, ignoring ASCII case; "unknown" when none does.
std::string gf_publisherByKeyword(const ReferenceData& data, std::string_view text);
// True when part is empty or occurs in text, ignoring ASCII case.
bool containsNoCase(std::string_view text, std::string_view part);

// What the similar-types builder needs to know of the installed liveries.
class LiveryIndex {
public:
    virtual ~LiveryIndex() = default;
    // Some livery of the type exists (cargo or passenger).
    virtual bool hasTypeLiveries(const std::string& type) const = 0;
    virtual bool hasAirlineTypeLivery(const std::string& airline, const std::string& type) const = 0;
    // Three-letter airline codes of the livery tree, in its order.
    virtual std::vector<std::string> airlines() const = 0;
};

// Type -> the other types of its similar group that have liveries. A type is
// present only when that list is not empty.
extern std::unordered_map<std::string, std::vector<std::string>> g_similarTypes;
// Airline -> type without liveries of that airline -> similar types it has.
extern std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>> g_airlineSimilarTypes;

// Builds both tables once the liveries are scanned; never replaces a key, so
// a second build only adds.
void gf_buildSimilarModels(const ReferenceData& data, const LiveryIndex& liveries);
// The airline's stand-in types for the type, shuffled when RANDOM is on; a
// copy, so the table stays untouched. Empty when there are none.
std::vector<std::string> gf_similarModelsOfAirline(const std::string& airline, const std::string& type);
// The provider's type as a one-entry list, or an empty list.
std::vector<std::string> gf_singleTypeList(const std::function<std::string()>& provider);

// Empties both similar-type tables, so that the next build starts afresh
// (the livery database is cleared and rebuilt with another livery set).
void gf_clearSimilarModels();
