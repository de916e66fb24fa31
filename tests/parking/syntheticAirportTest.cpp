// The generated 1,000-stand airport through the whole load, local file and
// learned file: what the index and the merge give at that size must equal
// the straightforward result.
#include "tests/parking/syntheticAirport.h"
#include "parking/apfLoad.h"
#include "parking/apfOverlaps.h"
#include "tests/parking/apfLoadFakes.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace apfLoadTest;

namespace {

// Writes a generated airport and its learned file to the paths the load reads, runs the load
// through the fixture and compares the loaded stands with the generated ones by position. The
// overlap lists are worked out again with a plain loop over all pairs, so the load's own lists are
// measured against a result that needs no index.
constexpr std::size_t ZZZZ_STANDS = 1000;

using SyntheticAirportTest = LoadFixture;

TEST_F(SyntheticAirportTest, ThousandStandsLoadWithEveryOverlapAndLearnedOption)
{
    // The fixed seed gives the same field on each run, so a failure can be repeated.
    const auto generated = syntheticAirport::generateStands(ZZZZ_STANDS, 1000);
    const fs::path local = fs::path("airports") / "my_simaddon" / "ZZZZ.xml";
    const fs::path learned = fs::path("airports") / "learned" / "my_simaddon" / "ZZZZ.xml";
    fs::create_directories(local.parent_path());
    fs::create_directories(learned.parent_path());
    testFiles::writeFile(local, syntheticAirport::archivedText("ZZZZ", generated));
    testFiles::writeFile(learned, syntheticAirport::learnedText(syntheticAirport::idsOf(generated)));
    airport.code = "ZZZZ";

    ASSERT_EQ(load("airports/my_simaddon/ZZZZ.xml"), "");

    ASSERT_EQ(stands.size(), ZZZZ_STANDS);
    std::size_t links = 0;
    for (std::size_t i = 0; i < stands.size(); ++i) {
        SCOPED_TRACE(generated[i].id);
        const ParkPos& stand = stands[i];
        EXPECT_EQ(stand.id, generated[i].id);
        EXPECT_EQ(stand.number, i + 1);
        EXPECT_EQ(stand.heli != 0, generated[i].heli);
        EXPECT_EQ(stand.cargo != 0, generated[i].cargo);
        EXPECT_EQ(stand.ramp != 0, generated[i].ramp);
        EXPECT_EQ(stand.opts.size(), syntheticAirport::OPTIONS_PER_STAND);
        std::vector<std::uint32_t> expected;
        for (std::size_t j = 0; j < stands.size(); ++j) {
            if (j != i && gf_standsOverlap(stand, stands[j])) {
                // Overlaps hold stand numbers, which start at 1: a partner at index 4 is listed as
                // 5. The list ascends, and the comparison below checks that order too.
                expected.push_back(static_cast<std::uint32_t>(j + 1));
            }
        }
        EXPECT_EQ(stand.overlaps, expected);
        links += expected.size();
    }
    // Without this check a field with no overlaps would pass with nothing but empty lists.
    EXPECT_GT(links, 0u) << "the field has overlaid stands";
    EXPECT_TRUE(state.loaded.load());
    EXPECT_EQ(state.learnedPath, learned);
    // 35 is the parking_percentage that learnedText writes.
    EXPECT_EQ(parking_percentage.value(), 35);
    EXPECT_EQ(seams.qualityCalls, 1);
    EXPECT_EQ(port.count("setParkAirport 47.4500 8.5500 1417"), 1u);
}

} // namespace
