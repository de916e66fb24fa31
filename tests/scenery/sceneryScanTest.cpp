// The add-on airport scan end to end: the real walk, pre-check, reader,
// publisher lookup, link, ledger and airport file writer over a fake
// simulator installation (the Oxford scenery and the synthetic Zurich), with
// only the stock check stubbed. The generated files are read back through
// the parking loader.
#include "core/fileUtil.h"
#include "core/metaInfo.h"
#include "core/parameters.h"
#include "core/taskRunner.h"
#include "core/textConvert.h"
#include "parking/apfFormat.h"
#include "parking/apfLimits.h"
#include "parking/apfLoad.h"
#include "refdata/referenceData.h"
#include "scenery/airportScan.h"
#include "scenery/bglReader.h"
#include "scenery/scanLedger.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tools/bgltool/bglWriter.h"
#include "tools/bgltool/fakeSim.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bw = bglwriter;

const fs::path DATA_DIR = fs::path(BWX_DATA_DIR);
// The parking loader gives a stand's radius in nautical miles and its heading in radians; these
// two factors bring them back to the metres and degrees of the file.
constexpr double METRES_PER_NM_HERE = 1852.0;
constexpr double DEG_PER_RAD_HERE = 57.29577951308232;

// A publishers table like the shipped one; with benjwri false it lacks the
// Oxford package's maker.
ReferenceData lf_scanData(bool benjwri)
{
    // Only the publishers and the archive list are filled. With benjwri false the Oxford package
    // can be named by its manifest alone, which matches no row and ends as "unknown".
    ReferenceData data;
    data.publishers = {{"Aerosoft"}, {"Asobo"}, {"Orbx"}, {"FSDreamTeam", "fsdt"}};
    if (benjwri) {
        data.publishers.push_back({"Benjwri"});
    }
    // For LSZH the scan writes a link to the archived simaddon file instead of generating one.
    data.simaddonArchive = {"EGTK", "LSZH"};
    return data;
}

// The settings and globals the scan reads or sets, put back afterwards.
class SavedScanSettings {
public:
    // Takes the present values, so an object must be made before the test changes any of them.
    SavedScanSettings()
        : m_msfs2020(g_msfs2020.load()), m_install(MSFS_INSTALL_PATH.value()),
          m_install2024(MSFS_2024_INSTALL_PATH.value()), m_simTag(g_simTag.get())
    {}
    // Runs on every way out of the test, a failed ASSERT included, so one test's simulator paths
    // do not reach the next.
    ~SavedScanSettings()
    {
        g_msfs2020.store(m_msfs2020);
        MSFS_INSTALL_PATH.set(m_install);
        MSFS_2024_INSTALL_PATH.set(m_install2024);
        g_simTag.set(m_simTag);
    }
    // A copy would put the values back a second time at its own end, possibly over settings made
    // since.
    SavedScanSettings(const SavedScanSettings&) = delete;
    SavedScanSettings& operator=(const SavedScanSettings&) = delete;

private:
    bool m_msfs2020;
    std::string m_install;
    std::string m_install2024;
    std::string m_simTag;
};

// The program's folder (the working folder, as when it runs) beside a fake
// installation whose package root has a non-ASCII name.
class FakeInstallScan {
public:
    // Lays the simulator first, then points the program's globals at it and clears the state the
    // scan keeps between runs. The members have been built by then, so the old settings are
    // already saved and the working folder is already the fake program folder.
    explicit FakeInstallScan(bool msfs2020 = true, bool benjwri = true) : data(lf_scanData(benjwri))
    {
        bw::FakeSimOptions sim;
        sim.msfs2020 = msfs2020;
        sim.candidate = msfs2020 ? bw::SimCandidate::Boxed : bw::SimCandidate::Steam1;
        sim.profile = m_dir / "profile";
        // The "ë" takes the package root through every conversion between path and UTF-8 text that
        // the scan, the report and the generated files make.
        sim.packageRoot = m_dir / gf_pathFromUtf8("MSFS Zoë") / "Packages";
        sim.dataDir = DATA_DIR;
        // Later paths start from the root the fake simulator hands back, not from the option
        // passed in.
        root = bw::gf_layFakeSim(sim).packageRoot;
        g_msfs2020.store(msfs2020);
        (msfs2020 ? MSFS_INSTALL_PATH : MSFS_2024_INSTALL_PATH).set(gf_pathToUtf8(root));
        gf_resetAirportScanState();
    }

