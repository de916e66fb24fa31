// The publisher of a scenery: the path's name rules, the publishers table and
// the package's manifest.json, over small package trees and the real Oxford
// package.
#include "scenery/publisher.h"

#include "core/textConvert.h"
#include "core/textUtil.h"
#include "refdata/referenceData.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One file to lay in a tree. An empty text still makes a file, of zero bytes, which several cases
// need because an empty manifest is treated differently from a missing one.
struct PackageFile {
    std::string path; // below the tree's folder, UTF-8, '/' between folders
    std::string text;
};

// A package tree in a fresh folder; paths are built part by part so that
// the texts compared are the ones the lookup itself makes on every system.
class PackageTree {
public:
    // Writes the listed files below a fresh temporary folder, making each file's parent folders
    // first. Nothing else is laid, so the BGL paths the cases name do not exist on disk unless
    // they are listed: the lookup works from the path text and the manifests around it.
    explicit PackageTree(const std::vector<PackageFile>& files)
    {
        for (const auto& file : files) {
            const fs::path path = at(file.path);
            fs::create_directories(path.parent_path());
            testFiles::writeFile(path, file.text);
        }
    }
    fs::path at(const std::string& relative) const
    {
        // An empty text stands for the tree's folder itself. Joining an empty path instead would
        // add a trailing separator, and the result would no longer compare equal as text.
        // Otherwise make_preferred turns the '/' of the test's text into the system's own
        // separator.
        return relative.empty() ? m_dir.path() : (m_dir.path() / gf_pathFromUtf8(relative)).make_preferred();
    }
    // "{Community/pkg}" in a line becomes that path's text.
    std::string expand(std::string line) const
    {
        // Replaces each "{...}" from left to right with the full path that at() builds for the
        // text inside. The braces must come in pairs, because the closing one is used without a
        // check.
        for (auto open = line.find('{'); open != std::string::npos; open = line.find('{', open)) {
            const auto close = line.find('}', open);
            const std::string text = gf_pathToUtf8(at(line.substr(open + 1, close - open - 1)));
            line.replace(open, close - open + 1, text);
            // Continue behind the inserted path, so that a brace occurring in the temporary
            // folder's own name is not expanded in turn.
            open += text.size();
        }
        return line;
    }

private:
    TempDir m_dir{"bwx-publisher"};
};

// Builds reference data with nothing but the publishers filled in. In a row the first name is the
// one the lookup returns, and the names after it are other spellings that lead to it: with
// {"Orbx", "FTX"} the text 'FTX' gives publisher 'Orbx'.
ReferenceData lf_publishersTable(std::vector<PublisherNames> rows)
{
    ReferenceData data;
    data.publishers = std::move(rows);
    return data;
}

// The table the program ships, read as the data generator reads it.
ReferenceData lf_shippedPublishersTable()
{
    ReferenceData data;
    for (const auto& line : testFiles::readLines(fs::path(BWX_DATA_DIR) / "refdata" / "hand" / "publishers.txt")) {
        // Trimming comes before the test for '#', so an indented comment line and a line of blanks
        // are skipped as well. Each remaining line is one row, its names separated by commas.
        const std::string text = gf_trimWhitespace(line);
        if (!text.empty() && text.front() != '#') {
            data.publishers.push_back(gf_split(text, ','));
        }
    }
    return data;
}

// The empty manufacturer leaves the decision to the creator. The title shows whether the manifest
// was read: an expected title of "Somewhere" means it was, an empty one means that the lookup
// ended before it or passed it by.
const std::string ORBX_CREATOR_MANIFEST = R"({"manufacturer": "", "creator": "Orbx", "title": "Somewhere"})";

