/*
 * Turns an airport and its stands into XML text in memory and then writes that text to disk in one
 * go. The mode and the handmade flag decide the content: outside learned mode every stand is
 * written in full without options, while a learned file holds changes, options and the settings in
 * force. Those settings are collected beforehand in an ApfWriteSettings, so rendering reads no
 * setting globals. Rendering comes before any disk access, so a failure there leaves folders and
 * files as they were.
 */
#include "parking/apfWriter.h"

#include "core/fileUtil.h"
#include "core/geodesy.h"
#include "core/metaInfo.h"
#include "core/parameterStore.h"
#include "core/parameters.h"
#include "core/timeUtc.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace {

const char* lf_boolText(bool value)
{
    return value ? "true" : "false";
}

void lf_appendInt(pugi::xml_node parameters, const char* name, std::int64_t value)
{
    gf_appendParameterNode(parameters, name, fmt::format("{}", value));
}

void lf_appendBool(pugi::xml_node parameters, const char* name, bool value)
{
    gf_appendParameterNode(parameters, name, lf_boolText(value));
}

void lf_writeFullSet(pugi::xml_node element, const ParkPos& stand)
{
    element.append_attribute("latitude") = fmt::format("{:.6f}", stand.lat).c_str();
    element.append_attribute("longitude") = fmt::format("{:.6f}", stand.lon).c_str();
    // The heading is held in radians and written in degrees, so 1.5708 becomes "90.0". The radius
    // is likewise converted, from nautical miles to metres: 0.02 becomes "37.0". pugixml copies
    // the text, so the temporary strings may go at the end of each line.
    element.append_attribute("heading") = fmt::format("{:.1f}", stand.heading * RAD_TO_DEG).c_str();
    element.append_attribute("radius") = fmt::format("{:.1f}", stand.radius * METRES_PER_NM).c_str();
    // A heli stand carries "heli" in place of "cargo", whatever its cargo flag says.
    if (stand.heli != 0) {
        element.append_attribute("heli") = "true";
    } else {
        element.append_attribute("cargo") = lf_boolText(stand.cargo != 0);
    }
    element.append_attribute("ramp") = lf_boolText(stand.ramp != 0);
    if (stand.manual != 0) {
        element.append_attribute("manual") = "true";
    }
}

// Each change is written as a mark plus the present value. A stand that lost its cargo role gets
// cargo_change="true" with cargo="false", so a change to "no" is recorded as well.
void lf_writeChangeSet(pugi::xml_node element, const ParkPos& stand)
{
    if (stand.radius_change != 0) {
        element.append_attribute("radius_change") = "true";
        element.append_attribute("radius") = fmt::format("{:.1f}", stand.radius * METRES_PER_NM).c_str();
    }
    if (stand.cargo_change != 0) {
        element.append_attribute("cargo_change") = "true";
        element.append_attribute("cargo") = lf_boolText(stand.cargo != 0);
    }
}

// A learned file carries of an archived stand only what learning changed; a
// stand made by hand, and every stand of a handmade file, which replaces the
// archived stands, carries all of it.
void lf_writeStandAttributes(pugi::xml_node element, const ParkPos& stand, std::uint32_t mode, bool handmade)
{
    // An archived stand that is neither changed nor made by hand gets no attributes here, so its
    // element has just the id and its options.
    const bool changed = stand.radius_change != 0 || stand.cargo_change != 0;
    if (mode != APF_MODE_LEARNED || stand.manual != 0 || handmade) {
        lf_writeFullSet(element, stand);
    } else if (changed) {
        lf_writeChangeSet(element, stand);
    }
}

void lf_writeOption(pugi::xml_node element, const ParkOption& option)
{
    pugi::xml_node opt = element.append_child("opt");
    opt.append_attribute("reg") = option.reg.c_str();
    // Always, even for a registration the database knows today: its next
    // edition may drop it, and the reader prefers the database anyway.
    opt.append_attribute("airl") = option.airl.c_str();
    opt.append_attribute("type") = option.type.c_str();
    // Written for soft options only; an option without this attribute is a real one.
    if (option.real == 0) {
        opt.append_attribute("soft") = "true";
    }
    opt.append_attribute("day") = option.day;
    opt.append_attribute("hh") = gf_bitset2hours(option.hh).c_str();
    // Two callsigns share one attribute, joined by a colon: "BAW12" and "BAW34" become
    // "BAW12:BAW34". The second is written only together with a first one.
    if (!option.cs.empty()) {
        const std::string cs = option.cs2.empty() ? option.cs : option.cs + ":" + option.cs2;
        opt.append_attribute("cs") = cs.c_str();
    }
}

} // namespace

