// The data-package tool through its command line: what it writes must be
// what the program's readers accept, and bad input must fail loudly.
#include "tools/datapkg/dataPackage.h"

#include "core/textConvert.h"
#include "core/version.h"
#include "refdata/dataKey.h"
#include "refdata/streamCrypt.h"
#include "tests/support/tempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Binary, as in readFile, so that byte comparisons also hold on Windows, where text mode would
// write \n as \r\n. The stream's destructor closes the file before the tool opens it.
void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ToolRun {
    int exitCode;
    std::string err;
};

// Calls gf_runDatapkg in the test process with a string stream for its messages, so a test can
// check the exit code and the text of the same run.
ToolRun runTool(const std::vector<std::string>& args)
{
    std::ostringstream err;
    const int exitCode = gf_runDatapkg(args, err);
    return {exitCode, err.str()};
}

// An airport list of exactly the given size (at least 21 bytes).
std::string airportsOfSize(std::size_t bytes)
{
    const std::string line = "<airport code=\"LSZH\" lat=\"47.458056\" lon=\"8.548056\" alt=\"1417\"/>\n";
    const std::string close = "</airports>";
    std::string xml = "<airports>";
    // Adds whole lines of 65 bytes while the closing tag still fits; newlines make up the rest.
    // For 200 bytes, two lines give 10 + 130 + 11 = 151, and 49 newlines follow. White space after
    // the root element is still well-formed XML.
    while (xml.size() + line.size() + close.size() <= bytes) {
        xml += line;
    }
    xml += close;
    // Below 21 bytes, the length of the two tags, this unsigned difference would wrap; hence the
    // lower limit.
    xml.append(bytes - xml.size(), '\n');
    return xml;
}

// The archive's entries, name to content.
std::map<std::string, std::string> zipEntries(const std::filesystem::path& zipPath)
{
    std::map<std::string, std::string> entries;
    int error = 0;
    zip_t* archive = zip_open(gf_pathToUtf8(zipPath).c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        // ADD_FAILURE records the failure and lets the function go on to return a value; a fatal
        // ASSERT_ macro returns without one and would not compile here. The caller then compares
        // against an empty map.
        ADD_FAILURE() << "zip_open failed with " << error;
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        std::string content(static_cast<std::size_t>(stat.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, content.data(), stat.size);
        zip_fclose(file);
        // The name belongs to the archive, so it has to be copied into the key before zip_discard
        // frees it.
        entries[stat.name] = content;
    }
    // The archive was opened for reading and not changed, so discarding it just frees it.
    zip_discard(archive);
    return entries;
}

} // namespace

