// SimConnect.cfg: which target each configuration index picks, that a
// faulty picked section falls back to the simulator's pipe with the line
// named, and that unknown keys are named but leave their section standing.
#include "simconnect/api/config.h"

#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using scwire::TransportKind;

// What a case expects. A value made without arguments is the quiet fallback: the default pipe, no
// problem, nothing taken from the file. lf_pipe and lf_network fill the fields by position, so a
// field added or moved here has to be added or moved there too.
struct CfgExpected {
    TransportKind kind = TransportKind::Pipe;
    std::string pipeName = scwire::DEFAULT_PIPE_NAME;
    std::string host;
    // Stays 0 for a pipe, as host stays empty, even when an Auto section gives an address and a
    // port.
    std::uint16_t port = 0;
    // Lines count from 1. The value 0 marks a fault of the file as a whole, such as one that is
    // too long or in UTF-16, and no value means that no problem may be reported.
    std::optional<std::size_t> problemLine;
    // True only when the picked section supplied the target. A missing section and a faulty one
    // both leave it false; problemLine tells the two apart.
    bool fromFile = false;
    // Lines of unknown keys in the picked section, in file order. Left empty, it demands that none
    // was reported.
    std::vector<std::size_t> ignoredLines;
};

// No section for the index: the default, quietly.
CfgExpected lf_noSection()
{
    return {};
}

CfgExpected lf_pipe(std::string name)
{
    return {TransportKind::Pipe, std::move(name), "", 0, std::nullopt, true, {}};
}

CfgExpected lf_network(TransportKind kind, std::string host, std::uint16_t port)
{
    // The pipe name has to be emptied here, since the field's own default would expect the
    // simulator's pipe in a network target.
    return {kind, "", std::move(host), port, std::nullopt, true, {}};
}

// A fault: the default target, the line named.
CfgExpected lf_faultOn(std::size_t line)
{
    CfgExpected expected;
    // Only the line is set, so fromFile stays false: good values in a faulty section, such as a
    // valid address beside port 0, must not reach the target.
    expected.problemLine = line;
    return expected;
}

// Wraps another expectation because unknown keys are reported whatever the outcome: the cases put
// it around a network target, a pipe and a fault.
CfgExpected lf_ignoring(CfgExpected expected, std::vector<std::size_t> lines)
{
    expected.ignoredLines = std::move(lines);
    return expected;
}

// Compares field by field with EXPECT, so one run shows all differences of a case up to the
// problem check. It returns void because ASSERT_EQ can only be used in such a function.
void lf_expectResult(const scwire::ConfigResult& result, const CfgExpected& expected)
{
    std::vector<std::size_t> ignoredLines;
    for (const auto& ignored : result.ignored) {
        ignoredLines.push_back(ignored.line);
        // Of the message only the word "ignored" is required, so the rest of its wording can
        // change without touching the cases.
        EXPECT_NE(ignored.what.find("ignored"), std::string::npos) << ignored.what;
    }
    EXPECT_EQ(ignoredLines, expected.ignoredLines);
    EXPECT_EQ(result.target.kind, expected.kind);
    EXPECT_EQ(result.target.pipeName, expected.pipeName);
    EXPECT_EQ(result.target.host, expected.host);
    EXPECT_EQ(result.target.port, expected.port);
    EXPECT_EQ(result.fromFile, expected.fromFile);
    // A mismatch has to end the comparison here. Past this line a reported problem implies an
    // expected one, which is what makes the dereference of problemLine below valid.
    ASSERT_EQ(result.problem.has_value(), expected.problemLine.has_value())
        << (result.problem ? result.problem->what : "no problem");
    if (result.problem) {
        EXPECT_EQ(result.problem->line, *expected.problemLine) << result.problem->what;
        EXPECT_FALSE(result.problem->what.empty());
    }
}

// A file with a section of every kind; 2, 5 and 6 are faulty and 4 comes twice.
const std::string CFG_SAMPLE = R"(; Targets of the client, one section per configuration index
[SimConnect]
Protocol=Pipe
Port=Custom/SimConnect
Address=127.0.0.1

