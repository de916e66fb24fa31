#pragma once
// A made-up week of traffic on an airport's stands, for the demo: the options
// that learning would have written had the airport been watched for a week,
// so the static parking has aircraft to place from the first minute. Every
// choice comes from a seed of the airport, the stand and the weekday, so the
// same stands give the same week on every machine.
#include "parking/parkingRecords.h"
#include "tools/parking/groundnet.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parkingtool {

constexpr std::uint32_t SEED_MAX_STAYS_PER_DAY = 3;
constexpr std::uint32_t SEED_MIN_STAY_HALF_HOURS = 2;
constexpr std::uint32_t SEED_MAX_STAY_HALF_HOURS = 12;
// Ramp stands take private aircraft, as the stand search puts them there.
constexpr std::string_view SEED_PRIVATE_AIRLINE = "PVT";

// A type the week may put on a stand, with its half span as the program's
// reference data has it (the FAA span, with winglets where given).
struct SeedType {
    std::string_view type;
    double halfSpanM;
};
std::span<const SeedType> gf_seedTypes();

// Airline and type codes that installed liveries match; "ZZZ" as airline
// stands for a livery of the type that any airline may wear.
using LiveryPairs = std::set<std::pair<std::string, std::string>>;

struct SeedWeekCounts {
    std::size_t stays = 0;
    std::size_t seededStands = 0; // stands that may take a stay
    std::size_t heliStands = 0;
    std::size_t standsWithoutPair = 0; // no airline, or no fitting type (with a livery)
};

// Replaces the options of every stand with the week's stays: on each stand
// that is not a helipad, 0 to 3 real stays a weekday, each 2 to 12 half-hours
// of one aircraft. Airlines come from the stand's codes in the ground network
// (by stand id; a stand without codes takes those of the nearest stand that
// has some), PVT on ramp stands; types fit the stand's size. With liveries,
// only pairs they match. Registrations are SYN0001, SYN0002, ... and
// callsigns the airline and a number, unique in the file.
SeedWeekCounts gf_seedWeek(std::vector<ParkPos>& stands, const std::vector<GroundnetStand>& groundnet,
                           const std::string& icao, const LiveryPairs* liveries);

// "1234 stays on 148 stands (16 heli, 0 without a fitting pair)"
std::string gf_seedWeekCountsText(const SeedWeekCounts& counts);

} // namespace parkingtool