    // The program's options, with the stock check answering for EGTK only.
    AirportScanOptions options()
    {
        // Takes the options the program would use at this moment, so it has to be called after the
        // constructor has set the globals. Only the stock check is replaced: it says yes to EGTK
        // and no to any other code.
        AirportScanOptions made =
            gf_airportScanOptionsNow(data, [](const std::string& icao) { return icao == "EGTK"; });
        // Records the value instead of changing a setting. The function holds a pointer to this
        // object, so the options must not be used after it is gone.
        made.setScanDue = [this](bool due) { scanDue = due; };
        return made;
    }
    bool scan() { return gf_scanAddonAirports(options()); }

    fs::path community() const { return root / "Community"; }
    fs::path work(const fs::path& relative) const { return m_work / relative; }
    std::string read(const fs::path& relative) const { return testFiles::readFile(work(relative)); }
    std::vector<std::string> report() const { return testFiles::readLines(work(g_airportsScanLogFile)); }
    std::set<std::string> ledger() const
    {
        std::set<std::string> files;
        // Reads the saved ledger file as a later run would, rather than asking the scan's own
        // object, and keeps only the paths, since the hashes depend on the generated text.
        ScanLedger ledger(work(g_airportsFolder), work(g_sceneryLedgerFile));
        ledger.load();
        for (const auto& [path, hashes] : ledger.entries()) {
            files.insert(path);
        }
        return files;
    }

    ReferenceData data;
    fs::path root;
    // Stays without a value until a scan reports one, so "never called" can be told from "called
    // with false".
    std::optional<bool> scanDue;

private:
    // The order of these members matters. They are destroyed from the last to the first: the
    // working folder is left before the temporary folder holding it is removed, and the settings
    // are put back at the end.
    SavedScanSettings m_saved;
    TempDir m_dir{"bwx-fake-install"};
    // Built from m_dir, so it must be declared after it. The folder has to exist before m_cwd can
    // enter it.
    fs::path m_work = [this] {
        fs::create_directories(m_dir / "Brindlewax");
        return m_dir / "Brindlewax";
    }();
    ScopedWorkingFolder m_cwd{m_work};
};

// The stands of a generated file as the parking loader reads them.
ArchivedApf lf_readBack(const std::string& text, const ReferenceData& data)
{
    ArchivedApf archived;
    // The parser returns an error text, empty on success. A failure is recorded but the partly
    // filled result is still handed back, so the caller's own checks run too.
    EXPECT_EQ(gf_parseArchivedApf(archived, text, "generated", data), "");
    return archived;
}

// A parameter of a generated file; none when it is not there.
std::optional<std::string> lf_parameter(const std::string& text, std::string_view name)
{
    pugi::xml_document document;
    EXPECT_EQ(gf_parseAirportDocument(document, text, "generated"), "");
    const ApfValue<std::string> value = gf_readApfString(document, name);
    // Keeps a parameter that is absent apart from one that is present with an empty value; the
    // Oxford test relies on this for the manufacturer.
    return value.found ? std::optional<std::string>(value.value) : std::nullopt;
}

// Each part is found in a line after the line of the part before it; the
// index of each part's line, or what went wrong.
std::vector<std::size_t> lf_linesInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& parts)
{
    // Looks for each part only from the line after the previous hit, so two parts cannot be
    // satisfied by one line and a wrong order counts as missing.
    std::vector<std::size_t> found;
    std::size_t from = 0;
    for (const std::string& part : parts) {
        const auto it = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(),
                                     [&part](const std::string& line) { return line.find(part) != std::string::npos; });
        if (it == lines.end()) {
            // Records the failure here, so callers may ignore the result. The list returned is
            // then shorter than the parts, and a caller that uses its indexes must check the size
            // first.
            ADD_FAILURE() << "not found after line " << from << ": " << part;
            return found;
        }
        found.push_back(static_cast<std::size_t>(it - lines.begin()));
        from = found.back() + 1;
    }
    return found;
}

