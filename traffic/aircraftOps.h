#pragma once
// The short operations on one aircraft used everywhere in the engine: the
// description built from the reference data, the text of log lines, the
// throttle, flaps and light commands, and the stand-reservation rate limit.
#include "traffic/engine.h"
#include "traffic/records.h"

#include <optional>
#include <stdexcept>
#include <string>

// A value missing from a name or category table.
class NameTableError : public std::out_of_range {
public:
    NameTableError() : std::out_of_range("invalid unordered_map<K, T> key") {}
};

// From a feed record's identity (or a static candidate's): span, category,
// tick counts, pitches (with their random variation) and turn rate.
AcInfo makeAcInfo(const ReferenceData& data, const AcIdentity& source);

std::string gf_airlineTypeKey(const AcIdentity& ac);
bool gf_sameAirlineType(const AcIdentity& a, const AcIdentity& b);
std::string routeText(const AcIdentity& ac);
std::string paddedCallsign(const AcIdentity& ac);
std::string acRouteText(const AcIdentity& ac);
std::string gf_acDescription(const AcIdentity& ac);
std::string gf_callsignRegKey(const AcIdentity& ac);
std::string identityKey(const AcIdentity& ac);
bool callsignUsable(const std::string& callsign);
std::optional<std::string> callsignAirlinePrefix(const std::string& callsign);
bool airlineFromCallsign(AcIdentity& ac);

// The live aircraft takes this livery title: it waits under the aircraft's id
// for a respawn, and a title of the FSLTL models gives its reverse thrust.
void gf_adoptLivery(TrafficEngine& engine, LiveAc& ac, std::string title);

void setThrottle(TrafficEngine& engine, StaticAc& ac, std::uint32_t index);
void gf_setFlaps(TrafficEngine& engine, StaticAc& ac, std::uint32_t index);
void shutDownAircraft(TrafficEngine& engine, StaticAc& ac);
// Whether the options let aircraft of this category be shown.
bool gf_categoryEnabled(SizeCategory category);
bool rateLimitById(TrafficEngine& engine, WeekdayHalfHour now, std::uint32_t id, bool force);
