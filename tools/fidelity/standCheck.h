#pragma once
// Holds the objects of a trace to the park airport's stands: where each
// comes to rest, that it fits its stand and is of the stand's kind, that no
// two share a stand or stand too close on overlapping ones, that a parked
// aircraft keeps still, and that a static stays exactly where it was placed.
#include "tools/fidelity/checker.h"
#include "tools/fidelity/stands.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fidelity {

using ObjectFrames = std::vector<const TraceFrame*>; // one object's, in time order

// What the stand check needs of a recorded flight.
struct StandFlight {
    std::string flight; // its name
    std::string type;
    LatLonDeg firstRecorded; // where a spawn searches its stand
    const FlightReference* reference = nullptr;
};

struct StandAnalysis {
    std::vector<ObjectStands> objects; // every object that rests on a stand, and every static
    std::map<std::string, std::vector<std::string>> flightViolations;
    std::vector<std::string> violations; // of statics and objects of no flight
};

// Every object of the trace; flights by callsign (the objects' tail
// numbers). Needs the setup's stands and reference data.
StandAnalysis gf_checkStands(const std::map<std::uint32_t, ObjectFrames>& byObject,
                             const std::map<std::string, StandFlight>& flights, const CheckSetup& setup);

} // namespace fidelity
