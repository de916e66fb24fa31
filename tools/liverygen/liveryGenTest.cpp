// The livery corpus generator: same seed, same bytes; the trees hold what
// their manifests list; every encoding reads back to the same titles through
// core's charset detection and line reader.
#include "tools/liverygen/liveryGen.h"

#include "core/fileUtil.h"
#include "core/textConvert.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

using namespace liverygen;
namespace fs = std::filesystem;

namespace {

const fs::path DATA_DIR = gf_pathFromUtf8(BWX_DATA_DIR);

// Every file below a folder, by its '/' relative path, with its bytes.
std::map<std::string, std::string> lf_tree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            const auto relative = entry.path().lexically_relative(root).generic_u8string();
            files[std::string(relative.begin(), relative.end())] = testFiles::readFile(entry.path());
        }
    }
    return files;
}

std::vector<std::vector<std::string>> lf_manifest(const fs::path& tree)
{
    std::vector<std::vector<std::string>> rows;
    const auto lines = testFiles::readLines(tree / MANIFEST_FILE);
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "file\tencoding\tdefect\tsection\ttitle\tairline\ttype");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const auto tab = lines[i].find('\t', start);
            fields.push_back(lines[i].substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        EXPECT_EQ(fields.size(), 7u) << lines[i];
        rows.push_back(std::move(fields));
    }
    return rows;
}

// The first title of each [FLTSIM.N] section, as a plain reader of the
// decoded lines sees it: section number -> title.
std::map<std::string, std::string> lf_titlesOf(const std::vector<std::string>& lines)
{
    std::map<std::string, std::string> titles;
    std::string section;
    for (const auto& line : lines) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.starts_with("[")) {
            section = lower.starts_with("[fltsim.") ? lower.substr(8, lower.find(']') - 8) : "";
            continue;
        }
        if (section.empty() || !lower.starts_with("title") || titles.contains(section)) {
            continue;
        }
        auto value = line.substr(line.find('=') + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (value.starts_with("\"")) {
            value = value.substr(1, value.find('"', 1) - 1);
        } else {
            value = value.substr(0, value.find(';'));
            value.erase(value.find_last_not_of(' ') + 1);
        }
        titles[section] = value;
    }
    return titles;
}

std::vector<std::string> lf_decoded(const fs::path& path)
{
    std::vector<std::string> lines;
    const Charset charset = gf_detectCharset(path);
    EXPECT_TRUE(gf_readTextFileLines(charset, path, lines)) << gf_pathToUtf8(path);
    return lines;
}

// The across-1027 variant read as what it is, UTF-8: its probe of 1027 bytes
// ends inside a character, so detection classes it ANSI (see
// Utf8AcrossByte1027ReadsUnchanged).
std::vector<std::string> lf_decodedAs(const fs::path& path, const std::string& encoding)
{
    if (encoding != gf_encodingName(Encoding::Utf8Across1027)) {
        return lf_decoded(path);
    }
    const std::string bytes = testFiles::readFile(path);
    EXPECT_GT(bytes.size(), 1028u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1026]) & 0xE0, 0xC0); // a lead byte
    EXPECT_EQ(static_cast<unsigned char>(bytes[1027]) & 0xC0, 0x80); // its continuation
    std::vector<std::string> lines;
    EXPECT_TRUE(gf_readTextFileLines(Charset::UTF8_without_BOM, path, lines));
    return lines;
}

} // namespace

TEST(LiveryGen, SameSeedGivesTheSameBytes)
{
    const TempDir first("liverygen-a");
    const TempDir second("liverygen-b");
    const TempDir other("liverygen-c");
    // 600 files hold every defect kind once.
    gf_writeCorpus(DATA_DIR, first.path(), 600, 7);
    gf_writeCorpus(DATA_DIR, second.path(), 600, 7);
    gf_writeCorpus(DATA_DIR, other.path(), 600, 8);
    const auto a = lf_tree(first.path());
    EXPECT_EQ(a.size(), 600u + 2u); // the files, the manifest and the title list
    EXPECT_TRUE(a == lf_tree(second.path()));
    EXPECT_FALSE(a == lf_tree(other.path()));

    // A second run into the same folder leaves exactly the same tree.
    gf_writeCorpus(DATA_DIR, first.path(), 600, 7);
    EXPECT_TRUE(a == lf_tree(first.path()));

    const TempDir demoA("liverygen-demo-a");
    const TempDir demoB("liverygen-demo-b");
    gf_writeDemoTree(DATA_DIR, demoA.path());
    gf_writeDemoTree(DATA_DIR, demoB.path());
    EXPECT_TRUE(lf_tree(demoA.path()) == lf_tree(demoB.path()));
}