// One lookup: the files on disk, the BGL path asked about, the folder the scan started from, and
// what must come back.
struct PublisherCase {
    const char* name;
    std::vector<PackageFile> files;
    std::string bglFile;
    // Empty means that the lookup is given an empty path as its root, so nothing bounds the upward
    // walk.
    std::string scanRoot;
    // In the order publisher, manufacturer, creator, title. The last three stay empty unless a
    // manifest was read, even when a publisher was found.
    PublisherInfo expected;
    std::vector<std::string> lines; // the whole report, "{path}" for a path below the tree
};

// The cases follow the lookup's order: the airport name rule, then the publishers table, then the
// manifests. In ManufacturerNamesThePublisher the path matches nothing, so the manifest is read;
// its manufacturer 'FTX' stands in the Orbx row and wins, though the creator 'Aerosoft' is in the
// table too. The report tells the endings apart: a manifest whose names match nothing gives the
// "no valid info" line, while an error or an empty manifest in the package folder's step gives "No
// publisher found".
const PublisherCase PUBLISHER_CASES[] = {
    {"MicrosoftAirportPathIsSimaddonBeforeTheTable",
     {{"Official/OneStore/Microsoft-Airport-EHAM/manifest.json", ORBX_CREATOR_MANIFEST}},
     "Official/OneStore/Microsoft-Airport-EHAM/scenery/a.bgl",
     "Official",
     {"simaddon", "", "", ""},
     {"\nTry find publisher in: {Official/OneStore/Microsoft-Airport-EHAM/scenery/a.bgl}",
      "from filename => publisher simaddon"}},
    {"AsoboAirportPathIsSimaddon",
     {},
     "Community/asobo-airport-lfpg/a.bgl",
     "Community",
     {"simaddon", "", "", ""},
     {"\nTry find publisher in: {Community/asobo-airport-lfpg/a.bgl}", "from filename => publisher simaddon"}},
    {"TableBeatsManifest",
     {{"Community/aerosoft-lfpg/manifest.json", ORBX_CREATOR_MANIFEST}},
     "Community/aerosoft-lfpg/scenery/a.bgl",
     "Community",
     {"Aerosoft", "", "", ""},
     {"\nTry find publisher in: {Community/aerosoft-lfpg/scenery/a.bgl}", "publisher 'Aerosoft' found"}},
    {"ManufacturerNamesThePublisher",
     {{"Community/pkg/manifest.json", R"({"manufacturer": "FTX", "creator": "Aerosoft", "title": "T"})"}},
     "Community/pkg/scenery/a.bgl",
     "Community",
     {"Orbx", "FTX", "Aerosoft", "T"},
     {"\nTry find publisher in: {Community/pkg/scenery/a.bgl}", "{Community/pkg/manifest.json} found",
      "from manifest.json: manufacturer 'FTX' => publisher 'Orbx'"}},
    {"CreatorCountsWhenTheManufacturerMatchesNothing",
     {{"Community/pkg/manifest.json", "{\n  \"manufacturer\": \"Nobody\",\r\n  \"creator\": \"orbx team\"\n}\n"}},
     "Community/pkg/scenery/a.bgl",
     "Community",
     {"Orbx", "Nobody", "orbx team", ""},
     {"\nTry find publisher in: {Community/pkg/scenery/a.bgl}", "{Community/pkg/manifest.json} found",
      "from manifest.json: creator 'orbx team' => publisher 'Orbx'"}},
    {"NumericManufacturerEndsTheLookup",
     {{"Community/pkg/manifest.json", R"({"manufacturer": 7, "creator": "Orbx"})"}},
     "Community/pkg/scenery/a.bgl",
     "Community",
     {"unknown", "", "", ""},
     {"\nTry find publisher in: {Community/pkg/scenery/a.bgl}", "{Community/pkg/manifest.json} found",
      "exception in gf_searchManifest: manifest key \"manufacturer\" is of type number, not a text",
      "===> No publisher found"}},
    {"ManifestNamingNoPublisher",
     {{"Community/pkg/manifest.json", R"({"manufacturer": "Nobody", "creator": null, "title": "Some Field"})"}},
     "Community/pkg/scenery/a.bgl",
     "Community",
     {"unknown", "Nobody", "", "Some Field"},
     {"\nTry find publisher in: {Community/pkg/scenery/a.bgl}", "{Community/pkg/manifest.json} found",
      "no valid info found in manifest about publisher, manufacturer:'Nobody', creator:'' "
      "{Community/pkg/scenery/a.bgl}"}},
    // The package folder's step looks one folder below the package folder.
    {"EmptyManifestInThePackageFolderStepEndsTheLookup",
     {{"Community/pkg/scenery/manifest.json", ""}, {"Community/pkg/manifest.json", ORBX_CREATOR_MANIFEST}},
     "Community/pkg/scenery/a.bgl",
     "Community",
     {"unknown", "", "", ""},
     {"\nTry find publisher in: {Community/pkg/scenery/a.bgl}", "{Community/pkg/scenery/manifest.json} found",
      "===> No publisher found"}},
    // Lower case: no package folder step, so the upward walk passes the
    // empty manifest by.
    {"LowerCaseCommunityWalksPastAnEmptyManifest",
     {{"community/pkg/scenery/manifest.json", ""}, {"community/pkg/manifest.json", ORBX_CREATOR_MANIFEST}},
     "community/pkg/scenery/a.bgl",
     "community",
     {"Orbx", "", "Orbx", "Somewhere"},
     {"\nTry find publisher in: {community/pkg/scenery/a.bgl}", "{community/pkg/scenery/manifest.json} found",
      "{community/pkg/manifest.json} found", "from manifest.json: creator 'Orbx' => publisher 'Orbx'"}},
    {"ManifestNameIsExact",
     {{"Community/pkg/Manifest.json", ORBX_CREATOR_MANIFEST},
      {"Community/pkg/scenery/manifest.JSON", ORBX_CREATOR_MANIFEST},
      {"Community/pkg/scenery/manifest.json.txt", ORBX_CREATOR_MANIFEST}},
     "Community/pkg/scenery/a.bgl",
     "Community",
     {"unknown", "", "", ""},
     {"\nTry find publisher in: {Community/pkg/scenery/a.bgl}", "===> No publisher found"}},
    {"NoManifestAboveTheScanRoot",
     {{"manifest.json", ORBX_CREATOR_MANIFEST}},
     "Community/pkg/scenery/a.bgl",
     "Community",
     {"unknown", "", "", ""},
     {"\nTry find publisher in: {Community/pkg/scenery/a.bgl}", "===> No publisher found"}},
    {"WithoutAScanRootTheWalkGoesOn",
     {{"manifest.json", ORBX_CREATOR_MANIFEST}},
     "Community/pkg/scenery/a.bgl",
     "",
     {"Orbx", "", "Orbx", "Somewhere"},
     {"\nTry find publisher in: {Community/pkg/scenery/a.bgl}", "{manifest.json} found",
      "from manifest.json: creator 'Orbx' => publisher 'Orbx'"}},
    // Names in the folders above the scan root are the user's, not the
    // package's.
    {"NameRulesReadOnlyBelowTheScanRoot",
     {},
     "microsoft-airport Orbx/Community/pkg/a.bgl",
     "microsoft-airport Orbx/Community/",
     {"unknown", "", "", ""},
     {"\nTry find publisher in: {microsoft-airport Orbx/Community/pkg/a.bgl}", "===> No publisher found"}},
    {"FileOutsideTheScanRootIsReadWhole",
     {},
     "Orbx/Community/pkg/a.bgl",
     "Official",
     {"Orbx", "", "", ""},
     {"\nTry find publisher in: {Orbx/Community/pkg/a.bgl}", "publisher 'Orbx' found"}},
};

} // namespace

