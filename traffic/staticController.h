#pragma once
// The static parking of the park airport from arrival to leaving: every 16 s
// the controller picks or drops the park airport, loads its stands when it
// was reached, plans the statics and releases the busy state once they are
// placed; leaving removes the airport's traffic, saves what was learned and
// forgets the airport. Worker thread only.
#include "parking/apfLoad.h"
#include "parking/apfLocations.h"
#include "parking/parkingPort.h"
#include "traffic/parkAirports.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Everything the static parking works with besides the engine.
struct StaticParkingSite {
    TrafficEngine& engine;
    AirportLocations& locations;
    ParkingPort& parkingPort;
    ApfLoadSeams loadSeams;
    // Where a learned file that cannot be saved in its place goes.
    std::filesystem::path spareFolder;
    // The message line without a log line; empty: only logged.
    std::function<void(std::string_view)> showMessageUnlogged;
    // The user position of the last refresh of the park airport distances.
    LatLon lastRefreshPosition{};
};

// The seams of the program's load: the archived file through locations (one
// download kept for the run), the quality factors and fake registrations.
ApfLoadSeams gf_programLoadSeams(AirportLocations& locations, const ReferenceData& data);

// The park airports' hooks over the engine and the site.
class EngineParkingHooks final : public StaticParkingHooks {
public:
    explicit EngineParkingHooks(StaticParkingSite& site) : m_site(site) {}

    void requestStaticRecalc() override;
    void setStaticParkingBusy() override;
    bool staticParkingBusy() override;
    void restartCallsignCollection() override;
    void removeAirportTraffic() override;
    void clearReservedStand() override;
    void showMessageUnlogged(std::string_view text) override;
    void enableDestinationControl() override;
    void repaintCounters() override;
    // Known once the simulator reported a position away from 0/0.
    bool userPositionValid() override;
    std::string userStandName() override;

private:
    StaticParkingSite& m_site;
};

// first: the call when the traffic loop starts; later calls every 16 s.
void gf_staticParkingController(StaticParkingSite& site, bool first);
// Leaving the park airport: its statics and the live aircraft on the ground
// there go, every stand mark of a live aircraft is dropped, then
// clearParkAirport.
void gf_removeAirportTraffic(StaticParkingSite& site);
// Saves the learned file when something changed (the counters reset only by
// a successful save), then forgets the stands, the reserved stand and the
// park airport.
void clearParkAirport(StaticParkingSite& site);
// "Re-read" over the site; the text to report.
std::string gf_checkReservedStandsReport(StaticParkingSite& site);
