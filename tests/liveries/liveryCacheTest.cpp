/*
 * Checks the XML cache of scanned liveries from both ends: a written list must come back equal,
 * and hand-made texts must either be read or be refused with a fixed error code. Each test writes
 * into a temporary folder of its own, and a small helper wraps liv elements into a full document
 * so that a case spells out just what differs. A damaged text goes through two readers in turn,
 * the plain one that throws and the one that moves the file away. A file that does not exist makes
 * both of them throw.
 */
#include "liveries/liveryCache.h"
#include "core/errors.h"
#include "core/metaInfo.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string META = "<meta><info name=\"author\" value=\"x\"/></meta>";

// The cache has two top-level elements, meta and then liveries. The declaration and META without
// this helper therefore make a cache that lacks its liveries section.
std::string lf_cacheText(const std::string& liveries)
{
    return "<?xml version=\"1.0\"?>\n" + META + "<liveries>" + liveries + "</liveries>";
}

} // namespace

TEST(LiveryCache, RoundTripKeepsEveryFieldButTheFolder)
{
    TempDir dir;
    // Declared after the folder, so it is destroyed first and the log is released before its
    // folder goes.
    testFiles::ScopedLog log(dir / "Log.txt");
    // Listed in sorted order, because reading sorts and the loop below compares by index. The
    // titles carry quotes, angle brackets, an ampersand and non-ASCII letters, which must survive
    // escaping and encoding.
    const std::vector<Livery> liveries{{"CFG", "A339", "Airbus A330-900neo Condor", "", 3, false},
                                       {"RCH", "C17", "Altus C17 USAF \"AF0601\" <&>", "06-0001", 1, true},
                                       {"SWR", "A20N", "Airbus A320 Neo SWISS é Ж 東", "HB-JDA", 2, false}};
    g_simTag.set("MSFS2024");
    ASSERT_TRUE(gf_writeLiveriesScanned(liveries, dir / "LiveriesScanned.xml"));
    const std::string text = testFiles::readFile(dir / "LiveriesScanned.xml");
    // This livery is not cargo and has no registration, so neither attribute is written and the
    // title follows the type directly.
    EXPECT_NE(text.find("<liv airl=\"CFG\" type=\"A339\" title=\"Airbus A330-900neo Condor\" />"), std::string::npos)
        << text;
    EXPECT_NE(text.find("<liv airl=\"RCH\" type=\"C17\" cargo=\"true\" title="), std::string::npos) << text;
    EXPECT_NE(text.find("2024"), std::string::npos);
    EXPECT_EQ(log.linesContaining("3 liveries in ").size(), 1U);

    const std::vector<Livery> read = gf_readLiveriesScanned(dir / "LiveriesScanned.xml");
    ASSERT_EQ(read.size(), liveries.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_TRUE(gf_sameLivery(read[i], liveries[i])) << read[i].title;
        // The folders 3, 1 and 2 are not stored, so each entry reads back as 0; gf_sameLivery has
        // to ignore that difference.
        EXPECT_EQ(read[i].folderIndex, 0U);
    }
    EXPECT_EQ(log.linesContaining("3 liveries read from ").size(), 1U);
    // An empty list is refused before a file is created, since a cache without liveries could not
    // be read back.
    EXPECT_FALSE(gf_writeLiveriesScanned({}, dir / "empty.xml"));
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.xml"));
}

