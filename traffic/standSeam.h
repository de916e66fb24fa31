#pragma once
// What the engine needs of the stands and arrivals of the park airport. The
// default knows no stands: a ground start taxis, an arrival holds at the end
// of its track, and nothing is reserved. Each default writes one log line the
// first time a run uses it (gf_noteMissingOnce).
#include "traffic/records.h"

#include <cstdint>
#include <optional>
#include <string>

struct TrafficEngine;

// A stand found for a ground start: its number, place and cargo mark.
struct SpawnStand {
    std::uint32_t number = 0;
    StandPos pos;
    std::uint8_t cargo = 0;
};

// A stand's place and size, for the push-back.
struct StandGeometry {
    StandPos pos;
    double radiusNm = 0.0;
};

class StandSeam {
public:
    virtual ~StandSeam() = default;

    // The stand a live aircraft starting on the ground at its first point
    // takes. May set eraseNow when a stand was found but cannot be used.
    virtual std::optional<SpawnStand> findStandForSpawn(TrafficEngine& engine, LiveAc& aircraft);
    // Looks for a stand near the end of the track; true when the aircraft drives in.
    virtual bool try2Park(TrafficEngine& engine, LiveAc& aircraft, bool forced);
    virtual void reserveStandForArrival(TrafficEngine& engine, LiveAc& aircraft, bool onGround);
    virtual void arriveAtStand(TrafficEngine& engine, LiveAc& aircraft);
    // extra: parked aircraft about to exist that are not counted yet (1 for a
    // spawn at a stand, 0 for an arrival).
    virtual void checkMaxPark(TrafficEngine& engine, std::uint8_t extra);
    // Records the aircraft on the stand for the half-hour; leaving 1 when it
    // departs. True when something was recorded or counted.
    virtual bool addStandOption(TrafficEngine& engine, std::uint32_t standNumber, const AcInfo& aircraft,
                                WeekdayHalfHour when, std::uint8_t leaving);
    // The stand's name; "sid==?" when no stand has the number, "sid==0?" for 0.
    virtual std::string standNameOf(TrafficEngine& engine, std::uint32_t standNumber);
    // The stand is free again.
    virtual void clearOccupied(TrafficEngine& engine, std::uint32_t standNumber);
    virtual std::string standNameAt(TrafficEngine& engine, const LatLon& position);
    // A live aircraft comes to rest on the stand.
    virtual void setOccupied(TrafficEngine& engine, std::uint32_t standNumber);
    // The cargo mark of the stand learns from the aircraft that starts on it.
    virtual void learnStandCargo(TrafficEngine& engine, LiveAc& aircraft);
    // The stand of this number among the loaded stands; none when not loaded.
    virtual std::optional<StandGeometry> standGeometry(TrafficEngine& engine, std::uint32_t standNumber);
    // An airport parking file is loaded for the park airport.
    virtual bool airportFileLoaded(TrafficEngine& engine);

    // Ghost and duplicate rules. The original callsign spawns or is taken:
    // its ghost (callsign + "_") goes.
    virtual void removeGhost(TrafficEngine& engine, const std::string& callsign);
    // Whether the original of a ghost callsign (one ending in "_") is shown.
    virtual bool ghostOriginalExists(TrafficEngine& engine, const std::string& ghostCallsign);
    // The per-second duplicate check of one aircraft.
    virtual void removeDuplicates(TrafficEngine& engine, LiveAc& aircraft, bool onGround);

    // Static placement: places one more static aircraft from the plan.
    virtual void placeStaticAircraft(TrafficEngine& engine);
};
