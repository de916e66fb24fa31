#pragma once
// The figures printed for every landing and departure of a checked run,
// beside the checker's own report: where the simulated flight touched down
// relative to the recorded touchdown, measured along and across the runway,
// how low it came before, and for departures what the checker measures of
// their ground run.
#include "tools/fidelity/checker.h"
#include "tools/rtstandin/airportTable.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The time up to the touchdown whose lowest frame is reported.
constexpr double BEFORE_TOUCHDOWN_S = 30.0;

struct LandingFigures {
    std::string flight;
    std::string notFlown; // the checker's reason; empty when the program flew the landing
    bool touchedDown = false;
    double touchdownM = 0.0;
    std::optional<double> rollBearingDeg; // the runway's direction, from the recorded roll
    double alongM = 0.0;                  // beyond the recorded touchdown (negative: short of it)
    double acrossM = 0.0;                 // right of the recorded touchdown, facing along the roll
    std::optional<double> stopM;
    std::optional<double> lowestFt; // over its height standing on the ground, in the BEFORE_TOUCHDOWN_S
    std::size_t belowGroundFrames = 0;
    std::size_t hoverFrames = 0;
};

// Every flight of the references with a recorded touchdown, in the order of
// the result. The recording is the one the references were made from.
std::vector<LandingFigures> gf_landingFigures(const std::vector<rtstandin::ReplayPoint>& recording,
                                              const std::vector<fidelity::FlightReference>& references,
                                              const std::vector<fidelity::TraceFrame>& frames,
                                              const fidelity::CheckResult& result);

// One line per landing.
std::string gf_formatLandings(const std::vector<LandingFigures>& landings);

// One line per flight of the result that lifts off in its recording (at the
// field the airports give it, else at fallbackFt).
std::string gf_formatDepartures(const std::vector<rtstandin::ReplayPoint>& recording,
                                std::span<const rtstandin::ListedAirport> airports, double fallbackFt,
                                const fidelity::CheckResult& result);
