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

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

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
    while (xml.size() + line.size() + close.size() <= bytes) {
        xml += line;
    }
    xml += close;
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
        entries[stat.name] = content;
    }
    zip_discard(archive);
    return entries;
}

} // namespace

TEST(DataPackageRoundTrip, EncryptedPackageDecryptsToThePlainFile)
{
    struct Case {
        const char* name;
        std::string plain;
    };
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
        EXPECT_NE(readFile(dir / "out.enc"), c.plain);

        decryptStream(g_dataKey, dir / "out.enc", dir / "back.xml");
        EXPECT_EQ(readFile(dir / "back.xml"), c.plain);
    }
}

TEST(DataPackageRoundTrip, RefusesWhatTheProgramCouldNotLoad)
{
    struct Case {
        const char* name;
        const char* plain; // nullptr: no input file
        const char* message;
    };
    const Case cases[] = {
        {"unclosed element", "<airports><airport code=\"LSZH\"/>", "is not valid XML"},
        {"text only", "airports", "No document element"},
        {"empty file", "", "No document element"},
        {"missing input", nullptr, "is not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"decrypt", "a.enc", "a.xml"},
        {"encrypt", "a.xml"},
        {"encrypt", "a.xml", "a.enc", "extra"},
        {"zip", "folder"},
    };
    for (const auto& args : cases) {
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
    EXPECT_EQ(zipEntries(dir / "links.zip"), expected);
}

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
