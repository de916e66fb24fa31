/*
 * Turns single lines into key values and header numbers, and uses those to check a whole file and
 * cut it into sections. The key readers all rest on gf_cfgRawValue, which finds the value, and
 * gf_cfgKeyValue, which handles quotes and comments; each reader then adds the rules of its own
 * key. Both the number check and the section cutter recognise headers through gf_cfgFltsimNumber,
 * so they agree on what a header is. Nothing is kept between calls: findings go into the
 * CfgFileResult the caller passes.
 */
#include "liveries/cfgReading.h"

#include "core/textUtil.h"
#include "refdata/referenceData.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace {

// The largest header number a file may use, and the point where a number no
// longer fits a signed 32-bit value.
constexpr std::uint64_t MAX_FLTSIM_NUMBER = 10000;
constexpr std::uint64_t MAX_INT32 = 2147483647;
// Lengths here count bytes of UTF-8, not characters.
constexpr std::size_t MIN_ATC_ID_BYTES = 5;
constexpr std::size_t MAX_REGISTRATION_BYTES = 12;
constexpr std::size_t MAX_DESIGNATOR_BYTES = 4;
// Equal to MAX_FLTSIM_NUMBER, which the check still accepts: a malformed header opens a section
// and does not refuse the file. A larger value would refuse it.
const std::string MALFORMED_HEADER_NUMBER = "10000";
// Two bytes in UTF-8, so it has to be removed as a pair; stripping single bytes could damage a
// neighbouring character.
const std::string_view NO_BREAK_SPACE = "\xC2\xA0";

// Room for the lines of one section: a reservation, not a limit.
constexpr std::size_t SECTION_RESERVE = 48;

// Simulator stock models (the base_container value less its "..\") and the
// type each stands for; compared exactly.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> STOCK_MODEL_TYPES{{
    {"Asobo_FlightDesignCT", "FDCT"},
    {"Asobo_Longitude", "C700"},
    {"Asobo_VL3", "VL3"},
    {"Asobo_Savage_Cub", "SAVG"},
    {"Asobo_Savage_ShockUltra", "SAVG"},
    {"Asobo_XCub", "CC19"},
    {"Asobo_Pitts", "PTS2"},
    {"Asobo_SR22", "SR22"},
    {"Asobo_Icon", "A5"},
    {"Asobo_TBM930", "TBM9"},
    {"Asobo_KingAir350", "B350"},
    {"Asobo_E330", "E300"},
    {"Asobo_DV20", "DV20"},
    {"Asobo_DR400", "DR40"},
    {"Asobo_DA62", "DA62"},
    {"Asobo_DA40_TDI", "DA40"},
    {"Asobo_DA40_NG", "DA40"},
    {"Asobo_Cap10C", "CP10"},
    {"Asobo_CJ4", "C25C"},
    {"Asobo_C152", "C152"},
    {"Asobo_C152_Aerobat", "C152"},
    {"Asobo_C172sp_AS1000", "C172"},
    {"Asobo_C172sp_classic", "C172"},
    {"Asobo_Bonanza_G36", "BE36"},
    {"Asobo_Baron_G58", "B58T"},
    {"Asobo_B747_8i", "B748"},
    {"Asobo_B787_10", "B78X"},
    {"Asobo_208B_GRAND_CARAVAN_EX", "C208"},
    {"Asobo_A320_NEO", "A20N"},
    {"FlyByWire_A320_NEO", "A20N"},
}};

bool lf_isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns text.size() when only blanks are left, so the result is a valid argument for
// lf_startsWithNoCase but must be checked before indexing.
std::size_t lf_skipBlanks(std::string_view text, std::size_t at)
{
    while (at < text.size() && gf_isCfgBlank(text[at])) {
        ++at;
    }
    return at;
}

// text at position `at` starts with `word` (lower case), ignoring ASCII case.
bool lf_startsWithNoCase(std::string_view text, std::size_t at, std::string_view word)
{
    // Needs at <= text.size(), since the unsigned subtraction would wrap round otherwise. The test
    // also keeps text[at + k] below within bounds.
    if (text.size() - at < word.size()) {
        return false;
    }
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (gf_toLower(text[at + k]) != word[k]) {
            return false;
        }
    }
    return true;
}

