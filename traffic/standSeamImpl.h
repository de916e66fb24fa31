#pragma once
// The stand seam the program runs with: the park airport's stands, arrivals,
// learning, the max-park limit, ghosts and duplicates, and static placement.
// Without a loaded airport file there are no stands, so ground starts taxi and
// arrivals hold at the end of their track, as with the seam's defaults.
#include "traffic/standSeam.h"

class EngineStandSeam : public StandSeam {
public:
    std::optional<SpawnStand> findStandForSpawn(TrafficEngine& engine, LiveAc& aircraft) override;
    bool try2Park(TrafficEngine& engine, LiveAc& aircraft, bool forced) override;
    void reserveStandForArrival(TrafficEngine& engine, LiveAc& aircraft, bool onGround) override;
    void arriveAtStand(TrafficEngine& engine, LiveAc& aircraft) override;
    void checkMaxPark(TrafficEngine& engine, std::uint8_t extra) override;
    bool addStandOption(TrafficEngine& engine, std::uint32_t standNumber, const AcInfo& aircraft, WeekdayHalfHour when,
                        std::uint8_t leaving) override;
    std::string standNameOf(TrafficEngine& engine, std::uint32_t standNumber) override;
    void clearOccupied(TrafficEngine& engine, std::uint32_t standNumber) override;
    std::string standNameAt(TrafficEngine& engine, const LatLon& position) override;
    void setOccupied(TrafficEngine& engine, std::uint32_t standNumber) override;
    void learnStandCargo(TrafficEngine& engine, LiveAc& aircraft) override;
    bool airportFileLoaded(TrafficEngine& engine) override;
    void removeGhost(TrafficEngine& engine, const std::string& callsign) override;
    bool ghostOriginalExists(TrafficEngine& engine, const std::string& ghostCallsign) override;
    void removeDuplicates(TrafficEngine& engine, LiveAc& aircraft, bool onGround) override;
    void placeStaticAircraft(TrafficEngine& engine) override;
};
