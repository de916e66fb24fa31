#include "parking/apfFormat.h"

#include "core/log.h"
#include "core/timeUtc.h"
#include "parking/apfLimits.h"
#include "refdata/dbaseQueries.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace {

constexpr double NM_PER_METRE = 0.0005399568034557236; // 1 / 1852
constexpr double RAD_PER_DEG = 0.017453292519943295;

// Stand size test, in nautical miles: a stand may be up to 1.8 m smaller than
// the half span; above it, the step decides how much larger it may be. The
// threshold is 17.8 m as single precision gives it, divided by 1852.
constexpr double SIZE_TOLERANCE_NM = 0.0009719222462203025; // 1.8 m
constexpr double SMALL_TYPE_HALF_SPAN_NM = 0.009611230689557531;
constexpr double SMALL_STEP_NM = 0.00755939524838013;  // 14 m
constexpr double LARGE_STEP_NM = 0.011339092872570195; // 21 m

pugi::xml_attribute lf_parameterValue(const pugi::xml_document& document, std::string_view name, bool& found)
{
    // By attribute comparison, not an XPath text built from the name: the
    // same first match in document order, and no name can change the query.
    for (pugi::xml_node parameters : document.children("parameters")) {
        for (pugi::xml_node parameter : parameters.children("parameter")) {
            if (name == parameter.attribute("name").value()) {
                found = true;
                return parameter.attribute("value");
            }
        }
    }
    found = false;
    return {};
}

} // namespace

StandRead readParkpos(std::vector<ParkPos>& stands, pugi::xml_node parkpos, const std::string& id, std::uint32_t origin,
                      ApfReadContext& context)
{
    const double latDeg = parkpos.attribute("latitude").as_double(0.0);
    const double lonDeg = parkpos.attribute("longitude").as_double(0.0);
    if (latDeg == 0.0 && lonDeg == 0.0) {
        return StandRead::AtOrigin;
    }
    const double radiusMetres = parkpos.attribute("radius").as_double(0.0);
    const double headingDeg = parkpos.attribute("heading").as_double(0.0);
    if (const std::string_view problem = gf_standProblem(latDeg, lonDeg, headingDeg, radiusMetres); !problem.empty()) {
        gf_logAlert(fmt::format("{} '{}': stand '{}' skipped, {}", "readParkpos", context.fileLabel, id, problem));
        return StandRead::Refused;
    }

    ParkPos stand;
    const auto children = parkpos.children("opt");
    stand.opts.reserve(static_cast<std::size_t>(std::distance(children.begin(), children.end())));
    std::uint32_t number = 0;
    for (pugi::xml_node opt : children) {
        stand.opts.push_back(readParkOption(opt, ++number, origin, context));
    }
    stand.id = id;
    stand.overlaps.reserve(8);
    stand.lat = latDeg;
    stand.lon = lonDeg;
    stand.heading = headingDeg * RAD_PER_DEG;
    stand.radius = radiusMetres * NM_PER_METRE;
    stand.heli = parkpos.attribute("heli").as_bool(false) ? 1 : 0;
    stand.ramp = parkpos.attribute("ramp").as_bool(false) ? 1 : 0;
    stand.cargo = parkpos.attribute("cargo").as_bool(false) ? 1 : 0;
    stands.push_back(std::move(stand));
    return StandRead::Added;
}

ParkOption readParkOption(pugi::xml_node opt, std::uint32_t number, std::uint32_t origin, ApfReadContext& context)
{
    OptionCodes codes = parseParkposCodes(opt, context.data);
    ParkOption option;
    option.airl = std::move(codes.airl);
    option.type = std::move(codes.type);
    option.reg = opt.attribute("reg").value();
    option.cs = std::move(codes.cs);
    option.cs2 = std::move(codes.cs2);
    option.hh = gf_readApfHours(opt.attribute("hh").value(), context);
    option.number = number;
    option.day = gf_apfDay(opt.attribute("day").as_llong(0));
    option.origin = origin;
    option.real = opt.attribute("soft").as_bool(false) ? 0u : 1u;
    return option;
}

OptionCodes parseParkposCodes(pugi::xml_node opt, const ReferenceData& data)
{
    OptionCodes codes;
    const std::string_view cs = opt.attribute("cs").value();
    if (const std::size_t colon = cs.find(':'); colon != std::string_view::npos) {
        codes.cs = cs.substr(0, colon);
        codes.cs2 = cs.substr(colon + 1);
    } else {
        codes.cs = cs;
    }
    // The database wins over the file for a registration it knows; the file's
    // codes keep an option whose registration the database has dropped.
    const std::string reg = opt.attribute("reg").value();
    if (!reg.empty()) {
        if (const auto record = gf_findRegcode(data, reg)) {
            codes.airl = record->opr.empty() ? record->airl : record->opr;
            codes.type = record->type;
            return codes;
        }
    }
    codes.airl = opt.attribute("airl").value();
    codes.type = opt.attribute("type").value();
    return codes;
}

std::uint64_t gf_readApfHours(std::string_view text, ApfReadContext& context)
{
    const HoursParse parse = gf_parseHours(text);
    context.badHourTokens += parse.badTokens;
    return parse.hours;
}

void gf_reportBadHourTokens(const ApfReadContext& context)
{
    if (context.badHourTokens > 0) {
        gf_logAlert(fmt::format("{} '{}': {} invalid half-hour value{} in hh skipped", "readParkpos", context.fileLabel,
                                context.badHourTokens, context.badHourTokens == 1 ? "" : "s"));
    }
}

ApfValue<bool> gf_readApfBool(const pugi::xml_document& document, std::string_view name)
{
    ApfValue<bool> result;
    result.value = lf_parameterValue(document, name, result.found).as_bool(false);
    return result;
}

ApfValue<std::int32_t> gf_readApfInt(const pugi::xml_document& document, std::string_view name)
{
    ApfValue<std::int32_t> result;
    // pugixml's integer reading skips leading blanks, takes 0x and saturates.
    result.value = lf_parameterValue(document, name, result.found).as_int(0);
    return result;
}

ApfValue<std::string> gf_readApfString(const pugi::xml_document& document, std::string_view name)
{
    ApfValue<std::string> result;
    result.value = lf_parameterValue(document, name, result.found).value();
    return result;
}

bool gf_standSizeMatches(const ParkPos& stand, double halfWingspanNm)
{
    const double r = stand.radius;
    const double h = halfWingspanNm;
    if (!(std::isfinite(r) && std::isfinite(h) && r >= 0.0 && h >= 0.0)) {
        return false;
    }
    if (h - r > SIZE_TOLERANCE_NM) {
        return false;
    }
    const double step = h <= SMALL_TYPE_HALF_SPAN_NM ? SMALL_STEP_NM : LARGE_STEP_NM;
    const double k = std::round((r - h) / step);
    if (!(k >= std::numeric_limits<std::int32_t>::min() && k <= std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    return k == 0.0;
}

std::string qualityFactorText(QualityFactorPair factors)
{
    if (factors.real() < 0 && factors.soft() < 0) {
        return "  ";
    }
    if (factors.real() >= 45) {
        return fmt::format("{:2}", factors.real());
    }
    return fmt::format("{:2}/{:2}", factors.real(), factors.soft());
}
