/*
 * Turns a scenario's JSON text into a Scenario, or throws with a message that names the field at
 * fault. gf_loadScenario reads the file and passes its text and folder to gf_parseScenario, which
 * fills each part through a reader such as lf_user or lf_foreign. The readers check the keys with
 * lf_onlyKeys first, then fetch values through typed getters that supply a fallback for an absent
 * key and end in lf_bad for a wrong type or range. The calendar functions turn the zulu text into
 * Unix seconds and double as its validity check. No state is kept between calls.
 */
#include "tools/simstandin/scenario.h"

#include "tools/simstandin/terrain.h"
#include "tools/simstandin/world.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <stdexcept>

namespace simstandin {
namespace {

using nlohmann::json;

// Does not return, so a caller may use the value it has just checked without an else branch.
// `where` is the place in the document, which gives messages like "scenario: airports[2]: latDeg
// is missing".
[[noreturn]] void lf_bad(std::string_view where, std::string_view why)
{
    throw std::invalid_argument(fmt::format("scenario: {}: {}", where, why));
}

// A typo in a key would otherwise silently leave a default in place.
void lf_onlyKeys(const json& object, std::string_view where, std::initializer_list<std::string_view> keys)
{
    // This is also the type check for the readers: they call it before any getter, so the getters
    // can rely on having an object to search.
    if (!object.is_object()) {
        lf_bad(where, "not an object");
    }
    for (const auto& item : object.items()) {
        bool known = false;
        for (const auto key : keys) {
            // The comparison is exact, so a key in another case counts as unknown.
            known = known || item.key() == key;
        }
        if (!known) {
            lf_bad(where, fmt::format("unknown key \"{}\"", item.key()));
        }
    }
}

// The fallback is returned without a range check; only a value from the file is held to low..high,
// both ends included.
double lf_number(const json& object, const char* key, std::string_view where, double fallback, double low, double high)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        return fallback;
    }
    // The finite check has to come before the range check, since NaN compares false with both
    // limits and would pass as a valid number.
    if (!found->is_number() || !std::isfinite(found->get<double>())) {
        lf_bad(where, fmt::format("{} is not a number", key));
    }
    const double value = found->get<double>();
    if (value < low || value > high) {
        lf_bad(where, fmt::format("{} {} is outside {} to {}", key, value, low, high));
    }
    return value;
}

double lf_required(const json& object, const char* key, std::string_view where, double low, double high)
{
    // After this check the fallback of 0.0 below can't be reached. A key that is present with a
    // null value passes here and is then refused by lf_number as not a number.
    if (!object.contains(key)) {
        lf_bad(where, fmt::format("{} is missing", key));
    }
    return lf_number(object, key, where, 0.0, low, high);
}

// An empty string is accepted; callers that can't use one, such as lf_model and lf_stands, test
// for it themselves.
std::string lf_text(const json& object, const char* key, std::string_view where, std::string fallback)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        return fallback;
    }
    if (!found->is_string()) {
        lf_bad(where, fmt::format("{} is not a string", key));
    }
    return found->get<std::string>();
}

bool lf_flag(const json& object, const char* key, std::string_view where, bool fallback)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        return fallback;
    }
    // Only JSON true and false count; 0 and 1 are numbers and are refused.
    if (!found->is_boolean()) {
        lf_bad(where, fmt::format("{} is not true or false", key));
    }
    return found->get<bool>();
}

std::uint32_t lf_objectId(const json& object, std::string_view where, std::uint32_t fallback)
{
    // The limits keep the cast in range: 4.0e9 is below 2^32 (4294967296), and 0 is refused. A
    // fraction is cut off, so 7.9 becomes 7.
    return static_cast<std::uint32_t>(lf_number(object, "objectId", where, fallback, 1.0, 4.0e9));
}

std::uint32_t lf_lights(const json& object, std::string_view where)
{
    const auto found = object.find("lights");
    if (found == object.end()) {
        return 0;
    }
    if (!found->is_array()) {
        lf_bad(where, "lights is not a list of names");
    }
    std::uint32_t mask = 0;
    for (const auto& item : *found) {
        // 0 stands for "no match", so each entry of LIGHT_NAMES needs a bit that isn't zero. An
        // item that is not a string matches nothing and is reported the same way as an unknown
        // name.
        std::uint32_t bit = 0;
        for (const auto& light : LIGHT_NAMES) {
            if (item.is_string() && item.get<std::string>() == light.name) {
                bit = light.bit;
            }
        }
        if (bit == 0) {
            lf_bad(where, fmt::format("unknown light {}", item.dump()));
        }
        // A name listed twice sets the same bit again and does no harm.
        mask |= bit;
    }
    return mask;
}

