// Downloads against the loopback servers of tests/support/httpStub.py, which
// the ctest fixture starts; BWX_TEST_STUB_DIR names the folder with their
// port files and the throwaway CA.
#include "core/download.h"
#include "core/stopState.h"
#include "core/textConvert.h"
#include "tests/support/tempDir.h"
#include "tests/support/testEnvironment.h"
#include "tests/support/testFiles.h"
#include "tests/support/testWait.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h> // only to tell Wine from Windows
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testFiles::readFile;
using testFiles::ScopedLog;
using testFiles::writeFile;

// Mirrors the stub's ok.bin: text-mode traps (CRLF, LF LF, lone CR, Ctrl-Z,
// NUL) and then every byte value, repeated to 1 MiB.
std::string lf_okBody()
{
    // A list of characters rather than a string literal, since a literal would end at the NUL.
    // With the 256 byte values that follow, one block is 262 bytes long.
    std::string block{'\r', '\n', '\n', '\r', '\x1a', '\0'};
    for (int b = 0; b < 256; ++b) {
        block.push_back(static_cast<char>(b));
    }
    std::string body;
    // Whole blocks overshoot the size: 4003 of them make 1,048,786 bytes, and the resize below
    // cuts the last 210. The stub has to build its body the same way or the comparisons fail.
    while (body.size() < 1024 * 1024) {
        body += block;
    }
    body.resize(1024 * 1024);
    return body;
}

// LF and CRLF are mixed on purpose: a newline translation in either direction would change at
// least one line.
const std::string TEXT_BODY = "first line\nsecond line\r\nthird line\n";
const std::string OLD_CONTENT = "old data\r\nkept\n";

// Appends to the full name, so "ok.bin" gives "ok.bin.part" and the extension stays. This has to
// match the name the downloader uses; with another name the checks that no part file is left would
// pass without testing anything.
fs::path lf_partOf(const fs::path& target)
{
    fs::path part = target;
    part += ".part";
    return part;
}

// A short message instead of two 1 MiB dumps when bodies differ.
::testing::AssertionResult lf_sameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    size_t at = 0;
    // Stops at the first differing byte or at the end of the shorter body, so a download cut off
    // after 65536 good bytes reports 65536.
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        ++at;
    }
    return ::testing::AssertionFailure() << "got " << actual.size() << " bytes, expected " << expected.size()
                                         << ", first difference at " << at;
}