TEST(Publisher, FoundFromPathTableOrManifest)
{
    // Microsoft has a row of its own here, so the first case can only give "simaddon" if the name
    // rule is asked before the table.
    const ReferenceData data = lf_publishersTable({{"Microsoft"}, {"Aerosoft", "AS-"}, {"Orbx", "FTX"}});
    for (const auto& c : PUBLISHER_CASES) {
        SCOPED_TRACE(c.name);
        const PackageTree tree(c.files);
        ReportLines report;

        // The root is passed as an empty path when the case has none. Calling tree.at("") would
        // give the tree's folder instead, which is a real root and would stop the walk there.
        const PublisherInfo info =
            findPublisher(data, tree.at(c.bglFile), c.scanRoot.empty() ? fs::path() : tree.at(c.scanRoot), report);

        EXPECT_EQ(info.publisher, c.expected.publisher);
        EXPECT_EQ(info.manufacturer, c.expected.manufacturer);
        EXPECT_EQ(info.creator, c.expected.creator);
        EXPECT_EQ(info.title, c.expected.title);
        std::vector<std::string> expectedLines;
        for (const auto& line : c.lines) {
            expectedLines.push_back(tree.expand(line));
        }
        // The whole report is compared, so a line too many, a line missing or a changed order
        // fails the case as well.
        EXPECT_EQ(report.lines, expectedLines);
    }
}

