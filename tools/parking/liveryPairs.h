#pragma once
// Which airline and type pairs a folder of installed liveries can match, for
// seeding a week that the static parking can show: a parked aircraft without
// a livery is never created. Reads each aircraft.cfg below the folder: the
// type of its icao_type_designator line, the airline of every icao_airline
// line. A file without a type line is passed over (its type would come from
// a simulator model, which a livery folder alone does not tell).
#include "tools/parking/seedWeek.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace parkingtool {

// The pairs of one aircraft.cfg text, added to pairs. An empty airline or
// "ZZZZ" is read as "ZZZ", the livery any airline may wear; codes are
// upper-cased and a type is cut to its first four characters.
void gf_addLiveryPairs(std::string_view cfgText, LiveryPairs& pairs);

// The pairs of every aircraft.cfg below the folder (the name in any case),
// or, in error, why the folder could not be read.
struct LiveryPairsResult {
    LiveryPairs pairs;
    std::size_t files = 0;
    std::string error;

    bool ok() const { return error.empty(); }
};
LiveryPairsResult gf_readLiveryPairs(const std::filesystem::path& folder);

} // namespace parkingtool
