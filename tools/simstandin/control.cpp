/*
 * Turns one line of text into a command on the shared world and gives back one line of JSON.
 * gf_runCommand parses the line, holds the world's lock while lf_run picks the command by name,
 * and writes a requested file once the lock is gone. The helpers check each argument as they read
 * it and throw on a bad one; gf_runCommand alone catches, and makes the exception's text the
 * answer. Events meant for later delivery are appended to world.notices, while other commands
 * change or read the world directly.
 */
#include "tools/simstandin/control.h"

#include "tools/simstandin/stands.h"
#include "tools/simstandin/svg.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace simstandin {
namespace {

using nlohmann::json;

// A command that cannot be done; its text is the answer's "error".
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The indent of -1 keeps the answer on one line, which the channel relies on. Bytes that are not
// valid UTF-8 are replaced; by default dump would throw on them, and from the catch block of
// gf_runCommand that exception would leave the function.
std::string lf_dumpAnswer(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

const char* lf_kindName(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::User: return "user";
    case ObjectKind::Ai: return "ai";
    case ObjectKind::Foreign: return "foreign";
    }
    return "?";
}

// The stand the object stands on, null fields when none; only with stands.
void lf_addStand(json& object, const World& world, const SimObject& o)
{
    const StandMatch match = gf_standNear(world.stands(), o.latDeg, o.lonDeg, o.headingDeg);
    if (match.stand == nullptr) {
        object["stand"] = nullptr;
        object["standOffsetM"] = nullptr;
        object["standHeadingDiffDeg"] = nullptr;
        return;
    }
    object["stand"] = match.stand->id;
    object["standOffsetM"] = match.offsetM;
    object["standHeadingDiffDeg"] = match.headingDiffDeg;
}

// Reads the live object, so the caller must hold the world's lock. Height above ground and the
// ground flag are asked of the world instead of being copied from a field.
json lf_objectJson(const World& world, const SimObject& o)
{
    json lights{{"mask", o.lights}};
    for (const auto& light : LIGHT_NAMES) {
        // A bit that has no entry in LIGHT_NAMES shows up only in "mask".
        lights[light.name] = (o.lights & light.bit) != 0;
    }
    json object{
        {"id", o.id},
        {"kind", lf_kindName(o.kind)},
        {"title", o.title},
        {"tailNumber", o.atcId},
        {"atcModel", o.atcModel},
        {"latDeg", o.latDeg},
        {"lonDeg", o.lonDeg},
        {"altitudeFt", o.altitudeFt},
        {"aglFt", world.aglFt(o)},
        {"headingDeg", o.headingDeg},
        {"pitchDeg", o.pitchDeg},
        {"bankDeg", o.bankDeg},
        {"onGround", world.onGround(o)},
        {"groundSpeedKt", o.groundSpeedKt},
        {"trueAirspeedKt", o.trueAirspeedKt},
        {"verticalSpeedFps", o.verticalSpeedFps},
        {"lights", lights},
        {"gearDown", o.gearDown},
        {"flapsPct", o.flapsPct},
        {"spoilersPct", o.spoilersPct},
        {"throttlePct", o.throttlePct},
        {"enginesRunning", o.enginesRunning},
        {"frozen", {{"latLon", o.freezeLatLon}, {"altitude", o.freezeAltitude}, {"attitude", o.freezeAttitude}}},
        {"released", o.released},
        {"flightPlan", o.flightPlan},
        {"positionUpdates", o.positionUpdates},
        {"staticCgFt", o.staticCgFt}};
    // Without stands the three keys are left out entirely, so a reader can tell a world with no
    // stand data from an object that is on no stand, which has nulls.
    if (!world.stands().empty()) {
        lf_addStand(object, world, o);
    }
    return object;
}

// Both bounds are allowed, so a heading may be 0 or 360. The type is tested first because
// get<double> throws its own, less helpful error on a string. A missing key makes at() throw,
// which also ends up as an error answer.
double lf_number(const json& command, const char* key, double low, double high)
{
    const auto& value = command.at(key);
    if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < low ||
        value.get<double>() > high) {
        throw CommandError(fmt::format("{} must be a number from {} to {}", key, low, high));
    }
    return value.get<double>();
}

// Takes only JSON true or false; 1 and "true" are refused.
bool lf_flag(const json& command, const char* key)
{
    const auto& value = command.at(key);
    if (!value.is_boolean()) {
        throw CommandError(fmt::format("{} must be true or false", key));
    }
    return value.get<bool>();
}