// The real Oxford package, under a Community folder as the simulator keeps it.
TEST(Publisher, OxfordPackageUnderBothTables)
{
    // A tree without files is just an empty temporary folder, ready for the package to be copied
    // in.
    const PackageTree tree({});
    const fs::path package = tree.at("Community/benjwri-egtk");
    // The target must exist before the copy: fs::copy then puts the contents of the source folder
    // into it, with the subfolders because of the recursive option.
    fs::create_directories(package);
    fs::copy(fs::path(BWX_BGL_DATA_DIR) / "benjwri-egtk", package, fs::copy_options::recursive);
    const fs::path bgl = tree.at("Community/benjwri-egtk/scenery/polygon.bgl");
    // The first report line is the same under both tables, so it is expanded once.
    const std::string tried = tree.expand("\nTry find publisher in: {Community/benjwri-egtk/scenery/polygon.bgl}");

    {
        SCOPED_TRACE("shipped table");
        ReportLines report;
        const PublisherInfo info = findPublisher(lf_shippedPublishersTable(), bgl, tree.at("Community"), report);
        // The folder name "benjwri-egtk" is enough for the table, so the lookup ends before the
        // manifest. That is why the creator stays empty here although the manifest names one.
        EXPECT_EQ(info.publisher, "Benjwri");
        EXPECT_EQ(info.creator, "");
        EXPECT_EQ(report.lines, (std::vector<std::string>{tried, "publisher 'Benjwri' found"}));
    }
    {
        SCOPED_TRACE("table without Benjwri");
        ReportLines report;
        const PublisherInfo info =
            findPublisher(lf_publishersTable({{"Aerosoft"}, {"Orbx"}}), bgl, tree.at("Community"), report);
        // With no row for the maker the manifest is read. Its creator and title are handed back
        // even though they lead to no publisher, and the scan can still write them down.
        EXPECT_EQ(info.publisher, "unknown");
        EXPECT_EQ(info.manufacturer, "");
        EXPECT_EQ(info.creator, "Benjwri");
        EXPECT_EQ(info.title, "Oxford Airport - EGTK");
        EXPECT_EQ(report.lines, (std::vector<std::string>{
                                    tried, tree.expand("{Community/benjwri-egtk/manifest.json} found"),
                                    tree.expand("no valid info found in manifest about publisher, manufacturer:'', "
                                                "creator:'Benjwri' {Community/benjwri-egtk/scenery/polygon.bgl}")}));
    }
}

