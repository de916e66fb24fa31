#pragma once
// ZZZZ, a made-up airport of any number of stands from a seed, and its
// learned file: for the load tests and the parking benchmark, which need a
// field far larger than any real one in the project.
#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace syntheticAirport {

inline constexpr std::size_t OPTIONS_PER_STAND = 10; // in the learned file

// One stand in the file's units.
struct Stand {
    std::string id;
    double lat = 0.0, lon = 0.0, headingDeg = 0.0, radiusM = 0.0;
    bool cargo = false, ramp = false, heli = false;
};

// Rows of stands at an apron's spacing: radii of 8 to 40 m, wingtips 5 to
// 15 m apart, rows 120 m apart; some helipads, cargo and ramp stands, and
// now and then a stand laid over its neighbour, as airports mark one wide
// stand and two narrow ones on the same place.
inline std::vector<Stand> generateStands(std::size_t n, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> radius(8.0, 40.0);
    std::uniform_real_distribution<double> gap(5.0, 15.0);
    std::uniform_int_distribution<int> kind(0, 99);
    constexpr double ORIGIN_LAT = 47.0, ORIGIN_LON = 8.0, ROW_LENGTH_M = 2000.0, ROW_SPACING_M = 120.0;
    constexpr double METRES_PER_DEG_LAT = 1852.0 * 60.0;
    const double metresPerDegLon = METRES_PER_DEG_LAT * std::cos(ORIGIN_LAT * 3.141592653589793 / 180.0);
    std::vector<Stand> stands;
    double x = 0.0, y = 0.0, previousRadius = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        Stand s;
        const int k = kind(random);
        s.heli = k < 5;
        s.cargo = !s.heli && k < 20;
        s.ramp = !s.heli && !s.cargo && k < 45;
        const bool overlaid = k >= 92 && i > 0;
        s.radiusM = s.heli ? 8.0 + 4.0 * (radius(random) - 8.0) / 32.0 : radius(random);
        x += overlaid ? previousRadius * 0.5 : previousRadius + gap(random) + s.radiusM;
        if (x > ROW_LENGTH_M) {
            x = s.radiusM;
            y += ROW_SPACING_M;
        }
        previousRadius = s.radiusM;
        s.id = fmt::format("{}{}", static_cast<char>('A' + (i / 100) % 26), i);
        s.lat = ORIGIN_LAT + y / METRES_PER_DEG_LAT;
        s.lon = ORIGIN_LON + x / metresPerDegLon;
        s.headingDeg = (static_cast<int>(y / ROW_SPACING_M) % 2 == 0) ? 180.0 : 0.0;
        stands.push_back(std::move(s));
    }
    return stands;
}

inline constexpr std::string_view META = R"(<?xml version="1.0"?>
<meta>
	<info name="author" value="generated" />
	<info name="version" value="11.3.0" />
	<info name="date" value="Sep 03, 2015" />
</meta>
)";

// The archived file of the stands, as the server would hold it.
inline std::string archivedText(const std::string& code, const std::vector<Stand>& stands)
{
    std::string text(META);
    text += fmt::format("<parameters>\n\t<parameter name=\"airport_name\" value=\"{} Field\" />\n"
                        "\t<parameter name=\"publisher\" value=\"stock\" />\n"
                        "\t<parameter name=\"altitude\" value=\"1417\" />\n</parameters>\n<parkpositions>\n",
                        code);
    for (const Stand& s : stands) {
        text +=
            fmt::format("\t<parkpos id=\"{}\" latitude=\"{:.6f}\" longitude=\"{:.6f}\" heading=\"{:.1f}\" "
                        "radius=\"{:.1f}\" cargo=\"{}\" ramp=\"{}\"{} />\n",
                        s.id, s.lat, s.lon, s.headingDeg, s.radiusM, s.cargo, s.ramp, s.heli ? " heli=\"true\"" : "");
    }
    text += "</parkpositions>\n";
    return text;
}

// OPTIONS_PER_STAND options per stand that no other option of it matches,
// and the airport's own settings (MAX_LIVE 87, parking share 35).
inline std::string learnedText(const std::vector<std::string>& ids)
{
    static constexpr const char* AIRLINES[] = {"SWR", "DLH", "EZY", "AFR", "BAW"};
    static constexpr const char* TYPES[] = {"A320", "A319", "A321", "B738", "E195"};
    std::string text(META);
    text += "<parameters>\n\t<parameter name=\"MAX_LIVE\" value=\"87\" />\n"
            "\t<parameter name=\"parking_percentage\" value=\"35\" />\n</parameters>\n<parkpositions>\n";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        text += fmt::format("\t<parkpos id=\"{}\">\n", ids[i]);
        for (std::size_t k = 0; k < OPTIONS_PER_STAND; ++k) {
            text += fmt::format(
                "\t\t<opt reg=\"\" airl=\"{0}\" type=\"{1}\" cs=\"{0}{2}\" hh=\"{3},{4}\" day=\"{5}\" />\n",
                AIRLINES[k % 5], TYPES[(k + i) % 5], 100 + k, (4 * k) % 48, (4 * k + 1) % 48, 1 + (i + k) % 7);
        }
        text += "\t</parkpos>\n";
    }
    text += "</parkpositions>\n";
    return text;
}

inline std::vector<std::string> idsOf(const std::vector<Stand>& stands)
{
    std::vector<std::string> ids;
    ids.reserve(stands.size());
    for (const Stand& s : stands) {
        ids.push_back(s.id);
    }
    return ids;
}

} // namespace syntheticAirport