// Copies the settings at the moment of the call, so later changes to the globals do not affect a
// file being rendered from the result.
ApfWriteSettings gf_apfWriteSettingsNow(bool handmade)
{
    ApfWriteSettings settings;
    settings.handmade = handmade;
    settings.LATERAL_RANGE = RANGE.value();
    settings.AUTO_RANGE = AUTO_RANGE.value();
    settings.WEEK = WEEK.value();
    settings.PARK_FAKE = PARK_FAKE.value();
    settings.PARK_SOFT = PARK_SOFT.value();
    settings.parking_percentage = parking_percentage.value();
    settings.INITIAL_LOAD_ONLY = INITIAL_LOAD_ONLY.value();
    settings.MAX_FIT = MAX_FIT.value();
    settings.MAX_LIVE = MAX_LIVE_SEL.value();
    settings.LEARN_SOFT = LEARN_SOFT.value();
    return settings;
}

bool writeAirportParameters(pugi::xml_node document, const AirportFile& file, std::uint32_t mode,
                            const ApfWriteSettings& settings)
{
    // Only a document or an element can take child nodes. A null handle has neither type and is
    // refused here as well.
    if (document.type() != pugi::node_document && document.type() != pugi::node_element) {
        return false;
    }
    pugi::xml_node parameters = document.append_child("parameters");
    if (!parameters) {
        return false;
    }
    gf_appendParameterNode(parameters, "airport_name", file.airport_name);
    gf_appendParameterNode(parameters, "publisher", file.publisher);
    if (settings.handmade) {
        gf_appendParameterNode(parameters, "handmade", "true");
    }
    // Altitude is left out only of a learned file that is not handmade.
    if (settings.handmade || mode != APF_MODE_LEARNED) {
        lf_appendInt(parameters, "altitude", file.altitude);
    }
    lf_appendInt(parameters, "num_parkpos", static_cast<std::int64_t>(file.stands.size()));
    if (settings.handmade) {
        lf_appendInt(parameters, "Qf_real", file.Qf_real);
        lf_appendInt(parameters, "Qf_soft", file.Qf_soft);
    }
    // When no publisher is known, these three fields are added. The comparison is exact, so an
    // empty publisher does not count as unknown.
    if (file.publisher == "unknown") {
        gf_appendParameterNode(parameters, "BGLpath", file.BGLpath);
        gf_appendParameterNode(parameters, "manufacturer", file.manufacturer);
        gf_appendParameterNode(parameters, "creator", file.creator);
    }
    // The settings below describe how the options were learned, so files without options end here.
    // This is a full success, not an early failure.
    if (mode != APF_MODE_LEARNED) {
        return true;
    }
    lf_appendInt(parameters, "LATERAL_RANGE", settings.LATERAL_RANGE);
    lf_appendBool(parameters, "AUTO_RANGE", settings.AUTO_RANGE);
    lf_appendBool(parameters, "WEEK", settings.WEEK);
    lf_appendBool(parameters, "PARK_FAKE", settings.PARK_FAKE);
    lf_appendBool(parameters, "PARK_SOFT", settings.PARK_SOFT);
    lf_appendInt(parameters, "parking_percentage", settings.parking_percentage);
    lf_appendBool(parameters, "INITIAL_LOAD_ONLY", settings.INITIAL_LOAD_ONLY);
    lf_appendInt(parameters, "MAX_FIT", settings.MAX_FIT);
    lf_appendInt(parameters, "MAX_LIVE", settings.MAX_LIVE);
    lf_appendBool(parameters, "LEARN_SOFT", settings.LEARN_SOFT);
    return true;
}

std::optional<std::string> gf_renderAirportFile(const AirportFile& file, std::uint32_t mode,
                                                const ApfWriteSettings& settings)
{
    pugi::xml_document document;
    // The order of the calls is the order in the file, because each one appends its section to the
    // document: meta information, parameters, then the stands.
    if (!gf_writeMetaInfo(document) || !writeAirportParameters(document, file, mode, settings)) {
        return std::nullopt;
    }
    pugi::xml_node positions = document.append_child("parkpositions");
    for (const ParkPos& stand : file.stands) {
        pugi::xml_node element = positions.append_child("parkpos");
        element.append_attribute("id") = stand.id.c_str();
        lf_writeStandAttributes(element, stand, mode, settings.handmade);
        if (mode != APF_MODE_LEARNED) {
            continue;
        }
        for (const ParkOption& option : stand.opts) {
            // Options numbered 0 and invented ones are passed over. The stand's element is already
            // in place, so a stand whose options are all skipped still appears.
            if (option.number != 0 && option.fake == 0) {
                lf_writeOption(element, option);
            }
        }
    }
    std::ostringstream text;
    document.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
    // Moves the finished text out of the stream instead of copying it; the stream must not be used
    // afterwards.
    return std::move(text).str();
}

bool gf_writeAirportFile(const AirportFile& file, const std::filesystem::path& path, std::uint32_t mode,
                         const ApfWriteSettings& settings)
{
    const std::optional<std::string> text = gf_renderAirportFile(file, mode, settings);
    if (!text) {
        return false;
    }
    // A learned file's folder may be new: a publisher's under thirdparty.
    std::error_code ec;
    // A bare file name has no parent, and there is no folder to create for it. The overload with
    // an error code does not report failure by an exception; ec is not read, and the result comes
    // from the write alone.
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    return gf_writeFileAtomically(path, *text);
}
