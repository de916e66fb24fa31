#pragma once
// What the pieces of the add-on airport scan hand each other: the report
// lines, the airports a BGL file holds, and the write a task asks for. A
// task only reads; every file is written on the scan's own thread, in walk
// order, so the later file of one airport code always wins.
#include "parking/parkingRecords.h"

#include <cstdint>
#include <string>
#include <vector>

// Lines for AirportsScanLog.txt. A task collects its own and the scan appends
// them as one block in walk order, so the report reads the same on every run.
class ReportSink {
public:
    virtual ~ReportSink() = default;
    virtual void addLine(std::string line) = 0;
};

class ReportLines final : public ReportSink {
public:
    void addLine(std::string line) override { lines.push_back(std::move(line)); }
    std::vector<std::string> lines;
};

// One airport record of a BGL file, read whole: the ICAO code in file.icao,
// the elevation in file.altitude, the stands and helipads in file order.
struct BglAirport {
    AirportFile file;
    std::uint32_t helipads = 0;      // helipads among file.stands
    std::uint64_t recordOffset = 0;  // of the airport record in the file
    std::vector<std::string> lines;  // the reader's report lines for its stands
};

// Where the reader hands what it finds.
class AirportSink {
public:
    virtual ~AirportSink() = default;
    virtual void airportRead(BglAirport&& airport) = 0;
    // MSFS 2024: a record the reader cannot decode. The file ends here.
    virtual void unrecognisedAirport() = 0;
};
