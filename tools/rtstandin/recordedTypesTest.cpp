// The recorded flights' types are ones the program's reference database
// knows: admission drops a record whose type it does not know. They come
// from the hand table, which the converters apply per aircraft.
#include "refdata/dbase.h"
#include "refdata/dbaseQueries.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tools/rtstandin/replay.h"
#include "tools/toolsupport/csvRow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

TEST(RtStandInRecording, RecordedTypesAreKnownToTheReferenceDatabase)
{
    // Absolute before the working folder changes: under Wine a Unix path names the current drive.
    const std::filesystem::path built = std::filesystem::absolute(BWX_REFDATA_BUILD_DIR);
    const std::filesystem::path data = std::filesystem::absolute(BWX_TRAJECTORIES_DIR);

    // The hand table: icao24, callsign, type, registration, origin, destination, category, note.
    struct HandRow {
        std::string type;
        std::string registration;
        std::string category;
    };
    std::map<std::uint32_t, HandRow> table;
    std::set<std::string> types;
    const auto lines = testFiles::readLines(data / "aircraft.csv");
    ASSERT_GT(lines.size(), 1u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = toolsupport::gf_splitCsvLine(lines[i]);
        ASSERT_EQ(fields.size(), 8u) << lines[i];
        const auto address = static_cast<std::uint32_t>(std::stoul(std::string(fields[0]), nullptr, 16));
        EXPECT_TRUE(
            table.emplace(address, HandRow{std::string(fields[2]), std::string(fields[3]), std::string(fields[6])})
                .second)
            << "two rows for " << fields[0];
        types.insert(std::string(fields[2]));
    }

    // Every point carries its aircraft's row, so the replay sends the table's types.
    for (const char* file : {"lszh-flights.csv", "more-flights.csv"}) {
        SCOPED_TRACE(file);
        std::set<std::string> mismatched;
        for (const auto& point : rtstandin::gf_loadReplay(data / file)) {
            EXPECT_FALSE(point.type.empty()) << point.flight;
            types.insert(point.type);
            const auto row = table.find(point.icaoAddress);
            if (row == table.end() || row->second.type != point.type ||
                row->second.registration != point.registration || row->second.category != point.category) {
                mismatched.insert(point.flight);
            }
        }
        EXPECT_TRUE(mismatched.empty()) << "not as in aircraft.csv: " << *mismatched.begin();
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
