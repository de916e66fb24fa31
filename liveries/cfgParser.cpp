/*
 * Parses the lines of one aircraft.cfg in a single downward pass: the header numbers are checked,
 * one type is found for the whole file, then each section is reduced to at most one offered
 * livery. Sections are independent of each other and share a FileScope, through which the helpers
 * append their report entries to a single result. Within a section, lines first fill a
 * SectionValues, and only when all are read are the missing airline, the cargo flag and the title
 * rules settled. A section can be dropped while others of the same file still yield liveries.
 */
#include "liveries/cfgParser.h"

#include "core/textUtil.h"
#include "liveries/cfgReading.h"
#include "refdata/dbaseQueries.h"
#include "refdata/referenceData.h"

#include <fmt/format.h>

#include <algorithm>

namespace {

// A '[' this close to the start of a line opens another kind of section.
constexpr std::size_t MAX_SECTION_BRACKET_POS = 5;

// What one file's sections share.
struct FileScope {
    std::uint32_t folderIndex;
    const std::string& pathText;
    std::string folderText;
    std::string type;
    const CfgParseContext& context;
    // A const FileScope still lets the helpers append here, since constness does not reach through
    // a reference member. The references tie a FileScope to the gf_parseAircraftCfg call that
    // built it.
    CfgFileResult& result;
};

// Titles of aircraft that are flown, not used as AI traffic.
bool lf_isExcludedTitle(const std::string& title, bool suppressStub)
{
    return title.find("FenixA320") != std::string::npos || title.find("PMDG 737") != std::string::npos ||
           (suppressStub && title.ends_with("-STUB"));
}

// The designator named by icao_type_designator, else by a stock model's
// base_container; tested against the reference data.
std::string lf_modelOfAircraftCfg(const std::string& pathText, const std::vector<std::string>& lines,
                                  const ReferenceData& data, CfgFileResult& result)
{
    // Two full passes, so an icao_type_designator on any line wins over a base_container, even one
    // that comes earlier. Within a pass the first line that gives a designator decides.
    std::string designator;
    for (const std::string& line : lines) {
        designator = gf_cfgTypeDesignator(line);
        if (!designator.empty()) {
            break;
        }
    }
    if (designator.empty()) {
        for (const std::string& line : lines) {
            designator = gf_cfgBaseContainerType(line);
            if (!designator.empty()) {
                break;
            }
        }
    }
    if (designator.empty()) {
        // These aircraft name their type elsewhere; they are not AI traffic.
        if (pathText.find("pmdg-aircraft-7") == std::string::npos &&
            pathText.find("fnx-aircraft-3") == std::string::npos) {
            result.entries.push_back({ScanReport::InvalidCfgFile,
                                      "Line icao_type_designator= is missing in [General] section of " + pathText});
        }
        // An empty type makes gf_parseAircraftCfg stop before any section is read.
        return {};
    }
    return gf_usableTypeDesignator(data, designator, pathText, result);
}

// The values one section collects, line by line.
struct SectionValues {
    std::string title;
    std::string airline;
    std::string parkingTypes;
    std::string atcId;
    // Set once and not cleared; it ends the reading of the section, and no livery is offered from
    // it.
    bool refused = false;
};

// Reads one line into the values. True when the line was taken or the
// section refused (then refused is set), false when no step wanted it.
bool lf_readSectionLine(const FileScope& file, const std::string& header, const std::string& line,
                        SectionValues& values)
{
    CfgFileResult& result = file.result;
    const auto refuse = [&values] {
        values.refused = true;
        return true;
    };
    // Each of the four blocks below works the same way: while the value is empty its key is looked
    // for, and once it is filled a further line with that key refuses the section. A value that
    // was rejected stays empty, so a later line may still supply it.
    if (values.title.empty()) {
        if (const auto title = gf_cfgTitle(line)) {
            values.title = gf_trimWhitespace(*title);
            return lf_isExcludedTitle(values.title, file.context.suppressStub) ? refuse() : true;
        }
    } else if (gf_cfgTitle(line)) {
        gf_addIncompleteSection(result, fmt::format("{} {} has more than one title key", file.folderText, header));
        return refuse();
    }
    if (values.airline.empty()) {
        if (auto airline = gf_cfgIcaoAirline(line)) {
            gf_normaliseCommaList(*airline);
            // A trailing X or C marks a charter or cargo branch of the airline.
            if (airline->size() == 4 && (airline->back() == 'X' || airline->back() == 'C')) {
                // Cut before the lookup, so ABCX is tested and stored as ABC.
                airline->pop_back();
            }
            if (file.context.data.icaoAirlines.contains(*airline)) {
                values.airline = *airline;
                return true;
            }
            if (*airline == "RFO") {
                return refuse();
            }
            // The bad code is reported but not stored. The section goes on without an airline,
            // which lf_settleAirline may still fill in from the registration.
            gf_addInvalidAirlineCode(result, *airline, file.pathText, header);
            return true;
        }
    } else if (line.find("icao_airline") != std::string::npos) {
        gf_addIncompleteSection(result,
                                fmt::format("{} {} has more than one icao_airline key", file.folderText, header));
        return refuse();
    }
    if (values.parkingTypes.empty()) {
        if (auto parkingTypes = gf_cfgParkingTypesList(line)) {
            values.parkingTypes = std::move(*parkingTypes);
            return true;
        }
    } else if (line.find("atc_parking_types") != std::string::npos) {
        gf_addIncompleteSection(result,
                                fmt::format("{} {} has more than one atc_parking_types key", file.folderText, header));
        return refuse();
    }
    if (values.atcId.empty()) {
        if (auto atcId = gf_cfgAtcId(line)) {
            // A quoted value can still hold a ';' here, so "N123AB;spare" becomes N123AB. The min
            // matters when there is no ';': erase at size() removes nothing, while erase at npos
            // would throw.
            atcId->erase(std::min(atcId->find(';'), atcId->size()));
            if (const auto valid = gf_validateAtcId(*atcId)) {
                // A list of several registrations validates to an empty text, so the section
                // counts as having no registration.
                values.atcId = *valid;
            } else {
                gf_addIncompleteSection(result, fmt::format("invalid atc_id={} in: {}", *atcId, values.title));
            }
            return true;
        }
    } else if (line.find("atc_id=") != std::string::npos) {
        gf_addIncompleteSection(result, fmt::format("{}, {}, has more than one atc_id key", file.folderText, header));
        return refuse();
    }
    return false;
}

// Without an airline, the registration's airline, "PVT" for a private
// aircraft, or nothing for a Heavy type no registration vouches for.
bool lf_settleAirline(const FileScope& file, const std::string& header, SectionValues& values)
{
    // Returning false drops the section. A type that is not Heavy ends up as PVT when the
    // registration is absent or unknown, while a Heavy one needs a record that names an airline.
    const ReferenceData& data = file.context.data;
    const bool heavy = gf_typeCategory(data, file.type) == SizeCategory::Heavy;
    if (values.atcId.empty()) {
        if (heavy) {
            gf_addIncompleteSection(
                file.result, fmt::format("'{}' '{}' has no airline and no regcode info", file.folderText, header));
            return false;
        }
        values.airline = "PVT";
        // With no atc_id line to go by, the title is searched for a registration; finding none is
        // fine and leaves the id empty.
        values.atcId = gf_dbaseRegInText(data, values.title).value_or(std::string());
        return true;
    }
    if (const auto record = gf_findRegcode(data, values.atcId)) {
        // A record without airline leaves none: the section already has its
        // "icao_airline is missing" entry.
        values.airline = record->airl;
        return !values.airline.empty();
    }
    if (heavy) {
        gf_addIncompleteSection(
            file.result, fmt::format("'{}' '{}' has no airline and regcode not in dbase", file.folderText, header));
        return false;
    }
    values.airline = "PVT";
    return true;
}

// Reads all lines before judging the section, because keys may come in any order. The tests after
// the loop run from cheap refusals to the airline lookup, so reference data is consulted only for
// a section that has a usable title.
void lf_procesFltSimSection(const FileScope& file, std::vector<std::string>& section)
{
    // Done before header is bound, so the section no longer changes while that reference is in
    // use.
    gf_dropTrailingComments(section);
    if (section.empty()) {
        return;
    }
    const std::string& header = section.front();
    SectionValues values;
    for (const std::string& line : section) {
        lf_readSectionLine(file, header, line, values);
        if (values.refused) {
            break;
        }
    }
    // Comes before the refused test, so a section refused before its airline was accepted gets
    // this entry too.
    if (values.airline.empty()) {
        gf_addIncompleteSection(
            file.result, fmt::format("{} {} icao_airline is missing, or it has invalid info ", file.pathText, header));
    }
    if (values.refused) {
        return;
    }
    if (values.title.empty()) {
        gf_addIncompleteSection(file.result, fmt::format("{} {} misses title", file.folderText, header));
        return;
    }
    if (file.context.dontUseTitles.contains(values.title)) {
        return;
    }
    // Runs before lf_settleAirline, so only a ZZZ given by the section itself loses its
    // registration, and the emptied id is not looked up.
    if (values.airline == "ZZZ") {
        values.atcId.clear();
    }
    if (values.airline.empty() && !lf_settleAirline(file, header, values)) {
        return;
    }
    // Parking types were upper-cased by the reader, so these searches match any spelling in the
    // file. "CARGO" alone gives cargo; "GATE,CARGO" does not.
    const bool cargo =
        values.parkingTypes.find("CARGO") != std::string::npos && values.parkingTypes.find("GATE") == std::string::npos;
    OfferedLivery offered;
    // The entry is prepared now because the header and folder text are at hand here, while a title
    // clash shows only when the collector claims it.
    offered.onTaken =
        ScanReportEntry{ScanReport::IncompleteSection,
                        fmt::format("{} {} title '{}' already exists", file.folderText, header, values.title)};
    offered.livery = Livery{values.airline, file.type, values.title, values.atcId, file.folderIndex, cargo};
    file.result.offered.push_back(std::move(offered));
}

void lf_splitFltSimSections(const FileScope& file, const std::vector<std::string>& lines)
{
    // A '[' near the start of a line opens a section of another kind, or is a
    // header commented out.
    gf_forEachFltsimSection(
        lines,
        [](const std::string& line) {
            // Counted from 0: "//[fltsim.3]" has its bracket at 2 and closes the section before
            // it, so the lines of the disabled section are not added to that one. In "title=[x]"
            // the bracket is at 6, so the line stays.
            const std::size_t bracket = line.find('[');
            return bracket != std::string::npos && bracket <= MAX_SECTION_BRACKET_POS;
        },
        [&file](std::vector<std::string>& section) { lf_procesFltSimSection(file, section); });
}

} // namespace

CfgFileResult gf_parseAircraftCfg(std::uint32_t folderIndex, const std::string& pathText,
                                  const std::vector<std::string>& lines, const CfgParseContext& context)
{
    CfgFileResult result;
    // A file without any header passes this check with an entry. Its type is still tested, so it
    // may collect a second entry, and the split then finds no section.
    if (!gf_checkFltsimNumbers(lines, pathText, result)) {
        return result;
    }
    std::string type = lf_modelOfAircraftCfg(pathText, lines, context.data, result);
    if (type.empty()) {
        return result;
    }
    // The type is moved from here and must not be used afterwards; the sections read it from the
    // scope.
    const FileScope file{folderIndex, pathText, gf_cfgFolderText(pathText), std::move(type), context, result};
    lf_splitFltSimSections(file, lines);
    return result;
}