std::size_t lf_linesWith(const std::vector<std::string>& lines, std::string_view part)
{
    // Counts lines, not occurrences: a line holding the text twice counts once.
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [part](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// Every file below a folder, path text (with '/') -> bytes.
std::map<std::string, std::string> lf_filesBelow(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    // Uses the error code instead of exceptions, so a folder that does not exist gives an empty
    // map. An error on the way ends the walk with what has been read so far.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) {
            std::string relative = gf_pathToUtf8(it->path().lexically_relative(folder));
            // Gives the keys the same form on every system, so the tests can compare them as plain
            // text.
            std::replace(relative.begin(), relative.end(), '\\', '/');
            files[relative] = testFiles::readFile(it->path());
        }
    }
    return files;
}

// A package holding one BGL file and nothing else.
void lf_writePackage(const fs::path& community, const std::string& package, const bw::BglFile& bgl)
{
    // The file gets the package's name and no manifest is written, so the path is the only hint to
    // a publisher.
    bw::gf_writeBglFile(bgl, community / package / "scenery" / (package + ".bgl"));
}

// A ramp stand "p<number>".
bw::BglParking lf_stand(std::uint16_t number, double latDeg, double lonDeg)
{
    bw::BglParking stand;
    stand.nameCode = 2;
    stand.type = 2;
    stand.number = number;
    stand.latDeg = latDeg;
    stand.lonDeg = lonDeg;
    return stand;
}

// An airport that passes the pre-check, whose subsection claims more bytes
// than the file holds.
bw::BglFile lf_corruptAirport()
{
    // Starts from a sound airport with one stand, so the damage added at the end is the only thing
    // wrong with it.
    bw::BglAirportRecord airport;
    airport.ident = "EGKB";
    bw::BglParkingList parking;
    parking.entries.push_back(lf_stand(1, 51.33, 0.03));
    airport.subRecords.emplace_back(std::move(parking));
    bw::BglFile file;
    file.sections.push_back({bw::BGL_SECTION_AIRPORT, 1, {bw::BglSubsection{{std::move(airport)}, 0}}, std::nullopt});
    // The file is laid out once just to learn where the entry of the first subsection lies; these
    // bytes are not written anywhere.
    const bw::BglBytes laid = bw::gf_writeBgl(file);
    // Overwrites the 32-bit field 12 bytes into that entry with 2147483632, a size far beyond the
    // few bytes of the file. The patch is stored with the file and is applied when it is written.
    file.damage.push_back({bw::BglDamage::Kind::PatchU32, laid.at("subsection0.0") + 12, 0x7FFFFFF0});
    return file;
}

} // namespace