// The parser has three outcomes: the three texts, nothing when there is no object to read, and an
// exception for broken JSON or a value of the wrong type.
TEST(Publisher, ManifestTextGivesThreeTextsOrNothing)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<ManifestInfo> expected; // nothing: not an object
        // When true, the call must throw and the expected value is not looked at.
        bool throws = false;
    };
    // Null, {} and [] count as an empty text, just like a missing key, while true, a filled object
    // or a filled array throws. Line ends are taken out before parsing: "Oxford\r\n Airport" would
    // be invalid inside a JSON string, yet it gives "Oxford Airport". So an empty text gives
    // nothing, but a text of line ends only is not empty at first, leaves the parser without input
    // and throws.
    const Case cases[] = {
        {"allThree", R"({"manufacturer": "M", "creator": "C", "title": "T", "x": 1})", ManifestInfo{"M", "C", "T"}},
        {"emptyNullAndMissing", R"({"manufacturer": {}, "creator": [], "title": null})", ManifestInfo{}},
        {"emptyText", R"({"manufacturer": ""})", ManifestInfo{}},
        {"array", R"([{"creator": "C"}])", std::nullopt},
        {"text", R"("creator")", std::nullopt},
        {"number", "7", std::nullopt},
        {"boolean", R"({"creator": true})", std::nullopt, true},
        {"nonEmptyObject", R"({"title": {"en": "T"}})", std::nullopt, true},
        {"nonEmptyArray", R"({"creator": ["C"]})", std::nullopt, true},
        {"cut", R"({"creator": "C")", std::nullopt, true},
        {"nothing", "", std::nullopt},
        {"lineEndsOnly", "\r\n\n", std::nullopt, true},
        {"linesJoined", "{\"title\": \"Oxford\r\n Airport\"}\r\n", ManifestInfo{"", "", "Oxford Airport"}},
        {"notUtf8", "{\"creator\": \"C\xff\"}", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.throws) {
            EXPECT_THROW(gf_parseManifestText(c.text), std::exception);
            continue;
        }
        const std::optional<ManifestInfo> info = gf_parseManifestText(c.text);
        // Stops the test on a mismatch, because the comparisons below read both optionals.
        ASSERT_EQ(info.has_value(), c.expected.has_value());
        if (info) {
            EXPECT_EQ(info->manufacturer, c.expected->manufacturer);
            EXPECT_EQ(info->creator, c.expected->creator);
            EXPECT_EQ(info->title, c.expected->title);
        }
    }
}

TEST(Publisher, ManifestFilesThatHoldNothingOrTooMuch)
{
    // The manifest in b is valid JSON behind 1048576 blanks, which JSON allows, so only its size
    // can be the reason for refusing it. The one in c parses well but is an array, not an object.
    const PackageTree tree({{"a/manifest.json", ""},
                            {"b/manifest.json", std::string(1024 * 1024, ' ') + ORBX_CREATOR_MANIFEST},
                            {"c/manifest.json", "[1, 2]\n"}});

    EXPECT_FALSE(readManifest(tree.at("a/manifest.json")).has_value());
    // A missing file gives the same answer as an empty one and does not throw.
    EXPECT_FALSE(readManifest(tree.at("missing/manifest.json")).has_value());
    EXPECT_FALSE(readManifest(tree.at("c/manifest.json")).has_value());
    // Read directly, the oversized file throws; the search below catches the same error and turns
    // it into a report line.
    EXPECT_THROW(readManifest(tree.at("b/manifest.json")), std::runtime_error);

    // An oversized manifest is reported like any other error and ends the
    // search.
    ReportLines report;
    // The BGL file itself is not on disk. The search starts in its folder b, with the tree's own
    // folder as the root.
    EXPECT_FALSE(gf_searchManifest(tree.at("b/x.bgl"), tree.at(""), report).has_value());
    // Guards the index below: a shorter report ends the test here instead of reading past its end.
    ASSERT_EQ(report.lines.size(), 2u);
    EXPECT_EQ(report.lines[1],
              tree.expand("exception in gf_searchManifest: {b/manifest.json} is larger than 1048576 bytes, not read"));
}
