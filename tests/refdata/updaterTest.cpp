// The updater against the loopback server of tests/support/httpStub.py, which
// the ctest fixture starts to serve <BWX_TEST_STUB_DIR>/www. Each test builds
// its own tree of versions.json and packages below that folder, points the
// download base at it and runs in a fresh working folder.
#include "refdata/updater.h"
#include "core/download.h"
#include "core/messageSink.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "core/version.h"
#include "refdata/dataKey.h"
#include "refdata/streamCrypt.h"
#include "tests/support/tempDir.h"
#include "tests/support/testEnvironment.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testFiles::readFile;
using testFiles::writeFile;

// Outside ctest the variable is unset and the path is empty, which SetUp takes as the sign to skip
// the test.
fs::path lf_stubDir()
{
    const char* dir = std::getenv("BWX_TEST_STUB_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path();
}

// The port is read from a file in the stub folder, so no fixed number is needed here. A missing or
// empty file makes std::stoi throw instead of giving a wrong port.
int lf_stubPort()
{
    return std::stoi(readFile(lf_stubDir() / "http.port"));
}

// Encrypted bytes make an unreadable failure message: sizes and the first
// difference say enough.
::testing::AssertionResult lf_sameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    // The form with both end iterators stops at the end of the shorter string: for "abc" against
    // "abcd" the first difference is reported at 3.
    const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return ::testing::AssertionFailure() << "got " << actual.size() << " bytes, expected " << expected.size()
                                         << ", first difference at " << (differ.first - actual.begin());
}

// What reached the main window's message line.
std::vector<std::string> g_messages;
// The sink is a plain function without access to the fixture, so the messages go to a global that
// SetUp clears. The text is copied, since a string_view need not outlive the call.
void lf_keepMessage(std::string_view text)
{
    g_messages.emplace_back(text);
}

// Sorted names of a folder's entries; empty for a missing folder.
std::vector<std::string> lf_entries(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms keep this from throwing: for a missing folder ec is set at once and the
    // loop does not start.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(gf_pathToUtf8(it->path().filename()));
    }
    // Directory order is unspecified, so without sorting the comparisons with fixed lists could
    // fail at random.
    std::sort(names.begin(), names.end());
    return names;
}

// Builds, for example, {"dbase":{"major":2,"minor":0,"patch":0}}. The keys go in unescaped, and an
// empty list gives {}. Malformed files are written out by hand in BadVersionsFileIsOnlyAWarning
// instead.
std::string lf_versionsJson(const std::vector<std::pair<std::string, VersionData>>& versions)
{
    std::string members;
    for (const auto& [key, v] : versions) {
        members += fmt::format("{}\"{}\":{{\"major\":{},\"minor\":{},\"patch\":{}}}", members.empty() ? "" : ",", key,
                               v.major, v.minor, v.patch);
    }
    return "{" + members + "}";
}

// This test's part of the server's folder, removed afterwards.
class ServedTree {
public:
    ServedTree()
    {
        static std::atomic<unsigned> counter{0};
        // The clock keeps runs apart, and the counter separates two trees made within one clock
        // tick.
        m_name = fmt::format("t{}-{}", std::chrono::steady_clock::now().time_since_epoch().count(), counter++);
        m_root = lf_stubDir() / "www" / m_name / "downloads";
        fs::create_directories(m_root);
    }
    ~ServedTree()
    {
        std::error_code ignored;
        // The root ends in "downloads", so its parent is the folder that belongs to this test
        // alone. Errors are ignored because a destructor must not throw.
        fs::remove_all(m_root.parent_path(), ignored);
    }
    // A copy would delete the same folder a second time, possibly while the other object still
    // serves from it.
    ServedTree(const ServedTree&) = delete;
    ServedTree& operator=(const ServedTree&) = delete;

    // Ends with a slash, while the names passed to put() begin without one, so joining them gives
    // a valid address.
    std::string base() const { return fmt::format("http://127.0.0.1:{}/{}/downloads/", lf_stubPort(), m_name); }
    void put(const std::string& relative, std::string_view bytes) const
    {
        const fs::path path = m_root / gf_pathFromUtf8(relative);
        // Names such as ZIP_FILE contain a folder, which has to exist before the file can be
        // written.
        fs::create_directories(path.parent_path());
        writeFile(path, bytes);
    }
    std::string bytes(const std::string& relative) const { return readFile(m_root / gf_pathFromUtf8(relative)); }
    void remove(const std::string& relative) const
    {
        std::error_code ignored;
        // Removing a file that is not there is fine, so the loops can clear a stall marker without
        // asking whether the last case set one.
        fs::remove(m_root / gf_pathFromUtf8(relative), ignored);
    }
    // The server sends half of the file and then stays silent.
    void stall(const std::string& relative) const { put(relative + ".stall", ""); }

private:
    std::string m_name;
    fs::path m_root;
};

