#pragma once
// Reads the stands of a ground-network file (<groundnet>, data/stands/lszh) for
// the converter that turns them into the program's airport file. The file is
// input from outside: every attribute is checked, and anything wrong refuses
// the whole file with a text naming the stand, so no half-read list reaches
// the writer.
#include "core/geodesy.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace parkingtool {

// Far above real files (LSZH: 244 kB, 164 stands); the text is read whole.
constexpr std::size_t MAX_GROUNDNET_BYTES = 16 * 1024 * 1024;
constexpr std::size_t MAX_GROUNDNET_STANDS = 10000;

// One stand as the airport file needs it. A helicopter stand is neither ramp
// nor cargo.
struct GroundnetStand {
    std::vector<std::string> airlineCodes; // in file order; none when the file names none
    std::string id;                        // name + number
    double latDeg = 0.0;                   // north positive
    double lonDeg = 0.0;                   // east positive
    double headingRad = 0.0;               // true, [0, 2 pi)
    double radiusM = 0.0;
    bool heli = false;
    bool cargo = false;
    bool ramp = false;
};

// What the writer gets: the stands in file order, or the reason the file was
// refused (then no stands).
struct GroundnetResult {
    std::vector<GroundnetStand> stands;
    std::size_t readCount = 0; // <Parking> elements seen
    std::string error;         // empty when the file was read

    bool ok() const { return error.empty(); }
};

// The stands of a ground-network text. Refuses the file when a stand lies
// farther than maxDistM from the airport's reference point, when two stands
// share a label, and on any missing or malformed attribute. Never throws for
// bad input.
GroundnetResult gf_readGroundnet(std::string_view xmlText, const LatLon& reference, double maxDistM);
// The same for a file; a file that cannot be read, or one larger than
// MAX_GROUNDNET_BYTES, is refused with its path in the text.
GroundnetResult gf_readGroundnetFile(const std::filesystem::path& path, const LatLon& reference, double maxDistM);

// "164 read, 164 written (97 plain, 51 ramp, 16 heli)": every stand read is
// written; plain stands are neither ramp nor heli (cargo ones among them).
std::string gf_groundnetCountsText(const GroundnetResult& result);

} // namespace parkingtool
