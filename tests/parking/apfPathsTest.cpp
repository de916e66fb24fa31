/*
 * Checks how airport codes, link files and publisher names become file paths, by running tables of
 * inputs against the expected results. The first tests take the building blocks one at a time:
 * which codes may name a file, which links may be followed, and how a publisher is reduced to one
 * folder name. The last two check gf_learnedPathOf, where these rules meet and yield the path of
 * an airport's learned file. Refused input gives false, an empty optional or an empty path.
 * Reading a link file is the one test here that writes to disk.
 */
#include "parking/apfPaths.h"

#include "core/parameters.h"
#include "core/textConvert.h"
#include "tests/support/tempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// "" stands for no path; the rest is written with "/" and compared part by
// part, so the platform's separator is what the result must hold.
fs::path expectedPath(const std::string& text)
{
    // Conversion through gf_pathFromUtf8 keeps names with an umlaut intact on Windows, where a
    // path built from a plain char string would be read in the local code page.
    return text.empty() ? fs::path() : gf_pathFromUtf8(text);
}

} // namespace

TEST(AirportCodes, OnlyPlainCodesNameFiles)
{
    struct Case {
        const char* code;
        bool usable;
    };
    // Three to eight ASCII letters, digits or hyphens pass, in either case. Windows device names
    // are refused because CON.xml still opens the device there. Only the whole name counts: COM1
    // is refused, while COM, COM10 and CONX pass.
    const Case cases[] = {
        {"LSZH", true},  {"lszh", true},    {"K1A", true},          {"EG-0001", true}, {"ABCDEFGH", true},
        {"COM10", true}, {"CONX", true},    {"COM", true},          {"AB", false},     {"ABCDEFGHI", false},
        {"", false},     {"LS ZH", false},  {"LS.ZH", false},       {"LS_ZH", false},  {"../x", false},
        {"a:bc", false}, {"LS\\ZH", false}, {"LSZ\xC3\xBC", false}, {"CON", false},    {"con", false},
        {"Prn", false},  {"AUX", false},    {"nul", false},         {"COM1", false},   {"com9", false},
        {"LPT1", false}, {"lpt9", false},   {"LPT0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(gf_isUsableAirportCode(c.code), c.usable);
    }
}

TEST(AirportCodes, FileNamesKeepTheCodeAsGiven)
{
    // The case is kept because lszh.xml and LSZH.xml are two different files on a case-sensitive
    // file system.
    EXPECT_EQ(gf_icaoXmlName("lszh"), "lszh.xml");
    EXPECT_EQ(g_thirdpartyFolder / gf_icaoXmlPath("EG-0001"), gf_pathFromUtf8("airports/my_thirdparty/EG-0001.xml"));
    EXPECT_EQ(g_simaddonFolder / gf_icaoTxtPath("Lszh"), gf_pathFromUtf8("airports/my_simaddon/Lszh.txt"));
}

TEST(AirportLinks, RuleRefusesPartsThatLeadElsewhere)
{
    struct Case {
        const char* name;
        std::string link;
        bool valid;
    };
    // The link is judged as written, without decoding, so %20 passes as plain characters. Parts
    // that are empty, "." or ".." are refused, and so are a backslash or colon anywhere, since
    // Windows reads them as separator, drive or stream. Leading blanks pass here, but
    // gf_learnedPathOf refuses such a link.
    const Case cases[] = {
        {"stock file", "archive/stock/LSZH.xml", true},
        {"publisher with blank and umlaut", "archive/thirdparty/M\xC3\xBCller Air/LSZH.xml", true},
        {"escaped blank", "archive/thirdparty/Some%20Publisher/LSZH.xml", true},
        {"leading blank", "  archive/stock/LSZH.xml", true},
        {"empty", "", false},
        {"absolute", "/archive/stock/LSZH.xml", false},
        {"empty part", "archive//LSZH.xml", false},
        {"trailing slash", "archive/stock/", false},
        {"dot part", "archive/./LSZH.xml", false},
        {"up and out", "archive/../../x.xml", false},
        {"dot dot alone", "..", false},
        {"backslash", "archive\\..\\..\\x.xml", false},
        {"drive", "C:/archive/LSZH.xml", false},
        {"stream", "archive/stock/LSZH.xml:hidden", false},
        {"control character", "archive/st\x01ock/LSZH.xml", false},
        {"tab", "archive/\tstock/LSZH.xml", false},
        {"delete", "archive/stock/LSZH\x7F.xml", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_isValidAirportLink(c.link), c.valid);
    }
}

TEST(AirportLinks, FirstLineGivesTheLink)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> link;
    };
    // The first line is cut after its last ".xml", in small letters only, and what remains must
    // pass the link rule. "archive/a.xml/LSZH.xml.bak" thus loses just ".bak", and
    // "archive/../../x.xml" is found but then refused. A second line is not consulted, even when
    // the first is empty. The byte order mark is a literal of its own because a hex escape would
    // otherwise swallow the "a" of "archive".
    const std::vector<Case> cases = {
        {"plain", "archive/stock/LSZH.xml", "archive/stock/LSZH.xml"},
        {"trailing word", "archive/stock/LSZH.xml old\r\n", "archive/stock/LSZH.xml"},
        {"CRLF and a second line", "archive/stock/LSZH.xml\r\narchive/stock/EDDF.xml\r\n", "archive/stock/LSZH.xml"},
        {"leading blanks kept", "  archive/stock/LSZH.xml \t\r\n", "  archive/stock/LSZH.xml"},
        {"cut after the last .xml", "archive/a.xml/LSZH.xml.bak", "archive/a.xml/LSZH.xml"},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "archive/stock/LSZH.xml\r\n",
         "archive/stock/LSZH.xml"},
        {"escaped blank", "archive/thirdparty/Some%20Publisher/LSZH.xml",
         "archive/thirdparty/Some%20Publisher/LSZH.xml"},
        {"fewer than 4 characters", "x.x\r\n", std::nullopt},
        {"only blanks", "   \r\n", std::nullopt},
        {"no .xml", "archive/stock/LSZH\r\n", std::nullopt},
        {".xml in capitals", "archive/stock/LSZH.XML", std::nullopt},
        {"empty", "", std::nullopt},
        {"link only on the second line", "\r\narchive/stock/LSZH.xml", std::nullopt},
        {"leads out of the folder", "archive/../../x.xml\r\n", std::nullopt},
        {"empty part", "archive//x.xml", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_parseAirportLink(c.text), c.link);
    }
}

