#pragma once
// Reading the pieces of an airport parking file: one stand with its options,
// the codes of one option, one entry of the parameter block; and the two small
// rules that go with the format, the stand-size test and the quality-factor
// text. The file is three top-level elements side by side: meta, parameters
// and parkpositions.
#include "parking/parkingRecords.h"
#include "refdata/referenceData.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The identity of one opt element.
struct OptionCodes {
    std::string cs;
    std::string cs2;
    std::string airl;
    std::string type;
};

// A parameter of the file and whether the file has it.
template <typename T>
struct ApfValue {
    T value{};
    bool found = false;
};

// What the readers of one file share: the reference data that names the
// airline and type of a known registration, the file's name for alerts, and
// the bad half-hour tokens met so far (reported once per file).
struct ApfReadContext {
    const ReferenceData& data;
    std::string fileLabel;
    std::size_t badHourTokens = 0;
};

enum class StandRead : std::uint8_t {
    Added,    // appended to the list
    AtOrigin, // latitude and longitude both 0: no stand, dropped silently
    Refused,  // numbers out of range; dropped with an alert naming file and id
};

// Reads one parkpos element with its opt children and appends the stand under
// the given id to stands. Every option gets the origin mark and a number
// counting from 1. Does not read id, manual, radius_change or cargo_change;
// the loaders do. Call gf_apfCountProblem on the document first.
StandRead readParkpos(std::vector<ParkPos>& stands, pugi::xml_node parkpos, const std::string& id, std::uint32_t origin,
                      ApfReadContext& context);
// One opt element as the option numbered number, with the origin mark. A day
// outside 1..7 reads as 0.
ParkOption readParkOption(pugi::xml_node opt, std::uint32_t number, std::uint32_t origin, ApfReadContext& context);
// cs splits at its first ':' into cs and cs2. A registration the reference
// data knows gives airline (its operator, else its airline) and type, and the
// element's airl and type are not read.
OptionCodes parseParkposCodes(pugi::xml_node opt, const ReferenceData& data);
// The option's half-hours; bad tokens are skipped and counted in the context.
std::uint64_t gf_readApfHours(std::string_view text, ApfReadContext& context);
// One alert for the file when it held bad half-hour tokens.
void gf_reportBadHourTokens(const ApfReadContext& context);

// The first /parameters/parameter of that name. An entry without a value
// attribute is found with false, 0 or "". Integers skip leading blanks, take
// a sign and "0x" hexadecimal, and clamp to the i32 range.
ApfValue<bool> gf_readApfBool(const pugi::xml_document& document, std::string_view name);
ApfValue<std::int32_t> gf_readApfInt(const pugi::xml_document& document, std::string_view name);
ApfValue<std::string> gf_readApfString(const pugi::xml_document& document, std::string_view name);

// Whether a stand suits an aircraft of this half wingspan (both nm): the
// radius lies in [half span - 1.8 m, half span + step / 2), with a step of
// 14 m up to a half span of 17.8 m and 21 m above. False for a negative or
// non-finite input.
bool gf_standSizeMatches(const ParkPos& stand, double halfWingspanNm);
// "  " when neither factor is known, the real factor alone from 45 on, else
// "real/soft", each two wide.
std::string qualityFactorText(QualityFactorPair factors);