std::string lf_text(const json& command, const char* key)
{
    const auto& value = command.at(key);
    if (!value.is_string()) {
        throw CommandError(fmt::format("{} must be a string", key));
    }
    return value.get<std::string>();
}

// The fallback is for a missing key only; a present but bad value is an error. The range check has
// to come before the cast, since converting a double outside the target's range is undefined. A
// fraction is cut off: 7.9 gives 7.
std::uint32_t lf_u32(const json& command, const char* key, std::uint32_t fallback)
{
    return command.contains(key) ? static_cast<std::uint32_t>(lf_number(command, key, 0.0, 4294967295.0)) : fallback;
}

json lf_list(World& world)
{
    const auto zulu = world.zulu();
    json objects = json::array();
    for (const auto& [id, object] : world.objects()) {
        objects.push_back(lf_objectJson(world, object));
    }
    return {{"flightRunning", world.flightRunning},
            {"sessionOpen", world.sessionOpen},
            {"client", world.clientName},
            {"zulu", {{"secondsOfDay", zulu.secondsOfDay}, {"dayOfYear", zulu.dayOfYear}, {"year", zulu.year}}},
            {"objects", objects}};
}

// Changes just the fields that the command names; the others keep their values.
json lf_moveUser(World& world, const json& command)
{
    SimObject& user = world.user();
    if (command.contains("latDeg")) {
        user.latDeg = lf_number(command, "latDeg", -90.0, 90.0);
    }
    if (command.contains("lonDeg")) {
        user.lonDeg = lf_number(command, "lonDeg", -180.0, 180.0);
    }
    if (command.contains("altitudeFt")) {
        user.altitudeFt = lf_number(command, "altitudeFt", -1500.0, 60000.0);
    }
    if (command.contains("headingDeg")) {
        user.headingDeg = lf_number(command, "headingDeg", 0.0, 360.0);
    }
    if (command.contains("groundSpeedKt")) {
        user.groundSpeedKt = lf_number(command, "groundSpeedKt", 0.0, 1000.0);
        // The command has no key for airspeed, so it follows the ground speed.
        user.trueAirspeedKt = user.groundSpeedKt;
    }
    if (command.contains("onGround")) {
        user.userOnGround = lf_flag(command, "onGround");
    }
    // Comes after all the fields are set, so that it works on the complete new state. The answer
    // is built last and shows the user as these two calls leave it.
    world.settleUser();
    world.noteMoved(user);
    return {{"user", lf_objectJson(world, user)}};
}

// The file a command makes: written after the world is unlocked.
struct FileToWrite {
    // Empty means that there is nothing to write; gf_runCommand tests this and not the text, so a
    // command that fills in the text must also set a path.
    std::string path;
    std::string text;
};

json lf_trace(World& world, const std::string& name, const json& command, FileToWrite& file)
{
    if (name == "trace-start") {
        world.trace.start(command.contains("stillEveryS") ? lf_number(command, "stillEveryS", 0.0, 86400.0) : 0.0);
        return json::object();
    }
    if (name == "trace-stop") {
        world.trace.stop();
        return {{"rows", world.trace.rows().size()}};
    }
    const std::string format = command.contains("format") ? lf_text(command, "format") : "csv";
    if (format != "csv" && format != "json") {
        throw CommandError("format must be \"csv\" or \"json\"");
    }
    // Built under the same lock as the counts below, so the text and the counts describe the same
    // moment. Dumping does not stop a recording.
    std::string text = format == "csv" ? world.trace.csv() : world.trace.json();
    json answer{{"rows", world.trace.rows().size()},
                {"dropped", world.trace.dropped()},
                {"recording", world.trace.recording()}};
    if (command.contains("path")) {
        file.path = lf_text(command, "path");
        if (file.path.empty()) {
            // An empty path would look like no file to gf_runCommand, and the caller would get
            // neither a file nor the text.
            throw CommandError("path is empty");
        }
        file.text = std::move(text);
        answer["path"] = file.path;
    } else {
        answer["text"] = std::move(text);
    }
    return answer;
}

