/*
 * Pins down how the global settings and their XML file work together: a load fills settings from
 * the file, falls back to defaults and appends missing entries, while a save or a removal changes
 * one entry and leaves the others alone. Most tests write XML text by hand, set the settings to
 * values other than the expected ones, call the store, then compare the settings, the reparsed
 * file and the log lines. Settings, file path, stop flag and control port are globals shared by
 * all tests, so the fixture points them at a temporary folder and puts them back afterwards.
 */
#include "core/parameterStore.h"
#include "core/controlPort.h"
#include "core/fileUtil.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/stopState.h"
#include "core/textConvert.h"
#include "tests/support/tempDir.h"
#include "tests/support/testFiles.h"
#include "tests/support/testSettings.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;
using testFiles::readFile;
using testFiles::readLines;
using testFiles::writeFile;

// Lets lf_entries tell an empty value from a missing value attribute, since pugixml returns an
// empty string for both.
constexpr const char* NO_VALUE = "(no value attribute)";

// A parameters.xml holding the given <parameter .../> elements.
std::string lf_parametersXml(std::string_view entries)
{
    return fmt::format("<?xml version=\"1.0\"?>\n<parameters>\n{}\n</parameters>\n", entries);
}

// The name and value of every entry below <parameters>, in file order.
Entries lf_entries(const fs::path& path)
{
    pugi::xml_document document;
    const auto result = document.load_file(path.c_str());
    // EXPECT_ is used because a fatal ASSERT_ returns without a value and so compiles only in a
    // void function. After a failed parse the loop below still runs, on whatever pugixml kept of
    // the tree.
    EXPECT_TRUE(result) << "cannot parse " << gf_pathToUtf8(path) << ": " << result.description();
    Entries entries;
    for (const pugi::xml_node entry : document.child("parameters").children("parameter")) {
        const pugi::xml_attribute value = entry.attribute("value");
        entries.emplace_back(entry.attribute("name").value(), value ? value.value() : NO_VALUE);
    }
    return entries;
}

std::string lf_boolText(bool value)
{
    return value ? "true" : "false";
}

// Every stored setting with the text that a first start writes for it.
Entries lf_defaultEntries()
{
    const ParameterGroups g = gf_storedParameterGroups();
    Entries entries;
    // The loops must follow the order in which a first start writes the groups, because
    // FirstStartWritesEveryDefault compares both lists position by position.
    for (const auto* p : g.bools) {
        entries.emplace_back(p->name(), lf_boolText(p->defaultValue()));
    }
    for (const auto* p : g.checkboxes) {
        entries.emplace_back(p->name(), lf_boolText(p->defaultValue()));
    }
    for (const auto* p : g.ints) {
        entries.emplace_back(p->name(), fmt::format("{}", p->defaultValue()));
    }
    for (const auto* p : g.intsWithControl) {
        entries.emplace_back(p->name(), fmt::format("{}", p->defaultValue()));
    }
    for (const auto* p : g.strings) {
        // Folder settings are left out by name: while empty they get no entry in the file, as
        // EmptyLiveryFoldersAreRemoved shows.
        if (p->name().find("lfolder") == std::string::npos) {
            // PROGRAM_VERSION is matched by address and expected as a literal instead of its
            // defaultValue(). This literal and those in FirstStartWritesEveryDefault have to
            // change together.
            entries.emplace_back(p->name(), p == &PROGRAM_VERSION ? "11.3.0" : p->defaultValue());
        }
    }
    for (const auto* p : g.stringsWithControl) {
        entries.emplace_back(p->name(), p->defaultValue());
    }
    return entries;
}

// Records what the load shows in the controls. Only handles given to
// addWindow count as live windows.
class RecordingControlPort final : public ControlPort {
public:
    void addWindow(WindowHandle window) { m_windows.insert(window); }

