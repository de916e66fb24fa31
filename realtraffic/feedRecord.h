#pragma once
// An aircraft as the live feed reports it, handed from the traffic reader to
// the traffic engine.
#include <cstdint>
#include <string>

// The identity strings shared by the feed record and the aircraft records.
struct AcIdentity {
    std::string airline;        // ICAO airline, may be empty
    std::string type;           // ICAO type designator
    std::string origin;         // origin airport code
    std::string destination;    // destination airport code
    std::string callsign;       // flight callsign, also the tail number in the simulator
    std::string firstCallsign;  // first of the learned callsign pair
    std::string secondCallsign; // the coupled callsign
    std::string registration;
    std::uint64_t coupledSearched = 0; // the coupled-callsign search has run
};

// One point of a live aircraft's track.
struct TrackPoint {
    double lat = 0.0;        // degrees
    double lon = 0.0;        // degrees
    double altitudeFt = 0.0; // 0 = on the ground
    double groundSpeedKt = 0.0;
    double trackDeg = 0.0;
    double verticalSpeed = 0.0; // ft/min, as sent
    double trueAirspeedKt = 0.0;
    std::uint32_t dueTick = 0; // traffic tick at which the aircraft stands on this point
    std::uint8_t airborne = 0;
    std::uint8_t stationary = 0; // never set for a point from the feed
    std::uint8_t trueHeadingKnown = 0;
    double bankRad = 0.0;
    bool bankValid = false;
    double trueHeadingRad = 0.0;
    bool trueHeadingValid = false;
};

struct FeedRecord {
    AcIdentity identity; // type, origin, destination, callsign and registration from the feed
    TrackPoint point;
    double timestamp = 0.0;   // Unix seconds of the record
    std::uint32_t feedId = 0; // above 10000
};