// The answer's fields besides "ok".
json lf_run(World& world, const std::string& svgPath, const json& command, FileToWrite& file)
{
    const std::string name = lf_text(command, "cmd");
    if (name == "list") {
        return lf_list(world);
    }
    if (name == "user") {
        return lf_moveUser(world, command);
    }
    if (name == "flight") {
        // Sets the state at once and also queues a notice with the same value, even if the flight
        // was already in that state.
        world.flightRunning = lf_flag(command, "running");
        Notice notice;
        notice.kind = Notice::Kind::SimRunning;
        notice.running = world.flightRunning;
        world.notices.push_back(notice);
        return json::object();
    }
    if (name == "loaded") {
        Notice notice;
        notice.kind = Notice::Kind::FlightLoaded;
        notice.fileName = "flights\\stand-in.FLT";
        if (command.contains("file")) {
            notice.fileName = lf_text(command, "file");
        }
        if (command.contains("record")) {
            const auto record = lf_text(command, "record");
            if (record != "filename" && record != "event") {
                throw CommandError("record must be \"filename\" or \"event\"");
            }
            notice.asFilenameRecord = record == "filename";
        }
        world.notices.push_back(notice);
        return json::object();
    }
    if (name == "quit") {
        // With a session open, the quit is queued as a notice and quitRequested is left alone
        // here; with none, the flag is set directly.
        if (world.sessionOpen) {
            Notice notice;
            notice.kind = Notice::Kind::Quit;
            world.notices.push_back(notice);
        } else {
            world.quitRequested = true;
        }
        return json::object();
    }
    if (name == "refuse-title") {
        // Insert and erase both use the uppercase form, so a refusal can be lifted with different
        // letter case. Leaving out "refuse" means true.
        const auto title = gf_upper(lf_text(command, "title"));
        if (!command.contains("refuse") || lf_flag(command, "refuse")) {
            world.refusedTitles.insert(title);
        } else {
            world.refusedTitles.erase(title);
        }
        return json::object();
    }
    if (name == "exception") {
        // Checked here because lf_u32 would quietly turn a missing key into 0, as it does on
        // purpose for "sendId" and "index".
        if (!command.contains("exception")) {
            throw CommandError("exception is missing");
        }
        Notice notice;
        notice.kind = Notice::Kind::Exception;
        notice.exception = lf_u32(command, "exception", 0);
        notice.sendId = lf_u32(command, "sendId", 0);
        notice.index = lf_u32(command, "index", 0);
        world.notices.push_back(notice);
        return json::object();
    }
    if (name == "svg") {
        // A given "path" replaces the start option's file for this command only.
        file.path = command.contains("path") ? lf_text(command, "path") : svgPath;
        if (file.path.empty()) {
            throw CommandError("no picture file: start with --svg FILE or give \"path\"");
        }
        file.text = gf_sceneSvg(world);
        return {{"path", file.path}};
    }
    if (name == "faults") {
        return {{"faults", world.clientFaults}};
    }
    if (name == "calls") {
        const auto since = lf_u32(command, "since", 0);
        // The log comes as JSON text and is parsed so that its fields become the answer's own. It
        // has to be an object, or gf_runCommand could not add "ok" to it.
        return json::parse(world.calls.since(since));
    }
    if (name == "trace-start" || name == "trace-stop" || name == "trace-dump") {
        return lf_trace(world, name, command, file);
    }
    throw CommandError(fmt::format("unknown command \"{}\"", name));
}

} // namespace

std::string gf_runCommand(SharedWorld& world, const std::string& svgPath, std::string_view line)
{
    try {
        json command;
        const auto first = line.find_first_not_of(" \t\r");
        // Only an opening brace selects JSON. A line such as [1] is taken as a bare name and
        // answered as an unknown command.
        if (first != std::string_view::npos && line[first] == '{') {
            command = json::parse(line);
        } else {
            // By hand: the bare name.
            const auto last = line.find_last_not_of(" \t\r");
            // Trims both ends: for "  list \r", first is 2 and last is 5, so 4 characters are
            // kept, "list". A blank line gives an empty name, which lf_run rejects as unknown.
            command = {{"cmd", first == std::string_view::npos ? "" : line.substr(first, last - first + 1)}};
        }
        if (!command.is_object() || !command.contains("cmd")) {
            throw CommandError("a command is a JSON object with \"cmd\"");
        }
        FileToWrite file;
        json answer;
        {
            // The inner scope ends the lock before the file is written and the answer is dumped,
            // so slow disk work does not hold up other users of the world.
            auto locked = world.lock();
            answer = lf_run(*locked, svgPath, command, file);
        }
        if (!file.path.empty()) {
            // An exception from here also becomes an answer with "ok" false, although the command
            // itself has already run.
            gf_writeFile(file.path, file.text);
        }
        answer["ok"] = true;
        return lf_dumpAnswer(answer);
    } catch (const std::exception& e) {
        return lf_dumpAnswer(json{{"ok", false}, {"error", e.what()}});
    }
}

} // namespace simstandin