fs::path lf_stubDir()
{
    const char* dir = std::getenv("BWX_TEST_STUB_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path();
}

// Returns an empty string when the port file is missing or empty, which SetUp turns into a
// failure. Reading with >> drops the line end that would otherwise land in the middle of an
// address.
std::string lf_stubPort(const char* name)
{
    std::ifstream in(lf_stubDir() / (std::string(name) + ".port"));
    std::string port;
    in >> port;
    return port;
}

// The path must start with a slash, because it is put straight behind the port number.
std::string lf_httpAddress(const std::string& path)
{
    return fmt::format("http://127.0.0.1:{}{}", lf_stubPort("http"), path);
}

bool lf_runsUnderWine()
{
#ifdef _WIN32
    // ntdll is loaded in every Windows process and this call takes no reference, so there is
    // nothing to free. Wine's ntdll exports wine_get_version, the one of Windows does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// Sets (or with nullopt removes) an environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        // Copied before the variable is changed, since the pointer from getenv may not survive a
        // change to the environment. A variable that was not set leaves m_previous empty, and the
        // destructor then removes it again.
        if (const char* old = std::getenv(name); old != nullptr) {
            m_previous = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(m_previous); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) { testEnv::set(m_name.c_str(), value); }
    std::string m_name;
    std::optional<std::string> m_previous;
};

// Swaps in other download limits for one scope. The limits are global, so the old ones are read in
// the initializer, before the body overwrites them, and put back even when an ASSERT leaves the
// test early.
class ScopedLimits {
public:
    explicit ScopedLimits(const DownloadLimits& limits) : m_previous(gf_downloadLimits())
    {
        gf_setDownloadLimits(limits);
    }
    ~ScopedLimits() { gf_setDownloadLimits(m_previous); }
    ScopedLimits(const ScopedLimits&) = delete;
    ScopedLimits& operator=(const ScopedLimits&) = delete;

private:
    DownloadLimits m_previous;
};

// Only clears g_closingDown at the end of the scope; the test raises the flag itself. A flag left
// raised would carry over into the transfers of later tests in the same process.
class ScopedClosingDown {
public:
    ScopedClosingDown() = default;
    ~ScopedClosingDown() { g_closingDown.store(false); }
    ScopedClosingDown(const ScopedClosingDown&) = delete;
    ScopedClosingDown& operator=(const ScopedClosingDown&) = delete;
};

// How many requests the stub has seen for /probe/<token>.
std::string lf_probeHits(const TempDir& dir, const std::string& token)
{
    CurlHandle handle;
    const fs::path answer = dir / "hits.txt";
    if (!gf_downloadFile(handle, lf_httpAddress("/hits/" + token), answer, true)) {
        return "stub unreachable";
    }
    return readFile(answer);
}

// The stub counts per token, so each case takes a new one from the clock; a fixed token would also
// count the requests of earlier cases.
std::string lf_uniqueToken(const std::string& tag)
{
    return fmt::format("{}-{}", tag, std::chrono::steady_clock::now().time_since_epoch().count());
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // FAIL in SetUp keeps the test body from running, so a missing server gives this one
        // message instead of a row of failed transfers. Both servers are required, even for tests
        // that use only one.
        for (const char* server : {"http", "https"}) {
            if (lf_stubPort(server).empty()) {
                FAIL() << "no loopback server: BWX_TEST_STUB_DIR='" << gf_pathToUtf8(lf_stubDir()) << "' has no "
                       << server << ".port (run through ctest, which starts the downloadStub fixture)";
            }
        }
    }
};