std::string lf_upper(std::string text)
{
    for (char& c : text) {
        c = gf_toUpper(c);
    }
    return text;
}

// Registrations also lose no-break spaces (U+00A0) at both ends: files carry
// them, and a registration with one never meets the feed's.
std::string lf_trimRegistration(std::string_view text)
{
    const auto isTrimmed = [](char c) { return g_whitespace.find(c) != std::string::npos; };
    // One loop tests both kinds at every step because they may alternate: blank, no-break space,
    // blank, N123AB comes out as N123AB. Text made up of nothing else ends empty.
    while (true) {
        if (!text.empty() && isTrimmed(text.front())) {
            text.remove_prefix(1);
        } else if (text.starts_with(NO_BREAK_SPACE)) {
            text.remove_prefix(NO_BREAK_SPACE.size());
        } else {
            break;
        }
    }
    while (true) {
        if (!text.empty() && isTrimmed(text.back())) {
            text.remove_suffix(1);
        } else if (text.ends_with(NO_BREAK_SPACE)) {
            text.remove_suffix(NO_BREAK_SPACE.size());
        } else {
            break;
        }
    }
    return std::string(text);
}

} // namespace

// Unlike std::isspace, this does not depend on the locale and is defined for negative char values,
// which UTF-8 bytes have where char is signed.
bool gf_isCfgBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The view returned points into line, so it is valid only as long as the caller's text is. It is
// not empty, which gf_cfgKeyValue relies on.
std::optional<std::string_view> gf_cfgRawValue(std::string_view line, std::string_view key)
{
    std::size_t at = lf_skipBlanks(line, 0);
    if (!lf_startsWithNoCase(line, at, key)) {
        return std::nullopt;
    }
    at = lf_skipBlanks(line, at + key.size());
    // Demanding '=' right after the key and its blanks rejects longer names that start alike: with
    // key "title", the line "title_long = A" fails at the '_'.
    if (at >= line.size() || line[at] != '=') {
        return std::nullopt;
    }
    at = lf_skipBlanks(line, at + 1);
    std::size_t end = line.size();
    while (end > at && gf_isCfgBlank(line[end - 1])) {
        --end;
    }
    if (end == at) {
        return std::nullopt;
    }
    const std::string_view value = line.substr(at, end - at);
    // A line end inside the value breaks the line in two: no key line.
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> gf_cfgKeyValue(std::string_view line, std::string_view key)
{
    const auto raw = gf_cfgRawValue(line, key);
    if (!raw) {
        return std::nullopt;
    }
    // The quote test comes before the comment cut, so title = "A;B" gives A;B while title = A;B
    // gives A.
    if (raw->front() == '"') {
        return gf_extractQuoted(*raw);
    }
    // The simulator reads ';' as the start of a comment.
    const std::string value = gf_trimWhitespace(raw->substr(0, raw->find(';')));
    if (value.empty()) {
        return std::nullopt;
    }
    return gf_extractQuoted(value);
}

std::optional<std::string> gf_cfgTitle(std::string_view line)
{
    auto value = gf_cfgKeyValue(line, "title");
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::string gf_cfgTypeDesignator(std::string_view line)
{
    auto value = gf_cfgKeyValue(line, "icao_type_designator");
    if (!value) {
        return {};
    }
    // Cut before the reference data is consulted, so known types and type fixes are matched
    // against the short form: "b738w" is looked up as B738.
    if (value->size() > MAX_DESIGNATOR_BYTES) {
        value->resize(MAX_DESIGNATOR_BYTES);
    }
    return lf_upper(std::move(*value));
}

std::string gf_cfgBaseContainerType(std::string_view line)
{
    const auto value = gf_cfgKeyValue(line, "base_container");
    // Four characters are the prefix of three and at least one of the model. The test also keeps
    // substr(3) from throwing on a shorter value. The prefix is skipped unread: "..\Asobo_SR22"
    // leaves Asobo_SR22, which gives SR22.
    if (!value || value->size() < 4) {
        return {};
    }
    // The value reads "..\Model": the model is what follows the first three.
    return lf_upper(gf_stockModelType(std::string_view(*value).substr(3)));
}

std::optional<std::string> gf_cfgIcaoAirline(std::string_view line)
{
    const auto value = gf_cfgKeyValue(line, "icao_airline");
    if (!value) {
        return std::nullopt;
    }
    // Only a quoted empty value arrives here as an empty text. With nothing after the '='
    // gf_cfgKeyValue gives nullopt, so that line counts as having no airline key.
    if (value->empty() || *value == "ZZZZ") {
        return std::string("ZZZ");
    }
    return lf_upper(*value);
}

std::optional<std::string> gf_cfgParkingTypes(std::string_view line)
{
    auto value = gf_cfgKeyValue(line, "atc_parking_types");
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> gf_cfgParkingTypesList(std::string_view line)
{
    std::optional<std::string> types = gf_cfgParkingTypes(line);
    // Upper case matters to the caller, which searches this text for CARGO and GATE.
    if (types) {
        gf_normaliseCommaList(*types);
        for (char& c : *types) {
            c = gf_toUpper(c);
        }
    }
    return types;
}

std::optional<std::string> gf_cfgAtcId(std::string_view line)
{
    const auto value = gf_cfgKeyValue(line, "atc_id");
    if (!value) {
        return std::nullopt;
    }
    std::string id = lf_trimRegistration(*value);
    // Measured after the trim, so padding cannot make up the length. A shorter id is treated as if
    // the line were absent, without a report entry. A list is measured as a whole.
    if (id.size() < MIN_ATC_ID_BYTES) {
        return std::nullopt;
    }
    return id;
}

std::optional<std::string> gf_cfgTexture(std::string_view line)
{
    auto value = gf_cfgKeyValue(line, "texture");
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::string gf_cfgFltsimNumber(std::string_view line)
{
    // A header commented out at the line's first character is no header at all; whether it ends
    // the running section is up to the caller's endsSection.
    if (line.starts_with("//")) {
        return {};
    }
    const std::size_t open = lf_skipBlanks(line, 0);
    if (lf_startsWithNoCase(line, open, "[fltsim.")) {
        // The 8 is the length of "[fltsim.".
        const std::size_t first = open + 8;
        std::size_t end = first;
        while (end < line.size() && lf_isDigit(line[end])) {
            ++end;
        }
        // At least one digit, the ']' and nothing but blanks after it. "[FltSim.12] " gives 12,
        // while "[fltsim.]" and "[fltsim.3] x" fall through to the malformed case below.
        if (end > first && end < line.size() && line[end] == ']' && lf_skipBlanks(line, end + 1) == line.size()) {
            return std::string(line.substr(first, end - first));
        }
    }
    if (line.find("[fltsim.") != std::string_view::npos || line.find("[FLTSIM.") != std::string_view::npos) {
        return MALFORMED_HEADER_NUMBER;
    }
    return {};
}

std::string gf_stockModelType(std::string_view model)
{
    for (const auto& [name, type] : STOCK_MODEL_TYPES) {
        if (name == model) {
            return std::string(type);
        }
    }
    return {};
}

// The two empty-looking answers differ: nullopt is an error the parser reports, an empty text is a
// valid list from which no single registration can be chosen. "N123AB" gives itself, "N123AB,
// N456CD" gives an empty text.
std::optional<std::string> gf_validateAtcId(std::string_view value)
{
    std::vector<std::string> pieces = gf_split(value, ',');
    if (pieces.empty()) {
        return std::nullopt;
    }
    for (std::string& piece : pieces) {
        piece = lf_trimRegistration(piece);
        // One bad piece refuses the whole list, including its good ones.
        if (piece.empty() || piece.size() > MAX_REGISTRATION_BYTES || piece.find('*') != std::string::npos) {
            return std::nullopt;
        }
    }
    return pieces.size() == 1 ? pieces.front() : std::string();
}

std::string gf_cfgFolderText(std::string_view pathText)
{
    // Either separator counts, whichever comes last: "a\b/aircraft.cfg" gives "a\b".
    const std::size_t last = pathText.find_last_of("/\\");
    return last == std::string_view::npos ? std::string() : std::string(pathText.substr(0, last));
}

// Refuses in two ways: a number beyond 32 bits stops at once with an alert, while one merely above
// the limit is found through the highest number after all lines, giving one entry however many
// headers are too high.
bool gf_checkFltsimNumbers(const std::vector<std::string>& lines, const std::string& pathText, CfgFileResult& result)
{
    bool anyHeader = false;
    std::uint64_t highest = 0;
    for (const std::string& line : lines) {
        const std::string digits = gf_cfgFltsimNumber(line);
        if (digits.empty()) {
            continue;
        }
        anyHeader = true;
        // Saturates just above the 32-bit range: any number of digits is safe.
        std::uint64_t number = 0;
        for (const char digit : digits) {
            // Once the cap of 2147483648 is reached, further digits cannot bring the number down
            // again, so 99999999999 ends there and fails the test below. The product before the
            // cap fits easily in 64 bits.
            number = std::min(number * 10 + static_cast<std::uint64_t>(digit - '0'), MAX_INT32 + 1);
        }
        if (number > MAX_INT32) {
            result.alerts.push_back(fmt::format("fltsim num {} incorrect", line));
            return false;
        }
        highest = std::max(highest, number);
    }
    if (!anyHeader) {
        result.entries.push_back({ScanReport::NoFltsimSection, pathText});
        // Having no section is reported but is no reason to refuse the file.
        return true;
    }
    if (highest > MAX_FLTSIM_NUMBER) {
        result.entries.push_back(
            {ScanReport::InvalidCfgFile,
             pathText + " contains a [fltsim.x] section with a number < 0 or > " + std::to_string(MAX_FLTSIM_NUMBER)});
        return false;
    }
    return true;
}

std::string gf_usableTypeDesignator(const ReferenceData& data, const std::string& designator,
                                    const std::string& pathText, CfgFileResult& result)
{
    // Known types come first, so a fix listed for a valid designator has no effect. The
    // replacement from a fix is returned as it stands, without a test against the known types.
    if (data.knownTypes.contains(designator)) {
        return designator;
    }
    if (const auto fix = data.typeFixes.find(designator); fix != data.typeFixes.end()) {
        result.entries.push_back({ScanReport::CodeFix, fmt::format("Model fix: {} found in {} changed into {}",
                                                                   designator, pathText, fix->second)});
        return fix->second;
    }
    result.entries.push_back({ScanReport::InvalidAircraftCode, fmt::format("{:16} in {}", designator, pathText)});
    return {};
}

void gf_addInvalidAirlineCode(CfgFileResult& result, const std::string& airline, const std::string& pathText,
                              const std::string& header)
{
    result.entries.push_back({ScanReport::InvalidAirlineCode, fmt::format("{:12} in {} ", airline, pathText) + header});
}

void gf_addIncompleteSection(CfgFileResult& result, std::string text)
{
    result.entries.push_back({ScanReport::IncompleteSection, std::move(text)});
}

void gf_dropTrailingComments(std::vector<std::string>& section)
{
    // Works from the end and stops at the first other line, so comments between keys stay. The
    // section can end up empty, which callers must allow for.
    while (!section.empty() && (section.back().empty() || section.back().starts_with("//"))) {
        section.pop_back();
    }
}

std::span<const std::pair<std::string_view, std::string_view>> gf_stockModels()
{
    // The span refers to a constant table with static storage, so it stays valid for the whole
    // run.
    return STOCK_MODEL_TYPES;
}

// One buffer serves every section and is cleared after each call, so onSection must copy or move
// out what it wants to keep. The lines [fltsim.0], title=A, [fltsim.1], title=B, [General] lead to
// two calls of two lines each.
void gf_forEachFltsimSection(const std::vector<std::string>& lines,
                             const std::function<bool(const std::string&)>& endsSection,
                             const std::function<void(std::vector<std::string>&)>& onSection)
{
    bool inSection = false;
    std::vector<std::string> section;
    section.reserve(SECTION_RESERVE);
    for (const std::string& line : lines) {
        // The header test must come before endsSection: a header also has its '[' near the start,
        // so the parser's test would take it for the end of a section and drop it.
        if (!gf_cfgFltsimNumber(line).empty()) {
            if (!section.empty()) {
                onSection(section);
                section.clear();
            }
            inSection = true;
            section.push_back(line);
            continue;
        }
        if (endsSection(line)) {
            if (inSection && !section.empty()) {
                onSection(section);
                section.clear();
            }
            inSection = false;
            continue;
        }
        if (inSection) {
            section.push_back(line);
        }
    }
    // The last section usually has no line after it to end it, so it is handed on here.
    if (inSection && !section.empty()) {
        onSection(section);
    }
}
