#include "parking/apfFormat.h"

#include "core/log.h"
#include "core/timeUtc.h"
#include "parking/apfLimits.h"
#include "refdata/dbaseQueries.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>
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

// The first attribute of each name, as xml_node::attribute finds it, in one
// pass over the element's attributes instead of one pass per name.
template <typename Fields, std::size_t N>
Fields lf_findAttributes(pugi::xml_node element,
                         const std::array<std::pair<std::string_view, pugi::xml_attribute Fields::*>, N>& names)
{
    Fields fields;
    for (const pugi::xml_attribute attribute : element.attributes()) {
        const std::string_view name = attribute.name();
        for (const auto& [wanted, field] : names) {
            if (name == wanted) {
                if (!(fields.*field)) {
                    fields.*field = attribute;
                }
                break;
            }
        }
    }
    return fields;
}

struct OptAttributes {
    pugi::xml_attribute reg, airl, type, cs, hh, day, soft;
};

constexpr std::array<std::pair<std::string_view, pugi::xml_attribute OptAttributes::*>, 7> OPT_ATTRIBUTES{{
    {"reg", &OptAttributes::reg},
    {"airl", &OptAttributes::airl},
    {"type", &OptAttributes::type},
    {"soft", &OptAttributes::soft},
    {"day", &OptAttributes::day},
    {"hh", &OptAttributes::hh},
    {"cs", &OptAttributes::cs},
}};

struct ParkposAttributes {
    pugi::xml_attribute latitude, longitude, radius, heading, heli, ramp, cargo;
};

constexpr std::array<std::pair<std::string_view, pugi::xml_attribute ParkposAttributes::*>, 7> PARKPOS_ATTRIBUTES{{
    {"latitude", &ParkposAttributes::latitude},
    {"longitude", &ParkposAttributes::longitude},
    {"heading", &ParkposAttributes::heading},
    {"radius", &ParkposAttributes::radius},
    {"heli", &ParkposAttributes::heli},
    {"cargo", &ParkposAttributes::cargo},
    {"ramp", &ParkposAttributes::ramp},
}};

// Whether text is a plain decimal: an optional '-', digits, and optionally
// '.' and more digits. The files write their numbers so.
bool lf_isPlainDecimal(std::string_view text)
{
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? "0" : text.substr(point + 1);
    const auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return digits(whole) && digits(fraction);
}

// A plain decimal through from_chars, which rounds exactly as strtod does in
// the C locale but several times faster; any other text (blanks, '+', "0x",
// exponents, nan, inf, trailing text) as pugixml reads it, so every text
// keeps its value.
double lf_readDouble(pugi::xml_attribute attribute)
{
    const std::string_view text = attribute.value();
    if (lf_isPlainDecimal(text)) {
        double value = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc{} && end == text.data() + text.size()) {
            return value;
        }
    }
    return attribute.as_double(0.0);
}

OptionCodes lf_optionCodes(const OptAttributes& a, const ReferenceData& data)
{
    OptionCodes codes;
    const std::string_view cs = a.cs.value();
    if (const std::size_t colon = cs.find(':'); colon != std::string_view::npos) {
        codes.cs = cs.substr(0, colon);
        codes.cs2 = cs.substr(colon + 1);
    } else {
        codes.cs = cs;
    }
    // The database wins over the file for a registration it knows; the file's
    // codes keep an option whose registration the database has dropped.
    const std::string_view reg = a.reg.value();
    if (!reg.empty()) {
        if (const auto record = gf_findRegcode(data, std::string(reg))) {
            codes.airl = record->opr.empty() ? record->airl : record->opr;
            codes.type = record->type;
            return codes;
        }
    }
    codes.airl = a.airl.value();
    codes.type = a.type.value();
    return codes;
}

} // namespace

StandRead readParkpos(std::vector<ParkPos>& stands, pugi::xml_node parkpos, const std::string& id, std::uint32_t origin,
                      ApfReadContext& context)
{
    const ParkposAttributes a = lf_findAttributes(parkpos, PARKPOS_ATTRIBUTES);
    const double latDeg = lf_readDouble(a.latitude);
    const double lonDeg = lf_readDouble(a.longitude);
    if (latDeg == 0.0 && lonDeg == 0.0) {
        return StandRead::AtOrigin;
    }
    const double radiusMetres = lf_readDouble(a.radius);
    const double headingDeg = lf_readDouble(a.heading);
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
    stand.heli = a.heli.as_bool(false) ? 1 : 0;
    stand.ramp = a.ramp.as_bool(false) ? 1 : 0;
    stand.cargo = a.cargo.as_bool(false) ? 1 : 0;
    stands.push_back(std::move(stand));
    return StandRead::Added;
}

ParkOption readParkOption(pugi::xml_node opt, std::uint32_t number, std::uint32_t origin, ApfReadContext& context)
{
    const OptAttributes a = lf_findAttributes(opt, OPT_ATTRIBUTES);
    OptionCodes codes = lf_optionCodes(a, context.data);
    ParkOption option;
    option.airl = std::move(codes.airl);
    option.type = std::move(codes.type);
    option.reg = a.reg.value();
    option.cs = std::move(codes.cs);
    option.cs2 = std::move(codes.cs2);
    option.hh = gf_readApfHours(a.hh.value(), context);
    option.number = number;
    option.day = gf_apfDay(a.day.as_llong(0));
    option.origin = origin;
    option.real = a.soft.as_bool(false) ? 0u : 1u;
    return option;
}

OptionCodes parseParkposCodes(pugi::xml_node opt, const ReferenceData& data)
{
    return lf_optionCodes(lf_findAttributes(opt, OPT_ATTRIBUTES), data);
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