TEST_F(DownloadTest, UnopenableTargetFailsWithoutRequest)
{
    struct Case {
        const char* name;
        fs::path target;
        fs::path blockingFolder; // made before the call
    };
    const Case cases[] = {
        {"target folder missing", "nowhere/file.bin", {}},
        {"part file name taken by a folder", "file.bin", "file.bin.part/inside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("bwx-download");
        ScopedLog log(dir / "Log.txt");
        // Creating file.bin.part/inside makes file.bin.part a folder, which cannot be opened as a
        // file. As it is not empty, a plain remove would not clear it away either.
        if (!c.blockingFolder.empty()) {
            fs::create_directories(dir / c.blockingFolder);
        }
        const std::string token = lf_uniqueToken("unopenable");
        const fs::path target = dir / c.target;
        CurlHandle handle;

        EXPECT_FALSE(gf_downloadFile(handle, lf_httpAddress("/probe/" + token), target, true));

        EXPECT_NE(log.text().find("Could not open output file: " + gf_pathToUtf8(target)), std::string::npos)
            << log.text();
        EXPECT_FALSE(fs::exists(target));
        // Zero hits show that the output file is opened before anything is sent: a target that
        // cannot be written costs no request.
        EXPECT_EQ(lf_probeHits(dir, token), "0");
    }
    // The probe does count: the same request into a writable target is seen once.
    TempDir dir("bwx-download");
    const std::string token = lf_uniqueToken("writable");
    CurlHandle handle;
    EXPECT_TRUE(gf_downloadFile(handle, lf_httpAddress("/probe/" + token), dir / "probe.txt", true));
    EXPECT_EQ(lf_probeHits(dir, token), "1");
}

TEST_F(DownloadTest, CompleteBodyArrivesByteIdentical)
{
    struct Case {
        const char* name;
        const char* path;
        fs::path target;
        bool binaryMode;
        bool oldTarget;
        // A reference, so the rows do not each copy 1 MiB; okBody therefore has to be declared
        // before the table and outlive it.
        const std::string& expected;
    };
    const std::string okBody = lf_okBody();
    const Case cases[] = {
        {"binary body with CR and LF bytes", "/downloads/11/ok.bin", "ok.bin", true, false, okBody},
        {"text file in text mode stays byte for byte", "/downloads/11/text.txt", "text.txt", false, false, TEXT_BODY},
        {"replaces an older target", "/downloads/11/ok.bin", "ok.bin", true, true, okBody},
        {"non-ASCII folder and name", "/downloads/11/text.txt", fs::path(u8"Zoë") / u8"données.txt", true, false,
         TEXT_BODY},
    };
    CurlHandle handle; // one handle serves several transfers
    ASSERT_TRUE(handle.valid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("bwx-download");
        const fs::path target = dir / c.target;
        // The downloader does not make missing folders, as the "target folder missing" case above
        // shows, so the non-ASCII one is made here.
        fs::create_directories(target.parent_path());
        if (c.oldTarget) {
            writeFile(target, OLD_CONTENT);
        }

        EXPECT_TRUE(gf_downloadFile(handle, lf_httpAddress(c.path), target, c.binaryMode));

        EXPECT_TRUE(lf_sameBytes(readFile(target), c.expected));
        // After success the part file must be gone, its bytes now being under the target's name.
        EXPECT_FALSE(fs::exists(lf_partOf(target)));
    }
}

TEST_F(DownloadTest, FailedTransferLeavesOldTargetUntouched)
{
    struct Case {
        const char* name;
        const char* path;
        bool oldTarget;
    };
    const Case cases[] = {
        {"404", "/downloads/11/missing.bin", true},
        {"404 without an old target creates none", "/downloads/11/missing.bin", false},
        {"302 is not followed", "/downloads/11/moved.bin", true},
        {"stall after part of the body", "/downloads/11/stall.bin", true},
        {"connection reset mid-body", "/downloads/11/reset.bin", true},
    };
    // libcurl averages the speed over the last seconds, so the stub's first
    // 64 KiB would hide a stall from a 1 B/s limit for about five seconds.
    DownloadLimits limits;
    // Even the whole 65,536 bytes within one second stay below 100,000, so the transfer counts as
    // slow almost from the start and the stalled case ends after about two seconds.
    limits.lowSpeedBytesPerSecond = 100'000;
    limits.lowSpeedTime = 2s;
    ScopedLimits scopedLimits(limits);
    // Shared by all rows, so every transfer after the first also runs on a handle whose last
    // transfer failed.
    CurlHandle handle;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("bwx-download");
        const fs::path target = dir / "dbase.enc";
        if (c.oldTarget) {
            writeFile(target, OLD_CONTENT);
        }

        EXPECT_FALSE(gf_downloadFile(handle, lf_httpAddress(c.path), target, true));

        // The old bytes must be intact, not merely the file present: an error page or half a body
        // written over the target would destroy usable data.
        if (c.oldTarget) {
            EXPECT_EQ(readFile(target), OLD_CONTENT);
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
        EXPECT_FALSE(fs::exists(lf_partOf(target)));
    }
}

TEST_F(DownloadTest, ClosingDownAbortsStalledTransfer)
{
    DownloadLimits limits;
    limits.lowSpeedTime = 60s; // far longer than the abort may take
    ScopedLimits scopedLimits(limits);
    // Declared before the thread starts and destroyed after the join, so the flag is not cleared
    // while the transfer could still need it.
    ScopedClosingDown restoreFlag;
    TempDir dir("bwx-download");
    const fs::path target = dir / "dbase.enc";
    writeFile(target, OLD_CONTENT);

    // Starts as true, the opposite of what is expected, so the check fails if the thread never
    // stores an outcome. A plain bool is enough because it is read only after the join.
    bool result = true;
    // The lambda works on locals by reference, so the thread must be joined before they go. Keep
    // ASSERT macros out of the stretch up to the join: their early return would destroy a joinable
    // thread, which ends the process.
    std::thread transfer([&] {
        CurlHandle handle;
        result = gf_downloadFile(handle, lf_httpAddress("/downloads/11/stall.bin"), target, true);
    });
    // Wait until part of the body has landed, so the transfer is inside the stall.
    testWait::until(
        [&] {
            std::error_code ec;
            return fs::file_size(lf_partOf(target), ec) != 0;
        },
        10s, 20ms);
    // Taken before the flag is raised, so the measured time covers the whole reaction, including
    // the join.
    const auto closedAt = std::chrono::steady_clock::now();
    g_closingDown.store(true);
    transfer.join();
    const auto abortTime = std::chrono::steady_clock::now() - closedAt;

    EXPECT_FALSE(result);
    // A quarter of 60 s is 15 s: wide enough for a slow machine, yet far too short for the
    // low-speed limit to have ended the transfer.
    EXPECT_LT(abortTime, limits.lowSpeedTime / 4) << "the abort waited for the low-speed limit";
    EXPECT_EQ(readFile(target), OLD_CONTENT);
    EXPECT_FALSE(fs::exists(lf_partOf(target)));
}

TEST_F(DownloadTest, FailedRenameIsLoggedAndLeavesNoPartFile)
{
    TempDir dir("bwx-download");
    ScopedLog log(dir / "Log.txt");
    const fs::path target = dir / "taken";
    fs::create_directories(target / "inside"); // a folder cannot be replaced by the file
    const std::string address = lf_httpAddress("/downloads/11/text.txt");
    CurlHandle handle;

    EXPECT_FALSE(gf_downloadFile(handle, address, target, true));

    const std::string text = log.text();
    // The text of the error between the quotes comes from the system and differs by platform, so
    // only the parts before and after it are checked.
    EXPECT_NE(text.find("Downloader exception: '"), std::string::npos) << text;
    EXPECT_NE(text.find(fmt::format("', {} => {}", address, gf_pathToUtf8(target))), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(lf_partOf(target)));
    // The failed rename must not have cleared the folder to make room for the file.
    EXPECT_TRUE(fs::is_directory(target / "inside"));
}

TEST_F(DownloadTest, BodyAboveCapIsRefused)
{
    struct Case {
        const char* name;
        std::uintmax_t maxBodyBytes;
        bool expected;
    };
    constexpr std::uintmax_t OK_BYTES = 1024 * 1024;
    // The cap is inclusive: with 1,048,576 bytes allowed the body passes, with 1,048,575 it is
    // refused for its last byte.
    const Case cases[] = {
        {"one byte too many", OK_BYTES - 1, false},
        {"exactly the cap", OK_BYTES, true},
        {"far below the cap", 10, false},
    };
    CurlHandle handle;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("bwx-download");
        ScopedLog log(dir / "Log.txt");
        const fs::path target = dir / "ok.bin";
        const std::string address = lf_httpAddress("/downloads/11/ok.bin");

        EXPECT_EQ(gf_downloadFile(handle, address, target, true, c.maxBodyBytes), c.expected);

        EXPECT_EQ(fs::exists(target), c.expected);
        EXPECT_FALSE(fs::exists(lf_partOf(target)));
        const std::string line = fmt::format("Download of '{}' stopped: more than {} bytes", address, c.maxBodyBytes);
        // Checks both directions at once: the line has to be there when the body is refused and
        // must be missing when it is accepted.
        EXPECT_EQ(log.text().find(line) != std::string::npos, !c.expected) << log.text();
    }
}