TEST(LiveryCache, ReadsHandEditedFilesAndFailsWithItsCodes)
{
    // The titles and cargo flags run in parallel, in the order the reader returns them, not the
    // order in the text.
    struct Case {
        const char* name;
        std::string text;
        int code;                        // 0: read
        std::vector<std::string> titles; // read, in order
        std::vector<bool> cargo;
    };
    // Code 51 stands for text that cannot be parsed, 52 for no liveries section, 533 for a section
    // without a liv element and 999 for a missing attribute. The byte strings give their length,
    // as a plain literal would end at its first null byte.
    const Case cases[] = {
        {"cargo values",
         lf_cacheText("<liv airl=\"A\" type=\"B\" cargo=\"Yes\" title=\"y\"/><liv airl=\"A\" type=\"B\" cargo=\"1\" "
                      "title=\"one\"/><liv airl=\"A\" type=\"B\" cargo=\"false\" title=\"f\"/><liv airl=\"A\" "
                      "type=\"B\" cargo=\"0\" title=\"z\"/><liv airl=\"A\" type=\"B\" cargo=\"\" title=\"e\"/>"),
         0,
         {"e", "f", "one", "y", "z"},
         {false, false, true, true, false}},
        {"any order sorted, duplicates kept",
         lf_cacheText("<liv airl=\"SWR\" type=\"A20N\" title=\"b\"/><other/><liv airl=\"DLH\" type=\"A320\" "
                      "title=\"a\"/><liv airl=\"SWR\" type=\"A20N\" title=\"b\"/>"),
         0,
         {"a", "b", "b"},
         {false, false, false}},
        {"only comments and other elements",
         lf_cacheText("<!-- none --><lv airl=\"A\" type=\"B\" title=\"t\"/>"),
         533,
         {},
         {}},
        {"meta only", "<?xml version=\"1.0\"?>\n" + META, 52, {}, {}},
        {"liv without title", lf_cacheText("<liv airl=\"A\" type=\"B\"/>"), 999, {}, {}},
        {"liv without airline", lf_cacheText("<liv type=\"B\" title=\"t\"/>"), 999, {}, {}},
        {"empty file", "", 51, {}, {}},
        {"cut inside a liv", lf_cacheText("").substr(0, 60) + "<liveries><liv airl=\"SWR\" ty", 51, {}, {}},
        {"random bytes", std::string("\x8f\x01\xff<\x00\x13xx>\xfe", 11), 51, {}, {}},
        {"UTF-16 garbage", std::string("\xff\xfe<\0l\0i\0v\0\x00\xd8\x41\x00", 14), 51, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "LiveriesScanned.xml";
        testFiles::writeFile(path, c.text);
        if (c.code == 0) {
            const std::vector<Livery> read = gf_readLiveriesScanned(path);
            // ASSERT leaves the test on a wrong count, so the index below cannot run past the
            // expected lists.
            ASSERT_EQ(read.size(), c.titles.size());
            for (std::size_t i = 0; i < read.size(); ++i) {
                EXPECT_EQ(read[i].title, c.titles[i]);
                EXPECT_EQ(read[i].cargo, c.cargo[i]) << c.titles[i];
            }
            continue;
        }
        try {
            // The plain reader must leave the damaged file where it is, because the next reader
            // needs it at the same path.
            gf_readLiveriesScanned(path);
            ADD_FAILURE() << "no error";
        } catch (const qrv::UserErrorException& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
        }
        // Damaged: set aside, so the caller scans in this start.
        EXPECT_FALSE(gf_readLiveriesScannedOrSetAside(path));
        EXPECT_FALSE(std::filesystem::exists(path));
        // The contents must be kept byte for byte under the other name.
        EXPECT_EQ(testFiles::readFile(gf_damagedCachePath(path)), c.text);
    }
}

TEST(LiveryCache, ErrorTextsAndAMissingFile)
{
    TempDir dir;
    const auto path = dir / "LiveriesScanned.xml";
    // Gives an empty text when nothing is thrown, so each search below then fails instead of
    // passing unnoticed.
    const auto message = [&path] {
        try {
            gf_readLiveriesScanned(path);
        } catch (const qrv::UserErrorException& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    const std::string pathText = path.string();
    EXPECT_NE(message().find("File " + pathText + " not found"), std::string::npos);
    // A missing file is no damage: there is nothing to set aside, so the error reaches the caller.
    EXPECT_THROW(gf_readLiveriesScannedOrSetAside(path), qrv::UserErrorException);
    testFiles::writeFile(path, "<?xml version=\"1.0\"?>\n" + META);
    EXPECT_NE(message().find(pathText + " does not contain a <liveries> section"), std::string::npos);
    testFiles::writeFile(path, lf_cacheText("<liv airl=\"A\" title=\"t\"/>"));
    EXPECT_NE(message().find("Missing required attribute 'type' in <liv>"), std::string::npos);
    testFiles::writeFile(path, lf_cacheText(""));
    EXPECT_NE(message().find(pathText + " does not contain liveries"), std::string::npos);
}
