/*
 * Fills stand and option records for the tests and turns a written airport file back into such
 * records, so that a test can compare both ends of a save. The document is loaded first and an
 * error ends the reading; each parkpos then takes one of two paths, chosen by whether it carries a
 * latitude. Results gather in one ReadBack, which must be fresh for each call because nothing
 * clears it.
 */
#pragma once
// Builders for stand records and a small reader that takes a written file
// back into stands: archived-style elements through readParkpos, learned-style
// elements (id alone, or the change set) with their options as the learned
// merge would see them.
#include "core/clock.h"
#include "core/textConvert.h"
#include "parking/apfFormat.h"
#include "parking/apfLimits.h"
#include "parking/parkingRecords.h"

#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace apfTest {

// Turns the metres of the file into the nautical miles of ParkPos: 18.5 m gives about 0.00999.
inline constexpr double NM_PER_METRE = 1.0 / 1852.0;
inline constexpr double RAD_PER_DEG = 0.017453292519943295;

// Takes heading in radians and radius in nautical miles, while the file holds degrees and metres.
inline ParkPos stand(std::string id, double latDeg, double lonDeg, double headingRad, double radiusNm)
{
    ParkPos s;
    s.id = std::move(id);
    s.lat = latDeg;
    s.lon = lonDeg;
    s.heading = headingRad;
    s.radius = radiusNm;
    return s;
}

inline ParkOption option(std::string reg, std::string airl, std::string type, std::string cs, std::string cs2,
                         std::uint64_t hh, std::uint32_t number, std::uint32_t day, std::uint32_t real)
{
    ParkOption o;
    o.reg = std::move(reg);
    o.airl = std::move(airl);
    o.type = std::move(type);
    o.cs = std::move(cs);
    o.cs2 = std::move(cs2);
    o.hh = hh;
    o.number = number;
    o.day = day;
    o.real = real;
    return o;
}

// Fixes the day the meta block carries, so that two writes compare equal.
class FixedUtc {
public:
    FixedUtc()
    {
        gf_setUtcSource([]() -> std::int64_t { return 1'441'238'400; });
    } // 2015-09-03
    ~FixedUtc() { gf_setUtcSource(nullptr); }
    // A copy's destructor would drop the fixed source while the original still relied on it.
    FixedUtc(const FixedUtc&) = delete;
    FixedUtc& operator=(const FixedUtc&) = delete;
};

struct ReadBack {
    std::string error;
    pugi::xml_document document;
    std::vector<ParkPos> stands;
    std::vector<StandRead> results; // one per parkpos read through readParkpos
};

inline void readBack(ReadBack& out, const std::filesystem::path& path, const ReferenceData& data)
{
    out.error = gf_loadAirportDocument(out.document, path);
    if (!out.error.empty()) {
        return;
    }
    ApfReadContext context{data, gf_pathToUtf8(path.filename())};
    for (pugi::xml_node element : out.document.child("parkpositions").children("parkpos")) {
        const std::string id = element.attribute("id").value();
        if (element.attribute("latitude")) {
            out.results.push_back(readParkpos(out.stands, element, id, 1, context));
            // Only after Added is back() sure to be this stand.
            if (out.results.back() == StandRead::Added) {
                out.stands.back().manual = element.attribute("manual").as_bool() ? 1 : 0;
            }
            continue;
        }
        ParkPos learned;
        learned.id = id;
        // Radius and cargo are taken only under their change flag; without it the record keeps its
        // default.
        if (element.attribute("radius_change").as_bool()) {
            learned.radius_change = 1;
            learned.radius = element.attribute("radius").as_double() * NM_PER_METRE;
        }
        if (element.attribute("cargo_change").as_bool()) {
            learned.cargo_change = 1;
            learned.cargo = element.attribute("cargo").as_bool() ? 1 : 0;
        }
        // Restarts at 1 for each stand and counts the written options, so gaps in the saved
        // numbers close.
        std::uint32_t number = 0;
        for (pugi::xml_node opt : element.children("opt")) {
            learned.opts.push_back(readParkOption(opt, ++number, 0, context));
        }
        out.stands.push_back(std::move(learned));
    }
    gf_reportBadHourTokens(context);
}

} // namespace apfTest
