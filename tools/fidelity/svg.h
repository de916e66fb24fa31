#pragma once
// A picture of the recorded and the simulated tracks over the airport, with
// the touchdowns and stops, to see at a glance where a check failed.
#include "tools/fidelity/checker.h"

#include <string>
#include <vector>

namespace fidelity {

// The view is the ground movements (recorded and simulated) of the checked
// flights; airborne parts leave it at the edges. With stands, those in view
// are drawn beneath, filled where a static rests.
std::string gf_drawTracks(const std::vector<ReplayPoint>& recording, const std::vector<FlightReference>& references,
                          const std::vector<TraceFrame>& trace, const CheckResult& result,
                          const StandSet* stands = nullptr);

} // namespace fidelity