TEST(AirportLinks, ReadFromTheLinkFile)
{
    struct Case {
        const char* name;
        std::optional<std::string> content; // none: no file
        std::optional<std::string> link;
    };
    // The last case has a complete link at the start of a line of over 70000 characters. A reader
    // that parsed just the part within its limit would return that link, although the line's last
    // ".xml" comes much later, so an overlong first line has to be refused.
    const std::vector<Case> cases = {
        {"link file", "archive/thirdparty/M\xC3\xBCller%20Air/LSZH.xml extra\r\nnote\r\n",
         "archive/thirdparty/M\xC3\xBCller%20Air/LSZH.xml"},
        {"missing file", std::nullopt, std::nullopt},
        {"empty file", "", std::nullopt},
        {"invalid link", "archive\\stock\\LSZH.xml\r\n", std::nullopt},
        {"first line beyond the read limit", "archive/stock/LSZH.xml" + std::string(70000, 'x') + ".xml\r\n",
         std::nullopt},
    };
    const TempDir dir("apfPaths");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "LSZH.txt";
        // The cases share one file name, and "missing file" depends on the file of the case before
        // being gone. Removing a file that does not exist is no error.
        fs::remove(file);
        if (c.content) {
            // Binary mode keeps the line ends exactly as the table gives them. The temporary
            // stream closes at the end of the statement, so the content is on disk before it is
            // read.
            std::ofstream(file, std::ios::binary) << *c.content;
        }
        // A failed read must leave the caller's string as it was, which the preset text makes
        // visible.
        std::string out = "untouched";
        EXPECT_EQ(readAirportLink(file, out), c.link.has_value());
        EXPECT_EQ(out, c.link.value_or("untouched"));
    }
}

