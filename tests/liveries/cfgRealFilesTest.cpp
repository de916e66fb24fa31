// The parser over the real aircraft.cfg files of data/liveries, with the
// built reference database: what the parser alone decides, before titles are
// claimed.
#include "core/fileUtil.h"
#include "core/textConvert.h"
#include "liveries/cfgParser.h"
#include "refdata/dbase.h"
#include "refdata/referenceData.h"
#include "tests/liveries/realScanSupport.h"
#include "tests/support/tempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Absolute before any test changes the working folder.
const std::filesystem::path LIVERIES = std::filesystem::absolute(BWX_LIVERIES_DATA_DIR);
// Ties a parse result to the folder its aircraft.cfg lies in, so that counts and failure messages
// can name the model.
struct FileResult {
    std::string model; // the folder below Airplanes
    CfgFileResult result;
};

// Finds the aircraft.cfg files at any depth below LIVERIES, reads each in its detected charset and
// parses it on its own. No title is claimed between files, so a title offered by two of them would
// stay in both results.
std::vector<FileResult> parseAll(const ReferenceData& data, const std::unordered_set<std::string>& dontUse)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(LIVERIES)) {
        if (entry.path().filename() == "aircraft.cfg") {
            files.push_back(entry.path());
        }
    }
    // A directory iterator visits entries in an unspecified order; sorting keeps the results in
    // path order.
    std::sort(files.begin(), files.end());
    const CfgParseContext context{data, dontUse, true};
    std::vector<FileResult> results;
    for (const auto& file : files) {
        const Charset charset = gf_detectCharset(file);
        std::vector<std::string> lines;
        // EXPECT and not ASSERT, because a fatal assertion can only return from a void function;
        // after a failed read the parser still gets whatever is in lines.
        EXPECT_TRUE(gf_readTextFileLines(charset, file, lines)) << gf_pathToUtf8(file);
        // Every file gets folder index 1, as if one scanned folder held them all.
        results.push_back({gf_pathToUtf8(file.parent_path().filename()),
                           gf_parseAircraftCfg(1, gf_pathToUtf8(file), lines, context)});
    }
    return results;
}

std::size_t countEntries(const std::vector<FileResult>& results, ScanReport report)
{
    std::size_t count = 0;
    for (const auto& file : results) {
        count += static_cast<std::size_t>(std::count_if(file.result.entries.begin(), file.result.entries.end(),
                                                        [report](const auto& e) { return e.report == report; }));
    }
    return count;
}

} // namespace

TEST(CfgParserRealFiles, LiveriesAndEntriesOfEachFile)
{
    const ReferenceData& data = realScan::builtData();
    const std::string white = "Airbus A330-900neo WHITE";
    // Both passes parse the same files and differ only in the don't-use title, so a number that
    // changes between them shows what that title does.
    for (const bool withDontUse : {false, true}) {
        SCOPED_TRACE(withDontUse ? "WHITE is a don't-use title" : "no don't-use titles");
        const std::unordered_set<std::string> dontUse =
            withDontUse ? std::unordered_set<std::string>{white} : std::unordered_set<std::string>{};
        const std::vector<FileResult> results = parseAll(data, dontUse);
        ASSERT_EQ(results.size(), 12u);

        std::map<std::string, std::size_t> offered;
        std::map<std::string, std::string> su95Ids;
        std::size_t total = 0;
        for (const auto& file : results) {
            offered[file.model] = file.result.offered.size();
            total += file.result.offered.size();
            EXPECT_TRUE(file.result.alerts.empty()) << file.model;
            for (const auto& o : file.result.offered) {
                if (o.livery.type == "SU95") {
                    su95Ids[o.livery.airl] = o.livery.atcid;
                }
            }
        }
        // operator[] gives 0 for a folder that was not parsed, so a renamed folder fails here. The
        // don't-use title takes one livery from the A330: 11 - 1 = 10.
        EXPECT_EQ(offered["Headwind_A330neo"], withDontUse ? 10u : 11u);
        EXPECT_EQ(offered["C17"], 22u);
        for (const char* su95 : {"Headwind_SU95-Aeroflot", "Headwind_SU95-RedWings", "Headwind_SU95-Yakutia"}) {
            EXPECT_EQ(offered[su95], 1u) << su95;
        }
        // 11 + 22 + 3 = 36, or 35 without WHITE, which leaves nothing for the other seven of the
        // twelve files.
        EXPECT_EQ(total, withDontUse ? 35u : 36u);
        // The no-break space is gone from Yakutia's registration; the other
        // two carry none.
        EXPECT_EQ(su95Ids, (std::map<std::string, std::string>{{"AFL", ""}, {"RWZ", ""}, {"SYL", "RA-89035"}}));

        // The entry counts from here on are the same in both passes: a don't-use title drops a
        // livery without adding a report entry of these kinds.
        EXPECT_EQ(countEntries(results, ScanReport::InvalidCfgFile), 7u);
        for (const auto& file : results) {
            for (const auto& entry : file.result.entries) {
                if (entry.report == ScanReport::InvalidCfgFile) {
                    EXPECT_TRUE(
                        entry.text.starts_with("Line icao_type_designator= is missing in [General] section of "))
                        << entry.text;
                }
            }
        }
        EXPECT_EQ(countEntries(results, ScanReport::InvalidAirlineCode), 1u);
        EXPECT_EQ(countEntries(results, ScanReport::IncompleteSection), 2u);
        EXPECT_EQ(countEntries(results, ScanReport::NoFltsimSection), 0u);
        EXPECT_EQ(countEntries(results, ScanReport::InvalidAircraftCode), 0u);
    }
}