// Goes back through decryptStream with the same key, so the tool's output is tested against the
// reading side. The result must match byte for byte, not merely as XML.
TEST(DataPackageRoundTrip, EncryptedPackageDecryptsToThePlainFile)
{
    struct Case {
        const char* name;
        std::string plain;
    };
    // The second case has two top-level elements, which pugixml accepts although strict XML allows
    // one. The last two cases test the chunking: one ends exactly on a chunk boundary, the other
    // leaves a final chunk of 100 bytes.
    const Case cases[] = {
        {"one airport",
         "<airports><airport code=\"EGTK\" iata=\"OXF\" lat=\"51.836899\" lon=\"-1.32\" alt=\"270\"/></airports>"},
        {"sections without a common root",
         "<aircrafts><aircraft types=\"A320\"/></aircrafts>\n<heavy><hvy types=\"A388\"/></heavy>\n"},
        {"non-ASCII text",
         "<AIG-regcodes><livery title=\"Z\xc3\xbcrich\" reg=\"HB-JNA\" special=\"0\"/></AIG-regcodes>"},
        {"exactly two chunks", airportsOfSize(2 * PLAIN_CHUNK_BYTES)},
        {"two chunks and a short one", airportsOfSize(2 * PLAIN_CHUNK_BYTES + 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("datapkg");
        writeFile(dir / "plain.xml", c.plain);

        const ToolRun run = runTool({"encrypt", gf_pathToUtf8(dir / "plain.xml"), gf_pathToUtf8(dir / "out.enc")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Rules out an output that is simply a copy of the input.
        EXPECT_NE(readFile(dir / "out.enc"), c.plain);

        decryptStream(g_dataKey, dir / "out.enc", dir / "back.xml");
        EXPECT_EQ(readFile(dir / "back.xml"), c.plain);
    }
}

// The arguments are well formed in these cases, so the expected exit code is 1, a failed
// operation, and not 2, a usage error.
TEST(DataPackageRoundTrip, RefusesWhatTheProgramCouldNotLoad)
{
    struct Case {
        const char* name;
        const char* plain; // nullptr: no input file
        const char* message;
    };
    // The unclosed element is an error inside the markup, while plain text and an empty file hold
    // no element at all, which pugixml reports with one and the same message. The missing input is
    // refused earlier, by the regular-file check, before anything is parsed.
    const Case cases[] = {
        {"unclosed element", "<airports><airport code=\"LSZH\"/>", "is not valid XML"},
        {"text only", "airports", "No document element"},
        {"empty file", "", "No document element"},
        {"missing input", nullptr, "is not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created inside the loop: the check that out.enc does not exist would prove nothing if
        // the output of an earlier case could still be there.
        TempDir dir("datapkg");
        if (c.plain != nullptr) {
            writeFile(dir / "plain.xml", c.plain);
        }
        const ToolRun run = runTool({"encrypt", gf_pathToUtf8(dir / "plain.xml"), gf_pathToUtf8(dir / "out.enc")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.enc"));
    }
}

TEST(DataPackageVersions, ProgramReadsEachPackageVersion)
{
    TempDir dir("datapkg");
    const auto path = dir / "versions.json";
    // 2147483647 is 2^31 - 1, the largest number the parser takes, and 0.0.0 is the lowest
    // version. simaddon is not named, so it must have no member at all rather than a default one.
    // 1.10.0 has a two-digit part, which a parser taking single digits would get wrong.
    const ToolRun run =
        runTool({"versions", gf_pathToUtf8(path), "dbase=1.10.0", "airports=2147483647.0.3", "aig=0.0.0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const auto root = nlohmann::json::parse(readFile(path));
    EXPECT_EQ(root.size(), 3U);
    EXPECT_FALSE(root.contains("simaddon"));
    // The program reads each member with its own version parser.
    EXPECT_EQ(VersionData(root.at("dbase").dump()), VersionData(1, 10, 0));
    EXPECT_EQ(VersionData(root.at("airports").dump()), VersionData(2147483647, 0, 3));
    EXPECT_EQ(VersionData(root.at("aig").dump()), VersionData(0, 0, 0));
}

// A bad argument has to stop the command before gf_writeVersionsFile runs, so besides exit code 2
// and the usage text, the file must be absent.
TEST(DataPackageVersions, UsageErrorsWriteNothing)
{
    struct Case {
        const char* name;
        std::vector<std::string> versions;
        const char* message;
    };
    const Case cases[] = {
        {"two numbers", {"dbase=1.0"}, "'1.0' is no version"},
        {"four numbers", {"dbase=1.0.0.0"}, "is no version"},
        {"empty number", {"dbase=1..0"}, "is no version"},
        {"negative", {"dbase=-1.0.0"}, "is no version"},
        {"plus sign", {"dbase=+1.0.0"}, "is no version"},
        {"beyond signed 32 bits", {"dbase=1.0.2147483648"}, "is no version"},
        {"blank before the number", {"dbase= 1.0.0"}, "is no version"},
        {"unknown package", {"dbsae=1.0.0"}, "known package"},
        {"no equals sign", {"dbase"}, "known package"},
        {"package twice", {"aig=1.0.0", "aig=1.0.1"}, "given twice"},
        {"no package", {}, "wrong number of arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("datapkg");
        std::vector<std::string> args{"versions", gf_pathToUtf8(dir / "versions.json")};
        args.insert(args.end(), c.versions.begin(), c.versions.end());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage:"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir / "versions.json"));
    }
}

TEST(DataPackageCommandLine, UnknownCommandsAndWrongCountsAreUsageErrors)
{
    // The names need no real files behind them, because the argument count is checked before a
    // path is used. "decrypt" comes with the count that encrypt takes, so it is the name that is
    // refused. The empty list is handled in gf_runDatapkg itself and does not reach lf_runCommand.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"decrypt", "a.enc", "a.xml"},
        {"encrypt", "a.xml"},
        {"encrypt", "a.xml", "a.enc", "extra"},
        {"zip", "folder"},
        {"archive", "downloads", "MSFS", "archive/stock/LSZH.xml"},
    };
    for (const auto& args : cases) {
        // front on an empty vector is undefined, so the empty case gets a label of its own.
        SCOPED_TRACE(args.empty() ? "no arguments" : args.front());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("usage: datapkg encrypt"), std::string::npos) << run.err;
    }
}

TEST(DataPackageZip, EveryFileOfTheFolderIsOneEntry)
{
    TempDir dir("datapkg");
    const auto folder = dir / "links";
    // The files stand for one rule each: nested/LSZH.txt lies in a sub-folder and must not appear,
    // empty.txt must still become an entry, and the name with the umlaut must come back as the
    // same UTF-8 bytes.
    std::filesystem::create_directories(folder / "nested");
    writeFile(folder / "EGTK.txt", "MSFS2024/simaddon/EGTK.xml\n");
    writeFile(folder / gf_pathFromUtf8("Z\xc3\xbcrich.xml"), "<x/>");
    writeFile(folder / "empty.txt", "");
    writeFile(folder / "nested" / "LSZH.txt", "not taken");

    const ToolRun run = runTool({"zip", gf_pathToUtf8(folder), gf_pathToUtf8(dir / "links.zip")});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::map<std::string, std::string> expected = {
        {"EGTK.txt", "MSFS2024/simaddon/EGTK.xml\n"},
        {"Z\xc3\xbcrich.xml", "<x/>"},
        {"empty.txt", ""},
    };
    // Comparing whole maps also fails on an entry too many, such as the nested file, which
    // separate lookups would miss.
    EXPECT_EQ(zipEntries(dir / "links.zip"), expected);
}

// The cases fail in different places. A folder holding just a sub-folder can be listed but yields
// no entries, so gf_zipFolder refuses it; a missing folder already fails in lf_regularFiles. Both
// happen before the write, so no zip may exist afterwards.
TEST(DataPackageZip, FolderWithoutFilesFails)
{
    struct Case {
        const char* name;
        bool create;
        const char* message;
    };
    const Case cases[] = {
        {"only a sub-folder", true, "holds no files"},
        {"missing folder", false, "cannot list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("datapkg");
        if (c.create) {
            std::filesystem::create_directories(dir / "links" / "nested");
        }
        const ToolRun run = runTool({"zip", gf_pathToUtf8(dir / "links"), gf_pathToUtf8(dir / "links.zip")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "links.zip"));
    }
}

namespace {

// An airport file of the given parameter and stand lines.
std::string airportFile(const std::string& parameters, const std::string& stands)
{
    // The meta block and the airport name are fixed, so a case varies just what it passes in.
    // Empty parameters give a file without an altitude, empty stands a file whose parkpositions
    // block is there but holds nothing. Both arguments are inserted as they are, so they bring
    // their own line ends.
    return "<?xml version=\"1.0\"?>\n<meta>\n\t<info name=\"author\" value=\"hand\" />\n</meta>\n"
           "<parameters>\n\t<parameter name=\"airport_name\" value=\"Test Field\" />\n" +
           parameters + "</parameters>\n<parkpositions>\n" + stands + "</parkpositions>\n";
}

// Kept apart from airportFile so that a case can leave the altitude out or put a bad one in its
// place.
const std::string ALTITUDE = "\t<parameter name=\"altitude\" value=\"1417\" />\n";

// The latitude can be changed so that a case can make a stand the reader rejects: "1000" lies far
// beyond 90 degrees. The remaining attributes are the same for each stand, so the id or the
// latitude is what a case turns on.
std::string stand(const std::string& id, const std::string& latitude = "47.450000")
{
    return "\t<parkpos id=\"" + id + "\" latitude=\"" + latitude +
           "\" longitude=\"8.550000\" heading=\"90.0\" radius=\"20.0\" cargo=\"false\" ramp=\"false\" />\n";
}

// Every file below the folder, relative to it, with "/" between the parts.
std::vector<std::string> filesBelow(const std::filesystem::path& folder)
{
    std::vector<std::string> files;
    // The iterator below would throw for a missing folder; for the tests a folder that was not
    // made simply means that nothing was written.
    if (!std::filesystem::exists(folder)) {
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            std::string relative = gf_pathToUtf8(entry.path().lexically_relative(folder));
            std::replace(relative.begin(), relative.end(), '\\', '/');
            files.push_back(relative);
        }
    }
    // The order of a directory listing is unspecified, and callers compare with a fixed list.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// The file lands where the program's address of the link finds it: %20 is a
// blank in the folder's name; nothing else is written, no temporary stays.
TEST(DataPackageArchive, PlacesTheFileWhereItsLinkPoints)
{
    struct Case {
        const char* sim;
        const char* link;
        const char* placed; // below the downloads folder
    };
    // The links carry %20 where the expected paths have a blank, while the umlaut is the same in
    // both. "K-12" shows that an airport code may hold digits and a hyphen.
    const Case cases[] = {
        {"MSFS", "archive/stock/LSZH.xml", "MSFS/archive/stock/LSZH.xml"},
        {"MSFS2024", "archive/simaddon/EGTK.xml", "MSFS2024/archive/simaddon/EGTK.xml"},
        {"MSFS", "archive/thirdparty/Some%20Publisher%20M\xc3\xbcller/LSZH.xml",
         "MSFS/archive/thirdparty/Some Publisher M\xc3\xbcller/LSZH.xml"},
        {"MSFS2024", "archive/thirdparty/Z\xc3\xbcrich%20Air/K-12.xml",
         "MSFS2024/archive/thirdparty/Z\xc3\xbcrich Air/K-12.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        TempDir dir("datapkg");
        // This folder does not exist before the run, so the tool has to make the whole chain of
        // folders. Its name has a blank and a non-ASCII letter, which takes the path through the
        // UTF-8 conversion on the way in.
        const auto downloads = dir / gf_pathFromUtf8("Zo\xc3\xab downloads");
        const std::string content = airportFile(ALTITUDE, stand("A1") + stand("A2", "47.451"));
        writeFile(dir / "in.xml", content);

        const ToolRun run =
            runTool({"archive", gf_pathToUtf8(downloads), c.sim, c.link, gf_pathToUtf8(dir / "in.xml")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(filesBelow(downloads), std::vector<std::string>{c.placed});
        // Compared as bytes: the tool must store the file as it was given, not XML written anew
        // from the parsed document.
        EXPECT_EQ(readFile(downloads / gf_pathFromUtf8(c.placed)), content);
    }
}

TEST(DataPackageArchive, ReplacesAnEarlierFile)
{
    // Here the temporary folder is itself the downloads folder, and in.xml lies in it next to
    // MSFS. That is why the listing at the end starts at dir / "MSFS"; from dir it would also show
    // the input.
    TempDir dir("datapkg");
    const auto target = dir / "MSFS" / "archive" / "stock" / "LSZH.xml";
    std::filesystem::create_directories(target.parent_path());
    // Not a valid airport file, which does not matter: the checks apply to the file that comes in.
    writeFile(target, "old");
    const std::string content = airportFile(ALTITUDE, stand("B1"));
    writeFile(dir / "in.xml", content);

    const ToolRun run = runTool(
        {"archive", gf_pathToUtf8(dir.path()), "MSFS", "archive/stock/LSZH.xml", gf_pathToUtf8(dir / "in.xml")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(target), content);
    EXPECT_EQ(filesBelow(dir / "MSFS"), std::vector<std::string>{"archive/stock/LSZH.xml"});
}

// Paths that would leave the folder, or that the program could not ask for,
// and files the program would not load: refused, and nothing is written.
TEST(DataPackageArchive, RefusesPathsAndFilesTheProgramCouldNotUse)
{
    // The cases for a bad sim or link use this valid file, so the path alone can cause the
    // refusal. The cases for a bad file use a valid sim and link in turn.
    const std::string good = airportFile(ALTITUDE, stand("A1"));
    struct Case {
        const char* name;
        const char* sim;
        std::string link;
        std::string content;
        // 2 for a refused sim or link, which is a usage error; 1 for a file whose content is
        // refused.
        int exitCode;
        const char* message;
    };
    // Links with "..", an empty part, a backslash or a colon fail the link check. "%2F" and the
    // raw blank pass it and are stopped when the part is decoded. CON and NUL are device names on
    // Windows, NUL even with an extension. Cutting 20 bytes removes the end of the last stand and
    // the closing parkpositions tag. 4294967285 is 2^32 - 11, which a reader that wraps to 32 bits
    // would take for -11 ft.
    const Case cases[] = {
        {"climbs out", "MSFS", "archive/../../x.xml", good, 2, "is not an airport link below archive/"},
        {"climbs out of a folder", "MSFS", "archive/stock/../../../LSZH.xml", good, 2, "not an airport link"},
        {"not below archive", "MSFS", "stock/LSZH.xml", good, 2, "not an airport link below archive/"},
        {"absolute", "MSFS", "/archive/stock/LSZH.xml", good, 2, "not an airport link"},
        {"archive alone", "MSFS", "archive/", good, 2, "not an airport link"},
        {"backslash", "MSFS", "archive\\..\\LSZH.xml", good, 2, "not an airport link"},
        {"drive", "MSFS", "archive/C:/LSZH.xml", good, 2, "not an airport link"},
        {"empty part", "MSFS", "archive//LSZH.xml", good, 2, "not an airport link"},
        {"escaped slash", "MSFS", "archive/a%2F..%2F..%2Fx/LSZH.xml", good, 2, "no other % escape"},
        {"raw blank", "MSFS", "archive/thirdparty/Some Publisher/LSZH.xml", good, 2, "a blank is written %20"},
        {"device folder", "MSFS", "archive/thirdparty/CON/LSZH.xml", good, 2, "folder 'CON'"},
        {"trailing dot", "MSFS", "archive/thirdparty/Pub./LSZH.xml", good, 2, "folder 'Pub.'"},
        {"trailing %20", "MSFS", "archive/thirdparty/Pub%20/LSZH.xml", good, 2, "folder 'Pub '"},
        {"not xml", "MSFS", "archive/stock/LSZH.txt", good, 2, "does not end in <airport code>.xml"},
        {"device file", "MSFS", "archive/stock/NUL.xml", good, 2, "<airport code>.xml"},
        {"long code", "MSFS", "archive/stock/ABCDEFGHI.xml", good, 2, "<airport code>.xml"},
        {"other sim", "FS9", "archive/stock/LSZH.xml", good, 2, "'FS9' is not MSFS or MSFS2024"},
        {"broken XML", "MSFS", "archive/stock/LSZH.xml", good.substr(0, good.size() - 20), 1,
         "not an airport file the program reads"},
        {"empty file", "MSFS", "archive/stock/LSZH.xml", "", 1, "not an airport file the program reads"},
        {"no parameters", "MSFS", "archive/stock/LSZH.xml", "<parkpositions>" + stand("A1") + "</parkpositions>", 1,
         "no parameters block"},
        {"no altitude", "MSFS", "archive/stock/LSZH.xml", airportFile("", stand("A1")), 1, "no altitude"},
        {"altitude wrapped", "MSFS", "archive/stock/LSZH.xml",
         airportFile("\t<parameter name=\"altitude\" value=\"4294967285\" />\n", stand("A1")), 1, "no altitude"},
        {"no parkpositions", "MSFS", "archive/stock/LSZH.xml", "<parameters>" + ALTITUDE + "</parameters>\n", 1,
         "no parkpositions block"},
        {"no stands", "MSFS", "archive/stock/LSZH.xml", airportFile(ALTITUDE, ""), 1, "no stand the program can read"},
        {"no readable stand", "MSFS", "archive/stock/LSZH.xml", airportFile(ALTITUDE, stand("A1", "1000")), 1,
         "no stand the program can read"},
        {"duplicate id", "MSFS", "archive/stock/LSZH.xml", airportFile(ALTITUDE, stand("A1") + stand("A1", "47.46")), 1,
         "stand id 'A1' is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("datapkg");
        // Two levels deep, so that a link that climbs would still land inside dir:
        // "archive/stock/../../../LSZH.xml" below deep/MSFS resolves to deep/LSZH.xml, where the
        // listing at the end would find it.
        const auto downloads = dir / "downloads" / "deep";
        writeFile(dir / "in.xml", c.content);

        const ToolRun run =
            runTool({"archive", gf_pathToUtf8(downloads), c.sim, c.link, gf_pathToUtf8(dir / "in.xml")});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Lists the whole temporary folder and not just downloads, so a file written beside the
        // target tree is noticed as well. The input must be the one file left.
        EXPECT_EQ(filesBelow(dir.path()), std::vector<std::string>{"in.xml"});
    }
}