TEST(PublisherFolders, ReduceToOneSafeName)
{
    struct Case {
        const char* name;
        std::string publisher;
        std::string folder;
    };
    // Refused characters and bytes that are not UTF-8 become "_", trailing dots and blanks go, and
    // a name that is then empty or a device becomes "unknown". So "..\..\x" gives ".._.._x", ".."
    // shrinks to nothing and "LPT9 " turns into a device once its blank is gone. An extension does
    // not help a device name. The limit is 100 bytes, cut between characters: 99 letters and a
    // two-byte umlaut make 101 bytes, and the whole umlaut is dropped.
    const std::vector<Case> cases = {
        {"plain", "Some Publisher", "Some Publisher"},
        {"blank and umlaut survive", "M\xC3\xBCller Air", "M\xC3\xBCller Air"},
        {"Windows path upwards", "..\\..\\x", ".._.._x"},
        {"POSIX path upwards", "../../../etc", ".._.._.._etc"},
        {"drive or stream", "a:b", "a_b"},
        {"characters Windows refuses", "a<b>c|d?e*f\"g", "a_b_c_d_e_f_g"},
        {"control characters", "tab\there\n", "tab_here_"},
        {"not UTF-8", "caf\xE9", "caf_"},
        {"trailing dot and blank", "x. ", "x"},
        {"leading blank kept", " x", " x"},
        {"device", "CON", "unknown"},
        {"device in small letters with extension", "con.txt", "unknown"},
        {"numbered device", "COM1", "unknown"},
        {"device with trailing blank", "LPT9 ", "unknown"},
        {"device with superscript digit", "COM\xC2\xB9", "unknown"},
        {"longer than a device", "CONSOLE", "CONSOLE"},
        {"empty", "", "unknown"},
        {"dot", ".", "unknown"},
        {"dot dot", "..", "unknown"},
        {"only blanks", "   ", "unknown"},
        {"too long", std::string(300, 'a'), std::string(100, 'a')},
        {"cut between characters", std::string(99, 'a') + "\xC3\xBC", std::string(99, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_publisherFolderName(c.publisher), c.folder);
    }
}

// One path for the load and the save: an archived file's learned file follows
// its archive folder, whatever publisher text the file carries.
TEST(LearnedPaths, EveryKindOfAirportFile)
{
    struct Case {
        const char* name;
        std::string file;
        std::string publisher;
        std::string learned;
    };
    // Archive links keep their folders, with escapes decoded, so %20 becomes a blank. Files in
    // my_thirdparty, or a folder such as my_thirdparty2024, go by their publisher instead. One
    // publisher's airport therefore shares a learned file whether it is archived or local: both
    // kinds of LSZH from "Some Publisher" end at thirdparty/Some Publisher/LSZH.xml. The empty
    // path is the answer for files that are not .xml, lie in other folders or lie deeper than
    // directly in a user folder.
    const std::vector<Case> cases = {
        {"archived stock", "archive/stock/LSZH.xml", "stock", "airports/learned/stock/LSZH.xml"},
        {"archived simaddon", "archive/simaddon/LSZH.xml", "simaddon", "airports/learned/simaddon/LSZH.xml"},
        {"archived thirdparty", "archive/thirdparty/Some%20Publisher/LSZH.xml", "Some Publisher",
         "airports/learned/thirdparty/Some Publisher/LSZH.xml"},
        {"archived thirdparty, umlaut", "archive/thirdparty/M\xC3\xBCller%20Air/LSZH.xml", "M\xC3\xBCller Air",
         "airports/learned/thirdparty/M\xC3\xBCller Air/LSZH.xml"},
        {"archived, code in small letters", "archive/stock/lszh.xml", "stock", "airports/learned/stock/lszh.xml"},
        {"my_simaddon", gf_pathToUtf8(g_simaddonFolder / "LSZH.xml"), "simaddon",
         "airports/learned/my_simaddon/LSZH.xml"},
        {"my_thirdparty", gf_pathToUtf8(g_thirdpartyFolder / "LSZH.xml"), "Some Publisher",
         "airports/learned/thirdparty/Some Publisher/LSZH.xml"},
        {"my_thirdparty, generated by the scan", "airports/my_thirdparty/EG-0001.xml", "M\xC3\xBCller Air",
         "airports/learned/thirdparty/M\xC3\xBCller Air/EG-0001.xml"},
        {"my_thirdparty2024", "airports/my_thirdparty2024/LSZH.xml", "P", "airports/learned/thirdparty/P/LSZH.xml"},
        {"empty", "", "stock", ""},
        {"learned file itself", "airports/learned/stock/LSZH.xml", "stock", ""},
        {"directly in airports", "airports/LSZH.xml", "stock", ""},
        {"other folder", "airports/other/LSZH.xml", "stock", ""},
        {"below a user folder", "airports/my_simaddon/sub/LSZH.xml", "stock", ""},
        {"bare file name", "LSZH.xml", "stock", ""},
        {"absolute", "/airports/my_simaddon/LSZH.xml", "stock", ""},
        {"not an airport file", "archive/stock/LSZH.txt", "stock", ""},
        {"archive word inside a local path", "airports/my_thirdparty/archive.xml", "P",
         "airports/learned/thirdparty/P/archive.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_learnedPathOf(c.file, c.publisher), expectedPath(c.learned));
        // The publisher text must not matter for these files. Local thirdparty files are left out
        // because there it does choose the folder.
        if (c.file.starts_with("archive/")) {
            EXPECT_EQ(gf_learnedPathOf(c.file, "Spelled Otherwise"), expectedPath(c.learned));
        }
    }
}

TEST(LearnedPaths, UnsafePublishersAndLinksStayBelowTheLearnedFolder)
{
    struct Case {
        const char* name;
        std::string file;
        std::string publisher;
        std::string learned;
    };
    const std::string local = "airports/my_thirdparty/LSZH.xml";
    const std::string thirdparty = "airports/learned/thirdparty/";
    // Two outcomes are possible. A publisher or link folder that cannot be used as it stands is
    // reduced to a single name below thirdparty, whereas a link that breaks the link rule or ends
    // in an unusable code gives no path at all. Decoding must not create new parts:
    // "..%2F..%2FLSZH.xml" is refused instead of being split at the decoded slashes. "..%20"
    // decodes to two dots and a blank, which trim to nothing and become "unknown".
    const std::vector<Case> cases = {
        {"publisher up on Windows", local, "..\\..\\x", thirdparty + ".._.._x/LSZH.xml"},
        {"publisher up on POSIX", local, "../../x", thirdparty + ".._.._x/LSZH.xml"},
        {"publisher with drive", local, "a:b", thirdparty + "a_b/LSZH.xml"},
        {"publisher is a device", local, "CON", thirdparty + "unknown/LSZH.xml"},
        {"publisher with trailing blank", local, "x. ", thirdparty + "x/LSZH.xml"},
        {"empty publisher", local, "", thirdparty + "unknown/LSZH.xml"},
        {"publisher dot", local, ".", thirdparty + "unknown/LSZH.xml"},
        {"publisher dot dot", local, "..", thirdparty + "unknown/LSZH.xml"},
        {"publisher absolute", local, "/etc", thirdparty + "_etc/LSZH.xml"},
        {"publisher with blank and umlaut", local, "M\xC3\xBCller Air", thirdparty + "M\xC3\xBCller Air/LSZH.xml"},
        {"link up and out", "archive/../../x.xml", "P", ""},
        {"link up and out to a code", "archive/../../LSZH.xml", "P", ""},
        {"link up inside", "archive/stock/../../../LSZH.xml", "P", ""},
        {"link with empty part", "archive//LSZH.xml", "P", ""},
        {"link with backslash", "archive/stock\\..\\..\\LSZH.xml", "P", ""},
        {"link with colon", "archive/C:/LSZH.xml", "P", ""},
        {"link with control character", "archive/st\x01ock/LSZH.xml", "P", ""},
        {"link with leading blank", " archive/stock/LSZH.xml", "P", ""},
        {"link to a device", "archive/stock/CON.xml", "P", ""},
        {"link with escaped slash", "archive/stock/..%2F..%2FLSZH.xml", "P", ""},
        {"link folder is a device", "archive/thirdparty/CON/LSZH.xml", "P", thirdparty + "unknown/LSZH.xml"},
        {"link folder becomes dot dot", "archive/thirdparty/..%20/LSZH.xml", "P", thirdparty + "unknown/LSZH.xml"},
        {"link folder with trailing blank", "archive/thirdparty/a%20/LSZH.xml", "P", thirdparty + "a/LSZH.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_learnedPathOf(c.file, c.publisher), expectedPath(c.learned));
    }
}
