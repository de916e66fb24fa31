#pragma once
// The stands of the user's airport, from a converted airport parking file:
// drawn in the picture and matched to the objects that stand on them, so that
// a test or a person sees where the program parks its aircraft.
#include <filesystem>
#include <string>
#include <vector>

namespace simstandin {

struct StandSetup {
    std::string id;
    double latDeg = 0.0;
    double lonDeg = 0.0;
    double headingDeg = 0.0; // 0..360: the heading of an aircraft parked on it
    double radiusM = 0.0;
};

// An object whose position lies this close to a stand's centre stands on it:
// the program places its parked aircraft on the centre itself.
constexpr double ON_STAND_M = 2.0;

// Reads the stands with the program's airport-file reader (no reference data,
// no learned file). Throws std::runtime_error naming the file and the reason
// when it cannot be read, the reader refuses it or it holds no stand.
std::vector<StandSetup> gf_loadStandsFile(const std::filesystem::path& path);

struct StandMatch {
    const StandSetup* stand = nullptr; // none found
    double offsetM = 0.0;
    double headingDiffDeg = 0.0; // 0..180
};
// The stand whose centre lies nearest, when within maxOffsetM; the first in
// file order on a tie.
StandMatch gf_standNear(const std::vector<StandSetup>& stands, double latDeg, double lonDeg, double headingDeg,
                        double maxOffsetM = ON_STAND_M);
// The stand whose circle holds the position, the nearest centre when circles
// overlap; nullptr when none does.
const StandSetup* gf_standUnder(const std::vector<StandSetup>& stands, double latDeg, double lonDeg);

} // namespace simstandin
