/*
 * Keeps the list of park airports, picks the park airport from it or from the ground position, and
 * decides when to leave it. The order of engine.nearbyAirports carries meaning: the choice in the
 * air, the write to the file and the distance query look only at its first entry.
 * findParkAirportOnGround sets engine.userAirport, and checkParkAirportInSight acts only once that
 * is set, asking the hooks to remove the traffic. engine.failedParkAirport links the two phases by
 * keeping an airport whose file did not load from being picked again at once.
 */
#include "traffic/parkAirports.h"

#include "core/fileUtil.h"
#include "core/geodesy.h"
#include "core/log.h"
#include "core/messageSink.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/textUtil.h"
#include "core/timeUtc.h"
#include "refdata/airports.h"
#include "traffic/standIndex.h"
#include "traffic/standSearch.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// More entries than this cost noticeable time at every 16-s sort.
constexpr std::size_t MANY_PARK_AIRPORTS = 3000;

std::string lf_parkAirportsFileName()
{
    return gf_pathToUtf8(g_parkAirportsFile.filename());
}

// Both limits are inclusive and both must hold, so an airport straight below is still out of sight
// when the user is too high.
bool lf_userInSight(double distNm, double heightAboveGroundFt)
{
    return distNm <= AIRP_RANGE.value() && heightAboveGroundFt <= AIRP_HEIGHT.value();
}

// Gives end() when no entry has the code. The comparison is exact, including upper and lower case.
std::list<ParkAirport>::iterator lf_findEntry(TrafficEngine& engine, const std::string& code)
{
    return std::find_if(engine.nearbyAirports.begin(), engine.nearbyAirports.end(),
                        [&](const ParkAirport& entry) { return entry.icao == code; });
}

// One line of the file into the list, or why not.
bool lf_readParkAirportLine(TrafficEngine& engine, const std::string& line, std::set<std::string>& seen)
{
    // Blank, malformed and doubled lines are skipped but count as success; only an unknown code
    // makes the result false.
    if (gf_trimWhitespace(line).empty()) {
        return true;
    }
    const std::vector<std::string> fields = gf_splitAtComma(line);
    // One or two fields are accepted: "EDDF,A12" has two, while "EDDF,A12,x" has three and is
    // skipped.
    if (fields.size() > 2) {
        gf_logAlert(fmt::format("{}:{} wrong syntax, skipped", lf_parkAirportsFileName(), line));
        return true;
    }
    const Airport* airport = gf_findAirport(engine.referenceData, fields[0]);
    if (airport == nullptr) {
        gf_reportMessage(fmt::format("airport {} is unknown", fields[0]));
        return false;
    }
    // The first line of a code wins: after "EDDF,A1" a later "EDDF,B2" is dropped and A1 stays the
    // reserved stand.
    if (!seen.insert(fields[0]).second) {
        gf_logAlert(fmt::format("{}:{} double, skipped", lf_parkAirportsFileName(), fields[0]));
        return true;
    }
    // The distance is a placeholder until the list is next sorted by distance.
    engine.nearbyAirports.push_back(
        ParkAirport{fields[0], fields.size() == 2 ? fields[1] : std::string(), gf_airportPosition(*airport), 0.0});
    return true;
}

bool lf_readMyParkAirports(TrafficEngine& engine)
{
    engine.nearbyAirports.clear();
    // Forgetting the failed airport here is what lets a re-read try its file again.
    engine.failedParkAirport = ParkAirport{};
    bool result = true;
    try {
        std::error_code ec;
        // A missing file is no failure: the result stays true and the list is filled from the
        // third-party folder alone.
        if (!fs::exists(g_parkAirportsFile, ec)) {
            gf_logLine(gf_pathToUtf8(g_parkAirportsFile) + " not found");
        } else {
            std::set<std::string> seen;
            for (const std::string& line : gf_readLinesFromFile(g_parkAirportsFile, 64)) {
                // The call stands left of && so that it runs for every line. The other way round,
                // the first unknown code would stop all later lines from entering the list.
                result = lf_readParkAirportLine(engine, line, seen) && result;
            }
        }
        // Counted before the third-party airports are added, so both the log line and the warning
        // speak of the file's entries only.
        const std::size_t count = engine.nearbyAirports.size();
        if (count > 0) {
            gf_logLine(fmt::format("{} park airport{} read from '{}'", count, gf_pluralSuffixSize(count),
                                   lf_parkAirportsFileName()));
        }
        if (count > MANY_PARK_AIRPORTS) {
            gf_reportMessage(fmt::format(
                "Warning: There are a lot of airports ({}), that will cost BWAX much cpu time and may cause stutters",
                count));
        }
        // Must come after the file, because it skips codes already listed; that way an entry with
        // a reserved stand is not displaced by one without.
        addThirdPartyParkAirports(engine);
    } catch (const std::exception& e) {
        // Entries read before the exception stay in the list.
        gf_logAlert(fmt::format("{}: {}", "lf_readMyParkAirports", e.what()));
        result = false;
    }
    return result;
}

