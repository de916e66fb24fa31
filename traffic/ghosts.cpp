/*
 * Finds and removes the second showing of one flight, in two ways. For ghosts, removeGhost and
 * ghostOriginalExists add or strip the trailing "_" and look the other callsign up through the
 * live index, without scanning the aircraft. For statics, gf_removeDuplicates walks the static
 * list and compares registrations and callsign pairs with the live aircraft. The removal itself is
 * left to removeAircraftFromSim, and a removed ghost's callsign also goes into blockedCallsigns.
 */
#include "traffic/ghosts.h"

#include "core/log.h"
#include "core/parameters.h"
#include "traffic/engine.h"
#include "traffic/removal.h"
#include "traffic/standIndex.h"

#include <fmt/format.h>

#include <limits>

namespace {

// The largest value serves as "not found" and as the start of the search for the smallest
// position, since any real position is below it.
constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

// The position of the first live aircraft with this callsign that is not
// being removed, in vector order; found through the callsign index.
std::size_t lf_firstShownWithCallsign(const TrafficEngine& engine, const std::string& callsign)
{
    const auto ids = engine.liveIndex.idsByCallsign.find(callsign);
    if (ids == engine.liveIndex.idsByCallsign.end()) {
        return NONE;
    }
    // The ids need not come in vector order, so the smallest position is kept. With ids at
    // positions 7, 3 and 5, where 3 is being removed, the result is 5. The position holds only
    // until liveAircraft changes.
    std::size_t first = NONE;
    for (const std::uint32_t id : ids->second) {
        const auto at = engine.liveIndex.byId.find(id);
        if (at != engine.liveIndex.byId.end() && at->second < first &&
            engine.liveAircraft[at->second].state != AcState::RemovingFromSim) {
            first = at->second;
        }
    }
    return first;
}

bool lf_isGhostCallsign(const std::string& callsign)
{
    // The length test keeps "_" alone from counting as a ghost, whose original would be the empty
    // callsign.
    return callsign.size() >= 2 && callsign.back() == '_';
}

// Both texts must be non-empty to match.
bool lf_sameText(const std::string& a, const std::string& b)
{
    return !a.empty() && a == b;
}

// Compares the live callsign, its second callsign and, for a ghost, the callsign without "_" with
// both halves of the static's pair. For a static with the pair ABC12 and ABC13, a live "ABC13_" is
// stripped to "ABC13" and matches the second half. Empty texts on either side never match, so a
// static without a learned pair is not coupled to anything.
bool lf_coupled(const LiveAc& live, const StaticAc& parked)
{
    const auto either = [&parked](const std::string& text) {
        return lf_sameText(text, parked.firstCallsign) || lf_sameText(text, parked.secondCallsign);
    };
    if (either(live.callsign) || either(live.secondCallsign)) {
        return true;
    }
    return lf_isGhostCallsign(live.callsign) && either(live.callsign.substr(0, live.callsign.size() - 1));
}

} // namespace

void removeGhost(TrafficEngine& engine, const std::string& callsign)
{
    if (callsign.empty() || callsign == "_") {
        return;
    }
    const std::string ghost = callsign + "_";
    const std::size_t found = lf_firstShownWithCallsign(engine, ghost);
    if (found == NONE) {
        return;
    }
    LiveAc& aircraft = engine.liveAircraft[found];
    if (LOG.value()) {
        // Only a parked ghost is logged with its stand; the other line starts with ten blanks, the
        // width of the padded stand text and its colon, so the columns line up.
        if (aircraft.phase == LiveAcPhase::Parked) {
            gf_logLine(fmt::format("{:8}: {:8} is a ghost and will be removed, continue with {}",
                                   gf_standText(engine, aircraft.standId), ghost, callsign));
        } else {
            gf_logLine(fmt::format("          {:8} is a ghost and will be removed, continue with {}", ghost, callsign));
        }
    }
    // Reached only when a ghost is actually shown. A ghost callsign that was not found is not
    // blocked by this call.
    engine.blockedCallsigns.insert(ghost);
    removeAircraftFromSim(engine, aircraft);
}

bool ghostOriginalExists(const TrafficEngine& engine, const std::string& ghostCallsign)
{
    if (!lf_isGhostCallsign(ghostCallsign)) {
        return false;
    }
    return lf_firstShownWithCallsign(engine, ghostCallsign.substr(0, ghostCallsign.size() - 1)) != NONE;
}

void gf_removeDuplicates(TrafficEngine& engine, const LiveAc& live, bool onGround)
{
    // Leaves before the registration test too: a live aircraft without a callsign removes no
    // static, even one with the same registration.
    if (live.callsign.empty()) {
        return;
    }
    const char* where = onGround ? "on ground" : "airborne";
    // Both tests run on one static before the next is looked at, so an earlier static with a
    // coupled callsign goes before a later one with the same registration. At most one static is
    // removed per call, and returning right after the removal means the loop never continues over
    // a list the removal may have touched.
    for (StaticAc& parked : engine.staticAircraft) {
        if (parked.state != AcState::Active) {
            continue;
        }
        if (lf_sameText(live.registration, parked.registration)) {
            if (LOG.value()) {
                gf_logLine(fmt::format("{:8}: {:8} {} removed, new {} '{}' has same regcode {}",
                                       gf_standText(engine, parked.standId), parked.callsign, parked.registration,
                                       where, live.callsign, live.registration));
            }
            removeAircraftFromSim(engine, parked);
            return;
        }
        if (lf_coupled(live, parked)) {
            if (LOG.value()) {
                // The line says "same" only when the static's first callsign equals the live one;
                // a match by the second callsign or by a stripped ghost reads "coupled".
                gf_logLine(fmt::format("{:8}: {:8} '{} {}' removed, new {} {} '{}' '{}' has {} callsign",
                                       gf_standText(engine, parked.standId), parked.callsign, parked.firstCallsign,
                                       parked.secondCallsign, where, live.callsign, live.firstCallsign,
                                       live.secondCallsign,
                                       parked.firstCallsign == live.callsign ? "same" : "coupled"));
            }
            removeAircraftFromSim(engine, parked);
            return;
        }
    }
}
