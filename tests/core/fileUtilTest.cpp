/*
 * Checks the file helpers against real files in temporary folders: finding a file's charset,
 * decoding it to UTF-8 lines, bounded reads, writers that replace their target, XML saving, folder
 * cleaning and listing, and the throttle for worker threads. Most tests are tables of cases that
 * write exact bytes, call a helper and compare its result. Messages and throttle counts are global
 * to the process, so small guard objects set them up and put them back. Waits that could hang run
 * on a thread of their own with a time limit.
 */
#include "core/fileUtil.h"
#include "core/errors.h"
#include "core/messageSink.h"
#include "core/programFolder.h"
#include "core/textConvert.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using testFiles::readFile;
using testFiles::ScopedLog;
using testFiles::writeFile;

// UTF-16 text as bytes behind its byte-order mark.
std::string lf_utf16Bytes(std::u16string_view text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Splitting by shifts makes the result independent of the machine's byte order: U+011A gives
    // 1A 01 in little endian and 01 1A in big endian. Unpaired surrogates pass through unchanged,
    // which the test for broken text needs.
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// A folder lists its entries in no fixed order, so the names are sorted before they are compared.
// The order is by byte, with capitals before small letters.
std::vector<std::string> lf_sortedNames(const std::vector<fs::path>& paths)
{
    std::vector<std::string> names;
    for (const auto& p : paths) {
        names.push_back(gf_pathToUtf8(p.filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The sink is a plain function without an object, so the texts it receives are collected in
// globals; the lock covers calls from several threads.
std::mutex g_messagesMutex;
std::vector<std::string> g_messages;

void lf_captureMessage(std::string_view text)
{
    std::lock_guard lock(g_messagesMutex);
    // Makes a copy, since the view need not stay valid after the call.
    g_messages.emplace_back(text);
}

// Collects what would reach the message line for the life of the object.
class CapturedMessages {
public:
    // Use one object at a time: a second one would empty the shared list, and the first to be
    // destroyed would remove the sink for both.
    CapturedMessages()
    {
        g_messages.clear();
        gf_setMessageSink(&lf_captureMessage);
    }
    ~CapturedMessages() { gf_setMessageSink(nullptr); }
    // Returns a copy made under the lock, so the caller can compare it while messages still
    // arrive.
    std::vector<std::string> get() const
    {
        std::lock_guard lock(g_messagesMutex);
        return g_messages;
    }
};

// Runs fn on its own thread; false when it has not returned within the
// timeout (the thread is then left behind rather than hanging the test).
template <class Fn>
bool lf_finishesWithin(Fn fn, std::chrono::seconds timeout)
{
    // The thread holds its own share of the promise, so it can still set it after this function
    // has timed out and returned. For the same reason fn is copied and must not refer to locals of
    // the caller. It must not throw either, as an exception leaving a thread ends the program.
    auto done = std::make_shared<std::promise<void>>();
    // A future taken from a promise does not block in its destructor, unlike one from std::async,
    // so a timeout really returns.
    std::future<void> finished = done->get_future();
    std::thread([fn, done] {
        fn();
        done->set_value();
    }).detach();
    return finished.wait_for(timeout) == std::future_status::ready;
}

// Restores the scan throttle after a test.
class ThrottleGuard {
public:
    // Create it before the test changes the counts. The destructor then restores them even when an
    // ASSERT leaves the test early.
    ThrottleGuard() : m_max(g_maxWorkers.load()), m_running(g_runningWorkers.load()) {}
    ~ThrottleGuard()
    {
        g_maxWorkers = m_max;
        g_runningWorkers = m_running;
    }

private:
    int m_max;
    int m_running;
};

TEST(FileUtil, CharsetNames)
{
    const std::pair<Charset, const char*> cases[] = {
        {Charset::ANSI, "ANSI"},
        {Charset::Unicode, "Unicode"},
        {Charset::Unicode_big_endian, "Unicode_big_endian"},
        {Charset::UTF8_with_BOM, "UTF8_with_BOM"},
        {Charset::UTF8_without_BOM, "UTF8_without_BOM"},
        {Charset::none_found, "none_found"},
    };
    for (const auto& [charset, name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(gf_charsetName(charset), name);
    }
    // A value outside the six names has to throw instead of giving some text.
    EXPECT_THROW(gf_charsetName(static_cast<Charset>(6)), std::out_of_range);
}

TEST(FileUtil, DetectCharset)
{
    TempDir dir;
    // 1026 ASCII bytes, then a two-byte character: only its lead byte falls
    // within the 1027 bytes looked at, so the probe sees a cut sequence.
    const std::string cutAtLead = std::string(1026, 'a') + "\xC3\xA9";
    // 1025 letters and the two bytes make exactly 1027, so the probe sees the whole character and
    // the file counts as UTF-8.
    const std::string wholeAtEnd = std::string(1025, 'a') + "\xC3\xA9";
    struct Case {
        const char* name;
        std::string bytes;
        Charset expected;
    };
    // A byte-order mark decides by itself, whatever follows it. Without one, valid UTF-8, which
    // includes plain ASCII, is told from ANSI by its byte sequences. EF BB lacks the third byte of
    // the mark and is also a cut sequence, hence ANSI. Fewer than two bytes give none_found. The
    // explicit length 4 keeps the zero byte, which would otherwise end the string.
    const Case cases[] = {
        {"empty", "", Charset::none_found},
        {"one byte", "A", Charset::none_found},
        {"UTF-16LE mark, rest garbage", "\xFF\xFE\xC3", Charset::Unicode},
        {"UTF-16LE mark only", "\xFF\xFE", Charset::Unicode},
        {"UTF-16BE mark", std::string("\xFE\xFF\x00\x41", 4), Charset::Unicode_big_endian},
        {"UTF-8 mark", "\xEF\xBB\xBFtitle=x", Charset::UTF8_with_BOM},
        {"UTF-8 mark cut short", "\xEF\xBB", Charset::ANSI},
        {"ASCII", "title=Airbus A320\r\n", Charset::UTF8_without_BOM},
        {"valid UTF-8", "title=Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80", Charset::UTF8_without_BOM},
        {"UTF-8 cut at byte 1027", cutAtLead, Charset::ANSI},
        {"UTF-8 ending at byte 1027", wholeAtEnd, Charset::UTF8_without_BOM},
        {"cp1252 e-acute", "caf\xE9", Charset::ANSI},
        {"lone continuation byte", "a\x80", Charset::ANSI},
        {"bad continuation byte", "\xC3\x41", Charset::ANSI},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "probe.txt";
        writeFile(file, c.bytes);
        EXPECT_EQ(gf_detectCharset(file), c.expected);
    }
}

TEST(FileUtil, DetectCharsetOfMissingFileLogsAndGivesNoneFound)
{
    TempDir dir;
    ScopedLog log(dir / "Log.txt");
    const fs::path missing = dir / "missing.cfg";

    // A missing file gives the same value as an empty one; only the log tells them apart.
    EXPECT_EQ(gf_detectCharset(missing), Charset::none_found);
    EXPECT_NE(log.text().find(fmt::format("Cannot open file {} for character encoding.", gf_pathToUtf8(missing))),
              std::string::npos);
}

TEST(FileUtil, ReadTextFileLinesDecodesEveryCharset)
{
    TempDir dir;
    // U+011A's low byte is 0x1A (end of file in text mode); U+0A0D and U+0D0A
    // carry the bytes 0D 0A inside one code unit.
    const std::u16string utf16Text = u"title=A320\r\nname=\u011Aer\r\n\u0A0D\u0D0A\r\n\r\nlast";
    // The literal is split before "er" because a hex escape takes in every hex digit that follows,
    // and e is one. U+0A0D and U+0D0A must come out as one line of two characters: a reader that
    // looked for line ends in bytes instead of code units would break it.
    const Lines utf16Lines{"title=A320",
                           "name=\xC4\x9A"
                           "er",
                           "\xE0\xA8\x8D\xE0\xB4\x8A", "", "last"};
    struct Case {
        const char* name;
        std::string bytes;
        Charset charset;
        Lines expected;
    };
    // A line end at the end of the file adds no empty line, while blank lines inside are kept. In
    // the cut case the six bytes of "title=" and 1020 letters put the lead byte at position 1027,
    // so detection says ANSI; converting those bytes from ANSI would then garble text that is
    // already UTF-8.
    const Case cases[] = {
        {"UTF-16LE with CRLF", lf_utf16Bytes(utf16Text, false), Charset::Unicode, utf16Lines},
        {"UTF-16BE with CRLF", lf_utf16Bytes(utf16Text, true), Charset::Unicode_big_endian, utf16Lines},
        {"UTF-16LE with LF and final line end", lf_utf16Bytes(u"a\nb\n", false), Charset::Unicode, {"a", "b"}},
        {"UTF-16LE mark only", "\xFF\xFE", Charset::Unicode, {}},
        {"UTF-8 with mark", "\xEF\xBB\xBFtitle=x\r\nZo\xC3\xAB\r\n", Charset::UTF8_with_BOM, {"title=x", "Zo\xC3\xAB"}},
        {"UTF-8 without mark", "a\r\n\r\nb", Charset::UTF8_without_BOM, {"a", "", "b"}},
        {"ANSI to UTF-8", "caf\xE9\r\n\x80 5\r\n", Charset::ANSI, {"caf\xC3\xA9", "\xE2\x82\xAC 5"}},
        // Classed ANSI by its first 1027 bytes, but valid UTF-8 as a whole.
        {"UTF-8 cut at byte 1027 reads unchanged",
         "title=" + std::string(1020, 'a') + "\xC3\xA9\nZo\xC3\xAB",
         Charset::ANSI,
         {"title=" + std::string(1020, 'a') + "\xC3\xA9", "Zo\xC3\xAB"}},
        {"empty file", "", Charset::none_found, {}},
        {"one-byte file", "A", Charset::none_found, {"A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "aircraft.cfg";
        writeFile(file, c.bytes);
        // Stops the test here on a wrong charset, since the lines read below would then say
        // nothing about the reader.
        ASSERT_EQ(gf_detectCharset(file), c.charset);
        Lines lines;
        EXPECT_TRUE(gf_readTextFileLines(c.charset, file, lines));
        EXPECT_EQ(lines, c.expected);
    }
}

TEST(FileUtil, ReadTextFileLinesAppends)
{
    TempDir dir;
    const fs::path file = dir / "list.txt";
    writeFile(file, "b\nc\n");
    // The entry already there must survive: the reader adds to the vector, so a caller that reuses
    // one has to clear it.
    Lines lines{"a"};
    EXPECT_TRUE(gf_readTextFileLines(Charset::UTF8_without_BOM, file, lines));
    EXPECT_EQ(lines, (Lines{"a", "b", "c"}));
}

TEST(FileUtil, ReadTextFileLinesOfUnreadableFileThrowsUnknownCharset)
{
    TempDir dir;
    CapturedMessages messages;
    const fs::path missing = dir / "missing.txt";
    Lines lines;
    // Caught by hand instead of with EXPECT_THROW, so that the text can be checked too. Detection
    // gives none_found for a missing file, so detecting and then reading one ends in this
    // exception; empty and one-byte files have the same charset but are read normally.
    try {
        gf_readTextFileLines(Charset::none_found, missing, lines);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  fmt::format("file {} has unknown charset: none_found", gf_pathToUtf8(missing)));
    }
    EXPECT_TRUE(lines.empty());
    // The failure travels in the exception alone and is not also sent to the message line.
    EXPECT_TRUE(messages.get().empty());
}

TEST(FileUtil, ReadTextFileLinesOfMissingFileIsFalse)
{
    TempDir dir;
    for (const Charset charset : {Charset::ANSI, Charset::Unicode, Charset::UTF8_with_BOM, Charset::UTF8_without_BOM}) {
        SCOPED_TRACE(gf_charsetName(charset));
        Lines lines;
        // With a real charset a missing file is an ordinary false, not an exception, and the
        // vector stays as it was.
        EXPECT_FALSE(gf_readTextFileLines(charset, dir / "missing.txt", lines));
        EXPECT_TRUE(lines.empty());
    }
}

TEST(FileUtil, UnpairedSurrogateIsReportedAndKeepsEarlierLines)
{
    TempDir dir;
    CapturedMessages messages;
    const std::u16string text{u'o', u'k', u'\r', u'\n', char16_t(0xD800), u'x', u'\r', u'\n', u'z'};
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
        const fs::path file = dir / "bad.cfg";
        writeFile(file, lf_utf16Bytes(text, bigEndian));
        const Charset charset = bigEndian ? Charset::Unicode_big_endian : Charset::Unicode;
        Lines lines;
        EXPECT_FALSE(gf_readTextFileLines(charset, file, lines));
        // Decoding stops at the broken line: "ok" before it is kept, and "z" after it is not read.
        EXPECT_EQ(lines, Lines{"ok"});
    }
    // One message for each of the two byte orders.
    const std::vector<std::string> expected(2, "conversion from error from utf16 to utf8, code: 1113");
    EXPECT_EQ(messages.get(), expected);

    // Decoded from memory with a place for the failure, nothing is shown:
    // the caller reports it in its own order.
    const std::string bytes = lf_utf16Bytes(text, false);
    Lines lines;
    std::string error;
    EXPECT_FALSE(gf_decodeTextLines(gf_detectCharsetOfBytes(bytes), bytes, lines, &error));
    EXPECT_EQ(lines, Lines{"ok"});
    EXPECT_EQ(error, "conversion from error from utf16 to utf8, code: 1113");
    // Still the two messages of the loop, so decoding from memory sent none.
    EXPECT_EQ(messages.get(), expected);
}

TEST(FileUtil, ReadsBelowNonAsciiFolder)
{
    TempDir dir;
    // The last e is written as \x65 because a plain e would be read as part of the escape before
    // it.
    const fs::path folder = dir / gf_pathFromUtf8("Zo\xC3\xAB") / gf_pathFromUtf8("Livr\xC3\xA9\x65");
    fs::create_directories(folder);
    const fs::path file = folder / "aircraft.cfg";
    writeFile(file, "[fltsim.0]\r\ntitle=Zo\xC3\xAB\r\n");
    ASSERT_TRUE(fs::exists(file));

    const Lines expected{"[fltsim.0]", "title=Zo\xC3\xAB"};
    EXPECT_EQ(gf_detectCharset(file), Charset::UTF8_without_BOM);
    Lines lines;
    EXPECT_TRUE(gf_readTextFileLines(Charset::UTF8_without_BOM, file, lines));
    EXPECT_EQ(lines, expected);
    // This reader is given no charset and must still agree with the one that is.
    EXPECT_EQ(gf_readLinesFromFile(file, 32), expected);
}

// The folder of this test program, wherever it was started from.
TEST(FileUtil, ExecutableFolderIsTheProgramsNotTheWorkingFolder)
{
    // The folder is asked for before and after the working folder changes; equal answers show that
    // it does not depend on where the program was started.
    const auto before = gf_executableFolder();
    ASSERT_TRUE(before);
    // The order matters: moved is destroyed first, so the working folder is left before the
    // temporary one goes.
    const TempDir elsewhere("bwx-exe-cwd");
    const ScopedWorkingFolder moved(elsewhere.path());
    const auto folder = gf_executableFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, *before);
    EXPECT_TRUE(folder->is_absolute());
    // Looks for the test program itself under its native or Windows name, so renaming the program
    // means changing this line.
    EXPECT_TRUE(fs::is_regular_file(*folder / "coreTests") || fs::is_regular_file(*folder / "coreTests.exe"))
        << gf_pathToUtf8(*folder);
}

// A bounded read stops one byte past the bound, also across its 16 KiB
// pieces, so a caller tells an oversized file without reading it whole.
TEST(FileUtil, ReadFileHeadStopsOneBytePastTheLimit)
{
    TempDir dir("head");
    struct Case {
        std::size_t fileBytes;
        std::size_t limit;
    };
    // Up to the limit the file comes back whole; above it, limit + 1 bytes do, so both 11 and
    // 50'000 bytes with limit 10 give 11. 32'768 is exactly two pieces, which puts the extra byte
    // at the start of a third.
    for (const Case c : {Case{0, 10}, Case{10, 10}, Case{11, 10}, Case{50'000, 10}, Case{40'000, 32'768},
                         Case{32'769, 32'768}, Case{32'768, 32'768}}) {
        SCOPED_TRACE(fmt::format("{} bytes, limit {}", c.fileBytes, c.limit));
        std::string content(c.fileBytes, 'x');
        // 16'384 is not a multiple of 26, so a piece that was lost or read twice would shift the
        // letters and show up.
        for (std::size_t i = 0; i < content.size(); ++i) {
            content[i] = static_cast<char>('a' + i % 26);
        }
        testFiles::writeFile(dir / "f.txt", content);
        // Old content must be replaced, unlike in the line readers, which append.
        std::string bytes = "left over";
        ASSERT_TRUE(gf_readFileHead(dir / "f.txt", c.limit, bytes));
        EXPECT_EQ(bytes, content.substr(0, std::min(c.fileBytes, c.limit + 1)));
    }
    std::string bytes;
    EXPECT_FALSE(gf_readFileHead(dir / "missing.txt", 10, bytes));
}

TEST(FileUtil, ReadLinesFromFile)
{
    TempDir dir;
    struct Case {
        const char* name;
        const char* bytes; // nullptr: no file
        Lines expected;
    };
    // A CR is dropped only directly before an LF; alone it stays part of the line.
    const Case cases[] = {
        {"CRLF", "EDDF\r\nKJFK\r\n", {"EDDF", "KJFK"}},
        {"LF, no final line end", "EDDF\nKJFK", {"EDDF", "KJFK"}},
        {"blank line kept", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"lone CR inside a line", "a\rb\r\n", {"a\rb"}},
        {"empty", "", {}},
        {"missing", nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "my_park_airports.txt";
        // Takes away the file of the case before, so that the missing case really finds none.
        // Removing a file that does not exist is no error.
        fs::remove(file);
        if (c.bytes != nullptr) {
            writeFile(file, c.bytes);
        }
        // A missing file gives an empty list without an exception, so the caller cannot tell it
        // from an empty file.
        EXPECT_EQ(gf_readLinesFromFile(file, 512), c.expected);
    }
}

TEST(FileUtil, ReadStreamLinesStripsCr)
{
    std::istringstream stream("a\r\nb\n\r\nc");
    // Shows that this reader appends as well. The input mixes both line ends, and a CR alone
    // before the LF leaves an empty line.
    Lines lines{"before"};
    gf_readStreamLines(stream, lines);
    EXPECT_EQ(lines, (Lines{"before", "a", "b", "", "c"}));
}

TEST(FileUtil, WritersReplaceTheTargetWhole)
{
    struct Case {
        const char* name;
        bool targetExists;
        std::function<bool(const fs::path&)> write;
        std::string expected;
    };
    // Each line gets a line end, including the last, and an empty list gives an empty file. The
    // flag of gf_writeStringToFile decides whether one follows the text.
    const Case cases[] = {
        {"lines, new file", false,
         [](const fs::path& p) {
             return gf_writeLinesToFile({"a", "", "Zo\xC3\xAB"}, p);
         },
         "a\n\nZo\xC3\xAB\n"},
        {"lines over a longer file", true, [](const fs::path& p) { return gf_writeLinesToFile({"x"}, p); }, "x\n"},
        {"no lines over a file", true, [](const fs::path& p) { return gf_writeLinesToFile({}, p); }, ""},
        {"string list", true,
         [](const fs::path& p) {
             return gf_writeStringListToFile({"A", "B"}, p);
         },
         "A\nB\n"},
        {"string with line end", true, [](const fs::path& p) { return gf_writeStringToFile("v1", p, true); }, "v1\n"},
        {"string without line end", false, [](const fs::path& p) { return gf_writeStringToFile("v1", p, false); },
         "v1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that the count at the end starts from nothing.
        TempDir dir;
        const fs::path target = dir / "out.txt";
        // The old text is longer than any new one, so a writer that only wrote over its start
        // would leave a tail behind.
        if (c.targetExists) {
            writeFile(target, "old content that is longer than the new one\r\n");
        }
        EXPECT_TRUE(c.write(target));
        EXPECT_EQ(readFile(target), c.expected);
        // Nothing but the target: the temporary file was renamed, not left.
        EXPECT_EQ(gf_countFolderEntries(dir.path()), 1u);
    }
}

TEST(FileUtil, WritersFailIntoMissingFolder)
{
    TempDir dir;
    const fs::path target = dir / "missing" / "out.txt";
    EXPECT_FALSE(gf_writeLinesToFile({"a"}, target));
    EXPECT_FALSE(gf_writeStringToFile("a", target, true));
    EXPECT_FALSE(gf_writeFileAtomically(target, "a"));
    // The writers do not create the parent folder, and a failed write leaves no temporary file
    // behind.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(gf_countFolderEntries(dir.path()), 0u);
}

TEST(FileUtil, SaveXmlFileLogsTheOutcome)
{
    TempDir dir;
    ScopedLog log(dir / "Log.txt");
    pugi::xml_document document;
    document.append_child("parameters").append_child("parameter").append_attribute("name").set_value("RANGE");
    const fs::path good = dir / "saved.xml";
    const fs::path bad = dir / "missing" / "saved.xml";

    EXPECT_TRUE(gf_saveXmlFile(document, good));
    // Failure is reported by the return value and the log line checked below.
    EXPECT_FALSE(gf_saveXmlFile(document, bad));

    // A second document, so that RANGE can only have come from the file.
    pugi::xml_document reloaded;
    ASSERT_TRUE(gf_loadXmlFile(reloaded, good));
    EXPECT_STREQ(reloaded.child("parameters").child("parameter").attribute("name").value(), "RANGE");
    const std::string text = log.text();
    EXPECT_NE(text.find(fmt::format("'{}' saved\n", gf_pathToUtf8(good))), std::string::npos);
    EXPECT_NE(text.find(fmt::format("could not save to '{}'\n", gf_pathToUtf8(bad))), std::string::npos);
}

TEST(FileUtil, CleanFolderRemovesEverythingInside)
{
    TempDir dir;
    ScopedLog log(dir / "Log.txt");
    const fs::path folder = dir / "errors";
    // Files at three depths and an empty folder make sure that the removal goes all the way down.
    fs::create_directories(folder / "sub" / "deeper");
    writeFile(folder / "a.txt", "a");
    writeFile(folder / "sub" / "b.txt", "b");
    writeFile(folder / "sub" / "deeper" / "c.txt", "c");
    fs::create_directory(folder / "empty");

    EXPECT_NO_THROW(gf_cleanFolder(folder));

    // Only the contents go; the folder itself stays.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(gf_countFolderEntries(folder), 0u);
    EXPECT_NE(log.text().find(fmt::format("Cleaning folder: {}\n", gf_pathToUtf8(folder))), std::string::npos);
}

TEST(FileUtil, CleanFolderLeavesMissingFolderAndFilesAlone)
{
    TempDir dir;
    ScopedLog log(dir / "Log.txt");
    const fs::path missing = dir / "missing";
    const fs::path file = dir / "file.txt";
    writeFile(file, "keep");

    // Neither call may throw, create the missing folder or delete the plain file.
    EXPECT_NO_THROW(gf_cleanFolder(missing));
    EXPECT_NO_THROW(gf_cleanFolder(file));

    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(readFile(file), "keep");
    const std::string text = log.text();
    // The line is logged for both paths although nothing is removed, so it does not prove that a
    // folder was cleaned.
    EXPECT_NE(text.find(fmt::format("Cleaning folder: {}\n", gf_pathToUtf8(missing))), std::string::npos);
    EXPECT_NE(text.find(fmt::format("Cleaning folder: {}\n", gf_pathToUtf8(file))), std::string::npos);
}

TEST(FileUtil, CountFolderEntries)
{
    TempDir dir;
    // Missing, empty and not a folder all count as 0, so a caller cannot tell them apart by the
    // number.
    EXPECT_EQ(gf_countFolderEntries(dir / "missing"), 0u);
    EXPECT_EQ(gf_countFolderEntries(dir.path()), 0u);
    writeFile(dir / "a.txt", "a");
    writeFile(dir / "b.txt", "b");
    fs::create_directories(dir / "sub" / "inner");
    writeFile(dir / "sub" / "c.txt", "c");
    // The three are a.txt, b.txt and sub; inner and c.txt lie one level deeper.
    EXPECT_EQ(gf_countFolderEntries(dir.path()), 3u); // not recursive
    EXPECT_EQ(gf_countFolderEntries(dir / "a.txt"), 0u);
}

TEST(FileUtil, ListXmlFilesTakesFourLetterNamesOnly)
{
    TempDir dir;
    // The call without an argument below looks under the working folder, so that has to be the
    // temporary one.
    ScopedWorkingFolder working(dir.path());
    const fs::path folder = dir / "airports" / "my_thirdparty";
    fs::create_directories(folder);
    // Names differ by more than case: the Windows file system folds case.
    for (const char* name :
         {"EDDF.xml", "eddm.XML", "KJfk.Xml", "EDDF1.xml", "ab.xml", "EDDF.txt", "EGLL", "EGLL.xml.bak", ".xml"}) {
        writeFile(folder / name, "<x/>");
    }
    // Its name would match, but it is a folder, so it must not be listed.
    fs::create_directory(folder / "ABCD.xml");

    // Both extension and name may be in either case; EDDF1 and ab have the wrong length.
    const std::vector<std::string> expected{"EDDF.xml", "KJfk.Xml", "eddm.XML"};
    EXPECT_EQ(lf_sortedNames(gf_listXmlFiles(folder)), expected);
    EXPECT_EQ(lf_sortedNames(gf_listXmlFiles()), expected); // the third-party folder below the working folder
    EXPECT_TRUE(gf_listXmlFiles(dir / "missing").empty());
}

TEST(FileUtil, WorkerSlotWaitEndsWithZeroLimit)
{
    ThrottleGuard guard;
    // With no worker running and a limit of 0, a plain test for fewer running than allowed would
    // never come true, and the wait would hang. The 20 seconds only bound a failure.
    g_maxWorkers = 0;
    g_runningWorkers = 0;
    EXPECT_TRUE(lf_finishesWithin([] { gf_waitForWorkerSlot(); }, std::chrono::seconds(20)));

    gf_initWorkerSlots();
    // The limit was 0 just before, so start-up must give at least one slot whatever the machine
    // reports.
    EXPECT_GE(g_maxWorkers.load(), 1);
    EXPECT_EQ(g_runningWorkers.load(), 0);
}

TEST(FileUtil, ThrowingTaskReleasesItsSlot)
{
    ThrottleGuard guard;
    g_maxWorkers = 1;
    g_runningWorkers = 0;
    // The order used by a launcher: wait for room, raise the count, then start the task, whose
    // WorkerSlot lowers it again at its end. Waiting does not itself take the slot, so two
    // launchers could both pass for the same one.
    gf_waitForWorkerSlot();
    ++g_runningWorkers;
    std::thread task([] {
        try {
            // Created inside the try block, so the exception destroys it, and thereby gives the
            // slot back, before the handler runs.
            WorkerSlot slot;
            throw std::runtime_error("scan failed");
        } catch (const std::runtime_error&) {
        }
    });
    task.join();

    EXPECT_EQ(g_runningWorkers.load(), 0);
    // With a limit of 1, a slot that was not given back would make this wait time out.
    EXPECT_TRUE(lf_finishesWithin([] { gf_waitForWorkerSlot(); }, std::chrono::seconds(20)));
}

TEST(FileUtil, ThrottleNeverRunsMoreThanTheLimit)
{
    ThrottleGuard guard;
    constexpr int LIMIT = 2;
    constexpr int TASKS = 20;
    g_maxWorkers = LIMIT;
    g_runningWorkers = 0;
    // Shared with the launcher thread, which may outlive a failed test.
    struct Counters {
        std::atomic<int> active{0};
        std::atomic<int> peak{0};
        std::atomic<int> finished{0};
    };
    const auto counters = std::make_shared<Counters>();
    const bool done = lf_finishesWithin(
        [counters] {
            // A plain pointer is enough for the tasks, since all are joined before this lambda
            // lets go of its share.
            Counters* c = counters.get();
            std::vector<std::thread> tasks;
            for (int i = 0; i < TASKS; ++i) {
                gf_waitForWorkerSlot();
                // Raised here and not in the task, so the next round's wait already counts a
                // thread that has not begun to run.
                ++g_runningWorkers;
                tasks.emplace_back([c] {
                    WorkerSlot slot;
                    const int now = ++c->active;
                    int seen = c->peak.load();
                    // Raises the peak to now unless it is already as high. When another task gets
                    // in first, the failed exchange loads its value into seen: with now = 2 and a
                    // peak just set to 2, the loop ends.
                    while (now > seen && !c->peak.compare_exchange_weak(seen, now)) {
                    }
                    // Keeps the task active for a while, so that tasks beyond the limit would
                    // overlap and be seen.
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    // Lowered before slot is destroyed at the end of the task; the other way
                    // round, a successor could start while this one still counted and push the
                    // peak over the limit.
                    --c->active;
                    ++c->finished;
                });
            }
            for (auto& task : tasks) {
                task.join();
            }
        },
        std::chrono::seconds(60));
    // After a timeout the counters may still be changing, so the checks below would mean nothing.
    ASSERT_TRUE(done);

    EXPECT_EQ(counters->finished.load(), TASKS);
    // The scheduler need not let two tasks overlap, so only a peak of 1 can be demanded; the upper
    // bound is the real check.
    EXPECT_GE(counters->peak.load(), 1);
    EXPECT_LE(counters->peak.load(), LIMIT);
    EXPECT_EQ(g_runningWorkers.load(), 0);
}

} // namespace