// Re-reading gives the file's order; the park airport's or the
// destination's place must survive it, or the next 16-s call takes another
// airport for the park airport.
void lf_restoreParkAirportOrder(ParkAirportContext& context)
{
    TrafficEngine& engine = context.engine;
    const std::string destination = DESTINATION.value();
    // A destination goes before distance: only its entry moves to the front, the others keep the
    // file's order, and no sorting follows even when the destination is not listed.
    if (!destination.empty()) {
        const auto found = lf_findEntry(engine, destination);
        if (found != engine.nearbyAirports.end()) {
            engine.nearbyAirports.splice(engine.nearbyAirports.begin(), engine.nearbyAirports, found);
        }
        return;
    }
    if (!context.hooks.userPositionValid()) {
        return;
    }
    const LatLon user = engine.userSnapshot.position;
    for (ParkAirport& entry : engine.nearbyAirports) {
        entry.distanceNm = gf_distanceNm(user, entry.position);
    }
    // Stable: equal distances keep the file's order.
    engine.nearbyAirports.sort([](const ParkAirport& a, const ParkAirport& b) { return a.distanceNm < b.distanceNm; });
}

void lf_setExcluded(TrafficEngine& engine, const std::string& standName, std::uint8_t excluded)
{
    if (const auto number = findStandByName(engine, standName)) {
        if (ParkPos* stand = gf_standByNumber(engine, *number)) {
            stand->excluded = excluded;
        }
    }
}

// A park airport whose file failed is forgotten once the user is out of its
// range, so that a later approach tries it again.
void lf_forgetFailedOutOfRange(TrafficEngine& engine, const LatLon& position)
{
    ParkAirport& failed = engine.failedParkAirport;
    // Written as a negated <= so that a distance that is not a number also counts as out of range.
    // Height plays no part here.
    if (!failed.icao.empty() && !(gf_distanceNm(position, failed.position) <= AIRP_RANGE.value())) {
        gf_logLine(fmt::format("{} is out of range, its airport file will be tried again", failed.icao));
        failed = ParkAirport{};
    }
}

bool lf_failedBefore(const TrafficEngine& engine, const std::string& code)
{
    // An empty code in failedParkAirport means that none failed, so it must not match an empty
    // code passed in.
    return !engine.failedParkAirport.icao.empty() && engine.failedParkAirport.icao == code;
}

} // namespace

bool gf_readMyParkAirports(TrafficEngine& engine)
{
    return lf_readMyParkAirports(engine);
}

void addThirdPartyParkAirports(TrafficEngine& engine)
{
    std::error_code ec;
    std::vector<fs::path> files;
    // Looks only at the folder itself, not below it. An error, such as a missing folder, ends the
    // loop and leaves the files found so far.
    for (fs::directory_iterator it(g_thirdpartyFolder, ec), end; !ec && it != end; it.increment(ec)) {
        // Has its own error code, so that one entry whose type can't be read does not end the loop
        // through ec.
        std::error_code typeError;
        if (it->is_regular_file(typeError)) {
            files.push_back(it->path());
        }
    }
    // Directory order differs between systems; the list's order must not.
    std::sort(files.begin(), files.end());
    std::size_t added = 0;
    for (const fs::path& file : files) {
        // The file name without its extension is taken as the code, so "EDDF.txt" gives "EDDF". A
        // second file with the same stem finds the entry just added and is skipped.
        const std::string code = gf_pathToUtf8(file.stem());
        if (lf_findEntry(engine, code) != engine.nearbyAirports.end()) {
            continue;
        }
        if (const Airport* airport = gf_findAirport(engine.referenceData, code)) {
            engine.nearbyAirports.push_back(ParkAirport{code, std::string(), gf_airportPosition(*airport), 0.0});
            ++added;
        }
    }
    if (added > 0) {
        gf_logLine(
            fmt::format("{} park airport{} added from my_thirdparty folder(-s)", added, gf_pluralSuffixSize(added)));
    }
}

