#pragma once
// What the engine needs of the livery matching. Each default does nothing
// and writes one log line, naming what is missing, the first time a run
// uses it; it never pretends to have done the work.
#include "traffic/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TrafficEngine;

// Writes "Not built yet: <what>; <consequence>" once per run.
void gf_noteMissingOnce(std::string_view what, std::string_view consequence);
// Forget what was noted, so that the next run notes again.
void gf_resetMissingNotes();

class EngineSeams {
public:
    virtual ~EngineSeams() = default;

    // Liveries.
    // The title waiting for the aircraft id, taken out; empty when none.
    virtual std::string takeLiveryFor(TrafficEngine& engine, std::uint32_t aircraftId);
    virtual std::string findLiveryForLiveAc(TrafficEngine& engine, LiveAc& aircraft);
    // The livery of a static aircraft placed on the stand; empty when none fits.
    virtual std::string findLiveryForParkedAc(TrafficEngine& engine, const StaticAc& aircraft, const ParkPos& stand);
    virtual void onLiveryNotCreated(TrafficEngine& engine, const AcInfo& aircraft);
    // The livery title of a special registration; empty when none.
    virtual std::string specialRegistrationTitle(const std::string& registration);

    // The title every live aircraft gets until livery matching is built.
    std::string defaultLiveryTitle;
};
