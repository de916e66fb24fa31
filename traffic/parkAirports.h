#pragma once
// The user's park airports: the list kept in airports/my_park_airports.txt
// (one code per line, optionally ",<reserved stand>"), which of them becomes
// the park airport, and when the park airport is left. Static aircraft are
// shown only at the park airport. Worker thread only.
//
// The static parking controller drives this every 16 s and is built on top
// of it; what this asks of the controller and of the window goes through
// StaticParkingHooks, so the two can be plugged and tested apart.
#include "parking/apfLocations.h"
#include "traffic/engine.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// What the park airports need from the static parking and the window.
class StaticParkingHooks {
public:
    virtual ~StaticParkingHooks() = default;
    // The controller loads the park airport's stands at its next call.
    virtual void requestStaticRecalc() = 0;
    // Raises the busy flag and disables the parking controls.
    virtual void setStaticParkingBusy() = 0;
    virtual bool staticParkingBusy() = 0;
    // Empties the reader's set of seen callsigns and collects again.
    virtual void restartCallsignCollection() = 0;
    // Removes the park airport's traffic, saves what was learned there and
    // clears the park airport.
    virtual void removeAirportTraffic() = 0;
    // Removes any aircraft from the reserved stand.
    virtual void clearReservedStand() = 0;
    // The message line without a log line (gf_reportMessage logs).
    virtual void showMessageUnlogged(std::string_view text) = 0;
    virtual void enableDestinationControl() = 0;
    // The counter area shows the reserved stand.
    virtual void repaintCounters() = 0;
    virtual bool userPositionValid() = 0;
    // The stand under the user aircraft as the window shows it; empty: none.
    virtual std::string userStandName() = 0;
};

// What choosing and leaving the park airport works with.
struct ParkAirportContext {
    TrafficEngine& engine;
    AirportLocations& locations;
    StaticParkingHooks& hooks;
};

// Reads the list afresh from the file, then adds the airports of
// my_thirdparty. False when a code is unknown or the reading failed. Forgets
// a park airport whose file failed to load.
bool gf_readMyParkAirports(TrafficEngine& engine);
// Appends every airport with a file directly in my_thirdparty that the list
// lacks and the reference list knows.
void addThirdPartyParkAirports(TrafficEngine& engine);
// Writes the first list entry into the file, which is rewritten sorted and
// without duplicate lines. Nothing when the list is empty.
void gf_addParkAirport(const TrafficEngine& engine);
// When the file line is the code's line, it becomes the new line.
bool updateParkAirportStand(const std::pair<std::string, std::string>& codeAndLine, std::string& fileLine);
// The airport of that code becomes the park airport; false when the
// reference list does not know it.
bool setUserAirport(TrafficEngine& engine, const std::string& code);
// "Re-read": reads the list again, keeps the park airport's or the
// destination's place, and takes over a changed reserved stand. report gets
// what to show.
void gf_checkReservedStands(ParkAirportContext& context, bool checkStand, std::string& report);
// A new destination becomes the first list entry; a new code is written to
// the file.
void gf_addDestinationAirport(TrafficEngine& engine, const std::string& code, const LatLon& position);
void beginStaticParking(ParkAirportContext& context, bool showMessage);
// While no park airport is set: on the ground the nearest airport with a
// file, in the air the first list entry when in range.
void findParkAirportOnGround(ParkAirportContext& context, const LatLon& position, bool showMessage);
// While a park airport is set: leaves it when it is out of sight or a nearer
// listed airport is in sight.
void checkParkAirportInSight(ParkAirportContext& context, const LatLon& position);
// The park airport's file did not load: it is not chosen again until the
// user leaves its range or the list is read again.
void gf_noteParkAirportFailed(TrafficEngine& engine);
// Distance to the first list entry; none while the list is empty.
std::optional<double> gf_nearestParkAirportNm(const TrafficEngine& engine, const LatLon& position);