// Server paths of the packages (functions: g_programVersion is made in
// another file, maybe after this one's globals).
std::string lf_dataFile(std::string_view name)
{
    // The data packages lie in a folder named after the program's major version: with major
    // version 3, dbase.enc is served as 3/dbase.enc.
    return fmt::format("{}/{}", g_programVersion.major, name);
}
// This package has a fixed path that does not depend on the program version.
const std::string ZIP_FILE = "mysimaddon24/my_simaddon2024.zip";

const std::string AIRPORTS_XML =
    R"(<airports><airport code="LSZH" iata="ZRH" lat="47.4647" lon="8.5492" alt="1416"/></airports>)";
const std::string REGCODES_XML = R"(<AIG-regcodes><livery title="Test Air A320" regcodes="HB-JCA"/></AIG-regcodes>)";
// Two top-level elements without a common root, which is how the database is laid out. The two
// documents above have a single root each.
const std::string DBASE_XML =
    R"(<aircrafts><aircraft types="A320,B738"/></aircrafts><heavy><hvy types="B744"/></heavy>)";
// Plain text will do, since the tests only compare these bytes to see whether the file was
// replaced.
const std::string OLD_ENC = "installed package, never read here";

// A database of exactly two plain chunks, then a short third one: a stream
// cut after the second chunk still decrypts to a well-formed document.
std::string lf_longDbaseXml()
{
    // Everything up to the closing aircrafts tag must fill the two chunks exactly. The head has 39
    // characters and the tail 15, so with 4096-byte chunks the comment is padded with 8192 - 54 =
    // 8138 letters. The heavy section then falls into the third chunk, and a cut before it leaves
    // whole XML behind.
    const std::string head = "<aircrafts><aircraft types=\"A320\"/><!--";
    const std::string tail = "--></aircrafts>";
    std::string xml = head + std::string(2 * PLAIN_CHUNK_BYTES - head.size() - tail.size(), 'x') + tail;
    return xml + "<heavy><hvy types=\"B744\"/></heavy>";
}