; the client finds the simulator itself
[SimConnect.1]
Protocol=Auto
Address=
Port=
MaxReceiveSize=
DisableNagle=

[SimConnect.2]
Protocol=Ipv6
Port=501
Address=127.0.0.1

[SimConnect.3]
Protocol=Ipv4
Address=127.0.0.1
Port=500

; the local pipe
[SimConnect.4]
Protocol=Pipe
Address=.

; the same index again
[SimConnect.4]
Protocol=Pipe
Address=
Port=

[SimConnect.5]
Protocol=IPv6
Address=
Port=

[SimConnect.6]
Protocol=IPv4
Address=
Port=
)";

// Windows line ends and a UTF-8 mark, as Notepad saves.
std::string lf_asNotepadSaves(const std::string& text)
{
    // The mark is U+FEFF in UTF-8. It stands before the first line, so a parser that kept it would
    // not recognise a header that opens the file.
    std::string converted = "\xEF\xBB\xBF";
    for (const char c : text) {
        converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return converted;
}

std::string lf_ipv4Section(const std::string& port)
{
    return "[SimConnect]\nProtocol=IPv4\nAddress=10.0.0.5\nPort=" + port + "\n";
}

} // namespace

TEST(SimConnectConfigTest, IndexPicksItsSectionAndFaultsFallBackToThePipe)
{
    struct Case {
        const char* name;
        // A string and not a char pointer, because the UTF-16 case holds zero bytes. It is built
        // with an explicit length of 6, as a plain literal would end at its first zero.
        std::string text;
        // The largest index is 4294967295. A section numbered 4294967296 would wrap to 0 in 32
        // bits, and its case checks that it does not answer for index 0.
        std::uint32_t index;
        CfgExpected expected;
    };
    const std::string fileAtLimit = [] {
        // The semicolon opens a comment on a fresh line. Without it the filler would be a line
        // without '=' and so a fault of the section.
        std::string text = lf_ipv4Section("500") + ";";
        text.resize(scwire::MAX_CONFIG_BYTES, 'x');
        return text;
    }();
    const std::vector<Case> cases = {
        {"sample 0: plain [SimConnect], pipe on a named server", CFG_SAMPLE, 0,
         lf_pipe("\\\\.\\pipe\\Custom/SimConnect")},
        {"sample 1: Auto", CFG_SAMPLE, 1, lf_pipe(scwire::DEFAULT_PIPE_NAME)},
        {"sample 2: IPv6 with an IPv4 address", CFG_SAMPLE, 2, lf_faultOn(18)},
        {"sample 3: IPv4", CFG_SAMPLE, 3, lf_network(TransportKind::Ipv4, "127.0.0.1", 500)},
        {"sample 4: first of the repeated section", CFG_SAMPLE, 4, lf_pipe(scwire::DEFAULT_PIPE_NAME)},
        {"sample 5: IPv6 without address or port", CFG_SAMPLE, 5, lf_faultOn(38)},
        {"sample 6: IPv4 without address or port", CFG_SAMPLE, 6, lf_faultOn(43)},
        {"sample 7: no such section", CFG_SAMPLE, 7, lf_noSection()},
        {"sample, CR LF and UTF-8 mark, 0", lf_asNotepadSaves(CFG_SAMPLE), 0,
         lf_pipe("\\\\.\\pipe\\Custom/SimConnect")},
        {"sample, CR LF and UTF-8 mark, 3", lf_asNotepadSaves(CFG_SAMPLE), 3,
         lf_network(TransportKind::Ipv4, "127.0.0.1", 500)},
        {"sample, CR LF and UTF-8 mark, 6", lf_asNotepadSaves(CFG_SAMPLE), 6, lf_faultOn(43)},
        {"UTF-8 mark right before the header", "\xEF\xBB\xBF" + lf_ipv4Section("500"), 0,
         lf_network(TransportKind::Ipv4, "10.0.0.5", 500)},
        {"empty file", "", 0, lf_noSection()},

        {"[SimConnect.0] before [SimConnect] for index 0",
         "[SimConnect]\nProtocol=IPv4\nAddress=10.0.0.1\nPort=500\n"
         "[SimConnect.0]\nProtocol=IPv4\nAddress=10.0.0.2\nPort=500\n",
         0, lf_network(TransportKind::Ipv4, "10.0.0.2", 500)},
        {"[SimConnect] is index 0 only", "[SimConnect]\nProtocol=IPv4\nAddress=10.0.0.1\nPort=500\n", 1,
         lf_noSection()},
        {"first of a repeated section, the second never read",
         "[SimConnect.4]\nProtocol=IPv4\nAddress=10.0.0.1\nPort=500\n[SimConnect.4]\nProtocol=Garbage\n", 4,
         lf_network(TransportKind::Ipv4, "10.0.0.1", 500)},
        {"largest index", "[SimConnect.4294967295]\nProtocol=IPv4\nAddress=10.0.0.1\nPort=500\n", 4294967295U,
         lf_network(TransportKind::Ipv4, "10.0.0.1", 500)},
        {"an index past the largest is no index 0", "[SimConnect.4294967296]\nProtocol=IPv4\n", 0, lf_noSection()},
        {"lines before any section do not count", "Protocol=IPv4\nnonsense\n[SimConnect]\nProtocol=Pipe\n", 0,
         lf_pipe(scwire::DEFAULT_PIPE_NAME)},

        {"pipe without address and port", "[SimConnect]\nProtocol=Pipe\n", 0, lf_pipe(scwire::DEFAULT_PIPE_NAME)},
        {"pipe on this machine by its loopback name", "[SimConnect]\nProtocol=Pipe\nAddress=LocalHost\n", 0,
         lf_pipe(scwire::DEFAULT_PIPE_NAME)},
        {"pipe on another machine", "[SimConnect]\nProtocol=Pipe\nAddress=simpc\n", 0,
         lf_pipe("\\\\simpc\\pipe\\Microsoft Flight Simulator\\SimConnect")},
        {"pipe of another name on another machine by its address",
         "[SimConnect]\nProtocol=Pipe\nAddress=192.168.1.20\nPort=Other Sim\\SimConnect\n", 0,
         lf_pipe("\\\\192.168.1.20\\pipe\\Other Sim\\SimConnect")},
        {"unknown keys are passed over, the section kept",
         "[SimConnect]\nProtocol=IPv4\nAddress=10.0.0.5\nMaxSendSize=1\nPort=500\nAdress=simpc\n", 0,
         lf_ignoring(lf_network(TransportKind::Ipv4, "10.0.0.5", 500), {4, 6})},
        {"misspelt key: what it meant stays unset", "[SimConnect]\nProtocol=Auto\nAdress=simpc\n", 0,
         lf_ignoring(lf_pipe(scwire::DEFAULT_PIPE_NAME), {3})},
        {"unknown key beside a fault: both named", "[SimConnect]\nProtocol=IPv4\nTimeout=5\nAddress=10.0.0.5\n", 0,
         lf_ignoring(lf_faultOn(2), {3})},
        {"unknown key in another section only", lf_ipv4Section("500") + "[SimConnect.1]\nColour=blue\n", 0,
         lf_network(TransportKind::Ipv4, "10.0.0.5", 500)},
        {"pipe of another name", "[SimConnect]\nProtocol=Pipe\nPort=Other Sim\\SimConnect\n", 0,
         lf_pipe("\\\\.\\pipe\\Other Sim\\SimConnect")},
        {"IPv6 address", "[SimConnect.1]\nProtocol=IPv6\nAddress=::1\nPort=501\n", 1,
         lf_network(TransportKind::Ipv6, "::1", 501)},
        {"IPv6 host name", "[SimConnect.1]\nProtocol=IPv6\nAddress=simpc.local\nPort=502\n", 1,
         lf_network(TransportKind::Ipv6, "simpc.local", 502)},
        {"IPv4 host name", "[SimConnect.1]\nProtocol=IPv4\nAddress=simpc.local\nPort=65535\n", 1,
         lf_network(TransportKind::Ipv4, "simpc.local", 65535)},
        {"port with leading zeros", lf_ipv4Section("00500"), 0, lf_network(TransportKind::Ipv4, "10.0.0.5", 500)},
        {"Auto ignores address and port", "[SimConnect]\nProtocol=Auto\nAddress=10.0.0.5\nPort=500\n", 0,
         lf_pipe(scwire::DEFAULT_PIPE_NAME)},
        {"empty Protocol", "[SimConnect]\nProtocol=\nAddress=10.0.0.5\nPort=500\n", 0,
         lf_pipe(scwire::DEFAULT_PIPE_NAME)},
        {"no Protocol", "[SimConnect]\nAddress=10.0.0.5\nPort=500\n", 0, lf_pipe(scwire::DEFAULT_PIPE_NAME)},
        {"comments, blanks and a comment after the header",
         "; [SimConnect.2]\n;Protocol=Pipe\n[SimConnect.2] ; office PC\n  ; Address=1.2.3.4\n\n"
         "Protocol = IPv4 \n\tAddress=\t10.0.0.5\nPort= 500 \n",
         2, lf_network(TransportKind::Ipv4, "10.0.0.5", 500)},
        {"a commented-out header opens nothing", "; [SimConnect.2]\nProtocol=IPv4\n", 2, lf_noSection()},
        {"names, keys and protocol in any case", "[simconnect.2]\nPROTOCOL=ipV4\naddress=10.0.0.5\nport=500\n", 2,
         lf_network(TransportKind::Ipv4, "10.0.0.5", 500)},
        {"file of the largest size", fileAtLimit, 0, lf_network(TransportKind::Ipv4, "10.0.0.5", 500)},

        {"unknown Protocol", "[SimConnect]\nProtocol=TCP\nAddress=10.0.0.5\nPort=500\n", 0, lf_faultOn(2)},
        {"port not a number", lf_ipv4Section("abc"), 0, lf_faultOn(4)},
        {"port 0", lf_ipv4Section("0"), 0, lf_faultOn(4)},
        {"port over 65535", lf_ipv4Section("65536"), 0, lf_faultOn(4)},
        {"port far over 65535", lf_ipv4Section("99999999999999999999"), 0, lf_faultOn(4)},
        {"port negative", lf_ipv4Section("-1"), 0, lf_faultOn(4)},
        {"port with a sign", lf_ipv4Section("+500"), 0, lf_faultOn(4)},
        {"port with a space inside", lf_ipv4Section("5 00"), 0, lf_faultOn(4)},
        {"port empty", lf_ipv4Section(""), 0, lf_faultOn(4)},
        {"IPv4 without Address", "[SimConnect]\nProtocol=IPv4\nPort=500\n", 0, lf_faultOn(2)},
        {"IPv6 without Port", "[SimConnect]\nProtocol=IPv6\nAddress=::1\n", 0, lf_faultOn(2)},
        {"IPv4 with an IPv6 address", "[SimConnect]\nProtocol=IPv4\nAddress=::1\nPort=500\n", 0, lf_faultOn(3)},
        {"address with a comment after it", "[SimConnect]\nProtocol=IPv4\nAddress=10.0.0.5 ; office\nPort=500\n", 0,
         lf_faultOn(3)},
        {"address not ASCII", "[SimConnect]\nProtocol=IPv4\nAddress=simpc\xC3\xA9\nPort=500\n", 0, lf_faultOn(3)},
        {"pipe server with a backslash", "[SimConnect]\nProtocol=Pipe\nAddress=\\\\simpc\n", 0, lf_faultOn(3)},
        {"pipe name with a control character", "[SimConnect]\nProtocol=Pipe\nPort=Sim\x01 Connect\n", 0, lf_faultOn(3)},
        {"pipe name too long", "[SimConnect]\nProtocol=Pipe\nPort=" + std::string(250, 'p') + "\n", 0, lf_faultOn(3)},
        {"line without '='", "[SimConnect]\nProtocol=Pipe\nAddress\n", 0, lf_faultOn(3)},
        {"key given twice", lf_ipv4Section("500") + "Port=501\n", 0, lf_faultOn(5)},
        {"broken header inside the section", "[SimConnect.1]\nProtocol=Pipe\n[SimConnect.2\nProtocol=IPv4\n", 1,
         lf_faultOn(3)},
        {"earliest of several faults", "[SimConnect]\nProtocol=IPv4\nAddress=::1\nPort=0\n", 0, lf_faultOn(3)},
        {"fault in another section only", lf_ipv4Section("0") + "[SimConnect.1]\nProtocol=Pipe\n", 1,
         lf_pipe(scwire::DEFAULT_PIPE_NAME)},
        {"file one byte too long", fileAtLimit + " ", 0, lf_faultOn(0)},
        {"UTF-16 file", std::string("\xFF\xFE[\0S\0", 6), 0, lf_faultOn(0)},
    };
    for (const auto& c : cases) {
        // The checks sit in a shared helper, so a failure points at the same lines for all cases;
        // the trace adds which case it was.
        SCOPED_TRACE(c.name);
        lf_expectResult(scwire::gf_parseSimConnectConfig(c.text, c.index), c.expected);
    }
}

