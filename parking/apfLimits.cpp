/*
 * Holds the checks that stand values and whole airport documents must pass. Both document readers
 * take the same path: empty the document, compare the size with the limit, parse, then count
 * stands and options. The first problem found is logged, handed back as text and leaves the
 * document empty, so a caller may read it only after an empty result. The value checks keep no
 * state and can be called in any order.
 */
#include "parking/apfLimits.h"

#include "core/fileUtil.h"
#include "core/log.h"
#include "core/textConvert.h"

#include <fmt/format.h>

#include <cmath>
#include <system_error>
#include <utility>

namespace {

// Logs the refusal and returns the same reason, so a caller can refuse in a single return
// statement.
std::string lf_refuse(std::string_view label, std::string reason)
{
    gf_logAlert(fmt::format("{} '{}' refused: {}", "gf_loadAirportDocument", label, reason));
    return reason;
}

// The limit itself still passes: 16,777,216 bytes are accepted, 16,777,217 are not.
std::string lf_sizeProblem(std::uintmax_t bytes)
{
    if (bytes <= MAX_APF_FILE_BYTES) {
        return {};
    }
    return fmt::format("{} bytes exceed the limit of {} (MAX_APF_FILE_BYTES)", bytes, MAX_APF_FILE_BYTES);
}

// The parse result is tested first, because pugixml can leave a partial tree after an error and
// counting that would prove nothing.
std::string lf_parsedProblem(const pugi::xml_document& document, const pugi::xml_parse_result& result)
{
    if (!result) {
        return fmt::format("not readable as XML: {} at offset {}", result.description(), result.offset);
    }
    return gf_apfCountProblem(document);
}

} // namespace

// The tests run in order and the first failure gives the reason. The views point to string
// literals, so they stay valid for any caller.
std::string_view gf_standProblem(double latDeg, double lonDeg, double headingDeg, double radiusMetres)
{
    // Written so that NaN fails every test.
    if (!(latDeg >= -90.0 && latDeg <= 90.0)) {
        return "latitude not within -90..90";
    }
    if (!(lonDeg >= -180.0 && lonDeg <= 180.0)) {
        return "longitude not within -180..180";
    }
    // Only finiteness matters here; a heading of 725 passes unchanged.
    if (!std::isfinite(headingDeg)) {
        return "heading not a finite number";
    }
    if (!gf_standRadiusValid(radiusMetres)) {
        return "radius not within 0 m and 1 nm";
    }
    return {};
}

// NaN fails both comparisons and infinity fails the upper one, so no separate finite test is
// needed. 1852.0 itself is refused.
bool gf_standRadiusValid(double radiusMetres)
{
    return radiusMetres >= 0.0 && radiusMetres < MAX_STAND_RADIUS_METRES;
}

// The range is tested before the cast, since narrowing first would turn 4294967297 into a valid 1.
std::uint32_t gf_apfDay(long long value)
{
    return value >= 1 && value <= 7 ? static_cast<std::uint32_t>(value) : 0u;
}

bool gf_apfAltitudeValid(std::int32_t altitudeFt)
{
    return altitudeFt >= MIN_AIRPORT_ALTITUDE_FT && altitudeFt <= MAX_AIRPORT_ALTITUDE_FT;
}

// A document without parkpositions yields null nodes and an empty loop, so it passes with no
// stands.
std::string gf_apfCountProblem(const pugi::xml_document& document)
{
    std::size_t stands = 0;
    std::size_t options = 0;
    for (pugi::xml_node parkpos : document.child("parkpositions").children("parkpos")) {
        // Counted before the test: stand 10,000 passes and stand 10,001 ends the walk.
        if (++stands > MAX_APF_STANDS) {
            return fmt::format("more than {} stands (MAX_APF_STANDS)", MAX_APF_STANDS);
        }
        std::size_t standOptions = 0;
        for ([[maybe_unused]] pugi::xml_node opt : parkpos.children("opt")) {
            if (++standOptions > MAX_APF_OPTIONS_PER_STAND) {
                return fmt::format("stand '{}' has more than {} options (MAX_APF_OPTIONS_PER_STAND)",
                                   parkpos.attribute("id").value(), MAX_APF_OPTIONS_PER_STAND);
            }
        }
        // The total needs its own limit: 61 stands with 4,096 options each make 249,856 and pass,
        // a 62nd makes 253,952 and fails.
        options += standOptions;
        if (options > MAX_APF_OPTIONS) {
            return fmt::format("more than {} options (MAX_APF_OPTIONS)", MAX_APF_OPTIONS);
        }
    }
    return {};
}

std::string gf_loadAirportDocument(pugi::xml_document& document, const std::filesystem::path& path)
{
    document.reset();
    const std::string label = gf_pathToUtf8(path);
    // Before the load, which reads the whole file into memory.
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
    if (ec) {
        return lf_refuse(label, fmt::format("cannot read its size: {}", ec.message()));
    }
    if (std::string problem = lf_sizeProblem(bytes); !problem.empty()) {
        return lf_refuse(label, std::move(problem));
    }
    const pugi::xml_parse_result result = gf_loadXmlFile(document, path);
    if (std::string problem = lf_parsedProblem(document, result); !problem.empty()) {
        // Drops a partial or oversized tree, so a refused file leaves nothing to read.
        document.reset();
        return lf_refuse(label, std::move(problem));
    }
    return {};
}

// load_buffer parses a copy of its own, so the caller may release bytes after the call.
std::string gf_parseAirportDocument(pugi::xml_document& document, std::string_view bytes, std::string_view label)
{
    document.reset();
    if (std::string problem = lf_sizeProblem(bytes.size()); !problem.empty()) {
        return lf_refuse(label, std::move(problem));
    }
    // The same options as gf_loadXmlFile: pugixml's defaults, no doctype.
    const pugi::xml_parse_result result = document.load_buffer(bytes.data(), bytes.size());
    if (std::string problem = lf_parsedProblem(document, result); !problem.empty()) {
        document.reset();
        return lf_refuse(label, std::move(problem));
    }
    return {};
}