// What a user finds after the first scan of a machine with the Oxford
// scenery, the three Zurich packages and a broken file in Community.
TEST(SceneryScan, FirstScanOfAFakeInstallation)
{
    FakeInstallScan install;
    lf_writePackage(install.community(), "broken-egkb", lf_corruptAirport());
    const fs::path broken = install.community() / "broken-egkb" / "scenery" / "broken-egkb.bgl";
    // The pre-check must let the file pass. Otherwise the scan would skip it quietly and the
    // reader's error line below would not be tested.
    ASSERT_TRUE(bglHasAirportSection(broken));
    // The user's files are in place before the first scan, when no ledger exists that could tell
    // them from generated ones.
    fs::create_directories(install.work("airports/my_thirdparty/mine"));
    testFiles::writeFile(install.work("airports/my_thirdparty/XXXX.xml"), "<user airport/>\n");
    testFiles::writeFile(install.work("airports/my_thirdparty/mine/notes.txt"), "user notes");
    // Has to start before the scan to catch its log lines.
    testFiles::LogCapture log("bwx-scan-first");

    EXPECT_TRUE(install.scan());

    const std::vector<std::string> report = install.report();
    const std::string official = gf_pathToUtf8(install.root / "Official");
    const std::string community = gf_pathToUtf8(install.community());
    // Official is walked before Community. The Zurich there falls under the simaddon name rule and
    // gets a link, while the two in Community are generated one after the other. The broken file
    // stands between Oxford and Zurich, which shows that the scan goes on after an error.
    const std::vector<std::size_t> at =
        lf_linesInOrder(report, {
                                    "Scanning for addon airports in " + official,
                                    "from filename => publisher simaddon",
                                    "simaddon airport LSZH linked to archive/simaddon/LSZH.xml",
                                    "Scanning for addon airports in " + community,
                                    "publisher 'Benjwri' found",
                                    "thirdparty Benjwri EGTK does not exist",
                                    "===> EGTK has 80 parkpos while archived one has 0",
                                    "Generated EGTK.xml: 80 positions",
                                    gf_pathToUtf8(broken),
                                    "Generated LSZH.xml: 164 positions, of which 16 helipads",
                                    "Generated LSZH.xml: 163 positions, of which 16 helipads",
                                });
    EXPECT_EQ(lf_linesWith(report, "Scanning for addon airports in "), 2U);
    // One file for Oxford and two for the Zurich packages in Community; the linked one is not
    // generated.
    EXPECT_EQ(lf_linesWith(report, "Generated "), 3U);
    // The broken file: one line with the file and the offset of the field.
    ASSERT_EQ(at.size(), 11U);
    EXPECT_EQ(lf_linesWith(report, "broken-egkb"), 1U);
    // The ninth part is the path of the broken file, so this is the line that must also name an
    // offset.
    EXPECT_NE(report[at[8]].find("offset "), std::string::npos) << report[at[8]];
    // The package name is in small letters, so a hit here could only come from the airport record,
    // of which nothing may be reported.
    EXPECT_EQ(lf_linesWith(report, "EGKB"), 0U);

    const std::string thirdparty = "airports/my_thirdparty/";
    EXPECT_EQ(lf_readBack(install.read(thirdparty + "EGTK.xml"), install.data).stands.size(), 80U);
    // The second Zurich package replaces the first one's file, hence 163 stands and not 164. The
    // first was the scan's own, so the ledger allows it.
    EXPECT_EQ(lf_readBack(install.read(thirdparty + "LSZH.xml"), install.data).stands.size(), 163U);
    EXPECT_EQ(install.read("airports/my_simaddon/LSZH.txt"), "archive/simaddon/LSZH.xml\n");
    EXPECT_FALSE(fs::exists(install.work("airports/my_simaddon/LSZH.xml")));
    // The stock check said yes to EGTK only, and only EGTK is copied to TBLO, byte for byte.
    EXPECT_EQ(testFiles::readFile(install.work("TBLO/EGTK.xml")), install.read(thirdparty + "EGTK.xml"));
    EXPECT_EQ(lf_filesBelow(install.work("TBLO")).size(), 1U);
    EXPECT_EQ(install.read(thirdparty + "XXXX.xml"), "<user airport/>\n");
    EXPECT_EQ(install.read(thirdparty + "mine/notes.txt"), "user notes");
    // The files the user made are missing from this list, which is what keeps them through the
    // next scan.
    EXPECT_EQ(install.ledger(),
              (std::set<std::string>{"my_simaddon/LSZH.txt", "my_thirdparty/EGTK.xml", "my_thirdparty/LSZH.xml"}));
    // Also fails if the scan never reported the value, since an empty optional does not equal
    // false.
    EXPECT_EQ(install.scanDue, false);
    EXPECT_EQ(gf_tbloAirportCount(), 1U);
    EXPECT_EQ(log.linesContaining("The scan will search 2 folders").size(), 1U);
    EXPECT_EQ(log.linesContaining("Airports scan successful").size(), 1U);
    EXPECT_EQ(log.linesContaining("EGTK copied to " + gf_pathToUtf8(g_tbloFolder / "EGTK.xml")).size(), 1U);
    // The scan must not return while threads of its own are still running.
    EXPECT_EQ(gf_liveTaskThreads(), 0);
}