// Optional texts and the id fall back to UserSetup's own initial values, so those defaults are
// kept in one place. Only the position must be given.
UserSetup lf_user(const json& object)
{
    constexpr std::string_view where = "user";
    lf_onlyKeys(object, where,
                {"objectId", "title", "atcModel", "atcId", "latDeg", "lonDeg", "headingDeg", "altitudeFt", "onGround",
                 "groundSpeedKt", "lights"});
    UserSetup user;
    user.objectId = lf_objectId(object, where, user.objectId);
    user.title = lf_text(object, "title", where, user.title);
    user.atcModel = lf_text(object, "atcModel", where, user.atcModel);
    user.atcId = lf_text(object, "atcId", where, user.atcId);
    user.latDeg = lf_required(object, "latDeg", where, -90.0, 90.0);
    user.lonDeg = lf_required(object, "lonDeg", where, -180.0, 180.0);
    user.headingDeg = lf_number(object, "headingDeg", where, 0.0, 0.0, 360.0);
    user.altitudeFt = lf_number(object, "altitudeFt", where, 0.0, -1500.0, 60000.0);
    user.onGround = lf_flag(object, "onGround", where, true);
    user.groundSpeedKt = lf_number(object, "groundSpeedKt", where, 0.0, 0.0, 1000.0);
    user.lights = lf_lights(object, where);
    return user;
}

AirportSetup lf_airport(const json& object, std::size_t index)
{
    const std::string where = fmt::format("airports[{}]", index);
    lf_onlyKeys(object, where, {"icao", "latDeg", "lonDeg", "elevationFt"});
    AirportSetup airport;
    airport.icao = lf_text(object, "icao", where, "");
    airport.latDeg = lf_required(object, "latDeg", where, -90.0, 90.0);
    airport.lonDeg = lf_required(object, "lonDeg", where, -180.0, 180.0);
    airport.elevationFt = lf_number(object, "elevationFt", where, 0.0, -1500.0, 20000.0);
    return airport;
}

ForeignSetup lf_foreign(const json& object, std::size_t index)
{
    const std::string where = fmt::format("foreign[{}]", index);
    lf_onlyKeys(object, where, {"objectId", "title", "atcId", "latDeg", "lonDeg", "headingDeg", "aglFt"});
    // Checked here because lf_objectId would return its fallback of 0 unchecked, and aircraft
    // without an id would then share that 0.
    if (!object.contains("objectId")) {
        lf_bad(where, "objectId is missing");
    }
    ForeignSetup foreign;
    foreign.objectId = lf_objectId(object, where, 0);
    foreign.title = lf_text(object, "title", where, "Simulator Traffic");
    foreign.atcId = lf_text(object, "atcId", where, "");
    foreign.latDeg = lf_required(object, "latDeg", where, -90.0, 90.0);
    foreign.lonDeg = lf_required(object, "lonDeg", where, -180.0, 180.0);
    foreign.headingDeg = lf_number(object, "headingDeg", where, 0.0, 0.0, 360.0);
    foreign.aglFt = lf_number(object, "aglFt", where, 0.0, -100.0, 60000.0);
    return foreign;
}

ModelSetup lf_model(const json& object, std::size_t index)
{
    const std::string where = fmt::format("models[{}]", index);
    lf_onlyKeys(object, where, {"title", "staticCgFt", "staticPitchRad"});
    ModelSetup model;
    model.title = lf_text(object, "title", where, "");
    if (model.title.empty()) {
        lf_bad(where, "title is missing");
    }
    // The fallback is the value ModelSetup starts with, so a model may give just one of the two
    // figures.
    model.staticCgFt = lf_number(object, "staticCgFt", where, model.staticCgFt, 1.0, 35.0);
    model.staticPitchRad = lf_number(object, "staticPitchRad", where, model.staticPitchRad, -1.0, 1.0);
    return model;
}