TEST(LiveryGen, CorpusHoldsWhatItsManifestListsInEveryEncoding)
{
    const TempDir tree("liverygen-corpus");
    const auto result = gf_writeCorpus(DATA_DIR, tree.path(), 600, 3);
    const auto rows = lf_manifest(tree.path());
    ASSERT_EQ(rows.size(), result.rows.size());

    std::map<std::string, std::map<std::string, std::string>> expected; // file -> section -> title
    std::map<std::string, std::string> encodingOf;
    std::map<std::string, std::string> defectOf;
    std::set<std::string> titles;
    for (const auto& row : rows) {
        encodingOf[row[0]] = row[1];
        defectOf[row[0]] = row[2];
        if (!row[3].empty()) {
            expected[row[0]][row[3]] = row[4];
        }
        if (row[2] == "none") {
            EXPECT_TRUE(titles.insert(row[4]).second) << "title twice: " << row[4];
        }
    }
    std::set<std::string> onDisk;
    for (const auto& [file, bytes] : lf_tree(tree.path() / "Community")) {
        onDisk.insert("Community/" + file);
    }
    std::set<std::string> listed;
    for (const auto& [file, encoding] : encodingOf) {
        listed.insert(file);
    }
    EXPECT_EQ(onDisk, listed);

    std::map<std::string, int> encodings;
    std::map<std::string, int> defects;
    for (const auto& [file, encoding] : encodingOf) {
        SCOPED_TRACE(file + " " + encoding);
        ++encodings[encoding];
        ++defects[defectOf[file]];
        const auto defect = defectOf[file];
        const auto path = tree.path() / gf_pathFromUtf8(file);
        if (defect == "empty-file") {
            EXPECT_EQ(fs::file_size(path), 0u);
            continue;
        }
        if (defect == "broken-surrogate") {
            std::vector<std::string> lines;
            EXPECT_FALSE(gf_readTextFileLines(gf_detectCharset(path), path, lines));
            continue;
        }
        auto titlesRead = lf_titlesOf(lf_decodedAs(path, encoding));
        if (defect == "long-title") {
            EXPECT_EQ(titlesRead.begin()->second.size(), 100'000u);
            titlesRead.begin()->second.clear(); // the manifest leaves it out
        }
        EXPECT_EQ(titlesRead, expected[file]);
    }
    for (const auto encoding : ALL_ENCODINGS) {
        EXPECT_GT(encodings[std::string(gf_encodingName(encoding))], 0) << gf_encodingName(encoding);
    }
    for (const char* defect :
         {"duplicate-keys", "header-10001", "long-title", "broken-surrogate", "empty-file", "trailing-comment"}) {
        EXPECT_EQ(defects[defect], 1) << defect;
    }

    // The installed titles are the manifest's, once each, the 100 kB one left out.
    const auto installed = testFiles::readLines(tree.path() / INSTALLED_TITLES_FILE);
    EXPECT_EQ(installed, result.installedTitles);
    for (const auto& title : installed) {
        EXPECT_LT(title.size(), 200u);
    }
}

TEST(LiveryGen, EveryEncodingReadsBackToTheSameTitles)
{
    const std::string text = testFiles::readFile(
        DATA_DIR / "liveries/headwindsim-su95x-livery-package/SimObjects/Airplanes/Headwind_SU95-Yakutia/aircraft.cfg");
    ASSERT_FALSE(text.empty());
    // An accented title that cp1252 holds too; the file keeps its U+00A0.
    std::string accented = text;
    const std::string from = "Title=\"Sukhoi SuperJet 100 Yakutia (RA-89035)\"";
    ASSERT_NE(accented.find(from), std::string::npos);
    accented.replace(accented.find(from), from.size(),
                     "Title=\"Sukhoi SuperJet 100 Yakutia Z\xC3\xBCrich \xC3\x89t\xC3\xA9\"");
    const TempDir folder("liverygen-encodings");
    for (const auto encoding : ALL_ENCODINGS) {
        SCOPED_TRACE(gf_encodingName(encoding));
        const auto path = folder / (std::string(gf_encodingName(encoding)) + ".cfg");
        const std::string bytes = gf_encodeText(accented, encoding);
        testFiles::writeFile(path, bytes);
        if (encoding == Encoding::Utf8Across1027) {
            // The two bytes of one character sit either side of the probe's end.
            ASSERT_GT(bytes.size(), 1028u);
            EXPECT_EQ(bytes.substr(1026, 2), "\xC3\xA9");
        }
        const auto titles = lf_titlesOf(lf_decodedAs(path, std::string(gf_encodingName(encoding))));
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_EQ(titles.begin()->second, "Sukhoi SuperJet 100 Yakutia Z\xC3\xBCrich \xC3\x89t\xC3\xA9");
    }
    // cp1252 takes no character outside its Latin-1 range.
    EXPECT_THROW(gf_encodeText("\xD0\x9C", Encoding::Cp1252), std::invalid_argument);
    EXPECT_THROW(gf_encodeText("\xC3", Encoding::Utf8), std::invalid_argument);
}

// Through detection and the reader, as the scan reads it. Disabled while the
// reader converts every file classed ANSI from cp1252, valid UTF-8 or not:
// "é" across byte 1027 then comes back as "Ã©". Enable it with that fix.
TEST(LiveryGen, Utf8AcrossByte1027ReadsUnchanged)
{
    const TempDir tree("liverygen-1027");
    const auto result = gf_writeCorpus(DATA_DIR, tree.path(), 200, 3);
    int checked = 0;
    for (const auto& row : result.rows) {
        if (row.encoding == gf_encodingName(Encoding::Utf8Across1027) && row.defect == "none") {
            SCOPED_TRACE(row.file);
            const auto titles = lf_titlesOf(lf_decoded(tree.path() / gf_pathFromUtf8(row.file)));
            EXPECT_EQ(titles.at(row.section), row.title);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(LiveryGen, DemoTreeHoldsThePackagesAndItsManifest)
{
    // The tree the build wrote, which the Wine runs copy into Community.
    const fs::path demo = gf_pathFromUtf8(BWX_DEMO_LIVERIES_DIR);
    const fs::path community = demo / "Community";
    for (const char* package : {"aig-aitraffic-oci-beta", "fsltl-traffic-base", "justflight-aircraft-traffic-fleet",
                                "user-aitraffic", "_CVT_aig-aitraffic-oci-beta"}) {
        EXPECT_TRUE(fs::is_directory(community / package)) << package;
    }
    EXPECT_TRUE(fs::is_regular_file(community / gf_pathFromUtf8("user-aitraffic/SimObjects/Airplanes/"
                                                                "A343_Swiss_Z\xC3\xBCrich/aircraft.cfg")));

    const auto rows = lf_manifest(demo);
    std::map<std::string, std::vector<std::string>> byTitle;
    std::set<std::string> files;
    for (const auto& row : rows) {
        files.insert(row[0]);
        if (!row[4].empty() && row[2] == "none") {
            byTitle.try_emplace(row[4], row);
        }
    }
    std::set<std::string> onDisk;
    for (const auto& [file, bytes] : lf_tree(community)) {
        onDisk.insert("Community/" + file);
    }
    EXPECT_EQ(onDisk, files);
    // Each listed section is in its file as listed.
    for (const auto& row : rows) {
        if (!row[3].empty()) {
            const auto titles = lf_titlesOf(lf_decoded(demo / gf_pathFromUtf8(row[0])));
            EXPECT_EQ(titles.at(row[3]), row[4]) << row[0];
        }
    }

    // The rule set: one section per distinct title, its airline and type.
    const auto ruleSet = gf_ruleSetLiveries(DATA_DIR);
    EXPECT_EQ(ruleSet.size(), 206u);
    const struct {
        const char* title;
        const char* airline;
        const char* type;
    } cases[] = {
        {"Airbus A320 Neo Asobo", "ZZZZ", "A20N"},  // a default
        {"CRJ550ER Privat D-ALKI", "ZZZZ", "CRJ7"}, // a base no stock model names
        {"Airbus A320 Neo SWISS", "SWR", "A20N"},
        {"Airbus A320 Neo Edelweiss", "EDW", "A20N"},
        {"Airbus A320 Neo Lufthansa", "CLH", "A20N"},            // CLH is listed before DLH
        {"Boeing 747-8i Asobo American Airlines", "AA", "B748"}, // no code: the first prefix
        {"Boeing 787-10 SWISS", "SWR", "B78X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const auto it = byTitle.find(c.title);
        ASSERT_NE(it, byTitle.end());
        EXPECT_EQ(it->second[5], c.airline);
        EXPECT_EQ(it->second[6], c.type);
        const auto rule =
            std::find_if(ruleSet.begin(), ruleSet.end(), [&](const auto& r) { return r.title == c.title; });
        ASSERT_NE(rule, ruleSet.end());
        EXPECT_EQ(rule->airline, c.airline);
    }
    for (const auto& rule : ruleSet) {
        EXPECT_TRUE(byTitle.contains(rule.title)) << rule.title;
    }
    // user-aitraffic: one livery for each Zurich flight's airline and type that
    // the rule set leaves without one.
    const struct {
        const char* title;
        const char* airline;
        const char* type;
    } zurich[] = {
        {"Boeing 737-800 Corendon Airlines", "CAI", "B738"},
        {"Boeing 737-800 Enter Air", "ENT", "B738"},
        {"Boeing 777-300ER Private", "ZZZZ", "B77W"},
        {"Airbus A340-300 Swiss", "SWR", "A343"},
        {"Airbus A330-300 Air Canada", "ACA", "A333"},
        {"Embraer E195 Austrian", "AUA", "E195"},
        {"Airbus A320 Lufthansa", "DLH", "A320"},
    };
    for (const auto& c : zurich) {
        SCOPED_TRACE(c.title);
        const auto it = byTitle.find(c.title);
        ASSERT_NE(it, byTitle.end());
        EXPECT_TRUE(it->second[0].starts_with("Community/user-aitraffic/"));
        EXPECT_EQ(it->second[5], c.airline);
        EXPECT_EQ(it->second[6], c.type);
    }

    // Installed: what the scan may offer, with the title every aircraft gets
    // until matching is built; never the decoy.
    const auto installed = testFiles::readLines(demo / INSTALLED_TITLES_FILE);
    const std::set<std::string> installedSet(installed.begin(), installed.end());
    EXPECT_EQ(installedSet.size(), installed.size());
    for (const char* title : {"Airbus A320 Neo Asobo", "Airbus A330-900neo Delta", "Boeing 737-800 Corendon Airlines",
                              "Boeing 737-800 Enter Air", "Boeing 777-300ER Private", "Airbus A340-300 Swiss",
                              "Airbus A330-300 Air Canada", "Embraer E195 Austrian", "Airbus A320 Lufthansa"}) {
        EXPECT_TRUE(installedSet.contains(title)) << title;
    }
    EXPECT_FALSE(installedSet.contains("Airbus A320 Neo Converted Decoy"));
}

TEST(LiveryGen, FuzzSeedsAndCommandLine)
{
    const TempDir folder("liverygen-cli");
    std::ostringstream out;
    std::ostringstream err;
    const auto data = gf_pathToUtf8(DATA_DIR);
    const auto seeds = gf_pathToUtf8(folder / "seeds");
    EXPECT_EQ(gf_runLiverygen({"--data", data, "fuzzseeds", seeds}, out, err), 0) << err.str();
    EXPECT_EQ(lf_tree(folder / "seeds").size(), 12u * std::size(ALL_ENCODINGS) + 5u);
    const auto corpus = gf_pathToUtf8(folder / "corpus");
    EXPECT_EQ(gf_runLiverygen({"--data", data, "--seed", "5", "corpus", corpus, "40"}, out, err), 0) << err.str();
    EXPECT_EQ(lf_tree(folder / "corpus").size(), 42u);

    const std::vector<std::vector<std::string>> bad{
        {},
        {"corpus", corpus},
        {"corpus", corpus, "0"},
        {"corpus", corpus, "12x"},
        {"--seed", "x", "demo", corpus},
        {"--seed"},
        {"--data", gf_pathToUtf8(folder / "none"), "demo", corpus},
    };
    for (const auto& args : bad) {
        EXPECT_NE(gf_runLiverygen(args, out, err), 0) << (args.empty() ? "" : args.front());
    }
}