// The user edits the generated EGTK.xml: the next scan keeps the edit and
// rewrites only its own files.
TEST(SceneryScan, SecondScanKeepsTheUsersEditAndRewritesItsOwnFiles)
{
    FakeInstallScan install;
    fs::create_directories(install.work("airports/my_thirdparty/mine"));
    testFiles::writeFile(install.work("airports/my_thirdparty/XXXX.xml"), "<user airport/>\n");
    testFiles::writeFile(install.work("airports/my_thirdparty/mine/notes.txt"), "user notes");
    ASSERT_TRUE(install.scan());
    const std::string lszh = install.read("airports/my_thirdparty/LSZH.xml");
    const std::string link = install.read("airports/my_simaddon/LSZH.txt");
    std::string edited = install.read("airports/my_thirdparty/EGTK.xml");
    // The edit changes a value and leaves the file a valid airport file, so nothing but its hash
    // tells it from a generated one.
    const std::string publisher = "name=\"publisher\" value=\"Benjwri\"";
    // Without a hit the replace below would be given a position outside the text and would throw.
    ASSERT_NE(edited.find(publisher), std::string::npos);
    edited.replace(edited.find(publisher), publisher.size(), "name=\"publisher\" value=\"Benjwri 2\"");
    testFiles::writeFile(install.work("airports/my_thirdparty/EGTK.xml"), edited);

    // The second scan first clears away its own unchanged files and then generates anew. Equal
    // contents below therefore mean written again, and the edited file was neither removed nor
    // replaced.
    EXPECT_TRUE(install.scan());

    EXPECT_EQ(install.read("airports/my_thirdparty/EGTK.xml"), edited);
    const std::string target = gf_pathToUtf8(g_thirdpartyFolder / "EGTK.xml");
    EXPECT_EQ(lf_linesWith(install.report(), target + " is a user file: the generated EGTK.xml is not written"), 1U);
    EXPECT_EQ(install.read("airports/my_thirdparty/LSZH.xml"), lszh);
    EXPECT_EQ(install.read("airports/my_simaddon/LSZH.txt"), link);
    EXPECT_EQ(install.read("airports/my_thirdparty/XXXX.xml"), "<user airport/>\n");
    EXPECT_EQ(install.read("airports/my_thirdparty/mine/notes.txt"), "user notes");
    // EGTK.xml has left the ledger: once edited it belongs to the user, and later scans keep off
    // it.
    EXPECT_EQ(install.ledger(), (std::set<std::string>{"my_simaddon/LSZH.txt", "my_thirdparty/LSZH.xml"}));
}

TEST(SceneryScan, Msfs2024WalksOnlyCommunityAndTagsItsFiles)
{
    // Sets the other simulator version, which changes both the install path setting that is filled
    // and the folders that are walked.
    FakeInstallScan install(false);
    testFiles::LogCapture log("bwx-scan-2024");
    EXPECT_TRUE(install.scan());
    const std::vector<std::string> report = install.report();
    EXPECT_EQ(lf_linesWith(report, "Scanning for addon airports in "), 1U);
    EXPECT_EQ(lf_linesWith(report, "Scanning for addon airports in " + gf_pathToUtf8(install.community())), 1U);
    // Looks at the whole report, so a file from that folder reached in some other way would show
    // up as well.
    EXPECT_EQ(lf_linesWith(report, "Official2024"), 0U);
    EXPECT_EQ(log.linesContaining("The scan will search 1 folder").size(), 1U);
    pugi::xml_document egtk;
    ASSERT_EQ(gf_parseAirportDocument(egtk, install.read("airports/my_thirdparty/EGTK.xml"), "EGTK.xml"), "");
    // The tag is kept in the file's meta data and tells which simulator the stands were read from.
    EXPECT_EQ(gf_readMetaValue(egtk, "MSFS"), "2024");
    EXPECT_EQ(lf_readBack(install.read("airports/my_thirdparty/EGTK.xml"), install.data).stands.size(), 80U);
}

