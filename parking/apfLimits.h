#pragma once
// What an airport parking file may hold. Files come from the download server,
// from the scenery scan and from the user, so every reader of them checks its
// numbers here: one place for the rules and the limits. The limits lie far
// above real airports; a file beyond one is refused as a whole.
#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

inline constexpr std::uintmax_t MAX_APF_FILE_BYTES = 16u * 1024u * 1024u;
inline constexpr std::size_t MAX_APF_STANDS = 10'000;
inline constexpr std::size_t MAX_APF_OPTIONS_PER_STAND = 4'096;
inline constexpr std::size_t MAX_APF_OPTIONS = 250'000;
inline constexpr std::size_t MAX_APF_OVERLAPS_PER_STAND = 256;

// A stand's radius must stay below one nautical mile.
inline constexpr double MAX_STAND_RADIUS_METRES = 1852.0;
inline constexpr std::int32_t MIN_AIRPORT_ALTITUDE_FT = -1'500;
inline constexpr std::int32_t MAX_AIRPORT_ALTITUDE_FT = 15'000;

// Why a stand cannot be used, or "" when it can: latitude -90..90, longitude
// -180..180, a finite heading, and a radius that is finite, >= 0 and below
// one nautical mile. Values as the file gives them.
std::string_view gf_standProblem(double latDeg, double lonDeg, double headingDeg, double radiusMetres);
bool gf_standRadiusValid(double radiusMetres);
// A file's weekday: 1..7, anything else (negative, 99) is 0, "no day".
std::uint32_t gf_apfDay(long long value);
bool gf_apfAltitudeValid(std::int32_t altitudeFt);

// Reads an airport file into the document, refusing it before the parse when
// it is larger than MAX_APF_FILE_BYTES and after it when it breaks one of the
// count limits or does not parse. Returns "" when the document may be read,
// else the reason, which is also logged. pugixml expands no DTD or entity of
// the file's own: only the five XML escapes and character references.
std::string gf_loadAirportDocument(pugi::xml_document& document, const std::filesystem::path& path);
// The same for bytes already in memory; label names them in the log.
std::string gf_parseAirportDocument(pugi::xml_document& document, std::string_view bytes, std::string_view label);
// The count limits of the first parkpositions block: "" or the limit broken.
std::string gf_apfCountProblem(const pugi::xml_document& document);