void gf_addParkAirport(const TrafficEngine& engine)
{
    if (engine.nearbyAirports.empty()) {
        return;
    }
    const ParkAirport& first = engine.nearbyAirports.front();
    // Gives "EDDF" without a reserved stand and "EDDF,A12" with one, the same form the reader
    // splits again.
    const std::string line = first.reservedStand.empty() ? first.icao : first.icao + "," + first.reservedStand;
    std::vector<std::string> lines;
    std::error_code ec;
    if (!fs::exists(g_parkAirportsFile, ec)) {
        lines.push_back(line);
        gf_logLine(fmt::format("{} created with {}", lf_parkAirportsFileName(), line));
        // The error code is not looked at here; a folder that could not be created shows up as a
        // failed write below.
        fs::create_directories(g_parkAirportsFile.parent_path(), ec);
    } else {
        lines = gf_readLinesFromFile(g_parkAirportsFile, 64);
        bool replaced = false;
        for (std::string& fileLine : lines) {
            if (updateParkAirportStand({first.icao, line}, fileLine)) {
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            lines.push_back(line);
            gf_logLine(fmt::format("{}:{} new entry", lf_parkAirportsFileName(), line));
        }
    }
    // std::unique drops only neighbouring equals, so the sort has to come first. Whole lines are
    // compared: "EDDF" and "EDDF,A1" both stay.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    if (!gf_writeLinesToFile(lines, g_parkAirportsFile)) {
        gf_logAlert(fmt::format("gf_addParkAirport: could not write '{}'", gf_pathToUtf8(g_parkAirportsFile)));
    }
}

// The pair holds the code and the complete new line. On false the file line is untouched, so the
// caller can go on to the next one.
bool updateParkAirportStand(const std::pair<std::string, std::string>& codeAndLine, std::string& fileLine)
{
    const std::vector<std::string> fields = gf_splitAtComma(fileLine);
    if (fields.empty() || fields[0] != codeAndLine.first) {
        return false;
    }
    fileLine = codeAndLine.second;
    gf_logLine(fmt::format("{}:{} updated stand", lf_parkAirportsFileName(), codeAndLine.second));
    return true;
}

bool setUserAirport(TrafficEngine& engine, const std::string& code)
{
    const Airport* airport = gf_findAirport(engine.referenceData, code);
    // An unknown code leaves both the current park airport and the reader's filter as they were.
    if (airport == nullptr) {
        return false;
    }
    engine.userAirport = *airport;
    // The reader keeps ground records only near the park airport.
    engine.feed.setParkAirport(gf_airportPosition(*airport), airport->alt);
    gf_logLine(fmt::format("\nThe park airport is {}", gf_airportLabel(*airport)));
    return true;
}

void gf_checkReservedStands(ParkAirportContext& context, bool checkStand, std::string& report)
{
    TrafficEngine& engine = context.engine;
    StaticParkingHooks& hooks = context.hooks;
    // On a failed reading the report stays as the caller passed it, and no reserved stand is taken
    // over.
    if (!gf_readMyParkAirports(engine)) {
        return;
    }
    lf_restoreParkAirportOrder(context);
    if (checkStand && hooks.userPositionValid() && !hooks.staticParkingBusy() && !engine.userAirport.code.empty()) {
        const auto entry = lf_findEntry(engine, engine.userAirport.code);
        // The stand changes only while the user is on none and the file names a different one.
        // With A1 reserved and "EDDF,B2" in the file, B2 takes over; a line without a stand leaves
        // A1 reserved.
        if (entry != engine.nearbyAirports.end() && hooks.userStandName().empty() && !entry->reservedStand.empty() &&
            entry->reservedStand != engine.reservedStand) {
            report =
                fmt::format("reserved stand changed from '{}' to '{}'", engine.reservedStand, entry->reservedStand);
            // The old stand has to be released while engine.reservedStand still holds its name.
            // The new name is set before the hook, which works on the reserved stand.
            lf_setExcluded(engine, engine.reservedStand, 0);
            engine.reservedStand = entry->reservedStand;
            hooks.clearReservedStand();
            lf_setExcluded(engine, engine.reservedStand, 1);
            hooks.repaintCounters();
        }
    }
    if (report.empty()) {
        report = "park airports and stands are okay";
    }
}

void gf_addDestinationAirport(TrafficEngine& engine, const std::string& code, const LatLon& position)
{
    // A listed code only moves to the front: it keeps its own position and reserved stand, and the
    // file is not written.
    const auto found = lf_findEntry(engine, code);
    if (found != engine.nearbyAirports.end()) {
        engine.nearbyAirports.splice(engine.nearbyAirports.begin(), engine.nearbyAirports, found);
        return;
    }
    // Has to be at the front before the next call, which writes the first entry.
    engine.nearbyAirports.push_front(ParkAirport{code, std::string(), position, 0.0});
    gf_addParkAirport(engine);
}

void beginStaticParking(ParkAirportContext& context, bool showMessage)
{
    context.hooks.setStaticParkingBusy();
    context.hooks.restartCallsignCollection();
    if (showMessage) {
        context.hooks.showMessageUnlogged("Calculating static parked aircraft ...");
    }
}