// The real Oxford file through the whole scan, under a publishers table with
// and without its maker.
TEST(SceneryScan, GeneratedOxfordFileUnderEitherPublishersTable)
{
    struct Case {
        const char* name;
        bool benjwri;
        std::vector<std::string> lines; // in this order
        std::string publisher;
        // Without a value the publisher came from the table, and the file must hold none of the
        // three parameters. With one, the manifest's findings are written down beside the
        // "unknown" publisher.
        std::optional<std::string> creator; // also says whether BGLpath and manufacturer are there
    };
    const Case cases[] = {
        {"table with Benjwri",
         true,
         {"publisher 'Benjwri' found", "thirdparty Benjwri EGTK does not exist", "Generated EGTK.xml: 80 positions"},
         "Benjwri",
         std::nullopt},
        {"table without Benjwri",
         false,
         {"no valid info found in manifest about publisher, manufacturer:'', creator:'Benjwri' ",
          "Generated EGTK.xml: 80 positions"},
         "unknown",
         "Benjwri"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new installation for each table, so the second case does not meet the files or the
        // ledger of the first.
        FakeInstallScan install(true, c.benjwri);
        ASSERT_TRUE(install.scan());
        // The indexes are not needed: a missing line is recorded as a failure inside the helper.
        lf_linesInOrder(install.report(), c.lines);
        const std::string text = install.read("airports/my_thirdparty/EGTK.xml");
        const ArchivedApf archived = lf_readBack(text, install.data);
        EXPECT_EQ(archived.header.publisher, c.publisher);
        EXPECT_EQ(archived.header.altitude, 242);
        EXPECT_EQ(lf_parameter(text, "num_parkpos"), "80");
        const fs::path polygon = install.community() / "benjwri-egtk" / "scenery" / "polygon.bgl";
        EXPECT_EQ(lf_parameter(text, "BGLpath"),
                  c.creator ? std::optional<std::string>(gf_pathToUtf8(polygon)) : std::nullopt);
        // Present but empty in the case without the maker, because the manifest was read and names
        // no manufacturer.
        EXPECT_EQ(lf_parameter(text, "manufacturer"), c.creator ? std::optional<std::string>("") : std::nullopt);
        EXPECT_EQ(lf_parameter(text, "creator"), c.creator);

        // Sorted by the bytes of the names; the reader's first stand as written.
        ASSERT_EQ(archived.stands.size(), 80U);
        std::vector<std::string> ids;
        for (const ParkPos& stand : archived.stands) {
            ids.push_back(stand.id);
        }
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        EXPECT_EQ(ids.front(), "ep1");
        EXPECT_EQ(ids.back(), "wp9");
        // Byte order, not number order: after "np" the '1' of "np10" comes before the '2' of
        // "np2".
        EXPECT_LT(std::find(ids.begin(), ids.end(), "np10"), std::find(ids.begin(), ids.end(), "np2"));
        // Checks the written text itself, with its digits after the point and the order of its
        // attributes, which reading the file back would not show.
        EXPECT_NE(text.find(R"(<parkpos id="sp2" latitude="51.830597" longitude="-1.314635" heading="91.7" )"
                            R"(radius="12.0" cargo="false" ramp="true" />)"),
                  std::string::npos);
        const ParkPos& sp2 =
            archived.stands[static_cast<std::size_t>(std::find(ids.begin(), ids.end(), "sp2") - ids.begin())];
        // The same stand after loading. Turned back into degrees and metres and rounded like the
        // file, it must give the numbers written there, so no unit is lost on the way.
        EXPECT_EQ(fmt::format("{:.6f} {:.6f} {:.1f} {:.1f}", sp2.lat, sp2.lon, sp2.heading * DEG_PER_RAD_HERE,
                              sp2.radius * METRES_PER_NM_HERE),
                  "51.830597 -1.314635 91.7 12.0");
    }
}

// An airport below sea level keeps its sign from the scenery to the loaded
// file.
TEST(SceneryScan, NegativeElevationComesBackInFeet)
{
    FakeInstallScan install;
    bw::BglAirportRecord airport;
    airport.ident = "EHAM";
    // Millimetres in the scenery, feet in the file: -3353 / 304.8 is -11.0007, which rounds to
    // -11.
    airport.elevationMm = -3353;
    bw::BglParkingList parking;
    parking.entries.push_back(lf_stand(1, 52.31, 4.76));
    parking.entries.push_back(lf_stand(2, 52.311, 4.761));
    airport.subRecords.emplace_back(std::move(parking));
    bw::BglFile file;
    file.sections.push_back({bw::BGL_SECTION_AIRPORT, 1, {bw::BglSubsection{{std::move(airport)}, 0}}, std::nullopt});
    lf_writePackage(install.community(), "schiphol-low", file);
    ASSERT_TRUE(install.scan());
    const std::string text = install.read("airports/my_thirdparty/EHAM.xml");
    // The text is checked as well as the loaded header, so a sign lost in writing and regained in
    // reading could not go unnoticed.
    EXPECT_EQ(lf_parameter(text, "altitude"), "-11");
    const ArchivedApf archived = lf_readBack(text, install.data);
    EXPECT_EQ(archived.header.altitude, -11);
    EXPECT_EQ(archived.stands.size(), 2U);
}

// Many files of one code read at once: whatever order the tasks end in, the
// report and every file are those of a scan with one worker, and the last
// file in walk order wins.
TEST(SceneryScan, OneWorkerAndEightGiveTheSameReportAndFiles)
{
    FakeInstallScan install;
    constexpr int EXTRA_PACKAGES = 12;
    for (int k = 0; k < EXTRA_PACKAGES; ++k) {
        // Each extra package starts from a fresh copy of the same airport, so the only difference
        // between them is the number of stands taken off.
        bw::BglFile zurich = bw::gf_syntheticZurich(DATA_DIR, true);
        auto& airport = std::get<bw::BglAirportRecord>(zurich.sections[0].subsections[0].records[0]);
        // Expects the parking list to be the airport's last sub-record. If the synthetic airport
        // were laid out differently, std::get would throw rather than change the wrong record.
        auto& parking = std::get<bw::BglParkingList>(airport.subRecords.back());
        // Package k loses 2k + 2 stands, from 2 for the first to 24 for the last. All counts
        // differ, so the final file tells which package was written last.
        parking.entries.resize(parking.entries.size() - static_cast<std::size_t>(2 * k + 2));
        // Two digits keep the order of the names equal to the order of k: z02 comes before z10,
        // which a plain z2 would not.
        lf_writePackage(install.community(), fmt::format("synthetic-lszh-zurich-z{:02}", k), zurich);
    }
    // Runs one scan from a clean start and collects everything it leaves. The folders are removed
    // first, as otherwise the second run would find the ledger and the files of the first.
    const auto scanWith = [&install](int workers) {
        std::error_code ec;
        fs::remove_all(install.work("airports"), ec);
        fs::remove_all(install.work("output"), ec);
        AirportScanOptions options = install.options();
        options.workers = workers;
        EXPECT_TRUE(gf_scanAddonAirports(options));
        EXPECT_EQ(gf_liveTaskThreads(), 0);
        std::map<std::string, std::string> files = lf_filesBelow(install.work("airports"));
        // The report goes into the same map under a key of its own, so a single comparison covers
        // the files and the order of the report lines.
        files["report"] = testFiles::readFile(install.work(g_airportsScanLogFile));
        return files;
    };
    const std::map<std::string, std::string> one = scanWith(1);
    const std::map<std::string, std::string> eight = scanWith(8);
    EXPECT_EQ(one, eight);
    // The last of them in walk order holds 163 - 24 stands and 16 helipads.
    const std::vector<std::string> report = testFiles::readLines(install.work(g_airportsScanLogFile));
    // The two Zurich packages of the fake installation and the 12 added here make 14 lines, one
    // for each file read, although they all end in the same LSZH.xml.
    EXPECT_EQ(lf_linesWith(report, "Generated LSZH.xml: "), 2U + EXTRA_PACKAGES);
    // 163 less the 24 of the last package. Any other number would mean that an earlier file had
    // been written over it.
    EXPECT_EQ(lf_readBack(install.read("airports/my_thirdparty/LSZH.xml"), install.data).stands.size(), 139U);
}