    // A non-null handle is not enough, it must have been added first. This lets a test give a
    // setting a handle that does not count as a window.
    bool isWindow(WindowHandle window) override { return window != nullptr && m_windows.count(window) > 0; }
    // Combo box calls are accepted but leave no trace, so tests using this port cannot check them.
    void comboReset(WindowHandle) override {}
    void comboAdd(WindowHandle, const std::u16string&) override {}
    void comboSetCurSel(WindowHandle, int) override {}
    void comboSelectPrefix(WindowHandle, const std::u16string&) override {}
    // A later call for the same handle replaces the earlier one, so tests see the final state and
    // not the number of calls. The same holds for texts, which are keyed by control id instead of
    // handle.
    void setCheck(WindowHandle checkbox, bool checked) override { checks[checkbox] = checked; }
    void setControlText(std::uint16_t controlId, const std::u16string& text) override { texts[controlId] = text; }

    std::map<WindowHandle, bool> checks;
    std::map<std::uint16_t, std::u16string> texts;

private:
    std::set<WindowHandle> m_windows;
};

// Each test has its own parameters.xml and Log.txt in a fresh folder, and
// leaves every setting at its default.
class ParameterStoreTest : public ::testing::Test {
protected:
    ParameterStoreTest() : m_workingFolder(m_dir.path()), m_previousFile(g_parametersFile)
    {
        // The flag is cleared before any test code runs because a set flag keeps value lines out
        // of the log, and many checks look for those lines.
        g_stopRequested = false;
        g_parametersFile = m_dir / "parameters.xml";
        restartLog();
    }
    ~ParameterStoreTest() override
    {
        // The destructor body runs before the members are destroyed, so the log is closed while
        // m_dir still exists.
        gf_closeLog();
        // A port installed by a test is a local of the test body and is already gone here, so the
        // pointer is cleared before the settings are touched again.
        gf_setControlPort(nullptr);
        g_stopRequested = false;
        g_parametersFile = m_previousFile;
        testSettings::resetToDefaults();
    }