void findParkAirportOnGround(ParkAirportContext& context, const LatLon& position, bool showMessage)
{
    TrafficEngine& engine = context.engine;
    // Done before the choice, so an airport released here can be chosen again in the same call.
    lf_forgetFailedOutOfRange(engine, position);
    if (engine.sim.userOnGround()) {
        const Airport* nearest = gf_closestAirport(engine.referenceData, position);
        if (nearest == nullptr) {
            gf_reportMessage("User aircraft on the ground, no airport in sight");
            return;
        }
        // Returns without a message, as this state lasts over repeated calls.
        if (lf_failedBefore(engine, nearest->code)) {
            return;
        }
        // On the ground any airport with a file will do, listed or not.
        if (gf_hasAirportFile(context.locations, nearest->code)) {
            gf_logLine(fmt::format("User aircraft on the ground at {}", nearest->code));
            setUserAirport(engine, nearest->code);
            context.hooks.requestStaticRecalc();
            beginStaticParking(context, showMessage);
        } else {
            gf_reportMessage(fmt::format("User aircraft on the ground at {}, no airport file found", nearest->code));
        }
        // On the ground the list is not consulted, even when the nearest airport has no file.
        return;
    }
    context.hooks.enableDestinationControl();
    if (engine.nearbyAirports.empty()) {
        return;
    }
    const ParkAirport& first = engine.nearbyAirports.front();
    if (lf_failedBefore(engine, first.icao)) {
        return;
    }
    const double distNm = gf_distanceNm(position, first.position);
    // The order matters: setUserAirport changes the engine and the filter, so it may run only once
    // the airport is in sight.
    if (lf_userInSight(distNm, engine.userSnapshot.heightAboveGroundFt) && setUserAirport(engine, first.icao)) {
        gf_reportMessage(fmt::format("{} in sight at {:.1F} nm", first.icao, distNm));
        context.hooks.requestStaticRecalc();
        beginStaticParking(context, false);
    }
}

void checkParkAirportInSight(ParkAirportContext& context, const LatLon& position)
{
    TrafficEngine& engine = context.engine;
    // On the ground the park airport is kept, whatever the distance.
    if (engine.userAirport.code.empty() || engine.sim.userOnGround()) {
        return;
    }
    const double heightFt = engine.userSnapshot.heightAboveGroundFt;
    const double parkNm = gf_distanceNm(position, gf_airportPosition(engine.userAirport));
    if (lf_userInSight(parkNm, heightFt)) {
        if (engine.nearbyAirports.empty() || engine.nearbyAirports.front().icao == engine.userAirport.code) {
            return;
        }
        const ParkAirport& first = engine.nearbyAirports.front();
        const double firstNm = gf_distanceNm(position, first.position);
        // A failed airport would be left at once and not chosen: keep the one we have.
        if (lf_userInSight(firstNm, heightFt) && firstNm <= parkNm && !lf_failedBefore(engine, first.icao)) {
            gf_logLine(fmt::format("\n{} {} is in sight ({:.1F} nm), parked aircraft at {} will be removed first",
                                   gf_simTimeOfDay(), first.icao, firstNm, gf_airportLabel(engine.userAirport)));
            // Only leaves the old airport; the new one is chosen by findParkAirportOnGround once
            // no park airport is set.
            context.hooks.removeAirportTraffic();
        }
        return;
    }
    // Also reached by climbing above the height limit, so the logged distance can be within range.
    gf_logLine(fmt::format("\n{} {} is out of sight ({:.1F} nm), parked aircraft will be removed", gf_simTimeOfDay(),
                           gf_airportLabel(engine.userAirport), parkNm));
    context.hooks.removeAirportTraffic();
}

void gf_noteParkAirportFailed(TrafficEngine& engine)
{
    if (engine.userAirport.code.empty()) {
        return;
    }
    // Copies from the park airport, so this must be called before that is cleared. Only one
    // failure is remembered; a later one replaces it.
    engine.failedParkAirport =
        ParkAirport{engine.userAirport.code, std::string(), gf_airportPosition(engine.userAirport), 0.0};
    gf_logLine(fmt::format("{} is not chosen again until the user leaves its range or re-reads the park airports",
                           engine.userAirport.code));
}

std::optional<double> gf_nearestParkAirportNm(const TrafficEngine& engine, const LatLon& position)
{
    if (engine.nearbyAirports.empty()) {
        return std::nullopt;
    }
    // Measures to the first entry, which is the nearest only while the list is sorted by distance;
    // a destination moved to the front is measured instead.
    return gf_distanceNm(position, engine.nearbyAirports.front().position);
}
