/*
 * Checks how registration codes are read from two sources, the encrypted AIG file and the user's
 * text files, and how they are merged with the codes found in scanned liveries. Entries are either
 * compared directly through describe() or followed through gf_prepareDontUseTitles and
 * gf_processRegcodes to titles, database contents and report lines. RegcodeFiles gives a test its
 * own input and output tree plus a log, so messages can be counted. A test writes its source files
 * first, then runs the code, then looks at results, log and leftover files. The decrypted XML must
 * be gone after each run that creates it, also when reading fails.
 */
#include "liveries/regcodes.h"

#include "core/textConvert.h"
#include "liveries/liveryDatabase.h"
#include "refdata/dataKey.h"
#include "refdata/streamCrypt.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Turns entries into one line of text, so that a failed comparison shows them readably and no
// equality operator is needed. Order counts, both of entries and of codes. {"A", {"D-AAAA"},
// false} gives "[A | D-AAAA]", and a special entry without codes gives "[A | | special]".
std::string describe(const std::vector<RegcodeEntry>& entries)
{
    std::string text;
    for (const auto& e : entries) {
        text += "[" + e.title + " |";
        for (const auto& code : e.regcodes) {
            text += " " + code;
        }
        text += e.special ? " | special]" : "]";
    }
    return text;
}

// A folder standing in for input/ and output/, with the AIG file encrypted
// with the program's key as the data package carries it.
class RegcodeFiles {
public:
    RegcodeFiles() : m_log(m_dir / "Log.txt")
    {
        // Only input/ is made here. Tests that read a report rely on gf_processRegcodes to make
        // its folder, and a test that needs an earlier report has to create the folder itself.
        fs::create_directories(m_dir / "input");
        // The last member stays empty. Tests that set no readAig still get the entries of the AIG
        // file, so a reader has to be installed only to observe or replace the reading.
        m_paths = RegcodePaths{m_dir / "input" / "AIG-regcodes.enc",
                               m_dir / "input" / "AIG-regcodes.xml",
                               m_dir / "input" / "my_regcodes",
                               m_dir / "output" / "info" / "OfflineRegcodes.txt",
                               m_dir / "output" / "errors" / "InlineRegcodes.txt",
                               {}};
    }

    // The plain text is written under another name outside input/ and removed again. aigXml can
    // therefore come into being only through the code under test, which gives the later checks for
    // its absence their meaning.
    void writeAig(const std::string& xml)
    {
        const fs::path plain = m_dir / "plain.xml";
        testFiles::writeFile(plain, xml);
        encryptStream(g_dataKey, plain, m_paths.aigEnc);
        fs::remove(plain);
    }
    // The user folder is created on the first call, so a test that never calls this runs without a
    // my_regcodes folder.
    void writeMine(const std::string& name, const std::string& bytes)
    {
        fs::create_directories(m_paths.myRegcodesFolder);
        testFiles::writeFile(m_paths.myRegcodesFolder / name, bytes);
    }

    // Not const, because tests install their own readAig through it before they start the run.
    RegcodePaths& paths() { return m_paths; }
    const testFiles::ScopedLog& log() const { return m_log; }
    const fs::path& dir() const { return m_dir.path(); }

private:
    // Must stay declared before m_log: members are built in this order, and m_log's path is taken
    // from m_dir. Destruction runs the other way, so the log object goes before the folder does.
    TempDir m_dir{"regcodes"};
    testFiles::ScopedLog m_log;
    RegcodePaths m_paths;
};

// Adds the root element the reader looks for; below another root the liveries are ignored without
// an error, as one case of AigFileVariants shows.
std::string aigXml(const std::string& liveries)
{
    return "<?xml version=\"1.0\"?>\n<AIG-regcodes>\n" + liveries + "</AIG-regcodes>\n";
}

// UTF-16 LE with its mark, as Notepad saves "Unicode".
std::string utf16le(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : text) {
        // Low byte first: U+00E9 becomes E9 00. The bytes are added one at a time, which keeps the
        // zero bytes that a C string would end at.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

} // namespace