// An absent key gives an empty list. `read` gets the item and its index, and the index goes into
// the error text, so a fault in the third airport is reported for airports[2].
template <typename T, typename Read>
std::vector<T> lf_list(const json& root, const char* key, Read read)
{
    std::vector<T> items;
    const auto found = root.find(key);
    if (found == root.end()) {
        return items;
    }
    if (!found->is_array()) {
        lf_bad(key, "not a list");
    }
    for (std::size_t i = 0; i < found->size(); ++i) {
        items.push_back(read((*found)[i], i));
    }
    return items;
}

// Reads exactly `count` digits. The caller must have checked that offset + count lies within the
// text. from_chars takes no blank or sign for an unsigned value, and the end check catches a field
// like "1x", where it stops early.
unsigned lf_digits(std::string_view text, std::size_t offset, std::size_t count)
{
    unsigned value = 0;
    const char* first = text.data() + offset;
    const auto [end, ec] = std::from_chars(first, first + count, value);
    if (ec != std::errc{} || end != first + count) {
        throw std::invalid_argument(fmt::format("zulu time \"{}\" is not YYYY-MM-DDTHH:MM:SSZ", text));
    }
    return value;
}

// Picks the folder of a relative file, standsDir before baseDir, and adds the field's name to a
// failure. An absolute name uses neither folder.
std::vector<StandSetup> lf_stands(const std::string& file, const std::filesystem::path& baseDir,
                                  const std::filesystem::path& standsDir)
{
    if (file.empty()) {
        lf_bad("standsFile", "is empty");
    }
    const std::filesystem::path name(file);
    const std::filesystem::path path = name.is_absolute() ? name : (standsDir.empty() ? baseDir : standsDir) / name;
    try {
        return gf_loadStandsFile(path);
    } catch (const std::runtime_error& e) {
        std::string hint;
        // The hint is given only where it can help: the name is relative, no stands folder was
        // given, and nothing exists at the path that was tried.
        if (!name.is_absolute() && standsDir.empty() && !std::filesystem::exists(path)) {
            hint = " (a relative standsFile is read beside the scenario, or from --stands-dir when given)";
        }
        throw std::runtime_error(fmt::format("scenario: standsFile: {}{}", e.what(), hint));
    }
}

} // namespace

// Counts in eras of 400 years (146097 days) with years that begin in March; 719468 moves day 0 to
// 1970-01-01. For 2000-02-29 the year is 1999, era 4, yearOfEra 399 and dayOfYear 365, so dayOfEra
// is 146096 and the result 584388 + 146096 - 719468 = 11016. A day past the month's end is not
// refused, it runs on into the next month.
std::int64_t gf_daysFromCivil(const CivilDate& date)
{
    // Days before March 1 count to the previous year, so leap days end a year.
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    // Division truncates towards zero, so negative years are shifted first: year -1 must fall in
    // era -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t monthFromMarch = date.month > 2 ? date.month - 3 : date.month + 9;
    // Gives the days before the month, counted from March: 0 for March, 31 for April, 61 for May,
    // 337 for February.
    const std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + date.day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of gf_daysFromCivil. Day 11016 gives dayOfEra 146096, yearOfEra 399, dayOfYear 365
// and monthFromMarch 11, which is day 29 of month 2; January and February then add the year back,
// giving 2000.
CivilDate gf_civilFromDays(std::int64_t days)
{
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // The corrections take out the leap days before dividing by 365. Without them the last days of
    // an era would land in a year too late.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    CivilDate date;
    date.day = static_cast<unsigned>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    date.month = static_cast<unsigned>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    date.year = yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}

std::int64_t gf_parseZulu(std::string_view text)
{
    // 2025-06-01T12:30:00Z
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z') {
        throw std::invalid_argument(fmt::format("zulu time \"{}\" is not YYYY-MM-DDTHH:MM:SSZ", text));
    }
    // The length and separators are checked above, so these offsets lie within the text.
    const CivilDate date{lf_digits(text, 0, 4), lf_digits(text, 5, 2), lf_digits(text, 8, 2)};
    const unsigned hour = lf_digits(text, 11, 2);
    const unsigned minute = lf_digits(text, 14, 2);
    const unsigned second = lf_digits(text, 17, 2);
    // The round trip finds days the month doesn't have: 2025-02-30 is counted as March 2, comes
    // back as day 2 and differs from 30. A second of 60 is refused too.
    if (date.month < 1 || date.month > 12 || date.day < 1 || hour > 23 || minute > 59 || second > 59 ||
        gf_civilFromDays(gf_daysFromCivil(date)).day != date.day) {
        throw std::invalid_argument(fmt::format("zulu time \"{}\" is not a valid time", text));
    }
    return gf_daysFromCivil(date) * 86400 + hour * 3600 + minute * 60 + second;
}

