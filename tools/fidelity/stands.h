#pragma once
// The park airport's stands as the checker holds the simulated objects to
// them: the stands file (numbered and linked as the program loads it), and
// from the learned file the stands whose radius learning changed and the
// options that name the statics' types.
#include "core/geodesy.h"
#include "parking/parkingRecords.h"
#include "tools/fidelity/geo.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ReferenceData;

namespace fidelity {

constexpr double STAND_REST_M = 2.0;     // an object at rest this close to a centre rests on that stand
constexpr double SIZE_SLACK_M = 1.8;     // half span - radius up to this fits a stand
constexpr double ENLARGE_REACH_M = 20.0; // a stand too small is enlarged when found this close

struct LearnedRadius {
    std::string id;
    double radiusNm = 0.0;
};

struct StandSet {
    std::vector<ParkPos> stands; // the stands file's, numbered 1..n with their overlaps
    bool learnedGiven = false;
    std::vector<LearnedRadius> learnedRadii; // stands whose learned entry has radius_change
    std::vector<ParkOption> options;         // of the stands file and the learned file
};

// Reads the stands file and, when learnedPath is not empty, the learned file.
// Throws std::runtime_error naming the file when either cannot be read.
StandSet gf_parseStands(std::string_view standsXml, const std::string& standsName, std::string_view learnedXml,
                        const std::string& learnedName);
StandSet gf_loadStands(const std::filesystem::path& standsPath, const std::filesystem::path& learnedPath);

inline LatLonDeg gf_standPosition(const ParkPos& stand)
{
    return {stand.lat, stand.lon};
}

// The nearest stand within maxM of the position, of the kind the aircraft
// uses: heli stands for rotorcraft, the others for everything else.
const ParkPos* gf_nearestStand(const std::vector<ParkPos>& stands, const LatLonDeg& position, double maxM,
                               bool rotorcraft);

// The learned radius of a stand whose radius learning changed; none else.
std::optional<double> gf_learnedRadiusNm(const StandSet& set, const std::string& standId);

// A static's type: the option whose cs or cs2 followed by "*" is its tail
// number. "" when none names it.
std::string gf_staticType(const StandSet& set, std::string_view tail);

// Reads input/dbase.enc of the folder (the program's input folder holding
// dbase.enc) into data, through a copy in a temporary folder, as the program
// reads it once at start-up. Throws std::runtime_error when it cannot.
void gf_readDbaseOf(const std::filesystem::path& folder, ReferenceData& data);

} // namespace fidelity
