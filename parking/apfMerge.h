#pragma once
// The learned file of the park airport: what learning added on top of the
// archived file (changed radii and cargo flags, learned options, stands made
// by hand) and the airport's own values of ten settings; or a handmade file,
// whose stands replace the archived ones. Read from bytes into plain records
// first, then merged into a stand list; nothing here touches a setting, a
// window or a file.
#include "parking/apfFormat.h"
#include "parking/parkingRecords.h"
#include "refdata/referenceData.h"

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The parameters of a learned file, each with whether the file has it.
struct LearnedSettings {
    std::string airport_name; // "" when absent
    ApfValue<bool> LEARN_SOFT;
    ApfValue<std::int32_t> MAX_LIVE;
    ApfValue<std::int32_t> LATERAL_RANGE;
    ApfValue<bool> AUTO_RANGE;
    ApfValue<bool> PARK_FAKE;
    ApfValue<bool> WEEK;
    ApfValue<bool> PARK_SOFT;
    ApfValue<std::int32_t> parking_percentage;
    ApfValue<bool> INITIAL_LOAD_ONLY;
    ApfValue<std::int32_t> MAX_FIT;
    ApfValue<bool> handmade; // the key's presence makes the file handmade
};

// A manual stand as the file gives it. The merge reports the first reason it
// is skipped; a usable one is appended unless a stand of its id exists.
enum class ManualStand : std::uint8_t {
    No,               // a learned stand: merged into its archived twin
    Usable,           // in `stand`
    MissesAttributes, // no position (both within 0.0001 deg of 0), radius 0, or not a number
    OutOfRange,       // a number breaks the stand rules; `problem` says which
};

// One parkpos element of a learned file, in document order.
struct LearnedStand {
    std::string id;
    ManualStand manual = ManualStand::No;
    std::string_view problem;  // OutOfRange: the broken rule
    ParkPos stand;             // Usable: the stand with its options (origin 0, manual set)
    bool radiusChange = false; // a valid radius_change; a bad one is dropped with an alert
    double radiusNm = 0.0;
    bool cargoChange = false;
    std::uint8_t cargo = 0;
    std::vector<ParkOption> opts; // learned options, origin 0, numbered by the merge
};

struct LearnedApf {
    LearnedSettings settings;
    bool handmade = false;
    std::vector<ParkPos> handmadeStands; // handmade: the stands, in file order, origin 1
    std::vector<LearnedStand> learned;   // otherwise
};

// What archived and handmade files share. The meta block must carry author,
// date and version: "" or the first entry missing.
std::string gf_apfMetaProblem(const pugi::xml_document& document);
// Appends the stands of the first parkpositions block with origin 1, in
// document order. "" or the text for a repeated id (a second element without
// id repeats ""); the ids of stands dropped by readParkpos count as seen.
std::string gf_readApfStandList(std::vector<ParkPos>& stands, const pugi::xml_document& document,
                                ApfReadContext& context);

// Reads a learned file from its bytes. Returns "" when it may be merged,
// else why not: it does not parse, breaks a limit, misses a meta entry, or is
// a handmade file with a repeated stand id. label names the file in alerts.
std::string gf_parseLearnedApf(LearnedApf& out, std::string_view bytes, const std::string& label,
                               const ReferenceData& data);

// Merges a read learned file into the archived stands: a handmade file
// replaces them; otherwise learned stands change their first archived twin
// (an id found through a map, kept up to date as manual stands are appended)
// and add the options not yet known. An option is known when the stand has
// one of equal day, real/soft, registration, airline and type that shares a
// half-hour with it. Returns "" or the limit the merged list would break; the
// list is then partly merged and the caller drops it.
std::string gf_mergeLearned(std::vector<ParkPos>& stands, LearnedApf& learned, const std::string& label);
