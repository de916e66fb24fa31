/*
 * Answers the traffic engine when it needs a livery title for an aircraft. Titles come from the
 * engine's pending table, the matcher or the catalog, and the shared m_book tells which ones were
 * refused. An empty string means that there is no livery to use.
 */
#include "liveries/liveryEngineSeams.h"

#include "core/log.h"
#include "core/parameters.h"
#include "traffic/aircraftOps.h"
#include "traffic/engine.h"

#include <fmt/format.h>

namespace {

MatchSubject lf_subjectOf(const AcInfo& aircraft)
{
    return {aircraft.airline, aircraft.type, aircraft.registration, aircraft.sizeCategory, aircraft.cargo != 0};
}

void lf_logMatch(const AcInfo& aircraft, const std::string& step, const std::string& title)
{
    // Tested before formatting, so that no description is built while logging is off.
    if (LOG.value()) {
        gf_logLine(fmt::format("          {} ={}= {}", gf_acDescription(aircraft), step, title));
    }
}

} // namespace

std::string LiveryEngineSeams::takeLiveryFor(TrafficEngine& engine, std::uint32_t aircraftId)
{
    const auto found = engine.pendingLiveries.find(aircraftId);
    if (found == engine.pendingLiveries.end()) {
        return {};
    }
    // A refused title leaves the pending table, so later calls stop at the lookup; an accepted one
    // stays there and can be asked for again.
    if (m_book.refused(found->second)) {
        engine.pendingLiveries.erase(found);
        return {};
    }
    return found->second;
}

std::string LiveryEngineSeams::findLiveryForLiveAc(TrafficEngine&, LiveAc& aircraft)
{
    MatchResult match = m_matcher.matchLive(lf_subjectOf(aircraft));
    if (match.title.empty()) {
        return {};
    }
    // Only matches for live aircraft are counted; the parked path just logs its step.
    m_book.countMatch(match.step);
    lf_logMatch(aircraft, std::to_string(match.step), match.title);
    return std::move(match.title);
}

std::string LiveryEngineSeams::findLiveryForParkedAc(TrafficEngine&, const StaticAc& aircraft, const ParkPos& stand)
{
    // A title it already has is kept unless the simulator refused it.
    if (!aircraft.liveryTitle.empty() && !m_book.refused(aircraft.liveryTitle)) {
        // The letter s stands where a match has its step number, since the matcher was not asked.
        lf_logMatch(aircraft, "s", aircraft.liveryTitle);
        return aircraft.liveryTitle;
    }
    MatchResult match = m_matcher.matchParked(lf_subjectOf(aircraft), stand.cargo != 0);
    if (match.title.empty()) {
        if (LOG.value()) {
            gf_logLine(fmt::format("{:8}: {} no livery match ...", stand.id, gf_callsignRegKey(aircraft)));
        }
        return {};
    }
    lf_logMatch(aircraft, std::to_string(match.step), match.title);
    return std::move(match.title);
}

void LiveryEngineSeams::onLiveryNotCreated(TrafficEngine&, const AcInfo& aircraft)
{
    m_book.noteRefusal(m_window, aircraft.callsign, aircraft.liveryTitle, aircraft.type, aircraft.airline);
}

std::string LiveryEngineSeams::specialRegistrationTitle(const std::string& registration)
{
    const std::string_view title = m_catalog.specialRegistrationTitle(registration);
    // The title is copied because the view belongs to the catalog. Without a special title the
    // view is empty, and either branch gives an empty string.
    return m_book.refused(title) ? std::string() : std::string(title);
}