    // Starts an empty log, so that a check sees only what follows.
    void restartLog() { gf_initLog(m_dir / "Log.txt"); }
    // Reads the file while the log is still open, so the checks depend on lines reaching the file
    // as soon as they are logged.
    std::vector<std::string> logLines() const { return readLines(m_dir / "Log.txt"); }
    bool logged(const std::string& line) const
    {
        // Only a whole line matches, so "RANGE=4" would not be found in "RANGE=40". Tests that
        // know just part of a line search logLines() themselves.
        const auto lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string filePath() const { return gf_pathToUtf8(g_parametersFile); }

    // The declaration order matters: m_workingFolder is built from m_dir.path(). Members are
    // destroyed in reverse order, so the working folder guard ends before the folder object does.
    TempDir m_dir{"bwx-params"};
    ScopedWorkingFolder m_workingFolder;
    fs::path m_previousFile;
};

TEST_F(ParameterStoreTest, FirstStartWritesEveryDefault)
{
    // None of these four values is the one expected after the load, so the checks below fail if
    // the load leaves a setting untouched when there is no file.
    RANGE.set(7);
    WEEK.set(true);
    BLOCK_CALLSIGN.set("DLH");
    PROGRAM_VERSION.set("1.0.0");

    loadParameters(gf_storedParameterGroups());

    EXPECT_TRUE(logged(filePath() + " not found, default values taken:"));
    // The title line is as wide as the closing line: 34 stars, 12 characters for " parameters "
    // with its blanks, and 34 stars make 80.
    EXPECT_TRUE(logged(std::string(34, '*') + " parameters " + std::string(34, '*')));
    EXPECT_TRUE(logged(std::string(80, '*')));
    EXPECT_TRUE(logged("RANGE=40"));
    EXPECT_TRUE(logged("WEEK=false"));
    EXPECT_TRUE(logged("PROGRAM_VERSION=\"11.3.0\""));
    EXPECT_TRUE(logged(fmt::format("'{}' saved", filePath())));
    EXPECT_EQ(RANGE.value(), 40);
    EXPECT_FALSE(WEEK.value());
    EXPECT_EQ(BLOCK_CALLSIGN.value(), "");
    EXPECT_EQ(PROGRAM_VERSION.value(), "11.3.0");

    const Entries entries = lf_entries(g_parametersFile);
    EXPECT_EQ(entries, lf_defaultEntries());
    // The total is 60. It is spelled out because lf_defaultEntries is built from the same groups
    // as the file, so a setting dropped from a group would vanish from both sides of the
    // comparison above.
    EXPECT_EQ(entries.size(), 2u + 24u + 13u + 8u + 11u + 2u); // no lfolderN entry
    // The library's default layout: declaration, one element a line, tabs.
    EXPECT_TRUE(readFile(g_parametersFile)
                    .starts_with("<?xml version=\"1.0\"?>\n<parameters>\n\t<parameter name=\"MSFS_2020\" "
                                 "value=\"false\" />\n"));
}

TEST_F(ParameterStoreTest, StoredValuesAreReadLeniently)
{
    enum class Kind { Int, Bool, String };
    struct Case {
        const char* name;
        Kind kind;
        const char* stored; // nullptr: entry without value attribute
        const char* expected;
    };
    // RANGE is limited to 2 through 100: 500 becomes 100 and -3 becomes 2. Text without digits and
    // a missing value also end at 2, not at the default 40. A number too large for 32 bits ends at
    // the upper limit, and text after the digits is ignored. For strings, outer blanks and
    // non-ASCII bytes must survive unchanged.
    const Case cases[] = {
        {"int in range", Kind::Int, "30", "30"},
        {"int between choices", Kind::Int, "7", "7"},
        {"int above maximum", Kind::Int, "500", "100"},
        {"int below minimum", Kind::Int, "-3", "2"},
        {"int without digits", Kind::Int, "abc", "2"},
        {"int hexadecimal with blank", Kind::Int, " 0x10", "16"},
        {"int beyond 32 bits", Kind::Int, "99999999999", "100"},
        {"int trailing text", Kind::Int, "65 nm", "65"},
        {"int without value", Kind::Int, nullptr, "2"},
        {"bool Yes", Kind::Bool, "Yes", "true"},
        {"bool no", Kind::Bool, "no", "false"},
        {"bool 1", Kind::Bool, "1", "true"},
        {"bool 0", Kind::Bool, "0", "false"},
        {"bool True", Kind::Bool, "True", "true"},
        {"bool false", Kind::Bool, "false", "false"},
        {"bool empty", Kind::Bool, "", "false"},
        {"bool without value", Kind::Bool, nullptr, "false"},
        {"string kept as is", Kind::String, " EDDF, Zo\xC3\xAB ", " EDDF, Zo\xC3\xAB "},
        {"string without value", Kind::String, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case stores an entry for just one of the three settings. The other two are missing
        // from the file, so the load appends them with their defaults.
        const char* name = c.kind == Kind::Int ? "RANGE" : (c.kind == Kind::Bool ? "RANDOM" : "DESTINATION");
        const std::string entry = c.stored != nullptr
                                      ? fmt::format("<parameter name=\"{}\" value=\"{}\"/>", name, c.stored)
                                      : fmt::format("<parameter name=\"{}\"/>", name);
        writeFile(g_parametersFile, lf_parametersXml(entry));
        ParameterGroups groups;
        // The starting values differ from the expected ones: 40 appears in no int row, and RANDOM
        // starts as the opposite of the expected bool. A load that changed nothing would therefore
        // fail.
        RANGE.set(40);
        RANDOM.set(std::string(c.expected) != "true");
        DESTINATION.set("before");
        groups.intsWithControl = {&RANGE};
        groups.bools = {&RANDOM};
        groups.strings = {&DESTINATION};

        loadParameters(groups);

        const std::string value = c.kind == Kind::Int    ? fmt::format("{}", RANGE.value())
                                  : c.kind == Kind::Bool ? lf_boolText(RANDOM.value())
                                                         : DESTINATION.value();
        EXPECT_EQ(value, c.expected);
        // The read does not correct the file.
        const Entries entries = lf_entries(g_parametersFile);
        // Fatal because front() on an empty vector is undefined.
        ASSERT_FALSE(entries.empty());
        // The original text must remain, so the file still says 500 although RANGE is now 100.
        // Only the first entry is compared, because the appended settings follow it.
        EXPECT_EQ(entries.front(), std::make_pair(std::string(name), std::string(c.stored ? c.stored : NO_VALUE)));
    }
}

TEST_F(ParameterStoreTest, LoadAppendsMissingEntriesWithDefaults)
{
    writeFile(g_parametersFile, lf_parametersXml("<parameter name=\"RANGE\" value=\"30\"/>"));
    WEEK.set(true);
    RANDOM.set(false);
    LATERAL_RANGE.set(3);
    PORT_NUMBER.set("1");
    BLOCK_CALLSIGN.set("X");
    ParameterGroups groups;
    // A null pointer in a group must be skipped without an entry or a crash.
    groups.bools = {&RANDOM, nullptr};
    groups.checkboxes = {&WEEK};
    groups.ints = {&LATERAL_RANGE};
    groups.intsWithControl = {&RANGE};
    groups.strings = {&PORT_NUMBER};
    groups.stringsWithControl = {&BLOCK_CALLSIGN};

    loadParameters(groups);

    EXPECT_TRUE(logged(fmt::format("from '{}'", filePath())));
    EXPECT_FALSE(WEEK.value());
    EXPECT_TRUE(RANDOM.value());
    EXPECT_EQ(RANGE.value(), 30);
    EXPECT_EQ(LATERAL_RANGE.value(), 40);
    EXPECT_EQ(PORT_NUMBER.value(), "10747");
    EXPECT_EQ(BLOCK_CALLSIGN.value(), "");
    // The existing entry keeps its place and its value 30. The missing ones follow in group order:
    // bools, checkboxes, ints, strings, strings with a control.
    const Entries expected{{"RANGE", "30"},         {"RANDOM", "true"},       {"WEEK", "false"},
                           {"LATERAL_RANGE", "40"}, {"PORT_NUMBER", "10747"}, {"BLOCK_CALLSIGN", ""}};
    EXPECT_EQ(lf_entries(g_parametersFile), expected);
}

TEST_F(ParameterStoreTest, EmptyLiveryFoldersAreRemoved)
{
    // Covers three of the four states: an empty value, a real folder and no value attribute. The
    // fourth, lfolder6, has no entry at all and, unlike other missing settings, must not get one.
    writeFile(g_parametersFile, lf_parametersXml("<parameter name=\"lfolder3\" value=\"\"/>\n"
                                                 "<parameter name=\"lfolder4\" value=\"D:\\Liveries\"/>\n"
                                                 "<parameter name=\"lfolder5\"/>"));
    // The old value shows that an empty entry clears the setting before the entry is removed from
    // the file.
    lfolder3.set("old");
    ParameterGroups groups;
    groups.strings = {&lfolder3, &lfolder4, &lfolder5, &lfolder6};

    loadParameters(groups);

    EXPECT_EQ(lfolder3.value(), "");
    EXPECT_EQ(lfolder4.value(), "D:\\Liveries");
    EXPECT_EQ(lf_entries(g_parametersFile), (Entries{{"lfolder4", "D:\\Liveries"}}));
    EXPECT_TRUE(logged("Parameter 'lfolder3' removed"));
    EXPECT_TRUE(logged("Parameter 'lfolder5' removed"));
    EXPECT_TRUE(logged("lfolder4=\"D:\\Liveries\""));
    for (const auto& line : logLines()) {
        EXPECT_EQ(line.find("lfolder6"), std::string::npos) << line; // absent and empty: nothing to say
        EXPECT_EQ(line.find("lfolder3="), std::string::npos) << line;
    }
}

TEST_F(ParameterStoreTest, OnlyTheFirstOfDuplicateEntriesCounts)
{
    writeFile(g_parametersFile, lf_parametersXml("<parameter name=\"RANGE\" value=\"10\"/>\n"
                                                 "<parameter name=\"RANGE\" value=\"20\"/>"));
    ParameterGroups groups;
    groups.intsWithControl = {&RANGE};
    loadParameters(groups);
    EXPECT_EQ(RANGE.value(), 10);

    // Saving has to pick the same entry as loading. If it changed the second one, the next load
    // would bring back 10 instead of 30.
    RANGE.set(30);
    gf_saveIntParameter(RANGE);
    EXPECT_EQ(lf_entries(g_parametersFile), (Entries{{"RANGE", "30"}, {"RANGE", "20"}}));
}

TEST_F(ParameterStoreTest, SaveWritesTheValueIntoAnEntryWithoutOne)
{
    struct Case {
        const char* name;
        std::function<void()> save;
        const char* value;
        const char* logLine;
    };
    const Case cases[] = {
        {"BLOCK_CALLSIGN",
         [] {
             BLOCK_CALLSIGN.set("DLH");
             gf_saveStringParameter(BLOCK_CALLSIGN);
         },
         "DLH", "BLOCK_CALLSIGN=\"DLH\""},
        {"WEEK",
         [] {
             WEEK.set(true);
             gf_saveBoolParameter(WEEK);
         },
         "true", "WEEK=true"},
        {"MAX_LIVE",
         [] {
             MAX_LIVE.set(-1);
             gf_saveIntParameter(MAX_LIVE);
         },
         "-1", "MAX_LIVE=-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // OTHER belongs to no setting being saved here and must come through untouched, so a save
        // may not rebuild the file from known settings alone.
        writeFile(g_parametersFile, lf_parametersXml(fmt::format("<parameter name=\"{}\"/>\n"
                                                                 "<parameter name=\"OTHER\" value=\"1\"/>",
                                                                 c.name)));
        restartLog();
        c.save();
        EXPECT_EQ(lf_entries(g_parametersFile), (Entries{{c.name, c.value}, {"OTHER", "1"}}));
        // The first line is written when the log is opened. Its text does not matter here, so it
        // is compared with itself, and the check then demands exactly two more lines: the value
        // first, the saved message second.
        EXPECT_EQ(logLines(),
                  (std::vector<std::string>{logLines().front(), c.logLine, fmt::format("'{}' saved", filePath())}));
    }
}

TEST_F(ParameterStoreTest, SaveAfterTheFileWasDeletedStartsANewFile)
{
    loadParameters(gf_storedParameterGroups());
    ASSERT_TRUE(fs::remove(g_parametersFile));

    // The new file holds this one setting only, even though the load before had given every stored
    // setting a value. A save does not write the others back; the next load appends them with
    // their defaults.
    BLOCK_CALLSIGN.setAndSave("BAW");

    EXPECT_EQ(BLOCK_CALLSIGN.value(), "BAW");
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(g_parametersFile.c_str()));
    EXPECT_STREQ(document.document_element().name(), "parameters");
    EXPECT_EQ(lf_entries(g_parametersFile), (Entries{{"BLOCK_CALLSIGN", "BAW"}}));
}

TEST_F(ParameterStoreTest, MalformedFileIsKeptAside)
{
    // A save cut short by a crash.
    const std::string damaged = "<?xml version=\"1.0\"?>\n<parameters>\n\t<parameter name=\"RANGE\" value=\"3";
    struct Case {
        const char* name;
        std::function<void()> action;
        std::size_t entriesAfter;
    };
    // A load after the damage writes the full set of defaults again, while a single save starts a
    // file with just its own entry. In both cases nothing is recovered from the damaged text, not
    // even the cut-off RANGE.
    const Case cases[] = {
        {"load", [] { loadParameters(gf_storedParameterGroups()); }, lf_defaultEntries().size()},
        {"save", [] { gf_saveIntParameter(RANGE); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path kept = g_parametersFile;
        kept += ".bad";
        // A kept copy from earlier already exists, so the test also proves that it is replaced by
        // the newly damaged file and does not block the rename or copy.
        writeFile(kept, "kept from an earlier failure");
        writeFile(g_parametersFile, damaged);
        restartLog();

        c.action();

        EXPECT_EQ(readFile(kept), damaged);
        EXPECT_EQ(lf_entries(g_parametersFile).size(), c.entriesAfter);
        const auto lines = logLines();
        // Only the start of the line is compared, so the wording after it, such as a parser
        // message, can change freely.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with(fmt::format("===> '{}' could not be read", filePath()));
        }));
    }
}

TEST_F(ParameterStoreTest, RemoveParameter)
{
    // Removing from a file that does not exist reports false and must not create the file as a
    // side effect.
    EXPECT_FALSE(removeParameter(RANGE)); // no file
    EXPECT_FALSE(fs::exists(g_parametersFile));

    writeFile(g_parametersFile, lf_parametersXml("<parameter name=\"RANGE\" value=\"30\"/>\n"
                                                 "<parameter name=\"WEEK\" value=\"true\"/>"));
    EXPECT_TRUE(removeParameter(RANGE));
    EXPECT_EQ(lf_entries(g_parametersFile), (Entries{{"WEEK", "true"}}));
    EXPECT_TRUE(logged("Parameter 'RANGE' removed"));
    // The second removal finds no entry any more, so the result tells whether something was really
    // removed.
    EXPECT_FALSE(removeParameter(RANGE));

    writeFile(g_parametersFile, "<?xml version=\"1.0\"?>\n<settings><parameter name=\"WEEK\"/></settings>\n");
    EXPECT_FALSE(removeParameter(WEEK)); // not below <parameters>
}

TEST_F(ParameterStoreTest, ConcurrentSavesLoseNothing)
{
    constexpr int THREADS = 2;
    constexpr int PER_THREAD = 200;
    writeFile(g_parametersFile, lf_parametersXml("<parameter name=\"RANGE\" value=\"30\"/>"));
    // All settings are created before the threads start, so the vector is only read while they run
    // and needs no lock.
    std::vector<std::unique_ptr<StringParameter>> settings;
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < PER_THREAD; ++i) {
            settings.push_back(std::make_unique<StringParameter>(fmt::format("CONCURRENT_{}_{}", t, i), ""));
        }
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &settings] {
            for (int i = 0; i < PER_THREAD; ++i) {
                // Each thread works on its own block: thread 0 uses indexes 0 to 199 and thread 1
                // uses 200 to 399. No setting is shared, so the file and the log are what the
                // threads compete for.
                StringParameter& p = *settings[static_cast<std::size_t>(t * PER_THREAD + i)];
                p.set(fmt::format("value {} {}", t, i));
                gf_saveStringParameter(p);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    std::map<std::string, std::string> saved;
    for (const auto& [name, value] : lf_entries(g_parametersFile)) {
        // emplace reports false for a name already present, which catches two saves that both
        // appended the same entry.
        EXPECT_TRUE(saved.emplace(name, value).second) << "entry twice: " << name;
    }
    // One entry from the start plus 2 * 200 saved ones gives 401. The size is checked before the
    // lookups below, because operator[] adds an empty entry for a missing name.
    EXPECT_EQ(saved.size(), 1u + THREADS * PER_THREAD);
    EXPECT_EQ(saved["RANGE"], "30");
    for (const auto& p : settings) {
        EXPECT_EQ(saved[p->name()], p->value());
    }
    // Only the log and the file: no temporary or kept copy left behind.
    EXPECT_EQ(gf_countFolderEntries(m_dir.path()), 2u);
}

TEST_F(ParameterStoreTest, LoadShowsValuesInTheControls)
{
    RecordingControlPort port;
    gf_setControlPort(&port);
    // The handles are made-up numbers that serve only as keys in the recording port; nothing
    // behind them may be accessed.
    const auto weekWindow = reinterpret_cast<WindowHandle>(std::uintptr_t{0x10});
    const auto logWindow = reinterpret_cast<WindowHandle>(std::uintptr_t{0x20});
    port.addWindow(weekWindow);
    port.addWindow(logWindow);
    WEEK.setWindow(weekWindow);
    LOG.setWindow(logWindow);
    // These two handles are not added to the port, so isWindow returns false for them. Their texts
    // are expected all the same, since setControlText is addressed by control id.
    RANGE.setWindow(reinterpret_cast<WindowHandle>(std::uintptr_t{0x30}));
    BLOCK_CALLSIGN.setWindow(reinterpret_cast<WindowHandle>(std::uintptr_t{0x40}));
    // The settings are global and would keep the made-up handles after the test. The destructor
    // also runs on an early exit, and because detach is declared after port, it runs while the
    // port still exists.
    struct DetachWindows {
        ~DetachWindows()
        {
            WEEK.setWindow(nullptr);
            LOG.setWindow(nullptr);
            RANGE.setWindow(nullptr);
            BLOCK_CALLSIGN.setWindow(nullptr);
        }
    } detach;
    ParameterGroups groups;
    groups.checkboxes = {&WEEK, &LOG, &AEROWINX}; // AEROWINX has no window yet
    groups.intsWithControl = {&RANGE, &MAX_FIT};  // MAX_FIT is shown through MAX_FIT_FL: no text
    groups.stringsWithControl = {&BLOCK_CALLSIGN};

    struct Case {
        const char* name;
        const char* file; // nullptr: no file
        bool week;
        bool log;
        std::u16string range;
        std::u16string callsign;
    };
    const Case cases[] = {
        {"from the file",
         "<parameter name=\"WEEK\" value=\"true\"/><parameter name=\"LOG\" value=\"false\"/>"
         "<parameter name=\"RANGE\" value=\"65\"/><parameter name=\"BLOCK_CALLSIGN\" value=\"DLH1\"/>",
         true, false, u"65", u"DLH1"},
        {"first start", nullptr, false, true, u"40", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(g_parametersFile);
        if (c.file != nullptr) {
            writeFile(g_parametersFile, lf_parametersXml(c.file));
        }
        // Both checkboxes start opposite to the expected state, and the records are emptied, so
        // the checks see only what this load reports.
        WEEK.set(!c.week);
        LOG.set(!c.log);
        port.checks.clear();
        port.texts.clear();

        loadParameters(groups);

        // Whole maps are compared, so an unwanted call fails too: a check for AEROWINX, which has
        // no window, or a text for MAX_FIT.
        EXPECT_EQ(port.checks, (std::map<WindowHandle, bool>{{weekWindow, c.week}, {logWindow, c.log}}));
        EXPECT_EQ(port.texts, (std::map<std::uint16_t, std::u16string>{{RANGE.controlId(), c.range},
                                                                       {BLOCK_CALLSIGN.controlId(), c.callsign}}));
    }
}

TEST_F(ParameterStoreTest, StopSilencesValueLinesButStillSaves)
{
    writeFile(g_parametersFile, lf_parametersXml("<parameter name=\"RANGE\" value=\"30\"/>"
                                                 "<parameter name=\"WEEK\" value=\"true\"/>"));
    ParameterGroups groups;
    groups.intsWithControl = {&RANGE};
    restartLog();
    // Set only after the log was restarted, so the load, the save and the removal all run under a
    // requested stop.
    g_stopRequested = true;

    loadParameters(groups);
    EXPECT_EQ(RANGE.value(), 30);
    RANGE.set(65);
    gf_saveIntParameter(RANGE);
    EXPECT_TRUE(removeParameter(WEEK));

    g_stopRequested = false;
    EXPECT_EQ(lf_entries(g_parametersFile), (Entries{{"RANGE", "65"}}));
    const std::vector<std::string> lines = logLines();
    for (const auto& line : lines) {
        EXPECT_FALSE(line.starts_with("RANGE=")) << line;
        EXPECT_EQ(line.find("removed"), std::string::npos) << line;
    }
    EXPECT_TRUE(logged(fmt::format("from '{}'", filePath())));
    // Three calls work on the file, the load, the save and the removal, and three saved lines are
    // expected. The load counts although RANGE was already present and nothing had to be appended.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), fmt::format("'{}' saved", filePath())), 3);
}

} // namespace