Scenario gf_parseScenario(std::string_view text, const std::filesystem::path& baseDir,
                          const std::filesystem::path& standsDir)
{
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        throw std::invalid_argument(fmt::format("scenario: not JSON: {}", e.what()));
    }
    lf_onlyKeys(root, "scenario", {"zulu", "user", "airports", "airportsFile", "foreign", "models", "standsFile"});
    // Of the defaults only the current time can survive, when "zulu" is absent; the user and the
    // lists are replaced below.
    Scenario scenario = gf_defaultScenario();
    if (root.contains("zulu")) {
        try {
            scenario.zuluUnixS = gf_parseZulu(lf_text(root, "zulu", "zulu", ""));
        } catch (const std::invalid_argument& e) {
            lf_bad("zulu", e.what());
        }
    }
    if (!root.contains("user")) {
        lf_bad("user", "missing");
    }
    scenario.user = lf_user(root["user"]);
    // Replaces the default airport even when the key is absent, so a scenario without airports has
    // none.
    scenario.airports = lf_list<AirportSetup>(root, "airports", lf_airport);
    scenario.airportsFile = lf_text(root, "airportsFile", "airportsFile", "");
    if (!scenario.airportsFile.empty()) {
        // A listed airport replaces the file's of that ident: two reference
        // points of one field would put a step into its terrain.
        std::set<std::string> listed;
        for (const auto& airport : scenario.airports) {
            listed.insert(gf_upper(airport.icao));
        }
        // An absolute airportsFile overrides baseDir, as the path operator defines. Idents are
        // compared in upper case, and only with the listed airports, not with each other within
        // the file.
        for (auto& airport : gf_loadAirportsCsv(baseDir / std::filesystem::path(scenario.airportsFile))) {
            if (!listed.contains(gf_upper(airport.icao))) {
                scenario.airports.push_back(std::move(airport));
            }
        }
    }
    scenario.foreign = lf_list<ForeignSetup>(root, "foreign", lf_foreign);
    scenario.models = lf_list<ModelSetup>(root, "models", lf_model);
    scenario.standsFile = lf_text(root, "standsFile", "standsFile", "");
    // Tests for the key, not for a text, so that "standsFile": "" is reported as empty instead of
    // running without stands.
    if (root.contains("standsFile")) {
        scenario.stands = lf_stands(scenario.standsFile, baseDir, standsDir);
    }
    // Starts with the user's id, so a clash with the user aircraft is found as well. With the
    // default id of 1, a foreign aircraft numbered 1 is refused.
    std::set<std::uint32_t> ids{scenario.user.objectId};
    for (const auto& foreign : scenario.foreign) {
        if (!ids.insert(foreign.objectId).second) {
            lf_bad("foreign", fmt::format("object id {} is used twice", foreign.objectId));
        }
    }
    return scenario;
}

Scenario gf_loadScenario(const std::filesystem::path& path, const std::filesystem::path& standsDir)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error(fmt::format("cannot read the scenario {}", path.string()));
    }
    std::ostringstream text;
    // An empty file leaves the text empty, which the parser then reports as not JSON.
    text << file.rdbuf();
    return gf_parseScenario(text.str(), path.parent_path(), standsDir);
}

// The remaining user fields keep UserSetup's values, among them onGround. The one airport lies
// about 500 m from the user and gives the terrain its elevation there.
Scenario gf_defaultScenario()
{
    Scenario scenario;
    scenario.user.latDeg = 47.4612;
    scenario.user.lonDeg = 8.5536;
    scenario.user.headingDeg = 280.0;
    scenario.airports.push_back({"LSZH", 47.4647, 8.5492, 1416.0});
    scenario.zuluUnixS =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return scenario;
}

} // namespace simstandin
