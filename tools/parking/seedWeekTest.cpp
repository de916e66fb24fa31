// The seeded week on small stand lists: which airlines and types a stand
// takes, with and without liveries, and the livery pairs of aircraft.cfg
// texts. The whole LSZH file is seeded in airportCommandsTest.cpp.
#include "tools/parking/seedWeek.h"
#include "tools/parking/liveryPairs.h"

#include "core/geodesy.h"
#include "core/textUtil.h"
#include "parking/apfFormat.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace parkingtool;

namespace {

// The radius comes in metres and is stored in nautical miles, the unit the half spans are
// converted to before gf_standSizeMatches compares them. All stands share one longitude, so the
// latitude alone decides which stand is nearest to which: 0.001 degrees is about 111 m.
ParkPos lf_stand(const std::string& id, double latDeg, double radiusM, bool ramp = false, bool heli = false)
{
    ParkPos stand;
    stand.id = id;
    stand.lat = latDeg;
    stand.lon = 8.55;
    stand.radius = radiusM / METRES_PER_NM;
    stand.ramp = ramp ? 1 : 0;
    stand.heli = heli ? 1 : 0;
    return stand;
}

GroundnetStand lf_coded(const std::string& id, double latDeg, std::vector<std::string> codes)
{
    GroundnetStand stand;
    stand.id = id;
    stand.latDeg = latDeg;
    stand.lonDeg = 8.55;
    stand.airlineCodes = std::move(codes);
    return stand;
}

std::set<std::string> lf_airlines(const ParkPos& stand)
{
    std::set<std::string> airlines;
    for (const ParkOption& o : stand.opts) {
        airlines.insert(o.airl);
    }
    return airlines;
}

// The half span of a seeded type in nautical miles. EXPECT_NE only records a failure and runs on,
// so the end iterator is checked once more before it is read; an unknown type gives 0.0.
double lf_halfSpanNm(const std::string& type)
{
    const auto types = gf_seedTypes();
    const auto found = std::find_if(types.begin(), types.end(), [&](const SeedType& t) { return t.type == type; });
    EXPECT_NE(found, types.end()) << type;
    return found == types.end() ? 0.0 : found->halfSpanM / METRES_PER_NM;
}

// Four stands around an apron: a coded gate, one without codes next to it,
// a far one with other codes, a ramp stand and a helipad.
std::vector<ParkPos> lf_apron()
{
    // A2 at 47.451 lies 0.001 degrees from A1 and 0.002 from H1, which is coded SWR only, while E1
    // is 0.019 away. Moving a stand can change whose codes A2 takes, and with them the airlines
    // expected below.
    return {lf_stand("A1", 47.450, 24.0), lf_stand("A2", 47.451, 24.0), lf_stand("E1", 47.470, 38.0),
            lf_stand("G1", 47.452, 9.0, true), lf_stand("H1", 47.453, 3.0, false, true)};
}

// Entries pair with the stands by id. A2 and G1 are listed with no codes: A2 has to borrow from a
// neighbour, whereas G1 is a ramp stand and gets PVT.
const std::vector<GroundnetStand> APRON_NET = {lf_coded("A1", 47.450, {"SWR", "EDW"}), lf_coded("A2", 47.451, {}),
                                               lf_coded("E1", 47.470, {"UAE"}), lf_coded("G1", 47.452, {}),
                                               lf_coded("H1", 47.453, {"SWR"})};

TEST(SeedWeek, AirlinesTypesAndStaysFitTheirStands)
{
    std::vector<ParkPos> stands = lf_apron();
    // An option from before the seeding. If it were kept, OLD would turn up among the airlines of
    // A1 and the numbering from 1 would break.
    ParkOption old;
    old.airl = "OLD";
    old.number = 1;
    old.day = 1;
    stands[0].opts.push_back(old);
    const SeedWeekCounts counts = gf_seedWeek(stands, APRON_NET, "LSZH", nullptr);
    // The 4 are A1, A2, E1 and G1; the helipad H1 is counted apart. The number of stays is taken
    // from the result, as only its limits are fixed here.
    EXPECT_EQ(gf_seedWeekCountsText(counts),
              fmt::format("{} stays on 4 stands (1 heli, 0 without a fitting pair)", counts.stays));

    EXPECT_EQ(lf_airlines(stands[0]), (std::set<std::string>{"SWR", "EDW"}));
    EXPECT_EQ(lf_airlines(stands[1]), (std::set<std::string>{"SWR", "EDW"})) << "the nearest coded stand's";
    EXPECT_EQ(lf_airlines(stands[2]), (std::set<std::string>{"UAE"}));
    EXPECT_EQ(lf_airlines(stands[3]), (std::set<std::string>{"PVT"}));
    EXPECT_TRUE(stands[4].opts.empty()) << "no stay on a helipad";

    // Registrations are collected across all stands, whereas the two maps inside the loop start
    // afresh for each stand, because stays may overlap as long as they are on different stands.
    std::set<std::string> regs;
    std::size_t stays = 0;
    for (const ParkPos& stand : stands) {
        SCOPED_TRACE(stand.id);
        std::map<std::uint32_t, std::uint64_t> dayHalfHours;
        std::map<std::uint32_t, int> dayStays;
        for (std::size_t i = 0; i < stand.opts.size(); ++i) {
            const ParkOption& o = stand.opts[i];
            EXPECT_TRUE(gf_standSizeMatches(stand, lf_halfSpanNm(o.type))) << o.type;
            EXPECT_EQ(o.number, i + 1);
            EXPECT_GE(o.day, 1u);
            EXPECT_LE(o.day, 7u);
            EXPECT_EQ(o.real, 1u);
            EXPECT_EQ(o.origin, 0u);
            EXPECT_TRUE(o.cs.starts_with(o.airl)) << o.cs;
            // The second callsign may be missing; when there is one, it is of the same airline and
            // differs from the first.
            EXPECT_TRUE(o.cs2.empty() || (o.cs2.starts_with(o.airl) && o.cs2 != o.cs)) << o.cs2;
            EXPECT_TRUE(regs.insert(o.reg).second) << "registration repeated: " << o.reg;
            // one run of 2 to 12 half-hours, none shared with another stay of the day
            const std::uint64_t run = o.hh == 0 ? 1 : o.hh >> std::countr_zero(o.hh);
            // A run of ones plus one shares no bit with itself: 0b1110000 shifts down to 0b111,
            // and 0b111 & 0b1000 is 0. A gap shows, as 0b1011 & 0b1100 leaves 0b1000. A mask of 0
            // is replaced by 1 beforehand, since shifting by its 64 trailing zeros would be
            // undefined; the popcount check then reports it.
            EXPECT_EQ(run & (run + 1), 0u) << std::hex << o.hh;
            EXPECT_GE(std::popcount(o.hh), 2);
            EXPECT_LE(std::popcount(o.hh), 12);
            // A day has 48 half-hours, bits 0 to 47, so no stay may reach past the end of its day.
            EXPECT_EQ(o.hh >> 48, 0u);
            // Compare before merging: once the stay is in the day's mask it would overlap with
            // itself. The first stay of a day meets a mask of 0, which the map creates.
            EXPECT_EQ(dayHalfHours[o.day] & o.hh, 0u);
            dayHalfHours[o.day] |= o.hh;
            EXPECT_LE(++dayStays[o.day], 3);
            ++stays;
        }
    }
    EXPECT_EQ(stays, counts.stays);
    // Without a single stay the loops above would check nothing and still pass.
    EXPECT_GT(stays, 0u);

    // The second run starts without the OLD option, so equal results also show that earlier
    // options do not sway the choices.
    std::vector<ParkPos> again = lf_apron();
    gf_seedWeek(again, APRON_NET, "LSZH", nullptr);
    for (std::size_t i = 0; i < stands.size(); ++i) {
        // Stops the test when the sizes differ, as the loop below indexes both lists by the length
        // of one.
        ASSERT_EQ(again[i].opts.size(), stands[i].opts.size());
        for (std::size_t j = 0; j < stands[i].opts.size(); ++j) {
            EXPECT_EQ(again[i].opts[j].reg, stands[i].opts[j].reg);
            EXPECT_EQ(again[i].opts[j].hh, stands[i].opts[j].hh);
            EXPECT_EQ(again[i].opts[j].type, stands[i].opts[j].type);
        }
    }
}

TEST(SeedWeek, LiveriesLeaveOnlyThePairsTheyMatch)
{
    struct Case {
        const char* name;
        LiveryPairs liveries;
        std::set<std::string> airlinesOnA1;
        std::set<std::string> typesOnA1;
        std::size_t withoutPair;
    };
    // The last number counts the stands left without a pair, out of the four that are not
    // helipads. With EDW and A320 these are E1 (UAE) and G1 (PVT), so 2. With the generic liveries
    // A1 and A2 take the A320 and G1 the PC12, which leaves only E1, so 1.
    const Case cases[] = {
        {"one airline and type", {{"EDW", "A320"}}, {"EDW"}, {"A320"}, 2},
        {"type of another stand size", {{"EDW", "A388"}}, {}, {}, 4},
        {"airline not on the stand", {{"DLH", "A320"}}, {}, {}, 4},
        {"generic livery: any airline, PVT too", {{"ZZZ", "A320"}, {"ZZZ", "PC12"}}, {"SWR", "EDW"}, {"A320"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ParkPos> stands = lf_apron();
        const SeedWeekCounts counts = gf_seedWeek(stands, APRON_NET, "LSZH", &c.liveries);
        std::set<std::string> types;
        for (const ParkOption& o : stands[0].opts) {
            types.insert(o.type);
        }
        EXPECT_EQ(lf_airlines(stands[0]), c.airlinesOnA1);
        EXPECT_EQ(types, c.typesOnA1);
        EXPECT_EQ(counts.standsWithoutPair, c.withoutPair);
    }
}

TEST(SeedWeek, LiveryPairsOfAircraftCfg)
{
    struct Case {
        const char* name;
        const char* text;
        LiveryPairs pairs;
    };
    // Codes come out in upper case and without quotes or trailing comment, and a type applies to
    // airlines listed before it too. B738-800 is cut to B738, and the empty airline and ZZZZ
    // together leave the single pair with ZZZ.
    const Case cases[] = {
        {"sections before the type",
         "[FLTSIM.0]\r\nTitle=\"A\"\r\nicao_airline=\"tap\"\r\n[FLTSIM.1]\r\nicao_airline = DAL ; comment\r\n"
         "[GENERAL]\r\nicao_type_designator=\"A339\"\r\n",
         {{"TAP", "A339"}, {"DAL", "A339"}}},
        {"long designator, generic airlines",
         "[GENERAL]\nICAO_TYPE_DESIGNATOR = B738-800\n[FLTSIM.0]\n"
         "icao_airline=\"\"\n[FLTSIM.1]\nicao_airline=ZZZZ\n",
         {{"ZZZ", "B738"}}},
        {"first designator counts",
         "icao_type_designator=C17\nicao_type_designator=A320\nicao_airline=RCH\n",
         {{"RCH", "C17"}}},
        {"no type: a livery of a model the folder does not tell",
         "[VARIATION]\nbase_container=\"..\\Headwind_A330neo\"\n[FLTSIM.0]\nicao_airline=ABB\n",
         {}},
        {"no airline", "[GENERAL]\nicao_type_designator=SU95\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new set for each case, because gf_addLiveryPairs adds to the set it is handed.
        LiveryPairs pairs;
        gf_addLiveryPairs(c.text, pairs);
        EXPECT_EQ(pairs, c.pairs);
    }
    // A missing folder is reported in the result's error text, with the folder's name in front.
    const LiveryPairsResult missing = gf_readLiveryPairs("no such folder");
    EXPECT_EQ(missing.error, "no such folder: not a folder");
}

// The fixed spans are the reference data's: the FAA span with winglets
// where given, in metres to two places, halved.
TEST(SeedWeek, TypeSpansAreTheReferenceDataSpans)
{
    std::ifstream in(BWX_FAA_TYPES_CSV);
    ASSERT_TRUE(in.is_open());
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> columns = gf_split(line, ',');
    // A column missing from the header gives columns.size(), one past the last field, so
    // fields.at() below throws instead of reading a wrong column.
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
    };
    std::map<std::string, double> spanM;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = gf_split(line, ',');
        if (fields.size() != columns.size()) {
            continue; // a quoted comma; none of the types here
        }
        // The order matters: the span with winglets is tried first, and the break keeps the other
        // from being looked at once a positive value is found.
        for (const char* name : {"Wingspan_ft_with_winglets_sharklets", "Wingspan_ft_without_winglets_sharklets"}) {
            const std::string& text = fields.at(column(name));
            if (!text.empty() && std::stod(text) > 0.0) {
                // 117.5 ft is 35.814 m, rounded to 35.81, and half of that is 17.905. If a type
                // has several rows, emplace keeps the first.
                spanM.emplace(fields[0], std::round(std::stod(text) * 0.3048 * 100.0) / 100.0);
                break;
            }
        }
    }
    for (const SeedType& type : gf_seedTypes()) {
        SCOPED_TRACE(std::string(type.type));
        // Has to come before the lookup, since operator[] would add a missing type with a span of
        // 0.
        ASSERT_TRUE(spanM.contains(std::string(type.type)));
        EXPECT_NEAR(type.halfSpanM, spanM[std::string(type.type)] / 2.0, 1e-9);
    }
}

} // namespace