// A line has up to three fields: title, codes, marker. A title with no ';' is a don't-use title,
// while "Airbus Red;" gives nothing. One code always makes the entry special; with two or more
// written, the marker '#' decides.
TEST(Regcodes, TxtLinesMakeEntries)
{
    struct Case {
        const char* name;
        std::string line;
        std::vector<RegcodeEntry> entries;
        bool ok;
        std::vector<std::string> alerts;
    };
    // Codes come out sorted, as "D-EFGH,D-ABCD" shows. A code outside 3 to 12 characters is
    // dropped with an alert and makes the result false, yet the valid codes of the line are kept.
    // What is special follows the codes as written: "T;AB,D-ABCD" leaves one code but stays
    // ordinary. When no code is left, no entry is made, since an entry without codes would wrongly
    // ban the title.
    const std::vector<Case> cases = {
        {"title only: don't-use title", "Airbus Red", {{"Airbus Red", {}, false}}, true, {}},
        {"title and ';' only: nothing", "Airbus Red;", {}, true, {}},
        {"empty line", "", {}, true, {}},
        {"blank field", "  \t", {}, true, {}},
        {"one code: special", "Airbus Red;D-ABCD", {{"Airbus Red", {"D-ABCD"}, true}}, true, {}},
        {"one code, other marker: still special",
         "Airbus Red; D-ABCD ;x",
         {{"Airbus Red", {"D-ABCD"}, true}},
         true,
         {}},
        {"two codes: ordinary", "Airbus Red;D-ABCD,D-EFGH", {{"Airbus Red", {"D-ABCD", "D-EFGH"}, false}}, true, {}},
        {"two codes with #: special",
         "Airbus Red;D-EFGH,D-ABCD;#",
         {{"Airbus Red", {"D-ABCD", "D-EFGH"}, true}},
         true,
         {}},
        {"two codes, other marker",
         "Airbus Red;D-ABCD,D-EFGH;*",
         {{"Airbus Red", {"D-ABCD", "D-EFGH"}, false}},
         true,
         {}},
        {"lengths 3 and 12 are valid", "T;ABC,ABCDEFGHIJKL", {{"T", {"ABC", "ABCDEFGHIJKL"}, false}}, true, {}},
        {"2 characters dropped",
         "T;AB,D-ABCD",
         {{"T", {"D-ABCD"}, false}},
         false,
         {"===> wrong regcode length 'AB' in my.TXT"}},
        {"13 characters dropped",
         "T;ABCDEFGHIJKLM,D-ABCD;#",
         {{"T", {"D-ABCD"}, true}},
         false,
         {"===> wrong regcode length 'ABCDEFGHIJKLM' in my.TXT"}},
        {"the only code invalid: no entry, not a don't-use title",
         "Airbus Red;AB",
         {},
         false,
         {"===> wrong regcode length 'AB' in my.TXT", "===> my.TXT ; regs empty?"}},
        {"every code invalid",
         "T;AB,CD",
         {},
         false,
         {"===> wrong regcode length 'AB' in my.TXT", "===> wrong regcode length 'CD' in my.TXT",
          "===> my.TXT ; regs empty?"}},
        {"four fields", "T;ABC;#;x", {}, false, {"===> my.TXT: wrong format 'T;ABC;#;x'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("regline");
        std::vector<std::string> alerts;
        std::vector<RegcodeEntry> entries;
        bool ok = false;
        {
            // The log lives in this inner block, so the alerts are copied out while it exists, and
            // it is closed before the temporary folder around it is removed.
            const testFiles::ScopedLog log(dir / "Log.txt");
            ok = gf_readRegcodeLine(c.line, "my.TXT", entries);
            alerts = log.linesContaining("===>");
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(describe(entries), describe(c.entries));
        EXPECT_EQ(alerts, c.alerts);
    }
}

// Both spellings of the extension are read, in the order of the file names. The .csv file is left
// out, and so is the folder d.TXT, whose name alone would match.
TEST(Regcodes, FolderReadsEveryTxtFileInAnyCharset)
{
    RegcodeFiles files;
    // Two entries from one UTF-16 file: the first has a single code and is therefore special, the
    // second is a don't-use title. The carriage returns must not end up in the code or the title.
    files.writeMine("a.TXT", utf16le(u"Caf\u00e9 Air;F-GCAF\r\nPlain Title\r\n"));
    files.writeMine("b.txt", "Bravo;N123AB,N456CD;#\n");
    files.writeMine("c.csv", "Ignored;N999ZZ\n");
    fs::create_directories(files.paths().myRegcodesFolder / "d.TXT");
    std::vector<RegcodeEntry> entries;
    EXPECT_TRUE(processRegcodeFiles(files.paths().myRegcodesFolder, entries));
    const std::vector<RegcodeEntry> expected = {
        {"Caf\u00e9 Air", {"F-GCAF"}, true}, {"Plain Title", {}, false}, {"Bravo", {"N123AB", "N456CD"}, true}};
    EXPECT_EQ(describe(entries), describe(expected));
    EXPECT_EQ(files.log().linesContaining("Processing regcodes file").size(), 2U);
    // The count is the total over the files, 2 from a.TXT and 1 from b.txt, and is logged once.
    EXPECT_EQ(files.log().linesContaining("3 liveries").size(), 1U);
}

TEST(Regcodes, MissingFolderIsAnError)
{
    RegcodeFiles files;
    std::vector<RegcodeEntry> entries;
    EXPECT_FALSE(processRegcodeFiles(files.dir() / "none", entries));
    EXPECT_EQ(files.log().linesContaining("===> Error reading regcode files in").size(), 1U);
}

// The XML rules differ from those of the text lines. A single code does not make an entry special,
// the attribute does, with "yes" and "T" counting as true and "0" as false. The two characters of
// "N1" are accepted, so the length rule does not apply here. A title is refused only when it
// equals the one directly before it; the first entry stays and the result becomes false.
TEST(Regcodes, AigFileVariants)
{
    struct Case {
        const char* name;
        std::string xml;
        std::vector<RegcodeEntry> entries;
        bool ok;
        std::size_t sameAsPrevious;
    };
    const std::vector<Case> cases = {
        {"consecutive duplicate title rejected",
         aigXml("<livery title=\"A\" reg=\"D-AAAA\"/><livery title=\"A\" reg=\"D-BBBB\"/>"),
         {{"A", {"D-AAAA"}, false}},
         false,
         1},
        {"repeat that is not consecutive accepted",
         aigXml("<livery title=\"A\" reg=\"D-AAAA\"/><livery title=\"B\"/><livery title=\"A\" reg=\"D-BBBB\"/>"),
         {{"A", {"D-AAAA"}, false}, {"B", {}, false}, {"A", {"D-BBBB"}, false}},
         true,
         0},
        {"special attribute, codes sorted, blanks and empty pieces dropped",
         aigXml("<livery title=\"A\" reg=\" D-CCCC, ,D-AAAA,D-BBBB\" special=\"yes\"/>"
                "<livery title=\"B\" reg=\"N1\" special=\"0\"/><livery title=\"C\" special=\"T\"/>"),
         {{"A", {"D-AAAA", "D-BBBB", "D-CCCC"}, true}, {"B", {"N1"}, false}, {"C", {}, true}},
         true,
         0},
        {"without or with empty title skipped, other children ignored",
         aigXml("<livery reg=\"D-AAAA\"/><livery title=\"\" reg=\"D-BBBB\"/><other title=\"X\"/>"
                "<livery title=\"Z\"/>"),
         {{"Z", {}, false}},
         true,
         0},
        {"another root: nothing, no error", "<regcodes><livery title=\"A\"/></regcodes>", {}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegcodeFiles files;
        files.writeAig(c.xml);
        std::vector<RegcodeEntry> entries;
        auto& paths = files.paths();
        bool ok = false;
        // gf_prepareDontUseTitles hands back titles only, so this wrapper runs the real reader on
        // the decrypted file and copies out its entries and result on the way.
        paths.readAig = [&](const fs::path& xml, std::vector<RegcodeEntry>& read) {
            ok = readAigRegcodes(xml, read);
            entries = read;
            return ok;
        };
        gf_prepareDontUseTitles(paths);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(describe(entries), describe(c.entries));
        EXPECT_EQ(files.log().linesContaining("===> SAME AS PREVIOUS title 'A'").size(), c.sameAsPrevious);
        // Holds for the case with a false result too, so the decrypted file is removed whatever
        // the reader returned.
        EXPECT_FALSE(fs::exists(paths.aigXml));
    }
}

TEST(Regcodes, BrokenAigFileFailsToLoad)
{
    RegcodeFiles files;
    // The reader is called directly here, so the XML is written plain. It breaks off inside an
    // attribute, and a file that does not load must add no entries.
    testFiles::writeFile(files.paths().aigXml, "<AIG-regcodes><livery title=");
    std::vector<RegcodeEntry> entries;
    EXPECT_FALSE(readAigRegcodes(files.paths().aigXml, entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(files.log().linesContaining("===> Failed to load").size(), 1U);
}

// Each source adds one title. Airbus Red and Boeing Green have codes, and Boeing Blue has only an
// invalid one, so it yields no entry and must not turn into a don't-use title. Titles keep their
// upper and lower case.
TEST(Regcodes, DontUseTitlesComeFromBothFiles)
{
    RegcodeFiles files;
    files.writeAig(aigXml("<livery title=\"Airbus WHITE\"/><livery title=\"Airbus Red\" reg=\"D-ABCD\"/>"));
    files.writeMine("my.TXT", "Boeing Grey\nBoeing Blue;AB\nBoeing Green;N123AB\n");
    const auto titles = gf_prepareDontUseTitles(files.paths());
    EXPECT_EQ(titles, (std::unordered_set<std::string>{"Airbus WHITE", "Boeing Grey"}));
    // The short text matches the message of both sources; the longer one on the next line matches
    // only that of the user folder.
    EXPECT_EQ(files.log().linesContaining("1 don't use title read").size(), 2U);
    EXPECT_EQ(files.log().linesContaining("1 don't use title read from files in").size(), 1U);
    EXPECT_FALSE(fs::exists(files.paths().aigXml));
}

TEST(Regcodes, ThrowingAigReaderLeavesNoPlainFile)
{
    RegcodeFiles files;
    files.writeAig(aigXml("<livery title=\"A\"/>"));
    auto& paths = files.paths();
    bool plainWhileReading = false;
    paths.readAig = [&](const fs::path& xml, std::vector<RegcodeEntry>&) -> bool {
        // Shows that the decrypted file was there while the reader ran. Without this, the check
        // that it is gone afterwards would also pass if it had never been made.
        plainWhileReading = fs::exists(xml);
        throw std::runtime_error("reader broke");
    };
    EXPECT_TRUE(gf_prepareDontUseTitles(paths).empty());
    EXPECT_TRUE(plainWhileReading);
    EXPECT_FALSE(fs::exists(paths.aigXml));

    // Cleared so that the second entry point has to prove for itself that the reader was called
    // with a decrypted file in place.
    plainWhileReading = false;
    LiveryDatabase database;
    const RegcodeRunResult result = gf_processRegcodes(database, {}, paths);
    EXPECT_TRUE(plainWhileReading);
    EXPECT_FALSE(fs::exists(paths.aigXml));
    // One line for each of the two calls: both catch the exception and log it instead of passing
    // it on.
    EXPECT_EQ(files.log().linesContaining("===> exception: reader broke").size(), 2U);
    EXPECT_FALSE(result.offlineProcessed);
}

TEST(Regcodes, LaterSourcesOverrideEarlierOnesAndReportIt)
{
    RegcodeFiles files;
    // Alpha One and Alpha Two carry the same in-line code. The first in the list keeps it and the
    // second becomes a clash, which is reported but does not end the run.
    const std::vector<Livery> scanned = {
        {"AAA", "A320", "Alpha One", "D-AAAA", 1, false},
        {"AAA", "A320", "Alpha Two", "D-AAAA", 1, false},
        {"BBB", "B738", "Bravo", "", 1, false},
        {"CCC", "C172", "Charlie", "", 1, false},
    };
    // Bravo takes D-AAAA from Alpha One and adds N12345, Charlie adds G-CCCC: 2 new, 1 replaced, 1
    // special. Not Scanned is missing from the tree and Alpha One has no code here, so neither
    // counts.
    files.writeAig(aigXml("<livery title=\"Bravo\" reg=\"D-AAAA,N12345\"/>"
                          "<livery title=\"Charlie\" reg=\"G-CCCC\" special=\"yes\"/>"
                          "<livery title=\"Not Scanned\" reg=\"X-XXXX\"/>"
                          "<livery title=\"Alpha One\"/>"));
    // Applied after the AIG file and therefore stronger. Charlie takes N12345 from Bravo; Alpha
    // Two takes D-AAAA from Bravo and G-CCCC from Charlie, in sorted order. That makes 0 new, 3
    // replaced and 2 special, one by its single code and one by '#'.
    files.writeMine("user.TXT", "Charlie;N12345\nAlpha Two;G-CCCC,D-AAAA;#\n");
    LiveryDatabase database;
    database.buildTree(scanned);
    const auto& paths = files.paths();
    const RegcodeRunResult result = gf_processRegcodes(database, scanned, paths);

    const std::vector<std::string> clashes = {"D-AAAA 'Alpha Two' => already in use by 'Alpha One'"};
    EXPECT_EQ(result.inlineClashes, clashes);
    EXPECT_EQ(testFiles::readLines(paths.inlineReport), clashes);
    const std::string xmlText = gf_pathToUtf8(paths.aigXml);
    const std::vector<std::string> report = {
        "Processing file " + xmlText,
        "   regcode D-AAAA for 'Bravo', instead of the same for 'Alpha One'",
        "2 new regcodes added, 1 regcode replaced, 1 regcode defined as special",
        "Processing files in " + gf_pathToUtf8(paths.myRegcodesFolder),
        "   regcode N12345 for 'Charlie', instead of the same for 'Bravo'",
        "   regcode D-AAAA for 'Alpha Two', instead of the same for 'Bravo'",
        "   regcode G-CCCC for 'Alpha Two', instead of the same for 'Charlie'",
        "0 new regcodes added, 3 regcodes replaced, 2 regcodes defined as special",
    };
    EXPECT_TRUE(result.offlineProcessed);
    EXPECT_EQ(result.offlineReport, report);
    EXPECT_EQ(testFiles::readLines(paths.offlineReport), report);

    const auto& codes = database.specialRegistrations();
    EXPECT_EQ(codes.size(), 3U);
    EXPECT_EQ(codes.at("D-AAAA"), "Alpha Two");
    EXPECT_EQ(codes.at("N12345"), "Charlie");
    EXPECT_EQ(codes.at("G-CCCC"), "Alpha Two");
    // Every stored title is the tree's own copy.
    for (const auto& [code, title] : codes) {
        // The addresses are compared, because a separate copy with equal text would pass a
        // comparison by value.
        EXPECT_EQ(title.data(), database.storedTitle(title).data()) << code;
    }
    // Holds one element for each special entry, not for each title: Charlie from the AIG file,
    // Charlie again from the user file, then Alpha Two. The same three make up the "3 special
    // liveries" in the log.
    EXPECT_EQ(database.specialTitles(), (TitleList{"Charlie", "Charlie", "Alpha Two"}));
    EXPECT_TRUE(database.isSpecialTitle("Alpha Two"));
    EXPECT_EQ(database.specialRegistrationTitle("N12345"), "Charlie");
    EXPECT_EQ(database.specialRegistrationTitle("N99999"), "");
    EXPECT_FALSE(database.isSpecialTitle("Bravo"));
    EXPECT_EQ(files.log().linesContaining("1 in-line regcode clashes, see").size(), 1U);
    EXPECT_EQ(files.log().linesContaining("3 special liveries").size(), 1U);
    EXPECT_FALSE(fs::exists(paths.aigXml));
}

// Without the encrypted file the whole offline part is left out, the user's files included: N12345
// does not reach the database and the report of an earlier run stays as it was.
TEST(Regcodes, WithoutAigPackageOnlyInlineIdsRemain)
{
    RegcodeFiles files;
    const auto& paths = files.paths();
    fs::create_directories(paths.offlineReport.parent_path());
    testFiles::writeFile(paths.offlineReport, "old report\n");
    files.writeMine("user.TXT", "Alpha One;N12345\n");
    const std::vector<Livery> scanned = {{"AAA", "A320", "Alpha One", "D-AAAA", 1, false},
                                         {"AAA", "A320", "Ghost", "D-GGGG", 1, false}};
    LiveryDatabase database;
    // Only the first livery goes into the tree while both are passed as scanned, so Ghost's code
    // has no stored title to point to and is reported instead of registered.
    database.buildTree({scanned.front()});
    const RegcodeRunResult result = gf_processRegcodes(database, scanned, paths);
    EXPECT_FALSE(result.offlineProcessed);
    EXPECT_EQ(database.specialRegistrations().size(), 1U);
    EXPECT_EQ(database.specialRegistrations().at("D-AAAA"), "Alpha One");
    EXPECT_EQ(testFiles::readFile(paths.offlineReport), "old report\n");
    EXPECT_EQ(
        result.inlineClashes,
        (std::vector<std::string>{"==> [AAA A320] D-GGGG 'Ghost' not available, system error, should not happen?"}));
}

// A missing user folder is no error for the run: the report simply ends after the AIG lines. With
// no in-line clash, no clash report is created either.
TEST(Regcodes, WithoutUserFolderTheReportHoldsTheAigLinesOnly)
{
    RegcodeFiles files;
    files.writeAig(aigXml("<livery title=\"Alpha One\" reg=\"D-AAAA\"/>"));
    LiveryDatabase database;
    const std::vector<Livery> scanned = {{"AAA", "A320", "Alpha One", "", 1, false}};
    database.buildTree(scanned);
    const RegcodeRunResult result = gf_processRegcodes(database, scanned, files.paths());
    EXPECT_EQ(result.offlineReport, (std::vector<std::string>{"Processing file " + gf_pathToUtf8(files.paths().aigXml),
                                                              "1 new regcode added"}));
    EXPECT_TRUE(result.inlineClashes.empty());
    EXPECT_FALSE(fs::exists(files.paths().inlineReport));
}