TEST(SimConnectConfigTest, TargetsDescribeThemselvesForTheLog)
{
    scwire::ConnectTarget v4;
    v4.kind = TransportKind::Ipv4;
    v4.host = "127.0.0.1";
    v4.port = 500;
    scwire::ConnectTarget v6;
    v6.kind = TransportKind::Ipv6;
    v6.host = "::1";
    v6.port = 501;
    // The default pipe is written out instead of taken from DEFAULT_PIPE_NAME, so a changed
    // constant does not slip through unnoticed.
    EXPECT_EQ(scwire::ConnectTarget{}.describe(), "pipe \\\\.\\pipe\\Microsoft Flight Simulator\\SimConnect");
    EXPECT_EQ(v4.describe(), "127.0.0.1:500");
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    EXPECT_EQ(v6.describe(), "[::1]:501");
}

// Repeats only a few parser cases through a real file; the rest covers what reading adds: no file,
// a file too long, and a name that cannot be opened as a file.
TEST(SimConnectConfigTest, FileInTheProgramFolder)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> prepare;
        std::uint32_t index;
        CfgExpected expected;
    };
    const auto write = [](std::string text) {
        // The text is moved into the returned function, which outlives this call: it sits in the
        // table and runs later in the loop.
        return [text = std::move(text)](const fs::path& folder) {
            testFiles::writeFile(folder / scwire::CONFIG_FILE_NAME, text);
        };
    };
    // The overlong file consists of semicolons, a single comment if it were parsed, so the
    // expected problem can only come from its size.
    const std::vector<Case> cases = {
        {"no file", [](const fs::path&) {}, 0, lf_noSection()},
        {"a section of the file", write(CFG_SAMPLE), 3, lf_network(TransportKind::Ipv4, "127.0.0.1", 500)},
        {"a fault in the file", write(CFG_SAMPLE), 5, lf_faultOn(38)},
        {"too long to be read", write(std::string(scwire::MAX_CONFIG_BYTES + 1, ';')), 0, lf_faultOn(0)},
        {"a folder of the file's name",
         [](const fs::path& folder) { fs::create_directory(folder / scwire::CONFIG_FILE_NAME); }, 0, lf_faultOn(0)},
    };
    const TempDir temp("bwx-simcfg");
    struct Folder {
        const char* label;
        fs::path name;
    };
    // The second folder name has characters of several scripts, so a path forced through a narrow
    // code page on its way to the file could lose some of them and miss it.
    for (const auto& [label, folderName] :
         {Folder{"ASCII folder", "plain"}, Folder{"non-ASCII folder", fs::path(u8"Zo\u00eb Fl\u00fcge \u6a5f")}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(label);
            // The case's position in the table names its folder, such as plain/2 for the third.
            // This needs c to be a reference, since a copy would not lie inside the vector.
            // Separate folders keep the file of one case from standing where another creates a
            // folder of the same name.
            const auto folder = temp / folderName / std::to_string(&c - cases.data());
            fs::create_directories(folder);
            c.prepare(folder);
            lf_expectResult(scwire::gf_readSimConnectConfig(folder, c.index), c.expected);
        }
    }
}
