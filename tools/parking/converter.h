#pragma once
// Turns the stands of a ground-network file into the program's own airport
// file, written by the program's mode-1 writer as a stock file. The output
// depends on the arguments alone: the meta block's date is the source's day,
// not today, so a build makes the same bytes every time.
#include "core/geodesy.h"
#include "parking/parkingRecords.h"
#include "tools/parking/groundnet.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace parkingtool {

// How far a stand may lie from the airport's reference point.
constexpr double GROUNDNET_MAX_DIST_M = 5000.0;

struct GroundnetConversion {
    std::filesystem::path in;
    std::filesystem::path out;
    std::string airportName;
    std::int32_t altitudeFt = 0;
    LatLon reference;
    std::int64_t dateUtcSeconds = 0; // the meta block's date
    std::string copyright;           // names the source and its licence
};

// The airport file of the stands read: publisher "stock", no quality factors
// (the file carries no learned options), heading in radians, radius in nm.
AirportFile gf_airportFileOfGroundnet(const GroundnetResult& read, const std::string& airportName,
                                      std::int32_t altitudeFt);

// What a conversion did: the counts line when it wrote the file, else why not.
struct ConversionResult {
    std::string countsText;
    std::string error;

    bool ok() const { return error.empty(); }
};

// The meta block's date and copyright text for the writes made while it
// lives; the system clock and the setting come back however they end.
class ScopedMetaOverride {
public:
    ScopedMetaOverride(std::int64_t utcSeconds, std::string copyrightText);
    ~ScopedMetaOverride();
    ScopedMetaOverride(const ScopedMetaOverride&) = delete;
    ScopedMetaOverride& operator=(const ScopedMetaOverride&) = delete;

private:
    std::string m_previousCopyright;
};

// Reads, converts and writes through a temporary file and a rename; a refused
// input leaves any earlier output as it was. The clock and the copyright
// setting are set for the write and restored afterwards.
ConversionResult gf_convertGroundnet(const GroundnetConversion& conversion);

} // namespace parkingtool