// Surrounds each test with its own server tree, working folder, log and parameter file. A test
// puts packages and a versions.json on the server, sets the installed state and calls
// gf_checkDataVersions, then looks at the installed files, the version parameters, the log and the
// messages. The updater works through global state, so SetUp keeps the old values and TearDown
// puts them back. Packages are prepared in m_scratch, so that whatever turns up in m_work comes
// from the updater or from the test's own setup.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before any global is touched: GTEST_SKIP leaves SetUp here, and the test body
        // does not run.
        if (lf_stubDir().empty()) {
            GTEST_SKIP() << "BWX_TEST_STUB_DIR is not set: the loopback server runs only under ctest";
        }
        // The tree is created only now because its constructor makes folders below the stub
        // folder, which needs the variable to be set. An engaged m_server also tells TearDown that
        // SetUp got past the skip.
        m_server.emplace();
        testSettings::resetToDefaults();
        m_parametersFile = g_parametersFile;
        // The tests change and save version parameters, so the path is moved into the work folder
        // for the length of the test.
        g_parametersFile = m_work / "parameters.xml";
        m_msfs2020 = g_msfs2020.load();
        // Simaddon packages are handled only with this off; Msfs2020ModeIgnoresSimaddon turns it
        // on again for itself.
        g_msfs2020 = false;
        m_limits = gf_downloadLimits();
        // A stall must end the transfer within a few seconds. libcurl averages
        // the speed over its last few seconds, so the limit is set high enough
        // that the burst before the stall does not keep the average above it;
        // the test files take milliseconds.
        gf_setDownloadLimits(DownloadLimits{2s, 1024 * 1024, 1s});
        // Set for each test, because the address contains the unique name of this test's tree.
        testEnv::set("BRINDLEWAX_DOWNLOAD_BASE", m_server->base());
        g_messages.clear();
        gf_setMessageSink(&lf_keepMessage);
        // With these folders in place, the tests can list their contents and find leftovers next
        // to the installed packages.
        fs::create_directories(m_work / "input");
        fs::create_directories(m_work / "airports");
    }

    void TearDown() override
    {
        // After a skip nothing was saved, so restoring would overwrite the globals with the
        // members' initial values.
        if (!m_server) {
            return;
        }
        // The log is printed now because the temporary folder goes with the fixture, right after
        // this.
        if (HasFailure()) {
            std::cerr << "Log.txt:\n" << readFile(m_work / "Log.txt");
        }
        // Later code must not report into g_messages through a sink meant for this test.
        gf_setMessageSink(nullptr);
        testEnv::set("BRINDLEWAX_DOWNLOAD_BASE", "");
        gf_setDownloadLimits(m_limits);
        g_msfs2020 = m_msfs2020;
        g_parametersFile = m_parametersFile;
        testSettings::resetToDefaults();
    }

    // Works in the scratch folder, since several tests require that the input folder holds nothing
    // but packages. Each call overwrites the files of the one before.
    std::string encrypt(const std::string& plain) const
    {
        writeFile(m_scratch / "plain.xml", plain);
        encryptStream(g_dataKey, m_scratch / "plain.xml", m_scratch / "cipher.enc");
        return readFile(m_scratch / "cipher.enc");
    }

    // Entries whose name ends with "/" are folders.
    std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) const
    {
        const fs::path path = m_scratch / "made.zip";
        int error = 0;
        // ZIP_TRUNCATE drops the entries of an archive left by an earlier call, which uses the
        // same file name.
        zip_t* archive = zip_open(gf_pathToUtf8(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (archive == nullptr) {
            // The ASSERT macros need a function returning void, so the failure is recorded by hand
            // and an empty string returned.
            ADD_FAILURE() << "zip_open " << error;
            return {};
        }
        for (const auto& [name, content] : entries) {
            if (name.ends_with('/')) {
                EXPECT_GE(zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8), 0) << name;
                continue;
            }
            // With 0 as the last argument libzip neither copies nor frees the buffer. The contents
            // are read in zip_close, so the entries must stay alive until then, as the caller's
            // list does.
            zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
            // On success the archive takes over the source; after a failure it still belongs to
            // the caller and has to be freed here. Names are passed on as given, which the tests
            // with names like ../x.xml rely on.
            if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
                zip_source_free(source);
                ADD_FAILURE() << "zip_file_add " << name << ": " << zip_strerror(archive);
            }
        }
        // The archive is written to disk only by this call, so the file cannot be read back any
        // earlier.
        EXPECT_EQ(zip_close(archive), 0);
        return readFile(path);
    }

    // Puts just the packages on the server. The updater also needs a versions.json, which each
    // test adds with the versions it wants.
    void serveAllPackages() const
    {
        m_server->put(lf_dataFile("airports.enc"), encrypt(AIRPORTS_XML));
        m_server->put(lf_dataFile("AIG-regcodes.enc"), encrypt(REGCODES_XML));
        m_server->put(lf_dataFile("dbase.enc"), encrypt(DBASE_XML));
        m_server->put(ZIP_FILE, zipOf({{"EGLL.xml", "<EGLL/>"}, {"LSZH.xml", "<LSZH/>"}}));
    }

    // Both halves are needed for an installed state: with the folder missing or empty, the package
    // would be fetched again whatever the version says.
    void installSimaddonFolder(const std::string& version) const
    {
        MYSIMADDON24_VERSION.set(version);
        fs::create_directories(g_simaddonFolder);
        writeFile(g_simaddonFolder / "EGLL.txt", "installed link");
    }

    // Log lines written since the last call.
    std::vector<std::string> newLogLines()
    {
        std::vector<std::string> lines = testFiles::readLines(m_work / "Log.txt");
        // Having seen 5 lines of a log that now has 8, this returns the last 3. The minimum keeps
        // the start within the vector should the log ever be shorter than before.
        std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(std::min(m_logSeen, lines.size())),
                                       lines.end());
        m_logSeen = lines.size();
        return fresh;
    }

    // Compares whole lines. Messages that end in a varying reason are looked up with mentions,
    // which accepts a part of a line.
    static bool has(const std::vector<std::string>& lines, std::string_view line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static bool mentions(const std::vector<std::string>& lines, std::string_view part)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [part](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    // The order of these members matters: m_inWork and m_log take their paths from m_work.
    // Destruction runs backwards, so the log and the working folder object go before the folder
    // they use.
    TempDir m_work{"bwx-updater"};
    TempDir m_scratch{"bwx-updater-made"};
    ScopedWorkingFolder m_inWork{m_work.path()};
    testFiles::ScopedLog m_log{m_work / "Log.txt"};
    std::optional<ServedTree> m_server;
    std::size_t m_logSeen = 0;

private:
    fs::path m_parametersFile;
    bool m_msfs2020 = true;
    DownloadLimits m_limits;
};

TEST_F(UpdaterTest, FirstStartInstallsEveryPackage)
{
    // Nothing is installed and the settings are at their defaults, so all four packages listed
    // below have to be fetched.
    serveAllPackages();
    m_server->put(
        "versions.json",
        lf_versionsJson({{"simaddon", {1, 0, 0}}, {"airports", {2, 1, 0}}, {"aig", {1, 0, 3}}, {"dbase", {11, 0, 7}}}));

    gf_checkDataVersions();

    // The parameter is held by reference, so that value() is read after the update and not copied
    // before it.
    const struct {
        const char* key;
        StringParameter& parameter;
        std::string serverFile;
        fs::path installed;
        const char* version;
    } packages[] = {
        {"airports", AIRPORTS_VERSION, lf_dataFile("airports.enc"), g_airportsEnc, "2.1.0"},
        {"aig", AIG_VERSION, lf_dataFile("AIG-regcodes.enc"), g_aigRegcodesEnc, "1.0.3"},
        {"dbase", DBASE_VERSION, lf_dataFile("dbase.enc"), g_dbaseEnc, "11.0.7"},
    };
    const auto log = newLogLines();
    for (const auto& p : packages) {
        SCOPED_TRACE(p.key);
        // The installed file must equal the served bytes, which means that the package stays
        // encrypted on disk.
        EXPECT_TRUE(lf_sameBytes(readFile(p.installed), m_server->bytes(p.serverFile)));
        EXPECT_EQ(p.parameter.value(), p.version);
        // The value in memory and the saved one are checked separately, since an unsaved version
        // would bring the download back at the next start.
        EXPECT_EQ(testSettings::saved(p.parameter.name()), p.version);
        EXPECT_TRUE(has(log, fmt::format("{} updated to {}", p.key, p.version)));
    }
    EXPECT_EQ(MYSIMADDON24_VERSION.value(), "1.0.0");
    EXPECT_EQ(testSettings::saved("MYSIMADDON24_VERSION"), "1.0.0");
    EXPECT_TRUE(has(log, "simaddon updated to 1.0.0"));
    // The archive holds EGLL.xml and LSZH.xml; the contents are kept and only the extension
    // changes.
    EXPECT_EQ(lf_entries(g_simaddonFolder), (std::vector<std::string>{"EGLL.txt", "LSZH.txt"}));
    EXPECT_EQ(readFile(g_simaddonFolder / "LSZH.txt"), "<LSZH/>");
    EXPECT_EQ(g_messages, std::vector<std::string>{"my_simaddon2024.zip unzipped 2 files"});
    // Nothing left over: no versions.json, zip, download or plain file.
    EXPECT_EQ(lf_entries(m_work / "input"),
              (std::vector<std::string>{"AIG-regcodes.enc", "airports.enc", "dbase.enc"}));
    // No temporary folder may be left beside the installed one.
    EXPECT_EQ(lf_entries(m_work / "airports"), std::vector<std::string>{"my_simaddon"});
    EXPECT_FALSE(fs::exists("versions.json"));
    EXPECT_FALSE(fs::exists("my_simaddon2024.zip"));
}

TEST_F(UpdaterTest, NewerOrMissingPackageIsDownloaded)
{
    const std::string served = encrypt(DBASE_XML);
    m_server->put(lf_dataFile("dbase.enc"), served);
    // Versions compare number by number from the left. As text "1.10.0" sorts before "1.9.0", but
    // 10 is greater than 9, so it is newer; 1.2.9 is older than 1.3.0 because the minor number
    // decides before the patch. A deleted file forces a download in spite of equal versions, and
    // an unreadable installed version counts as older than 0.0.1.
    const struct {
        const char* name;
        const char* installed;
        VersionData server;
        bool fileInstalled;
        bool download;
    } cases[] = {
        {"FirstStart", "", {1, 0, 0}, false, true},
        {"NumbersNotText", "1.9.0", {1, 10, 0}, true, true},
        {"NewerMajor", "1.9.9", {2, 0, 0}, true, true},
        {"NewerPatch", "1.2.3", {1, 2, 4}, true, true},
        {"Equal", "1.2.3", {1, 2, 3}, true, false},
        {"ServerOlder", "1.2.4", {1, 2, 3}, true, false},
        {"ServerOlderMinorDespiteLargerPatch", "1.3.0", {1, 2, 9}, true, false},
        {"EqualButFileDeleted", "1.2.3", {1, 2, 3}, false, true},
        {"UnreadableInstalledVersion", "one.two", {0, 0, 1}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBASE_VERSION.set(c.installed);
        // Clears what the last case left, so that only fileInstalled decides whether a package is
        // there.
        fs::remove(g_dbaseEnc);
        if (c.fileInstalled) {
            writeFile(g_dbaseEnc, OLD_ENC);
        }
        m_server->put("versions.json", lf_versionsJson({{"dbase", c.server}}));
        // The result is dropped on purpose: the call moves the mark, so that the next one returns
        // only the lines of this case.
        newLogLines();

        gf_checkDataVersions();

        const auto log = newLogLines();
        if (c.download) {
            EXPECT_TRUE(lf_sameBytes(readFile(g_dbaseEnc), served));
            EXPECT_EQ(DBASE_VERSION.value(), c.server.toString());
            EXPECT_EQ(testSettings::saved("DBASE_VERSION"), c.server.toString());
            EXPECT_TRUE(has(log, fmt::format("dbase updated to {}", c.server.toString())));
        } else {
            // The old text still being there proves that no download replaced the file, which
            // equal version numbers alone would not show.
            EXPECT_TRUE(lf_sameBytes(readFile(g_dbaseEnc), OLD_ENC));
            EXPECT_EQ(DBASE_VERSION.value(), c.installed);
            EXPECT_TRUE(has(log, "dbase version up-to-date"));
        }
        EXPECT_FALSE(fs::exists("versions.json"));
    }
}

TEST_F(UpdaterTest, BadDownloadKeepsInstalledPackage)
{
    const std::string longStream = encrypt(lf_longDbaseXml());
    // Makes sure that something follows the second chunk. Otherwise the case cut at the chunk
    // boundary would serve the whole stream and test nothing.
    ASSERT_GT(longStream.size(), STREAM_HEADER_BYTES + 2 * CIPHER_CHUNK_BYTES);
    // Each failing case breaks a different property: the file exists, it decrypts, it is complete,
    // it is XML, and it is the right kind of XML. OtherKindOfDocument decrypts and parses well, so
    // only its content can give it away.
    const struct {
        const char* name;
        std::optional<std::string> served; // none: 404
        bool stalls;
        bool installs;
    } cases[] = {
        {"NotFound", std::nullopt, false, false},
        {"HtmlPageWithStatus200", "<html><body>Please sign in to the network</body></html>", false, false},
        {"EmptyFile", "", false, false},
        {"CutAtChunkBoundary", longStream.substr(0, STREAM_HEADER_BYTES + 2 * CIPHER_CHUNK_BYTES), false, false},
        {"CutInsideChunk", longStream.substr(0, STREAM_HEADER_BYTES + CIPHER_CHUNK_BYTES + 100), false, false},
        {"OtherKindOfDocument", encrypt("<html><body/></html>"), false, false},
        {"NotXml", encrypt("just some text"), false, false},
        {"Stalled", longStream, true, false},
        // The same stream whole: the cuts above fail for being cut.
        {"WholeLongStream", longStream, false, true},
    };
    // Once is enough: the server stays at 2.0.0, and each case goes back to 1.0.0, so a download
    // is due each time.
    m_server->put("versions.json", lf_versionsJson({{"dbase", {2, 0, 0}}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBASE_VERSION.set("1.0.0");
        writeFile(g_dbaseEnc, OLD_ENC);
        // The marker outlives the case that set it; without this line WholeLongStream would stall
        // like the case before it.
        m_server->remove(lf_dataFile("dbase.enc") + ".stall");
        if (c.served) {
            m_server->put(lf_dataFile("dbase.enc"), *c.served);
        } else {
            m_server->remove(lf_dataFile("dbase.enc"));
        }
        if (c.stalls) {
            m_server->stall(lf_dataFile("dbase.enc"));
        }
        newLogLines();

        const auto start = std::chrono::steady_clock::now();
        EXPECT_NO_THROW(gf_checkDataVersions());
        // Generous compared with the limits from SetUp, so a slow machine passes, while a stalled
        // transfer that is not ended by those limits shows up.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

        const auto log = newLogLines();
        // Neither a partial download nor a decrypted copy may stay beside the package, and this
        // holds for the successful case too.
        EXPECT_EQ(lf_entries(m_work / "input"), std::vector<std::string>{"dbase.enc"});
        if (c.installs) {
            EXPECT_TRUE(lf_sameBytes(readFile(g_dbaseEnc), longStream));
            EXPECT_EQ(DBASE_VERSION.value(), "2.0.0");
            continue;
        }
        EXPECT_TRUE(lf_sameBytes(readFile(g_dbaseEnc), OLD_ENC));
        EXPECT_EQ(DBASE_VERSION.value(), "1.0.0");
        EXPECT_NE(testSettings::saved("DBASE_VERSION"), "2.0.0");
        // The reason after the colon differs from case to case, so only the fixed part is looked
        // for.
        EXPECT_TRUE(mentions(log, "===> dbase not updated, the installed file stays: ")) << fmt::format("{}", log);
        EXPECT_FALSE(mentions(log, "dbase updated to"));
    }
}

TEST_F(UpdaterTest, BadVersionsFileIsOnlyAWarning)
{
    // A value of the wrong type, sign or range makes the whole file unusable. 2147483648 is one
    // more than the largest 32-bit signed integer. In OtherPackageMalformed the dbase entry is
    // valid, yet the bad aig entry stops its update as well. A root that is no object parses
    // without an error, so there the packages are reported as not found instead.
    const struct {
        const char* name;
        std::optional<std::string> versionsJson; // none: 404
        const char* alert;
    } cases[] = {
        {"NotOnServer", std::nullopt, "===> Downloading version info from my web site failed!"},
        {"NotJson", R"({"dbase": {"major": 2,)", "===> versions.json not usable: "},
        {"HtmlPage", "<html><body>Please sign in</body></html>", "===> versions.json not usable: "},
        {"VersionIsText", R"({"dbase": "2.0.0"})", "===> versions.json not usable: "},
        {"NumberIsText", R"({"dbase": {"major": "2", "minor": 0, "patch": 0}})", "===> versions.json not usable: "},
        {"Negative", R"({"dbase": {"major": -1, "minor": 0, "patch": 0}})", "===> versions.json not usable: "},
        {"Fractional", R"({"dbase": {"major": 2, "minor": 0.5, "patch": 0}})", "===> versions.json not usable: "},
        {"BeyondInt32", R"({"dbase": {"major": 2147483648, "minor": 0, "patch": 0}})",
         "===> versions.json not usable: "},
        {"MissingPatch", R"({"dbase": {"major": 2, "minor": 0}})", "===> versions.json not usable: "},
        {"OtherPackageMalformed",
         R"({"dbase": {"major": 2, "minor": 0, "patch": 0}, "aig": {"major": true, "minor": 0, "patch": 0}})",
         "===> versions.json not usable: "},
        {"RootNotAnObject", "[1, 2, 3]", "===> dbase version not found"},
    };
    // A good, newer package is on offer, so a versions file accepted by mistake would replace the
    // installed file and fail the checks below.
    m_server->put(lf_dataFile("dbase.enc"), encrypt(DBASE_XML));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBASE_VERSION.set("1.0.0");
        writeFile(g_dbaseEnc, OLD_ENC);
        if (c.versionsJson) {
            m_server->put("versions.json", *c.versionsJson);
        } else {
            m_server->remove("versions.json");
        }
        newLogLines();

        EXPECT_NO_THROW(gf_checkDataVersions());

        const auto log = newLogLines();
        EXPECT_TRUE(mentions(log, c.alert)) << fmt::format("{}", log);
        EXPECT_TRUE(lf_sameBytes(readFile(g_dbaseEnc), OLD_ENC));
        EXPECT_EQ(DBASE_VERSION.value(), "1.0.0");
        EXPECT_FALSE(fs::exists("versions.json"));
        // Trouble with the versions goes to the log and does not reach the main window's message
        // line.
        EXPECT_TRUE(g_messages.empty());
    }
}

TEST_F(UpdaterTest, Msfs2020ModeIgnoresSimaddon)
{
    // Set after SetUp has turned it off; TearDown brings back the value from before the test.
    g_msfs2020 = true;
    serveAllPackages();
    // The simaddon package is both listed and served, so nothing but the mode can keep it from
    // being installed.
    m_server->put("versions.json", lf_versionsJson({{"simaddon", {5, 0, 0}}, {"dbase", {1, 0, 0}}}));

    gf_checkDataVersions();

    const auto log = newLogLines();
    // The package must not even be mentioned, neither as updated nor as up to date.
    EXPECT_FALSE(mentions(log, "simaddon"));
    EXPECT_FALSE(fs::exists(g_simaddonFolder));
    EXPECT_EQ(MYSIMADDON24_VERSION.value(), "");
    EXPECT_TRUE(g_messages.empty());
    // The packages the file does not list are reported, the listed one installed.
    EXPECT_TRUE(has(log, "===> airports version not found"));
    EXPECT_TRUE(has(log, "===> aig version not found"));
    EXPECT_TRUE(has(log, "dbase updated to 1.0.0"));
}

TEST_F(UpdaterTest, SimaddonEntriesBecomeFlatTextFiles)
{
    installSimaddonFolder("1.0.0");
    // This file is not in the new archive and has to disappear, which shows that the folder is
    // replaced and not merely added to.
    writeFile(g_simaddonFolder / "GONE.txt", "dropped with the old package");
    // Three of the five entries are files. Their folders are dropped, and only the last extension
    // is exchanged: deep/er/LFPG.apt.xml becomes LFPG.apt.txt. The entry for deep/ comes after a
    // file inside it, so folder entries cannot be relied on to come first.
    m_server->put(ZIP_FILE, zipOf({{"links/", ""},
                                   {"links/EGLL.xml", "<EGLL new/>"},
                                   {"KJFK.xml", "<KJFK/>"},
                                   {"deep/er/LFPG.apt.xml", "<LFPG/>"},
                                   {"deep/", ""}}));
    m_server->put("versions.json", lf_versionsJson({{"simaddon", {3, 0, 0}}}));

    gf_checkDataVersions();

    EXPECT_EQ(lf_entries(g_simaddonFolder), (std::vector<std::string>{"EGLL.txt", "KJFK.txt", "LFPG.apt.txt"}));
    // EGLL.txt existed before with other text, so the name alone would not prove that it was
    // renewed.
    EXPECT_EQ(readFile(g_simaddonFolder / "EGLL.txt"), "<EGLL new/>");
    EXPECT_EQ(readFile(g_simaddonFolder / "LFPG.apt.txt"), "<LFPG/>");
    EXPECT_EQ(g_messages, std::vector<std::string>{"my_simaddon2024.zip unzipped 3 files"});
    EXPECT_EQ(MYSIMADDON24_VERSION.value(), "3.0.0");
    EXPECT_EQ(testSettings::saved("MYSIMADDON24_VERSION"), "3.0.0");
    EXPECT_TRUE(has(newLogLines(), "simaddon updated to 3.0.0"));
    EXPECT_EQ(lf_entries(m_work / "airports"), std::vector<std::string>{"my_simaddon"});
    EXPECT_FALSE(fs::exists("my_simaddon2024.zip"));
}

TEST_F(UpdaterTest, BadSimaddonZipKeepsInstalledFolder)
{
    // Precedes the bad entry in most cases. If files were unpacked straight into the installed
    // folder, KJFK.txt would be found there after the failure.
    const std::pair<std::string, std::string> good{"KJFK.xml", "<KJFK/>"};
    const std::string validZip = zipOf({good, {"LSZH.xml", "<LSZH/>"}});
    // KJFK.xml and sub/KJFK.xml would both become KJFK.txt, and kjfk.txt collides with it where
    // file names ignore case. CON is a device name on Windows even with an extension, a colon
    // there marks a drive or a stream, and "...xml" has the stem "..". The oversized entry is 1
    // MiB plus one byte. One bad entry rejects the whole archive.
    const struct {
        const char* name;
        std::optional<std::string> zip; // none: 404
        bool stalls;
    } cases[] = {
        {"Traversal", zipOf({good, {"../x.xml", "up"}}), false},
        {"DeepTraversal", zipOf({good, {"a/../../x.xml", "up"}}), false},
        {"DriveOrStream", zipOf({good, {"a:b.xml", "stream"}}), false},
        {"Absolute", zipOf({good, {"/abs.xml", "root"}}), false},
        {"DuplicateStem", zipOf({good, {"sub/KJFK.xml", "again"}}), false},
        {"DuplicateStemOtherCase", zipOf({good, {"kjfk.txt", "again"}}), false},
        {"DeviceName", zipOf({good, {"CON.xml", "device"}}), false},
        {"OddCharacters", zipOf({good, {"bad name.xml", "blank"}}), false},
        {"DotDotStem", zipOf({good, {"...xml", "dots"}}), false},
        {"Oversized", zipOf({good, {"BIG.xml", std::string(1024 * 1024 + 1, 'x')}}), false},
        {"OnlyFolders", zipOf({{"links/", ""}}), false},
        {"NotAZip", "PK but not really a zip archive", false},
        {"TruncatedZip", validZip.substr(0, validZip.size() / 2), false},
        {"NotFound", std::nullopt, false},
        {"Stalled", validZip, true},
    };
    m_server->put("versions.json", lf_versionsJson({{"simaddon", {2, 0, 0}}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores version 1.0.0 and the installed folder, so that the server's 2.0.0 is newer in
        // each case.
        installSimaddonFolder("1.0.0");
        m_server->remove(ZIP_FILE + ".stall");
        if (c.zip) {
            m_server->put(ZIP_FILE, *c.zip);
        } else {
            m_server->remove(ZIP_FILE);
        }
        if (c.stalls) {
            m_server->stall(ZIP_FILE);
        }
        newLogLines();

        const auto start = std::chrono::steady_clock::now();
        EXPECT_NO_THROW(gf_checkDataVersions());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

        // Exactly the old file may be there: neither a lost folder nor a half-installed one
        // passes.
        EXPECT_EQ(lf_entries(g_simaddonFolder), std::vector<std::string>{"EGLL.txt"});
        EXPECT_EQ(readFile(g_simaddonFolder / "EGLL.txt"), "installed link");
        EXPECT_EQ(MYSIMADDON24_VERSION.value(), "1.0.0");
        EXPECT_NE(testSettings::saved("MYSIMADDON24_VERSION"), "2.0.0");
        // The message line tells of a finished unzip only, so a refused archive leaves it empty.
        EXPECT_TRUE(g_messages.empty());
        EXPECT_TRUE(has(newLogLines(), "simaddon version up-to-date"));
        EXPECT_EQ(lf_entries(m_work / "airports"), std::vector<std::string>{"my_simaddon"});
        EXPECT_FALSE(fs::exists("my_simaddon2024.zip"));
    }
    // The same server with a sound zip installs: the cases failed for their fault.
    m_server->remove(ZIP_FILE + ".stall");
    m_server->put(ZIP_FILE, validZip);
    gf_checkDataVersions();
    EXPECT_EQ(lf_entries(g_simaddonFolder), (std::vector<std::string>{"KJFK.txt", "LSZH.txt"}));
    EXPECT_EQ(MYSIMADDON24_VERSION.value(), "2.0.0");
}

TEST_F(UpdaterTest, MissingOrEmptySimaddonFolderIsReinstalled)
{
    // The installed version is set to the same value, so the state of the folder alone decides.
    // The two functions are called directly, without a versions.json.
    const VersionData current{2, 0, 0};
    m_server->put(ZIP_FILE, zipOf({{"LSZH.xml", "<LSZH/>"}}));
    const struct {
        const char* name;
        // A plain function pointer suffices, since the lambdas capture nothing and use only
        // globals.
        void (*prepare)();
        bool missing;
    } cases[] = {
        {"Absent", [] {}, true},
        {"EmptyFolder", [] { fs::create_directories(g_simaddonFolder); }, true},
        {"FileInstead", [] { writeFile(g_simaddonFolder, "not a folder"); }, true},
        {"Filled",
         [] {
             fs::create_directories(g_simaddonFolder);
             writeFile(g_simaddonFolder / "EGLL.txt", "installed link");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the folder or file left by the case before, so that each prepare starts from
        // nothing.
        fs::remove_all(g_simaddonFolder);
        c.prepare();
        MYSIMADDON24_VERSION.set(current.toString());
        g_messages.clear();

        // Asked before the installation, which changes the answer: a plain file under the folder's
        // name counts as missing too.
        EXPECT_EQ(simaddonFolderMissing(), c.missing);
        // Returns true when the package was installed and false when there was nothing to do.
        EXPECT_EQ(installSimaddonPackage(current), c.missing);

        // In the filled case the old EGLL.txt must be untouched; in the others only the file from
        // the archive may be there, even where a plain file stood in the way.
        EXPECT_EQ(lf_entries(g_simaddonFolder),
                  c.missing ? std::vector<std::string>{"LSZH.txt"} : std::vector<std::string>{"EGLL.txt"});
        EXPECT_EQ(g_messages.size(), c.missing ? 1U : 0U);
        // After either outcome the folder is present and filled, so a second start would not fetch
        // the package again.
        EXPECT_FALSE(simaddonFolderMissing());
        EXPECT_FALSE(fs::exists("my_simaddon2024.zip"));
    }
}

} // namespace
