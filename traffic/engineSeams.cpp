/*
 * Supplies the default answers behind the engine's livery and stand interfaces: one fixed livery
 * title, no stand found, nothing learned, no ghost removed. Several of them pass through
 * gf_noteMissingOnce, which logs a subject the first time it comes up and remembers it in a
 * process-wide set behind a mutex. gf_resetMissingNotes empties that set, so it belongs between
 * two runs. The one default that reads engine state is standGeometry, which looks the stand up in
 * engine.stands.
 */
#include "traffic/engineSeams.h"

#include "core/log.h"
#include "traffic/engine.h"
#include "traffic/standSeam.h"

#include <fmt/format.h>

#include <mutex>
#include <set>

namespace {

std::mutex g_missingMutex;
std::set<std::string, std::less<>> g_missingNoted; // under g_missingMutex

} // namespace

// Only what is the key: a later call with the same what and another consequence stays silent. The
// callers rely on this by sharing one text, so findStandForSpawn and try2Park together give a
// single line.
void gf_noteMissingOnce(std::string_view what, std::string_view consequence)
{
    {
        // The lock covers only the set and is released before the log call, so a slow log write
        // does not hold up other threads that note something.
        std::lock_guard lock(g_missingMutex);
        if (!g_missingNoted.emplace(what).second) {
            return;
        }
    }
    gf_logLine(fmt::format("Not built yet: {}; {}", what, consequence));
}

void gf_resetMissingNotes()
{
    std::lock_guard lock(g_missingMutex);
    g_missingNoted.clear();
}

std::string EngineSeams::takeLiveryFor(TrafficEngine&, std::uint32_t)
{
    return {};
}

std::string EngineSeams::findLiveryForLiveAc(TrafficEngine&, LiveAc&)
{
    // The text is formatted on every call, even when the note was already written. The line shows
    // the title as it was at the first call.
    gf_noteMissingOnce("livery matching", fmt::format("every aircraft gets \"{}\"", defaultLiveryTitle));
    return defaultLiveryTitle;
}

std::string EngineSeams::findLiveryForParkedAc(TrafficEngine&, const StaticAc&, const ParkPos&)
{
    gf_noteMissingOnce("livery matching", fmt::format("every aircraft gets \"{}\"", defaultLiveryTitle));
    return defaultLiveryTitle;
}

void EngineSeams::onLiveryNotCreated(TrafficEngine&, const AcInfo& aircraft)
{
    // Logged for every failure, not once per run, because the title and callsign differ from case
    // to case.
    gf_logAlert(fmt::format("the simulator did not create \"{}\" for {}", aircraft.liveryTitle, aircraft.callsign));
}

std::string EngineSeams::specialRegistrationTitle(const std::string&)
{
    return {};
}

std::optional<SpawnStand> StandSeam::findStandForSpawn(TrafficEngine&, LiveAc&)
{
    gf_noteMissingOnce("stands", "ground starts taxi and arrivals hold at the end of their track");
    return std::nullopt;
}

bool StandSeam::try2Park(TrafficEngine&, LiveAc&, bool)
{
    gf_noteMissingOnce("stands", "ground starts taxi and arrivals hold at the end of their track");
    return false;
}

void StandSeam::reserveStandForArrival(TrafficEngine&, LiveAc&, bool) {}
void StandSeam::arriveAtStand(TrafficEngine&, LiveAc&) {}
void StandSeam::checkMaxPark(TrafficEngine&, std::uint8_t) {}

bool StandSeam::addStandOption(TrafficEngine&, std::uint32_t, const AcInfo&, WeekdayHalfHour, std::uint8_t)
{
    return false;
}

std::string StandSeam::standNameOf(TrafficEngine&, std::uint32_t standNumber)
{
    // The two texts tell the cases apart in a log: number 0 means no stand at all, any other
    // number a stand whose name is not known here.
    return standNumber == 0 ? "sid==0?" : "sid==?";
}

void StandSeam::clearOccupied(TrafficEngine&, std::uint32_t) {}

std::string StandSeam::standNameAt(TrafficEngine&, const LatLon&)
{
    return {};
}

void StandSeam::setOccupied(TrafficEngine&, std::uint32_t) {}
void StandSeam::learnStandCargo(TrafficEngine&, LiveAc&) {}

std::optional<StandGeometry> StandSeam::standGeometry(TrafficEngine& engine, std::uint32_t standNumber)
{
    // Stand numbers count from 1 and 0 means no stand. With 40 stands, number 40 reads index 39
    // and 41 gives nothing. Without the test for 0 the unsigned subtraction below would wrap to a
    // huge index.
    if (standNumber == 0 || standNumber > engine.stands.size()) {
        return std::nullopt;
    }
    const ParkPos& stand = engine.stands[standNumber - 1];
    return StandGeometry{StandPos{stand.lat, stand.lon, stand.heading}, stand.radius};
}

bool StandSeam::airportFileLoaded(TrafficEngine&)
{
    return false;
}

void StandSeam::removeGhost(TrafficEngine&, const std::string&)
{
    gf_noteMissingOnce("ghost and duplicate rules", "no ghost is removed");
}

void StandSeam::removeDuplicates(TrafficEngine&, LiveAc&, bool)
{
    gf_noteMissingOnce("ghost and duplicate rules", "no ghost is removed");
}

bool StandSeam::ghostOriginalExists(TrafficEngine&, const std::string&)
{
    gf_noteMissingOnce("ghost and duplicate rules", "no ghost is removed");
    return false;
}

void StandSeam::placeStaticAircraft(TrafficEngine&)
{
    gf_noteMissingOnce("static parking", "no static aircraft is placed");
}
