// The recorded flights' types are ones the program's reference database
// knows: admission drops a record whose type it does not know.
#include "refdata/dbase.h"
#include "refdata/dbaseQueries.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tools/rtstandin/replay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

TEST(RtStandInRecording, RecordedTypesAreKnownToTheReferenceDatabase)
{
    // Absolute before the working folder changes: under Wine a Unix path names the current drive.
    const std::filesystem::path built = std::filesystem::absolute(BWX_REFDATA_BUILD_DIR);
    const std::filesystem::path data = std::filesystem::absolute(BWX_TRAJECTORIES_DIR);
    const auto points = rtstandin::gf_loadReplay(data / "lszh-flights.csv");
    std::set<std::string> types;
    for (const auto& point : points) {
        EXPECT_FALSE(point.type.empty()) << point.flight;
        types.insert(point.type);
    }
    // The hand table the recording's types come from, column 3.
    const auto table = testFiles::readLines(data / "aircraft.csv");
    ASSERT_GT(table.size(), 1u);
    for (std::size_t i = 1; i < table.size(); ++i) {
        const auto first = table[i].find(',');
        const auto second = table[i].find(',', first + 1);
        const auto third = table[i].find(',', second + 1);
        types.insert(table[i].substr(second + 1, third - second - 1));
    }

    TempDir dir("rttypes");
    std::filesystem::create_directories(dir / "input");
    std::filesystem::copy_file(built / "input" / "dbase.enc", dir / "input" / "dbase.enc");
    ScopedWorkingFolder working(dir.path());
    ReferenceData reference;
    ASSERT_TRUE(gf_readDbase(reference));
    for (const auto& type : types) {
        EXPECT_TRUE(gf_isKnownType(reference, type)) << type;
    }
}