TEST_F(DownloadTest, DataFileAddressIsBaseMajorVersionAndName)
{
    const std::string loopbackBase = lf_httpAddress("/downloads/");
    {
        // The override ends with a slash because "11/" and the name are appended to it as they
        // are. The inner block puts the variable back before the second half of the test.
        ScopedEnv base("BRINDLEWAX_DOWNLOAD_BASE", loopbackBase);
        EXPECT_EQ(gf_dataFileAddress("dbase.enc"), loopbackBase + "11/dbase.enc");
    }
    // Without the override the build's HTTPS server is used.
    ScopedEnv noBase("BRINDLEWAX_DOWNLOAD_BASE", std::nullopt);
    const std::string address = gf_dataFileAddress("dbase.enc");
    EXPECT_TRUE(address.starts_with("https://")) << address;
    EXPECT_TRUE(address.ends_with("/downloads/11/dbase.enc")) << address;
}

TEST_F(DownloadTest, DataFileDownloadLogsOutcome)
{
    struct Case {
        const char* name;
        const char* fileName;
        bool expected;
        const char* logPattern; // address, target
    };
    // The newlines at both ends make the search match a whole log line, not a piece of a longer
    // one.
    const Case cases[] = {
        {"found", "ok.bin", true, "\nDownloaded '{}' to '{}'\n"},
        {"missing", "missing.bin", false, "\n===> Downloading '{}' failed !\n"},
    };
    const std::string okBody = lf_okBody();
    ScopedEnv base("BRINDLEWAX_DOWNLOAD_BASE", lf_httpAddress("/downloads/"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("bwx-download");
        ScopedLog log(dir / "Log.txt");
        const fs::path target = dir / "data.bin";
        const std::string address = lf_httpAddress(std::string("/downloads/11/") + c.fileName);

        EXPECT_EQ(gf_downloadDataFile(c.fileName, target), c.expected);

        // The pattern is known only at run time, hence fmt::runtime. The "missing" pattern has one
        // placeholder and ignores the second argument, which fmt permits.
        const std::string line = fmt::format(fmt::runtime(c.logPattern), address, gf_pathToUtf8(target));
        EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
        if (c.expected) {
            EXPECT_TRUE(lf_sameBytes(readFile(target), okBody));
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
    }
}

TEST_F(DownloadTest, HttpsVerifiesAgainstGivenCa)
{
    struct Case {
        const char* name;
        std::string caFile;
        const char* host;
        bool expected;
    };
    const std::string testCa = gf_pathToUtf8(lf_stubDir() / "ca.pem");
    // Each refused row differs from the first in one thing, the CA file or the host name, so a
    // refusal can be put down to that. The last one reaches the same server under an address its
    // certificate does not name.
    const Case cases[] = {
        {"trusted through the test CA", testCa, "localhost", true},
        {"CA that did not sign the server", gf_pathToUtf8(lf_stubDir() / "other-ca.pem"), "localhost", false},
        {"certificate names another host", testCa, "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the handle is made, so the variable is in place for both the handle and its
        // transfer.
        ScopedEnv ca("BRINDLEWAX_TEST_CA_FILE", c.caFile);
        TempDir dir("bwx-download");
        const fs::path target = dir / "text.txt";
        const std::string address = fmt::format("https://{}:{}/downloads/11/text.txt", c.host, lf_stubPort("https"));
        CurlHandle handle;

        EXPECT_EQ(gf_downloadFile(handle, address, target, true), c.expected);

        EXPECT_EQ(fs::exists(target), c.expected);
        if (c.expected) {
            EXPECT_EQ(readFile(target), TEXT_BODY);
        }
    }
}

TEST_F(DownloadTest, HttpsWithoutTestCaRefusesUnknownIssuer)
{
    if (lf_runsUnderWine()) {
        // With a CA file libcurl checks the chain itself (the test above); without
        // one it leaves the check to schannel, which Wine's schannel skips.
        GTEST_SKIP() << "Wine's schannel accepts any server certificate when no CA file is given";
    }
    ScopedEnv noCa("BRINDLEWAX_TEST_CA_FILE", std::nullopt);
    TempDir dir("bwx-download");
    const fs::path target = dir / "text.txt";
    CurlHandle handle;

    // The address uses localhost, the name accepted in the test above, so the unknown issuer is
    // what is left to refuse.
    EXPECT_FALSE(gf_downloadFile(
        handle, fmt::format("https://localhost:{}/downloads/11/text.txt", lf_stubPort("https")), target, true));
    EXPECT_FALSE(fs::exists(target));
}

} // namespace
